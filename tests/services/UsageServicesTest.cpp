#include "QuilleryKit/Settings/Defaults.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "platform/foundation/UserDefaults.h"
#include "services/AnalyticsManager.h"
#include "services/AppRatings.h"
#include "services/AppRatingsDefaults.h"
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
    return Defaults::instance<T>(QString::fromLatin1(name));
}

struct Contributor : AppRatings::Qualification {
    QString name;
    float share;
    Contributor(QString n, float s) : name(std::move(n)), share(s) {}
    QString identifier() const override { return name; }
    float score() const override { return share; }
};

struct Disqualifier : AppRatings::Qualification {
    QString name;
    bool verdict;
    bool reevaluable;
    Disqualifier(QString n, bool v, bool r) : name(std::move(n)), verdict(v), reevaluable(r) {}
    QString identifier() const override { return name; }
    bool isDisqualifier() const override { return true; }
    bool isReevaluable() const override { return reevaluable; }
    bool disqualifies() const override { return verdict; }
};

struct Condition : AppRatings::RunCondition {
    bool value;
    explicit Condition(bool v) : value(v) {}
    QString identifier() const override { return QStringLiteral("Condition"); }
    bool holds() const override { return value; }
};

} // namespace

TEST(AppRatingsDefaults, AFreshRecordAndDaysOfUse) {
    AppRatingsDefaults& record = freshSettings<AppRatingsDefaults>("AppUsagesDaysTest");
    EXPECT_EQ(record.daysActive(), 0);
    EXPECT_EQ(record.timesCrashed(), 0);
    EXPECT_EQ(record.summaryScore(), 0.0f);
    EXPECT_TRUE(record.disqualified());
    EXPECT_EQ(record.dateLastCrash(), Defaults::distantPast());
    EXPECT_EQ(record.dateLastInvitedToRate(), Defaults::distantPast());
    EXPECT_TRUE(record.didCompleteLegacyDefaultsMigration());

    const QDateTime morning(QDate(2026, 3, 2), QTime(9, 0));
    record.logActiveDay(morning);
    record.logActiveDay(morning.addSecs(3600 * 8));
    EXPECT_EQ(record.daysActive(), 1);
    record.logActiveDay(QDateTime(QDate(2026, 3, 3), QTime(0, 5)));
    EXPECT_EQ(record.daysActive(), 2);
}

TEST(AppRatingsDefaults, TakesOverTheLegacyKeysOnce) {
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    const QDateTime crash = QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9), Qt::UTC);
    defaults.setObject(crash, QStringLiteral("AppRatingsLastCrashDate"));
    defaults.setString(QStringLiteral("not a date"), QStringLiteral("AppRatingsLastHelpViewDate"));
    defaults.setInteger(12, QStringLiteral("AppRatingsUsageDays"));

    AppRatingsDefaults& record = freshSettings<AppRatingsDefaults>("AppUsagesMigrationTest");
    EXPECT_EQ(record.dateLastCrash(), crash);
    EXPECT_EQ(record.dateLastOpenHelp(), Defaults::distantPast());
    EXPECT_EQ(record.daysActive(), 12);
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("AppRatingsLastCrashDate")).isValid());
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("AppRatingsLastHelpViewDate")).isValid());
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("AppRatingsUsageDays")).isValid());

    defaults.setString(QStringLiteral("twelve"), QStringLiteral("AppRatingsUsageDays"));
    AppRatingsDefaults& textual = freshSettings<AppRatingsDefaults>("AppUsagesMigrationTextTest");
    EXPECT_EQ(textual.daysActive(), 0);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("AppRatingsUsageDays")), QStringLiteral("twelve"));
    defaults.removeObjectForKey(QStringLiteral("AppRatingsUsageDays"));
}

// Each launch leaves "not quit normally" behind; a normal quit puts it back. Finding it at the next
// launch counts one crash, however often it is looked at in that launch.
TEST(AnalyticsManager, CountsARunThatDidNotQuitNormally) {
    StateDefaults& state = freshSettings<StateDefaults>("StateDefaultsCrashTest");
    AppRatingsDefaults& record = freshSettings<AppRatingsDefaults>("AppUsagesCrashTest");

    AnalyticsManager firstLaunch;
    firstLaunch.performCrashBookkeeping(state, record);
    EXPECT_FALSE(firstLaunch.didCrashInLastSession());
    EXPECT_FALSE(state.didQuitNormally());
    EXPECT_EQ(record.timesCrashed(), 0);

    AnalyticsManager afterAKill;
    afterAKill.performCrashBookkeeping(state, record);
    afterAKill.performCrashBookkeeping(state, record);
    EXPECT_TRUE(afterAKill.didCrashInLastSession());
    EXPECT_EQ(record.timesCrashed(), 1);
    EXPECT_GT(record.dateLastCrash(), Defaults::distantPast());

    state.setDidQuitNormally(true);
    AnalyticsManager afterAQuit;
    afterAQuit.performCrashBookkeeping(state, record);
    EXPECT_FALSE(afterAQuit.didCrashInLastSession());
    EXPECT_EQ(record.timesCrashed(), 1);
}

class RemoteFeatures : public ::testing::Test {
protected:
    RemoteFeatures() : defaults(home.path() + QStringLiteral("/defaults.plist")) {
        defaults.registerDefaults({{QStringLiteral("Preferences TabSize"), 4}});
    }
    QTemporaryDir home;
    platform::UserDefaults defaults;
    RemoteDefaults& remote = freshSettings<RemoteDefaults>("RemoteDefaultsTest");
    RemoteFeatureService service{defaults, remote};
};

TEST_F(RemoteFeatures, ADictionaryReplyIsKeptAndApplied) {
    EXPECT_FLOAT_EQ(remote.appRatingsScoreThreshold(), 0.6f);
    const QVariantMap reply{
        {QStringLiteral("defaults"), QVariantMap{{QStringLiteral("Preferences TabSize"), 2},
                                                 {QStringLiteral("User DesignatedLibraryPathString"),
                                                  QStringLiteral("/somewhere/else")}}},
        {QStringLiteral("flags"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("configurations"), QVariantMap{{QStringLiteral("appRatingsScoreThreshold"), 0.8},
                                                       {QStringLiteral("disableAppRatingsUI"), true},
                                                       {QStringLiteral("noSuchProperty"), 1}}},
    };
    bool applied = false;
    service.fetchRemote(reply, platform::Error(), [&](bool ok) { applied = ok; });
    EXPECT_TRUE(applied);
    EXPECT_EQ(service.responseDict(), reply);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Preferences TabSize")), 2);
    // Only settings of the registration table may be changed from afar.
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("User DesignatedLibraryPathString")).isValid());
    EXPECT_EQ(remote.featureFlags(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FLOAT_EQ(remote.appRatingsScoreThreshold(), 0.8f);
    EXPECT_TRUE(remote.disableAppRatingsUI());
}

TEST_F(RemoteFeatures, OtherRepliesAreFailuresAndAnEmptyDictionaryChangesNothing) {
    bool applied = true;
    service.fetchRemote(QVariantList{1, 2}, platform::Error(), [&](bool ok) { applied = ok; });
    EXPECT_FALSE(applied);
    EXPECT_FALSE(service.responseDict().has_value());

    service.fetchRemote(QVariantMap(), platform::Error(), [&](bool ok) { applied = ok; });
    EXPECT_TRUE(applied);
    EXPECT_EQ(service.responseDict(), QVariantMap());
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Preferences TabSize")), 4);

    const QVariantMap request = RemoteFeatureService::requestParameters();
    EXPECT_EQ(request.keys(), QStringList{QStringLiteral("request_id")});
    EXPECT_EQ(request.value(QStringLiteral("request_id")).toString().size(), 32);
}

TEST(AppRatings, EvaluationAndStoredResult) {
    AppRatingsDefaults& record = freshSettings<AppRatingsDefaults>("AppUsagesEvaluationTest");
    RemoteDefaults& remote = freshSettings<RemoteDefaults>("RemoteDefaultsEvaluationTest");
    AppRatings ratings(record);
    const AppRatings::Qualifications qualifications{
        std::make_shared<Contributor>(QStringLiteral("DaysActive"), 0.5f),
        std::make_shared<Contributor>(QStringLiteral("Snippets"), 0.25f),
        std::make_shared<Disqualifier>(QStringLiteral("RecentCrash"), false, true),
    };

    const auto aborted = ratings.evaluate(0.6f, qualifications, {std::make_shared<Condition>(true)});
    EXPECT_EQ(aborted.classification, AppRatings::EvaluationResult::Classification::Aborted);
    EXPECT_EQ(record.dateLastEvaluation(), Defaults::distantPast());

    const auto passed = ratings.evaluate(0.6f, qualifications, {std::make_shared<Condition>(false)});
    EXPECT_EQ(passed.classification, AppRatings::EvaluationResult::Classification::Passed);
    EXPECT_FLOAT_EQ(passed.summaryScore, 0.75f);
    EXPECT_FALSE(record.disqualified());
    EXPECT_TRUE(AppRatings::storedEvaluationPassed(record, remote));
    remote.setAppRatingsScoreThreshold(0.9f);
    EXPECT_FALSE(AppRatings::storedEvaluationPassed(record, remote));

    const auto withoutDays =
        AppRatings::withoutDisabled(qualifications, QStringList{QStringLiteral("DaysActive")});
    EXPECT_EQ(ratings.evaluate(0.6f, withoutDays, {}).classification,
              AppRatings::EvaluationResult::Classification::Failed);

    EXPECT_TRUE(ratings.reevaluate(qualifications));
    EXPECT_FALSE(ratings.reevaluate({std::make_shared<Disqualifier>(QStringLiteral("Now"), true, true)}));
    EXPECT_TRUE(ratings.reevaluate({std::make_shared<Disqualifier>(QStringLiteral("Fixed"), true, false)}));
}

TEST(SearchSessionAnalyticsHelper, OneSessionIsOneSearchEvent) {
    AnalyticsManager analytics;
    analytics.setConsentProvider([] { return true; });
    QList<AnalyticsReport> reports;
    analytics.setSender([&](const AnalyticsReport& report) { reports.append(report); });
    SearchSessionAnalyticsHelper helper(analytics);
    helper.trackSingleSession(SearchSessionAnalyticsHelper::Medium::CustomLink,
                              SearchSessionAnalyticsHelper::Action::List, true);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].name, QStringLiteral("Search"));
    EXPECT_EQ(reports[0].properties.value(QStringLiteral("medium")), QStringLiteral("Custom Link"));
    EXPECT_EQ(reports[0].properties.value(QStringLiteral("action")), QStringLiteral("List"));
    EXPECT_EQ(reports[0].properties.value(QStringLiteral("filter")), QStringLiteral("Yes"));
}
