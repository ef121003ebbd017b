/*
 * Converts HTML to Markdown by running JavaScript in a context confined to one serial queue. The
 * constructor queues the set-up, which reads two script files and evaluates them, followed by the
 * adapter. Conversions and readiness queries are submitted to the same queue and therefore run
 * behind the set-up. They all work on one shared state object, which owns the queue, the context
 * and the ready flag.
 */
#include "exchange/HTMLToMarkdown/HTML2MarkdownConverter.h"

#include "QuilleryKit/AppShell/SharedSupport.h"
#include "QuilleryKit/Logging/Logger.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/javascript/ScriptContext.h"

#include <QFile>

namespace {

// A fixed script run after the two resources: it keeps the function `html2markdown` defined then
// and answers through it with a tagged string, so a string result ("s" + text) stays apart from
// every other value ("x").
const char* const AdapterScript = R"js(
(function (global) {
  var impl = global.html2markdown;
  global.__quilleryHTML2Markdown = function (html) {
    if (typeof impl !== 'function') return 'x';
    var markdown = impl(html);
    return typeof markdown === 'string' ? 's' + markdown : 'x';
  };
})(this);
)js";

std::optional<QString> readScript(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

} // namespace

struct HTML2MarkdownConverter::State {
    platform::DispatchQueue queue{QStringLiteral("com.Quillery.html2markdown")};
    // Touched only on the queue.
    std::unique_ptr<ScriptContext> context;
    // Set last, once `context` is filled, so `convert` may dereference the context whenever this
    // is true.
    bool ready = false;

    void setUp() {
        const QString folder = SharedSupport::directory();
        const auto library = folder.isEmpty() ? std::nullopt
                                              : readScript(SharedSupport::path(QStringLiteral("Vendors/turndown/turndown.js")));
        const auto api = library ? readScript(SharedSupport::path(QStringLiteral("Vendors/turndown/api.js")))
                                 : std::nullopt;
        if (!library || !api) {
            QY_LOG(error, general, QStringLiteral("Failed to load turndown.js!"));
            return;
        }
        auto scripts = std::make_unique<ScriptContext>();
        // The order matters: the adapter captures `html2markdown` once, when it is evaluated, so
        // it must follow api.js. An exception is logged and the loop goes on; if the function is
        // still undefined, the adapter answers "x" and conversions give nothing.
        for (const auto& [text, name] : {std::pair{*library, QStringLiteral("turndown.js")},
                                         std::pair{*api, QStringLiteral("api.js")},
                                         std::pair{QString::fromUtf8(AdapterScript), QStringLiteral("adapter.js")}}) {
            const auto result = scripts->evaluate(text, name);
            if (!result.ok)
                QY_LOG(error, general, QStringLiteral("JSContext Exception: ") + result.error);
        }
        context = std::move(scripts);
        ready = true;
    }

    std::optional<QString> convert(const QString& html) {
        if (!ready)
            return std::nullopt;
        const auto result = context->callFunction(QStringLiteral("__quilleryHTML2Markdown"), {html});
        if (!result.ok) {
            QY_LOG(error, general, QStringLiteral("JSContext Exception: ") + result.error);
            return std::nullopt;
        }
        // Strips the adapter's tag: "s# Title" gives "# Title", a bare "s" gives an empty text,
        // which is still a result, and "x" gives nothing.
        if (!result.value.startsWith(QLatin1Char('s')))
            return std::nullopt;
        return result.value.mid(1);
    }
};

HTML2MarkdownConverter::HTML2MarkdownConverter() : d(std::make_shared<State>()) {
    const std::weak_ptr<State> weak = d;
    // The block holds the state weakly because the state owns the queue: a strong pointer would
    // form a cycle until the block has run.
    d->queue.async([weak] {
        if (const auto state = weak.lock())
            state->setUp();
        else
            QY_LOG(error, general, QStringLiteral("Failed to load turndown.js!"));
    });
}

// Waits for the work already queued, except on the queue itself, where the sync would wait for its
// own block.
HTML2MarkdownConverter::~HTML2MarkdownConverter() {
    // The queue's destructor waits for a running block; the context goes with the state.
    if (d && !d->queue.isCurrent())
        d->queue.sync([] {});
}

std::optional<QString> HTML2MarkdownConverter::convert(const QString& html) {
    const auto state = d;
    return state->queue.syncResult([&state, &html] { return state->convert(html); });
}

bool HTML2MarkdownConverter::isReady() {
    const auto state = d;
    return state->queue.syncResult([&state] { return state->ready; });
}
