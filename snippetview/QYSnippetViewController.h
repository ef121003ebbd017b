#pragma once

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "library/QYSnippet.h"

#include <QWidget>

class QLabel;

// The right pane of the main window. Until the snippet editor stands here, it follows the snippet
// list's selection: one snippet shows its title and the fragment chosen (the designated one, else
// the first), and that fragment is announced on the library-event bus; none or several show
// "No Snippet Selected" or "%ld Snippets Selected" and announce no fragment.
class QYSnippetViewController : public QWidget, public QYMulticastDelegate {
    Q_OBJECT
public:
    explicit QYSnippetViewController(QWidget* parent = nullptr);
    ~QYSnippetViewController() override;

    QYSnippet::Ptr displayedSnippet() const { return m_displayedSnippet; }
    QYSnippetPart::Ptr displayedPart() const { return m_displayedPart; }
    // The text shown in place of a snippet ("No Snippet Selected", "2 Snippets Selected"); empty
    // while a snippet is shown.
    QString placeholderText() const;

    // Shows the snippet (nullptr: none) and announces the fragment.
    void showSnippet(const QYSnippet::Ptr& snippet, const QString& fragmentUUID);
    // Starts renaming the shown snippet; nothing here yet, the title field comes with the editor.
    void renameCurrentSnippet() {}
    // Moves the focus into the editor while one is shown; nothing here yet.
    void switchFocusToEditor() {}

    void snippetSelectionDidChange(const QYEventSender& sender, const QYSnippetList& snippets,
                                   const QString& designatedFragmentUUID) override;

private:
    QLabel* m_label;
    QYSnippet::Ptr m_displayedSnippet;
    QYSnippetPart::Ptr m_displayedPart;
};
