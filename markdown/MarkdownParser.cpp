/*
 * Moves Markdown rendering onto the parser's queue and lets only results of the current task back
 * to the main queue. Each request registers a fresh cancel flag and a task id, then queues a block
 * that renders through the cache and posts the HTML. Two checks divide the work: the flag stops a
 * block that has not started and silences its parts, while the id, compared on the main queue,
 * drops results that arrive after another task began. Queued blocks hold the shared State weakly,
 * so they never keep a parser alive while they wait.
 */
#include "markdown/MarkdownParser.h"

#include "QuilleryKit/Logging/Logger.h"
#include "editor/Cache/SourceEditorSharedCache.h"
#include "editor/Python/QYPythonKit.h"
#include "platform/foundation/DispatchQueue.h"

#include <QUuid>

#include <atomic>
#include <mutex>

struct MarkdownParser::State {
    Renderer renderer;
    PartRenderer partRenderer;
    // Null stands for the process-wide shared cache; sharedCache() makes that choice at each use.
    SourceEditorSharedCache* cache = nullptr;
    std::once_flag queueOnce;
    std::unique_ptr<platform::DispatchQueue> queue;
    // The waiting request's cancel flag; written on the main thread and cleared on the queue.
    std::mutex workMutex;
    std::shared_ptr<std::atomic_bool> parseWorkItem;
    // Main thread only.
    std::optional<QUuid> parseWorkUUID;

    platform::DispatchQueue& dispatchQueue() {
        // The queue is made by the first request, so a parser that was never asked to parse has
        // none, and the destructor tests for that.
        std::call_once(queueOnce, [this] {
            queue = std::make_unique<platform::DispatchQueue>(QStringLiteral("com.Quillery.markdown-parser"));
        });
        return *queue;
    }
    SourceEditorSharedCache& sharedCache() {
        return cache ? *cache : SourceEditorSharedCache::shared();
    }
};

MarkdownParser::MarkdownParser()
    : MarkdownParser([](const QString& text) { return QYPythonKit::shared().parseMarkdown(text); }, nullptr,
                     [](const QString& text, const Completion& part) {
                         return QYPythonKit::shared().parseMarkdownInParts(text, part);
                     }) {}

MarkdownParser::MarkdownParser(Renderer renderer, SourceEditorSharedCache* cache, PartRenderer partRenderer)
    : d(std::make_shared<State>()) {
    d->renderer = std::move(renderer);
    d->partRenderer = std::move(partRenderer);
    d->cache = cache;
}

MarkdownParser::~MarkdownParser() {
    // Work already queued holds the state weakly: it finds nothing and drops its result.
    {
        std::lock_guard lock(d->workMutex);
        if (d->parseWorkItem)
            d->parseWorkItem->store(true);
    }
    // A rendering in progress runs to its end without holding up the main thread: the queue is
    // let go on a queue of its own, whose thread waits for it. The block handed over is the
    // queue's only owner, so its last reference is never dropped here, whichever thread gets
    // there first.
    if (d->queue) {
        static platform::DispatchQueue retired(QStringLiteral("com.Quillery.markdown-parser.retired"));
        // The shared_ptr keeps the lambda copyable, which a captured unique_ptr would not.
        retired.async([queue = std::shared_ptr<platform::DispatchQueue>(std::move(d->queue))]() mutable {
            queue.reset();
        });
    }
}

static QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString MarkdownParser::render(const QString& markdown, bool isIncremental, const QString& cacheIdentifier,
                               const Renderer& renderer, SourceEditorSharedCache& cache) {
    QY_LOG(verbose, editor,
           QStringLiteral("Parsing markdown of length %1, incremental %2").arg(markdown.size()).arg(boolText(isIncremental)));
    if (markdown.trimmed().isEmpty())
        return QString();
    if (std::optional<QString> cached = cache.cachedMarkdownHTML(cacheIdentifier, markdown))
        return *cached;
    std::optional<QString> html = renderer(markdown);
    // A failure is not stored, so the same text is rendered again at the next request. The caller
    // gets the same empty HTML as for blank text and cannot tell the two apart.
    if (!html)
        return QString();
    cache.storeMarkdownHTML(*html, cacheIdentifier, markdown);
    return *html;
}

void MarkdownParser::parseMarkdown(const QString& markdown, bool isIncremental, const QString& cacheIdentifier,
                                   Completion completion, Completion part) {
    // Suppose request A starts task 1 and is being rendered when incremental request B arrives: B
    // keeps task 1, so A's HTML is still delivered, then B's. A non-incremental C starts task 2,
    // and what is left of A and B is dropped. An incremental request with no task before it starts
    // one.
    const QUuid task = (isIncremental && d->parseWorkUUID) ? *d->parseWorkUUID : QUuid::createUuid();
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    {
        std::lock_guard lock(d->workMutex);
        // The flag stays registered until its block has rendered, so a newer request also ends the
        // parts of a rendering under way. That rendering itself runs on, and its whole HTML is
        // still judged by the task id.
        if (d->parseWorkItem)
            d->parseWorkItem->store(true);
        d->parseWorkItem = cancelled;
    }
    d->parseWorkUUID = task;

    std::weak_ptr<State> weak = d;
    d->dispatchQueue().async([weak, cancelled, markdown, isIncremental, cacheIdentifier, task,
                              completion = std::move(completion), part = std::move(part)]() mutable {
        // A request cancelled while it waited ends here, and its completion is never called.
        if (cancelled->load())
            return;
        std::shared_ptr<State> state = weak.lock();
        if (!state)
            return;
        Renderer renderer = state->renderer;
        if (part && state->partRenderer) {
            // Each part is shown while the next is rendered.
            renderer = [partRenderer = state->partRenderer, weak, task, cancelled, part](const QString& text) {
                // This callback captures by reference, which holds only because the part renderer
                // calls it during its own call; the block it posts captures by value, since it
                // runs later.
                return partRenderer(text, [&](const QString& partHTML) {
                    if (cancelled->load())
                        return;
                    platform::MainQueue::async([weak, task, partHTML, part] {
                        std::shared_ptr<State> owner = weak.lock();
                        if (owner && owner->parseWorkUUID == task)
                            part(partHTML);
                    });
                });
            };
        }
        // The State does not own the cache, so this reference stays usable after the State is let
        // go on the next line.
        SourceEditorSharedCache& cache = state->sharedCache();
        state.reset(); // a request never keeps its parser alive
        const QString html = render(markdown, isIncremental, cacheIdentifier, renderer, cache);
        if (std::shared_ptr<State> again = weak.lock()) {
            std::lock_guard lock(again->workMutex);
            // A newer request may have registered its own flag meanwhile. Clearing that one would
            // leave the newer request with no way to be cancelled.
            if (again->parseWorkItem == cancelled)
                again->parseWorkItem.reset();
        }
        const qsizetype length = markdown.size();
        platform::MainQueue::async([weak, html, task, length, isIncremental, completion = std::move(completion)] {
            std::shared_ptr<State> owner = weak.lock();
            // The id is compared here and not on the parser's queue, because parseWorkUUID belongs
            // to the main thread and may change until this block runs.
            if (owner && owner->parseWorkUUID == task) {
                completion(html);
                QY_LOG(verbose, editor,
                       QStringLiteral("Parse completed for Markdown length %1; incremental: %2")
                           .arg(length)
                           .arg(boolText(isIncremental)));
            } else {
                QY_LOG(verbose, editor,
                       QStringLiteral("Discarded a Markdown parse result because content has changed substantially."));
            }
        });
    });
}
