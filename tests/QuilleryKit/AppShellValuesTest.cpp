#include "QuilleryKit/AppShell/ExternalPage.h"
#include "QuilleryKit/AppShell/Version.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(Version, StringOmitsZeroFixAndEqualityComparesAllThree) {
    EXPECT_EQ(Version(2, 2, 0).asString(), QStringLiteral("2.2"));
    EXPECT_EQ(Version(2, 2, 1).asString(), QStringLiteral("2.2.1"));
    EXPECT_EQ(Version(10, 0, 12).asString(), QStringLiteral("10.0.12"));
    EXPECT_EQ(Version(2, 2, 1), Version(2, 2, 1));
    EXPECT_NE(Version(2, 2, 1), Version(2, 2, 0));
    EXPECT_NE(Version(2, 2, 1), Version(2, 1, 1));
    EXPECT_NE(Version(2, 2, 1), Version(3, 2, 1));
}

TEST(ExternalPage, OnlyTheKnownCodesMakePagesWithTheirNames) {
    struct Case {
        int raw;
        const char* name;
    };
    const Case known[] = {
        {1, "Help"},
        {2, "WhatsNew"},
        {3, "TipsAndTricks"},
        {4, "FAQ"},
        {5, "Twitter"},
        {1001, "HelpArticle Alfred"},
        {1002, "HelpArticle Assistant"},
        {1003, "HelpArticle SyncBackup"},
        {1004, "HelpArticle MarkdownThemes"},
        {1005, "HelpArticle SmartGroups"},
        {1006, "HelpArticle Themes"},
        {1007, "HelpArticle Diagrams"},
        {1008, "HelpArticle iCloud"},
        {1009, "HelpArticle ImportQuillery"},
        {1010, "HelpArticle ImportCodeBox"},
        {1011, "HelpArticle ImportQuiver"},
        {1012, "HelpArticle ImportJSON"},
        {1013, "HelpArticle ImportPlainText"},
    };
    for (const Case& c : known) {
        const auto page = ExternalPage::fromRawValue(c.raw);
        ASSERT_TRUE(page.has_value()) << c.raw;
        EXPECT_EQ(page->rawValue(), c.raw);
        EXPECT_EQ(page->name(), QString::fromUtf8(c.name));
    }
    for (int raw : {0, -1, 6, 1000, 1014, 2001})
        EXPECT_FALSE(ExternalPage::fromRawValue(raw).has_value()) << raw;
}

TEST(ExternalPage, AddressesFollowTheConfiguredBase) {
    const QUrl before = ExternalPage::baseURL();
    EXPECT_EQ(before, ExternalPage::placeholderBaseURL());

    ExternalPage::setBaseURL(QUrl(QStringLiteral("https://docs.example.org/quillery")));
    EXPECT_EQ(ExternalPage(ExternalPage::Help).url(),
              QStringLiteral("https://docs.example.org/quillery/help/"));
    EXPECT_EQ(ExternalPage(ExternalPage::HelpArticleDiagrams).url(),
              QStringLiteral("https://docs.example.org/quillery/help/markdown/#diagrams"));

    QCoreApplication::setApplicationVersion(QStringLiteral("2.2.1"));
    EXPECT_EQ(ExternalPage(ExternalPage::WhatsNew).url(),
              QStringLiteral("https://docs.example.org/quillery/release-notes/2.2.1/"));
    QCoreApplication::setApplicationVersion(QString());

    // Every page has its own address.
    QStringList urls;
    for (int raw = 1; raw <= 2000; ++raw) {
        if (auto page = ExternalPage::fromRawValue(raw))
            urls.append(page->url());
    }
    urls.removeDuplicates();
    EXPECT_EQ(urls.size(), 18);
    ExternalPage::setBaseURL(before);
}
