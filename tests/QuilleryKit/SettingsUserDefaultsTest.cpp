/*
 * Exercises the typed layer that QYUserDefaults puts over a platform UserDefaults store. A read
 * meets a stored value first, then a registered one, and at last the accessor's own fallback, and
 * the tests set up these layers separately. The fixture gives a test its own file in a temporary
 * directory and leaves registration to the test, so unregistered reads can be checked too. Writing
 * past the setters, straight into the store, shows how odd values are read and what is cached. The
 * later tests cover the text dump of all preferences, moving a value from an old key, and the
 * checks on the registration table.
 */
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using platform::UserDefaults;

namespace {

// The members depend on each other in declaration order: the store's path comes from dir, and
// settings works on store. They are destroyed in reverse, so the directory goes after the stores
// that use it. Keep this order when adding members.
class SettingsUserDefaultsTest : public ::testing::Test {
protected:
    SettingsUserDefaultsTest() : store(dir.path() + QStringLiteral("/Quillery.plist")), settings(store) {}

    void registerTable() { registerDefaultUserDefaults(store); }
    // Imitates the next launch. The values are written to the file and a second store reads the
    // same path; the table is registered again because registered defaults are not part of the
    // file. The result works on m_reopenedStore, which a further call replaces, so don't keep an
    // earlier result across calls. EXPECT_TRUE is used since ASSERT_TRUE cannot stand in a
    // function that returns a value.
    QYUserDefaults reopened() {
        EXPECT_TRUE(store.synchronize());
        m_reopenedStore = std::make_unique<UserDefaults>(store.filePath());
        registerDefaultUserDefaults(*m_reopenedStore);
        return QYUserDefaults(*m_reopenedStore);
    }

    QTemporaryDir dir;
    UserDefaults store;
    QYUserDefaults settings;

private:
    std::unique_ptr<UserDefaults> m_reopenedStore;
};

// The type is listed beside the value because QVariant compares numbers across types: an int 1
// equals a qint64 1, so comparing values alone would miss a default registered with the wrong
// integer type.
struct Registered {
    const char* key;
    QMetaType::Type type;
    QVariant value;
};

// Written out independently of the program's table: a slip in either shows here.
const QList<Registered>& expectedTable() {
    using T = QMetaType;
    // The rows follow the order of the program's table, since the test compares them by index. A
    // default that is added, removed or moved there needs the same change here, and the count of
    // 51 in the test has to follow. The language list is a QVariantList, which is the type
    // expected when it is read back.
    static const QList<Registered> table = {
        {"User SnippetsSortMethod", T::LongLong, qint64(1)},
        {"User SnippetsSortOrder", T::LongLong, qint64(11)},
        {"User TagsSortMethod", T::LongLong, qint64(3)},
        {"User SearchScopeTitleOnly", T::Bool, false},
        {"User FuzzySearch", T::Bool, true},
        {"User SearchArrangeByRelevance", T::Bool, true},
        {"User SearchIgnoresCase", T::Bool, true},
        {"Preferences SendDiagnosticInformation", T::Bool, false},
        {"Preferences EnableiCloudSync", T::Bool, false},
        {"Preferences HideDockIcon", T::Bool, false},
        {"Preferences ShowMenubarIcon", T::Bool, true},
        {"Preferences IndentMethod", T::QString, QStringLiteral("Spaces")},
        {"Preferences TabSize", T::LongLong, qint64(4)},
        {"Preferences WrapIndentSize", T::LongLong, qint64(4)},
        {"Preferences UseSoftWrap", T::Bool, true},
        {"Preferences ShowInvisibles", T::Bool, false},
        {"Preferences ShowSidebar", T::Bool, true},
        {"Preferences ShowTags", T::Bool, false},
        {"Preferences ShowNotes", T::Bool, false},
        {"Preferences MarkdownThemeName", T::QString, QStringLiteral("Bootstrap 3")},
        {"Preferences EnableAutomaticBackups", T::Bool, true},
        {"Preferences EnableLibraryIntegrityCheck", T::Bool, true},
        {"Preferences EnableWrapIndent", T::Bool, false},
        {"Preferences MaximumBackupFiles", T::LongLong, qint64(30)},
        {"Preferences CompactMode", T::Bool, false},
        {"Preferences PrintHeaderAndFooter", T::Bool, true},
        {"Preferences AutoSortFoldersAndSmartGroups", T::Bool, false},
        {"User LCServices", T::LongLong, qint64(0)},
        {"QYSearchFilterUseCount", T::LongLong, qint64(0)},
        {"User ActiveLanguages", T::QVariantList,
         QVariantList{QStringLiteral("TextLexer"), QStringLiteral("PhpLexer"), QStringLiteral("BashLexer"),
                      QStringLiteral("JavascriptLexer"), QStringLiteral("SwiftLexer"),
                      QStringLiteral("MarkdownLexer"), QStringLiteral("ObjectiveCLexer"),
                      QStringLiteral("PythonLexer"), QStringLiteral("HtmlLexer"),
                      QStringLiteral("CssLexer")}},
        {"User EditorLineHeightMultiple", T::Double, 1.15},
        {"User AutoIndentOnReturn", T::Bool, true},
        {"User AutoCloseBrackets", T::Bool, true},
        {"Preferences AssistantDefaultSnippetsPredicateString", T::QString,
         QStringLiteral("title CONTAINS ''")},
        {"Preferences AssistantDefaultSnippetsMode", T::LongLong, qint64(0)},
        {"User AssistantPrimaryAction", T::LongLong, qint64(1)},
        {"User AssistantSecondaryAction", T::LongLong, qint64(2)},
        {"QYAssistantQuickLookSize", T::LongLong, qint64(2)},
        {"Preferences AssistantDefaultSnippetsSortMethod", T::LongLong, qint64(1)},
        {"QYAlfredWorkflowUsedTimes", T::LongLong, qint64(0)},
        {"QYAutomaticallyClearAssistantSearchField", T::Bool, false},
        {"QYPreviewerEnabled", T::Bool, false},
        {"QYPreviewerMode", T::LongLong, qint64(1)},
        {"QYScrollSyncEnabled", T::Bool, true},
        {"QYTwoWayScrollSyncEnabled", T::Bool, true},
        {"QYAutomaticLinkDetection", T::Bool, false},
        {"QYAutomaticFormatWhenPasting", T::Bool, false},
        {"QYHighlightCurrentLine", T::Bool, false},
        {"QYLanguageDetectMode", T::LongLong, qint64(1)},
        {"QYSnippetListIncludesSubfolders", T::Bool, true},
        {"QYOptimizeImageAttachments", T::Bool, false},
    };
    return table;
}

} // namespace

TEST_F(SettingsUserDefaultsTest, RegistersTheFiftyOneDefaultsWithTheirTypesInTableOrder) {
    const QList<RegisteredDefault> table = defaultUserDefaultsTable();
    // The sizes are asserted first because the loop indexes both tables with one counter; a
    // shorter expected table would be read past its end.
    ASSERT_EQ(table.size(), 51);
    ASSERT_EQ(expectedTable().size(), 51);
    registerTable();
    for (qsizetype i = 0; i < table.size(); ++i) {
        const Registered& expected = expectedTable().at(i);
        SCOPED_TRACE(expected.key);
        EXPECT_EQ(table.at(i).key, QString::fromLatin1(expected.key));
        // Nothing has been stored in this fixture, so the store can answer from the registered
        // defaults alone. The value is read back through the store, which checks the registration
        // and not just the table.
        const QVariant read = store.objectForKey(QString::fromLatin1(expected.key));
        EXPECT_EQ(read.typeId(), expected.type);
        EXPECT_EQ(read, expected.value);
    }
    EXPECT_EQ(store.registeredDefaults().size(), 51);
    // Registered defaults must stay out of the persistent values. Otherwise they would be saved as
    // if the user had chosen them, and a later change of a default would not reach that account.
    EXPECT_TRUE(store.persistentValues().isEmpty()) << "registration writes nothing";
}

// Goes through the typed accessors where the previous test went through the keys, so an accessor
// tied to the wrong key shows up here if the two defaults differ. Codes such as sort order 11 are
// returned as numbers; their names are tested separately.
TEST_F(SettingsUserDefaultsTest, AccessorsOfAFreshAccountReadTheRegisteredValues) {
    registerTable();
    QYUserDefaults& s = settings;
    EXPECT_EQ(s.snippetsSortMethod(), 1);
    EXPECT_EQ(s.snippetsSortOrder(), 11);
    EXPECT_EQ(s.tagsSortMethod(), 3);
    EXPECT_FALSE(s.searchScopeTitleOnly());
    EXPECT_TRUE(s.searchUsesFuzzy());
    EXPECT_TRUE(s.searchArrangeByRelevance());
    EXPECT_TRUE(s.searchIngoresCase());
    EXPECT_FALSE(s.sendUsage());
    EXPECT_FALSE(s.enableiCloud());
    EXPECT_FALSE(s.hideDockIcon());
    EXPECT_TRUE(s.showMenubarIcon());
    EXPECT_EQ(s.indentMethod(), QStringLiteral("Spaces"));
    EXPECT_EQ(s.tabSize(), 4);
    EXPECT_EQ(s.wrapIndentSize(), 4);
    EXPECT_TRUE(s.useSoftWrap());
    EXPECT_FALSE(s.showInvisibles());
    EXPECT_TRUE(s.showSidebar());
    EXPECT_FALSE(s.showTags());
    EXPECT_FALSE(s.showNotes());
    EXPECT_EQ(s.markdownThemeName(), QStringLiteral("Bootstrap 3"));
    EXPECT_TRUE(s.enableAutomaticBackups());
    EXPECT_TRUE(s.enableLibraryIntegrityCheck());
    EXPECT_FALSE(s.enableWrapIndent());
    EXPECT_EQ(s.maximumBackupFiles(), 30);
    EXPECT_FALSE(s.compactMode());
    EXPECT_TRUE(s.printWithHeaderAndFooter());
    EXPECT_FALSE(s.automaticallySortFoldersAndSmartGroups());
    EXPECT_EQ(s.launchCount(), 0);
    EXPECT_EQ(s.timesInsertingSearchFilter(), 0);
    EXPECT_EQ(s.activeLanguageIdentifiers(),
              QStringList({"TextLexer", "PhpLexer", "BashLexer", "JavascriptLexer", "SwiftLexer",
                           "MarkdownLexer", "ObjectiveCLexer", "PythonLexer", "HtmlLexer", "CssLexer"}));
    // No service has been set to say which languages are known, so nothing is filtered out and
    // both lists agree.
    EXPECT_EQ(s.activeLanguages(), s.activeLanguageIdentifiers());
    EXPECT_DOUBLE_EQ(s.editorLineHeightMultiple(), 1.15);
    EXPECT_TRUE(s.automaticallyIndentOnReturn());
    EXPECT_TRUE(s.automaticallyCloseBrackets());
    EXPECT_EQ(s.assistantDefaultSnippetsCustomPredicateString(), QStringLiteral("title CONTAINS ''"));
    EXPECT_EQ(s.assistantDefaultSnippetsMode(), 0);
    EXPECT_EQ(s.assistantPrimaryAction(), 1u);
    EXPECT_EQ(s.assistantSecondaryAction(), 2u);
    EXPECT_EQ(s.assistantQuickLookSize(), 2u);
    EXPECT_EQ(s.assistantDefaultSnippetsSortMethod(), 1);
    EXPECT_EQ(s.alfredWorkflowUsedTimes(), 0);
    EXPECT_FALSE(s.automaticallyClearAssistantSearchField());
    EXPECT_FALSE(s.enablesPreviewer());
    EXPECT_EQ(s.previewerMode(), 1);
    EXPECT_TRUE(s.enablesScrollSync());
    EXPECT_TRUE(s.enablesTwoWayScrollSync());
    EXPECT_FALSE(s.automaticLinkDetection());
    EXPECT_FALSE(s.automaticFormatWhenPasting());
    EXPECT_FALSE(s.highlightCurrentLine());
    EXPECT_EQ(s.languageDetectMode(), 1);
    EXPECT_TRUE(s.snippetListIncludesSubfolders());
    EXPECT_FALSE(s.optimizeImages());
}

TEST_F(SettingsUserDefaultsTest, UnsetKeysWithoutRegistrationReadZeroOrTheFallback) {
    // With both lower layers empty, plain numbers read 0 and switches read false, even
    // showSidebar, whose registered value is true. Accessors with a fallback of their own still
    // return it, and optional settings return nothing.
    QYUserDefaults& s = settings; // nothing registered, nothing stored
    EXPECT_EQ(s.snippetsSortOrder(), 0);
    EXPECT_FALSE(s.showSidebar());
    EXPECT_DOUBLE_EQ(s.editorLineHeightMultiple(), 0);
    EXPECT_EQ(s.assistantPrimaryAction(), 0u);
    EXPECT_EQ(s.indentMethod(), QStringLiteral("Spaces"));
    EXPECT_EQ(s.markdownThemeName(), QStringLiteral("Bootstrap 3"));
    EXPECT_EQ(s.assistantDefaultSnippetsCustomPredicateString(), QStringLiteral("title CONTAINS ''"));
    // The store has no number here, and 0 is not among the counts the accessor accepts, so it
    // answers 30.
    EXPECT_EQ(s.maximumBackupFiles(), 30);
    EXPECT_EQ(s.editorFont(), QYUserDefaults::defaultFont());
    EXPECT_EQ(s.lastAutomaticBackupDate(), std::nullopt);
    EXPECT_EQ(s.lastAutomaticBackupHash(), std::nullopt);
    EXPECT_EQ(s.backupURLBookmarkData(), std::nullopt);
    EXPECT_EQ(s.libraryURLBookmarkData(), std::nullopt);
    EXPECT_EQ(s.userEmail(), std::nullopt);
    EXPECT_EQ(s.designatedLibraryPathString(), std::nullopt);
    EXPECT_EQ(s.menubarShortcut(), QVariant());
    EXPECT_EQ(s.mainWindowShortcut(), QVariant());
    EXPECT_EQ(s.defaultLanguageIdentifier(), QStringLiteral("TextLexer"));
    EXPECT_TRUE(s.activeLanguageIdentifiers().isEmpty());
    EXPECT_TRUE(s.activeLanguages().isEmpty());
}

TEST_F(SettingsUserDefaultsTest, StoredValuesOfAnotherTypeReadByThePlatformRules) {
    registerTable();
    // Written through the store, because the typed setters could not produce these mismatches. A
    // stored value hides the registered one even when its type does not fit.
    store.setObject(QStringLiteral("8 spaces"), UserDefaultsKey::tabSize);
    store.setObject(qint64(5), UserDefaultsKey::indentMethod);
    store.setObject(QStringLiteral("NO"), UserDefaultsKey::searchIgnoresCase);
    store.setObject(QStringLiteral("yes"), UserDefaultsKey::showTags);
    store.setObject(QVariantList{qint64(1)}, UserDefaultsKey::markdownThemeName);
    store.setObject(QStringLiteral("TextLexer"), UserDefaultsKey::activeLanguages);
    store.setObject(2.9, UserDefaultsKey::snippetsSortMethod);
    store.setObject(true, UserDefaultsKey::editorLineHeightMultiple);

    // Conversions that succeed: the text \"8 spaces\" gives its leading number 8, and the integer
    // 5 gives the text \"5\". \"NO\" and \"yes\" are read as switches, whatever their case.
    EXPECT_EQ(settings.tabSize(), 8);
    EXPECT_EQ(settings.indentMethod(), QStringLiteral("5"));
    EXPECT_FALSE(settings.searchIngoresCase());
    EXPECT_TRUE(settings.showTags());
    // An array cannot be read as a string, so the theme name falls back to its default. For the
    // languages below, a string is not taken as a list of one: the result is empty, not the ten
    // registered names.
    EXPECT_EQ(settings.markdownThemeName(), QStringLiteral("Bootstrap 3"));
    EXPECT_TRUE(settings.activeLanguageIdentifiers().isEmpty());
    // A fraction is cut off, not rounded: 2.9 reads as 2. A stored true read as a double gives 1.
    EXPECT_EQ(settings.snippetsSortMethod(), 2);
    EXPECT_DOUBLE_EQ(settings.editorLineHeightMultiple(), 1);
}

TEST_F(SettingsUserDefaultsTest, MaximumBackupFilesAcceptsOnlyTheOfferedCounts) {
    // Pairs of the value set and the value read back. The four offered counts come back unchanged;
    // 40, though it lies between two of them, reads 30 like 0 and the negative number, so there is
    // no rounding to the nearest.
    const std::pair<qint64, qint64> cases[] = {{20, 20}, {30, 30}, {50, 50}, {100, 100},
                                               {40, 30}, {0, 30},  {-50, 30}};
    for (const auto& [stored, read] : cases) {
        settings.setMaximumBackupFiles(stored);
        EXPECT_EQ(settings.maximumBackupFiles(), read) << stored;
    }
}

TEST_F(SettingsUserDefaultsTest, TabSizeStoresTheAbsoluteValue) {
    settings.setTabSize(-8);
    EXPECT_EQ(store.objectForKey(UserDefaultsKey::tabSize), QVariant(qint64(8)));
    // The smallest qint64 has no positive counterpart, since the range goes one further down than
    // up. Plain negation would overflow, which is undefined for signed integers, so the expected
    // result is the largest value instead.
    settings.setTabSize(std::numeric_limits<qint64>::min());
    EXPECT_EQ(settings.tabSize(), std::numeric_limits<qint64>::max());
}

TEST_F(SettingsUserDefaultsTest, LastAutomaticBackupDateIsSecondsSinceTheReferenceDate) {
    EXPECT_EQ(settings.lastAutomaticBackupDate(), std::nullopt);
    // A stored 0 is read as no backup yet, the same as a missing key. The reference date itself
    // can therefore not be told from nothing.
    store.setDouble(0, UserDefaultsKey::lastAutomaticBackupDate);
    EXPECT_EQ(settings.lastAutomaticBackupDate(), std::nullopt);

    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    settings.setLastAutomaticBackupDate(date);
    EXPECT_EQ(store.objectForKey(UserDefaultsKey::lastAutomaticBackupDate).typeId(), QMetaType::Double);
    // 978307200 is the number of seconds from 1970 to the start of 2001 in UTC. The date used here
    // is 1700000000.123 seconds after 1970, so 721692800.123 is stored, and the milliseconds
    // survive the way back.
    EXPECT_DOUBLE_EQ(store.doubleForKey(UserDefaultsKey::lastAutomaticBackupDate),
                     1700000000.123 - 978307200);
    EXPECT_EQ(settings.lastAutomaticBackupDate(), date);

    // Clearing removes the key instead of storing 0, although both would read as nothing.
    settings.setLastAutomaticBackupDate(std::nullopt);
    EXPECT_EQ(store.objectForKey(UserDefaultsKey::lastAutomaticBackupDate), QVariant());
}

TEST_F(SettingsUserDefaultsTest, NothingRemovesStringAndDataSettings) {
    registerTable();
    settings.setIndentMethod(QStringLiteral("Tabs"));
    settings.setUserEmail(QStringLiteral("a@b.c"));
    settings.setLibraryURLBookmarkData(QByteArray("/home/me/Library"));
    EXPECT_EQ(settings.indentMethod(), QStringLiteral("Tabs"));
    EXPECT_EQ(settings.userEmail(), QStringLiteral("a@b.c"));

    // Assigning nothing deletes the stored value, so the registered \"Spaces\" shows through
    // again. The empty persistent values prove that no blank string or empty data was left behind,
    // which would hide the registered value.
    settings.setIndentMethod(std::nullopt);
    settings.setUserEmail(std::nullopt);
    settings.setLibraryURLBookmarkData(std::nullopt);
    EXPECT_EQ(settings.indentMethod(), QStringLiteral("Spaces"));
    EXPECT_TRUE(store.persistentValues().isEmpty());
}

TEST_F(SettingsUserDefaultsTest, EditorFontFallsBackToTheDefaultForAnythingUnreadable) {
    EXPECT_EQ(QYUserDefaults::defaultFont(), (FontDescriptor{QStringLiteral("Monospace"), 12}));
    const FontDescriptor font{QStringLiteral("DejaVu Sans Mono"), 13.5};
    settings.setEditorFont(font);
    EXPECT_EQ(settings.editorFont(), font);
    // The reopened store has read the font from disk, so both the name and the fractional size
    // 13.5 must survive being stored.
    EXPECT_EQ(reopened().editorFont(), font);

    // A readable binary property list whose name entry is a number instead of a string. It gets
    // past the parsing that stops the garbage bytes, so it tests the check of the fields behind
    // it.
    const QByteArray notAFont = platform::PropertyList::toData(
        QVariantMap{{QStringLiteral("NSName"), qint64(3)}, {QStringLiteral("NSSize"), 12.0}},
        platform::PropertyList::Format::Binary);
    for (const QVariant& stored : {QVariant(QByteArray("garbage")), QVariant(notAFont),
                                   QVariant(QStringLiteral("DejaVu Sans Mono"))}) {
        // The third value is a string and not data: the bare name of a font is not accepted as a
        // font setting either. In all three cases name and size both come from the default;
        // nothing is taken over in part.
        store.setObject(stored, UserDefaultsKey::editorFont);
        EXPECT_EQ(settings.editorFont(), QYUserDefaults::defaultFont());
    }
    settings.setEditorFont(std::nullopt);
    EXPECT_EQ(store.objectForKey(UserDefaultsKey::editorFont), QVariant());
}

TEST_F(SettingsUserDefaultsTest, ActiveLanguagesAreCachedAndChangedOnlyThroughTheirSetter) {
    registerTable();
    QYUserDefaults::Services services;
    services.isKnownLanguage = [](const QString& id) { return id != QStringLiteral("GoneLexer"); };
    // The service and the stored array have to be in place before the first call of
    // activeLanguages(), because that call fills the cache with the languages the service knows.
    settings.setServices(services);
    store.setObject(QStringList{"TextLexer", "GoneLexer", "PythonLexer"}, UserDefaultsKey::activeLanguages);

    // The two readers differ on purpose: activeLanguages() leaves out the unknown GoneLexer, while
    // activeLanguageIdentifiers() returns the stored array as it is.
    EXPECT_EQ(settings.activeLanguages(), QStringList({"TextLexer", "PythonLexer"}));
    EXPECT_EQ(settings.activeLanguageIdentifiers(), QStringList({"TextLexer", "GoneLexer", "PythonLexer"}));

    // A new language goes to the end, and activating it again does not add it twice. The unknown
    // GoneLexer stays in the stored array, so a change made here does not throw away an entry this
    // build does not recognise.
    settings.setActiveStateForLanguage(QStringLiteral("RustLexer"), true);
    settings.setActiveStateForLanguage(QStringLiteral("RustLexer"), true);
    EXPECT_EQ(settings.activeLanguageIdentifiers(),
              QStringList({"TextLexer", "GoneLexer", "PythonLexer", "RustLexer"}));
    EXPECT_EQ(settings.activeLanguages(), QStringList({"TextLexer", "PythonLexer", "RustLexer"}));

    // Switching a language off takes it out of both the stored array and the cache; the remaining
    // ones keep their order.
    settings.setActiveStateForLanguage(QStringLiteral("TextLexer"), false);
    EXPECT_EQ(settings.activeLanguageIdentifiers(), QStringList({"GoneLexer", "PythonLexer", "RustLexer"}));
    EXPECT_EQ(settings.activeLanguages(), QStringList({"PythonLexer", "RustLexer"}));

    // Writes that bypass the setter reach the stored array but not the cache.
    store.setObject(QStringList{"CssLexer"}, UserDefaultsKey::activeLanguages);
    EXPECT_EQ(settings.activeLanguageIdentifiers(), QStringList({"CssLexer"}));
    EXPECT_EQ(settings.activeLanguages(), QStringList({"PythonLexer", "RustLexer"}));
}

TEST_F(SettingsUserDefaultsTest, DefaultLanguageUnknownToTheTableReadsAsPlainText) {
    QYUserDefaults::Services services;
    // The service accepts SwiftLexer and nothing else, TextLexer included. The last expectation
    // thus also shows that the plain-text fallback is returned without having to be known itself.
    services.isKnownLanguage = [](const QString& id) { return id == QStringLiteral("SwiftLexer"); };
    settings.setServices(services);
    settings.setDefaultLanguageIdentifier(QStringLiteral("SwiftLexer"));
    EXPECT_EQ(settings.defaultLanguageIdentifier(), QStringLiteral("SwiftLexer"));
    settings.setDefaultLanguageIdentifier(QStringLiteral("NoSuchLexer"));
    EXPECT_EQ(settings.defaultLanguageIdentifier(), QStringLiteral("TextLexer"));
}

TEST_F(SettingsUserDefaultsTest, ICloudSwitchTellsTheLibraryBeforeItIsStored) {
    registerTable();
    QList<std::pair<bool, bool>> calls; // (new value, value stored at the time)
    QYUserDefaults::Services services;
    // Called from within the setter, before the new value is stored, so reading the setting here
    // still gives the old one. Switching on yields {true, false} and then off {false, true};
    // storing first would make the halves of each pair equal.
    services.iCloudSyncWillChange = [&](bool enable) { calls.append({enable, settings.enableiCloud()}); };
    settings.setServices(services);
    settings.setEnableiCloud(true);
    settings.setEnableiCloud(false);
    EXPECT_EQ(calls, (QList<std::pair<bool, bool>>{{true, false}, {false, true}}));
    EXPECT_FALSE(settings.enableiCloud());
}

TEST_F(SettingsUserDefaultsTest, SettersReachTheStoreAndAFreshInstance) {
    registerTable();
    settings.setSnippetsSortOrder(12);
    settings.setSearchIngoresCase(false);
    settings.setAssistantQuickLookSize(3);
    settings.setEditorLineHeightMultiple(1.5);
    settings.setMarkdownThemeName(QStringLiteral("GitHub"));
    settings.setBackupURLBookmarkData(QByteArray("/backups"));
    settings.setMenubarShortcut(QVariantMap{{QStringLiteral("keyCode"), qint64(49)}});
    // Reads the registered 0 and stores 1, so the reopened instance must find 1 and not the
    // default again.
    settings.setLaunchCount(settings.launchCount() + 1);

    // Everything below is read from the file by a second store, except the sidebar, which was
    // never set and comes from the defaults registered anew.
    QYUserDefaults again = reopened();
    EXPECT_EQ(again.snippetsSortOrder(), 12);
    EXPECT_FALSE(again.searchIngoresCase());
    EXPECT_EQ(again.assistantQuickLookSize(), 3u);
    EXPECT_DOUBLE_EQ(again.editorLineHeightMultiple(), 1.5);
    EXPECT_EQ(again.markdownThemeName(), QStringLiteral("GitHub"));
    EXPECT_EQ(again.backupURLBookmarkData(), QByteArray("/backups"));
    EXPECT_EQ(again.menubarShortcut(), QVariant(QVariantMap{{QStringLiteral("keyCode"), qint64(49)}}));
    EXPECT_EQ(again.launchCount(), 1);
    EXPECT_EQ(again.showSidebar(), true) << "registered values still apply";
}

TEST_F(SettingsUserDefaultsTest, SetterChangesAreAnnouncedPerKey) {
    registerTable();
    // Delivers what is already queued before the observers exist, so the list holds just what the
    // calls below cause.
    testsupport::processEvents();
    QStringList heard;
    auto sidebar =
        store.addObserver(UserDefaultsKey::showSidebar, [&](const QString& key) { heard.append(key); });
    auto tabs = store.addObserver(UserDefaultsKey::tabSize, [&](const QString& key) { heard.append(key); });
    // Four writes, two entries: the sidebar changes from its registered true to false, the tab
    // size of 4 equals what readers already see, nobody observes the tags, and the final 2 differs
    // from 4. The generic setObject is announced like a typed setter.
    settings.setShowSidebar(false);
    settings.setTabSize(4); // the registered value: nothing changes for readers
    settings.setShowTags(true);
    settings.setObject(qint64(2), UserDefaultsKey::tabSize);
    // The events are processed before the list is compared, since notifications may arrive through
    // the event loop.
    testsupport::processEvents();
    EXPECT_EQ(heard, QStringList({"Preferences ShowSidebar", "Preferences TabSize"}));
}

TEST(SettingsUserDefaultsNames, NumericCodesNameTheirValues) {
    using Q = QYUserDefaults;
    // Unknown codes get a name too, but not by one common rule: sort method 9 is named like 3,
    // assistant action 0 like 3, and quick look size 0 like 1. Check the fallback of the
    // particular function before adding a code.
    EXPECT_EQ(Q::stringFromSortMethod(1), "SortByDateModified");
    EXPECT_EQ(Q::stringFromSortMethod(2), "SortByDateCreated");
    EXPECT_EQ(Q::stringFromSortMethod(3), "SortByName");
    EXPECT_EQ(Q::stringFromSortMethod(4), "SortBySnippetsCount");
    EXPECT_EQ(Q::stringFromSortMethod(9), "SortByName");
    EXPECT_EQ(Q::stringFromSortOrder(11), "Descending");
    EXPECT_EQ(Q::stringFromSortOrder(12), "Ascending");
    EXPECT_EQ(Q::stringFromSortOrder(0), "Descending");
    EXPECT_EQ(Q::stringFromDefaultSnippetsMode(0), "Latest");
    EXPECT_EQ(Q::stringFromDefaultSnippetsMode(1), "Custom");
    EXPECT_EQ(Q::stringFromDefaultSnippetsMode(7), "Latest");
    EXPECT_EQ(Q::stringFromAssistantAction(1), "CopyToClipboard");
    EXPECT_EQ(Q::stringFromAssistantAction(2), "OpenInMainWindow");
    EXPECT_EQ(Q::stringFromAssistantAction(3), "PasteToKeyApp");
    EXPECT_EQ(Q::stringFromAssistantAction(0), "PasteToKeyApp");
    EXPECT_EQ(Q::stringFromAssistantQuickLookSize(1), "Small");
    EXPECT_EQ(Q::stringFromAssistantQuickLookSize(2), "Medium");
    EXPECT_EQ(Q::stringFromAssistantQuickLookSize(3), "Large");
    EXPECT_EQ(Q::stringFromAssistantQuickLookSize(0), "Small");
    EXPECT_EQ(Q::stringFromPreviewerMode(1), "SideBySide");
    EXPECT_EQ(Q::stringFromPreviewerMode(2), "PreviewOnly");
    EXPECT_EQ(Q::stringFromLanguageDetectMode(0), "Never");
    EXPECT_EQ(Q::stringFromLanguageDetectMode(1), "WithoutDefault");
    EXPECT_EQ(Q::stringFromLanguageDetectMode(2), "Always");
    EXPECT_EQ(Q::stringFromLanguageDetectMode(5), "Never");
    // The flag for iCloud outranks the bookmark: with both given, the location is named iCloud.
    // The bookmark counts when the flag is off, and without either the library is at its default
    // place.
    EXPECT_EQ(Q::stringFromCustomBookmarkData(QByteArray("x"), true), "iCloud");
    EXPECT_EQ(Q::stringFromCustomBookmarkData(QByteArray("x"), false), "Custom Location");
    EXPECT_EQ(Q::stringFromCustomBookmarkData(std::nullopt, false), "Default Local");
    // A theme name chosen by the user is replaced by \"(custom)\", so it does not appear in the
    // dump. A system theme keeps its name, and no name at all reads \"(default)\".
    EXPECT_EQ(Q::normalizedThemeIdentifier(std::nullopt), "(default)");
    EXPECT_EQ(Q::normalizedThemeIdentifier(QStringLiteral("systemDusk")), "systemDusk");
    EXPECT_EQ(Q::normalizedThemeIdentifier(QStringLiteral("My Secret Theme")), "(custom)");
}

TEST_F(SettingsUserDefaultsTest, DumpOfAFreshAccount) {
    registerTable();
    const QMap<QString, QString> dump = settings.allPreferences();
    // Several entries do not show the raw value. Codes appear as names, such as \"Medium\" for 2,
    // and the font is split into name and size, taken from the default as none is stored.
    // QYDefaultLanguage reads \"nil\" although its accessor would answer TextLexer: the dump shows
    // that the key is unset.
    const std::pair<const char*, const char*> expected[] = {
        {"Preferences EnableiCloudSync", "NO"},
        {"Preferences MenubarShortcut", "nil"},
        {"Preferences MainWindowShortcut", "nil"},
        {"Preferences TabSize", "4"},
        {"Preferences IndentMethod", "Spaces"},
        {"Preferences MarkdownThemeName", "Bootstrap 3"},
        {"Preferences MaximumBackupFiles", "30"},
        {"User ActiveLanguages",
         "TextLexer, PhpLexer, BashLexer, JavascriptLexer, SwiftLexer, MarkdownLexer, "
         "ObjectiveCLexer, PythonLexer, HtmlLexer, CssLexer"},
        {"User EditorLineHeightMultiple", "1.15"},
        {"User SearchIgnoresCase", "YES"},
        {"QYDefaultLanguage", "nil"},
        {"QYBackupURLBookmarkData", "nil"},
        {"User EditorFont_Name", "Monospace"},
        {"User EditorFont_PointSize", "12"},
        {"Preferences AssistantDefaultSnippetsMode", "Latest"},
        {"User AssistantPrimaryAction", "CopyToClipboard"},
        {"User AssistantSecondaryAction", "OpenInMainWindow"},
        {"QYAssistantQuickLookSize", "Medium"},
        {"User SnippetsSortOrder", "Descending"},
        {"User SnippetsSortMethod", "SortByDateModified"},
        {"Preferences AssistantDefaultSnippetsSortMethod", "SortByDateModified"},
        {"User TagsSortMethod", "SortByName"},
        {"QYPreviewerMode", "SideBySide"},
        {"User LibraryLocation", "Default Local"},
        {"QYThemeSyncWithSystem", "YES"},
        {"QYThemeOverview", "Default light & dark"},
        {"QYTheme_DarkTheme", "(default)"},
        {"QYTheme_LightTheme", "(default)"},
        {"QYThemeHiddenCount", "0"},
        {"QYLanguageDetectMode", "WithoutDefault"},
    };
    // A missing key gives an empty string here, so it fails against the expected text, and the
    // message names the key.
    for (const auto& [key, text] : expected)
        EXPECT_EQ(dump.value(QString::fromLatin1(key)), QString::fromLatin1(text)) << key;
    // 45 listed keys, the font's 2, 9 code names of keys not listed, the location and 5 theme
    // entries (the language-detect name replaces a listed key's text).
    EXPECT_EQ(dump.size(), 45 + 2 + 9 + 1 + 5);
    EXPECT_FALSE(dump.contains(QStringLiteral("QYThemeContainsCustom"))) << "no theme manager to ask";
}

TEST_F(SettingsUserDefaultsTest, DumpDescribesStoredValuesAndAsksTheOtherSubsystems) {
    registerTable();
    // Values are written through the store here, as the dump reads the keys and not what a setter
    // accepted. Each is chosen so that its text differs from the one for a fresh account.
    store.setObject(QByteArray("bookmark"), UserDefaultsKey::backupURLBookmarkData);
    store.setObject(
        QVariantMap{{QStringLiteral("keyCode"), qint64(49)}, {QStringLiteral("modifierFlags"), qint64(1)}},
        UserDefaultsKey::menubarShortcut);
    store.setObject(QStringLiteral("My Theme"), ThemeDefaultsKey::darkThemeName);
    store.setObject(QStringLiteral("systemXcode"), ThemeDefaultsKey::lightThemeName);
    store.setObject(QStringList{"systemDusk", "systemMonokai"}, ThemeDefaultsKey::hiddenSystemThemes);
    settings.setLibraryURLBookmarkData(QByteArray("lib"));
    settings.setEditorLineHeightMultiple(1.0);

    // These functions supply facts the preferences store does not have. An entry such as
    // QYThemeContainsCustom is in the dump once its function is set; without it the key is left
    // out and not reported as \"NO\".
    QYUserDefaults::Services services;
    services.hasUserThemes = [] { return true; };
    services.launchAtLogin = [] { return false; };
    services.isAppTrustedForAccessibility = [] { return true; };
    services.codeType = [] { return QStringLiteral("x86_64"); };
    services.notificationAuthorizationStatus = [] { return QStringLiteral("authorized"); };
    services.daysActive = [] { return qint64(12); };
    services.timesCrashed = [] { return qint64(0); };
    services.allUserDevices = [] { return QStringList{"a", "b"}; };
    services.isDarkAppearance = [] { return true; };
    settings.setServices(services);

    QMap<QString, QString> dump = settings.allPreferences();
    // Data is announced by its kind and its bytes are not shown. The dictionary is written out
    // over several lines, each entry indented by four spaces and closed with a semicolon.
    EXPECT_EQ(dump.value("QYBackupURLBookmarkData"), "(Data)");
    EXPECT_EQ(dump.value("Preferences MenubarShortcut"), "{\n    keyCode = 49;\n    modifierFlags = 1;\n}");
    // A whole number loses its decimals: the stored 1.0 is written as \"1\", while the registered
    // 1.15 keeps them.
    EXPECT_EQ(dump.value("User EditorLineHeightMultiple"), "1");
    EXPECT_EQ(dump.value("User LibraryLocation"), "Custom Location");
    EXPECT_EQ(dump.value("QYTheme_DarkTheme"), "(custom)");
    EXPECT_EQ(dump.value("QYTheme_LightTheme"), "systemXcode");
    // The overview speaks of user-specified themes because theme names are stored, even though the
    // light one is a system theme.
    EXPECT_EQ(dump.value("QYThemeOverview"), "User specified light & dark");
    EXPECT_EQ(dump.value("QYThemeHiddenCount"), "2");
    EXPECT_EQ(dump.value("QYThemeContainsCustom"), "YES");
    EXPECT_EQ(dump.value("Preferences LaunchAtLogin"), "NO");
    EXPECT_EQ(dump.value("QYAppHasAccessibilityAccess"), "YES");
    EXPECT_EQ(dump.value("QYCodeType"), "x86_64");
    EXPECT_EQ(dump.value("QYNotificationSettings"), "authorized");
    EXPECT_EQ(dump.value("QYDaysActive"), "12");
    EXPECT_EQ(dump.value("QYTimesCrashed"), "0");
    EXPECT_EQ(dump.value("QYUserDevices"), "a, b");
    EXPECT_EQ(dump.value("User SystemAppearance"), "Dark Aqua");

    settings.setEnableiCloud(true);
    store.setObject(QStringLiteral("User Theme 2"), ThemeDefaultsKey::overridingThemeName);
    // The dump is a copy made at the time of the call, so it has to be taken again to see the two
    // changes above.
    dump = settings.allPreferences();
    // The library bookmark is still stored, yet the switch for iCloud decides the location.
    EXPECT_EQ(dump.value("User LibraryLocation"), "iCloud");
    // An overriding theme ends the pairing with the system's appearance. The dark and light names
    // remain in the store but are reported as \"(single theme)\", and the overriding name is
    // hidden behind \"(custom)\".
    EXPECT_EQ(dump.value("QYThemeSyncWithSystem"), "NO");
    EXPECT_EQ(dump.value("QYThemeOverview"), "Single Theme: (custom)");
    EXPECT_EQ(dump.value("QYTheme_DarkTheme"), "(single theme)");
    EXPECT_EQ(dump.value("QYTheme_LightTheme"), "(single theme)");
}

TEST_F(SettingsUserDefaultsTest, StringMigrationMovesOnceAndKeepsAnExistingNewValue) {
    const QString oldKey = QStringLiteral("User OldName");
    const QString newKey = QStringLiteral("QYNewName");

    // Both set: the new value wins and the old key stays.
    store.setString(QStringLiteral("old"), oldKey);
    store.setString(QStringLiteral("new"), newKey);
    // The return value is what stands under the new key after the call. Nothing is moved, so a
    // repeated migration cannot overwrite a newer choice with the old one.
    EXPECT_EQ(settings.migrateStringFrom(oldKey, newKey), QStringLiteral("new"));
    EXPECT_EQ(store.stringForKey(oldKey), QStringLiteral("old"));

    // Only the old one: moved, optionally rewritten.
    store.removeObjectForKey(newKey);
    // The new key had to be removed first, as an existing value would win again. The rewrite is
    // applied on the way, so both the result and the stored value are \"OLD\", and the old key is
    // gone.
    EXPECT_EQ(settings.migrateStringFrom(oldKey, newKey, [](const QString& s) { return s.toUpper(); }),
              QStringLiteral("OLD"));
    EXPECT_EQ(store.stringForKey(oldKey), std::nullopt);
    EXPECT_EQ(store.stringForKey(newKey), QStringLiteral("OLD"));

    // A rewrite to nothing removes the old key and leaves the new one unset.
    store.removeObjectForKey(newKey);
    // The previous step used up the old key, so it is set again here.
    store.setString(QStringLiteral("old"), oldKey);
    EXPECT_EQ(settings.migrateStringFrom(
                  oldKey, newKey, [](const QString&) -> std::optional<QString> { return std::nullopt; }),
              std::nullopt);
    EXPECT_EQ(store.objectForKey(oldKey), QVariant());
    EXPECT_EQ(store.objectForKey(newKey), QVariant());

    // Nothing to move.
    EXPECT_EQ(settings.migrateStringFrom(oldKey, newKey), std::nullopt);
}

TEST(SettingsUserDefaultsMigration, RunsTheThemeMigrationHandedIn) {
    int runs = 0;
    migrateIfNeeded([&] { ++runs; });
    // An empty function must be skipped, as calling an empty std::function throws. The count
    // therefore stays at 1 from the first call.
    migrateIfNeeded({});
    EXPECT_EQ(runs, 1);
}

TEST(SettingsUserDefaultsDeathTest, WrongTypeInTheRegistrationTableStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QList<RegisteredDefault> table = defaultUserDefaultsTable();
    // Index 3 is the fourth row of the table. The value 0 would convert to the same false as the
    // proper default, so what stops the process is the type and not the value. The change is made
    // to a local copy and does not reach the program's table.
    table[3].value = qint64(0); // "User SearchScopeTitleOnly" is a Boolean
    // The pattern is matched against what the dying process writes to its error output, so the
    // message has to name the key at fault.
    EXPECT_DEATH(registrationDictionary(table), "User SearchScopeTitleOnly");
}

// Both levels are checked by address: repeated calls give one QYUserDefaults, and that works on
// the platform's standard store itself. Values set there directly, as other tests do with the old
// keys, are thus visible to it.
TEST(SettingsUserDefaultsStandard, OneSharedInstanceOverTheStandardStore) {
    EXPECT_EQ(&QYUserDefaults::standardUserDefaults(), &QYUserDefaults::standardUserDefaults());
    EXPECT_EQ(&QYUserDefaults::standardUserDefaults().userDefaults(), &UserDefaults::standardUserDefaults());
}
