#include "editor/Cache/SourceEditorSharedCache.h"
#include "markdown/MarkdownParser.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

SourceEditorCacheStoreOptions memoryOnly() {
    SourceEditorCacheStoreOptions options;
    options.directory = std::nullopt;
    return options;
}

// A renderer that counts its calls and, when asked, holds each call until released.
struct FakeRenderer {
    std::atomic_int calls{0};
    std::optional<QString> answer;
    bool useAnswer = false;
    std::mutex mutex;
    std::condition_variable cv;
    bool gate = false; // when set, calls wait until `open`
    bool open = false;
    std::atomic_int running{0};

    MarkdownParser::Renderer renderer() {
        return [this](const QString& text) -> std::optional<QString> {
            ++calls;
            ++running;
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [this] { return !gate || open; });
            }
            if (useAnswer)
                return answer;
            return QStringLiteral("<p>") + text.trimmed() + QStringLiteral("</p>");
        };
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

} // namespace

TEST(MarkdownParser, RenderingStepUsesTheCacheByDigest) {
    SourceEditorSharedCache cache(memoryOnly());
    FakeRenderer fake;
    auto render = [&](const QString& text, const QString& id) {
        return MarkdownParser::render(text, false, id, fake.renderer(), cache);
    };
    // Blank text: no lookup, no rendering.
    EXPECT_EQ(render(QStringLiteral(" \t\n\n "), QStringLiteral("A")), QString());
    EXPECT_EQ(fake.calls, 0);
    // The same text twice renders once; a changed text misses and replaces the entry.
    EXPECT_EQ(render(QStringLiteral("one"), QStringLiteral("A")), QStringLiteral("<p>one</p>"));
    EXPECT_EQ(render(QStringLiteral("one"), QStringLiteral("A")), QStringLiteral("<p>one</p>"));
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(render(QStringLiteral("two"), QStringLiteral("A")), QStringLiteral("<p>two</p>"));
    EXPECT_EQ(fake.calls, 2);
    EXPECT_EQ(cache.cachedMarkdownHTML(QStringLiteral("A"), QStringLiteral("two")), QStringLiteral("<p>two</p>"));
    EXPECT_FALSE(cache.cachedMarkdownHTML(QStringLiteral("A"), QStringLiteral("one")));

    // Nothing from Python: empty HTML, the entry stays.
    fake.useAnswer = true;
    fake.answer = std::nullopt;
    EXPECT_EQ(render(QStringLiteral("three"), QStringLiteral("A")), QString());
    EXPECT_EQ(cache.cachedMarkdownHTML(QStringLiteral("A"), QStringLiteral("two")), QStringLiteral("<p>two</p>"));
    // An empty text from Python is stored but never served: the next request renders again.
    fake.answer = QString();
    const int before = fake.calls;
    EXPECT_EQ(render(QStringLiteral("four"), QStringLiteral("A")), QString());
    EXPECT_EQ(render(QStringLiteral("four"), QStringLiteral("A")), QString());
    EXPECT_EQ(fake.calls, before + 2);
    EXPECT_FALSE(cache.cachedMarkdownHTML(QStringLiteral("A"), QStringLiteral("two")));
}

TEST(MarkdownParser, SupersessionOfRequests) {
    SourceEditorSharedCache cache(memoryOnly());

    struct Case {
        const char* name;
        bool firstIncremental;
        bool secondIncremental;
        bool firstStarted; // the first request is running when the second arrives
        QStringList expected;
    };
    const Case cases[] = {
        {"two loads, first still waiting", false, false, false, {QStringLiteral("<p>b</p>")}},
        {"two loads, first running", false, false, true, {QStringLiteral("<p>b</p>")}},
        {"typing after a running edit", true, true, true, {QStringLiteral("<p>a</p>"), QStringLiteral("<p>b</p>")}},
        {"a load after running typing", true, false, true, {QStringLiteral("<p>b</p>")}},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRenderer fake;
        fake.gate = true;
        MarkdownParser parser(fake.renderer(), &cache);
        QStringList delivered;
        const QString id = QStringLiteral("id-%1").arg(++serial);
        // A first, blocking request keeps the queue busy when the first request must wait.
        if (!c.firstStarted)
            parser.parseMarkdown(QStringLiteral("blocker"), false, id + QStringLiteral("x"),
                                 [&](const QString& html) { delivered << html; });
        parser.parseMarkdown(QStringLiteral("a"), c.firstIncremental, id, [&](const QString& html) { delivered << html; });
        if (c.firstStarted)
            ASSERT_TRUE(testsupport::waitUntil([&] { return fake.running.load() == 1; }));
        parser.parseMarkdown(QStringLiteral("b"), c.secondIncremental, id, [&](const QString& html) { delivered << html; });
        fake.release();
        testsupport::waitUntil([&] { return delivered.size() >= c.expected.size(); });
        testsupport::processEvents(std::chrono::milliseconds(100));
        EXPECT_EQ(delivered, c.expected);
    }
}

TEST(MarkdownParser, FirstIncrementalRequestIsDeliveredAndReleasedParserDropsResults) {
    SourceEditorSharedCache cache(memoryOnly());
    {
        FakeRenderer fake;
        MarkdownParser parser(fake.renderer(), &cache);
        QString delivered;
        parser.parseMarkdown(QStringLiteral("x"), true, QStringLiteral("first"), [&](const QString& html) { delivered = html; });
        EXPECT_TRUE(testsupport::waitUntil([&] { return !delivered.isEmpty(); }));
    }
    FakeRenderer fake;
    fake.gate = true;
    bool called = false;
    {
        auto parser = std::make_unique<MarkdownParser>(fake.renderer(), &cache);
        parser->parseMarkdown(QStringLiteral("y"), false, QStringLiteral("gone"), [&](const QString&) { called = true; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return fake.running.load() == 1; }));
    }
    fake.release();
    // The rendering stores its result before it hands it over: once stored, the cache and the
    // renderer are no longer used and the delivery is on its way.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return cache.cachedMarkdownHTML(QStringLiteral("gone"), QStringLiteral("y")).has_value(); }));
    testsupport::processEvents(std::chrono::milliseconds(100));
    EXPECT_FALSE(called);
}

TEST(MarkdownParser, ReleasingAParserNeverWaitsForItsRendering) {
    SourceEditorSharedCache cache(memoryOnly());
    // Held by the renderer, so that a rendering that outlives the test still finds it.
    struct Latch {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        std::atomic_bool entered{false};
        void release() {
            std::lock_guard lock(mutex);
            open = true;
            cv.notify_all();
        }
    };
    // Whether the parser goes first or its retired queue does is a matter of scheduling: try it
    // a number of times.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto latch = std::make_shared<Latch>();
        auto parser = std::make_unique<MarkdownParser>(
            [latch](const QString&) -> std::optional<QString> {
                latch->entered = true;
                std::unique_lock lock(latch->mutex);
                latch->cv.wait(lock, [&] { return latch->open; });
                return std::nullopt; // nothing is stored: the cache is not touched afterwards
            },
            &cache);
        parser->parseMarkdown(QStringLiteral("slow"), false, QStringLiteral("slow"), [](const QString&) {});
        ASSERT_TRUE(testsupport::waitUntil([&] { return latch->entered.load(); }));

        // Should the release wait for the rendering, this opens the latch after a while so that
        // the test ends, and reports it.
        std::mutex mutex;
        std::condition_variable cv;
        bool returned = false;
        bool waited = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return returned; })) {
                waited = true;
                latch->release();
            }
        });
        parser.reset();
        {
            std::lock_guard lock(mutex);
            returned = true;
            cv.notify_all();
        }
        watchdog.join();
        ASSERT_FALSE(waited) << "the release waited for the rendering in progress";

        latch->release();
        // The parser's state and its running block hold the renderer: once only this test does,
        // the rendering is over.
        ASSERT_TRUE(testsupport::waitUntil([&] { return latch.use_count() == 1; }));
    }
}

TEST(MarkdownParser, LongTextShowsInParts) {
    SourceEditorSharedCache cache(memoryOnly());
    QStringList rendered;
    std::mutex mutex;
    const QString text = QStringLiteral("# One\n\nTwo\n\nThree\n");
    MarkdownParser parser(
        [&](const QString& markdown) -> std::optional<QString> {
            std::lock_guard lock(mutex);
            rendered.append(QStringLiteral("at once"));
            return QStringLiteral("<p>%1</p>").arg(markdown.size());
        },
        &cache,
        [&](const QString& markdown, const MarkdownParser::Completion& part) -> std::optional<QString> {
            {
                std::lock_guard lock(mutex);
                rendered.append(QStringLiteral("in parts"));
            }
            part(QStringLiteral("<h1>One</h1>"));
            part(QStringLiteral("<h1>One</h1>\n<p>Two</p>"));
            return QStringLiteral("<p>%1</p>").arg(markdown.size());
        });
    QStringList delivered;
    auto request = [&](bool incremental) {
        delivered.clear();
        parser.parseMarkdown(
            text, incremental, QStringLiteral("long"),
            [&](const QString& html) { delivered.append(QStringLiteral("whole ") + html); },
            [&](const QString& html) { delivered.append(QStringLiteral("part ") + html); });
        EXPECT_TRUE(testsupport::waitUntil([&] { return !delivered.isEmpty() && delivered.last().startsWith(u"whole"); }));
    };
    const QString whole = QStringLiteral("whole <p>%1</p>").arg(text.size());

    request(false);
    EXPECT_EQ(delivered, QStringList({QStringLiteral("part <h1>One</h1>"), QStringLiteral("part <h1>One</h1>\n<p>Two</p>"), whole}));
    // The parts are not cached; the whole text is, and a hit shows no parts.
    EXPECT_EQ(cache.cachedMarkdownHTML(QStringLiteral("long"), text), QStringLiteral("<p>%1</p>").arg(text.size()));
    request(false);
    EXPECT_EQ(delivered, QStringList({whole}));

    // An edit goes to the part renderer as well (a paste is much new text); its parts come while
    // the edit is current.
    cache.storeMarkdownHTML(QString(), QStringLiteral("long"), text);
    request(true);
    EXPECT_EQ(delivered, QStringList({QStringLiteral("part <h1>One</h1>"), QStringLiteral("part <h1>One</h1>\n<p>Two</p>"), whole}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(rendered, QStringList({QStringLiteral("in parts"), QStringLiteral("in parts")}));
}
