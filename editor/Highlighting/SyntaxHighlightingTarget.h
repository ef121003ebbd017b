#pragma once

#include "editor/HighlightToken.h"
#include "platform/foundation/Range.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <optional>

// The string values of the two token-type layers kept beside the editor's text (not part of the
// document, never saved, never undoable). The first holds the token types of the last accepted
// full pass, for every language; the second, for Markdown only, the same types with each fenced
// code block overridden as one run.
inline const QString QYTokenTypeAttributeKey = QStringLiteral("QYTokenTypeAttributeKey");
inline const QString QYMarkdownContextAttributeKey = QStringLiteral("QYMarkdownContextAttributeKey");
// The value that marks a whole fenced code block in the Markdown layer.
inline const QString QYCodeBlockOverrideValue = QStringLiteral("CodeBlockOverride");

// A range as the log lines write it: "{location, length}".
inline QString rangeDescription(const platform::Range& range) {
    return QStringLiteral("{%1, %2}").arg(range.location).arg(range.length);
}

// What the syntax highlighter needs of the editor it colours: its text, language and cache
// identifier, where the user is looking, and the colouring operations. The editor's text view
// implements it; TextDocumentHighlightingTarget does so for a QTextDocument.
//
// Everything here is used on the main thread only.
class SyntaxHighlightingTarget {
public:
    virtual ~SyntaxHighlightingTarget();

    // ---- The text and what it is ----

    // The editor's whole text; line breaks are "\n". Offsets everywhere are UTF-16 units of it.
    virtual QString string() const = 0;
    // The lexer name of the editor's language ("PythonLexer"); empty while it has none.
    virtual QString languageIdentifier() const = 0;
    // The identifier of the loaded content (the fragment's UUID) under which full passes are
    // cached; nothing means no caching.
    virtual std::optional<QString> cacheIdentifier() const = 0;
    bool isMarkdown() const { return languageIdentifier() == QStringLiteral("MarkdownLexer"); }

    // ---- Layout ----

    // Whether the editor lays its text out at all; without a layout there is no visible range and
    // no token-type layer, and every pass lexes the whole text.
    virtual bool hasLayoutManager() const { return true; }
    // The characters shown in the visible part of the editor; nothing when that is not known.
    virtual std::optional<platform::Range> visibleCharacterRange() const = 0;

    // ---- Colouring ----

    // Paints the base (foreground) colour of the current theme over the range, then each token's
    // colour in list order; a later token wins where tokens overlap. Ranges are clipped to the
    // text. Never edits the text or its undo history.
    virtual void apply(const QList<HighlightToken>& tokens, platform::Range affectedRange) = 0;
    // Re-colours the whole text from the runs of QYTokenTypeAttributeKey with the current theme;
    // text no run covers keeps its colour.
    virtual void invalidateTheme() = 0;

    // ---- Token-type layers ----

    // Whether the editor keeps the token-type layers. Without them the operations below do
    // nothing and temporaryAttributeRange() always answers nothing.
    virtual bool supportsTemporaryAttributes() const { return true; }
    // Nested pairs; the display is refreshed once, when the outermost pair ends.
    virtual void beginEditingTemporaryAttributes() {}
    virtual void endEditingTemporaryAttributes() {}
    // Removes the key's values over the range, then lays each token's type over its range.
    virtual void updateTemporaryAttributes(const QList<HighlightToken>& tokens, platform::Range affectedRange,
                                           const QString& key) = 0;
    // Lays one value over every range, in order.
    virtual void addTemporaryAttribute(const QList<platform::Range>& ranges, const QString& key,
                                       const QString& value) = 0;
    // The longest range around the index over which the key has one value; nothing when the index
    // is negative, not below the text's length, or carries no value.
    virtual std::optional<platform::Range> temporaryAttributeRange(const QString& key,
                                                                   qsizetype index) const = 0;

    // ---- Edit observation ----

    // One processed edit. `charactersEdited` is false when only attributes changed; `editedRange`
    // is where the new characters are in the text after the edit (length 0 for a deletion).
    struct Editing {
        bool charactersEdited = false;
        platform::Range editedRange;
    };
    using EditingObserver = std::function<void(const Editing&)>;

    // Observers are told of every edit once it has been processed, in the order they were added.
    int addEditingObserver(EditingObserver observer);
    void removeEditingObserver(int token);

protected:
    void notifyDidProcessEditing(const Editing& editing);

private:
    std::map<int, EditingObserver> m_observers;
    int m_nextObserverToken = 1;
};
