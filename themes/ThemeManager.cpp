/*
 * Finds, caches, loads, saves and removes themes, and decides which one is current. A lookup by
 * identifier tries the registrar, then the built-in classes, then the user's file, and caches what
 * it finds. The registrar and the directory provider live in a State guarded by one mutex, because
 * loadAllThemes works on a pool thread and reports back on the main queue. The light, dark and
 * overriding choices are kept in the settings and read anew for each request. The setters only
 * write the settings; postThemeDidChangeNotification is the separate step that applies the
 * appearance and tells the rest of the program.
 */
#include "themes/ThemeManager.h"

#include "QuilleryKit/Logging/Logger.h"
#include "platform/foundation/DispatchQueue.h"
#include "themes/MutableTheme.h"
#include "themes/SystemAppearance.h"
#include "themes/ThemeErrors.h"
#include "themes/ThemeSettings.h"
#include "themes/builtin/SystemThemeCodeRunner.h"
#include "themes/builtin/SystemThemeDusk.h"
#include "themes/builtin/SystemThemeMaterialLight.h"
#include "themes/builtin/SystemThemeMojaveDark.h"
#include "themes/builtin/SystemThemeMonokai.h"
#include "themes/builtin/SystemThemeOneDark.h"
#include "themes/builtin/SystemThemeSolarizedDark.h"
#include "themes/builtin/SystemThemeSolarizedLight.h"
#include "themes/builtin/SystemThemeSpaceGray.h"
#include "themes/builtin/SystemThemeTomorrow.h"
#include "themes/builtin/SystemThemeTomorrowNight.h"
#include "themes/builtin/SystemThemeTomorrowNight80s.h"
#include "themes/builtin/SystemThemeXcode.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>

#include <cerrno>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFileExtension = QStringLiteral("json");

bool isSystemTheme(const Theme& theme) {
    return dynamic_cast<const SystemTheme*>(&theme) != nullptr;
}

// A decoding error carries no path, so a skipped file could not be named from it. The copy keeps
// everything else and sets the path, replacing one already there.
platform::Error withPath(const platform::Error& error, const QString& path) {
    QVariantMap info = error.userInfo();
    info.insert(platform::Error::FilePathKey, path);
    return platform::Error(error.domain(), error.code(), info, error.underlyingError(),
                           error.recoveryAttempter());
}

struct DirectoryEntry {
    QString name;
    QString path;
    bool isDirectory = false;
};

// The visible entries of a folder, without descending into subfolders; the listing order is the
// file system's own.
std::optional<QList<DirectoryEntry>> listDirectory(const QString& directory, platform::Error* error) {
    const QByteArray native = QFile::encodeName(directory);
    DIR* dir = ::opendir(native.constData());
    if (!dir) {
        if (error)
            *error = themeerrors::fileReadError(errno, directory);
        return std::nullopt;
    }
    QList<DirectoryEntry> entries;
    while (dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // This also drops "." and "..", which must not reach resetAll, since it removes every
        // entry it is given.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        DirectoryEntry e;
        e.name = name;
        e.path = directory + QLatin1Char('/') + name;
        struct stat st;
        // lstat looks at a link itself, so a link to a folder is not a directory here, and
        // removeItem unlinks it instead of emptying the folder behind it. An entry that cannot be
        // examined also counts as no directory.
        e.isDirectory = ::lstat(QFile::encodeName(e.path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        entries.append(e);
    }
    ::closedir(dir);
    return entries;
}

// A folder exists at the path afterwards: an existing folder is left alone, an item that is not a
// folder is deleted first, missing parents are created.
std::optional<platform::Error> ensureDirectoryExists(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return std::nullopt;
        if (::unlink(native.constData()) != 0)
            return themeerrors::fileWriteError(errno, path);
    } else if (::lstat(native.constData(), &st) == 0) {
        // A link to nothing.
        if (::unlink(native.constData()) != 0)
            return themeerrors::fileWriteError(errno, path);
    }
    // Creates the path one level at a time: "/a/b" splits into an empty part, "a" and "b", and
    // mkdir is called for "/a" and then "/a/b". Levels that exist already are the normal case,
    // hence the EEXIST test below.
    QByteArray partial;
    for (const QByteArray& part : native.split('/')) {
        if (part.isEmpty()) {
            if (partial.isEmpty())
                partial = "/";
            continue;
        }
        if (!partial.endsWith('/'))
            partial += '/';
        partial += part;
        if (::mkdir(partial.constData(), 0755) != 0 && errno != EEXIST)
            return themeerrors::fileWriteError(errno, path);
    }
    // mkdir also answers EEXIST when the item is a plain file, so this check is what proves that a
    // folder is there. ENOTDIR is given by hand because a stat that succeeded leaves no useful
    // errno.
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return themeerrors::fileWriteError(ENOTDIR, path);
    return std::nullopt;
}

// nftw calls this for each item. FTW_DP marks a folder whose contents have been visited, which
// rmdir needs because it removes only empty folders. A result other than 0 stops the walk.
int removeTreeEntry(const char* path, const struct stat*, int type, FTW*) {
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

// Removes a file, a link (never what it points at) or a whole folder.
std::optional<platform::Error> removeItem(const DirectoryEntry& entry) {
    // FTW_DEPTH visits the contents before their folder, and FTW_PHYS keeps the walk from
    // following links out of the tree. 16 limits how many folders nftw holds open at once, not how
    // deep the tree may be.
    const QByteArray native = QFile::encodeName(entry.path);
    const int result = entry.isDirectory
                           ? ::nftw(native.constData(), removeTreeEntry, 16, FTW_DEPTH | FTW_PHYS)
                           : ::unlink(native.constData());
    if (result != 0)
        return themeerrors::fileRemoveError(errno, entry.path);
    return std::nullopt;
}

std::optional<QString> defaultThemesDirectory() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    return data + QStringLiteral("/Quillery/Themes");
}

} // namespace

// What the background load shares with the manager. The load holds it weakly, so a manager that
// went away ends the load without a completion.
struct ThemeManager::State {
    // Guards the registrar, the list of logged identifiers and the directory provider. QMutex is
    // not recursive here, so code holding it must not call a method that locks it again, such as
    // theme or storeInRegistrar. settings is set once in the constructor and used without this
    // lock.
    mutable QMutex mutex;
    QHash<QString, std::shared_ptr<Theme>> registrar;
    QStringList errorsLoggedForMissingThemeIdentifiers;
    std::shared_ptr<ThemeSettings> settings;
    std::function<std::optional<QString>()> directoryProvider = defaultThemesDirectory;

    std::optional<QString> themesDirectory() const {
        std::function<std::optional<QString>()> provider;
        {
            QMutexLocker lock(&mutex);
            // Copied under the lock and called after its release, so a provider may take its time
            // or call back into the manager without a deadlock.
            provider = directoryProvider;
        }
        return provider ? provider() : std::nullopt;
    }

    // Having no themes directory is not an error here: the result is just empty. A folder that
    // cannot be made or listed sets error, while a single bad file goes to skipped and the loop
    // carries on.
    UserThemesResult loadUserThemes() const {
        UserThemesResult result;
        const auto directory = themesDirectory();
        if (!directory)
            return result;
        if (const auto error = ensureDirectoryExists(*directory)) {
            result.error = error;
            return result;
        }
        platform::Error listError;
        const auto entries = listDirectory(*directory, &listError);
        if (!entries) {
            result.error = listError;
            return result;
        }
        for (const DirectoryEntry& entry : *entries) {
            // The extension must match exactly: "Theme.JSON" is not a theme file.
            const qsizetype dot = entry.name.lastIndexOf(QLatin1Char('.'));
            // Only the text after the last dot counts: "My.Night.json" gives "json" and is read,
            // while "Night.json.bak" gives "bak" and is passed over, as is a name without a dot.
            if (entry.isDirectory || dot < 0 || QStringView(entry.name).mid(dot + 1) != kFileExtension)
                continue;
            platform::Error error;
            if (auto theme = UserTheme::initWithContentsOf(entry.path, &error)) {
                result.themes.append(theme);
            } else {
                // One broken file must not hide the others: skip it and say so.
                QY_LOG(warning, coreUI,
                       QStringLiteral("Skipped theme file %1: %2")
                           .arg(entry.path, error.localizedDescription()));
                result.skipped.append(withPath(error, entry.path));
            }
        }
        return result;
    }
};

QString ThemeManager::lightThemeDefaultsKey() {
    return ThemeSettings::LightThemeNameKey;
}
QString ThemeManager::darkThemeDefaultsKey() {
    return ThemeSettings::DarkThemeNameKey;
}
QString ThemeManager::overridingThemeDefaultsKey() {
    return ThemeSettings::OverridingThemeNameKey;
}
QString ThemeManager::hiddenSystemThemesDefaultsKey() {
    return ThemeSettings::HiddenSystemThemesKey;
}

// The order here is the order in which a load makes the themes. A class added to this list reaches
// the map, the load and resetAll without further change. The local static is built on first use,
// and C++ lets only one thread do so.
const QList<SystemTheme::Class>& ThemeManager::systemThemeClasses() {
    static const QList<SystemTheme::Class> classes = {
        SystemTheme::classOf<SystemThemeMaterialLight>(), SystemTheme::classOf<SystemThemeMojaveDark>(),
        SystemTheme::classOf<SystemThemeXcode>(),         SystemTheme::classOf<SystemThemeTomorrow>(),
        SystemTheme::classOf<SystemThemeTomorrowNight>(), SystemTheme::classOf<SystemThemeTomorrowNight80s>(),
        SystemTheme::classOf<SystemThemeSolarizedDark>(), SystemTheme::classOf<SystemThemeSolarizedLight>(),
        SystemTheme::classOf<SystemThemeSpaceGray>(),     SystemTheme::classOf<SystemThemeCodeRunner>(),
        SystemTheme::classOf<SystemThemeDusk>(),          SystemTheme::classOf<SystemThemeMonokai>(),
        SystemTheme::classOf<SystemThemeOneDark>(),
    };
    return classes;
}

const QHash<SystemTheme::Name, SystemTheme::Class>& ThemeManager::systemThemeMap() {
    static const QHash<SystemTheme::Name, SystemTheme::Class> map = [] {
        QHash<SystemTheme::Name, SystemTheme::Class> m;
        for (const SystemTheme::Class& c : systemThemeClasses())
            m.insert(SystemTheme::Name(c.identifier()), c);
        return m;
    }();
    return map;
}

// An identifier becomes a file name, so it must have the 8-4-4-4-12 form of a UUID, or be "system"
// followed by 1 to 64 letters or digits. "systemDusk" passes; "system" alone and "../x" do not.
// Neither form admits a slash or a dot, which keeps the paths from fileURL inside the themes
// folder.
bool ThemeManager::isValidThemeIdentifier(const QString& identifier) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}|"
                       "system[A-Za-z0-9]{1,64})$"));
    return pattern.match(identifier).hasMatch();
}

ThemeManager::ThemeManager(std::shared_ptr<ThemeSettings> settings, QObject* parent)
    : QObject(parent), d(std::make_shared<State>()) {
    d->settings = settings ? std::move(settings) : ThemeSettings::standard();
    connect(&SystemAppearance::shared(), &SystemAppearance::effectiveAppearanceChanged, this,
            &ThemeManager::effectiveAppearanceDidChange);
    QY_LOG(debug, core, QStringLiteral("ThemeManager initialized."));
}

ThemeManager::~ThemeManager() = default;

void ThemeManager::setThemesDirectoryProvider(std::function<std::optional<QString>()> provider) {
    QMutexLocker lock(&d->mutex);
    d->directoryProvider = std::move(provider);
}

void ThemeManager::setCustomErrorReporter(std::function<void(const QString&, const QString&)> reporter) {
    m_customErrorReporter = std::move(reporter);
}

void ThemeManager::setTransitionPlayer(std::function<void()> player) {
    m_transitionPlayer = std::move(player);
}

std::optional<QString> ThemeManager::themesDirectory() const {
    return d->themesDirectory();
}

// The directory is tested first, so when both are wrong the caller hears of the missing directory.
// A path is returned whether or not a file exists there.
std::optional<QString> ThemeManager::fileURL(const QString& identifier, platform::Error* error) const {
    const auto directory = themesDirectory();
    if (!directory) {
        if (error)
            *error = const_cast<ThemeManager*>(this)->applicationSupportURLNotFoundError();
        return std::nullopt;
    }
    if (!isValidThemeIdentifier(identifier)) {
        if (error)
            *error = themeerrors::fileInvalidNameError(identifier + QLatin1Char('.') + kFileExtension);
        return std::nullopt;
    }
    return *directory + QLatin1Char('/') + identifier + QLatin1Char('.') + kFileExtension;
}

platform::Error ThemeManager::applicationSupportURLNotFoundError() {
    if (!m_applicationSupportURLNotFoundError) {
        m_applicationSupportURLNotFoundError = themeerrors::quilleryError(
            203, QString(),
            QStringLiteral(
                "Application Support directory is not found. Please restart your computer and try again."));
    }
    return *m_applicationSupportURLNotFoundError;
}

platform::Error ThemeManager::cannotSaveSystemThemeError() {
    if (!m_cannotSaveSystemThemeError) {
        m_cannotSaveSystemThemeError =
            themeerrors::quilleryError(204, QString(),
                                       QStringLiteral("System Theme cannot be saved. If you suspect this is "
                                                      "a bug, please report it from the Help menu."));
    }
    return *m_cannotSaveSystemThemeError;
}

void ThemeManager::storeInRegistrar(const QString& identifier, const std::shared_ptr<Theme>& theme) {
    QMutexLocker lock(&d->mutex);
    d->registrar.insert(identifier, theme);
}

// Returns a copy, so the caller can walk it without the lock while the table changes. The Theme
// objects in it are still shared.
QHash<QString, std::shared_ptr<Theme>> ThemeManager::registrar() const {
    QMutexLocker lock(&d->mutex);
    return d->registrar;
}

QStringList ThemeManager::errorsLoggedForMissingThemeIdentifiers() const {
    QMutexLocker lock(&d->mutex);
    return d->errorsLoggedForMissingThemeIdentifiers;
}

// Testing and adding under one lock means that two threads asking for the same identifier report
// it once. The lock is released before the reporter runs, so a reporter may call the manager.
void ThemeManager::reportMissingTheme(const QString& identifier) {
    {
        QMutexLocker lock(&d->mutex);
        if (d->errorsLoggedForMissingThemeIdentifiers.contains(identifier))
            return;
        d->errorsLoggedForMissingThemeIdentifiers.append(identifier);
    }
    const QString text =
        QStringLiteral("Theme for identifier %1 not found! This message is only logged once per "
                       "identifier.")
            .arg(identifier);
    if (m_customErrorReporter)
        m_customErrorReporter(QStringLiteral("ThemeManager"), text);
    QY_LOG(warning, coreUI, text);
}

// Built-ins come before files, so a file named after a built-in theme is not read here. The hidden
// list is not consulted: a hidden built-in still resolves. The lock is held only for the table,
// not while a theme is made or a file is read.
std::shared_ptr<Theme> ThemeManager::theme(const QString& identifier) {
    {
        QMutexLocker lock(&d->mutex);
        if (const auto it = d->registrar.constFind(identifier); it != d->registrar.constEnd())
            return *it;
    }
    const auto& builtIns = systemThemeMap();
    if (const auto it = builtIns.constFind(SystemTheme::Name(identifier)); it != builtIns.constEnd()) {
        std::shared_ptr<Theme> made = it->make();
        storeInRegistrar(identifier, made);
        return made;
    }
    // A failed resolution is not cached: the file is looked for again next time.
    if (const auto path = fileURL(identifier)) {
        if (std::shared_ptr<Theme> loaded = UserTheme::initWithContentsOf(*path)) {
            storeInRegistrar(identifier, loaded);
            return loaded;
        }
    }
    reportMissingTheme(identifier);
    return nullptr;
}

// The default is returned but not stored, so a user who never chose a theme follows the default if
// it changes.
QString ThemeManager::lightThemeName() const {
    return d->settings->string(ThemeSettings::LightThemeNameKey).value_or(defaultLightThemeIdentifier());
}

QString ThemeManager::darkThemeName() const {
    return d->settings->string(ThemeSettings::DarkThemeNameKey).value_or(defaultDarkThemeIdentifier());
}

std::optional<QString> ThemeManager::overridingThemeName() const {
    return d->settings->string(ThemeSettings::OverridingThemeNameKey);
}

// The comparison is with the effective name. Choosing the default while nothing is stored
// therefore writes nothing, and the key stays absent.
void ThemeManager::setLightThemeName(const QString& identifier) {
    if (identifier != lightThemeName())
        d->settings->setValue(ThemeSettings::LightThemeNameKey, identifier);
}

void ThemeManager::setDarkThemeName(const QString& identifier) {
    if (identifier != darkThemeName())
        d->settings->setValue(ThemeSettings::DarkThemeNameKey, identifier);
}

// No identifier means following the system: the key is removed, since syncWithSystem and
// currentTheme look only at whether it exists.
void ThemeManager::setOverridingThemeName(const std::optional<QString>& identifier) {
    if (!identifier) {
        if (d->settings->contains(ThemeSettings::OverridingThemeNameKey))
            d->settings->removeValue(ThemeSettings::OverridingThemeNameKey);
        return;
    }
    if (overridingThemeName() != identifier)
        d->settings->setValue(ThemeSettings::OverridingThemeNameKey, *identifier);
}

bool ThemeManager::syncWithSystem() const {
    return !d->settings->contains(ThemeSettings::OverridingThemeNameKey);
}

// Looks at the registrar alone, so theme files in the folder do not count until a load, a lookup
// or a save has put them there.
bool ThemeManager::hasUserThemes() const {
    QMutexLocker lock(&d->mutex);
    for (const auto& theme : d->registrar) {
        if (!isSystemTheme(*theme))
            return true;
    }
    return false;
}

// Tries the stored choice, then the default, then makes a new instance of the fallback class,
// which is not cached. If the file of the chosen theme is gone, theme() reports it once and the
// default is used, while the setting keeps the old identifier.
std::shared_ptr<Theme> ThemeManager::preferredTheme(const std::optional<QString>& stored,
                                                    const QString& fallbackIdentifier,
                                                    const SystemTheme::Class& fallbackClass) {
    if (stored) {
        if (auto found = theme(*stored))
            return found;
    }
    if (auto found = theme(fallbackIdentifier))
        return found;
    return fallbackClass.make();
}

std::shared_ptr<Theme> ThemeManager::lightTheme() {
    return preferredTheme(lightThemeName(), defaultLightThemeIdentifier(),
                          SystemTheme::classOf<SystemThemeMaterialLight>());
}

std::shared_ptr<Theme> ThemeManager::darkTheme() {
    return preferredTheme(darkThemeName(), defaultDarkThemeIdentifier(),
                          SystemTheme::classOf<SystemThemeMojaveDark>());
}

std::shared_ptr<Theme> ThemeManager::overridingTheme() {
    return preferredTheme(overridingThemeName(), defaultLightThemeIdentifier(),
                          SystemTheme::classOf<SystemThemeMaterialLight>());
}

// The first that applies wins: the theme under edit, the overriding theme, then the dark or light
// choice by system appearance. An edit controller without a managed theme is passed over. When the
// override key exists but names no usable theme, the light default results, even on a dark system.
std::shared_ptr<Theme> ThemeManager::currentTheme() {
    if (m_editController) {
        if (std::shared_ptr<Theme> edited = m_editController->managedTheme())
            return edited;
    }
    if (d->settings->contains(ThemeSettings::OverridingThemeNameKey))
        return overridingTheme();
    if (SystemAppearance::shared().isDark())
        return darkTheme();
    return lightTheme();
}

ThemeProvider* ThemeManager::editController() const {
    return m_editController;
}
void ThemeManager::setEditController(ThemeProvider* controller) {
    m_editController = controller;
}

ThemeManager::UserThemesResult ThemeManager::loadUserThemes() const {
    return d->loadUserThemes();
}

// The work runs on a pool thread and completion on the main queue. Only a weak reference to the
// State goes along, so a load still waiting does not keep it alive; once locked, the State lasts
// until the work is done.
void ThemeManager::loadAllThemes(std::function<void(std::optional<platform::Error>)> completion) {
    std::weak_ptr<State> weakState = d;
    QThreadPool::globalInstance()->start([weakState, completion = std::move(completion)] {
        const std::shared_ptr<State> state = weakState.lock();
        if (!state)
            return;
        const QStringList hidden = state->settings->stringArray(ThemeSettings::HiddenSystemThemesKey);
        QList<std::shared_ptr<Theme>> list;
        for (const SystemTheme::Class& c : systemThemeClasses()) {
            if (!hidden.contains(c.identifier()))
                list.append(c.make());
        }
        const UserThemesResult users = state->loadUserThemes();
        for (const auto& theme : users.themes)
            list.append(theme);
        // A folder failure takes precedence; otherwise the first skipped file is reported.
        // completion can thus get an error although the other themes were loaded.
        std::optional<platform::Error> error = users.error;
        if (!error && !users.skipped.isEmpty())
            error = users.skipped.first();

        // User themes come last in the list, so one with a built-in's identifier replaces it. The
        // new table is filled before the lock is taken and replaces the old one whole, so a theme
        // whose file has gone disappears from it.
        QHash<QString, std::shared_ptr<Theme>> registrar;
        for (const auto& theme : list)
            registrar.insert(theme->identifier(), theme);
        {
            QMutexLocker lock(&state->mutex);
            state->registrar = registrar;
        }
        platform::MainQueue::async([weakState, completion, error] {
            if (weakState.expired())
                return;
            if (completion)
                completion(error);
        });
    });
}

// theme must not be null. The registrar changes only after the file is written, so a failed save
// leaves the earlier entry in place.
bool ThemeManager::save(const std::shared_ptr<Theme>& theme, platform::Error* error) {
    if (isSystemTheme(*theme)) {
        if (error)
            *error = cannotSaveSystemThemeError();
        return false;
    }
    const QString identifier = theme->identifier();
    const auto path = fileURL(identifier, error);
    if (!path)
        return false;
    if (!theme->saveTo(*path, error))
        return false;
    storeInRegistrar(identifier, theme);
    return true;
}

// A built-in has no file to delete: its identifier goes on the hidden list, which keeps it out of
// the next load, and its cached object is dropped. For a user theme the file goes first, and a
// failure there leaves the registrar as it was.
bool ThemeManager::remove(const std::shared_ptr<Theme>& theme, platform::Error* error) {
    if (const auto* builtIn = dynamic_cast<const SystemTheme*>(theme.get())) {
        setSystemTheme(builtIn->systemThemeName().rawValue(), true);
        QMutexLocker lock(&d->mutex);
        d->registrar.remove(theme->identifier());
        return true;
    }
    const QString identifier = theme->identifier();
    const auto path = fileURL(identifier, error);
    if (!path)
        return false;
    if (::unlink(QFile::encodeName(*path).constData()) != 0) {
        if (error)
            *error = themeerrors::fileRemoveError(errno, *path);
        return false;
    }
    QMutexLocker lock(&d->mutex);
    d->registrar.remove(identifier);
    return true;
}

bool ThemeManager::resetAll(platform::Error* error) {
    const auto directory = themesDirectory();
    if (!directory) {
        if (error)
            *error = applicationSupportURLNotFoundError();
        return false;
    }
    // Listing first means that an unreadable folder ends the reset before anything has changed.
    // The list holds every visible entry, so other files and subfolders are removed along with the
    // themes.
    const auto entries = listDirectory(*directory, error);
    if (!entries)
        return false;
    {
        QMutexLocker lock(&d->mutex);
        for (auto it = d->registrar.begin(); it != d->registrar.end();) {
            if (isSystemTheme(**it))
                ++it;
            else
                it = d->registrar.erase(it);
        }
    }
    // The first failure stops the loop. Entries already removed stay removed, and the settings are
    // not reset.
    for (const DirectoryEntry& entry : *entries) {
        if (const auto failure = removeItem(entry)) {
            if (error)
                *error = *failure;
            return false;
        }
    }
    resetThemeDefaults();
    for (const SystemTheme::Class& c : systemThemeClasses()) {
        QMutexLocker lock(&d->mutex);
        if (!d->registrar.contains(c.identifier()))
            d->registrar.insert(c.identifier(), c.make());
    }
    return true;
}

// Removing the keys, instead of writing defaults, lets the name getters fall back and returns the
// manager to following the system.
void ThemeManager::resetThemeDefaults() {
    for (const QString& key : {ThemeSettings::LightThemeNameKey, ThemeSettings::DarkThemeNameKey,
                               ThemeSettings::OverridingThemeNameKey, ThemeSettings::HiddenSystemThemesKey})
        d->settings->removeValue(key);
}

// Changes only the stored list; callers handle the registrar. Hiding twice leaves one entry.
void ThemeManager::setSystemTheme(const QString& identifier, bool hidden) {
    QStringList list = d->settings->stringArray(ThemeSettings::HiddenSystemThemesKey);
    if (hidden) {
        if (list.contains(identifier))
            return;
        list.append(identifier);
    } else {
        list.removeAll(identifier);
    }
    d->settings->setValue(ThemeSettings::HiddenSystemThemesKey, list);
}

// True means that the identifier was on the hidden list, false that there was nothing to do. A
// built-in goes back into the registrar at once, without waiting for a new load.
bool ThemeManager::unhideSystemTheme(const QString& identifier) {
    if (!d->settings->stringArray(ThemeSettings::HiddenSystemThemesKey).contains(identifier))
        return false;
    setSystemTheme(identifier, false);
    QMutexLocker lock(&d->mutex);
    if (d->registrar.contains(identifier))
        return true;
    const auto& builtIns = systemThemeMap();
    if (const auto it = builtIns.constFind(SystemTheme::Name(identifier)); it != builtIns.constEnd())
        d->registrar.insert(identifier, it->make());
    else
        d->registrar.remove(identifier);
    return true;
}

// One identifier may hold several roles, so each is tested on its own. The light and dark tests
// use effective names: if the default is in use without being stored, replacing it writes the new
// identifier. An unset override equals no identifier and stays unset.
void ThemeManager::replacePreferredThemeIdentifier(const QString& oldIdentifier,
                                                   const QString& newIdentifier) {
    if (lightThemeName() == oldIdentifier)
        setLightThemeName(newIdentifier);
    if (darkThemeName() == oldIdentifier)
        setDarkThemeName(newIdentifier);
    if (overridingThemeName() == oldIdentifier)
        setOverridingThemeName(newIdentifier);
}

QString ThemeManager::themeDidChangeLogMessage(bool animated, const Theme& currentTheme) {
    return QStringLiteral("AppThemeDidChangeNotification animated:") +
           (animated ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" Theme:") +
           currentTheme.description();
}

void ThemeManager::setAppearanceApplier(std::function<void(bool dark)> applier) {
    m_appearanceApplier = std::move(applier);
}

void ThemeManager::applyCurrentAppearance() {
    if (m_appearanceApplier)
        m_appearanceApplier(currentTheme()->isDark());
}

// The appearance is applied before the signal, so receivers find light or dark already set, and
// the transition starts only after the signal has been emitted.
void ThemeManager::postThemeDidChangeNotification(bool animated) {
    applyCurrentAppearance();
    emit ApplicationThemeDidChangeNotification();
    QY_LOG(debug, coreUI, themeDidChangeLogMessage(animated, *currentTheme()));
    if (animated)
        playThemeTransition();
}

void ThemeManager::playThemeTransition() {
    if (m_transitionPlayer)
        m_transitionPlayer();
}

// Without an override the system decides between light and dark, so the change is announced in
// full, but without the transition.
void ThemeManager::effectiveAppearanceDidChange() {
    if (d->settings->contains(ThemeSettings::OverridingThemeNameKey)) {
        // No notice in fixed mode, but a fixed theme that follows the desktop's style changes look.
        applyCurrentAppearance();
        return;
    }
    QY_LOG(info, coreUI, QStringLiteral("NSApp.effectiveAppearance changed; reloading theme."));
    postThemeDidChangeNotification(false);
}
