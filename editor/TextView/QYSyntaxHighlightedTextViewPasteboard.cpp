// Copy, paste and code formatting of the editor view: copies keep their colours, pasted files
// and images are offered to the client first, pasted code can be formatted on the way in, and
// Format Code formats the whole text and keeps the caret at its place in the formatted code.

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/Formatters/CodeFormatter.h"
#include "editor/Highlighting/TextDocumentHighlightingTarget.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/QYSyntaxHighlightedTextViewDelegate.h"
#include "editor/TextView/StyledTextWriter.h"
#include "editor/TextView/UndoActionNames.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

using platform::Range;

namespace {

// These two names keep formatting by command apart from formatting during a paste in what is
// passed to track.
const QString formatCodeManual = QStringLiteral("Format Code Manual");
const QString formatCodeAutomatic = QStringLiteral("Format Code Automatic");
const QString resultProperty = QStringLiteral("Result");

QString localized(const char* key) {
    return QYLocalizedString(key, "Code formatter message.");
}

} // namespace

// ---- Copy ----

QMimeData* QYSyntaxHighlightedTextView::styledMimeData(Range range) const {
    const QString text = string();
    // The end is clamped against the start, so it can never come before it. In a text of 10
    // characters, a range from 8 to 12 becomes 8 to 10, and one that begins past the end becomes
    // empty.
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, text.size());
    StyledTextWriter writer(m_baseFont.family(), m_baseFont.pointSizeF());
    const QColor foreground = palette().color(QPalette::Text);
    // Characters that no pass has coloured yet show the theme's text colour, and copy so. The
    // colours are the passes' own: a long line shows them only around the part in view.
    qsizetype runStart = start;
    QColor runColor;
    // Neighbouring characters of one colour are written as a single run. For the colours red, red,
    // blue the loop writes the first two characters when it reaches the third.
    for (qsizetype i = start; i < end; ++i) {
        QColor color = m_colouring ? m_colouring->assignedColorAt(i) : QColor();
        if (!color.isValid())
            color = foreground;
        // The first character only sets the run's colour, since there is no earlier run to write.
        if (i == start) {
            runColor = color;
        } else if (color != runColor) {
            writer.append(text.mid(runStart, i - runStart), runColor);
            runStart = i;
            runColor = color;
        }
    }
    // The loop writes a run when the next one begins, so the last run is still pending here.
    writer.append(text.mid(runStart, end - runStart), runColor);

    // The same text is offered in three forms, and the receiving program takes the one it
    // understands. The object has no parent, so the caller owns it until copy hands it to the
    // clipboard, which takes it over.
    auto* data = new QMimeData();
    data->setData(QStringLiteral("text/rtf"), writer.rtf());
    data->setHtml(writer.html());
    data->setText(writer.plainText());
    return data;
}

void QYSyntaxHighlightedTextView::copy(QObject* sender) {
    Q_UNUSED(sender);
    const Range selection = selectedRange();
    // An empty selection leaves the clipboard as it was.
    if (selection.length == 0) {
        beep();
        return;
    }
    QGuiApplication::clipboard()->setMimeData(styledMimeData(selection), QClipboard::Clipboard);
}

// ---- Paste ----

void QYSyntaxHighlightedTextView::paste(QObject* sender) {
    if (isReadOnly()) {
        beep();
        return;
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (data && m_clientDelegate) {
        QVariantList items;
        // Web addresses are not counted as attachments and go on to be pasted as text.
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile())
                items.append(url);
        }
        if (data->hasImage())
            items.append(data->imageData());
        // If the delegate answers false, the paste carries on below as if nothing had been
        // offered.
        if (!items.isEmpty() && m_clientDelegate->textViewDidPasteAttachmentItems(this, items))
            return;
    }

    const QString mode = languageIdentifier();
    if (QYUserDefaults::standardUserDefaults().automaticFormatWhenPasting() &&
        CodeFormatter::supportsFormatMode(mode, true)) {
        const QString text = data ? data->text() : QString();
        const QString trimmed = text.trimmed();
        // Text of nothing but whitespace skips the formatter and is pasted as it stands.
        if (!trimmed.isEmpty()) {
            const std::optional<CodeFormatResult> formatted =
                CodeFormatter::formatSource(text, mode, nullptr);
            // A formatter failure must not cost the user the paste: it is recorded, and the text
            // then goes in unformatted through performPaste. The same happens when formatting
            // changes nothing but whitespace at the two ends, because both sides are compared
            // trimmed.
            if (!formatted) {
                track(formatCodeAutomatic, mode, {{resultProperty, QStringLiteral("An error occurred")}});
            } else if (formatted->source().trimmed() == trimmed) {
                track(formatCodeAutomatic, mode, {{resultProperty, QStringLiteral("Already formatted")}});
            } else {
                {
                    // The inner block ends the group before the view scrolls and the message is
                    // shown, so the insertion is one undo step under this name.
                    UndoGroup group(this, QStringLiteral("Paste and Format"));
                    insertText(formatted->source(), Range{NotFound, 0});
                }
                ensureCursorVisible();
                track(formatCodeAutomatic, mode, {{resultProperty, QStringLiteral("Success")}});
                showCodeFormatterMessage(localized("Code formatted automatically."));
                // performPaste is skipped on this route, so the delegate gets the formatter
                // message but no report of a paste into an empty view.
                return;
            }
        }
    }
    performPaste(sender, false);
}

void QYSyntaxHighlightedTextView::pasteAndPreserveFormatting(QObject* sender) {
    if (isReadOnly()) {
        beep();
        return;
    }
    // Neither the delegate's attachment offer nor the formatter is consulted on this route.
    performPaste(sender, true);
}

void QYSyntaxHighlightedTextView::performPaste(QObject* sender, bool preserveFormatting) {
    Q_UNUSED(sender);
    const Range selection = selectedRange();
    const qsizetype length = string().size();
    // This has to be worked out before pasting, because the paste changes both the selection and
    // the length. Selecting the whole text counts the same as an empty view.
    const bool replacesEverything = length == 0 || (selection.location == 0 && selection.length == length);
    // The qualified call avoids coming back to the editor's own paste. Qt then hands the clipboard
    // data to insertFromMimeData, which inserts it as plain text.
    QPlainTextEdit::paste();
    if (replacesEverything && m_clientDelegate)
        m_clientDelegate->textViewDidPasteToEmptyTextViewPreservingFormatting(this, preserveFormatting);
}

// ---- Format Code ----

void QYSyntaxHighlightedTextView::formatCode(QObject* sender) {
    Q_UNUSED(sender);
    track(QStringLiteral("Editor Format Action"), QStringLiteral("Format Code"));
    const QString text = string();
    const QString mode = languageIdentifier();
    platform::Error error;
    // The formatter is given the start of the selection, so that its result can say where that
    // place ended up in the new code.
    const std::optional<CodeFormatResult> result =
        CodeFormatter::formatSource(text, mode, selectedRange().location, &error);
    if (!result) {
        track(formatCodeManual, mode, {{resultProperty, QStringLiteral("An error occurred")}});
        // A failure may come without error details, and the general message then stands in.
        const QVariant description =
            error.isNull() ? QVariant() : error.userInfoValue(platform::Error::LocalizedDescriptionKey);
        showCodeFormatterMessage(description.isValid() ? description.toString()
                                                       : localized("An unknown error occurred."));
        beep();
        return;
    }
    // This comparison is exact, unlike the trimmed one in paste: a difference of one final line
    // feed is enough to change the text.
    if (result->source() == text) {
        track(formatCodeManual, mode, {{resultProperty, QStringLiteral("Already formatted")}});
        showCodeFormatterMessage(localized("This snippet is already formatted."));
        return;
    }
    track(formatCodeManual, mode, {{resultProperty, QStringLiteral("Success")}});
    // A view that keeps its text keeps its caret too, and nobody hears of a formatting that did
    // not happen.
    if (!shouldChangeTextInRange(Range{0, text.size()}, result->source()))
        return;
    {
        UndoGroup group(this, QStringLiteral("Format Code"));
        // Only the part that differs is replaced; the text ends up the formatter's either way.
        replaceRangesInOrder(text, {Range{0, text.size()}}, {result->source()});
    }
    // Without a cursor in the result the caret is left where the edit put it. The limit is read
    // after the replacement, so it is the length of the new text.
    if (result->cursor() != CodeFormatResult::NotFound)
        setSelectedRange(Range{std::clamp<qint64>(result->cursor(), 0, string().size()), 0});
    ensureCursorVisible();
    showCodeFormatterMessage(localized("Code formatted."));
}

void QYSyntaxHighlightedTextView::showCodeFormatterMessage(const QString& message) {
    if (m_clientDelegate)
        m_clientDelegate->textViewShouldShowCodeFormatterMessage(this, message);
}
