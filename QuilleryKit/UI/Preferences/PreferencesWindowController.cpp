#include "QuilleryKit/UI/Preferences/PreferencesWindowController.h"

#include "QuilleryKit/UI/Preferences/PreferencePane.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

PreferencesWindowController::PreferencesWindowController(const QList<PreferencePane*>& panes, QWidget* parent)
    : QWidget(parent, Qt::Window), m_panes(panes) {
    setObjectName(QStringLiteral("PreferencesWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("PreferencesToolbar"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(24, 24));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    layout->addWidget(m_toolbar);

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
    for (int i = 0; i < m_panes.size(); ++i) {
        PreferencePane* pane = m_panes.at(i);
        QAction* item = m_toolbar->addAction(pane->toolbarItemImage(), pane->toolbarItemLabel());
        item->setObjectName(pane->viewIdentifier());
        item->setCheckable(true);
        m_group->addAction(item);
        connect(item, &QAction::triggered, this, [this, i] { selectIndex(i); });
        // A toolbar's buttons take no focus of their own: here each pane's button is a Tab stop,
        // chosen with Space like any button.
        if (QWidget* button = m_toolbar->widgetForAction(item))
            button->setFocusPolicy(Qt::TabFocus);
    }
    // The panes join the Tab order after all the buttons: Tab goes along the toolbar, then into
    // the pane shown.
    for (PreferencePane* pane : m_panes)
        m_stack->addWidget(pane->paneWidget());
    if (!m_panes.isEmpty())
        selectIndex(0);

    // The keys that page through tabs elsewhere page through the panes here.
    const auto stepKeys = [this](const QList<QKeySequence>& keys, int step) {
        for (const QKeySequence& key : keys) {
            auto* shortcut = new QShortcut(key, this);
            connect(shortcut, &QShortcut::activated, this, [this, step] { selectNeighbouringPane(step); });
        }
    };
    stepKeys({QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_Tab)}, 1);
    stepKeys({QKeySequence(Qt::CTRL | Qt::Key_PageUp), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)},
             -1);
    // Ctrl+W closes it as it closes every other window.
    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

PreferencesWindowController::~PreferencesWindowController() = default;

void PreferencesWindowController::reloadToolbarItemImages() {
    for (PreferencePane* pane : m_panes)
        if (QAction* item = toolbarItem(pane->viewIdentifier()))
            item->setIcon(pane->toolbarItemImage());
}

PreferencePane* PreferencesWindowController::selectedPane() const {
    const int index = m_stack->currentIndex();
    return index >= 0 && index < m_panes.size() ? m_panes.at(index) : nullptr;
}

bool PreferencesWindowController::selectPaneWithIdentifier(const QString& identifier) {
    for (int i = 0; i < m_panes.size(); ++i) {
        if (m_panes.at(i)->viewIdentifier() == identifier) {
            selectIndex(i);
            return true;
        }
    }
    return false;
}

QAction* PreferencesWindowController::toolbarItem(const QString& identifier) const {
    for (QAction* item : m_group->actions()) {
        if (item->objectName() == identifier)
            return item;
    }
    return nullptr;
}

void PreferencesWindowController::showWindow() {
    if (!isVisible()) {
        // First shown centred across the screen, a little above the middle, so that taller
        // panes grow downwards on screen.
        adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.x() + (area.width() - width()) / 2, area.y() + area.height() / 8);
        }
    }
    show();
    raise();
    activateWindow();
}

void PreferencesWindowController::selectIndex(int index) {
    PreferencePane* pane = m_panes.at(index);
    // Only the shown pane counts for the window's size: the others are ignored by the layout.
    for (int i = 0; i < m_panes.size(); ++i) {
        QWidget* widget = m_panes.at(i)->paneWidget();
        widget->setSizePolicy(i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                              i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    if (m_stack->currentIndex() != index)
        m_stack->setCurrentIndex(index);
    if (QAction* item = m_group->actions().value(index))
        item->setChecked(true);
    setWindowTitle(pane->toolbarItemLabel());
    fitToPane(pane);
}

void PreferencesWindowController::selectNeighbouringPane(int step) {
    const int count = int(m_panes.size());
    if (count == 0)
        return;
    const int index = ((m_stack->currentIndex() + step) % count + count) % count;
    selectIndex(index);
    // The focus goes with the pane's button, so that the next Tab leads into the pane shown.
    if (QWidget* button = m_toolbar->widgetForAction(m_group->actions().value(index)))
        button->setFocus(Qt::TabFocusReason);
}

void PreferencesWindowController::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window once no field has taken it (a search field clears itself first).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreferencesWindowController::fitToPane(PreferencePane* pane) {
    QWidget* widget = pane->paneWidget();
    const QSize size = widget->sizeHint().expandedTo(widget->minimumSizeHint());
    const int width = qMax(size.width(), m_toolbar->sizeHint().width());
    // A pane that does not resize in a direction fixes the window in it; one that does sets only
    // the least size.
    m_stack->setMinimumSize(width, size.height());
    m_stack->setMaximumSize(pane->hasResizableWidth() ? QWIDGETSIZE_MAX : width,
                            pane->hasResizableHeight() ? QWIDGETSIZE_MAX : size.height());
    layout()->setSizeConstraint(pane->hasResizableWidth() || pane->hasResizableHeight()
                                    ? QLayout::SetMinAndMaxSize
                                    : QLayout::SetFixedSize);
    adjustSize();
}

void PreferencesWindowController::closeEvent(QCloseEvent* event) {
    if (!m_closing) {
        m_closing = true;
        for (PreferencePane* pane : m_panes)
            pane->preferenceWindowWillClose();
        emit willClose();
        m_closing = false;
    }
    event->accept();
}
