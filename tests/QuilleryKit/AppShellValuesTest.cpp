/*
 * Pins the text form of versions and the table of external pages: raw codes, names, order and
 * addresses. Codes are turned into pages by fromRawValue, and a page's address is built from hosts
 * that are set for the whole process. The address test therefore sets example hosts before it
 * reads any address and puts them back at its end.
 */
#include "QuilleryKit/AppShell/ExternalPage.h"
#include "QuilleryKit/AppShell/Version.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(Version, StringOmitsZeroFixAndEqualityComparesAllThree) {
    EXPECT_EQ(Version(2, 2, 0).asString(), QStringLiteral("2.2"));
    EXPECT_EQ(Version(2, 2, 1).asString(), QStringLiteral("2.2.1"));
    // Only a zero in the last place is dropped; the zero in the middle stays.
    EXPECT_EQ(Version(10, 0, 12).asString(), QStringLiteral("10.0.12"));
    EXPECT_EQ(Version(2, 2, 1), Version(2, 2, 1));
    // Each inequality changes one component alone, first the fix, then the minor and then the
    // major number, so a comparison that skipped one would fail here.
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
        // An assertion that stops the test, because the next lines dereference the optional.
        ASSERT_TRUE(page.has_value()) << c.raw;
        EXPECT_EQ(page->rawValue(), c.raw);
        EXPECT_EQ(page->name(), QString::fromUtf8(c.name));
    }
    // The rejected codes sit right at the edges of the two ranges: 0 and 6 around 1 to 5, 1000 and
    // 1014 around 1001 to 1013.
    for (int raw : {0, -1, 6, 1000, 1014, 2001})
        EXPECT_FALSE(ExternalPage::fromRawValue(raw).has_value()) << raw;
}

TEST(ExternalPage, AddressesLieOnTheConfiguredHosts) {
    ExternalPage::setHosts(QStringLiteral("docs.example.org"), QStringLiteral("social.example.org"));
    EXPECT_EQ(ExternalPage(ExternalPage::Help).url(),
              QStringLiteral("https://docs.example.org/quill-ery/manual/mac/index.html"));
    EXPECT_EQ(ExternalPage(ExternalPage::HelpArticleDiagrams).url(),
              QStringLiteral("https://docs.example.org/quill-ery/manual/mac/markdown.html#mermaid-diagrams"));
    EXPECT_EQ(ExternalPage(ExternalPage::Twitter).url(), QStringLiteral("https://social.example.org/Quillery"));
    EXPECT_EQ(ExternalPage(ExternalPage::FAQ).description(),
              QStringLiteral("<ExternalPage 4: https://docs.example.org/quill-ery/manual/mac/faq.html>"));

    // All cases in raw-value order, every one with its own address.
    const QList<ExternalPage> all = ExternalPage::allCases();
    // Five general pages and thirteen help articles make 18, so index 4 is the last general page
    // and index 5 the first article.
    ASSERT_EQ(all.size(), 18);
    EXPECT_EQ(all.first(), ExternalPage(ExternalPage::Help));
    EXPECT_EQ(all.at(4), ExternalPage(ExternalPage::Twitter));
    EXPECT_EQ(all.at(5), ExternalPage(ExternalPage::HelpArticleAlfred));
    EXPECT_EQ(all.last(), ExternalPage(ExternalPage::HelpArticleImportPlainText));
    QStringList urls;
    for (const ExternalPage& page : all) {
        EXPECT_TRUE(page.url().startsWith(QLatin1String("https://"))) << page.rawValue();
        urls.append(page.url());
    }
    // Two pages sharing an address would leave fewer than 18 entries.
    urls.removeDuplicates();
    EXPECT_EQ(urls.size(), 18);
    // The hosts are static and would otherwise leak into later tests of the same process;
    // afterwards siteHost must be some other host, and not empty.
    ExternalPage::setHosts(QString(), QString());
    EXPECT_NE(ExternalPage::siteHost(), QStringLiteral("docs.example.org"));
    EXPECT_FALSE(ExternalPage::siteHost().isEmpty());
}
