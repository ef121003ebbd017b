#include "services/AnalyticsManager.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct Capture {
    QList<AnalyticsReport> reports;
    AnalyticsManager::Sender sender() {
        return [this](const AnalyticsReport& r) { reports.append(r); };
    }
};

class AnalyticsManagerTest : public ::testing::Test {
protected:
    AnalyticsManagerTest() {
        manager.setSender(capture.sender());
        manager.setConsentProvider([this] { return consent; });
    }
    bool consent = true;
    Capture capture;
    AnalyticsManager manager;
};

} // namespace

TEST_F(AnalyticsManagerTest, NothingIsReportedWithoutConsent) {
    AnalyticsManager fresh; // no consent provider: the user has not been asked
    EXPECT_FALSE(fresh.sendUsage());
    fresh.setSender(capture.sender());
    fresh.track(QStringLiteral("Anything"));
    fresh.trackError(errorWithCode(1));
    EXPECT_TRUE(capture.reports.isEmpty());

    consent = false;
    manager.track(AnalyticsName::BackupMigration);
    manager.trackError(errorWithCode(1));
    manager.trackCustomError(QStringLiteral("T"), QStringLiteral("m"));
    manager.trackException(std::runtime_error("x"));
    EXPECT_TRUE(capture.reports.isEmpty());
    EXPECT_FALSE(manager.sendUsage());
}

TEST_F(AnalyticsManagerTest, EventPropertiesMergeOverCommonOnesWithDescription) {
    manager.setCommonPropertiesProvider([] {
        return AnalyticsProperties{{QStringLiteral("Edition"), QStringLiteral("Direct")},
                                   {QStringLiteral("Source"), QStringLiteral("common")}};
    });
    manager.track(AnalyticsName::LibraryRepair, QStringLiteral("3 repaired"),
                  {{QStringLiteral("Source"), QStringLiteral("caller")}});
    manager.track(QStringLiteral("Plain"));

    ASSERT_EQ(capture.reports.size(), 2);
    const AnalyticsReport& first = capture.reports.at(0);
    EXPECT_EQ(first.kind, AnalyticsReport::Kind::Event);
    EXPECT_EQ(first.name, QStringLiteral("Library Repair v2"));
    EXPECT_EQ(first.properties,
              (AnalyticsProperties{{QStringLiteral("Description"), QStringLiteral("3 repaired")},
                                   {QStringLiteral("Edition"), QStringLiteral("Direct")},
                                   {QStringLiteral("Source"), QStringLiteral("caller")}}));
    EXPECT_FALSE(capture.reports.at(1).properties.contains(QStringLiteral("Description")));
}

TEST_F(AnalyticsManagerTest, ErrorsAreReportedUnderTheirTraceWithUserInfo) {
    const platform::Error error =
        errorWithCode(113, QStringLiteral("Saving failed."), QString(), QString(),
                      platform::Error(platform::Error::CocoaDomain, 4),
                      {QYErrorRecoveryOption(QStringLiteral("Retry"), [] { return true; })});
    manager.trackError(error, QStringLiteral("ignored"), {{QStringLiteral("Site"), QStringLiteral("save")}});

    ASSERT_EQ(capture.reports.size(), 1);
    const AnalyticsReport& report = capture.reports.first();
    EXPECT_EQ(report.kind, AnalyticsReport::Kind::HandledError);
    EXPECT_EQ(report.name, QStringLiteral("Quillery 113.NSCocoaErrorDomain 4"));
    EXPECT_EQ(report.properties.value(platform::Error::LocalizedDescriptionKey),
              QStringLiteral("Saving failed."));
    EXPECT_EQ(report.properties.value(platform::Error::LocalizedRecoveryOptionsKey),
              QStringLiteral("Retry, Cancel"));
    EXPECT_EQ(report.properties.value(QStringLiteral("Site")), QStringLiteral("save"));
    EXPECT_FALSE(report.properties.contains(QStringLiteral("Description")));
}

TEST_F(AnalyticsManagerTest, CustomErrorsCarryAttachmentsAndExceptionsTheirClass) {
    manager.setPreferencesDumpProvider([] { return QStringLiteral("Preferences ShowSidebar = 1"); });
    manager.trackCustomError(QStringLiteral("LibraryLoad"), QStringLiteral("No snippets"));
    manager.trackException(std::out_of_range("index 7"));

    ASSERT_EQ(capture.reports.size(), 2);
    const AnalyticsReport& custom = capture.reports.at(0);
    EXPECT_EQ(custom.kind, AnalyticsReport::Kind::CustomError);
    EXPECT_EQ(custom.name, QStringLiteral("LibraryLoad"));
    EXPECT_EQ(custom.message, QStringLiteral("No snippets"));
    EXPECT_TRUE(custom.attachments.contains(QStringLiteral("Logs")));
    EXPECT_EQ(custom.attachments.value(QStringLiteral("Preferences")),
              QStringLiteral("Preferences ShowSidebar = 1"));

    const AnalyticsReport& exception = capture.reports.at(1);
    EXPECT_EQ(exception.kind, AnalyticsReport::Kind::Exception);
    EXPECT_EQ(exception.name, QStringLiteral("std::out_of_range"));
    EXPECT_EQ(exception.message, QStringLiteral("index 7"));
}

TEST(AnalyticsName, Texts) {
    EXPECT_EQ(rawValue(AnalyticsName::LibraryRepair), QStringLiteral("Library Repair v2"));
    EXPECT_EQ(rawValue(AnalyticsName::iCloudUpdateReceived), QStringLiteral("iCloud Update Received"));
    EXPECT_EQ(rawValue(AnalyticsName::BackupMigration), QStringLiteral("Backup Migration"));
}
