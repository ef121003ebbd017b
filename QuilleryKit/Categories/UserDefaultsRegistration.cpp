/*
 * Builds the table of default settings, checks it and hands it to the defaults store. The table is
 * plain data; registrationDictionary turns it into a map and ends the program at the first row
 * whose value lacks its declared type, so nothing from a bad table is registered. The overload
 * without arguments takes the same path with the standard store. Apart from this, a separate entry
 * point runs a migration supplied by its caller.
 */
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"

#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// Compares the exact type the variant holds, not what it could be converted to: an Integer row
// holding a plain int fails. An invalid variant fails for every declared type.
bool hasDeclaredType(const RegisteredDefault& entry) {
    const QVariant& v = entry.value;
    switch (entry.type) {
    case SettingType::Boolean:
        return v.typeId() == QMetaType::Bool;
    case SettingType::Integer:
        return v.typeId() == QMetaType::LongLong;
    case SettingType::UnsignedInteger:
        // Unsigned settings are held as signed 64-bit values as well, so 0 passes, -1 fails and a
        // quint64 is refused.
        return v.typeId() == QMetaType::LongLong && v.toLongLong() >= 0;
    case SettingType::Double:
        return v.typeId() == QMetaType::Double;
    case SettingType::String:
        return v.typeId() == QMetaType::QString;
    case SettingType::StringArray: {
        // A QStringList is refused here, although it holds nothing but strings.
        if (v.typeId() != QMetaType::QVariantList)
            return false;
        const QVariantList list = v.toList();
        // An empty list passes; one item of another type fails the whole row.
        return std::all_of(list.cbegin(), list.cend(),
                           [](const QVariant& item) { return item.typeId() == QMetaType::QString; });
    }
    }
    // Reached only when the type matches no case above, so a newly added SettingType is refused
    // until it gets its own case.
    return false;
}

} // namespace

QList<RegisteredDefault> defaultUserDefaultsTable() {
    namespace K = UserDefaultsKey;
    using T = SettingType;
    // A bare 4 would make a variant of type Int, which hasDeclaredType refuses. Passing it through
    // qint64 makes it a LongLong.
    const auto integer = [](qint64 v) { return QVariant(v); };
    const QVariantList activeLanguages{QStringLiteral("TextLexer"),       QStringLiteral("PhpLexer"),
                                       QStringLiteral("BashLexer"),       QStringLiteral("JavascriptLexer"),
                                       QStringLiteral("SwiftLexer"),      QStringLiteral("MarkdownLexer"),
                                       QStringLiteral("ObjectiveCLexer"), QStringLiteral("PythonLexer"),
                                       QStringLiteral("HtmlLexer"),       QStringLiteral("CssLexer")};
    // In each row the declared type and the value must agree exactly. Booleans and the 1.15 can be
    // bare literals because they already make variants of the right type; whole numbers, unsigned
    // ones included, need the integer helper.
    return {
        {K::snippetsSortMethod, T::Integer, integer(1)},
        {K::snippetsSortOrder, T::Integer, integer(11)},
        {K::tagsSortMethod, T::Integer, integer(3)},
        {K::searchScopeTitleOnly, T::Boolean, false},
        {K::fuzzySearch, T::Boolean, true},
        {K::searchArrangeByRelevance, T::Boolean, true},
        {K::searchIgnoresCase, T::Boolean, true},
        {K::sendDiagnosticInformation, T::Boolean, false},
        {K::enableiCloudSync, T::Boolean, false},
        {K::hideDockIcon, T::Boolean, false},
        {K::showMenubarIcon, T::Boolean, true},
        {K::indentMethod, T::String, QStringLiteral("Spaces")},
        {K::tabSize, T::Integer, integer(4)},
        {K::wrapIndentSize, T::Integer, integer(4)},
        {K::useSoftWrap, T::Boolean, true},
        {K::showInvisibles, T::Boolean, false},
        {K::showSidebar, T::Boolean, true},
        {K::showTags, T::Boolean, false},
        {K::showNotes, T::Boolean, false},
        {K::markdownThemeName, T::String, QStringLiteral("Bootstrap 3")},
        {K::enableAutomaticBackups, T::Boolean, true},
        {K::enableLibraryIntegrityCheck, T::Boolean, true},
        {K::enableWrapIndent, T::Boolean, false},
        {K::maximumBackupFiles, T::Integer, integer(30)},
        {K::compactMode, T::Boolean, false},
        {K::printHeaderAndFooter, T::Boolean, true},
        {K::autoSortFoldersAndSmartGroups, T::Boolean, false},
        {K::launchCount, T::Integer, integer(0)},
        {K::searchFilterUseCount, T::Integer, integer(0)},
        {K::activeLanguages, T::StringArray, activeLanguages},
        {K::editorLineHeightMultiple, T::Double, 1.15},
        {K::autoIndentOnReturn, T::Boolean, true},
        {K::autoCloseBrackets, T::Boolean, true},
        {K::assistantDefaultSnippetsPredicateString, T::String, QStringLiteral("title CONTAINS ''")},
        {K::assistantDefaultSnippetsMode, T::Integer, integer(0)},
        {K::assistantPrimaryAction, T::UnsignedInteger, integer(1)},
        {K::assistantSecondaryAction, T::UnsignedInteger, integer(2)},
        {K::assistantQuickLookSize, T::UnsignedInteger, integer(2)},
        {K::assistantDefaultSnippetsSortMethod, T::Integer, integer(1)},
        {K::alfredWorkflowUsedTimes, T::Integer, integer(0)},
        {K::automaticallyClearAssistantSearchField, T::Boolean, false},
        {K::previewerEnabled, T::Boolean, false},
        {K::previewerMode, T::Integer, integer(1)},
        {K::scrollSyncEnabled, T::Boolean, true},
        {K::twoWayScrollSyncEnabled, T::Boolean, true},
        {K::automaticLinkDetection, T::Boolean, false},
        {K::automaticFormatWhenPasting, T::Boolean, false},
        {K::highlightCurrentLine, T::Boolean, false},
        {K::languageDetectMode, T::Integer, integer(1)},
        {K::snippetListIncludesSubfolders, T::Boolean, true},
        {K::optimizeImageAttachments, T::Boolean, false},
    };
}

QVariantMap registrationDictionary(const QList<RegisteredDefault>& table) {
    QVariantMap dictionary;
    for (const RegisteredDefault& entry : table) {
        // The check comes before the insertion, and qFatal does not return, so a caller gets a
        // dictionary only when each row has passed. The type name is tested for null before it
        // reaches the %s.
        if (!hasDeclaredType(entry))
            qFatal("Registered default for \"%s\" is a %s, not of its declared type", qPrintable(entry.key),
                   entry.value.typeName() ? entry.value.typeName() : "nothing");
        // Inserting replaces, so of two rows with the same key the later one wins.
        dictionary.insert(entry.key, entry.value);
    }
    return dictionary;
}

void registerDefaultUserDefaults(platform::UserDefaults& defaults) {
    defaults.registerDefaults(registrationDictionary(defaultUserDefaultsTable()));
}

void registerDefaultUserDefaults() {
    registerDefaultUserDefaults(platform::UserDefaults::standardUserDefaults());
}

void migrateIfNeeded(const std::function<void()>& themeSettingsMigration) {
    // Calling an empty std::function would throw, so an empty one is skipped. Nothing here records
    // a run, so a second call runs the migration again.
    if (themeSettingsMigration)
        themeSettingsMigration();
}
