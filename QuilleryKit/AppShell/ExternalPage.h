#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// The program's pages on the web: the manual, its help articles, release notes, tips, the
// questions page and the social-network page. Page codes are stored (for example by alerts with
// a help button), so the raw values never change.
class ExternalPage {
public:
    enum Page : int {
        Help = 1,
        WhatsNew = 2,
        TipsAndTricks = 3,
        FAQ = 4,
        Twitter = 5,
        HelpArticleAlfred = 1001,
        HelpArticleAssistant = 1002,
        HelpArticleSyncBackup = 1003,
        HelpArticleMarkdownThemes = 1004,
        HelpArticleSmartGroups = 1005,
        HelpArticleThemes = 1006,
        HelpArticleDiagrams = 1007,
        HelpArticleiCloud = 1008,
        HelpArticleImportQuillery = 1009,
        HelpArticleImportCodeBox = 1010,
        HelpArticleImportQuiver = 1011,
        HelpArticleImportJSON = 1012,
        HelpArticleImportPlainText = 1013,
    };

    constexpr ExternalPage(Page page) : m_page(page) {}

    // Only the codes above make a page.
    static std::optional<ExternalPage> fromRawValue(int rawValue);
    // The 18 pages in raw-value order: 1 to 5, then 1001 to 1013.
    static QList<ExternalPage> allCases();

    constexpr int rawValue() const { return m_page; }
    constexpr Page page() const { return m_page; }
    // The page's name in usage events ("Help", "HelpArticle Alfred", ...).
    QString name() const;
    // The page's full https address: the manual and articles on the program's web site, the
    // social page on the social network's host.
    QString url() const;
    // "<ExternalPage 4: https://…/faq.html>".
    QString description() const;

    // The two hosts are build settings; tests may replace them (an empty text restores the
    // build's value).
    static QString siteHost();
    static QString socialHost();
    static void setHosts(const QString& siteHost, const QString& socialHost);

    friend constexpr bool operator==(ExternalPage a, ExternalPage b) { return a.m_page == b.m_page; }

private:
    Page m_page;
};

inline size_t qHash(ExternalPage page, size_t seed = 0) {
    return ::qHash(page.rawValue(), seed);
}
