#pragma once

#include "platform/appkit/TextCommand.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

class QYSyntaxHighlightedTextView;

// The owner of an editor view: told about changes and asked about commands. Every method is
// optional; the defaults do nothing and answer "not handled".
class QYSyntaxHighlightedTextViewDelegate {
public:
    virtual ~QYSyntaxHighlightedTextViewDelegate() = default;

    // The user changed the text.
    virtual void textViewTextDidChange(QYSyntaxHighlightedTextView* textView) { Q_UNUSED(textView); }
    virtual void textViewCursorPositionDidChange(QYSyntaxHighlightedTextView* textView, qint64 line,
                                                 qint64 column) {
        Q_UNUSED(textView);
        Q_UNUSED(line);
        Q_UNUSED(column);
    }
    virtual void textViewSelectionDidChange(QYSyntaxHighlightedTextView* textView, qint64 lineCount,
                                            qint64 characterCount) {
        Q_UNUSED(textView);
        Q_UNUSED(lineCount);
        Q_UNUSED(characterCount);
    }
    virtual void textViewShouldShowCodeFormatterMessage(QYSyntaxHighlightedTextView* textView,
                                                        const QString& message) {
        Q_UNUSED(textView);
        Q_UNUSED(message);
    }
    // Before the view performs a key-bound command (InsertNewline, MoveWordRight…); true means the
    // delegate handled it and the view does nothing more.
    virtual bool textViewDoCommandBySelector(QYSyntaxHighlightedTextView* textView,
                                             platform::TextCommand command) {
        Q_UNUSED(textView);
        Q_UNUSED(command);
        return false;
    }
    virtual void textViewDidPasteToEmptyTextViewPreservingFormatting(QYSyntaxHighlightedTextView* textView,
                                                                     bool preservingFormatting) {
        Q_UNUSED(textView);
        Q_UNUSED(preservingFormatting);
    }
    // File URLs and images (QImage in a QVariant) from the clipboard.
    virtual bool textViewDidPasteAttachmentItems(QYSyntaxHighlightedTextView* textView,
                                                 const QVariantList& items) {
        Q_UNUSED(textView);
        Q_UNUSED(items);
        return false;
    }
};
