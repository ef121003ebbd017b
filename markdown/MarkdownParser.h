#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SourceEditorSharedCache;

// Turns the Markdown of one preview into HTML off the main thread. Each preview owns one parser.
//
// Requests are accepted on the main thread; at most one waits at a time (a newer request cancels
// the waiting one). Rendering runs on the parser's own serial queue "com.Quillery.markdown-parser"
// through the shared Markdown cache and the Python bridge, and the HTML comes back on the main
// queue only while its request is still current: typing (incremental requests) keeps the task of
// the request before it, so its results keep arriving in order; any other request starts a new
// task and drops everything still in flight. A parser that goes away drops its results.
class MarkdownParser {
public:
    // Markdown text in, HTML out; nothing on failure. Called on the parser's queue.
    using Renderer = std::function<std::optional<QString>(const QString& markdown)>;
    using Completion = std::function<void(const QString& html)>;

    // The Python bridge and the process's shared Markdown cache.
    MarkdownParser();
    // Another renderer and cache (tests, benchmarks); the cache must outlive the parser's work.
    MarkdownParser(Renderer renderer, SourceEditorSharedCache* cache);
    ~MarkdownParser();
    MarkdownParser(const MarkdownParser&) = delete;
    MarkdownParser& operator=(const MarkdownParser&) = delete;

    // Main thread only. Supersedes the waiting request and returns at once; the completion runs at
    // most once, on the main queue.
    //
    // `head`, when given, is for showing a long text before all of it is rendered: a request that
    // is not incremental, for a text the cache does not hold and that has a head (`headLength`),
    // first renders the head and hands its HTML to `head` on the main queue (while the request is
    // current), then renders the whole text as usual. The head's HTML is not cached.
    void parseMarkdown(const QString& markdown, bool isIncremental, const QString& cacheIdentifier,
                       Completion completion, Completion head = {});

    // The rendering step of one request, as the queue runs it: blank text gives the empty HTML
    // without touching the cache; a cache hit is used as it is; a miss calls `beforeRendering`
    // (when given), renders and stores.
    static QString render(const QString& markdown, bool isIncremental, const QString& cacheIdentifier,
                          const Renderer& renderer, SourceEditorSharedCache& cache,
                          const std::function<void()>& beforeRendering = {});

    // Texts of at least this many characters are shown head first.
    static constexpr qsizetype headThreshold = 160 * 1024;
    // The length of the beginning of `markdown` that is rendered first: at least `headMinimum`
    // characters (more than a screenful), ending at the line break before a line that starts a new
    // top-level block (a heading or a paragraph after a blank line, outside code and math blocks)
    // and before `headMaximum`. 0 when the text is shorter than `headThreshold` or has no such
    // line there.
    static constexpr qsizetype headMinimum = 8 * 1024;
    static constexpr qsizetype headMaximum = 64 * 1024;
    static qsizetype headLength(const QString& markdown);

    struct State;

private:
    std::shared_ptr<State> d;
};
