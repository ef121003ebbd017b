/*
 * Checks settings objects that keep their values in one property-list file per identifier. A test
 * usually asks Defaults::instance for an object, assigns through accessors that end in setValue,
 * and flushes the storage, which waits for its write queue, before looking at the file or at
 * writeCount. An identifier leads back to the same object each time, so the tests use separate
 * names, and a later launch is imitated by copying a file to a new name and opening that.
 * SuppressibleAlertDefaults also takes over old keys when it is first created, so those keys have
 * to be set beforehand.
 */
#include "QuilleryKit/Settings/Defaults.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using platform::PropertyList;

namespace {

// A settings class with one setting of every kind.
class ProbeDefaults final : public Defaults {
public:
    // The order of the declarations is the order keys() reports. Two of the eight, name and blob,
    // are declared without an initial value and so have no entry in registration(), which leaves
    // six. A new setting here changes both of those expectations.
    explicit ProbeDefaults(Construction c) : Defaults(c) {
        declare(QStringLiteral("flag"), Type::Boolean, true);
        declare(QStringLiteral("count"), Type::Integer, qint64(3));
        declare(QStringLiteral("ratio"), Type::Double, 0.5);
        declare(QStringLiteral("name"), Type::String);
        declare(QStringLiteral("list"), Type::StringArray, QStringList{QStringLiteral("a")});
        declare(QStringLiteral("when"), Type::Date, distantPast());
        declare(QStringLiteral("blob"), Type::Data);
        declare(QStringLiteral("map"), Type::Dictionary, QVariantMap());
    }
    // The accessors repeat the key strings given to declare(). A misspelt key would not fail to
    // compile: reading an undeclared key gives an invalid QVariant from value(), and assigning to
    // one is refused.
    bool flag() const { return boolValue(QStringLiteral("flag")); }
    void setFlag(bool v) { setValue(QStringLiteral("flag"), v); }
    qint64 count() const { return integerValue(QStringLiteral("count")); }
    void setCount(qint64 v) { setValue(QStringLiteral("count"), v); }
    std::optional<QString> name() const { return stringValue(QStringLiteral("name")); }
    // An empty optional becomes an invalid QVariant, which setValue takes as a request for the
    // initial value. As name is declared without one, the setting reads as nothing again and its
    // key leaves the file.
    void setName(const std::optional<QString>& v) {
        setValue(QStringLiteral("name"), v ? QVariant(*v) : QVariant());
    }
    QStringList list() const { return stringArrayValue(QStringLiteral("list")); }
    QDateTime when() const { return dateValue(QStringLiteral("when")); }
};

// A second class with its own type, needed for the death test that asks for an identifier already
// held by a ProbeDefaults. Its one setting is never read.
class OtherDefaults final : public Defaults {
public:
    explicit OtherDefaults(Construction c) : Defaults(c) {
        declare(QStringLiteral("x"), Type::Boolean, false);
    }
};

// Builds the expected path from the identifier alone, without asking a storage object, so that a
// test can put a file in place before the settings object exists. The first test checks that the
// storage arrives at the same path.
QString settingsFile(const QString& identifier) {
    return FileDefaultsStorage::defaultFolder() + u'/' + identifier + QStringLiteral(".plist");
}

// Puts arbitrary bytes where a settings file is expected, creating the folder first because no
// save may have done so yet. A failed ASSERT_TRUE leaves just this helper: the calling test is
// marked as failed but carries on.
void writeRaw(const QString& identifier, const QByteArray& bytes) {
    QDir().mkpath(FileDefaultsStorage::defaultFolder());
    QFile file(settingsFile(identifier));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Reads the file afresh from disk, past the settings object and its values in memory. A root that
// is not a dictionary turns into an empty map, so such a file shows up as a failed comparison.
// Flush the storage first, or a pending save may not be there yet.
QVariantMap fileOf(const QString& identifier) {
    return PropertyList::readFile(settingsFile(identifier)).toMap();
}

// Works for objects whose storage is a FileDefaultsStorage. With another kind the cast gives null
// and the dereference is undefined, so don't pass an object that is kept elsewhere.
FileDefaultsStorage& fileStorage(Defaults& object) {
    return *dynamic_cast<FileDefaultsStorage*>(object.storage());
}

// Holds a queue busy until released, so that saves pile up behind it.
class QueueGate {
public:
    // The block captures the shared state and not the gate, so it may still be finishing after the
    // gate is gone. The predicate covers the gate going first: if the block starts late it finds
    // open already true and returns without waiting for a notification that has passed.
    explicit QueueGate(platform::DispatchQueue& queue) {
        queue.async([state = m_state] {
            std::unique_lock lock(state->mutex);
            state->cv.wait(lock, [&] { return state->open; });
        });
    }
    // Opens the gate under the mutex, so the change cannot fall between the block's test of open
    // and its going to sleep, where the wake-up would be lost. It does not wait for the block to
    // end; a flush afterwards does that.
    ~QueueGate() {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->cv.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
    };
    // Set by its initializer before the constructor body runs, so the block handed to the queue
    // there already copies a valid pointer.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace

// Ties the three names derived from an identifier together: the folder, the file and the label of
// the write queue. For PathProbe the file is PathProbe.plist and the label ends in .PathProbe. The
// folder lies under the test's temporary home.
TEST(SettingsDefaults, FilesLiveInTheDefaultsFolderOfTheDataFolder) {
    EXPECT_EQ(FileDefaultsStorage::defaultFolder(),
              testsupport::temporaryHome() + QStringLiteral("/.local/share/Quillery/Defaults"));
    auto& probe = Defaults::instance<ProbeDefaults>(QStringLiteral("PathProbe"));
    EXPECT_EQ(fileStorage(probe).filePath(), settingsFile(QStringLiteral("PathProbe")));
    EXPECT_EQ(fileStorage(probe).writeQueue().label(),
              QStringLiteral("com.halvorn.Quillery.Defaults.PathProbe"));
    EXPECT_EQ(probe.keys(), QStringList({"flag", "count", "ratio", "name", "list", "when", "blob", "map"}));
}

// Identity is compared by address. The second request for Shared has to return the first object,
// while Shared2 gets another one although the class is the same. The shared() object of
// StateDefaults is the one filed under the identifier StateDefaults, so asking for that name
// elsewhere gives the same object.
TEST(SettingsDefaults, OneObjectPerIdentifier) {
    auto& first = Defaults::instance<ProbeDefaults>(QStringLiteral("Shared"));
    auto& second = Defaults::instance<ProbeDefaults>(QStringLiteral("Shared"));
    EXPECT_EQ(&first, &second);
    EXPECT_NE(static_cast<Defaults*>(&first), &Defaults::instance<ProbeDefaults>(QStringLiteral("Shared2")));
    EXPECT_EQ(&StateDefaults::shared(), &Defaults::instance<StateDefaults>(QStringLiteral("StateDefaults")));
    EXPECT_EQ(&SuppressibleAlertDefaults::shared(), &SuppressibleAlertDefaults::shared());
}

TEST(SettingsDefaultsDeathTest, AskingForAnIdentifierWithAnotherClassStopsTheProcess) {
    // In the threadsafe style GoogleTest starts the test binary again for the child and runs this
    // test from its beginning, instead of continuing in a forked copy of a process that may have
    // queue threads. The line that first takes the identifier therefore runs in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Defaults::instance<ProbeDefaults>(QStringLiteral("Taken"));
    EXPECT_DEATH(Defaults::instance<OtherDefaults>(QStringLiteral("Taken")),
                 "Expecting instance for identifier Taken to be an instance of OtherDefaults, but got "
                 "ProbeDefaults\\.");
}

// Reading must not create a file. The flush comes before the check for the file, since a save
// still waiting in the queue would otherwise look the same as no save at all; writeCount then
// confirms that none took place.
TEST(SettingsDefaults, WithoutAFileTheInitialValuesHoldAndNothingIsWritten) {
    auto& probe = Defaults::instance<ProbeDefaults>(QStringLiteral("Fresh"));
    EXPECT_TRUE(probe.flag());
    EXPECT_EQ(probe.count(), 3);
    EXPECT_EQ(probe.name(), std::nullopt);
    EXPECT_EQ(probe.list(), QStringList({"a"}));
    EXPECT_EQ(probe.when(), Defaults::distantPast());
    EXPECT_EQ(probe.registration().size(), 6) << "settings that start as nothing have no entry";
    fileStorage(probe).flush();
    EXPECT_FALSE(QFile::exists(settingsFile(QStringLiteral("Fresh"))));
    EXPECT_EQ(fileStorage(probe).writeCount(), 0);
}

TEST(SettingsDefaults, UnreadableFilesLoadTheInitialValuesAndTheNextSaveReplacesThem) {
    // Three ways in which a file can hold no settings: no bytes at all, XML that breaks off inside
    // the dictionary, and a well-formed property list whose root is an array.
    const std::pair<const char*, QByteArray> cases[] = {
        {"Empty", QByteArray()},
        {"Corrupt", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>flag</key>")},
        {"NotADictionary", PropertyList::toData(QVariantList{true}, PropertyList::Format::Xml)},
    };
    for (const auto& [identifier, bytes] : cases) {
        SCOPED_TRACE(identifier);
        // The bytes have to be on disk before the identifier is asked for the first time, as later
        // requests return the object that already exists.
        writeRaw(QString::fromLatin1(identifier), bytes);
        auto& probe = Defaults::instance<ProbeDefaults>(QString::fromLatin1(identifier));
        EXPECT_TRUE(probe.flag());
        EXPECT_EQ(probe.count(), 3);
        probe.setCount(9);
        fileStorage(probe).flush();
        // After one assignment the file holds count and nothing else. Initial values that were not
        // assigned are left out, so the flag that reads true above has no entry here.
        EXPECT_EQ(fileOf(QString::fromLatin1(identifier)),
                  QVariantMap({{QStringLiteral("count"), qint64(9)}}));
    }
}

// Four entries meet four fates: flag replaces its initial value, count is a string where an
// integer is declared and is passed over, name is taken as it is, and retired is not declared and
// reads as an invalid QVariant.
TEST(SettingsDefaults, LoadsOnlyDeclaredKeysOfTheirDeclaredType) {
    ASSERT_TRUE(QDir().mkpath(FileDefaultsStorage::defaultFolder()));
    ASSERT_TRUE(PropertyList::writeFile(settingsFile(QStringLiteral("Mixed")),
                                        QVariantMap{{QStringLiteral("flag"), false},
                                                    {QStringLiteral("count"), QStringLiteral("seven")},
                                                    {QStringLiteral("name"), QStringLiteral("kept")},
                                                    {QStringLiteral("retired"), qint64(1)}}));
    auto& probe = Defaults::instance<ProbeDefaults>(QStringLiteral("Mixed"));
    EXPECT_FALSE(probe.flag());
    EXPECT_EQ(probe.count(), 3) << "a value of another type leaves the initial value";
    EXPECT_EQ(probe.name(), QStringLiteral("kept"));
    EXPECT_EQ(probe.value(QStringLiteral("retired")), QVariant());

    // The next save writes what was loaded or assigned, not what the file held before. So name
    // survives although nobody assigned it, while the unusable count and the undeclared retired
    // disappear.
    probe.setFlag(true);
    fileStorage(probe).flush();
    EXPECT_EQ(
        fileOf(QStringLiteral("Mixed")),
        QVariantMap({{QStringLiteral("flag"), true}, {QStringLiteral("name"), QStringLiteral("kept")}}));
}

TEST(SettingsDefaults, ABurstOfAssignmentsWritesTheFileOnceWithTheNewestValues) {
    auto& probe = Defaults::instance<ProbeDefaults>(QStringLiteral("Burst"));
    FileDefaultsStorage& storage = fileStorage(probe);
    {
        // While the gate's block occupies the serial queue, no write can start, so the 200
        // assignments of the loop all happen before the first write.
        QueueGate gate(storage.writeQueue()); // as if an earlier write were still running
        for (int i = 1; i <= 100; ++i) {
            probe.setCount(i);
            probe.setFlag(i % 2 == 0);
        }
    }
    // The gate's scope has to close before this call. The flush waits for blocks handed to the
    // queue earlier, and with the gate still shut it would wait forever. The single write then
    // carries the last round: count 100, and flag true as 100 is even.
    storage.flush();
    EXPECT_EQ(storage.writeCount(), 1);
    EXPECT_EQ(fileOf(QStringLiteral("Burst")),
              QVariantMap({{QStringLiteral("count"), qint64(100)}, {QStringLiteral("flag"), true}}));
}

TEST(SettingsDefaults, EveryAssignmentSavesEvenWhenTheValueIsUnchanged) {
    auto& probe = Defaults::instance<ProbeDefaults>(QStringLiteral("Unchanged"));
    FileDefaultsStorage& storage = fileStorage(probe);
    // True is already the initial value, and assigning it is still saved. The flush after each
    // assignment matters: without it both could be served by one write and the count would stay at
    // 1.
    probe.setFlag(true);
    storage.flush();
    ASSERT_EQ(storage.writeCount(), 1);
    probe.setFlag(true);
    storage.flush();
    EXPECT_EQ(storage.writeCount(), 2);
    EXPECT_EQ(fileOf(QStringLiteral("Unchanged")), QVariantMap({{QStringLiteral("flag"), true}}));
}

// An invalid QVariant sets a setting back rather than forgetting it. The first three assignments
// move the settings away from their initial values, so that the reset has something to undo.
TEST(SettingsDefaults, AssigningNothingPutsTheInitialValueBackAndStoresIt) {
    auto& probe = Defaults::instance<ProbeDefaults>(QStringLiteral("Nothing"));
    probe.setCount(8);
    probe.setName(QStringLiteral("x"));
    probe.setValue(QStringLiteral("when"), QDateTime::currentDateTimeUtc());
    probe.setValue(QStringLiteral("count"), QVariant());
    probe.setName(std::nullopt);
    probe.setValue(QStringLiteral("when"), QVariant());
    EXPECT_EQ(probe.count(), 3);
    EXPECT_EQ(probe.name(), std::nullopt);
    EXPECT_EQ(probe.when(), Defaults::distantPast());

    fileStorage(probe).flush();
    const QVariantMap file = fileOf(QStringLiteral("Nothing"));
    // The reset stores the initial value itself: 3 is in the file although a fresh object would
    // read 3 without it. A setting with no initial value has nothing to store, so name has no key.
    EXPECT_EQ(file.value(QStringLiteral("count")), QVariant(qint64(3)));
    EXPECT_FALSE(file.contains(QStringLiteral("name")));
    // The distant past is older than the file format's dates; it is kept as the oldest it holds.
    ASSERT_TRUE(file.contains(QStringLiteral("when")));
    // The bound on the year is enough to tell the stored distant past from the current date
    // assigned earlier in the test.
    EXPECT_LT(file.value(QStringLiteral("when")).toDateTime().date().year(), 1950);
}

// Refused assignments leave the value as it was and do not schedule a save, as writeCount 0 after
// the flush shows. The list is refused for its element: an integer inside an array declared to
// hold strings.
TEST(SettingsDefaults, UndeclaredKeysAndValuesOfAnotherTypeAreRefused) {
    auto& probe = Defaults::instance<ProbeDefaults>(QStringLiteral("Refusing"));
    probe.setValue(QStringLiteral("undeclared"), true);
    probe.setValue(QStringLiteral("count"), QStringLiteral("many"));
    probe.setValue(QStringLiteral("list"), QVariantList{qint64(1)});
    EXPECT_EQ(probe.value(QStringLiteral("undeclared")), QVariant());
    EXPECT_EQ(probe.count(), 3);
    EXPECT_EQ(probe.list(), QStringList({"a"}));
    fileStorage(probe).flush();
    EXPECT_EQ(fileStorage(probe).writeCount(), 0);

    // Integers are fine where a double is declared.
    probe.setValue(QStringLiteral("ratio"), 2);
    // The integer 2 is accepted for a double setting and reads back as 2.0.
    EXPECT_EQ(probe.value(QStringLiteral("ratio")), QVariant(2.0));
}

// A flush that waited for the queue from within the queue would wait for itself and never return.
TEST(SettingsDefaults, FlushOnTheWriteQueueReturnsAtOnce) {
    auto& probe = Defaults::instance<ProbeDefaults>(QStringLiteral("FlushInside"));
    FileDefaultsStorage& storage = fileStorage(probe);
    std::atomic_bool returned = false;
    storage.writeQueue().async([&] {
        storage.flush();
        returned = true;
    });
    // This flush comes from outside and does wait for the block above. That also keeps storage and
    // returned, which the block captures by reference, alive until it has finished.
    storage.flush();
    EXPECT_TRUE(returned);
}

TEST(SettingsDefaults, SavesFromSeveralThreadsEndWithTheLastValues) {
    // Four threads make 50 assignments each to the same key, with values from 0 to 3049, while
    // saves run on the write queue.
    auto& probe = Defaults::instance<ProbeDefaults>(QStringLiteral("Threads"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&probe, t] {
            for (int i = 0; i < 50; ++i)
                probe.setValue(QStringLiteral("count"), qint64(t * 1000 + i));
        });
    for (auto& thread : threads)
        thread.join();
    // Assigned after the joins, so it is certainly the newest value; among the threads themselves
    // the last one is a matter of scheduling. As -1 lies outside their range, an older value left
    // in the file cannot pass for it.
    probe.setCount(-1);
    fileStorage(probe).flush();
    EXPECT_EQ(fileOf(QStringLiteral("Threads")).value(QStringLiteral("count")), QVariant(qint64(-1)));
}

// ---------------------------------------------------------------------------------------------

TEST(SettingsStateDefaults, FirstRunReadsTheInitialValuesAndWritesNothing) {
    auto& state = Defaults::instance<StateDefaults>(QStringLiteral("StateFirstRun"));
    EXPECT_TRUE(state.didQuitNormally());
    EXPECT_EQ(state.selectedCategoryUUID(), std::nullopt);
    EXPECT_FALSE(state.selectedCategoryIsShortcut());
    EXPECT_EQ(state.selectedSnippetUUID(), std::nullopt);
    EXPECT_EQ(state.selectedFragmentUUID(), std::nullopt);
    // The raw pane reads 0 when nothing is stored, while the raw window size is absent. The
    // converted size turns that absence into 0 by 0, so a caller who must tell the two apart needs
    // the raw accessor.
    EXPECT_EQ(state.assistantDefaultPaneRaw(), 0u);
    EXPECT_EQ(state.githubImportDestinationFolderUUID(), std::nullopt);
    EXPECT_EQ(state.assistantWindowSizeRaw(), std::nullopt);
    EXPECT_EQ(state.assistantWindowSize(), QSizeF(0, 0));
    fileStorage(state).flush();
    EXPECT_FALSE(QFile::exists(settingsFile(QStringLiteral("StateFirstRun"))));
}

TEST(SettingsStateDefaults, EveryFieldRoundTripsThroughTheFile) {
    auto& state = Defaults::instance<StateDefaults>(QStringLiteral("StateA"));
    state.setDidQuitNormally(false);
    state.setSelectedCategoryUUID(QStringLiteral("C-1"));
    state.setSelectedCategoryIsShortcut(true);
    state.setSelectedSnippetUUID(QStringLiteral("S-1"));
    state.setSelectedFragmentUUID(QStringLiteral("F-1"));
    state.setAssistantDefaultPane(2);
    state.setGithubImportDestinationFolderUUID(QStringLiteral("G-1"));
    state.setAssistantWindowSize(QSizeF(350, 600));
    fileStorage(state).flush();

    const QVariantMap file = fileOf(QStringLiteral("StateA"));
    // Comparing the whole map also catches a key too many. The pane, set as a small number, is
    // stored as a 64-bit integer, and the size is stored as text.
    EXPECT_EQ(file, QVariantMap({{"didQuitNormally", false},
                                 {"selectedCategoryUUID", "C-1"},
                                 {"selectedCategoryIsShortcut", true},
                                 {"selectedSnippetUUID", "S-1"},
                                 {"selectedFragmentUUID", "F-1"},
                                 {"assistantDefaultPaneRaw", qint64(2)},
                                 {"githubImportDestinationFolderUUID", "G-1"},
                                 {"assistantWindowSizeRaw", "{350, 600}"}}));

    // A fresh object reading the same file, as at the next launch.
    ASSERT_TRUE(QFile::copy(settingsFile(QStringLiteral("StateA")), settingsFile(QStringLiteral("StateB"))));
    // Asking for StateA again would return the object that was just assigned and prove nothing
    // about the file. The copy under StateB is read by a new object.
    auto& next = Defaults::instance<StateDefaults>(QStringLiteral("StateB"));
    EXPECT_FALSE(next.didQuitNormally());
    EXPECT_EQ(next.selectedCategoryUUID(), QStringLiteral("C-1"));
    EXPECT_TRUE(next.selectedCategoryIsShortcut());
    EXPECT_EQ(next.selectedSnippetUUID(), QStringLiteral("S-1"));
    EXPECT_EQ(next.selectedFragmentUUID(), QStringLiteral("F-1"));
    EXPECT_EQ(next.assistantDefaultPane(), 2u);
    EXPECT_EQ(next.githubImportDestinationFolderUUID(), QStringLiteral("G-1"));
    EXPECT_EQ(next.assistantWindowSize(), QSizeF(350, 600));

    // Clearing a value that came from the file must remove its key at the next save, not leave the
    // loaded one behind.
    next.setSelectedSnippetUUID(std::nullopt);
    fileStorage(next).flush();
    EXPECT_FALSE(fileOf(QStringLiteral("StateB")).contains(QStringLiteral("selectedSnippetUUID")));
}

TEST(SettingsStateDefaults, WindowSizeTextForms) {
    EXPECT_EQ(StateDefaults::stringFromSize(QSizeF(350, 600)), QStringLiteral("{350, 600}"));
    EXPECT_EQ(StateDefaults::stringFromSize(QSizeF(350.5, 0)), QStringLiteral("{350.5, 0}"));
    // The braces and two numbers are required; blanks around them, exponents and a minus sign are
    // accepted. So \" { 1.5 ,2e2 } \" gives 1.5 by 200, whereas \"350, 600\" without braces gives
    // 0 by 0, as does any other text here that cannot be read.
    const std::pair<const char*, QSizeF> cases[] = {
        {"{350, 600}", QSizeF(350, 600)},
        {" { 1.5 ,2e2 } ", QSizeF(1.5, 200)},
        {"{-3, 4}", QSizeF(-3, 4)},
        {"350, 600", QSizeF(0, 0)},
        {"{350}", QSizeF(0, 0)},
        {"{a, b}", QSizeF(0, 0)},
        {"", QSizeF(0, 0)},
    };
    for (const auto& [text, size] : cases)
        EXPECT_EQ(StateDefaults::sizeFromString(QString::fromLatin1(text)), size) << text;

    auto& state = Defaults::instance<StateDefaults>(QStringLiteral("StateSize"));
    // The raw setter takes the text unchecked; it is interpreted when the size is read.
    state.setAssistantWindowSizeRaw(QStringLiteral("wide"));
    EXPECT_EQ(state.assistantWindowSize(), QSizeF(0, 0));
}

// ---------------------------------------------------------------------------------------------

namespace {

// Sets the two old keys in the standard store, which the whole process shares, and removes them at
// the end of the scope so that they do not reach tests that expect none. Two of these in one scope
// share the keys: the later one overwrites the values.
struct LegacyKeys {
    LegacyKeys(bool sendUsage, bool suppressPreviewHelp) {
        auto& store = platform::UserDefaults::standardUserDefaults();
        store.setBool(sendUsage, UserDefaultsKey::legacySendUsageDialog);
        store.setBool(suppressPreviewHelp, UserDefaultsKey::legacySuppressPreviewHelpPopover);
    }
    ~LegacyKeys() {
        auto& store = platform::UserDefaults::standardUserDefaults();
        store.removeObjectForKey(UserDefaultsKey::legacySendUsageDialog);
        store.removeObjectForKey(UserDefaultsKey::legacySuppressPreviewHelpPopover);
    }
};

} // namespace

TEST(SettingsSuppressibleAlertDefaults, FirstCreationTakesOverTheOldKeysAndWritesTheFile) {
    LegacyKeys legacy(true, true);
    // The lower end of the range in which the migrated prompt date must fall; the upper end is
    // read after creation. The migration records the present time because the old send-usage key
    // is true.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    auto& alerts = Defaults::instance<SuppressibleAlertDefaults>(QStringLiteral("AlertsMigrated"));
    EXPECT_TRUE(alerts.didCompleteLegacyDefaultsMigration());
    EXPECT_TRUE(alerts.previewHelp());
    EXPECT_GE(alerts.shareAnalyticsPromptDate(), before);
    EXPECT_LE(alerts.shareAnalyticsPromptDate(), QDateTime::currentDateTimeUtc());
    // The old keys stay where they were.
    EXPECT_TRUE(
        platform::UserDefaults::standardUserDefaults().boolForKey(UserDefaultsKey::legacySendUsageDialog));

    fileStorage(alerts).flush();
    const QVariantMap file = fileOf(QStringLiteral("AlertsMigrated"));
    EXPECT_EQ(file.value(QStringLiteral("didCompleteLegacyDefaultsMigration")), QVariant(true));
    EXPECT_EQ(file.value(QStringLiteral("previewHelp")), QVariant(true));
    EXPECT_TRUE(file.contains(QStringLiteral("shareAnalyticsPromptDate")));

    // The next launch finds the flag and leaves everything alone, whatever the old keys say now.
    LegacyKeys changed(true, false);
    // The old preview-help key now says false. A migration that ran again would turn previewHelp
    // off and save, so the value still being true and writeCount 0 both show that the stored flag
    // stopped it.
    ASSERT_TRUE(QFile::copy(settingsFile(QStringLiteral("AlertsMigrated")),
                            settingsFile(QStringLiteral("AlertsNextLaunch"))));
    auto& next = Defaults::instance<SuppressibleAlertDefaults>(QStringLiteral("AlertsNextLaunch"));
    EXPECT_TRUE(next.previewHelp());
    fileStorage(next).flush();
    EXPECT_EQ(fileStorage(next).writeCount(), 0);
}

TEST(SettingsSuppressibleAlertDefaults, WithoutOldKeysTheMigrationOnlyRecordsItself) {
    auto& alerts = Defaults::instance<SuppressibleAlertDefaults>(QStringLiteral("AlertsClean"));
    EXPECT_TRUE(alerts.didCompleteLegacyDefaultsMigration());
    EXPECT_FALSE(alerts.previewHelp());
    EXPECT_EQ(alerts.shareAnalyticsPromptDate(), Defaults::distantPast());
    fileStorage(alerts).flush();
    // The migration writes previewHelp even though it is false, and its own completion flag. The
    // prompt date was not touched, so it has no entry and reads as the distant past.
    EXPECT_EQ(fileOf(QStringLiteral("AlertsClean")),
              QVariantMap({{"previewHelp", false}, {"didCompleteLegacyDefaultsMigration", true}}));
}

TEST(SettingsSuppressibleAlertDefaults, EveryFieldRoundTripsThroughTheFile) {
    auto& alerts = Defaults::instance<SuppressibleAlertDefaults>(QStringLiteral("AlertsA"));
    // A whole second, so the date compares equal after the trip through the file.
    const QDateTime prompt = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    alerts.setLibraryInTrash(
        {QStringLiteral("file:///home/me/.local/share/Trash/files/main.quillerylibrary/")});
    alerts.setBackupFolderInTrash({QStringLiteral("file:///a/"), QStringLiteral("file:///b/")});
    alerts.setWhatsNewVersion(QStringLiteral("2.2.0"));
    alerts.setAlfredWorkflowUpdateVersion(QStringLiteral("1.4"));
    alerts.setSendFeedbackWithoutEmail(true);
    alerts.setShareAnalyticsPromptDate(prompt);
    alerts.setShareAnalyticsLegacyUserDateReset(true);
    alerts.setShareAnalyticsRequiredDays(14);
    alerts.setPreviewHelp(true);
    alerts.setThemePreview(true);
    alerts.setLegacyExportFormat(true);
    alerts.setOptimizeImagesPrompt(true);
    fileStorage(alerts).flush();

    ASSERT_TRUE(
        QFile::copy(settingsFile(QStringLiteral("AlertsA")), settingsFile(QStringLiteral("AlertsB"))));
    auto& next = Defaults::instance<SuppressibleAlertDefaults>(QStringLiteral("AlertsB"));
    EXPECT_EQ(next.libraryInTrash(), alerts.libraryInTrash());
    EXPECT_EQ(next.backupFolderInTrash(), QStringList({"file:///a/", "file:///b/"}));
    EXPECT_EQ(next.whatsNewVersion(), QStringLiteral("2.2.0"));
    EXPECT_EQ(next.alfredWorkflowUpdateVersion(), QStringLiteral("1.4"));
    EXPECT_TRUE(next.sendFeedbackWithoutEmail());
    EXPECT_EQ(next.shareAnalyticsPromptDate(), prompt);
    EXPECT_TRUE(next.shareAnalyticsLegacyUserDateReset());
    EXPECT_EQ(next.shareAnalyticsRequiredDays(), 14);
    EXPECT_TRUE(next.previewHelp());
    EXPECT_TRUE(next.themePreview());
    EXPECT_TRUE(next.legacyExportFormat());
    EXPECT_TRUE(next.optimizeImagesPrompt());
    EXPECT_TRUE(next.didCompleteLegacyDefaultsMigration());
    // The flag was written with the AlertsA fields when that object was created, and the copy
    // carries it along. Opening AlertsB therefore causes no save.
    EXPECT_EQ(fileStorage(next).writeCount(), 0) << "a completed migration does not run again";
}

// The settings files are XML property lists that other readers of the format open, dates with a
// fraction of a second too.
TEST(SettingsSuppressibleAlertDefaults, FilesOpenInAnIndependentReader) {
    auto& alerts = Defaults::instance<SuppressibleAlertDefaults>(QStringLiteral("AlertsReader"));
    alerts.setShareAnalyticsPromptDate(QDateTime(QDate(2026, 12, 15), QTime(15, 50, 29, 55), Qt::UTC));
    alerts.setLibraryInTrash({QStringLiteral("file:///a/")});
    fileStorage(alerts).flush();
    auto& state = Defaults::instance<StateDefaults>(QStringLiteral("StateReader"));
    state.setSelectedSnippetUUID(QStringLiteral("S-1"));
    state.setAssistantWindowSize(QSizeF(640, 480));
    fileStorage(state).flush();

    QString error;
    // The helper returns an undefined value on failure and puts the reason in error, so that is
    // tested before the fields are looked up.
    const QJsonValue read =
        testsupport::readXmlPropertyListIndependently(settingsFile(QStringLiteral("AlertsReader")), &error);
    ASSERT_FALSE(read.isUndefined()) << qPrintable(error);
    // The reader presents a date as an object with a $date member. The 55 milliseconds assigned
    // above do not appear in the text it returns.
    EXPECT_EQ(read[QStringLiteral("shareAnalyticsPromptDate")][QStringLiteral("$date")].toString(),
              QStringLiteral("2026-12-15T15:50:29"));
    EXPECT_EQ(read[QStringLiteral("libraryInTrash")][0].toString(), QStringLiteral("file:///a/"));
    const QJsonValue stateRead =
        testsupport::readXmlPropertyListIndependently(settingsFile(QStringLiteral("StateReader")), &error);
    ASSERT_FALSE(stateRead.isUndefined()) << qPrintable(error);
    EXPECT_EQ(stateRead[QStringLiteral("selectedSnippetUUID")].toString(), QStringLiteral("S-1"));
}

TEST(SettingsSuppressibleAlertDefaults, AssigningTheSameArrayTwiceSavesTwice) {
    auto& alerts = Defaults::instance<SuppressibleAlertDefaults>(QStringLiteral("AlertsTwice"));
    FileDefaultsStorage& storage = fileStorage(alerts);
    storage.flush();
    // Creating the object already saves once for the migration, so the two assignments are counted
    // from here and not from zero.
    const int afterMigration = storage.writeCount();
    const QStringList locations{QStringLiteral("file:///t/")};
    alerts.setLibraryInTrash(locations);
    storage.flush();
    alerts.setLibraryInTrash(locations);
    storage.flush();
    EXPECT_EQ(storage.writeCount(), afterMigration + 2);
    EXPECT_EQ(fileOf(QStringLiteral("AlertsTwice")).value(QStringLiteral("libraryInTrash")),
              QVariant(QVariantList{QStringLiteral("file:///t/")}));
}
