/*
 * Checks the app's usage bookkeeping: stored records, crash counting, remotely supplied settings,
 * the decision whether to ask for a rating, and analytics events. Most tests put facts into a
 * settings object, run the service on it, then read back both the result and what was stored.
 * Settings objects are looked up by name and outlive the test that made them, so tests keep apart
 * by using different names, and a fixture that reuses one name must put back the values it depends
 * on. Expected scores are worked out by hand from the rules, so a changed rule means new numbers
 * here.
 */
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Settings/Defaults.h"
#include "QuilleryKit/Settings/FileDefaultsStorage.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "platform/foundation/UserDefaults.h"
#include "services/AnalyticsManager.h"
#include "services/AppRatings.h"
#include "services/AppRatingsDefaults.h"
#include "services/AssistantAnalyticsHelper.h"
#include "services/QueuedAnalyticsServiceClient.h"
#include "services/RemoteDefaults.h"
#include "services/RemoteFeatureService.h"
#include "services/SearchSessionAnalyticsHelper.h"

#include "tests/common/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// A settings object of the class under a name of the test's own, fresh in this process.
template <class T> T& freshSettings(const char* name) {
    // A name is fresh only the first time it is used. Asking for it again gives the object with
    // whatever an earlier test left in it.
    return Defaults::instance<T>(QString::fromLatin1(name));
}

// Feeds a fixed score into the mean that evaluate() computes. The name becomes its key in the
// report, so names within one list should differ.
struct Contributor : AppRatings::Qualification {
    QString name;
    float share;
    Contributor(QString n, float s) : name(std::move(n)), share(s) {}
    QString identifier() const override { return name; }
    Kind kind() const override { return Kind::ScoreContributor; }
    float score() const override { return share; }
};

// Answers with a fixed verdict, where true means disqualified. The reevaluable flag decides
// whether reevaluate() listens to that verdict at all; evaluate() records it either way.
struct Disqualifier : AppRatings::Qualification {
    QString name;
    bool verdict;
    bool reevaluable;
    Disqualifier(QString n, bool v, bool r) : name(std::move(n)), verdict(v), reevaluable(r) {}
    QString identifier() const override { return name; }
    Kind kind() const override { return Kind::Disqualifier; }
    bool isReevaluable() const override { return reevaluable; }
    bool isDisqualified() const override { return verdict; }
};

// Belongs to neither group that evaluate() knows, so it must leave both the mean and the report
// untouched.
struct Stranger : AppRatings::Qualification {
    QString identifier() const override { return QStringLiteral("Stranger"); }
    Kind kind() const override { return Kind::Other; }
};

// True means the condition has failed, which makes evaluate() abort before it judges anything.
struct Condition : AppRatings::RunCondition {
    bool value;
    explicit Condition(bool v) : value(v) {}
    QString identifier() const override { return QStringLiteral("Condition"); }
    bool hasFailed() const override { return value; }
};

} // namespace

TEST(AppRatingsDefaults, AFreshRecordAndDaysOfUse) {
    AppRatingsDefaults& record = freshSettings<AppRatingsDefaults>("AppUsagesDaysTest");
    EXPECT_EQ(record.daysActive(), 0);
    EXPECT_EQ(record.timesCrashed(), 0);
    EXPECT_EQ(record.summaryScore(), 0.0f);
    // A record that was never evaluated counts as disqualified, so a missing evaluation cannot be
    // taken for a pass.
    EXPECT_TRUE(record.disqualified());
    EXPECT_EQ(record.dateLastCrash(), Defaults::distantPast());
    EXPECT_EQ(record.dateLastInvitedToRate(), Defaults::distantPast());
    EXPECT_TRUE(record.didCompleteLegacyDefaultsMigration());

    // Days are counted by calendar date, not by 24-hour spans. 09:00 and 17:00 on 2 March make one
    // day; 00:05 on 3 March makes a second, though only about seven hours have passed since the
    // last entry.
    const QDateTime morning(QDate(2026, 3, 2), QTime(9, 0));
    record.logActiveDay(morning);
    record.logActiveDay(morning.addSecs(3600 * 8));
    EXPECT_EQ(record.daysActive(), 1);
    record.logActiveDay(QDateTime(QDate(2026, 3, 3), QTime(0, 5)));
    EXPECT_EQ(record.daysActive(), 2);
}

TEST(AppRatingsDefaults, TakesOverTheLegacyKeysOnce) {
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    // The old keys must be in place before the record is created below, because its creation is
    // what takes them over.
    const QDateTime crash = QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9), Qt::UTC);
    defaults.setObject(crash, QStringLiteral("AppRatingsLastCrashDate"));
    defaults.setString(QStringLiteral("not a date"), QStringLiteral("AppRatingsLastHelpViewDate"));
    defaults.setInteger(12, QStringLiteral("AppRatingsUsageDays"));

    AppRatingsDefaults& record = freshSettings<AppRatingsDefaults>("AppUsagesMigrationTest");
    EXPECT_EQ(record.dateLastCrash(), crash);
    // An unreadable date becomes the distant past, the value for "never happened", and its old key
    // is removed just like those that could be read.
    EXPECT_EQ(record.dateLastOpenHelp(), Defaults::distantPast());
    EXPECT_EQ(record.daysActive(), 12);
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("AppRatingsLastCrashDate")).isValid());
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("AppRatingsLastHelpViewDate")).isValid());
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("AppRatingsUsageDays")).isValid());

    // A count stored as text is treated differently from a bad date: the new record stays at 0 and
    // the old key keeps its text.
    defaults.setString(QStringLiteral("twelve"), QStringLiteral("AppRatingsUsageDays"));
    AppRatingsDefaults& textual = freshSettings<AppRatingsDefaults>("AppUsagesMigrationTextTest");
    EXPECT_EQ(textual.daysActive(), 0);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("AppRatingsUsageDays")), QStringLiteral("twelve"));
    // The standard defaults are shared by the whole process, so a leftover key would be seen by
    // records created in later tests.
    defaults.removeObjectForKey(QStringLiteral("AppRatingsUsageDays"));
}

// The record is an XML property list that other readers of the format open, dates with a fraction
// of a second too.
TEST(AppRatingsDefaults, TheFileOpensInAnIndependentReader) {
    AppRatingsDefaults& record = freshSettings<AppRatingsDefaults>("AppUsagesReaderTest");
    // The fractions are 55 and 999 milliseconds. Both are expected to be cut off, not rounded:
    // 08:00:00.999 must read back as 08:00:00, not 08:00:01.
    record.setDateLastUse(QDateTime(QDate(2026, 12, 15), QTime(15, 50, 29, 55), Qt::UTC));
    record.setDateLastCrash(QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0, 999), Qt::UTC));
    record.setDaysActive(3);
    // The reader below opens the file by its path, so pending changes have to be on disk first.
    // The cast to a reference throws if the record is kept in another kind of storage.
    dynamic_cast<FileDefaultsStorage&>(*record.storage()).flush();

    QString error;
    const QJsonValue read = testsupport::readXmlPropertyListIndependently(
        FileDefaultsStorage::defaultFolder() + QStringLiteral("/AppUsagesReaderTest.plist"), &error);
    // Stops here when the file cannot be read, since the lookups below would then only repeat the
    // same failure in a less helpful form.
    ASSERT_FALSE(read.isUndefined()) << qPrintable(error);
    EXPECT_EQ(read[QStringLiteral("dateLastUse")][QStringLiteral("$date")].toString(),
              QStringLiteral("2026-12-15T15:50:29"));
    EXPECT_EQ(read[QStringLiteral("dateLastCrash")][QStringLiteral("$date")].toString(),
              QStringLiteral("2026-12-14T08:00:00"));
    EXPECT_EQ(read[QStringLiteral("daysActive")].toInt(), 3);
}

// Each launch leaves "not quit normally" behind; a normal quit puts it back. Finding it at the next
// launch counts one crash, however often it is looked at in that launch.
TEST(AnalyticsManager, CountsARunThatDidNotQuitNormally) {
    // Both objects are shared by the three managers below. Each manager plays one launch, and the
    // state carries the quit flag from one to the next.
    StateDefaults& state = freshSettings<StateDefaults>("StateDefaultsCrashTest");
    AppRatingsDefaults& record = freshSettings<AppRatingsDefaults>("AppUsagesCrashTest");

    AnalyticsManager firstLaunch;
    firstLaunch.performCrashBookkeeping(state, record);
    // A fresh state counts as a normal quit, so the very first launch is not taken for the launch
    // after a crash.
    EXPECT_FALSE(firstLaunch.didCrashInLastSession());
    EXPECT_FALSE(state.didQuitNormally());
    EXPECT_EQ(record.timesCrashed(), 0);

    AnalyticsManager afterAKill;
    afterAKill.performCrashBookkeeping(state, record);
    // The flag still reads "not quit normally" at this second call, so the manager itself has to
    // remember that it has already counted; otherwise timesCrashed would reach 2.
    afterAKill.performCrashBookkeeping(state, record);
    EXPECT_TRUE(afterAKill.didCrashInLastSession());
    EXPECT_EQ(record.timesCrashed(), 1);
    EXPECT_GT(record.dateLastCrash(), Defaults::distantPast());

    // Plays the normal quit of the previous run. The next launch then finds no crash, and the
    // count stays at 1 instead of going back to 0.
    state.setDidQuitNormally(true);
    AnalyticsManager afterAQuit;
    afterAQuit.performCrashBookkeeping(state, record);
    EXPECT_FALSE(afterAQuit.didCrashInLastSession());
    EXPECT_EQ(record.timesCrashed(), 1);
}

// Gives each test its own defaults file in a temporary folder and a new service, but the
// RemoteDefaults object is the same for all tests of the fixture. The order of the members
// matters: the folder must exist before the defaults take their path from it, and the service is
// built from the two objects declared before it.
class RemoteFeatures : public ::testing::Test {
protected:
    RemoteFeatures() : defaults(home.path() + QStringLiteral("/defaults.plist")) {
        // A registered value is only a fallback for reading. Tests that see 4 therefore know that
        // no reply has written this key.
        defaults.registerDefaults({{QStringLiteral("Preferences TabSize"), 4}});
    }
    QTemporaryDir home;
    platform::UserDefaults defaults;
    RemoteDefaults& remote = freshSettings<RemoteDefaults>("RemoteDefaultsTest");
    RemoteFeatureService service{defaults, remote};
};

TEST_F(RemoteFeatures, ADictionaryReplyIsKeptAndApplied) {
    // Reads the built-in threshold from the shared object, so this test has to run before those in
    // the fixture that change it.
    EXPECT_FLOAT_EQ(remote.appRatingsScoreThreshold(), 0.6f);
    // Each section has its own destination: "defaults" goes to the user defaults, "flags" to the
    // feature flags, and "configurations" to the properties of RemoteDefaults. The unknown
    // property name must be passed over without making the reply a failure.
    const QVariantMap reply{
        {QStringLiteral("defaults"), QVariantMap{{QStringLiteral("Preferences TabSize"), 2}}},
        {QStringLiteral("flags"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("configurations"), QVariantMap{{QStringLiteral("appRatingsScoreThreshold"), 0.8},
                                                       {QStringLiteral("disableAppRatingsUI"), true},
                                                       {QStringLiteral("noSuchProperty"), 1}}},
    };
    // Starts as false so that the check also proves the callback ran, and that it ran before
    // fetchRemote() returned.
    bool applied = false;
    service.fetchRemote(reply, platform::Error(), [&](bool ok) { applied = ok; });
    EXPECT_TRUE(applied);
    EXPECT_EQ(service.responseDict(), reply);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Preferences TabSize")), 2);
    EXPECT_EQ(remote.featureFlags(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FLOAT_EQ(remote.appRatingsScoreThreshold(), 0.8f);
    EXPECT_TRUE(remote.disableAppRatingsUI());
}

// A reply may adjust how the editor and lists behave, never what the user decided about their
// data and privacy, and never with a value of the wrong type.
TEST_F(RemoteFeatures, DefaultsWriteOnlyAdjustableSettingsOfTheirType) {
    // Stores a definite false, so that the refused attempt to write true below would show up as a
    // change.
    defaults.setBool(false, QStringLiteral("Preferences SendDiagnosticInformation"));
    // The rows run in order against one store. Whole numbers may cross between integer and
    // floating point (8.0 is stored as 8, and 2 as 2.0), but 2.5 is refused for an integer
    // setting, 1 for a boolean and "YES" for a boolean. Rows with an empty expectation cover both
    // settings a reply may not touch and values of the wrong type.
    const struct {
        const char* key;
        QVariant value;
        QVariant expected; // invalid: the key is left as it was
    } cases[] = {
        {"Preferences TabSize", qint64(2), qint64(2)},
        {"Preferences WrapIndentSize", 8.0, qint64(8)}, // JSON has one kind of number
        {"Preferences UseSoftWrap", false, false},
        {"User EditorLineHeightMultiple", qint64(2), 2.0},
        {"Preferences IndentMethod", QStringLiteral("Tabs"), QStringLiteral("Tabs")},
        {"Preferences SendDiagnosticInformation", true, {}},
        {"Preferences EnableiCloudSync", true, {}},
        {"User DesignatedLibraryPathString", QStringLiteral("/somewhere/else"), {}},
        {"User LibraryURLBookmarkData", QStringLiteral("/somewhere/else"), {}},
        {"QYBackupURLBookmarkData", QStringLiteral("/tmp"), {}},
        {"Preferences EnableAutomaticBackups", false, {}},
        {"QYDebugLogging", true, {}},
        {"QYLightThemeName", QStringLiteral("system-x"), {}},
        {"Preferences MainWindowShortcut", QStringLiteral("ctrl+q"), {}},
        {"Preferences AssistantDefaultSnippetsPredicateString", QStringLiteral("TRUEPREDICATE"), {}},
        {"QYAnonymousUserID", QStringLiteral("0000"), {}},
        {"Preferences ShowTags", QStringLiteral("YES"), {}},
        {"Preferences CompactMode", qint64(1), {}},
        {"Preferences TabSize", 2.5, {}},
        {"Preferences ShowNotes", QVariant::fromValue(nullptr), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        // Read anew for each row, because earlier rows may have written the same key: when 2.5 is
        // refused for the tab size, the value that has to survive is the 2 from the first row.
        const QVariant before = defaults.persistentValues().value(key);
        service.fetchRemote(QVariantMap{{QStringLiteral("defaults"), QVariantMap{{key, c.value}}}},
                            platform::Error());
        const QVariant stored = defaults.persistentValues().value(key);
        EXPECT_EQ(stored, c.expected.isValid() ? c.expected : before);
    }
}

TEST_F(RemoteFeatures, ConfigurationsOfTheWrongTypeAreSkipped) {
    // The RemoteDefaults object may still hold what an earlier test applied, such as a threshold
    // of 0.8, so the starting values are set explicitly.
    remote.setDisableAppRatingsUI(false);
    remote.setAppRatingsScoreThreshold(0.6f);
    // Text is not converted, even when it looks like a number: "0.1" must leave the threshold at
    // 0.6. A list of numbers is likewise no list of names, and a null does not reset a property.
    const QVariantMap reply{
        {QStringLiteral("configurations"),
         QVariantMap{{QStringLiteral("disableAppRatingsUI"), QStringLiteral("yes")},
                     {QStringLiteral("appRatingsScoreThreshold"), QStringLiteral("0.1")},
                     {QStringLiteral("disabledAppRatingQualifications"), QVariantList{1, 2}},
                     {QStringLiteral("disableLanguageDetection"), QVariant::fromValue(nullptr)},
                     {QStringLiteral("alwaysReloadInsteadOfCalculatingDifferences"), true}}},
    };
    service.fetchRemote(reply, platform::Error());
    EXPECT_FALSE(remote.disableAppRatingsUI());
    EXPECT_FLOAT_EQ(remote.appRatingsScoreThreshold(), 0.6f);
    EXPECT_TRUE(remote.disabledAppRatingQualifications().isEmpty());
    EXPECT_FALSE(remote.disableLanguageDetection());
    // The entries of the right type are still applied.
    EXPECT_TRUE(remote.alwaysReloadInsteadOfCalculatingDifferences());

    // An integer is accepted where a fraction is expected, since a JSON sender may write 1 for
    // 1.0.
    service.fetchRemote(QVariantMap{{QStringLiteral("configurations"),
                                     QVariantMap{{QStringLiteral("appRatingsScoreThreshold"), 1}}}},
                        platform::Error());
    EXPECT_FLOAT_EQ(remote.appRatingsScoreThreshold(), 1.0f);
}

TEST_F(RemoteFeatures, OtherRepliesAreFailuresAndAnEmptyDictionaryChangesNothing) {
    // Starts as true, so only a callback that reports failure can turn it to false.
    bool applied = true;
    service.fetchRemote(QVariantList{1, 2}, platform::Error(), [&](bool ok) { applied = ok; });
    EXPECT_FALSE(applied);
    EXPECT_FALSE(service.responseDict().has_value());

    // An empty dictionary is a valid reply. It is kept as an empty map, which differs from the
    // missing value left by the list above, and it writes nothing, so the tab size still reads its
    // registered 4.
    service.fetchRemote(QVariantMap(), platform::Error(), [&](bool ok) { applied = ok; });
    EXPECT_TRUE(applied);
    EXPECT_EQ(service.responseDict(), QVariantMap());
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Preferences TabSize")), 4);
}

// With consent the request names this machine; without it, only this launch.
TEST(RemoteFeatureService, TheRequestIdentifierFollowsConsent) {
    const QVariantMap named = RemoteFeatureService::requestParameters(true);
    EXPECT_EQ(named.keys(), QStringList{QStringLiteral("request_id")});
    EXPECT_EQ(named.value(QStringLiteral("request_id")).toString(), Environment::anonymousUserID());

    const QString anonymous =
        RemoteFeatureService::requestParameters(false).value(QStringLiteral("request_id")).toString();
    EXPECT_EQ(anonymous.size(), 32);
    EXPECT_NE(anonymous, Environment::anonymousUserID());
    // The second call shows that the anonymous identifier is drawn once and then reused, not made
    // anew for each request.
    EXPECT_EQ(RemoteFeatureService::requestParameters(false).value(QStringLiteral("request_id")).toString(),
              anonymous);
}

TEST(AppRatings, EvaluationAndStoredResult) {
    AppRatingsDefaults& record = freshSettings<AppRatingsDefaults>("AppUsagesEvaluationTest");
    RemoteDefaults& remote = freshSettings<RemoteDefaults>("RemoteDefaultsEvaluationTest");
    AppRatings ratings(record);
    // One list with all three kinds, used for the evaluations, the filtering and the quick
    // re-check below.
    const AppRatings::Qualifications qualifications{
        std::make_shared<Contributor>(QStringLiteral("DaysActive"), 0.5f),
        std::make_shared<Contributor>(QStringLiteral("Snippets"), 1.0f),
        std::make_shared<Stranger>(),
        std::make_shared<Disqualifier>(QStringLiteral("RecentCrash"), false, true),
    };

    const auto aborted = ratings.evaluate(0.6f, qualifications, {std::make_shared<Condition>(true)});
    EXPECT_EQ(aborted.classification, AppRatings::Classification::aborted);
    EXPECT_EQ(aborted.model, QStringLiteral("v2.2"));
    // An aborted run leaves the evaluation date alone, so it does not count as an evaluation when
    // the next one is considered.
    EXPECT_EQ(record.dateLastEvaluation(), Defaults::distantPast());

    const auto passed = ratings.evaluate(0.6f, qualifications, {std::make_shared<Condition>(false)});
    EXPECT_EQ(passed.classification, AppRatings::Classification::passed);
    // The mean of the contributors; the stranger counts for nothing.
    EXPECT_FLOAT_EQ(passed.summaryScore, 0.75f);
    // The whole text is compared, so wording, order and number format are all fixed here. The
    // stranger appears in neither list.
    EXPECT_EQ(passed.reportText(),
              QStringLiteral("- Model: v2.2\n"
                             "- Classification: passed\n"
                             "- Summary Score: 0.75 (threshold: 0.6)\n"
                             "- Disqualifiers: [\"RecentCrash\": \"Pass\"]\n"
                             "- Score Contributors: [\"DaysActive\": \"0.5\", \"Snippets\": \"1.0\"]"));
    EXPECT_FALSE(record.disqualified());
    EXPECT_GT(record.dateLastEvaluation(), Defaults::distantPast());
    // The stored score is compared with the threshold in force now, not the one used in the
    // evaluation: 0.75 passes at 0.6 and fails once the remote threshold rises to 0.9, with no new
    // evaluation in between.
    EXPECT_TRUE(AppRatings::storedEvaluationPassed(record, remote));
    remote.setAppRatingsScoreThreshold(0.9f);
    EXPECT_FALSE(AppRatings::storedEvaluationPassed(record, remote));

    // A disqualified result still stores its score, and a later disqualifier is still entered.
    const auto failed = ratings.evaluate(0.0f,
                                         {std::make_shared<Disqualifier>(QStringLiteral("A"), true, true),
                                          std::make_shared<Disqualifier>(QStringLiteral("B"), true, true),
                                          std::make_shared<Contributor>(QStringLiteral("C"), 1.5f)},
                                         {});
    // The mean of 1.5 is well above the threshold of 0.0, so the failure comes from the
    // disqualifiers alone.
    EXPECT_EQ(failed.classification, AppRatings::Classification::failed);
    EXPECT_EQ(failed.disqualifiers.value(QStringLiteral("B")), QStringLiteral("Disqualified"));
    EXPECT_FLOAT_EQ(record.summaryScore(), 1.5f);
    EXPECT_TRUE(record.disqualified());

    // With no contributors the score is 0, and reaching the threshold is enough: 0 passes at 0.0
    // but fails at 0.01 below.
    const auto empty = ratings.evaluate(0.0f, {}, {});
    EXPECT_EQ(empty.classification, AppRatings::Classification::passed);
    EXPECT_TRUE(
        empty.reportText().endsWith(QStringLiteral("- Disqualifiers: [:]\n- Score Contributors: [:]")));
    EXPECT_EQ(ratings.evaluate(0.01f, {}, {}).classification, AppRatings::Classification::failed);

    // Filtering goes by identifier and keeps the order of the rest. "None" matches nothing and is
    // ignored, so one of the four entries is dropped and "Snippets" moves to the front.
    const auto withoutDays = AppRatings::withoutDisabled(
        qualifications, QStringList{QStringLiteral("DaysActive"), QStringLiteral("None")});
    EXPECT_EQ(withoutDays.size(), 3);
    EXPECT_EQ(withoutDays.first()->identifier(), QStringLiteral("Snippets"));

    EXPECT_TRUE(ratings.reevaluate(qualifications));
    EXPECT_FALSE(ratings.reevaluate({std::make_shared<Disqualifier>(QStringLiteral("Now"), true, true)}));
    // Disqualified but not re-evaluable, so its verdict is skipped and the re-check passes. The
    // line above differs in that flag and fails.
    EXPECT_TRUE(ratings.reevaluate({std::make_shared<Disqualifier>(QStringLiteral("Fixed"), true, false)}));
}

TEST(AppRatings, SharedArithmetic) {
    const QList<float> xs{10, 15, 20, 60, 100};
    const QList<float> ys{-0.5f, 0.0f, 0.5f, 1.0f, 1.5f};
    // Values between two points are interpolated linearly: 30 lies a quarter of the way from 20 to
    // 60, so the result is 0.5 + 0.25 * 0.5 = 0.625. Values outside the range take the nearest
    // end, so 0 gives -0.5 and 400 gives 1.5.
    const struct {
        float x;
        float expected;
    } lookups[] = {{10, -0.5f}, {0, -0.5f}, {30, 0.625f}, {100, 1.5f}, {400, 1.5f}, {12.5f, -0.25f}};
    for (const auto& lookup : lookups)
        EXPECT_FLOAT_EQ(AppRatings::interpolate(lookup.x, xs, ys), lookup.expected) << lookup.x;
    EXPECT_FLOAT_EQ(AppRatings::interpolate(13, {0, 10, 20, 50, 100}, ys), 0.15f);
    // Lists of different lengths, or empty ones, give 0 instead of reading past an end. A single
    // point gives its own value for an x that lies elsewhere.
    EXPECT_EQ(AppRatings::interpolate(13, {0, 10}, ys), 0.0f);
    EXPECT_EQ(AppRatings::interpolate(13, {}, {}), 0.0f);
    EXPECT_EQ(AppRatings::interpolate(13, {50}, {0.25f}), 0.25f);

    // The sum is divided by the count and rounded to two decimals: 2.4999 / 3 = 0.8333 becomes
    // 0.83. The tie at -0.125 must become -0.12, not -0.13, and a count of 0 gives 0 instead of a
    // division by zero.
    EXPECT_FLOAT_EQ(AppRatings::summaryScore(0.8333f * 3, 3), 0.83f);
    EXPECT_FLOAT_EQ(AppRatings::summaryScore(-0.125f * 4, 4), -0.12f);
    EXPECT_EQ(AppRatings::summaryScore(5, 0), 0.0f);

    // Whole numbers keep one decimal, and the others show no float noise: 0.15f must print as
    // 0.15, although the nearest float is not exactly that.
    for (const auto& [value, text] : {std::pair{1.0f, "1.0"},
                                      {0.5f, "0.5"},
                                      {-0.5f, "-0.5"},
                                      {0.625f, "0.625"},
                                      {0.15f, "0.15"},
                                      {0.83f, "0.83"},
                                      {-2.0f, "-2.0"}})
        EXPECT_EQ(AppRatings::scoreText(value), QString::fromLatin1(text));

    // Taken once and passed in, so that the case of exactly 30 days cannot drift while the test
    // runs. That limit is still inside the window; a time in the future is outside, as is the
    // distant past that stands for "never".
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_TRUE(AppRatings::withinLastDays(30, now.addDays(-29), now));
    EXPECT_FALSE(AppRatings::withinLastDays(30, now.addDays(-31), now));
    EXPECT_TRUE(AppRatings::withinLastDays(30, now.addDays(-30), now));
    EXPECT_FALSE(AppRatings::withinLastDays(30, now.addSecs(3600), now));
    EXPECT_FALSE(AppRatings::withinLastDays(30, Defaults::distantPast(), now));
}

// Supplies the real rules with facts the test can change. The sources read the fixture's fields
// each time they are called, so a test can alter the library, preferences or device count after
// the ratings object is built and see the effect at the next call. The ratings object is declared
// last because makeSources() uses the members before it.
class AppRatingsRules : public ::testing::Test {
protected:
    AppRatings::Sources makeSources() {
        AppRatings::Sources made;
        made.record = &record;
        made.library = [this] { return library; };
        made.preferences = [this] { return preferences; };
        made.deviceCount = [this] { return devices; };
        return made;
    }
    // Builds the rule set on each call and picks one rule from it; the shared pointer keeps that
    // rule alive once the list is gone. An unknown identifier records a failure and gives null,
    // and the tests use the result directly, so they must pass names that TheRuleSet lists.
    std::shared_ptr<const AppRatings::Qualification> rule(const QString& identifier) {
        for (const auto& qualification : ratings.defaultQualifications()) {
            if (qualification->identifier() == identifier)
                return qualification;
        }
        ADD_FAILURE() << qPrintable(identifier);
        return nullptr;
    }
    // A record of each test's own: settings objects live as long as the process.
    AppRatingsDefaults& record = Defaults::instance<AppRatingsDefaults>(
        QStringLiteral("AppUsages") +
        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // An empty optional means there is no library to ask, which the rules treat differently from a
    // library whose counts are all zero.
    std::optional<AppRatings::LibraryFacts> library = AppRatings::LibraryFacts{};
    AppRatings::PreferenceFacts preferences;
    qint64 devices = 0;
    AppRatings ratings{makeSources()};
};

TEST_F(AppRatingsRules, TheRuleSet) {
    QStringList identifiers;
    for (const auto& qualification : ratings.defaultQualifications())
        identifiers.append(qualification->identifier());
    // The order is part of the check: eleven disqualifiers, then four contributors, each group
    // sorted by name. A new rule needs an entry here and new counts in
    // AFirstEvaluationAndTheWeekAfter.
    EXPECT_EQ(identifiers,
              (QStringList{"BackupRestoreDisqualifier", "CrashDisqualifier", "CustomLibrarySyncDisqualifier",
                           "DaysActiveDisqualifier", "FatalErrorDisqualifier", "GistDisqualifier",
                           "HelpViewedDisqualifier", "ManualBackupDisqualifier", "RemoteUpdateDisqualifier",
                           "SnippetCountDisqualifier", "SubmitFeedbackDisqualifier",
                           "DaysActiveScoreContributor", "LibraryScoreContributor",
                           "PreferencesScoreContributor", "SnippetsCountScoreContributor"}));

    const QDateTime now = QDateTime::currentDateTime();
    // A crash 29 days ago still disqualifies and one 31 days ago does not. A date in the future,
    // as after a clock change, must not disqualify either.
    record.setDateLastCrash(now.addDays(-29));
    EXPECT_TRUE(rule("CrashDisqualifier")->isDisqualified());
    record.setDateLastCrash(now.addDays(-31));
    EXPECT_FALSE(rule("CrashDisqualifier")->isDisqualified());
    record.setDateLastCrash(now.addDays(2));
    EXPECT_FALSE(rule("CrashDisqualifier")->isDisqualified());
    // The windows differ by rule: a fatal error still counts after 179 days, while opening the
    // help no longer counts after 15.
    record.setDateLastFatalError(now.addDays(-179));
    EXPECT_TRUE(rule("FatalErrorDisqualifier")->isDisqualified());
    record.setDateLastOpenHelp(now.addDays(-15));
    EXPECT_FALSE(rule("HelpViewedDisqualifier")->isDisqualified());

    // Library points: the larger of folders and tags, smart groups, a shortcut.
    library = AppRatings::LibraryFacts{10, 0, 3, 9, 0, 1};
    EXPECT_EQ(AppRatings::libraryPoints(*library), 3);
    // Three points score 0.75, while a library with no points scores below zero and so pulls the
    // mean down.
    EXPECT_FLOAT_EQ(rule("LibraryScoreContributor")->score(), 0.75f);
    library = AppRatings::LibraryFacts{};
    EXPECT_FLOAT_EQ(rule("LibraryScoreContributor")->score(), -0.5f);
    EXPECT_FLOAT_EQ(rule("SnippetsCountScoreContributor")->score(), -0.5f);
    EXPECT_EQ(AppRatings::libraryPoints({0, 0, 15, 0, 6, 1}), 7);

    // Gists and snippet count, and their answers without a library.
    library = AppRatings::LibraryFacts{10, 6, 0, 0, 0, 0};
    // Six gists among ten snippets disqualify; five among ten do not.
    EXPECT_TRUE(rule("GistDisqualifier")->isDisqualified());
    library->gistSnippetCount = 5;
    EXPECT_FALSE(rule("GistDisqualifier")->isDisqualified());
    EXPECT_FALSE(rule("SnippetCountDisqualifier")->isDisqualified());
    library->snippetCount = 5;
    EXPECT_TRUE(rule("SnippetCountDisqualifier")->isDisqualified());
    // With no library the two disqualifiers hold, but the two contributors give 0.0 and not the
    // -0.5 of an empty library.
    library.reset();
    EXPECT_TRUE(rule("GistDisqualifier")->isDisqualified());
    EXPECT_TRUE(rule("SnippetCountDisqualifier")->isDisqualified());
    EXPECT_EQ(rule("LibraryScoreContributor")->score(), 0.0f);
    EXPECT_EQ(rule("SnippetsCountScoreContributor")->score(), 0.0f);

    // Preference points.
    preferences.alfredWorkflowUsedTimes = 29;
    preferences.activeLanguageCount = 15;
    // 29 uses of the workflow together with 15 languages earn two points. Below, 30 uses earn the
    // same two on their own, so the step lies between 29 and 30.
    EXPECT_EQ(AppRatings::preferencePoints(preferences), 2);
    EXPECT_FLOAT_EQ(rule("PreferencesScoreContributor")->score(), 1.0f);
    AppRatings::PreferenceFacts alfred;
    alfred.alfredWorkflowUsedTimes = 30;
    EXPECT_EQ(AppRatings::preferencePoints(alfred), 2);
    AppRatings::PreferenceFacts predicate;
    // A predicate that looks for an empty text earns nothing, unlike the one with 'x' below, which
    // brings six points together with the three switches.
    predicate.assistantCustomPredicate = QStringLiteral("title CONTAINS ''");
    EXPECT_EQ(AppRatings::preferencePoints(predicate), 0);
    predicate.assistantCustomPredicate = QStringLiteral("title CONTAINS 'x'");
    predicate.hasMainWindowShortcut = predicate.hasMenubarShortcut = predicate.launchAtLogin = true;
    EXPECT_EQ(AppRatings::preferencePoints(predicate), 6);
    // Back to no points, which for preferences still scores 0.5; unlike an empty library,
    // untouched preferences do not lower the score below zero.
    preferences = {};
    EXPECT_FLOAT_EQ(rule("PreferencesScoreContributor")->score(), 0.5f);

    // A folder of the user's choosing used by several machines.
    preferences.hasLibraryLocationBookmark = true;
    // The rule needs the chosen folder, at least two devices and iCloud sync switched off. One
    // device does not trigger it, and turning sync on lifts it again even with two.
    devices = 1;
    EXPECT_FALSE(rule("CustomLibrarySyncDisqualifier")->isDisqualified());
    devices = 2;
    EXPECT_TRUE(rule("CustomLibrarySyncDisqualifier")->isDisqualified());
    preferences.iCloudSyncEnabled = true;
    EXPECT_FALSE(rule("CustomLibrarySyncDisqualifier")->isDisqualified());
}

// The first launch: too few days of use fails the evaluation, and the next launches within a
// week do not evaluate again. The quick re-check ignores the rules that are not re-evaluable.
TEST_F(AppRatingsRules, AFirstEvaluationAndTheWeekAfter) {
    // The record starts with no days of use, which is what the days rule must object to.
    library = AppRatings::LibraryFacts{20, 0, 4, 2, 1, 0};
    const auto first =
        ratings.evaluate(0.6f, ratings.defaultQualifications(), ratings.defaultRunConditions());
    EXPECT_EQ(first.classification, AppRatings::Classification::failed);
    EXPECT_EQ(first.disqualifiers.value(QStringLiteral("DaysActiveDisqualifier")),
              QStringLiteral("Disqualified"));
    // All rules are entered in the result, even though one disqualifier already settles the
    // outcome.
    EXPECT_EQ(first.disqualifiers.size(), 11);
    EXPECT_EQ(first.scoreContributors.size(), 4);
    // Nothing has changed except that the first run stored its date. The default run conditions
    // see that date and abort; evaluate() without them would run again.
    const auto again =
        ratings.evaluate(0.6f, ratings.defaultQualifications(), ratings.defaultRunConditions());
    EXPECT_EQ(again.classification, AppRatings::Classification::aborted);

    record.setDaysActive(100);
    // Two snippets would disqualify in a full evaluation, as five already do in TheRuleSet. The
    // re-check still passes because that rule is not re-evaluable, whereas the feedback sent below
    // is noticed at once.
    library->snippetCount = 2;
    EXPECT_TRUE(ratings.reevaluate(ratings.defaultQualifications()));
    record.setDateLastSubmitFeedback(QDateTime::currentDateTime());
    EXPECT_FALSE(ratings.reevaluate(ratings.defaultQualifications()));
}

// Collects the finished events in a list instead of sending them. Both callbacks read the
// fixture's fields when called, so a test can withdraw consent midway. The helper is declared
// after the analytics manager it reports to.
class SearchAnalytics : public ::testing::Test {
protected:
    SearchAnalytics() {
        analytics.setConsentProvider([this] { return consent; });
        analytics.setSender([this](const AnalyticsReport& report) { reports.append(report); });
    }
    // Joins the three properties into one text for comparison. The index must be in range, so
    // tests check the number of reports with ASSERT_EQ first.
    QString describe(int i) const {
        const AnalyticsProperties& p = reports.at(i).properties;
        return p.value(QStringLiteral("medium")) + QLatin1Char('/') + p.value(QStringLiteral("filter")) +
               QLatin1Char('/') + p.value(QStringLiteral("action"));
    }
    bool consent = true;
    QList<AnalyticsReport> reports;
    AnalyticsManager analytics{std::make_shared<QueuedAnalyticsServiceClient>()};
    SearchSessionAnalyticsHelper helper{analytics};
};

using Medium = SearchSessionAnalyticsHelper::Medium;
using Action = SearchSessionAnalyticsHelper::Action;

TEST_F(SearchAnalytics, ASessionIsOneSearchEvent) {
    helper.startSession(Medium::MainWindow);
    helper.recordFilterUsageForCurrentSessionWith(Medium::MainWindow);
    helper.startSession(Medium::MainWindow); // a second start keeps the session
    helper.startSession(Medium::Assistant);
    // An open Assistant session swallows this single event, so no report with the action Copy
    // appears below.
    helper.trackSingleSession(Medium::Assistant, Action::Copy, false); // the assistant is searching
    helper.trackSingleSession(Medium::CustomLink, Action::List, true);
    helper.endSession(Medium::MainWindow);
    // The session is already closed, so this second end sends nothing. Recording a filter for a
    // medium with no session, on the next line, has no effect either.
    helper.endSession(Medium::MainWindow);
    helper.recordFilterUsageForCurrentSessionWith(Medium::AlfredWorkflow);
    EXPECT_TRUE(helper.hasOpenSession(Medium::Assistant));
    helper.endSession(Medium::Assistant);

    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports[0].name, QStringLiteral("Search"));
    // Reports come in the order they are sent: the single Custom Link event goes out at once,
    // while Main Window waits for its session to end. Its filter reads Yes because the second
    // start did not reset what was recorded before it.
    EXPECT_EQ(describe(0), QStringLiteral("Custom Link/Yes/List"));
    EXPECT_EQ(describe(1), QStringLiteral("Main Window/Yes/List"));
    EXPECT_EQ(describe(2), QStringLiteral("Assistant/No/List"));

    // Without consent a session still closes, and its event is dropped.
    consent = false;
    helper.startSession(Medium::AlfredWorkflow);
    helper.endSession(Medium::AlfredWorkflow);
    EXPECT_FALSE(helper.hasOpenSession(Medium::AlfredWorkflow));
    EXPECT_EQ(reports.size(), 3);
}

TEST_F(SearchAnalytics, AssistantActions) {
    // The first number selects the action and the second the source: 1 and 0 give CopyToClipboard
    // and NSTableViewRowAction, and source 2 on the next line gives DoubleClick. An unknown source
    // drops the whole event, which leaves two reports.
    AssistantAnalyticsHelper::trackAction(1, 0, analytics);
    AssistantAnalyticsHelper::trackQuickLookWithSource(2, analytics);
    AssistantAnalyticsHelper::trackAction(3, 6, analytics); // no such source
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].name, QStringLiteral("Assistant Action"));
    EXPECT_EQ(reports[0].properties.value(QStringLiteral("Description")), QStringLiteral("CopyToClipboard"));
    EXPECT_EQ(reports[0].properties.value(QStringLiteral("Key")), QStringLiteral("NSTableViewRowAction"));
    // Built from the two properties above, action first, joined by a hyphen.
    EXPECT_EQ(reports[0].properties.value(QStringLiteral("Combined")),
              QStringLiteral("CopyToClipboard-NSTableViewRowAction"));
    EXPECT_EQ(reports[1].properties.value(QStringLiteral("Combined")),
              QStringLiteral("QuickLook-DoubleClick"));
}
