#pragma once

#include "editor/HighlightToken.h"
#include "platform/foundation/Range.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SourceEditorSharedCache;
class SyntaxHighlightingTarget;

// Lexes `string` with the lexer `lexer`, moving token locations by `offset` and keeping them
// inside [0, upperBound); nothing when there is no result. Called on the highlighter's queue.
using SyntaxHighlighterLexer = std::function<std::optional<QList<HighlightToken>>(
    const QString& string, const QString& lexer, qint32 offset, qint32 upperBound)>;

// How a highlighter is set up; the defaults are the application's.
struct SyntaxHighlighterOptions {
    // Texts of at most this many UTF-16 units are always lexed whole.
    qsizetype incrementalHighlightMinimumLength = 1500;
    // From the last edit that made an incremental pass to the full pass.
    std::chrono::milliseconds highlightDelay = std::chrono::milliseconds(500);
    // From the newest full pass to laying its token types over the text.
    std::chrono::milliseconds temporaryAttributeDelay = std::chrono::seconds(2);
    // The token cache; nothing means the process's own.
    std::shared_ptr<SourceEditorSharedCache> cache;
    // Nothing means the embedded interpreter's Pygments lexers.
    SyntaxHighlighterLexer lexer;
};

// Colours the text of one code editor by the tokens of its language.
//
// After each edit of characters it starts a pass: a full pass lexes the whole text, an
// incremental pass a range of whole lines around the edit (the whole visible text when the edit
// lies inside it, widened to the token runs it cuts and, for CSS, to the enclosing braces). Texts
// of at most 1500 UTF-16 units are always lexed whole; longer ones get an incremental pass at once
// and a full pass 500 ms after the last edit. Passes lex on the highlighter's own serial queue,
// full passes from the token cache when it still holds the text. Each pass supersedes the one
// before: only the newest pass may paint, and only when the text it lexed is still the editor's.
// Two seconds after the newest full pass, if no pass started since, its token types are laid over
// the text; they steer the widening of later incremental passes and the re-colouring after a
// theme change.
//
// Lives on the main thread, like the editor that owns it. The editor outlives its highlighter.
class SyntaxHighlighter {
public:
    using Lexer = SyntaxHighlighterLexer;
    using Options = SyntaxHighlighterOptions;

    // Starts observing the edits of `textView`, until the highlighter goes.
    explicit SyntaxHighlighter(SyntaxHighlightingTarget& textView, Options options = Options());
    ~SyntaxHighlighter();
    SyntaxHighlighter(const SyntaxHighlighter&) = delete;
    SyntaxHighlighter& operator=(const SyntaxHighlighter&) = delete;

    SyntaxHighlightingTarget& textView() const;
    qsizetype incrementalHighlightMinimumLength() const;

    // While suspended, edits and invalidations are ignored. Setting the flag starts and cancels
    // nothing; the editor suspends the highlighter while it replaces its whole content.
    bool isSuspended() const;
    void setIsSuspended(bool suspended);

    // A full pass.
    void invalidateHighlight();
    // A pass over the range (clipped to the text), or a full pass without one.
    void invalidateHighlight(std::optional<platform::Range> range);
    // Re-colours the text from its token types with the current theme; lexes nothing.
    void invalidateTheme();

    // The pass after an edit whose new characters are at `editedRange`: incremental over the
    // range of incrementalHighlightRange(), then a full pass after the delay; or a full pass.
    void highlightAfterEdit(platform::Range editedRange);
    // The range an incremental pass after that edit lexes; nothing means a full pass.
    std::optional<platform::Range> incrementalHighlightRange(platform::Range editedRange) const;

    // Lays the token types of a full pass of `string` over the range, and for Markdown the types
    // again with each fenced code block as one run.
    void applyTemporaryAttributes(const QList<HighlightToken>& tokens, const QString& string,
                                  const QString& lexer, platform::Range affectedRange);

    // The default lexer: the embedded interpreter.
    static Lexer pythonLexer();

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};
