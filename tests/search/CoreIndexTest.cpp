/*
 * Checks that the tables of snippet counts per folder, tag and language stay right through full
 * recounts, single changes and library reloads. Each test gets a small library in memory, its own
 * defaults file and an index whose timers never fire by themselves. A scheduled recount marks its
 * types on the main loop, a tick takes the marks and queues the work, and the finished table is
 * installed when events are processed again. The tests drive this with finishRecounts, and call
 * timerFireMethod for each tick after the one that comes with a new timer. Single changes skip
 * this path and alter the installed tables directly.
 */
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "search/QYCoreIndex.h"
#include "tests/common/TestSupport.h"
#include "tests/search/SearchTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace std::chrono_literals;
using searchtest::Fragment;
using searchtest::makeSnippet;
using searchtest::TestLibrary;

namespace {

// Timers the test ticks by hand.
class ManualTimers {
public:
    // Does nothing but exist: the index holds it through a unique_ptr, so destroying it is what
    // stops it, and the running count follows its lifetime.
    class Timer : public QYCoreIndex::Timer {
    public:
        explicit Timer(ManualTimers* owner) : m_owner(owner) { ++m_owner->running; }
        ~Timer() override { --m_owner->running; }

    private:
        // Not owned. The ManualTimers object must outlive the timers it hands out, because their
        // destructor writes to it.
        ManualTimers* m_owner;
    };

    // The callback that the index passes in is dropped, so no tick can come from here and time
    // plays no part in the tests. The returned function captures this object, which must stay in
    // place while the index may call it.
    QYCoreIndex::TimerFactory factory() {
        return [this](std::chrono::milliseconds interval,
                      std::function<void()>) -> std::unique_ptr<QYCoreIndex::Timer> {
            ++created;
            lastInterval = interval;
            return std::make_unique<Timer>(this);
        };
    }

    // Goes up with each timer handed out and never down, so it tells a restarted timer from one
    // that kept running; the count below tells how many are alive now.
    int created = 0;
    int running = 0;
    std::chrono::milliseconds lastInterval{0};
};

// Flattens a table to plain numbers that can be compared with expect(). No table and an empty
// table both give an empty map, so tests look at the optional itself where that matters. Reading a
// missing key from the result gives 0; a comparison of the whole map tells a missing entry from
// one with count 0.
QMap<QString, qint64> counts(const std::optional<QYIndexTable>& table) {
    QMap<QString, qint64> result;
    if (table) {
        for (auto it = table->constBegin(); it != table->constEnd(); ++it)
            result.insert(it.key(), it.value()->count());
    }
    return result;
}

// The contains check comes first because value() gives a null pointer for a missing key. A missing
// table or entry yields a null string.
QString displayName(const std::optional<QYIndexTable>& table, const QString& key) {
    return table && table->contains(key) ? table->value(key)->displayName() : QString();
}

class CoreIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto f1 = QYCategoryNode::folderNodeWithTitle(QStringLiteral("One"), QStringLiteral("F1"));
        auto f1a = QYCategoryNode::folderNodeWithTitle(QStringLiteral("One A"), QStringLiteral("F1a"));
        auto f1ai = QYCategoryNode::folderNodeWithTitle(QStringLiteral("One A i"), QStringLiteral("F1ai"));
        auto f2 = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Two"), QStringLiteral("F2"));
        f1->addChildNode(f1a);
        f1a->addChildNode(f1ai);
        // Only the top folders are listed; F1a and F1ai are reached through their parents.
        library->folderList = {f1, f2};
        library->tagList = {std::make_shared<QYTag>(QStringLiteral("Red"), QStringLiteral("T1")),
                            std::make_shared<QYTag>(QStringLiteral("Blue"), QStringLiteral("T2"))};
        const QString python = QStringLiteral("PythonLexer");
        const QString swift = QStringLiteral("SwiftLexer");
        // The counts in the tests follow from these five. Python is in s1, s2 and s3, which makes
        // 3, with the two fragments of s2 counted once; Swift is in s3 and s5, which makes 2. T1
        // is on s1 and s2, T2 on s2. The snippet s3 has no folder, s4 has no fragments, and s5
        // names a folder and a tag that the library does not have.
        library->snippetList = {
            makeSnippet(QStringLiteral("s1"), {{QStringLiteral("x"), python}}, QStringLiteral("F1"),
                        {QStringLiteral("T1")}),
            makeSnippet(QStringLiteral("s2"), {{QStringLiteral("x"), python}, {QStringLiteral("y"), python}},
                        QStringLiteral("F1a"), {QStringLiteral("T1"), QStringLiteral("T2")}),
            makeSnippet(QStringLiteral("s3"), {{QStringLiteral("x"), swift}, {QStringLiteral("y"), python}}),
            makeSnippet(QStringLiteral("s4"), {}, QStringLiteral("F2")),
            makeSnippet(QStringLiteral("s5"), {{QStringLiteral("x"), swift}}, QStringLiteral("GONE"),
                        {QStringLiteral("T9")}),
        };
        // A failed ASSERT in SetUp keeps the test body from running, so no test works with a null
        // index.
        ASSERT_TRUE(defaultsFolder.isValid());
        defaults = std::make_unique<platform::UserDefaults>(
            defaultsFolder.filePath(QStringLiteral("defaults.plist")));
        index = std::make_unique<QYCoreIndex>(library, timers.factory(), defaults.get());
    }

    // Runs the queued recounts and installs their tables.
    void finishRecounts() {
        testsupport::processEvents(20ms);
        index->waitForQueuedRebuilds();
        testsupport::processEvents(20ms);
    }

    // The timer is still running afterwards, so later schedules wait for a tick unless the test
    // first lets an idle tick stop it.
    void countEverything() {
        index->scheduleIndexRebuild(QYCoreIndex::AllTypes);
        finishRecounts();
    }

    static QMap<QString, qint64> expect(std::initializer_list<std::pair<const char*, qint64>> entries) {
        QMap<QString, qint64> result;
        for (const auto& [key, count] : entries)
            result.insert(QString::fromUtf8(key), count);
        return result;
    }

    // Members are destroyed in reverse order: the index goes before the defaults, which it holds
    // as a plain pointer, and before the timers that its own timer writes to. The defaults go
    // before the folder that holds their file.
    std::shared_ptr<TestLibrary> library = std::make_shared<TestLibrary>();
    ManualTimers timers;
    QTemporaryDir defaultsFolder;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<QYCoreIndex> index;
    QYEventSender sender;
};

} // namespace

TEST_F(CoreIndexTest, FullCountOfFoldersTagsAndLanguages) {
    EXPECT_FALSE(index->folders());
    EXPECT_FALSE(index->tags());
    EXPECT_FALSE(index->languages());
    // Before the first count, incremental changes have nowhere to go.
    index->snippetDidAdd(sender, library->snippetList.first());
    index->increaseLanguage(QStringLiteral("PythonLexer"), 1);
    EXPECT_FALSE(index->folders());
    EXPECT_FALSE(index->languages());

    countEverything();
    // Subfolders have their own counts; Uncategorized and missing folders count nowhere.
    EXPECT_EQ(counts(index->folders()), expect({{"F1", 1}, {"F1a", 1}, {"F1ai", 0}, {"F2", 1}}));
    EXPECT_EQ(displayName(index->folders(), QStringLiteral("F1ai")), QStringLiteral("One A i"));
    EXPECT_EQ(counts(index->tags()), expect({{"T1", 2}, {"T2", 1}}));
    EXPECT_EQ(displayName(index->tags(), QStringLiteral("T2")), QStringLiteral("Blue"));
    // A snippet counts once per distinct language; one without fragments not at all.
    EXPECT_EQ(counts(index->languages()), expect({{"PythonLexer", 3}, {"SwiftLexer", 2}}));
    EXPECT_EQ(displayName(index->languages(), QStringLiteral("SwiftLexer")),
              QYLanguage::languageWithIdentifier(QStringLiteral("SwiftLexer"))->displayName());
    EXPECT_EQ(index->folders()->value(QStringLiteral("F2"))->ubiquitousName(), QStringLiteral("F2"));
}

TEST_F(CoreIndexTest, TheTimerCountsAtOnceThenStopsItselfWhenIdle) {
    index->scheduleIndexRebuild(QYCoreIndex::Folders);
    // The request is only queued at this point, and the factory has not been called.
    EXPECT_EQ(timers.created, 0); // scheduling takes effect on the main loop
    testsupport::processEvents(20ms);
    EXPECT_EQ(timers.created, 1);
    EXPECT_EQ(timers.lastInterval, 10000ms);
    EXPECT_TRUE(index->isTimerRunning());
    finishRecounts();
    // No tick was fired by hand, so this table comes from the count made when the timer started.
    // Only folders were scheduled, hence still no tags.
    EXPECT_TRUE(index->folders());
    EXPECT_FALSE(index->tags());

    // While the timer runs, further changes wait for its next tick.
    library->snippetList.first()->setFolderUUID(QStringLiteral("F2"));
    index->snippetsCategoryDidChange(sender, {library->snippetList.first()});
    finishRecounts();
    EXPECT_EQ(timers.created, 1);
    EXPECT_EQ(counts(index->folders())[QStringLiteral("F2")], 1);
    index->timerFireMethod();
    finishRecounts();
    EXPECT_EQ(counts(index->folders())[QStringLiteral("F2")], 2);
    EXPECT_EQ(counts(index->folders())[QStringLiteral("F1")], 0);

    // A tick with nothing to do stops the timer at once; the next change starts a new one.
    index->timerFireMethod();
    EXPECT_FALSE(index->isTimerRunning());
    // The index has given up the timer object itself, not just noted that it is idle.
    EXPECT_EQ(timers.running, 0);
    // Marks the tags even with an empty list of snippets, which makes it a handy way to ask for a
    // tag recount.
    index->snippetsTagsDidChange(sender, {});
    finishRecounts();
    EXPECT_EQ(timers.created, 2);
    EXPECT_TRUE(index->tags());
}

TEST_F(CoreIndexTest, AChangeDuringARecountIsCountedAtTheNextTick) {
    countEverything();
    index->timerFireMethod(); // idle: the timer stops
    ASSERT_FALSE(index->isTimerRunning());
    // The first schedule starts a timer whose immediate tick takes the bit and starts a recount;
    // the second marks the table again before that recount is installed, and must stick.
    index->scheduleIndexRebuild(QYCoreIndex::Tags);
    index->scheduleIndexRebuild(QYCoreIndex::Tags);
    finishRecounts();
    // Still set after the recount was installed: installing a table must not clear a mark made in
    // the meantime, or that change would never be counted.
    EXPECT_TRUE(index->buildDirtyTypes() & QYCoreIndex::Tags);
    index->timerFireMethod();
    // Checked without finishing the recount, so the tick clears the marks when it takes them and
    // not when the table arrives. As the tick had work to do, the timer keeps running.
    EXPECT_EQ(index->buildDirtyTypes(), 0u);
    EXPECT_TRUE(index->isTimerRunning());
}

TEST_F(CoreIndexTest, IncrementalChanges) {
    countEverything();
    const auto added = makeSnippet(QStringLiteral("s6"),
                                   {{QStringLiteral("x"), QStringLiteral("SwiftLexer")},
                                    {QStringLiteral("y"), QStringLiteral("RubyLexer")}},
                                   QStringLiteral("F2"), {QStringLiteral("T2"), QStringLiteral("T9")});
    // Applied within the call, with no recount. F2 has s4 and s6, T2 has s2 and s6, Swift goes
    // from 2 to 3. An unknown language gets a new entry, while the unknown tag T9 does not.
    index->snippetDidAdd(sender, added);
    EXPECT_EQ(counts(index->folders())[QStringLiteral("F2")], 2);
    EXPECT_EQ(counts(index->tags()), expect({{"T1", 2}, {"T2", 2}})); // unknown tags ignored
    EXPECT_EQ(counts(index->languages()), expect({{"PythonLexer", 3}, {"SwiftLexer", 3}, {"RubyLexer", 1}}));
    EXPECT_EQ(displayName(index->languages(), QStringLiteral("RubyLexer")),
              QYLanguage::languageWithIdentifier(QStringLiteral("RubyLexer"))->displayName());

    // Takes s6 and s4 out again, so F2 goes from 2 to 0. The library list is left as it is: the
    // index works from the snippets passed in.
    index->snippetsDidRemove(sender, {added, library->snippetList.at(3)});
    // Entries stay when their count drops to 0.
    EXPECT_EQ(counts(index->folders())[QStringLiteral("F2")], 0);
    EXPECT_EQ(counts(index->languages())[QStringLiteral("RubyLexer")], 0);
    index->increaseLanguage(QStringLiteral("CssLexer"), -1); // no entry, not positive: ignored
    EXPECT_FALSE(index->languages()->contains(QStringLiteral("CssLexer")));

    auto f3 = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Three"), QStringLiteral("F3"));
    index->folderDidAdd(sender, f3, nullptr, 0);
    EXPECT_EQ(counts(index->folders())[QStringLiteral("F3")], 0);
    library->folderList.first()->setTitle(QStringLiteral("Uno"));
    index->folderDidRename(sender, library->folderList.first());
    EXPECT_EQ(displayName(index->folders(), QStringLiteral("F1")), QStringLiteral("Uno"));
    // Only F1 is passed, yet the entries of F1a and F1ai go with it.
    index->foldersDidRemove(sender, {library->folderList.first()});
    EXPECT_EQ(counts(index->folders()), expect({{"F2", 0}, {"F3", 0}}));

    index->tagDidRename(sender,
                        QYCategoryNode::tagNodeWithTitle(QStringLiteral("Crimson"), QStringLiteral("T1")));
    EXPECT_EQ(displayName(index->tags(), QStringLiteral("T1")), QStringLiteral("Crimson"));
    index->tagsDidRemove(sender,
                         {QYCategoryNode::tagNodeWithTitle(QStringLiteral("Blue"), QStringLiteral("T2"))});
    EXPECT_EQ(counts(index->tags()), expect({{"T1", 2}}));
    // A new tag appears only with the next tag recount.
    library->tagList.append(std::make_shared<QYTag>(QStringLiteral("Green"), QStringLiteral("T3")));
    EXPECT_FALSE(index->tags()->contains(QStringLiteral("T3")));
    // The timer from countEverything is still running, so this only marks the tags. The tick below
    // starts the recount, and the second finishRecounts installs its table.
    index->snippetsTagsDidChange(sender, {});
    finishRecounts();
    index->timerFireMethod();
    finishRecounts();
    EXPECT_TRUE(index->tags()->contains(QStringLiteral("T3")));
}

TEST_F(CoreIndexTest, ReloadsAndTheActiveLanguagesSetting) {
    auto& bus = QYMulticastDelegateHandler::globalHandler();
    // With no valid library a reload must neither start a timer nor build tables, so that no empty
    // counts appear.
    library->valid = false;
    bus.noteApplicationLibraryReloaded(nullptr);
    QYMulticastDelegateHandler::globalHandler().delegates();
    finishRecounts();
    EXPECT_EQ(timers.created, 0);
    EXPECT_FALSE(index->folders());

    library->valid = true;
    bus.noteApplicationImportedContent(nullptr);
    QYMulticastDelegateHandler::globalHandler().delegates();
    finishRecounts();
    EXPECT_TRUE(index->folders());
    EXPECT_TRUE(index->tags());
    EXPECT_TRUE(index->languages());
    // Lets the timer stop. No tick is fired by hand from here on, so the settings change below has
    // to bring about its count through a new timer.
    index->timerFireMethod();
    EXPECT_FALSE(index->isTimerRunning());

    // Changing the active languages recounts the languages.
    library->snippetList.append(
        makeSnippet(QStringLiteral("s7"), {{QStringLiteral("x"), QStringLiteral("CssLexer")}}));
    defaults->setObject(QStringList{QStringLiteral("CssLexer")}, QString(UserDefaultsKey::activeLanguages));
    // The snippet s7 was added without telling the index, so its language can turn up only through
    // a recount. The wait is repeated because the change may reach the index after the first look;
    // until then value() gives 0 for the missing key.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        index->waitForQueuedRebuilds();
        return counts(index->languages()).value(QStringLiteral("CssLexer")) == 1;
    }));
}
