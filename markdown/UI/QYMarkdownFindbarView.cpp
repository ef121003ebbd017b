/*
 * Puts a search field, a match status, two step buttons and a closing button on one line and turns
 * what the user does there into delegate calls. Typing, Return and the step buttons end in
 * findbarViewFind with the field's current text and a direction; Done and Escape end in
 * findbarViewDidFinish. The bar neither searches nor hides itself, so it stays as it is until its
 * owner acts. Keys take a path of their own: one event filter, installed on the field and the
 * buttons, sees their key presses first.
 */
#include "markdown/UI/QYMarkdownFindbarView.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "platform/appkit/KeyViewLoop.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

QYMarkdownFindbarView::QYMarkdownFindbarView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QYMarkdownFindbarView"));
    // One line above the page: the page takes every other pixel.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(6);
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QYLocalizedString("Search"));
    m_searchField->setClearButtonEnabled(true);
    // The filter gets Escape before the line edit does, and eventFilter decides whether it clears
    // the text or closes the bar.
    m_searchField->installEventFilter(this);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("findStatus"));
    m_statusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_segmentedControl = new QWidget(this);
    m_segmentedControl->setObjectName(QStringLiteral("segmentedControl"));
    auto* segments = new QHBoxLayout(m_segmentedControl);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_previous = new QToolButton(m_segmentedControl);
    m_previous->setText(QStringLiteral("‹"));
    m_previous->setToolTip(QYLocalizedString("Previous"));
    m_previous->setProperty("tag", 0);
    m_next = new QToolButton(m_segmentedControl);
    m_next->setText(QStringLiteral("›"));
    m_next->setToolTip(QYLocalizedString("Next"));
    m_next->setProperty("tag", 1);
    segments->addWidget(m_previous);
    segments->addWidget(m_next);
    // The field starts empty and no textChanged has come yet, so the state is set by hand here;
    // searchFieldDidChange keeps it from then on.
    m_segmentedControl->setEnabled(false);

    m_doneButton = new QPushButton(QYLocalizedString("Done"), this);
    m_doneButton->setObjectName(QStringLiteral("doneButton"));
    layout->addWidget(m_searchField, 1);
    layout->addWidget(m_statusLabel);
    layout->addWidget(m_segmentedControl);
    layout->addWidget(m_doneButton);

    connect(m_searchField, &QLineEdit::textChanged, this, [this] { searchFieldDidChange(); });
    // Return searches forwards as the next button does, but without that button's enabled state:
    // an empty field sends empty text.
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] { performSegmentedControlAction(1); });
    connect(m_previous, &QToolButton::clicked, this, [this] { performSegmentedControlAction(0); });
    connect(m_next, &QToolButton::clicked, this, [this] { performSegmentedControlAction(1); });
    connect(m_doneButton, &QPushButton::clicked, this, [this] { done(); });
    // buttons() reads the three members, so this has to come after the last of them is made.
    for (QAbstractButton* button : buttons())
        button->installEventFilter(this);
}

QList<QAbstractButton*> QYMarkdownFindbarView::buttons() const {
    return {m_previous, m_next, m_doneButton};
}

QList<QWidget*> QYMarkdownFindbarView::keyViewOrder() const {
    return {m_searchField, m_previous, m_next, m_doneButton};
}

bool QYMarkdownFindbarView::focusNextPrevChild(bool next) {
    // Tab goes round the bar's own controls (previous and next only while there is text to
    // find); Escape or Done leaves the bar.
    if (platform::KeyViewLoop::selectNextKeyView(keyViewOrder(), QApplication::focusWidget(), next))
        return true;
    return QWidget::focusNextPrevChild(next);
}

QYMarkdownFindbarView::~QYMarkdownFindbarView() = default;

QYMarkdownFindbarViewDelegate* QYMarkdownFindbarView::delegate() const {
    // A null m_delegateObject can mean a QObject delegate that was destroyed or a delegate that
    // never was a QObject. The flag tells them apart: the first gives null here, the second the
    // raw pointer, whose lifetime is then up to whoever set it.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void QYMarkdownFindbarView::setDelegate(QYMarkdownFindbarViewDelegate* delegate) {
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject*>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

void QYMarkdownFindbarView::setStatusText(const QString& text) {
    m_statusLabel->setText(text);
}

bool QYMarkdownFindbarView::isSegmentedControlEnabled() const {
    return m_segmentedControl->isEnabled();
}

QToolButton* QYMarkdownFindbarView::segmentButton(int tag) const {
    return tag == 0 ? m_previous : tag == 1 ? m_next : nullptr;
}

// Empty text is reported too, so the owner hears that the search was cleared.
void QYMarkdownFindbarView::searchFieldDidChange() {
    m_segmentedControl->setEnabled(!m_searchField->text().isEmpty());
    if (QYMarkdownFindbarViewDelegate* owner = delegate())
        owner->findbarViewFind(this, m_searchField->text(), false);
}

void QYMarkdownFindbarView::performSegmentedControlAction(int tag) {
    if (tag != 0 && tag != 1)
        return;
    if (QYMarkdownFindbarViewDelegate* owner = delegate())
        owner->findbarViewFind(this, m_searchField->text(), tag == 0);
}

void QYMarkdownFindbarView::done() {
    if (QYMarkdownFindbarViewDelegate* owner = delegate())
        owner->findbarViewDidFinish(this);
}

bool QYMarkdownFindbarView::doCommandBySelector(platform::TextCommand command) {
    if (command != platform::TextCommand::CancelOperation)
        return false;
    if (!m_searchField->text().isEmpty())
        return false;
    if (QYMarkdownFindbarViewDelegate* owner = delegate())
        owner->findbarViewDidFinish(this);
    // Handled even without a delegate; otherwise eventFilter would go on to clear a field that is
    // already empty.
    return true;
}

bool QYMarkdownFindbarView::eventFilter(QObject* object, QEvent* event) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (button && event->type() == QEvent::KeyPress && buttons().contains(button)) {
        // A focused button: Return presses it as Space does; Escape closes the bar.
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries KeypadModifier, which must not make it count as a
        // modified key.
        const bool plain = !(key->modifiers() & ~Qt::KeypadModifier);
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // A disabled button still uses up Return, so the key does not travel on to a parent.
            if (button->isEnabled())
                button->click();
            return true;
        }
        if (plain && key->key() == Qt::Key_Escape) {
            done();
            return true;
        }
    }
    if (object == m_searchField && event->type() == QEvent::KeyPress &&
        platform::textCommandsForKeyEvent(static_cast<QKeyEvent*>(event))
            .contains(platform::TextCommand::CancelOperation)) {
        if (doCommandBySelector(platform::TextCommand::CancelOperation))
            return true;
        // Clearing emits textChanged, so searchFieldDidChange disables the step buttons and
        // reports an empty search. A second Escape finds the field empty and closes the bar.
        m_searchField->clear(); // the field's own Escape: clear the text
        return true;
    }
    return QWidget::eventFilter(object, event);
}
