/*
 * Drives a ThemeManager against a temporary folder, settings held in memory and a desktop scheme
 * set by the test. The fixture connects these before each test body, and the helpers put theme
 * files or raw bytes into the folder. The tests then follow an identifier from its check, through
 * the lookup among built-ins and files, to the registrar that keeps the resolved themes. Others
 * cover which theme is current, saving, hiding, full loads, reset and change notices. The desktop
 * scheme and the accessor in Theme are shared by the whole process, so whoever sets them must put
 * them back.
 */
#include "themes/ThemeManager.h"
#include "tests/themes/ThemeTestPrinters.h"
#include "themes/MutableTheme.h"
#include "themes/SystemAppearance.h"
#include "themes/ThemeSettings.h"

#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Both have the full form that the identifier check accepts. Tests decide by writing files which
// of them exists, so neither is known to a new manager.
const QString kUserId = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const QString kOtherId = QStringLiteral("0E984725-C51C-4BF4-9960-E1C80E27ABA0");

// Plays the part of the theme editor: a null theme means that nothing is being edited, and the
// manager then goes on to its other sources.
class EditController : public ThemeProvider {
public:
    std::shared_ptr<MutableTheme> managedTheme() const override { return theme; }
    std::shared_ptr<MutableTheme> theme;
};

// GoogleTest builds a new fixture object for each test, so folder, settings, registrar and
// collected reports start empty of earlier results.
class ThemeManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Only the path is made here, not the folder. Tests about a missing folder rely on that,
        // and the write helpers create it when needed.
        themes = dir.filePath(QStringLiteral("Themes"));
        settings = std::make_shared<MemoryThemeSettings>();
        manager = std::make_unique<ThemeManager>(settings);
        // The lambda reads the member when the manager calls it, and a test can install another
        // provider later to change or withdraw the folder.
        manager->setThemesDirectoryProvider([this] { return std::optional(themes); });
        // Collects the texts in order, so that tests can count reports as well as read them.
        manager->setCustomErrorReporter([this](const QString& type, const QString& text) {
            EXPECT_EQ(type, QStringLiteral("ThemeManager"));
            reports << text;
        });
        // A fixed start makes the light default predictable on every desktop, and makes a later
        // switch to dark a real change.
        SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::Light);
    }
    // The appearance object outlives the fixture, so a scheme left in place would leak into later
    // tests.
    void TearDown() override {
        SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::NoPreference);
    }

    // File name and stored identifier are separate so that tests can make them disagree. A failed
    // ASSERT leaves only this helper, not the calling test.
    void writeTheme(const QString& fileName, const QString& identifier,
                    const QString& name = QStringLiteral("Mine")) {
        QDir().mkpath(themes);
        ThemeInfo info;
        info.name = name;
        info.identifier = identifier;
        info.appColors.insert(QStringLiteral("background"), ThemeColor::fromHexValue(0x102030));
        ASSERT_TRUE(info.writeFile(themes + QLatin1Char('/') + fileName));
    }

    // Writes bytes that ThemeInfo would not produce, such as broken JSON. Only the Themes folder
    // is created, so a name like "sub/inner.json" needs its subfolder beforehand. The file is
    // closed when the QFile goes out of scope.
    void writeRaw(const QString& fileName, const QByteArray& bytes) {
        QDir().mkpath(themes);
        QFile file(themes + QLatin1Char('/') + fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Makes the asynchronous load look like a plain call. An empty result means that the load
    // reported no error; if the callback does not arrive in the wait, the expectation fails
    // instead.
    std::optional<platform::Error> loadAll() {
        bool done = false;
        std::optional<platform::Error> result;
        manager->loadAllThemes([&](std::optional<platform::Error> error) {
            // The result is stored before done is set, because done is what ends the wait. Both
            // are locals held by reference, so the callback has to arrive before this function
            // returns.
            result = error;
            done = true;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; }));
        return result;
    }

    // Sorted so that comparisons do not depend on the order in which the registrar hands out its
    // keys. Expected lists must be sorted as well.
    QStringList registrarKeys() const {
        QStringList keys = manager->registrar().keys();
        keys.sort();
        return keys;
    }

    // Taken from the manager's own class list, so expectations follow when a built-in is added.
    // Pass the hidden ones as exceptions.
    static QStringList builtInIdentifiers(const QStringList& except = {}) {
        QStringList ids;
        for (const auto& c : ThemeManager::systemThemeClasses()) {
            if (!except.contains(c.identifier()))
                ids << c.identifier();
        }
        return ids;
    }

    // Declared first and therefore destroyed last, so the folder outlives the manager that works
    // in it.
    QTemporaryDir dir;
    QString themes;
    std::shared_ptr<MemoryThemeSettings> settings;
    std::unique_ptr<ThemeManager> manager;
    QStringList reports;
};

} // namespace

TEST_F(ThemeManagerTest, ResolvesBuiltInsAndFilesAndReportsMissesOnce) {
    auto xcode = manager->theme(QStringLiteral("systemXcode"));
    ASSERT_TRUE(xcode);
    // The same pointer comes back, so the second call answers from what the first one resolved.
    EXPECT_EQ(manager->theme(QStringLiteral("systemXcode")), xcode);

    writeTheme(kUserId + QStringLiteral(".json"), kUserId);
    auto user = manager->theme(kUserId);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->className(), QStringLiteral("UserTheme"));
    EXPECT_TRUE(manager->hasUserThemes());

    EXPECT_EQ(manager->theme(kOtherId), nullptr);
    // Asked twice on purpose: the second miss must not add to the single report counted below.
    EXPECT_EQ(manager->theme(kOtherId), nullptr);
    EXPECT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first(),
              QStringLiteral("Theme for identifier %1 not found! This message is only logged once "
                             "per identifier.")
                  .arg(kOtherId));
    // A name in the built-in form without a matching class is a miss of its own and gets its own
    // report.
    EXPECT_EQ(manager->theme(QStringLiteral("systemNoSuchTheme")), nullptr);
    EXPECT_EQ(reports.size(), 2);
    // A miss is not cached: the file is found once it exists.
    writeTheme(kOtherId + QStringLiteral(".json"), kOtherId);
    EXPECT_TRUE(manager->theme(kOtherId));
    // The record still lists kOtherId although its file has been found by now; success does not
    // erase it.
    EXPECT_EQ(manager->errorsLoggedForMissingThemeIdentifiers(),
              (QStringList{kOtherId, "systemNoSuchTheme"}));
}

// Accepted are the full grouped hexadecimal form in either case, and "system" followed by a name.
// "system" alone, an identifier one digit short and anything holding a path separator are refused.
TEST_F(ThemeManagerTest, IdentifiersNeverLeaveTheThemesFolder) {
    struct Case {
        const char* identifier;
        bool valid;
    };
    const Case cases[] = {
        {"6F9619FF-8B86-D011-B42D-00C04FC964FF", true},
        {"6f9619ff-8b86-d011-b42d-00c04fc964ff", true},
        {"systemMaterialLight", true},
        {"../6F9619FF-8B86-D011-B42D-00C04FC964FF", false},
        {"../../secret", false},
        {"/etc/passwd", false},
        {"6F9619FF-8B86-D011-B42D-00C04FC964FF/../x", false},
        {"", false},
        {".hidden", false},
        {"system", false},
        {"system../x", false},
        {"6F9619FF-8B86-D011-B42D-00C04FC964F", false},
        {"Mine", false},
    };
    // A theme file one level above the Themes folder must stay out of reach.
    QDir().mkpath(themes);
    ThemeInfo outside;
    outside.identifier = QStringLiteral("secret");
    ASSERT_TRUE(outside.writeFile(dir.filePath(QStringLiteral("secret.json"))));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        const QString identifier = QString::fromLatin1(c.identifier);
        EXPECT_EQ(ThemeManager::isValidThemeIdentifier(identifier), c.valid);
        platform::Error error;
        // Asks only for a path, so no file has to exist. A valid identifier must land directly in
        // the Themes folder, and a refused one must give 258.
        const auto path = manager->fileURL(identifier, &error);
        EXPECT_EQ(path.has_value(), c.valid);
        if (path)
            EXPECT_EQ(QFileInfo(*path).absolutePath(), QFileInfo(themes).absoluteFilePath());
        else
            EXPECT_EQ(error.code(), 258);
    }
    // The file secret.json does exist one level up, so a null result comes from refusing the
    // identifier and not from a missing file.
    EXPECT_EQ(manager->theme(QStringLiteral("../secret")), nullptr);

    // A theme carrying such an identifier cannot be saved or removed by it.
    auto escaped =
        std::make_shared<MutableTheme>(ThemeInfo{QStringLiteral("Rogue"), "../escaped", {}, {}, {}});
    platform::Error error;
    EXPECT_FALSE(manager->save(escaped, &error));
    // Joined to the Themes folder, "../escaped" would end up here, which is why this place is
    // checked.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escaped.json"))));
    EXPECT_FALSE(manager->remove(escaped, &error));
}

// The order is the edited theme, the overriding one, the dark or light preference, then the
// default. The fallbacks differ: a missing dark preference gives systemMojaveDark, while a missing
// overriding theme gives systemMaterialLight even on a dark desktop.
TEST_F(ThemeManagerTest, CurrentThemePrecedence) {
    writeTheme(kUserId + QStringLiteral(".json"), kUserId);
    // No file is written for kOtherId, so this identifier can only be the current one through the
    // edit controller.
    auto edited = std::make_shared<MutableTheme>(ThemeInfo{QStringLiteral("Edited"), kOtherId, {}, {}, {}});
    struct Case {
        const char* what;
        bool editing;
        const char* overriding; // nullptr: absent
        bool dark;
        const char* darkKey;
        const char* lightKey;
        QString expected;
        int reportsAdded;
    };
    // Take "overriding theme gone, dark": the desktop is dark and systemDusk is preferred, yet the
    // unresolved overriding name leads to systemMaterialLight with one report. The preference is
    // not consulted.
    const Case cases[] = {
        {"defaults, light", false, nullptr, false, nullptr, nullptr, "systemMaterialLight", 0},
        {"defaults, dark", false, nullptr, true, nullptr, nullptr, "systemMojaveDark", 0},
        {"preferred dark", false, nullptr, true, "systemDusk", "systemXcode", "systemDusk", 0},
        {"preferred light", false, nullptr, false, "systemDusk", "systemXcode", "systemXcode", 0},
        {"a user theme as dark", false, nullptr, true, "6F9619FF-8B86-D011-B42D-00C04FC964FF", nullptr,
         kUserId, 0},
        {"a deleted dark theme", false, nullptr, true, "11111111-2222-3333-4444-555555555555", nullptr,
         "systemMojaveDark", 1},
        {"overriding in light", false, "systemMonokai", false, "systemDusk", "systemXcode", "systemMonokai",
         0},
        {"overriding in dark", false, "systemMonokai", true, "systemDusk", "systemXcode", "systemMonokai", 0},
        {"overriding theme gone, light", false, "22222222-2222-3333-4444-555555555555", false, nullptr,
         "systemXcode", "systemMaterialLight", 1},
        {"overriding theme gone, dark", false, "33333333-2222-3333-4444-555555555555", true, "systemDusk",
         nullptr, "systemMaterialLight", 1},
        {"the edited theme wins", true, "systemMonokai", true, "systemDusk", nullptr, kOtherId, 0},
    };
    EditController controller;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a new manager, because misses are reported once per manager and
        // identifier and resolved themes are kept. New settings stop keys of one row from reaching
        // the next.
        settings = std::make_shared<MemoryThemeSettings>();
        manager = std::make_unique<ThemeManager>(settings);
        manager->setThemesDirectoryProvider([this] { return std::optional(themes); });
        int reported = 0;
        manager->setCustomErrorReporter([&](const QString&, const QString&) { ++reported; });
        // A key is stored only when the row names one, so the other rows test a truly absent
        // setting.
        if (c.overriding)
            settings->setValue(ThemeSettings::OverridingThemeNameKey, QString::fromLatin1(c.overriding));
        if (c.darkKey)
            settings->setValue(ThemeSettings::DarkThemeNameKey, QString::fromLatin1(c.darkKey));
        if (c.lightKey)
            settings->setValue(ThemeSettings::LightThemeNameKey, QString::fromLatin1(c.lightKey));
        SystemAppearance::shared().setColorScheme(c.dark ? SystemAppearance::ColorScheme::Dark
                                                         : SystemAppearance::ColorScheme::Light);
        controller.theme = c.editing ? edited : nullptr;
        manager->setEditController(&controller);
        EXPECT_EQ(manager->currentTheme()->identifier(), c.expected);
        EXPECT_EQ(manager->currentTheme()->identifier(), c.expected); // asked again: no second report
        EXPECT_EQ(reported, c.reportsAdded);
        // Following the system means only that no overriding name is stored. It stays false when
        // the overriding theme is gone, and an edited theme does not alter it.
        EXPECT_EQ(manager->syncWithSystem(), c.overriding == nullptr);
    }
}

// A setter compares with the value in effect, defaults included. The first three calls name what
// already holds, so they write nothing even though no key exists yet.
TEST_F(ThemeManagerTest, PreferenceSettersWriteOnlyChanges) {
    manager->setLightThemeName(QStringLiteral("systemMaterialLight"));
    manager->setDarkThemeName(QStringLiteral("systemMojaveDark"));
    manager->setOverridingThemeName(std::nullopt);
    EXPECT_TRUE(settings->writeLog().isEmpty());
    manager->setLightThemeName(QStringLiteral("systemXcode"));
    manager->setLightThemeName(QStringLiteral("systemXcode"));
    manager->setOverridingThemeName(QStringLiteral("systemDusk"));
    manager->setOverridingThemeName(QStringLiteral("systemDusk"));
    // Four calls, two writes: each repeated value is skipped.
    EXPECT_EQ(settings->writeLog().size(), 2);
    manager->setOverridingThemeName(std::nullopt);
    // Clearing removes the key instead of storing an empty text, since its mere presence switches
    // off following the system.
    EXPECT_FALSE(settings->contains(ThemeSettings::OverridingThemeNameKey));

    manager->setDarkThemeName(QStringLiteral("systemDusk"));
    // Replaces the identifier only where a preference holds it now: dark moves from systemDusk to
    // kUserId, and light keeps systemXcode.
    manager->replacePreferredThemeIdentifier(QStringLiteral("systemDusk"), kUserId);
    manager->replacePreferredThemeIdentifier(QStringLiteral("systemMaterialLight"),
                                             kOtherId); // no longer light
    EXPECT_EQ(manager->darkThemeName(), kUserId);
    EXPECT_EQ(manager->lightThemeName(), QStringLiteral("systemXcode"));
    manager->replacePreferredThemeIdentifier(QStringLiteral("systemXcode"), kOtherId);
    EXPECT_EQ(manager->lightThemeName(), kOtherId);
    // Replacing preferred identifiers must not bring an overriding name into being.
    EXPECT_FALSE(manager->overridingThemeName());
}

// Follows a built-in through a refused save, an edited copy, hiding and unhiding, then deletes the
// copy. The steps build on each other, so their order matters.
TEST_F(ThemeManagerTest, SaveRemoveHideAndUnhide) {
    QDir().mkpath(themes);
    platform::Error error;
    auto builtIn = manager->theme(QStringLiteral("systemDusk"));
    // Built-ins are refused with 204 before anything is written, as the empty folder below
    // confirms.
    EXPECT_FALSE(manager->save(builtIn, &error));
    EXPECT_EQ(error.domain(), QStringLiteral("Quillery"));
    EXPECT_EQ(error.code(), 204);
    EXPECT_EQ(error.localizedRecoverySuggestion(),
              QStringLiteral("System Theme cannot be saved. If you suspect this is a bug, please report it "
                             "from the Help menu."));
    EXPECT_TRUE(QDir(themes).isEmpty());

    // Keeping edits of a built-in: save the copy, hide the built-in, repoint the preferences.
    manager->setDarkThemeName(QStringLiteral("systemDusk"));
    auto copy = builtIn->toMutable();
    copy->setColor(ThemeColor::fromHexValue(0x000000), ThemeDefinition::background);
    ASSERT_TRUE(manager->save(copy, &error)) << error.localizedDescription().toStdString();
    EXPECT_TRUE(QFile::exists(themes + QLatin1Char('/') + copy->identifier() + QStringLiteral(".json")));
    // Saving registers the very object that was passed in, so the lookup returns the same pointer
    // and not a second theme read from the file.
    EXPECT_EQ(manager->theme(copy->identifier()), copy);
    ASSERT_TRUE(manager->remove(builtIn));
    // Hiding it again must succeed and still leave systemDusk in the hidden list once.
    ASSERT_TRUE(manager->remove(manager->theme(QStringLiteral("systemDusk"))));
    EXPECT_EQ(settings->stringArray(ThemeSettings::HiddenSystemThemesKey), QStringList{"systemDusk"});
    manager->replacePreferredThemeIdentifier(QStringLiteral("systemDusk"), copy->identifier());
    SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::Dark);
    // The dark preference now names the copy, and the scheme was set to dark, so the saved object
    // itself becomes current.
    EXPECT_EQ(manager->currentTheme(), copy);
    // A hidden built-in still resolves.
    EXPECT_TRUE(manager->theme(QStringLiteral("systemDusk")));

    // False means that the theme was not hidden, so there was nothing to undo.
    EXPECT_FALSE(manager->unhideSystemTheme(QStringLiteral("systemXcode")));
    EXPECT_TRUE(manager->unhideSystemTheme(QStringLiteral("systemDusk")));
    EXPECT_TRUE(settings->stringArray(ThemeSettings::HiddenSystemThemesKey).isEmpty());
    EXPECT_TRUE(manager->registrar().contains(QStringLiteral("systemDusk")));

    // Removing a user theme deletes its file; a second removal reports the file system's error.
    auto saved = manager->theme(copy->identifier());
    ASSERT_TRUE(manager->remove(saved, &error));
    EXPECT_FALSE(QFile::exists(themes + QLatin1Char('/') + copy->identifier() + QStringLiteral(".json")));
    EXPECT_FALSE(manager->registrar().contains(copy->identifier()));
    // The pointer is still held here although file and registrar entry are gone, so this call gets
    // as far as the deletion and fails there with 4.
    EXPECT_FALSE(manager->remove(saved, &error));
    EXPECT_EQ(error.code(), 4);
}

// Only readable, visible files with a lower-case .json ending count. Upper.JSON, .hidden.json and
// the folder named folder.json, with the theme inside it, are passed over without an error.
TEST_F(ThemeManagerTest, FullLoadSkipsABrokenFileAndKeepsTheOthers) {
    writeTheme(kUserId + QStringLiteral(".json"), kUserId, QStringLiteral("Good"));
    writeRaw(kOtherId + QStringLiteral(".json"), "{\"name\": broken");
    writeTheme(QStringLiteral("Upper.JSON"), QStringLiteral("11111111-2222-3333-4444-555555555555"));
    writeTheme(QStringLiteral(".hidden.json"), QStringLiteral("22222222-2222-3333-4444-555555555555"));
    QDir(themes).mkpath(QStringLiteral("folder.json"));
    writeTheme(QStringLiteral("folder.json/inner.json"),
               QStringLiteral("33333333-2222-3333-4444-555555555555"));
    // A full load leaves hidden built-ins out of the registrar, although asking for one by
    // identifier still works.
    settings->setValue(ThemeSettings::HiddenSystemThemesKey, QStringList{QStringLiteral("systemOneDark")});

    const auto error = loadAll();
    ASSERT_TRUE(error.has_value());
    // The error names the broken file by its full path, so a user can be told which one to mend.
    EXPECT_EQ(error->userInfoValue(platform::Error::FilePathKey).toString(),
              themes + QLatin1Char('/') + kOtherId + QStringLiteral(".json"));
    // All built-ins but the hidden one, plus the single good file. Any entry wrongly picked up
    // from the others would break the equality.
    QStringList expected = builtInIdentifiers({QStringLiteral("systemOneDark")}) << kUserId;
    expected.sort();
    EXPECT_EQ(registrarKeys(), expected);
    EXPECT_TRUE(manager->hasUserThemes());

    // Fixed, the file loads with the rest.
    writeTheme(kOtherId + QStringLiteral(".json"), kOtherId);
    EXPECT_FALSE(loadAll().has_value());
    EXPECT_TRUE(manager->registrar().contains(kOtherId));
}

// A single lookup goes by file name and registers under the identifier asked for, whereas a full
// load goes by the identifier inside the file. The file named kUserId but holding kOtherId shows
// both.
TEST_F(ThemeManagerTest, FullLoadKeysThemesByTheirStoredIdentifier) {
    // A file named after one identifier that holds another; and one that holds a built-in's.
    writeTheme(kUserId + QStringLiteral(".json"), kOtherId, QStringLiteral("Renamed"));
    writeTheme(QStringLiteral("44444444-2222-3333-4444-555555555555.json"), QStringLiteral("systemXcode"),
               QStringLiteral("My Xcode"));
    EXPECT_EQ(manager->theme(kUserId)->name(), QStringLiteral("Renamed"));
    EXPECT_TRUE(manager->registrar().contains(kUserId));

    EXPECT_FALSE(loadAll().has_value());
    const auto registrar = manager->registrar();
    // The entry made by the single lookup is gone, so a full load replaces the registrar instead
    // of adding to it.
    EXPECT_FALSE(registrar.contains(kUserId));
    EXPECT_EQ(registrar.value(kOtherId)->name(), QStringLiteral("Renamed"));
    EXPECT_EQ(registrar.value(QStringLiteral("systemXcode"))->name(), QStringLiteral("My Xcode"));
    // 13 built-ins plus the theme stored as kOtherId make 14. "My Xcode" takes the place of the
    // built-in with its identifier and adds nothing to the count.
    EXPECT_EQ(registrar.size(), 14);
}

TEST_F(ThemeManagerTest, FullLoadCreatesTheFolderAndEndsQuietlyWhenTheManagerIsGone) {
    EXPECT_FALSE(QFileInfo::exists(themes));
    EXPECT_FALSE(loadAll().has_value());
    EXPECT_TRUE(QFileInfo(themes).isDir());
    // With an empty folder only the 13 built-ins are registered.
    EXPECT_EQ(registrarKeys().size(), 13);

    bool called = false;
    manager->loadAllThemes([&](std::optional<platform::Error>) { called = true; });
    // The manager goes while its load may still be running, so the load must neither touch it
    // afterwards nor call back.
    manager.reset();
    // Events are handled for 300 ms so that a late callback would have its chance to show up.
    testsupport::processEvents(std::chrono::milliseconds(300));
    EXPECT_FALSE(called);
}

// Reset empties the folder of files, subfolders and links, but spares hidden entries such as
// .keep. It also clears the four settings and fills the registrar with the built-ins.
TEST_F(ThemeManagerTest, ResetDeletesEveryVisibleEntryAndTheSettings) {
    writeTheme(kUserId + QStringLiteral(".json"), kUserId);
    writeRaw(QStringLiteral("notes.txt"), "notes");
    writeRaw(QStringLiteral(".keep"), "hidden");
    QDir(themes).mkpath(QStringLiteral("sub"));
    writeRaw(QStringLiteral("sub/inner.json"), "{}");
    // A link to a folder outside: the link goes, never what it points at.
    QTemporaryDir outside;
    // Opening for writing creates the file empty, and the temporary QFile closes it at the end of
    // the statement.
    QFile(outside.filePath(QStringLiteral("precious.txt"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside.path(), themes + QStringLiteral("/link")));
    for (const QString& key : {ThemeSettings::LightThemeNameKey, ThemeSettings::DarkThemeNameKey,
                               ThemeSettings::OverridingThemeNameKey})
        settings->setValue(key, QStringLiteral("systemDusk"));
    settings->setValue(ThemeSettings::HiddenSystemThemesKey, QStringList{QStringLiteral("systemDusk")});
    // Puts a user theme into the registrar, and the next line hides a built-in, so the final
    // comparison shows that reset undoes both.
    ASSERT_TRUE(manager->theme(kUserId));
    ASSERT_TRUE(manager->remove(manager->theme(QStringLiteral("systemDusk"))));

    platform::Error error;
    ASSERT_TRUE(manager->resetAll(&error)) << error.localizedDescription().toStdString();
    EXPECT_EQ(QDir(themes).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral(".keep")});
    // Following the link while deleting would have removed this file.
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("precious.txt"))));
    for (const QString& key : {ThemeSettings::LightThemeNameKey, ThemeSettings::DarkThemeNameKey,
                               ThemeSettings::OverridingThemeNameKey, ThemeSettings::HiddenSystemThemesKey})
        EXPECT_FALSE(settings->contains(key));
    // No exceptions are passed: systemDusk has to be back, and kUserId must be gone.
    QStringList expected = builtInIdentifiers();
    expected.sort();
    EXPECT_EQ(registrarKeys(), expected);
}

// Without a folder, reading behaves as if there were no user themes, while whatever needs a path
// fails with 203.
TEST_F(ThemeManagerTest, WithoutADataFolder) {
    manager->setThemesDirectoryProvider([] { return std::optional<QString>(); });
    platform::Error error;
    EXPECT_EQ(manager->theme(kUserId), nullptr);
    const auto users = manager->loadUserThemes();
    EXPECT_TRUE(users.themes.isEmpty());
    // Having no folder is not an error when loading; the list is merely empty.
    EXPECT_FALSE(users.error);
    EXPECT_FALSE(manager->fileURL(kUserId, &error));
    EXPECT_EQ(error.code(), 203);
    EXPECT_EQ(error.domain(), QStringLiteral("Quillery"));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The operation couldn’t be completed."));
    auto user = std::make_shared<UserTheme>(ThemeInfo{QStringLiteral("U"), kUserId, {}, {}, {}});
    EXPECT_FALSE(manager->save(user, &error));
    EXPECT_EQ(error.code(), 203);
    EXPECT_FALSE(manager->remove(user, &error));
    EXPECT_EQ(error.code(), 203);
    EXPECT_FALSE(manager->resetAll(&error));
    EXPECT_EQ(error.code(), 203);
    // The resetting of a missing folder is the listing's failure.
    manager->setThemesDirectoryProvider([this] { return std::optional(themes); });
    // Now a path is given, but nothing has created the folder, so the failure changes from 203 to
    // 260.
    EXPECT_FALSE(manager->resetAll(&error));
    EXPECT_EQ(error.code(), 260);
}

TEST_F(ThemeManagerTest, AnnouncesChanges) {
    int notices = 0;
    // The manager is both sender and context object, so the connection ends with it.
    QObject::connect(manager.get(), &ThemeManager::ApplicationThemeDidChangeNotification, manager.get(),
                     [&] { ++notices; });
    int transitions = 0;
    manager->setTransitionPlayer([&] { ++transitions; });
    // Both calls send a notice; only the one with true also runs the transition player.
    manager->postThemeDidChangeNotification(false);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(transitions, 0);
    manager->postThemeDidChangeNotification(true);
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(transitions, 1);

    // The desktop turning dark: one notice, no transition, and the current theme already answers.
    QString themeSeen;
    // Asks for the current theme from within the notice, which proves that the new scheme is in
    // effect before listeners are told.
    QObject::connect(manager.get(), &ThemeManager::ApplicationThemeDidChangeNotification, manager.get(),
                     [&] { themeSeen = manager->currentTheme()->identifier(); });
    SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::Dark);
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(transitions, 1);
    EXPECT_EQ(themeSeen, QStringLiteral("systemMojaveDark"));
    // A fixed theme ignores the desktop.
    manager->setOverridingThemeName(QStringLiteral("systemDusk"));
    // The overriding name has to stay set until the test ends. TearDown changes the scheme once
    // more, when the counters that the lambdas hold by reference no longer exist.
    SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::Light);
    EXPECT_EQ(notices, 3);

    // The message gives class name, quoted display name and identifier in that order.
    EXPECT_EQ(ThemeManager::themeDidChangeLogMessage(true, *manager->theme(QStringLiteral("systemDusk"))),
              QStringLiteral(
                  "AppThemeDidChangeNotification animated:true Theme:SystemThemeDusk \"Dusk\" systemDusk"));
}

TEST(ThemeManagerStatics, KeysAndTheSharedAccess) {
    // These are the names under which values are stored, so a changed spelling would no longer
    // find settings saved before.
    EXPECT_EQ(ThemeManager::lightThemeDefaultsKey(), QStringLiteral("QYLightThemeName"));
    EXPECT_EQ(ThemeManager::darkThemeDefaultsKey(), QStringLiteral("QYDarkThemeName"));
    EXPECT_EQ(ThemeManager::overridingThemeDefaultsKey(), QStringLiteral("QYOverridingThemeName"));
    EXPECT_EQ(ThemeManager::hiddenSystemThemesDefaultsKey(), QStringLiteral("QYHiddenSystemThemes"));
    // The load tests above count on the same 13 built-ins; a new one changes their totals too.
    EXPECT_EQ(ThemeManager::systemThemeMap().size(), 13);

    ThemeManager session(std::make_shared<MemoryThemeSettings>());
    // Routes the static functions of Theme to this local manager, so that both sides can be
    // compared on the same registrar.
    Theme::setThemeManagerAccessor([&session]() -> ThemeManager& { return session; });
    // Equal pointers show that the call is passed on to the session and no second theme is made.
    EXPECT_EQ(Theme::themeWithIdentifier(QStringLiteral("systemXcode")),
              session.theme(QStringLiteral("systemXcode")));
    EXPECT_EQ(Theme::current()->identifier(), session.currentTheme()->identifier());
    // The accessor holds a reference to session, so it is cleared while session still exists.
    Theme::setThemeManagerAccessor(nullptr);
}
