#pragma once

#include "library/QYSnippet.h"

#include <QObject>
#include <QPointer>
#include <QRect>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QWidget;

// The standard preview popover, in its least form: a small window beside the given rectangle
// that shows a snippet's title and the text of its first fragment, read-only. It takes neither
// the keyboard focus nor the mouse from the window it is shown for. One popover per manager.
//
// Main thread.
class SnippetPreviewPopoverManager : public QObject {
    Q_OBJECT
public:
    explicit SnippetPreviewPopoverManager(QObject* parent = nullptr);
    ~SnippetPreviewPopoverManager() override;

    // Shows the snippet beside `rect` (in `view`'s coordinates), on the side of the view's window
    // with more room; replaces a preview already shown.
    void showPreviewForSnippet(const QYSnippet::Ptr& snippet, const QRect& rect, QWidget* view);
    bool isStandardPopoverShown() const;
    void closeStandardPopover();
    // The snippet shown, or null.
    QYSnippet::Ptr shownSnippet() const { return m_snippet; }

signals:
    void QYStandardPopoverWillShowNotification();
    void QYStandardPopoverWillCloseOrDetachNotification();

private:
    void makePopover();

    QPointer<QFrame> m_popover;
    QLabel* m_title = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QYSnippet::Ptr m_snippet;
};
