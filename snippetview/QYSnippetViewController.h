#pragma once

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "editor/TextView/QYSyntaxHighlightedTextViewDelegate.h"
#include "library/QYSnippet.h"

#include <QWidget>

class QLabel;
class QStackedWidget;
class QYSyntaxHighlightedTextView;

// The right-hand pane of the main window. For now it shows the fragment of the selected snippet
// in the snippet editor and saves what is typed into it; the full snippet view (tabs, notes,
// tags, preview) takes its place later.
class QYSnippetViewController : public QWidget,
                                public QYMulticastDelegate,
                                public QYSyntaxHighlightedTextViewDelegate {
    Q_OBJECT
public:
    explicit QYSnippetViewController(QWidget* parent = nullptr);
    ~QYSnippetViewController() override;

    QYSnippet::Ptr displayedSnippet() const { return m_displayedSnippet; }
    QYSnippetPart::Ptr displayedPart() const { return m_displayedPart; }
    QYSyntaxHighlightedTextView* editor() const { return m_editor; }
    // The text shown in place of a snippet ("No Snippet Selected", "2 Snippets Selected"); empty
    // while a snippet is shown.
    QString placeholderText() const;

    // Starts renaming the shown snippet; nothing here yet, the title field comes with the full view.
    void renameCurrentSnippet() {}
    // Moves the focus into the editor while a fragment is shown.
    void switchFocusToEditor();

    // Shows the fragment of the snippet (its first one when none is named), or the text that no
    // snippet or several are selected.
    void showSnippet(const QYSnippet::Ptr& snippet, const QString& fragmentUUID = QString());
    void showSelection(const QYSnippetList& snippets, const QString& fragmentUUID = QString());

    // QYMulticastDelegate
    void snippetSelectionDidChange(const QYEventSender& sender, const QYSnippetList& snippets,
                                   const QString& designatedFragmentUUID) override;
    void snippetContentDidChange(const QYEventSender& sender,
                                 const std::shared_ptr<QYSnippet>& snippet) override;
    void snippetsDidRemove(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void applicationDidReloadLibrary(const QYEventSender& sender) override;

    // QYSyntaxHighlightedTextViewDelegate
    void textViewTextDidChange(QYSyntaxHighlightedTextView* textView) override;

private:
    void showPlaceholder(const QString& text);

    QStackedWidget* m_stack = nullptr;
    QLabel* m_placeholder = nullptr;
    QYSyntaxHighlightedTextView* m_editor = nullptr;
    QYSnippet::Ptr m_displayedSnippet;
    QYSnippetPart::Ptr m_displayedPart;
};
