#include "snippetview/QYStandaloneSnippetWindowController.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/WindowMenuBar.h"
#include "snippetview/QYPartSelectorView.h"
#include "snippetview/QYSnippetViewController.h"
#include "snippetview/QYStandaloneSnippetWindow.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
// A window whose layout size is missing still opens at a usable size.
constexpr QSize fallbackSize(720, 520);
} // namespace

QYStandaloneSnippetWindowController::QYStandaloneSnippetWindowController() {
    m_window = new QYStandaloneSnippetWindow();
    m_viewController = new QYSnippetViewController(m_window, true);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_viewController);
    // The window carries the program's menus; their items act on this window's snippet.
    QMenuBar* menuBar = platform::WindowMenuBar::create(m_window);
    if (menuBar)
        layout->setMenuBar(menuBar);
    windowDidLoad();
    // Without menus (a program that installed none) the window's own keys for what it offers.
    if (!menuBar) {
        auto* print = new QShortcut(QKeySequence::Print, m_window);
        connect(print, &QShortcut::activated, m_viewController, &QYSnippetViewController::printSnippetContent);
    }
    auto* find = new QShortcut(QKeySequence::Find, m_window);
    connect(find, &QShortcut::activated, m_viewController, [this] { m_viewController->performFindPanelAction(); });
    auto* close = new QShortcut(QKeySequence::Close, m_window);
    connect(close, &QShortcut::activated, m_window, &QWidget::close);
    QYMulticastDelegateHandler::globalHandler().addDelegate(this);
    connect(&Theme::themeManager(), &ThemeManager::ApplicationThemeDidChangeNotification, this,
            [this] { applyFieldEditorTheme(); });
}

QYStandaloneSnippetWindowController::~QYStandaloneSnippetWindowController() {
    QYMulticastDelegateHandler::globalHandler().removeDelegate(this);
}

void QYStandaloneSnippetWindowController::windowDidLoad() {
    // The size of the main window's snippet view, at the window's own origin.
    QSize size;
    QWidget* mainWindow = platform::Application::shared().mainWindow();
    if (mainWindow) {
        if (auto* mainView = mainWindow->findChild<QYSnippetViewController*>())
            size = mainView->size();
        m_window->setPalette(mainWindow->palette());
    }
    m_window->resize(size.isEmpty() ? fallbackSize : size);
    applyFieldEditorTheme();
}

QPoint QYStandaloneSnippetWindowController::showWindowWithSnippet(const QYSnippet::Ptr& snippet,
                                                                  const QPoint& cascadePoint, QObject*) {
    if (!m_window)
        return cascadePoint;
    // Shown first, so the frame's size is known when the window is kept on screen.
    m_window->show();
    const QPoint next = m_window->cascadeTopLeftFromPoint(cascadePoint);
    m_window->raise();
    m_window->activateWindow();
    m_viewController->loadSnippet(snippet, 0);
    updateWindowTitle();
    if (snippet && !snippet->isUntitled())
        m_viewController->moveFocusToTextView();
    else
        // The title field leads the window's key order and starts editing when it is reached, so
        // what is typed at once names the snippet. Left to the window's activation it would take
        // the focus read-only, and typing would go nowhere.
        m_viewController->renameCurrentSnippet();
    return next;
}

void QYStandaloneSnippetWindowController::setStaysOnTop(bool staysOnTop) {
    m_windowLevel = staysOnTop ? floatingWindowLevel : normalWindowLevel;
    m_collectionBehavior = collectionBehavior;
    if (!m_window || bool(m_window->windowFlags() & Qt::WindowStaysOnTopHint) == staysOnTop)
        return;
    // Changing the flags re-creates the native window: keep where it was and who had the focus.
    const QRect geometry = m_window->geometry();
    const bool visible = m_window->isVisible();
    const bool active = m_window->isActiveWindow();
    QPointer<QWidget> focus = m_window->focusWidget();
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, staysOnTop);
    m_window->setGeometry(geometry);
    if (visible) {
        m_window->show();
        if (active) {
            m_window->raise();
            m_window->activateWindow();
        }
    }
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

void QYStandaloneSnippetWindowController::windowWillEnterFullScreen() {
    if (QWidget* header = m_viewController->findChild<QWidget*>(QStringLiteral("snippetHeader")))
        header->hide();
}

void QYStandaloneSnippetWindowController::windowDidExitFullScreen() {
    if (QWidget* header = m_viewController->findChild<QWidget*>(QStringLiteral("snippetHeader")))
        header->show();
}

QLineEdit* QYStandaloneSnippetWindowController::windowWillReturnFieldEditor(QLineEdit* fieldEditor,
                                                                            QObject* object) const {
    if (!fieldEditor || !qobject_cast<QYPartSelectorView*>(object))
        return fieldEditor;
    const std::shared_ptr<Theme> theme = Theme::current();
    QPalette colours = fieldEditor->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Window, Qt::transparent);
    const ThemeTextAttributes selected = theme->selectedTextAttributes();
    colours.setColor(QPalette::Highlight, selected.backgroundColor ? selected.backgroundColor->toQColor()
                                                                   : theme->selectedTextBackgroundColor().toQColor());
    if (selected.foregroundColor)
        colours.setColor(QPalette::HighlightedText, selected.foregroundColor->toQColor());
    fieldEditor->setPalette(colours);
    fieldEditor->setAutoFillBackground(true);
    return fieldEditor;
}

void QYStandaloneSnippetWindowController::applyFieldEditorTheme() {
    if (!m_viewController)
        return;
    if (QYPartSelectorView* selector = m_viewController->partSelectorView())
        windowWillReturnFieldEditor(selector->fieldEditor(), selector);
}

void QYStandaloneSnippetWindowController::updateWindowTitle() {
    if (!m_window)
        return;
    const QYSnippet::Ptr snippet = m_viewController->displayedSnippet();
    m_window->setWindowTitle(snippet && !snippet->isUntitled() ? snippet->title()
                                                               : QYLocalizedString("untitled snippet"));
}

void QYStandaloneSnippetWindowController::snippetTitleDidChange(const QYEventSender&,
                                                                 const std::shared_ptr<QYSnippet>& snippet) {
    const QYSnippet::Ptr shown = m_viewController->displayedSnippet();
    if (snippet && shown && snippet->UUID() == shown->UUID())
        updateWindowTitle();
}
