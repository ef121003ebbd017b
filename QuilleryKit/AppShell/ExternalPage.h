#pragma once

#include <QString>
#include <QUrl>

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

    constexpr int rawValue() const { return m_page; }
    constexpr Page page() const { return m_page; }
    // The page's name in usage events ("Help", "HelpArticle Alfred", ...).
    QString name() const;
    // The page's address, relative to the configured base address.
    QString url() const;

    // The site the pages live on. The address is configuration; until the application sets it,
    // a placeholder that resolves nowhere is used.
    static void setBaseURL(const QUrl& baseURL);
    static QUrl baseURL();
    static QUrl placeholderBaseURL();

    friend constexpr bool operator==(ExternalPage a, ExternalPage b) { return a.m_page == b.m_page; }

private:
    Page m_page;
};
