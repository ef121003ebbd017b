/*
 * Turns page codes into names and web addresses with one constant table, kPages. fromRawValue()
 * lets in only codes that have a row, and name() and url() find the row again by the stored code.
 * An address is put together at each call from the host in force at that moment, so setHosts()
 * also affects pages that already exist. The two host overrides are the only state that changes,
 * and one mutex guards both.
 */
#include "QuilleryKit/AppShell/ExternalPage.h"

#include <QList>

#include <mutex>

namespace {

// Row order is the order allCases() returns, so a new page belongs at its raw-value place.
struct PageInfo {
    ExternalPage::Page page;
    const char* name;
    // Path and optional fragment on the host.
    const char* path;
};

// The manual's pages and the sections of them the help articles point at.
constexpr PageInfo kPages[] = {
    {ExternalPage::Help, "Help", "/quill-ery/manual/mac/index.html"},
    {ExternalPage::WhatsNew, "WhatsNew", "/quill-ery/manual/mac/release-notes/macos-2.2.html"},
    {ExternalPage::TipsAndTricks, "TipsAndTricks", "/quill-ery/manual/mac/tips-and-tricks/index.html"},
    {ExternalPage::FAQ, "FAQ", "/quill-ery/manual/mac/faq.html"},
    {ExternalPage::Twitter, "Twitter", "/Quillery"},
    {ExternalPage::HelpArticleAlfred, "HelpArticle Alfred",
     "/quill-ery/manual/mac/tips-and-tricks/alfred-integration.html"},
    {ExternalPage::HelpArticleAssistant, "HelpArticle Assistant", "/quill-ery/manual/mac/assistant.html"},
    {ExternalPage::HelpArticleSyncBackup, "HelpArticle SyncBackup", "/quill-ery/manual/mac/sync-and-backup.html"},
    {ExternalPage::HelpArticleMarkdownThemes, "HelpArticle MarkdownThemes",
     "/quill-ery/manual/mac/markdown.html#markdown-preview-themes"},
    {ExternalPage::HelpArticleSmartGroups, "HelpArticle SmartGroups",
     "/quill-ery/manual/mac/essentials.html#smart-groups"},
    {ExternalPage::HelpArticleThemes, "HelpArticle Themes", "/quill-ery/manual/mac/themes.html"},
    {ExternalPage::HelpArticleDiagrams, "HelpArticle Diagrams", "/quill-ery/manual/mac/markdown.html#mermaid-diagrams"},
    {ExternalPage::HelpArticleiCloud, "HelpArticle iCloud", "/quill-ery/manual/mac/sync-and-backup.html#icloud-sync"},
    {ExternalPage::HelpArticleImportQuillery, "HelpArticle ImportQuillery",
     "/quill-ery/manual/mac/import-and-export.html#import-from-quillery-library"},
    {ExternalPage::HelpArticleImportCodeBox, "HelpArticle ImportCodeBox",
     "/quill-ery/manual/mac/import-and-export.html#import-from-codebox"},
    {ExternalPage::HelpArticleImportQuiver, "HelpArticle ImportQuiver",
     "/quill-ery/manual/mac/import-and-export.html#import-from-quiver"},
    {ExternalPage::HelpArticleImportJSON, "HelpArticle ImportJSON",
     "/quill-ery/manual/mac/import-and-export.html#import-from-json"},
    {ExternalPage::HelpArticleImportPlainText, "HelpArticle ImportPlainText",
     "/quill-ery/manual/mac/import-and-export.html#import-from-plain-text"},
};

// Takes a plain int so that unchecked codes can be looked up too; null means that no row has the
// code.
const PageInfo* infoFor(int rawValue) {
    for (const PageInfo& info : kPages) {
        if (info.page == rawValue)
            return &info;
    }
    return nullptr;
}

std::mutex s_hostMutex;
QString s_siteHost;
QString s_socialHost;

} // namespace

std::optional<ExternalPage> ExternalPage::fromRawValue(int rawValue) {
    // For example, 5 gives a page, while 6 and 1000 give none. Neither does 0, the number an
    // absent property converts to.
    if (const PageInfo* info = infoFor(rawValue))
        return ExternalPage(info->page);
    return std::nullopt;
}

QString ExternalPage::name() const {
    // The row is used without a null check, so each enumerator needs its row in kPages; add the
    // two together.
    return QString::fromUtf8(infoFor(m_page)->name);
}

QList<ExternalPage> ExternalPage::allCases() {
    QList<ExternalPage> pages;
    for (const PageInfo& info : kPages)
        pages.append(ExternalPage(info.page));
    return pages;
}

QString ExternalPage::url() const {
    const QString host = m_page == Twitter ? socialHost() : siteHost();
    return QStringLiteral("https://") + host + QString::fromUtf8(infoFor(m_page)->path);
}

QString ExternalPage::description() const {
    // The address goes in last, so a percent sign and digit inside it cannot be taken for a
    // marker.
    return QStringLiteral("<ExternalPage %1: %2>").arg(rawValue()).arg(url());
}

QString ExternalPage::siteHost() {
    std::lock_guard lock(s_hostMutex);
    return s_siteHost.isEmpty() ? QStringLiteral(QUILLERY_WEBSITE_HOST) : s_siteHost;
}

QString ExternalPage::socialHost() {
    std::lock_guard lock(s_hostMutex);
    return s_socialHost.isEmpty() ? QStringLiteral(QUILLERY_SOCIAL_HOST) : s_socialHost;
}

void ExternalPage::setHosts(const QString& siteHost, const QString& socialHost) {
    std::lock_guard lock(s_hostMutex);
    s_siteHost = siteHost;
    s_socialHost = socialHost;
}
