#pragma once

#include "editor/TextView/QYSyntaxHighlightedTextViewDelegate.h"
#include "library/QYSnippet.h"
#include "snippetview/QYPartSelectorDelegate.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QToolButton;
class QYPartSelectorView;
class QYSyntaxHighlightedTextView;
class QYThemeCompliantScrollView;

// The content of a snippet preview (the popover beside the quick-access panel's rows and every
// detached preview window): the fragments as tabs, the chosen fragment's code highlighted and
// read-only, and buttons to show the snippet in the main window, open it in a window of its own,
// copy it or close the preview. Ctrl+1 to Ctrl+9 choose a fragment and Ctrl+Shift+] / [ step
// through them; a Left Arrow or Backspace released here asks to close the standard popover.
class SnippetPreviewViewController : public QWidget,
                                     public QYPartSelectorDelegate,
                                     public QYSyntaxHighlightedTextViewDelegate {
    Q_OBJECT
public:
    static constexpr int kFragmentsTabHeight = 23;

    explicit SnippetPreviewViewController(QWidget* parent = nullptr);
    ~SnippetPreviewViewController() override;

    QYSnippet::Ptr snippet() const { return m_snippet.lock(); }
    void setSnippet(const QYSnippet::Ptr& snippet) { m_snippet = snippet; }
    // Shows the snippet set last from its first fragment.
    void snippetDidChange();

    bool wrapLines() const { return m_wrapLines; }
    void setWrapLines(bool wrap);
    qint64 currentFragmentIndex() const { return m_currentFragmentIndex; }
    int fragmentsTabHeight() const;
    bool snippetNeedsUpdate() const { return m_snippetNeedsUpdate; }
    void setSnippetNeedsUpdate(bool needs) { m_snippetNeedsUpdate = needs; }
    // The detached-window reveal of the header.
    bool willDetach() const { return m_willDetach; }
    void setWillDetach(bool will);
    bool didDetach() const { return m_didDetach; }
    QString title() const { return m_title; }
    void setTitle(const QString& title);

    QYSyntaxHighlightedTextView* textView() const { return m_textView; }
    QYPartSelectorView* fragmentsTab() const { return m_fragmentsTab; }
    QWidget* headerBox() const { return m_headerBox; }
    int topSpace() const;

    // Actions.
    Q_INVOKABLE void showInMainWindow(QObject* sender = nullptr);
    Q_INVOKABLE void openInNewWindow(QObject* sender = nullptr);
    Q_INVOKABLE void copyToClipboard(QObject* sender = nullptr);
    Q_INVOKABLE void closeButtonPushed(QObject* sender = nullptr);

    // Keys: whether the key chose or stepped to a fragment; and the key-up that closes the popover.
    bool handleFragmentKey(const QKeyEvent* event);
    void keyUp(QKeyEvent* event);

    // For detached windows.
    void refreshSnippetContent();
    void refreshLanguage();
    void windowDidBecomeKey();

    void setupUserInterface();

    // Who brings the main window forward and opens a snippet at a fragment there (the shell
    // installs it); nothing happens without one.
    static void setMainWindowOpener(std::function<void(const QString& snippetUUID, const QString& fragmentUUID)> opener);

    // QYPartSelectorDelegate
    qint64 numberOfParts() override;
    QString titleOfPartAtIndex(qint64 index) override;
    qint64 indexOfPartForHighlight() override { return m_currentFragmentIndex; }
    QMenu* contextualMenuForEachSegment() override { return nullptr; }
    void userDidClickPartAtIndex(qint64 index) override;
    bool shouldBeginEditingPartAtIndex(qint64) override { return false; }
    double heightOfPartSelector(QYPartSelectorView*) override { return kFragmentsTabHeight; }

signals:
    // Close the window showing this preview (the popover or the detached window).
    void closeRequested();
    // A key-up asked to close the standard popover.
    void standardPopoverCloseRequested();
    void titleChanged(const QString& title);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void loadCurrentFragment();
    void updateFragmentsTab();
    void showFragmentAtIndex(qint64 index);

    std::weak_ptr<QYSnippet> m_snippet;
    bool m_wrapLines = true;
    qint64 m_currentFragmentIndex = 0;
    bool m_willDetach = false;
    bool m_didDetach = false;
    bool m_snippetNeedsUpdate = false;
    bool m_wasActive = false;
    QString m_title;

    QWidget* m_backgroundBox = nullptr;
    QWidget* m_headerBox = nullptr;
    QLabel* m_headerTitle = nullptr;
    QWidget* m_topSpacer = nullptr;
    QWidget* m_fragmentsBox = nullptr;
    QWidget* m_fragmentsDivider = nullptr;
    QYPartSelectorView* m_fragmentsTab = nullptr;
    QWidget* m_textBox = nullptr;
    QYSyntaxHighlightedTextView* m_textView = nullptr;
    QYThemeCompliantScrollView* m_textScrollView = nullptr;
    QCheckBox* m_wrapLinesToggle = nullptr;
    QPushButton* m_showButton = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_copyButton = nullptr;
    QToolButton* m_closeButton = nullptr;
};
