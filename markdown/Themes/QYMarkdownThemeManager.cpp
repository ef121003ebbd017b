/*
 * Keeps the preview themes as an in-memory list read from a folder of CSS files, and writes that
 * list back as a whole folder. The first call to availableThemes() goes through loadThemes(),
 * which fills a missing folder from the bundle, or runs the one-time migration on an existing one,
 * before it reads the files. Edits change only the list and its theme objects until
 * commitChanges() writes a staging folder and swaps it in by renaming. A flag in the user defaults
 * records that the migration is done, so it must be set after every route that makes further
 * migration needless.
 */
#include "markdown/Themes/QYMarkdownThemeManager.h"

#include "QuilleryKit/AppShell/SharedSupport.h"
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "services/AnalyticsManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

namespace {

// Changing this text would lose sight of the flag already stored, and existing folders would go
// through the migration again.
const QString migrationKey = QStringLiteral("QYMarkdownThemeDidCompleteV1Migration");

platform::Error fileError(const QString& message, const QString& path) {
    QVariantMap info;
    info.insert(platform::Error::LocalizedDescriptionKey, message);
    info.insert(platform::Error::FilePathKey, path);
    return platform::Error(platform::Error::CocoaDomain, 512, info);
}

// The user-facing text comes from the underlying file error, so the code tells which step failed
// and the message tells which file it failed on.
platform::Error themeError(qint64 code, const platform::Error& underlying, const QString& reason = QString()) {
    return errorWithCode(code, userDescription(underlying), QString(), reason, underlying);
}

// An empty file gives an empty array, not nullopt; nullopt means that the file could not be
// opened.
std::optional<QByteArray> readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::optional<QString> decodeUTF8(const QByteArray& bytes) {
    // Stateless makes a multi-byte character cut off at the end of the bytes an error, instead of
    // being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy proxy and the work happens on conversion to QString, so hasError()
    // can only be asked after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// An unopenable file and one that is not valid UTF-8 look the same to the caller, and loadThemes()
// skips both.
std::optional<QString> readUTF8(const QString& path) {
    const std::optional<QByteArray> bytes = readBytes(path);
    return bytes ? decodeUTF8(*bytes) : std::nullopt;
}

// isDir() follows links, so the isSymLink() test is what keeps a link to a folder from having its
// target emptied; the link itself is removed instead.
bool removePath(const QString& path) {
    QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// exists() is false for a link whose target is gone, yet the link still occupies the name, hence
// the second test.
bool pathExists(const QString& path) {
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// Copies depth first and stops at the first failure, leaving what was copied so far. The innermost
// call that fails sets the message, and the outer calls pass it on unchanged. Existing files are
// not overwritten, because QFile::copy refuses them.
bool copyDirectory(const QString& source, const QString& destination, QString* failure) {
    QDir from(source);
    if (!from.exists()) {
        *failure = QStringLiteral("The folder “%1” doesn’t exist.").arg(source);
        return false;
    }
    if (!QDir().mkpath(destination)) {
        *failure = QStringLiteral("The folder “%1” couldn’t be created.").arg(destination);
        return false;
    }
    // Hidden entries are copied too, unlike in listVisible(). Without NoDotAndDotDot the recursion
    // would enter the folder itself and its parent.
    const QFileInfoList entries = from.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QString target = destination + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            if (!copyDirectory(entry.filePath(), target, failure))
                return false;
        } else if (!QFile::copy(entry.filePath(), target)) {
            *failure = QStringLiteral("“%1” couldn’t be copied.").arg(entry.fileName());
            return false;
        }
    }
    return true;
}

// The flag tells an empty folder from one that is missing or unreadable, as both give an empty
// list. Dot files are left out, and the name order becomes the order of the themes.
QStringList listVisible(const QString& directory, bool* ok) {
    QDir dir(directory);
    *ok = dir.exists() && dir.isReadable();
    if (!*ok)
        return {};
    return dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// toHex() writes lower-case digits, and the digests in v1Themes() must be lower case too, since
// they are compared as strings.
QString md5Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString urlText(const QString& path) {
    return QUrl::fromLocalFile(path).toString();
}

} // namespace

// ---- QYMarkdownTheme ----

QString QYMarkdownTheme::themeName() const {
    // The copy to return is made before the lock is released. Name and content are locked call by
    // call, so reading both is not one atomic step.
    std::lock_guard lock(m_mutex);
    return m_name;
}
QString QYMarkdownTheme::themeContent() const {
    std::lock_guard lock(m_mutex);
    return m_content;
}
void QYMarkdownTheme::setThemeName(const QString& name) {
    std::lock_guard lock(m_mutex);
    m_name = name;
}
void QYMarkdownTheme::setThemeContent(const QString& content) {
    std::lock_guard lock(m_mutex);
    m_content = content;
}

// ---- QYMarkdownThemeManager ----

const QList<QYMarkdownThemeManager::V1Theme>& QYMarkdownThemeManager::v1Themes() {
    // Digests of the first-format theme files as they shipped (tests/fixtures/markdown/v1-themes).
    static const QList<V1Theme> themes = {
        {QStringLiteral("GitHub.css"), QStringLiteral("7bda93283357addb100f60200e02b7c6"), QStringLiteral("GitHub (2.0).css")},
        {QStringLiteral("Vector.css"), QStringLiteral("8c20e1873643871afedfa5a4ea748935"), QStringLiteral("Vector (2.0).css")},
        {QStringLiteral("Bootstrap 3.css"), QStringLiteral("d4e024af2966758267b01a0d68159b6a"),
         QStringLiteral("Bootstrap 3 (2.0).css")},
        {QStringLiteral("New York.css"), QString(), QStringLiteral("New York.css")},
    };
    return themes;
}

QYMarkdownThemeManager::Options QYMarkdownThemeManager::defaultOptions() {
    Options options;
    // The generic location carries no application name, so the program's own folder is added by
    // hand. The defaults member stays null here, which defaultsOf() takes as the standard
    // settings.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    options.themesDirectory = data + QStringLiteral("/Quillery/Markdown Themes");
    options.bundleDirectory = SharedSupport::path(QStringLiteral("Markdown Themes"));
    options.trackMigration = [](const QString& description) {
        AnalyticsManager::shared().track(AnalyticsName::MarkdownThemeMigration, description);
    };
    return options;
}

// Built on the first call without touching the themes folder; the disk is read when the list is
// first asked for.
QYMarkdownThemeManager& QYMarkdownThemeManager::defaultManager() {
    static QYMarkdownThemeManager manager(defaultOptions());
    return manager;
}

QYMarkdownThemeManager::QYMarkdownThemeManager(Options options) : m_options(std::move(options)) {}

// For "/data/Quillery/Markdown Themes" this gives "/data/Quillery/~Markdown Themes". Being a
// sibling lets commitChanges() swap the folders by plain renames. The configured path must not end
// in a slash, or fileName() would be empty.
QString QYMarkdownThemeManager::stagingDirectory() const {
    const QFileInfo info(m_options.themesDirectory);
    return info.absolutePath() + QStringLiteral("/~") + info.fileName();
}

// The limit counts UTF-8 bytes with the suffix: 125 two-byte letters make 254 and pass, 126 make
// 256 and fail. A leading dot is refused because listVisible() would not show the file on the next
// load.
bool QYMarkdownThemeManager::isPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QChar(0)) && (name + QStringLiteral(".css")).toUtf8().size() <= 255;
}

static QYUserDefaults& defaultsOf(QYUserDefaults* defaults) {
    return defaults ? *defaults : QYUserDefaults::standardUserDefaults();
}

bool QYMarkdownThemeManager::didCompleteV1ThemesMigration() const {
    return defaultsOf(m_options.defaults).userDefaults().boolForKey(migrationKey);
}

void QYMarkdownThemeManager::markCompleteV1ThemesMigration() {
    defaultsOf(m_options.defaults).userDefaults().setBool(true, migrationKey);
}

// The flag, not an empty list, decides whether to load, so a folder without themes is not read
// again at each call. The returned list is a copy, but its pointers lead to the manager's own
// theme objects.
QList<QYMarkdownTheme::Ptr> QYMarkdownThemeManager::availableThemes() {
    if (!m_loaded) {
        m_themes = loadThemes();
        m_loaded = true;
    }
    return m_themes;
}

// Setting the flag keeps a later availableThemes() from replacing this list with the one on disk.
void QYMarkdownThemeManager::setAvailableThemes(const QList<QYMarkdownTheme::Ptr>& themes) {
    m_themes = themes;
    m_loaded = true;
}

// loadThemes() makes new theme objects, so a pointer taken before the revert still leads to the
// old, edited one.
void QYMarkdownThemeManager::revertChanges() {
    setAvailableThemes(loadThemes());
}

// Matches the name exactly against the in-memory list, so uncommitted renames count already.
QYMarkdownTheme::Ptr QYMarkdownThemeManager::currentTheme() {
    const QString name = defaultsOf(m_options.defaults).markdownThemeName();
    for (const QYMarkdownTheme::Ptr& theme : availableThemes())
        if (theme->themeName() == name)
            return theme;
    return nullptr;
}

// An existing destination is refused rather than merged into, which is why loadThemes() calls this
// only when the folder is missing.
bool QYMarkdownThemeManager::copyBundledThemesToURL(const QString& destination, platform::Error* error) {
    if (pathExists(destination)) {
        if (error)
            *error = fileError(QStringLiteral("“%1” already exists.").arg(QFileInfo(destination).fileName()), destination);
        return false;
    }
    QString failure;
    if (!copyDirectory(m_options.bundleDirectory, destination, &failure)) {
        if (error)
            *error = fileError(failure, destination);
        return false;
    }
    return true;
}

// Returns what is on disk and leaves the in-memory list alone; the callers decide whether to adopt
// it.
QList<QYMarkdownTheme::Ptr> QYMarkdownThemeManager::loadThemes() {
    const QString folder = m_options.themesDirectory;
    if (pathExists(folder)) {
        if (!didCompleteV1ThemesMigration())
            performV1ThemesMigrationToURL(folder);
    } else {
        platform::Error error;
        if (!copyBundledThemesToURL(folder, &error))
            QY_LOG(error, coreUI,
                   QStringLiteral("Couldn’t copy bundled markdown themes: %1").arg(error.localizedDescription()));
        // A folder just filled from the bundle has no first-format files to replace, so the
        // migration is recorded as done without running.
        markCompleteV1ThemesMigration();
    }
    bool ok = false;
    const QStringList names = listVisible(folder, &ok);
    if (!ok) {
        QY_LOG(error, coreUI, QStringLiteral("Couldn’t load user markdown themes: %1").arg(folder));
        return {};
    }
    QList<QYMarkdownTheme::Ptr> themes;
    for (const QString& name : names) {
        const QFileInfo info(folder + QLatin1Char('/') + name);
        // The comparison is case-sensitive: "Mine.CSS" is not listed.
        if (info.suffix() != QLatin1String("css") || !info.isFile())
            continue;
        // completeBaseName() cuts only the last suffix, so "GitHub (2.0).css" becomes "GitHub
        // (2.0)"; baseName() would stop at the first dot and give "GitHub (2".
        if (std::optional<QString> content = readUTF8(info.filePath()))
            themes.append(std::make_shared<QYMarkdownTheme>(info.completeBaseName(), *content));
    }
    return themes;
}

// The error code names the step: 217 clearing the staging folder, 218 creating it, 219 writing a
// theme, 220 moving the old folder aside, 221 moving the new one in. Up to the first rename the
// user's folder is untouched, so failures before it need no undoing.
bool QYMarkdownThemeManager::commitChanges(platform::Error* error) {
    auto fail = [error](qint64 code, const platform::Error& underlying) {
        if (error)
            *error = themeError(code, underlying);
        return false;
    };
    const QString folder = m_options.themesDirectory;
    const QString staging = stagingDirectory();
    // Files left by an interrupted commit would otherwise end up among the new themes.
    if (pathExists(staging) && !removePath(staging))
        return fail(217, fileError(QStringLiteral("“%1” couldn’t be removed.").arg(QFileInfo(staging).fileName()), staging));
    if (!QDir().mkpath(staging))
        return fail(218, fileError(QStringLiteral("“%1” couldn’t be created.").arg(QFileInfo(staging).fileName()), staging));
    // The staging folder starts empty and receives just the themes of the list, so a theme taken
    // off the list disappears with the swap and needs no deletion of its own.
    for (const QYMarkdownTheme::Ptr& theme : availableThemes()) {
        const QString name = theme->themeName();
        const QString path = staging + QLatin1Char('/') + name + QStringLiteral(".css");
        // Must come before the file is opened: a name with a slash would point outside the staging
        // folder.
        if (!isPlainFileName(name))
            return fail(219, fileError(QStringLiteral("“%1” isn’t a valid theme name.").arg(name), path));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(theme->themeContent().toUtf8()) < 0 || !file.commit())
            return fail(219, fileError(QStringLiteral("The theme “%1” couldn’t be saved. %2").arg(name, file.errorString()),
                                       path));
    }
    // The old folder goes aside (not away) until the new one is in place.
    const QString aside = staging + QStringLiteral(".old");
    // Remembered now, because after the rename the folder's absence no longer tells whether there
    // was one to put back.
    const bool hadFolder = pathExists(folder);
    if (hadFolder) {
        // An earlier commit may have failed to delete its old folder, and the rename needs this
        // name free.
        if (pathExists(aside) && !removePath(aside))
            return fail(220, fileError(QStringLiteral("“%1” couldn’t be removed.").arg(QFileInfo(aside).fileName()), aside));
        if (!QDir().rename(folder, aside))
            return fail(220, fileError(QStringLiteral("“%1” couldn’t be moved.").arg(QFileInfo(folder).fileName()), folder));
    }
    if (!QDir().rename(staging, folder)) {
        // The commit has failed whether or not the old folder can be put back; the log then says
        // where the themes lie.
        if (hadFolder && !QDir().rename(aside, folder))
            QY_LOG(error, coreUI, QStringLiteral("Couldn’t put the markdown themes back from %1").arg(aside));
        return fail(221, fileError(QStringLiteral("“%1” couldn’t be moved.").arg(QFileInfo(staging).fileName()), staging));
    }
    // Only a warning, since the new themes are already in place; the next commit clears the
    // leftover first.
    if (hadFolder && !removePath(aside))
        QY_LOG(warning, coreUI, QStringLiteral("Couldn’t remove the previous markdown themes at %1").arg(aside));
    return true;
}

// Deletes the folder and lets loadThemes() find it missing, which copies the bundled themes again.
// When the removal fails, the in-memory list stays as it was.
bool QYMarkdownThemeManager::resetAllThemes(platform::Error* error) {
    const QString folder = m_options.themesDirectory;
    if (pathExists(folder) && !removePath(folder)) {
        if (error)
            *error = themeError(224, fileError(QStringLiteral("“%1” couldn’t be removed.").arg(QFileInfo(folder).fileName()), folder),
                                urlText(folder));
        return false;
    }
    setAvailableThemes(loadThemes());
    return true;
}

// Works in two passes. The first replaces files that are still byte for byte the shipped ones; the
// second adds the bundled version of whatever is still pending, beside the user's file if there is
// one.
void QYMarkdownThemeManager::performV1ThemesMigrationToURL(const QString& folder) {
    if (didCompleteV1ThemesMigration())
        return;
    QY_LOG(info, coreUI, QStringLiteral("[MarkdownThemeMigration] Starting v1 to v2 migration."));
    bool ok = false;
    const QStringList names = listVisible(folder, &ok);
    if (!ok) {
        QY_LOG(error, coreUI, QStringLiteral("[Migration] Couldn’t enumerate user markdown themes: %1").arg(folder));
        // Leaves without setting the flag, so the next load tries again.
        return;
    }
    // Names not dealt with yet. Both passes take a name out on success, so what remains at the end
    // could not be migrated.
    QStringList pending;
    QMap<QString, V1Theme> table;
    for (const V1Theme& theme : v1Themes()) {
        pending.append(theme.fileName);
        table.insert(theme.fileName, theme);
    }
    int updated = 0, copied = 0, failed = 0;
    const QString bundle = m_options.bundleDirectory;
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (!pending.contains(name)) {
            QY_LOG(info, coreUI, QStringLiteral("Unknown theme %1, skipping").arg(name));
            continue;
        }
        // The digest is of the file as it lies on disk: decoding and encoding again would drop a
        // byte order mark, and an edited copy would pass for the shipped one.
        const std::optional<QByteArray> bytes = readBytes(path);
        if (!bytes || !decodeUTF8(*bytes)) {
            QY_LOG(warning, coreUI, QStringLiteral("Failed to read theme at: %1, error: unreadable").arg(urlText(path)));
            continue;
        }
        const QString digest = table.value(name).digest;
        // An edited file stays pending: the user's GitHub.css is kept, and the second pass adds
        // "GitHub (2.0).css". "New York.css" has no known digest, so an existing one is never
        // replaced here.
        if (digest.isEmpty() || md5Hex(*bytes) != digest) {
            QY_LOG(info, coreUI, QStringLiteral("Theme %1 does not match the bundled md5 value, skipping.").arg(name));
            continue;
        }
        // QFile::copy does not overwrite, so the old file has to go first. If the copy then fails,
        // the name is still pending and free, and the second pass tries it again under the
        // original name.
        if (!QFile::remove(path)) {
            QY_LOG(warning, coreUI, QStringLiteral("Failed to remove existing theme at %1").arg(urlText(path)));
            continue;
        }
        const QString source = bundle + QLatin1Char('/') + name;
        if (!QFile::copy(source, path)) {
            QY_LOG(error, coreUI,
                   QStringLiteral("Failed to copy new theme from %1 to %2: copy failed").arg(urlText(source), urlText(path)));
            continue;
        }
        ++updated;
        pending.removeAll(name);
        QY_LOG(info, coreUI, QStringLiteral("Theme %1 migrated to v2 (update)").arg(name));
    }
    // Walks the table rather than the pending list, which shrinks inside the loop.
    for (const V1Theme& theme : v1Themes()) {
        if (!pending.contains(theme.fileName))
            continue;
        const QString source = bundle + QLatin1Char('/') + theme.fileName;
        // A missing Vector.css is added under that name, while an existing one sends the copy to
        // "Vector (2.0).css". The source has the original name in both cases.
        const bool oldExists = pathExists(folder + QLatin1Char('/') + theme.fileName);
        const QString destinationName = oldExists ? theme.copyName : theme.fileName;
        const QString destination = folder + QLatin1Char('/') + destinationName;
        // "New York.css" is its own copy name, so an existing one lands here, counts as failed and
        // stays untouched.
        if (pathExists(destination)) {
            ++failed;
            QY_LOG(warning, coreUI,
                   QStringLiteral("A theme named %1 already exists, skipping migration to v2.").arg(destinationName));
            continue;
        }
        if (QFile::copy(source, destination)) {
            ++copied;
            pending.removeAll(theme.fileName);
            QY_LOG(info, coreUI, QStringLiteral("Theme %1 migrated to v2 (copy -> %2)").arg(theme.fileName, destinationName));
        } else {
            ++failed;
            QY_LOG(error, coreUI,
                   QStringLiteral("Failed to copy new theme from %1 to %2: copy failed").arg(urlText(source), urlText(destination)));
        }
    }
    // Set even when some themes failed, so that a theme the user deletes later is not brought back
    // by another run.
    markCompleteV1ThemesMigration();
    if (!pending.isEmpty())
        QY_LOG(warning, coreUI, QStringLiteral("Unable to migrate %1").arg(pending.join(QStringLiteral(", "))));
    // With an untouched GitHub.css, an edited Vector.css, no Bootstrap 3.css and an existing New
    // York.css, successful copies give "Update 1, Copy 2, Fail 1".
    const QString description = QStringLiteral("Update %1, Copy %2, Fail %3").arg(updated).arg(copied).arg(failed);
    // Calling an empty std::function would throw, and the options may leave it unset.
    if (m_options.trackMigration)
        m_options.trackMigration(description);
    QY_LOG(info, coreUI, QStringLiteral("[MarkdownThemeMigration] All v1 markdown theme migration complete."));
}
