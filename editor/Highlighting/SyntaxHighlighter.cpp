/*
 * Turns edits and invalidation requests into lexing passes and brings their results back to the
 * editor. An observed edit is posted to the main queue, where the range is chosen and the text
 * captured in a Pass; the highlighter's queue lexes that copy, and the main queue checks the pass
 * number and the text before painting. Full passes also schedule the token-type layers, which the
 * choice of later incremental ranges reads back. The editor is touched on the main thread only;
 * the queue works with the Pass, its cancel flag, the lexer and the cache.
 */
#include "editor/Highlighting/SyntaxHighlighter.h"

#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Concurrency/Debouncer.h"
#include "QuilleryKit/Logging/Logger.h"
#include "editor/Cache/SourceEditorSharedCache.h"
#include "editor/Highlighting/MarkdownCodeBlockMatcher.h"
#include "editor/Highlighting/SyntaxHighlightingTarget.h"
#include "editor/Python/QYPythonKit.h"
#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <limits>

using platform::Range;

namespace {

const QString kTextLexer = QStringLiteral("TextLexer");
const QString kCssLexer = QStringLiteral("CssLexer");
const QString kMarkdownLexer = QStringLiteral("MarkdownLexer");

// What one pass carries from the main thread to the queue and back.
struct Pass {
    quint64 id = 0;
    // The text that is lexed: a slice for an incremental pass. It is kept so that the result can
    // be compared with the editor's text before painting.
    QString string;
    QString lexer;
    std::optional<QString> cacheIdentifier;
    Range actualRange;
    // The length of the whole text, not of the slice, because token locations are moved by the
    // start of the range before this limit applies.
    qint32 upperBound = 0;
    bool isIncremental = false;
};

bool isLineTerminator(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// From the start of the range's first line to the end of its last line, terminators included.
Range lineRange(const QString& text, Range range) {
    qsizetype start = range.location;
    while (start > 0 && !isLineTerminator(text.at(start - 1)))
        --start;
    // Starts on the last character of the range, so a range that ends just after a line break does
    // not take in the next line. In "ab\ncd\n" the range {0, 3} starts at index 2 and stays {0,
    // 3}; an empty range at 3 becomes {3, 3}.
    qsizetype end = range.length > 0 ? range.end() - 1 : range.location;
    while (end < text.size() && !isLineTerminator(text.at(end)))
        ++end;
    if (end < text.size()) {
        const bool crlf = text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n';
        end += crlf ? 2 : 1;
    }
    return Range{start, end - start};
}

QString optionalRangeDescription(const std::optional<Range>& range) {
    return range ? rangeDescription(*range) : QStringLiteral("nil");
}

// Tokens of the pass that reach outside its range (the lexer's last token may take along the line
// break it adds after a partial text; the text outside the range may have shrunk) are cut to it.
QList<HighlightToken> clippedTokens(QList<HighlightToken> tokens, Range range) {
    // The sum is made in the wider type so that it can't overflow 32 bits.
    const auto outside = [range](const HighlightToken& token) {
        return token.location < range.location || qsizetype(token.location) + token.length > range.end();
    };
    if (std::none_of(tokens.cbegin(), tokens.cend(), outside))
        return tokens;
    QList<HighlightToken> clipped;
    clipped.reserve(tokens.size());
    for (const HighlightToken& token : std::as_const(tokens)) {
        // For the range {10, 5}, a token {13, 4} runs from 13 to min(17, 15) and becomes {13, 2}.
        // A token wholly outside ends up with end <= start and is dropped.
        const qsizetype start = std::max<qsizetype>(token.location, range.location);
        const qsizetype end = std::min<qsizetype>(qsizetype(token.location) + token.length, range.end());
        if (end > start)
            clipped.append(HighlightToken{qint32(start), qint32(end - start), token.type});
    }
    return clipped;
}

// On the highlighter's queue.
QList<HighlightToken> tokenize(const Pass& pass, const SyntaxHighlighter::Lexer& lexer,
                               SourceEditorSharedCache& cache) {
    // An empty list is still a result: it goes on to accept(), and painting it gives the range the
    // base colour.
    if (pass.lexer == kTextLexer)
        return {};
    // Nothing to lex: neither the cache nor the interpreter is asked.
    if (pass.string.isEmpty())
        return {};
    // An incremental pass has only a slice of the text, so just the full passes read and fill the
    // cache.
    const bool cacheable = !pass.isIncremental && pass.cacheIdentifier.has_value();
    if (cacheable) {
        if (std::optional<QList<HighlightToken>> cached =
                cache.cachedSyntaxTokens(*pass.cacheIdentifier, pass.string, pass.lexer)) {
            QY_LOG(verbose, editor,
                   QStringLiteral("Cache hit for syntax highlighter with %1 tokens.").arg(cached->size()));
            return std::move(*cached);
        }
    }
    // The offset turns positions in the slice into positions in the editor's text: with a range
    // starting at 2000, a token at 5 comes back at 2005.
    std::optional<QList<HighlightToken>> lexed =
        lexer(pass.string, pass.lexer, qint32(pass.actualRange.location), pass.upperBound);
    if (!lexed)
        return {};
    // An empty result is not stored, so the next full pass over the same text asks the lexer
    // again.
    if (cacheable && !lexed->isEmpty())
        cache.storeSyntaxTokens(*lexed, *pass.cacheIdentifier, pass.string, pass.lexer);
    return std::move(*lexed);
}

} // namespace

// Held by a shared pointer so that the passes and delayed calls can keep weak references: pending
// work does not keep a closed highlighter alive.
struct SyntaxHighlighter::Impl : std::enable_shared_from_this<SyntaxHighlighter::Impl> {
    SyntaxHighlightingTarget* textView;
    Options options;
    int observerToken = 0;
    bool isSuspended = false;

    // Made on first use. Shared so that the queue can outlive the highlighter until the pass it
    // is running has finished, without the main thread waiting for it.
    std::shared_ptr<platform::DispatchQueue> dispatchQueue;
    // The cancel flag of the newest pass, and its identity; main thread only.
    std::shared_ptr<std::atomic_bool> highlightWorkItem;
    // Raised by each new pass, so the first one has number 1. A result whose number differs from
    // this one is out of date.
    quint64 highlightWorkID = 0;
    std::unique_ptr<Debouncer> highlightDebouncer;
    std::unique_ptr<Debouncer> temporaryAttributeDebouncer;

    Impl(SyntaxHighlightingTarget& view, Options o) : textView(&view), options(std::move(o)) {
        // The process's own cache is not owned here, hence the deleter that does nothing.
        if (!options.cache)
            options.cache = std::shared_ptr<SourceEditorSharedCache>(&SourceEditorSharedCache::shared(),
                                                                     [](SourceEditorSharedCache*) {});
        if (!options.lexer)
            options.lexer = SyntaxHighlighter::pythonLexer();
    }

    ~Impl() {
        if (highlightWorkItem)
            highlightWorkItem->store(true);
        // The queue's last block lets it go, on the queue itself: a running pass finishes there
        // and its result is dropped, and nothing here waits for it.
        if (dispatchQueue) {
            // Taken before the move, which empties the member. The block then holds the last
            // reference from here and releases it after the passes queued before it.
            platform::DispatchQueue* queue = dispatchQueue.get();
            queue->async([keep = std::move(dispatchQueue)] {});
        }
    }

    platform::DispatchQueue& queue() {
        if (!dispatchQueue)
            dispatchQueue =
                std::make_shared<platform::DispatchQueue>(QStringLiteral("com.Quillery.syntax-highlighter"));
        return *dispatchQueue;
    }

    Debouncer& fullPassDebouncer() {
        if (!highlightDebouncer)
            highlightDebouncer = std::make_unique<Debouncer>(
                QStringLiteral("syntax-highlighter"), options.highlightDelay, DispatchTarget::mainQueue());
        return *highlightDebouncer;
    }

    Debouncer& attributeDebouncer() {
        if (!temporaryAttributeDebouncer)
            temporaryAttributeDebouncer =
                std::make_unique<Debouncer>(QStringLiteral("temporary-attributes"),
                                            options.temporaryAttributeDelay, DispatchTarget::mainQueue());
        return *temporaryAttributeDebouncer;
    }

    void textStorageDidProcessEditing(const SyntaxHighlightingTarget::Editing& editing) {
        // Edits made while suspended are not remembered; clearing the flag does not replay them.
        if (isSuspended)
            return;
        // Attribute-only edits, the colouring among them, never start a pass; neither does
        // deleting the whole text.
        if (!editing.charactersEdited || textView->string().isEmpty())
            return;
        // Worked on once the edit has been processed completely.
        platform::MainQueue::async([weak = weak_from_this(), range = editing.editedRange] {
            if (auto self = weak.lock())
                self->highlightAfterEdit(range);
        });
    }

    void highlightAfterEdit(Range editedRange) {
        const std::optional<Range> range = incrementalHighlightRange(editedRange);
        if (!range) {
            invalidateHighlight(std::nullopt);
            return;
        }
        // The incremental pass colours the surroundings of the edit at once. An edit can also
        // change tokens far away, as an opened block comment does, and the delayed full pass
        // brings those up to date.
        invalidateHighlight(range);
        fullPassDebouncer().schedule([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->invalidateHighlight(std::nullopt);
        });
    }

    std::optional<Range> incrementalHighlightRange(Range edited) const {
        const QString text = textView->string();
        const qsizetype length = text.size();
        // With the default of 1500, a text of 1500 units gets a full pass and one of 1501 may get
        // an incremental one.
        if (length <= options.incrementalHighlightMinimumLength)
            return std::nullopt;
        if (!textView->hasLayoutManager())
            return std::nullopt;
        // The range was noted when the edit was processed. This runs later from the main queue,
        // and further edits may have shortened the text since.
        if (edited.location < 0 || edited.length < 0 || edited.end() > length)
            return std::nullopt;

        qsizetype start = edited.location;
        qsizetype end = edited.end();
        // An edit inside the visible text lexes all of it.
        if (const std::optional<Range> visible = textView->visibleCharacterRange();
            visible && visible->location <= edited.location && visible->end() >= edited.end()) {
            // With {1000, 800} visible, an edit at {1200, 1} gives 1000 to 1800. An edit that is
            // partly out of view keeps its own bounds.
            start = visible->location;
            end = visible->end();
        }
        if (start == 0 && end >= length)
            return std::nullopt;

        // Widen to the token runs the range cuts, so each token is lexed whole.
        const QString key = textView->isMarkdown() ? QYMarkdownContextAttributeKey : QYTokenTypeAttributeKey;
        // The Markdown layer holds each fenced block as one run, so a bound inside a block moves
        // to the block's edge. Where the layer has no run, the bound stays.
        if (start > 0) {
            if (const std::optional<Range> run = textView->temporaryAttributeRange(key, start))
                start = run->location;
        }
        // Asks at the first character after the range, so a run that merely begins there is taken
        // in too. With end 1800 and a run {1790, 25}, the end moves to 1815.
        if (end < length) {
            if (const std::optional<Range> run = textView->temporaryAttributeRange(key, end))
                end = run->end();
        }

        // CSS rules are lexed from their selector: widen to the enclosing braces.
        if (textView->languageIdentifier() == kCssLexer) {
            const qsizetype widenedEnd = end;
            // Backwards, a "}" stays outside and a "{" is taken in; forwards it is the other way
            // round. In "a{x:y}b{z:w}", a range at 9 grows to 7 up to 12. The line widening below
            // then adds a selector standing on the same line as its "{".
            for (qsizetype i = start - 1; i >= 0; --i) {
                const QChar c = text.at(i);
                if (c == u'}')
                    break;
                start = i;
                if (c == u'{')
                    break;
            }
            for (qsizetype i = widenedEnd; i < length; ++i) {
                const QChar c = text.at(i);
                if (c == u'{')
                    break;
                end = i + 1;
                if (c == u'}')
                    break;
            }
        }

        Range range{start, end - start};
        // Done last, so that the bounds found from runs and braces are rounded to whole lines too.
        // A range reaching past the text is left alone here and clipped in invalidateHighlight().
        if (range.end() <= length)
            range = lineRange(text, range);
        // Widening may have reached the whole text. A full pass is then the better choice, as it
        // can use the cache and feeds the token-type layers.
        if (range.location == 0 && range.length >= length)
            return std::nullopt;
        return range;
    }

    void invalidateHighlight(std::optional<Range> range) {
        // Tested here as well as at the edit, because posted edits and delayed full passes can
        // arrive after the flag was set.
        if (isSuspended)
            return;
        QY_LOG(verbose, editor,
               QStringLiteral("Performing a %1 highlight pass of range %2…")
                   .arg(range ? QStringLiteral("incremental") : QStringLiteral("full"),
                        optionalRangeDescription(range)));

        Pass pass;
        // A pass needs a lexer; an editor without a language is plain text.
        pass.lexer = textView->languageIdentifier();
        if (pass.lexer.isEmpty())
            pass.lexer = kTextLexer;
        pass.cacheIdentifier = textView->cacheIdentifier();
        // From here on the results of all earlier passes fail the number test, even those already
        // on their way back to the main queue.
        pass.id = ++highlightWorkID;
        const QString text = textView->string();
        // Token locations are 32-bit, so the limit may not exceed what they can hold.
        pass.upperBound = qint32(std::min<qsizetype>(text.size(), std::numeric_limits<qint32>::max()));
        if (range) {
            // The end is clamped against the clamped start, so the length can't be negative. In a
            // text of 100 units, {90, 30} becomes {90, 10} and {120, 5} becomes the empty range
            // {100, 0}.
            const qsizetype start = std::clamp<qsizetype>(range->location, 0, text.size());
            const qsizetype end = std::clamp<qsizetype>(range->end(), start, text.size());
            pass.actualRange = Range{start, end - start};
            pass.string = text.mid(start, end - start);
            pass.isIncremental = true;
        } else {
            pass.actualRange = Range{0, text.size()};
            pass.string = text;
        }

        // A superseded pass that has not started never runs; one that is running finishes and its
        // result fails the acceptance test.
        if (highlightWorkItem)
            highlightWorkItem->store(true);
        // Each pass gets a flag of its own; resetting a shared one would revive the superseded
        // pass still waiting in the queue.
        auto cancelled = std::make_shared<std::atomic_bool>(false);
        highlightWorkItem = cancelled;

        // The block carries copies of all it needs, since the editor and the options belong to the
        // main thread.
        queue().async([weak = weak_from_this(), cancelled, pass = std::move(pass), lexer = options.lexer,
                       cache = options.cache] {
            // Only asks whether the highlighter is gone. Locking the weak pointer here could make
            // this thread the last owner and run the destructor on the queue.
            if (cancelled->load() || weak.expired())
                return;
            QList<HighlightToken> tokens = tokenize(pass, lexer, *cache);
            platform::MainQueue::async([weak, pass, tokens = std::move(tokens)] {
                const auto self = weak.lock();
                // Only a full pass has tokens for the whole text, so only it feeds the layers.
                // Whether it is still current is tested once the delay is over.
                if (self && !pass.isIncremental)
                    self->scheduleTemporaryAttributes(pass, tokens);
                accept(self.get(), pass, tokens);
            });
        });
    }

    // Static, so that a result arriving after the highlighter has gone can still be logged as
    // discarded.
    static void accept(Impl* self, const Pass& pass, const QList<HighlightToken>& tokens) {
        // The number alone is not enough: the text can change without a new pass, as when an edit
        // comes while suspended or its posted block has yet to run. The range is checked before
        // the slice is taken, because the text may have become shorter.
        if (self && self->highlightWorkID == pass.id) {
            const QString current = self->textView->string();
            if (hasRange(current, pass.actualRange) &&
                QStringView(current).mid(pass.actualRange.location, pass.actualRange.length) == pass.string) {
                self->textView->apply(clippedTokens(tokens, pass.actualRange), pass.actualRange);
                return;
            }
        }
        QY_LOG(verbose, editor,
               QStringLiteral(
                   "Discarded a highlight result (%1 tokens) because the work item is no longer current "
                   "or the string has changed.")
                   .arg(tokens.size()));
    }

    void scheduleTemporaryAttributes(const Pass& pass, const QList<HighlightToken>& tokens) {
        attributeDebouncer().schedule([weak = weak_from_this(), pass, tokens] {
            const auto self = weak.lock();
            // Tested again after the delay, since passes or edits may have come in meanwhile. A
            // full pass is compared with the whole text.
            if (self && self->highlightWorkID == pass.id && self->textView->string() == pass.string) {
                self->applyTemporaryAttributes(tokens, pass.string, pass.lexer, pass.actualRange);
                return;
            }
            QY_LOG(verbose, editor,
                   QStringLiteral(
                       "Discarded a temporary attributes update (%1 tokens) because the work item is no "
                       "longer current or the string has changed.")
                       .arg(tokens.size()));
        });
    }

    void applyTemporaryAttributes(const QList<HighlightToken>& tokens, const QString& string,
                                  const QString& lexer, Range affectedRange) {
        if (!textView->supportsTemporaryAttributes())
            return;
        // The outer pair joins all the layer updates into one display refresh. There is no early
        // return before the matching end, which has to be reached.
        textView->beginEditingTemporaryAttributes();
        textView->updateTemporaryAttributes(tokens, affectedRange, QYTokenTypeAttributeKey);
        if (lexer == kMarkdownLexer) {
            // The block ranges are offsets in the string, so they fit the editor only when the
            // string is its whole text, as in a full pass.
            const QList<Range> codeBlocks = MarkdownCodeBlockMatcher::shared().codeBlockRanges(string);
            // The types go first: this call clears the key over the range and would wipe out block
            // marks laid before it.
            textView->updateTemporaryAttributes(tokens, affectedRange, QYMarkdownContextAttributeKey);
            textView->addTemporaryAttribute(codeBlocks, QYMarkdownContextAttributeKey,
                                            QYCodeBlockOverrideValue);
        }
        textView->endEditingTemporaryAttributes();
    }
};

SyntaxHighlighter::SyntaxHighlighter(SyntaxHighlightingTarget& textView, Options options)
    : d(std::make_shared<Impl>(textView, std::move(options))) {
    // The observer holds a plain pointer, because a shared one would let the editor keep the
    // implementation alive. The pointer stays valid since the destructor unregisters the observer
    // before letting the implementation go.
    d->observerToken =
        textView.addEditingObserver([impl = d.get()](const SyntaxHighlightingTarget::Editing& editing) {
            impl->textStorageDidProcessEditing(editing);
        });
}

SyntaxHighlighter::~SyntaxHighlighter() {
    // Must come before the implementation is released; its own destructor then cancels the newest
    // pass.
    d->textView->removeEditingObserver(d->observerToken);
}

SyntaxHighlightingTarget& SyntaxHighlighter::textView() const {
    return *d->textView;
}

qsizetype SyntaxHighlighter::incrementalHighlightMinimumLength() const {
    return d->options.incrementalHighlightMinimumLength;
}

bool SyntaxHighlighter::isSuspended() const {
    return d->isSuspended;
}

void SyntaxHighlighter::setIsSuspended(bool suspended) {
    d->isSuspended = suspended;
}

void SyntaxHighlighter::invalidateHighlight() {
    d->invalidateHighlight(std::nullopt);
}

void SyntaxHighlighter::invalidateHighlight(std::optional<Range> range) {
    d->invalidateHighlight(range);
}

void SyntaxHighlighter::invalidateTheme() {
    d->textView->invalidateTheme();
}

void SyntaxHighlighter::highlightAfterEdit(Range editedRange) {
    d->highlightAfterEdit(editedRange);
}

std::optional<Range> SyntaxHighlighter::incrementalHighlightRange(Range editedRange) const {
    return d->incrementalHighlightRange(editedRange);
}

void SyntaxHighlighter::applyTemporaryAttributes(const QList<HighlightToken>& tokens, const QString& string,
                                                 const QString& lexer, Range affectedRange) {
    d->applyTemporaryAttributes(tokens, string, lexer, affectedRange);
}

SyntaxHighlighter::Lexer SyntaxHighlighter::pythonLexer() {
    // Captures nothing, so each pass can carry its own copy to the queue.
    return [](const QString& string, const QString& lexer, qint32 offset,
              qint32 upperBound) -> std::optional<QList<HighlightToken>> {
        std::optional<TokenCollector> collected =
            QYPythonKit::shared().highlight(string, lexer, offset, upperBound);
        // No result stays distinct from an empty token list up to tokenize(), which treats both as
        // no tokens and caches neither.
        if (!collected)
            return std::nullopt;
        return collected->takeTokens();
    };
}
