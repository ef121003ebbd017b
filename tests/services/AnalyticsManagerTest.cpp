/*
 * Checks what AnalyticsManager lets out as events, error reports and exceptions, and what the
 * client beneath it queues or posts. The fixture gives two places to look: a replaced sender that
 * appends reports to a list, and the client's own waitingReports(). Consent is a plain flag which
 * the manager reads through a provider, so a test can flip it between calls. Results are checked
 * right after the calls return, without an event loop; one test starts a thread, to race two crash
 * signals. Expected texts are spelled out in full, so a changed report name, key or message format
 * shows up here.
 */
#include "services/AnalyticsManager.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Settings/Defaults.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "services/AppRatingsDefaults.h"
#include "services/QueuedAnalyticsServiceClient.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// Collects reports in the order they were sent. The sender holds a plain pointer to this object,
// so a Capture must outlive the manager that was given its sender, and a copy of it would not
// receive later reports.
struct Capture {
    QList<AnalyticsReport> reports;
    AnalyticsManager::Sender sender() {
        return [this](const AnalyticsReport& r) { reports.append(r); };
    }
};

using Service = AnalyticsServiceClient::Service;

// Members are destroyed in reverse order: the manager goes first, while the client, the capture
// and the flag that its callbacks reach are still there. Keep it last when adding members.
class AnalyticsManagerTest : public ::testing::Test {
protected:
    AnalyticsManagerTest() {
        manager.setSender(capture.sender());
        manager.setConsentProvider([this] { return consent; });
    }
    bool consent = true;
    Capture capture;
    std::shared_ptr<QueuedAnalyticsServiceClient> client = std::make_shared<QueuedAnalyticsServiceClient>();
    // The client is shared with the tests, which use it to look at the queue and to call the
    // client past the manager.
    AnalyticsManager manager{client};
};

// Finds the first attachment with this file name, or null when there is none. The pointer leads
// into the report's own list, so it holds only while that report is alive and its attachments are
// unchanged.
const AnalyticsAttachment* attachment(const AnalyticsReport& report, const QString& name) {
    for (const AnalyticsAttachment& a : report.attachments) {
        if (a.fileName == name)
            return &a;
    }
    return nullptr;
}

} // namespace

// Events and error reports alike leave only with the user's consent; without it the client's
// services are switched off as well.
TEST_F(AnalyticsManagerTest, NothingIsReportedWithoutConsent) {
    AnalyticsManager fresh(client); // no consent provider: the user has not been asked
    EXPECT_FALSE(fresh.sendUsage());
    // With a sender in place a report that slipped through would land in the capture; without one
    // the empty list below would prove nothing about consent.
    fresh.setSender(capture.sender());
    fresh.track(QStringLiteral("Anything"));
    fresh.trackError(errorWithCode(1));
    EXPECT_TRUE(capture.reports.isEmpty());

    consent = false;
    // Asked to start while consent is refused, the service has to stay off. The five calls after
    // it then cover the manager's separate entry points for events, errors and exceptions.
    manager.setUpUsageService();
    EXPECT_FALSE(manager.isAnalyticsServiceStarted());
    manager.track(AnalyticsName::BackupMigration);
    manager.trackError(errorWithCode(1));
    manager.trackCustomError(QStringLiteral("T"), QStringLiteral("m"));
    manager.trackException(std::runtime_error("x"));
    manager.trackException(QStringLiteral("NSRangeException"), QStringLiteral("out of range"), {});
    EXPECT_TRUE(capture.reports.isEmpty());
    // These two go straight to the client and so pass by the manager's own consent check. The
    // queue stays empty only if the client's services are off too.
    client->trackEvent(QStringLiteral("Direct"), {});
    client->trackError({QStringLiteral("T"), QString(), {}}, {}, {});
    EXPECT_TRUE(client->waitingReports().isEmpty());

    // Consent given later starts the usage service once; taking it back switches both off.
    consent = true;
    // The flag is set first, so that the provider and the argument agree whichever of them the
    // manager goes by.
    manager.usageConsentDidChange(true);
    EXPECT_TRUE(manager.isAnalyticsServiceStarted());
    manager.track(AnalyticsName::Launch);
    manager.trackCustomError(QStringLiteral("T"), QStringLiteral("m"));
    // The queue was empty before, so two means one event and one error: both services are on, and
    // each call was queued once.
    EXPECT_EQ(client->waitingReports().size(), 2);
    consent = false;
    manager.usageConsentDidChange(false);
    // Still two after these calls: the client takes nothing new, while the reports queued under
    // the earlier consent are not counted out of the queue.
    client->trackEvent(QStringLiteral("Direct"), {});
    client->trackError({QStringLiteral("T"), QString(), {}}, {}, {});
    EXPECT_EQ(client->waitingReports().size(), 2);
}

TEST_F(AnalyticsManagerTest, CommonPropertiesCannotBeOverridden) {
    const AnalyticsProperties common = AnalyticsManager::commonEventProperties();
    // The comparison covers the order as well, so a new common key has to be added to this list at
    // its sorted place.
    EXPECT_EQ(common.keys(),
              (QStringList{"AnonymousUserID", "Build", "DeveloperDevice", "Device", "Locale", "MacOS"}));
    EXPECT_EQ(common.value(QStringLiteral("AnonymousUserID")), Environment::anonymousUserID());
    EXPECT_EQ(common.value(QStringLiteral("Device")),
              Environment::hardwareModel() + "_" + Environment::codeType());

    // Three of these four keys are already taken: Locale and AnonymousUserID by the common
    // properties, Description by the description argument. Only Source is free, so it alone comes
    // through with the caller's value.
    manager.track(AnalyticsName::LibraryRepair, QStringLiteral("3 repaired"),
                  {{QStringLiteral("Locale"), QStringLiteral("xx_XX")},
                   {QStringLiteral("AnonymousUserID"), QStringLiteral("someone")},
                   {QStringLiteral("Description"), QStringLiteral("mine")},
                   {QStringLiteral("Source"), QStringLiteral("caller")}});
    manager.track(QStringLiteral("Plain"));

    ASSERT_EQ(capture.reports.size(), 2);
    const AnalyticsReport& first = capture.reports.at(0);
    EXPECT_EQ(first.kind, AnalyticsReport::Kind::Event);
    EXPECT_EQ(first.name, QStringLiteral("Library Repair v2"));
    AnalyticsProperties expected = common;
    expected.insert(QStringLiteral("Description"), QStringLiteral("3 repaired"));
    expected.insert(QStringLiteral("Source"), QStringLiteral("caller"));
    // Comparing the whole map finds both an overridden value and a key too many.
    EXPECT_EQ(first.properties, expected);
    // A call without a description adds no Description key at all, not even an empty one.
    EXPECT_EQ(capture.reports.at(1).properties, common);
}

TEST(AnalyticsManager, ErrorMessagesChainTheirUnderlyingErrors) {
    const platform::Error plain = errorWithCode(3, QStringLiteral("The file is damaged."));
    // The form is the domain and code in brackets, then the description without its closing full
    // stop.
    EXPECT_EQ(AnalyticsManager::errorMessage(plain), QStringLiteral("[Quillery 3] The file is damaged"));

    // Dots are placed at both ends of the description to show that both are trimmed: "..No such
    // file." becomes "No such file". The reason and the suggestion lose their closing dot in the
    // same way.
    const platform::Error posix(
        platform::Error::PosixDomain, 2,
        {{platform::Error::LocalizedDescriptionKey, QStringLiteral("..No such file.")},
         {platform::Error::LocalizedFailureReasonKey, QStringLiteral("It is gone.")},
         {platform::Error::LocalizedRecoverySuggestionKey, QStringLiteral("Look elsewhere.")}});
    const platform::Error chained =
        errorWithCode(113, QStringLiteral("Saving failed."), QString(), QString(), posix);
    // The outer error comes first and " << " leads to the one beneath it. Reason and Suggestion
    // follow the description they belong to, each behind a semicolon, and are left out for the
    // outer error, which has none.
    EXPECT_EQ(
        AnalyticsManager::errorMessage(chained),
        QStringLiteral("[Quillery 113] Saving failed << [NSPOSIXErrorDomain 2] No such file; Reason=It is "
                       "gone; Suggestion=Look elsewhere"));
}

TEST_F(AnalyticsManagerTest, ErrorsAreReportedUnderTheirTraceWithUserInfo) {
    const platform::Error error =
        errorWithCode(113, QStringLiteral("Saving failed."), QString(), QString(),
                      platform::Error(platform::Error::CocoaDomain, 4),
                      {QYErrorRecoveryOption(QStringLiteral("Retry"), [] { return true; })});
    // The dump is fetched while a report is put together, so the provider has to be set before the
    // error is tracked.
    manager.setPreferencesDumpProvider([] { return QStringLiteral("Preferences ShowSidebar = 1"); });
    manager.trackError(error, QStringLiteral("ignored"),
                       {{QStringLiteral("Site"), QStringLiteral("save")},
                        {platform::Error::LocalizedDescriptionKey, QStringLiteral("caller's")}});

    ASSERT_EQ(capture.reports.size(), 1);
    const AnalyticsReport& report = capture.reports.first();
    EXPECT_EQ(report.kind, AnalyticsReport::Kind::HandledError);
    // The trace joins domain and code of each error with a dot, from the outside in: "Quillery
    // 113", then "NSCocoaErrorDomain 4". The description passed as "ignored" appears neither here
    // nor among the properties.
    EXPECT_EQ(report.name, QStringLiteral("Quillery 113.NSCocoaErrorDomain 4"));
    EXPECT_EQ(report.message, AnalyticsManager::errorMessage(error));
    // The error's own entries replace the caller's.
    EXPECT_EQ(report.properties.value(platform::Error::LocalizedDescriptionKey),
              QStringLiteral("Saving failed."));
    // Only Retry was given to the error; Cancel is part of its recovery options all the same, and
    // the titles are joined into one text.
    EXPECT_EQ(report.properties.value(platform::Error::LocalizedRecoveryOptionsKey),
              QStringLiteral("Retry, Cancel"));
    EXPECT_EQ(report.properties.value(QStringLiteral("Site")), QStringLiteral("save"));
    EXPECT_EQ(report.properties.value(QStringLiteral("AnonymousUserID")), Environment::anonymousUserID());
    EXPECT_FALSE(report.properties.contains(QStringLiteral("Description")));
    // Must hold before the attachments are read by index below, where their order counts too.
    ASSERT_EQ(report.attachments.size(), 2);
    EXPECT_EQ(report.attachments.at(0).fileName, QStringLiteral("Preferences.txt"));
    // The environment text comes first, then a blank line, then the provider's dump unchanged.
    EXPECT_EQ(report.attachments.at(0).text,
              Environment::stringValue() + QStringLiteral("\n\nPreferences ShowSidebar = 1"));
    EXPECT_EQ(report.attachments.at(1).fileName, QStringLiteral("Logs.txt"));
}

TEST_F(AnalyticsManagerTest, ExceptionsCarryTheirNameReasonAndCallStack) {
    // Frame 0 belongs to libc, frames 1 and 2 to the program. The first frame of the program is
    // the one wanted, so main in frame 2 must not be picked.
    const QStringList stack{
        QStringLiteral("0   libc.so.6    0x00007f0000000001 abort + 10"),
        QStringLiteral("1   quillery     0x0000555500000002 QYDataCenter::save() + 52"),
        QStringLiteral("2   quillery     0x0000555500000003 main + 7"),
    };
    // The reason is null here while the user info carries a "reason" of its own. The key has to be
    // missing from the report: user info cannot stand in for the exception's reason, though its
    // Index does come through.
    manager.trackException(QStringLiteral("NSRangeException"), QString(), stack,
                           {{QStringLiteral("reason"), QStringLiteral("from user info")},
                            {QStringLiteral("Index"), QStringLiteral("7")}});
    // The number 3 is the value that is not text, and the stack consists of a single libc frame;
    // the second report is checked for both.
    manager.trackException(QStringLiteral("NSGenericException"), QStringLiteral("bad"),
                           {QStringLiteral("0 libc abort")}, {{QStringLiteral("Count"), 3}});
    manager.trackException(std::out_of_range("index 7"));

    ASSERT_EQ(capture.reports.size(), 3);
    const AnalyticsReport& first = capture.reports.at(0);
    EXPECT_EQ(first.kind, AnalyticsReport::Kind::Exception);
    EXPECT_EQ(first.properties.value(QStringLiteral("type")), QStringLiteral("exception"));
    EXPECT_EQ(first.properties.value(QStringLiteral("name")), QStringLiteral("NSRangeException"));
    EXPECT_FALSE(first.properties.contains(QStringLiteral("reason")));
    EXPECT_EQ(first.properties.value(QStringLiteral("Index")), QStringLiteral("7"));
    EXPECT_EQ(first.properties.value(QStringLiteral("mostRelevantCallStack")),
              QStringLiteral("QYDataCenter::save() + 52"));
    const AnalyticsAttachment* symbols = attachment(first, QStringLiteral("CallStackSymbols.txt"));
    ASSERT_NE(symbols, nullptr);
    // The heading is the name, a space and the reason. With no reason the space remains, followed
    // by a blank line and the first frame as it was passed.
    EXPECT_TRUE(symbols->text.startsWith(QStringLiteral("NSRangeException \n\n0   libc.so.6")));
    // One more than the two that an error report carries: the call stack is added to them.
    EXPECT_EQ(first.attachments.size(), 3);

    // User info with a value that is not text is left out as a whole; no frame of ours, no key.
    const AnalyticsReport& second = capture.reports.at(1);
    EXPECT_FALSE(second.properties.contains(QStringLiteral("Count")));
    EXPECT_EQ(second.properties.value(QStringLiteral("reason")), QStringLiteral("bad"));
    EXPECT_FALSE(second.properties.contains(QStringLiteral("mostRelevantCallStack")));

    const AnalyticsReport& caught = capture.reports.at(2);
    EXPECT_EQ(caught.name, QStringLiteral("std::out_of_range"));
    EXPECT_EQ(caught.properties.value(QStringLiteral("reason")), QStringLiteral("index 7"));
    // No stack was passed with the C++ exception, so the attachment holds one gathered during the
    // call; the name to be found in it comes from those frames.
    EXPECT_TRUE(attachment(caught, QStringLiteral("CallStackSymbols.txt"))
                    ->text.contains(QStringLiteral("test_services")));
}

TEST(AnalyticsManager, MostRelevantCallStack) {
    // The name is matched with a capital letter as well. This frame has just three fields, so
    // nothing would be left after cutting number, module and address, and the line comes back
    // whole.
    EXPECT_EQ(
        AnalyticsManager::mostRelevantCallStack({QStringLiteral("x"), QStringLiteral("Quillery 0x1 f")}),
        QStringLiteral("Quillery 0x1 f"));
    // Runs of spaces count as one separator. The first three fields, "4", "quillery" and "0x1",
    // are cut, and the rest is joined again with single spaces.
    EXPECT_EQ(AnalyticsManager::mostRelevantCallStack({QStringLiteral("4  quillery  0x1  a  b  +  9")}),
              QStringLiteral("a b + 9"));
    EXPECT_EQ(AnalyticsManager::mostRelevantCallStack({QStringLiteral("0 libc 0x1 abort + 1")}), QString());
}

// The state record and the client may both report last run's crash, from two threads at once:
// it is counted once.
TEST(AnalyticsManager, RacingCrashSignalsCountOnce) {
    // Both records use suite names of their own, apart from those of other tests.
    StateDefaults& state = Defaults::instance<StateDefaults>(QStringLiteral("StateDefaultsRaceTest"));
    AppRatingsDefaults& record = Defaults::instance<AppRatingsDefaults>(QStringLiteral("AppUsagesRaceTest"));
    for (int round = 0; round < 20; ++round) {
        // Marks the last run as crashed again, so that the bookkeeping has something to count in
        // each round.
        state.setDidQuitNormally(false);
        // Read afresh in each round, so counts left from earlier rounds do not matter.
        const qint64 before = record.timesCrashed();
        // A new manager per round starts without the crash the previous one has already noted. The
        // record is handed over before the thread starts, since either side may be the first to
        // count.
        AnalyticsManager manager(std::make_shared<QueuedAnalyticsServiceClient>());
        manager.setCrashRecord(&record);
        std::thread client([&] { manager.setDidCrashInLastSession(); });
        manager.performCrashBookkeeping(state, record);
        // The thread uses the manager by reference, so it has to end before the results are read
        // and the manager goes out of scope.
        client.join();
        EXPECT_TRUE(manager.didCrashInLastSession());
        EXPECT_EQ(record.timesCrashed(), before + 1);
    }
}

TEST(QueuedAnalyticsServiceClient, KeepsAtMostItsStorageAndPostsOnlyToAnEndpoint) {
    QueuedAnalyticsServiceClient client;
    bool accepted = false;
    // The answer arrives before the call returns, as the next line reads it without waiting.
    client.setMaxStorageSize(AnalyticsManager::maximumStorageSize, [&](bool ok) { accepted = ok; });
    EXPECT_TRUE(accepted);
    client.start(QStringLiteral("secret"), {Service::Crashes, Service::Analytics});
    client.setEnabled(Service::Analytics, true);
    // 25 events with a payload of 1024 * 1024 characters each are more than the storage takes, so
    // some have to go.
    const QString big(1024 * 1024, QLatin1Char('x'));
    for (int i = 0; i < 25; ++i)
        client.trackEvent(QStringLiteral("E%1").arg(i), {{QStringLiteral("payload"), big}});
    const QList<QVariantMap> waiting = client.waitingReports();
    EXPECT_LE(client.waitingBytes(), AnalyticsManager::maximumStorageSize);
    // At most six of the 25 may be dropped. This guards against a client that empties its whole
    // queue on reaching the limit.
    EXPECT_GE(waiting.size(), 19);
    // The oldest went first.
    EXPECT_EQ(waiting.last().value(QStringLiteral("name")), QStringLiteral("E24"));
    EXPECT_NE(waiting.first().value(QStringLiteral("name")), QStringLiteral("E0"));

    QList<QPair<QString, QVariantMap>> posted;
    // The second argument takes the place of the real post, so no connection is made; it notes the
    // endpoint and the report it was given.
    QueuedAnalyticsServiceClient posting(QStringLiteral("http://127.0.0.1:1/reports"),
                                         [&](const QString& endpoint, const QVariantMap& report) {
                                             posted.append({endpoint, report});
                                         });
    posting.start(QStringLiteral("secret"), {Service::Analytics});
    posting.setEnabled(Service::Analytics, true);
    posting.trackEvent(QStringLiteral("Launch"), {});
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first().first, QStringLiteral("http://127.0.0.1:1/reports"));
    EXPECT_EQ(posted.first().second.value(QStringLiteral("appSecret")), QStringLiteral("secret"));
    // A report that was handed to the poster does not wait in the queue as well.
    EXPECT_TRUE(posting.waitingReports().isEmpty());
}

TEST(AnalyticsName, AllFiftyNineNames) {
    const QList<AnalyticsName> names = allAnalyticsNames();
    // Adding or removing a name means changing both counts. The set swallows duplicates, so two
    // names sharing one text would give 59 here but 58 below.
    EXPECT_EQ(names.size(), 59);
    QSet<QString> texts;
    for (AnalyticsName name : names)
        texts.insert(rawValue(name));
    EXPECT_EQ(texts.size(), 59);
    // These texts do not follow from the names of their enumerators: one ends in a version, one
    // has a colon, and one writes "Slowdown" as a single word.
    EXPECT_EQ(rawValue(AnalyticsName::LibraryRepair), QStringLiteral("Library Repair v2"));
    EXPECT_EQ(rawValue(AnalyticsName::AttachmentBytesPerPixelExceeded),
              QStringLiteral("Attachment: Bytes Per Pixel Exceeded"));
    EXPECT_EQ(rawValue(AnalyticsName::GitHubAuthSlowDown), QStringLiteral("GitHub Auth Slowdown"));
}
