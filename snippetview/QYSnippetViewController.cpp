#include "snippetview/QYSnippetViewController.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/QYDataCenter.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

QYSnippetViewController::QYSnippetViewController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QYSnippetViewController"));
    setMinimumWidth(300);

    m_stack = new QStackedWidget(this);
    m_placeholder = new QLabel(m_stack);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setEnabled(false);
    m_editor = new QYSyntaxHighlightedTextView(m_stack);
    m_editor->setObjectName(QStringLiteral("SnippetEditor"));
    m_editor->prepareEditor(this, QYTextViewRoleSnippetEditor);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_editor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    showPlaceholder(QYLocalizedString("No Snippet Selected"));

    QYMulticastDelegateHandler::globalHandler().addDelegate(this);
}

QYSnippetViewController::~QYSnippetViewController() {
    QYMulticastDelegateHandler::globalHandler().removeDelegate(this);
}

QString QYSnippetViewController::placeholderText() const {
    return m_displayedPart ? QString() : m_placeholder->text();
}

void QYSnippetViewController::switchFocusToEditor() {
    if (m_displayedPart)
        m_editor->setFocus(Qt::OtherFocusReason);
}

void QYSnippetViewController::showPlaceholder(const QString& text) {
    const bool wasShowing = m_displayedPart != nullptr;
    m_displayedSnippet.reset();
    m_displayedPart.reset();
    m_placeholder->setText(text);
    m_stack->setCurrentWidget(m_placeholder);
    if (wasShowing)
        QYMulticastDelegateHandler::globalHandler().noteDisplayedFragmentChanged(nullptr, nullptr, this);
}

void QYSnippetViewController::showSelection(const QYSnippetList& snippets, const QString& fragmentUUID) {
    if (snippets.size() == 1) {
        showSnippet(snippets.first(), fragmentUUID);
    } else if (snippets.isEmpty()) {
        showPlaceholder(QYLocalizedString("No Snippet Selected"));
    } else {
        showPlaceholder(QYLocalizedString("%ld Snippets Selected")
                            .replace(QStringLiteral("%ld"), QString::number(snippets.size())));
    }
}

void QYSnippetViewController::showSnippet(const QYSnippet::Ptr& snippet, const QString& fragmentUUID) {
    if (!snippet || snippet->parts().isEmpty()) {
        showPlaceholder(QYLocalizedString("No Snippet Selected"));
        return;
    }
    QYSnippetPart::Ptr part = snippet->parts().first();
    for (const QYSnippetPart::Ptr& candidate : snippet->parts()) {
        if (candidate->UUID() == fragmentUUID)
            part = candidate;
    }
    m_displayedSnippet = snippet;
    m_displayedPart = part;
    // The fragment's UUID keys both its token cache and its undo history.
    m_editor->loadContent(part->content(), part->language(), part->UUID(), part->UUID());
    m_stack->setCurrentWidget(m_editor);
    QYMulticastDelegateHandler::globalHandler().noteDisplayedFragmentChanged(part, snippet, this);
}

void QYSnippetViewController::snippetSelectionDidChange(const QYEventSender&, const QYSnippetList& snippets,
                                                        const QString& designatedFragmentUUID) {
    showSelection(snippets, designatedFragmentUUID);
}

void QYSnippetViewController::snippetContentDidChange(const QYEventSender& sender,
                                                      const std::shared_ptr<QYSnippet>& snippet) {
    if (sender.is(this) || !snippet || !m_displayedSnippet || snippet->UUID() != m_displayedSnippet->UUID())
        return;
    // Changed elsewhere: show the new content, with a history that starts from it.
    const QString fragmentUUID = m_displayedPart ? m_displayedPart->UUID() : QString();
    if (!fragmentUUID.isEmpty())
        m_editor->invalidateUndoManagerWithIdentifier(fragmentUUID);
    showSnippet(snippet, fragmentUUID);
}

void QYSnippetViewController::snippetsDidRemove(const QYEventSender&, const QYSnippetList& snippets) {
    if (!m_displayedSnippet)
        return;
    for (const QYSnippet::Ptr& snippet : snippets) {
        if (snippet && snippet->UUID() == m_displayedSnippet->UUID()) {
            showPlaceholder(QYLocalizedString("No Snippet Selected"));
            return;
        }
    }
}

void QYSnippetViewController::applicationDidReloadLibrary(const QYEventSender&) {
    m_editor->invalidateAllUndoManagers();
}

void QYSnippetViewController::textViewTextDidChange(QYSyntaxHighlightedTextView* textView) {
    if (textView != m_editor || !m_displayedSnippet || !m_displayedPart)
        return;
    // Stored at once, so nothing typed is lost however the program ends.
    m_displayedPart->setContent(textView->string());
    if (QYDataCenter::defaultCenterInitialized())
        QYDataCenter::defaultCenter().setSnippetsUpdated({m_displayedSnippet});
    QYMulticastDelegateHandler::globalHandler().noteSnippetContentChanged(m_displayedSnippet, this);
}
