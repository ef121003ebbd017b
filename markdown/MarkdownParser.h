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
    // The same rendering for a text that may be shown in parts: a long text is rendered part
    // after part from its beginning, and the HTML of the text up to the end of each part but the
    // last, which begins the whole HTML, is handed to `part` as soon as it is rendered (on the
    // parser's queue, during the call).
    using PartRenderer = std::function<std::optional<QString>(const QString& markdown, const Completion& part)>;

    // The Python bridge and the process's shared Markdown cache.
    MarkdownParser();
    // Another renderer, cache and part renderer (tests, benchmarks); the cache must outlive the
    // parser's work. Without a part renderer no text is shown in parts.
    MarkdownParser(Renderer renderer, SourceEditorSharedCache* cache, PartRenderer partRenderer = {});
    ~MarkdownParser();
    MarkdownParser(const MarkdownParser&) = delete;
    MarkdownParser& operator=(const MarkdownParser&) = delete;

    // Main thread only. Supersedes the waiting request and returns at once; the completion runs at
    // most once, on the main queue.
    //
    // `part`, when given, is for showing a long text before all of it is rendered (shown for the
    // first time, or pasted): a text the cache does not hold is rendered by the part renderer,
    // which gives parts only when much of the text is new, and the HTML of each part goes to
    // `part` on the main queue (while the request is current) before the whole HTML goes to the
    // completion. The parts' HTML is not cached.
    void parseMarkdown(const QString& markdown, bool isIncremental, const QString& cacheIdentifier,
                       Completion completion, Completion part = {});

    // The rendering step of one request, as the queue runs it: blank text gives the empty HTML
    // without touching the cache; a cache hit is used as it is; a miss renders and stores.
    static QString render(const QString& markdown, bool isIncremental, const QString& cacheIdentifier,
                          const Renderer& renderer, SourceEditorSharedCache& cache);

    struct State;

private:
    std::shared_ptr<State> d;
};
