#include "QuilleryKit/AppShell/ExternalPage.h"

#include <QCoreApplication>

#include <mutex>

namespace {

struct PageInfo {
    ExternalPage::Page page;
    const char* name;
    // Path and optional fragment below the base address.
    const char* path;
};

// Help articles on sections of a longer page point at the section with a fragment.
constexpr PageInfo kPages[] = {
    {ExternalPage::Help, "Help", "help/"},
    {ExternalPage::WhatsNew, "WhatsNew", "release-notes/"},
    {ExternalPage::TipsAndTricks, "TipsAndTricks", "help/tips/"},
    {ExternalPage::FAQ, "FAQ", "help/faq/"},
    {ExternalPage::Twitter, "Twitter", "social/"},
    {ExternalPage::HelpArticleAlfred, "HelpArticle Alfred", "help/alfred/"},
    {ExternalPage::HelpArticleAssistant, "HelpArticle Assistant", "help/assistant/"},
    {ExternalPage::HelpArticleSyncBackup, "HelpArticle SyncBackup", "help/sync-backup/"},
    {ExternalPage::HelpArticleMarkdownThemes, "HelpArticle MarkdownThemes", "help/markdown/#preview-themes"},
    {ExternalPage::HelpArticleSmartGroups, "HelpArticle SmartGroups", "help/essentials/#smart-groups"},
    {ExternalPage::HelpArticleThemes, "HelpArticle Themes", "help/themes/"},
    {ExternalPage::HelpArticleDiagrams, "HelpArticle Diagrams", "help/markdown/#diagrams"},
    {ExternalPage::HelpArticleiCloud, "HelpArticle iCloud", "help/sync-backup/#icloud-sync"},
    {ExternalPage::HelpArticleImportQuillery, "HelpArticle ImportQuillery",
     "help/import-export/#import-quillery"},
    {ExternalPage::HelpArticleImportCodeBox, "HelpArticle ImportCodeBox",
     "help/import-export/#import-codebox"},
    {ExternalPage::HelpArticleImportQuiver, "HelpArticle ImportQuiver", "help/import-export/#import-quiver"},
    {ExternalPage::HelpArticleImportJSON, "HelpArticle ImportJSON", "help/import-export/#import-json"},
    {ExternalPage::HelpArticleImportPlainText, "HelpArticle ImportPlainText",
     "help/import-export/#import-plain-text"},
};

const PageInfo* infoFor(int rawValue) {
    for (const PageInfo& info : kPages) {
        if (info.page == rawValue)
            return &info;
    }
    return nullptr;
}

std::mutex s_baseMutex;
QUrl& baseSlot() {
    static QUrl base = ExternalPage::placeholderBaseURL();
    return base;
}

} // namespace

std::optional<ExternalPage> ExternalPage::fromRawValue(int rawValue) {
    if (const PageInfo* info = infoFor(rawValue))
        return ExternalPage(info->page);
    return std::nullopt;
}

QString ExternalPage::name() const {
    return QString::fromUtf8(infoFor(m_page)->name);
}

QString ExternalPage::url() const {
    QString path = QString::fromUtf8(infoFor(m_page)->path);
    if (m_page == WhatsNew) {
        // The release notes of the running version.
        const QString version = QCoreApplication::applicationVersion();
        if (!version.isEmpty())
            path += version + QLatin1Char('/');
    }
    return baseURL().resolved(QUrl(path)).toString();
}

void ExternalPage::setBaseURL(const QUrl& baseURL) {
    QUrl base = baseURL;
    // Without a closing slash the last path component would be replaced when resolving.
    if (!base.path().endsWith(QLatin1Char('/')))
        base.setPath(base.path() + QLatin1Char('/'));
    std::lock_guard lock(s_baseMutex);
    baseSlot() = base;
}

QUrl ExternalPage::baseURL() {
    std::lock_guard lock(s_baseMutex);
    return baseSlot();
}

QUrl ExternalPage::placeholderBaseURL() {
    return QUrl(QStringLiteral("https://quillery.invalid/"));
}
