/*
 * Gives typed access to application settings held in a key-value store. The accessors read from
 * and write to that store directly, adding a fallback, a range check, a conversion or a callback
 * where the raw value is not enough; only the filtered language list and the last appearance name
 * are remembered here. Callbacks supplied through setServices() answer what the store cannot, such
 * as which languages are known. The diagnostic dump combines raw stored values, readable names for
 * coded integers and callback results in one sorted map. The services should be in place before
 * the first activeLanguages() call, because that list is filtered once and then kept.
 */
#include "QuilleryKit/Settings/QYUserDefaults.h"

#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

#include <QLocale>

#include <mutex>

namespace K = UserDefaultsKey;

namespace {

// Stands in when the stored default language is absent or unknown. It is returned without being
// checked by isKnownLanguage().
const QString kPlainTextLanguage = QStringLiteral("TextLexer");
// The editor font is kept as a small binary property list under these keys.
const QString kFontNameKey = QStringLiteral("NSName");
// Reader and writer of the editor font share these two keys. If either text changes, fonts already
// stored no longer match and editorFont() falls back to the default font.
const QString kFontSizeKey = QStringLiteral("NSSize");

// Used for flags at the top level of the dump. A flag nested in a list or map goes through
// numberDescription() instead and reads 1 or 0.
QString yesNo(bool value) {
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

// Expects a type accepted by isNumberType(), since the default branch converts whatever else
// arrives to a signed integer.
QString numberDescription(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest text that still reads back as the same double: 12.0 gives "12" and 1.5
        // gives "1.5".
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    // Unsigned 64-bit values need their own branch, as those above the signed maximum would come
    // out negative through toLongLong().
    case QMetaType::ULongLong:
        return QString::number(v.toULongLong());
    default:
        return QString::number(v.toLongLong());
    }
}

// Keeps objectDescription() from passing other types to numberDescription(), whose default branch
// would give them a misleading number.
bool isNumberType(int typeId) {
    switch (typeId) {
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Leaves a text bare when it has only ASCII letters, digits and the characters in plain, so
// net.http-2 stays as it is while my key becomes "my key". An empty text is quoted too, otherwise
// an entry would show nothing at all.
QString quotedIfNeeded(const QString& s) {
    static const QString plain = QStringLiteral("_$./:-");
    const bool bare = !s.isEmpty() && std::all_of(s.cbegin(), s.cend(), [](QChar c) {
        // isLetterOrNumber() also accepts letters of other scripts, so the limit of 128 is what
        // restricts bare text to ASCII. A word with an accented letter is therefore quoted.
        return (c.unicode() < 128 && c.isLetterOrNumber()) || plain.contains(c);
    });
    if (bare)
        return s;
    QString escaped = s;
    // Backslashes must be doubled before the quotes are escaped. In the other order the backslash
    // just added in front of a quote would be doubled as well, and the quote would no longer be
    // escaped.
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

// The text a value gives in a description, in the shape the settings dump has always used.
QString objectDescription(const QVariant& v, int indent = 0) {
    // Nesting is four spaces a level: pad lines up the closing bracket with the line that opened
    // the container, and innerPad sets the entries one level deeper.
    const QString pad(indent * 4, u' ');
    const QString innerPad((indent + 1) * 4, u' ');
    switch (v.typeId()) {
    case QMetaType::QString:
        // Returned without quotes, because quoting is left to the enclosing list or map. A string
        // described on its own therefore stays plain.
        return v.toString();
    case QMetaType::QByteArray:
        // The length is that of the whole array, but at most the first 32 bytes are shown. Three
        // bytes 01 02 03 give {length = 3, bytes = 0x010203}, while 40 bytes give length = 40
        // followed by 64 hex digits.
        return QStringLiteral("{length = %1, bytes = 0x%2}")
            .arg(v.toByteArray().size())
            .arg(QString::fromLatin1(v.toByteArray().left(32).toHex()));
    case QMetaType::QDateTime:
        // The +0000 is fixed text in the format, so it is true only because the time is converted
        // to UTC first.
        return v.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    // Entries stand on lines of their own, with commas between them and none after the last. A
    // list of the string a b and the number 3 gives an opening bracket, the indented lines "a b",
    // and 3, then a closing bracket.
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant& item : v.toList()) {
            const QString text = objectDescription(item, indent + 1);
            items.append(innerPad + (item.typeId() == QMetaType::QString ? quotedIfNeeded(text) : text));
        }
        return QStringLiteral("(\n") + items.join(QStringLiteral(",\n")) + u'\n' + pad + u')';
    }
    case QMetaType::QVariantMap: {
        QString text = QStringLiteral("{\n");
        const QVariantMap map = v.toMap();
        // QVariantMap iterates in key order, so equal maps give the same text whatever order they
        // were filled in. Unlike list items, every entry ends with a semicolon, the last included.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QString value = objectDescription(it.value(), indent + 1);
            text += innerPad + quotedIfNeeded(it.key()) + QStringLiteral(" = ") +
                    (it.value().typeId() == QMetaType::QString ? quotedIfNeeded(value) : value) +
                    QStringLiteral(";\n");
        }
        return text + pad + u'}';
    }
    default:
        if (isNumberType(v.typeId()))
            return numberDescription(v);
        // Reached by a type with no case above that is not a number either, including an invalid
        // value inside a container. The dump carries on with this text in its place.
        return QStringLiteral("ERROR: cannot decode");
    }
}

// The text of one setting in the dump.
QString dumpText(const QVariant& v) {
    // An invalid variant means the store returned no value, which the dump keeps apart from an
    // empty string or a zero.
    if (!v.isValid())
        return QStringLiteral("nil");
    switch (v.typeId()) {
    // Handled ahead of the default branch, where objectDescription() would turn the flag into 1 or
    // 0 instead of YES or NO.
    case QMetaType::Bool:
        return yesNo(v.toBool());
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QByteArray:
        // A setting that is itself data is only named, so its bytes do not enter the dump. This is
        // what the backup bookmark shows when it is set.
        return QStringLiteral("(Data)");
    // A top-level list is written on one line without brackets or quotes, so the strings Swift and
    // Python give Swift, Python. Containers inside it keep the multi-line shape of
    // objectDescription().
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant& item : v.toList())
            items.append(objectDescription(item));
        return items.join(QStringLiteral(", "));
    }
    default:
        return objectDescription(v);
    }
}

} // namespace

// Holds two locks with a fixed order: languagesMutex may be held while mutex is taken, as happens
// when activeLanguages() asks isKnownLanguage(). Code that holds mutex must not go on to take
// languagesMutex, or two threads could wait for each other.
struct QYUserDefaults::Impl {
    // Points at the store passed to the constructor and is not owned, so that store has to outlive
    // this object.
    platform::UserDefaults* userDefaults = nullptr;
    mutable std::mutex mutex; // guards services and systemAppearanceName
    Services services;
    std::optional<QString> systemAppearanceName;
    // Guards activeLanguages. The isKnownLanguage callback runs while this lock is held, so it
    // must not call activeLanguages() or setActiveStateForLanguage() on the same object; the mutex
    // is not recursive.
    std::mutex languagesMutex;
    // Empty until the first activeLanguages() call, which tells a list not built yet from one
    // built with no languages in it.
    std::optional<QStringList> activeLanguages;

    // Returns a copy so that callers can invoke a callback after mutex has been released. A
    // callback may then call setServices() or systemAppearanceName() without blocking on its own
    // thread.
    Services currentServices() const {
        std::lock_guard lock(mutex);
        return services;
    }

    bool isKnownLanguage(const QString& identifier) const {
        const Services s = currentServices();
        // Without a callback every identifier counts as known, so nothing is filtered out.
        return !s.isKnownLanguage || s.isKnownLanguage(identifier);
    }
};

QYUserDefaults& QYUserDefaults::standardUserDefaults() {
    // Created on first use, with concurrent first calls handled by the static initialisation, and
    // never deleted. The reference therefore stays usable even while other static objects are
    // being destroyed at exit.
    static QYUserDefaults* instance = new QYUserDefaults(platform::UserDefaults::standardUserDefaults());
    return *instance;
}

QYUserDefaults::QYUserDefaults(platform::UserDefaults& userDefaults) : d(new Impl) {
    d->userDefaults = &userDefaults;
    updateSystemAppearanceNameIfAllowed();
}

QYUserDefaults::~QYUserDefaults() = default;

platform::UserDefaults& QYUserDefaults::userDefaults() const {
    return *d->userDefaults;
}

// Replaces the whole set of callbacks, so one left empty in the new set is gone even if it was set
// before. The cached language list is not rebuilt, which is why this belongs before the first
// activeLanguages() call.
void QYUserDefaults::setServices(Services services) {
    std::lock_guard lock(d->mutex);
    d->services = std::move(services);
}

// Writes straight to the store and skips what the typed setters add. Storing a tab size of -4 this
// way keeps the sign, storing the iCloud key does not call iCloudSyncWillChange, and storing the
// language array leaves the cached list as it was.
void QYUserDefaults::setObject(const QVariant& value, const QString& key) {
    d->userDefaults->setObject(value, key);
}

// Defines a getter and setter pair that passes a flag through unchanged. The macros need d and the
// store to be reachable, so they work only for members of this class, and they are undefined again
// after the list that uses them.
#define QY_BOOL_SETTING(getter, setter, key)                                                                 \
    bool QYUserDefaults::getter() const {                                                                    \
        return d->userDefaults->boolForKey(key);                                                             \
    }                                                                                                        \
    void QYUserDefaults::setter(bool value) {                                                                \
        d->userDefaults->setBool(value, key);                                                                \
    }

// Coded choices such as sort methods are kept as plain integers. No range is checked in either
// direction, so code that interprets the number has to cope with values it does not know.
#define QY_INTEGER_SETTING(getter, setter, key)                                                              \
    qint64 QYUserDefaults::getter() const {                                                                  \
        return d->userDefaults->integerForKey(key);                                                          \
    }                                                                                                        \
    void QYUserDefaults::setter(qint64 value) {                                                              \
        d->userDefaults->setInteger(value, key);                                                             \
    }

// Unsigned settings read the integer's bits, as the platform's unsigned read does.
#define QY_UNSIGNED_SETTING(getter, setter, key)                                                             \
    quint64 QYUserDefaults::getter() const {                                                                 \
        return quint64(d->userDefaults->integerForKey(key));                                                 \
    }                                                                                                        \
    void QYUserDefaults::setter(quint64 value) {                                                             \
        d->userDefaults->setInteger(qint64(value), key);                                                     \
    }

// No value is passed on as an invalid variant rather than as an empty string, so the two remain
// different requests to the store.
#define QY_OPTIONAL_STRING_SETTING(getter, setter, key)                                                      \
    std::optional<QString> QYUserDefaults::getter() const {                                                  \
        return d->userDefaults->stringForKey(key);                                                           \
    }                                                                                                        \
    void QYUserDefaults::setter(const std::optional<QString>& value) {                                       \
        d->userDefaults->setObject(value ? QVariant(*value) : QVariant(), key);                              \
    }

// Works as the optional string form does, but for bytes: an empty byte array is still a value, and
// only an empty optional is passed on as an invalid variant.
#define QY_DATA_SETTING(getter, setter, key)                                                                 \
    std::optional<QByteArray> QYUserDefaults::getter() const {                                               \
        return d->userDefaults->dataForKey(key);                                                             \
    }                                                                                                        \
    void QYUserDefaults::setter(const std::optional<QByteArray>& value) {                                    \
        d->userDefaults->setObject(value ? QVariant(*value) : QVariant(), key);                              \
    }

// Applies no type of its own: the variant goes in and comes out as the store handles it, and the
// caller has to check what it holds.
#define QY_OBJECT_SETTING(getter, setter, key)                                                               \
    QVariant QYUserDefaults::getter() const {                                                                \
        return d->userDefaults->objectForKey(key);                                                           \
    }                                                                                                        \
    void QYUserDefaults::setter(const QVariant& value) {                                                     \
        d->userDefaults->setObject(value, key);                                                              \
    }

// Settings in this list pass through untouched. One that needs a fallback, a check, a conversion
// or a callback has its accessors written out below instead, as does the line height, since there
// is no macro for doubles.
QY_BOOL_SETTING(searchScopeTitleOnly, setSearchScopeTitleOnly, K::searchScopeTitleOnly)
QY_BOOL_SETTING(searchIngoresCase, setSearchIngoresCase, K::searchIgnoresCase)
QY_BOOL_SETTING(searchUsesFuzzy, setSearchUsesFuzzy, K::fuzzySearch)
QY_BOOL_SETTING(searchArrangeByRelevance, setSearchArrangeByRelevance, K::searchArrangeByRelevance)
QY_INTEGER_SETTING(snippetsSortMethod, setSnippetsSortMethod, K::snippetsSortMethod)
QY_INTEGER_SETTING(snippetsSortOrder, setSnippetsSortOrder, K::snippetsSortOrder)
QY_INTEGER_SETTING(tagsSortMethod, setTagsSortMethod, K::tagsSortMethod)
QY_BOOL_SETTING(sendUsage, setSendUsage, K::sendDiagnosticInformation)
QY_BOOL_SETTING(hideDockIcon, setHideDockIcon, K::hideDockIcon)
QY_BOOL_SETTING(showMenubarIcon, setShowMenubarIcon, K::showMenubarIcon)
QY_BOOL_SETTING(showSidebar, setShowSidebar, K::showSidebar)
QY_BOOL_SETTING(showTags, setShowTags, K::showTags)
QY_BOOL_SETTING(showNotes, setShowNotes, K::showNotes)
QY_BOOL_SETTING(automaticallySortFoldersAndSmartGroups, setAutomaticallySortFoldersAndSmartGroups,
                K::autoSortFoldersAndSmartGroups)
QY_BOOL_SETTING(snippetListIncludesSubfolders, setSnippetListIncludesSubfolders,
                K::snippetListIncludesSubfolders)
QY_BOOL_SETTING(optimizeImages, setOptimizeImages, K::optimizeImageAttachments)
QY_BOOL_SETTING(compactMode, setCompactMode, K::compactMode)
QY_BOOL_SETTING(printWithHeaderAndFooter, setPrintWithHeaderAndFooter, K::printHeaderAndFooter)
QY_OBJECT_SETTING(menubarShortcut, setMenubarShortcut, K::menubarShortcut)
QY_OBJECT_SETTING(mainWindowShortcut, setMainWindowShortcut, K::mainWindowShortcut)
QY_DATA_SETTING(backupURLBookmarkData, setBackupURLBookmarkData, K::backupURLBookmarkData)
QY_DATA_SETTING(libraryURLBookmarkData, setLibraryURLBookmarkData, K::libraryURLBookmarkData)
QY_OPTIONAL_STRING_SETTING(designatedLibraryPathString, setDesignatedLibraryPathString,
                           K::designatedLibraryPathString)
QY_BOOL_SETTING(enableAutomaticBackups, setEnableAutomaticBackups, K::enableAutomaticBackups)
QY_BOOL_SETTING(enableLibraryIntegrityCheck, setEnableLibraryIntegrityCheck, K::enableLibraryIntegrityCheck)
QY_OPTIONAL_STRING_SETTING(lastAutomaticBackupHash, setLastAutomaticBackupHash, K::lastAutomaticBackupHash)
QY_INTEGER_SETTING(wrapIndentSize, setWrapIndentSize, K::wrapIndentSize)
QY_BOOL_SETTING(enableWrapIndent, setEnableWrapIndent, K::enableWrapIndent)
QY_BOOL_SETTING(highlightCurrentLine, setHighlightCurrentLine, K::highlightCurrentLine)
QY_BOOL_SETTING(useSoftWrap, setUseSoftWrap, K::useSoftWrap)
QY_BOOL_SETTING(showInvisibles, setShowInvisibles, K::showInvisibles)
QY_BOOL_SETTING(automaticallyCloseBrackets, setAutomaticallyCloseBrackets, K::autoCloseBrackets)
QY_BOOL_SETTING(automaticallyIndentOnReturn, setAutomaticallyIndentOnReturn, K::autoIndentOnReturn)
QY_BOOL_SETTING(automaticLinkDetection, setAutomaticLinkDetection, K::automaticLinkDetection)
QY_BOOL_SETTING(automaticFormatWhenPasting, setAutomaticFormatWhenPasting, K::automaticFormatWhenPasting)
QY_INTEGER_SETTING(languageDetectMode, setLanguageDetectMode, K::languageDetectMode)
QY_BOOL_SETTING(enablesPreviewer, setEnablesPreviewer, K::previewerEnabled)
QY_INTEGER_SETTING(previewerMode, setPreviewerMode, K::previewerMode)
QY_BOOL_SETTING(enablesScrollSync, setEnablesScrollSync, K::scrollSyncEnabled)
QY_BOOL_SETTING(enablesTwoWayScrollSync, setEnablesTwoWayScrollSync, K::twoWayScrollSyncEnabled)
QY_INTEGER_SETTING(assistantDefaultSnippetsMode, setAssistantDefaultSnippetsMode,
                   K::assistantDefaultSnippetsMode)
QY_BOOL_SETTING(automaticallyClearAssistantSearchField, setAutomaticallyClearAssistantSearchField,
                K::automaticallyClearAssistantSearchField)
QY_UNSIGNED_SETTING(assistantPrimaryAction, setAssistantPrimaryAction, K::assistantPrimaryAction)
QY_UNSIGNED_SETTING(assistantSecondaryAction, setAssistantSecondaryAction, K::assistantSecondaryAction)
QY_UNSIGNED_SETTING(assistantQuickLookSize, setAssistantQuickLookSize, K::assistantQuickLookSize)
QY_INTEGER_SETTING(assistantDefaultSnippetsSortMethod, setAssistantDefaultSnippetsSortMethod,
                   K::assistantDefaultSnippetsSortMethod)
QY_INTEGER_SETTING(launchCount, setLaunchCount, K::launchCount)
QY_INTEGER_SETTING(timesInsertingSearchFilter, setTimesInsertingSearchFilter, K::searchFilterUseCount)
QY_INTEGER_SETTING(alfredWorkflowUsedTimes, setAlfredWorkflowUsedTimes, K::alfredWorkflowUsedTimes)
QY_OPTIONAL_STRING_SETTING(userEmail, setUserEmail, K::userEmail)

#undef QY_BOOL_SETTING
#undef QY_INTEGER_SETTING
#undef QY_UNSIGNED_SETTING
#undef QY_OPTIONAL_STRING_SETTING
#undef QY_DATA_SETTING
#undef QY_OBJECT_SETTING

bool QYUserDefaults::enableiCloud() const {
    return d->userDefaults->boolForKey(K::enableiCloudSync);
}

void QYUserDefaults::setEnableiCloud(bool value) {
    // Runs before the store changes, so a callback that reads enableiCloud() still sees the old
    // value. It is called on every assignment, even when the new value equals the stored one.
    if (const auto willChange = d->currentServices().iCloudSyncWillChange)
        willChange(value);
    d->userDefaults->setBool(value, K::enableiCloudSync);
}

qint64 QYUserDefaults::maximumBackupFiles() const {
    const qint64 value = d->userDefaults->integerForKey(K::maximumBackupFiles);
    // Only these four counts are accepted, and anything else reads as 30, so both 0 and 25 give
    // 30. The setter stores what it is given, and the dump shows that stored number rather than
    // the corrected one.
    return (value == 20 || value == 30 || value == 50 || value == 100) ? value : 30;
}

void QYUserDefaults::setMaximumBackupFiles(qint64 value) {
    d->userDefaults->setInteger(value, K::maximumBackupFiles);
}

std::optional<QDateTime> QYUserDefaults::lastAutomaticBackupDate() const {
    const double seconds = d->userDefaults->doubleForKey(K::lastAutomaticBackupDate);
    // Zero is taken to mean that no date is stored, so a date falling exactly on the reference
    // time cannot be told from none.
    if (seconds == 0)
        return std::nullopt;
    return platform::PropertyList::fromReferenceTime(seconds);
}

void QYUserDefaults::setLastAutomaticBackupDate(const std::optional<QDateTime>& value) {
    // An invalid date is treated like no date and clears the key, so only valid dates are
    // converted to seconds.
    if (!value || !value->isValid()) {
        d->userDefaults->removeObjectForKey(K::lastAutomaticBackupDate);
        return;
    }
    d->userDefaults->setDouble(platform::PropertyList::toReferenceTime(*value), K::lastAutomaticBackupDate);
}

QString QYUserDefaults::indentMethod() const {
    // The fallback covers a missing string only. Any stored text is returned as it is, without a
    // check that it names a known method.
    return d->userDefaults->stringForKey(K::indentMethod).value_or(QStringLiteral("Spaces"));
}

void QYUserDefaults::setIndentMethod(const std::optional<QString>& value) {
    d->userDefaults->setObject(value ? QVariant(*value) : QVariant(), K::indentMethod);
}

qint64 QYUserDefaults::tabSize() const {
    return d->userDefaults->integerForKey(K::tabSize);
}

// Drops the sign before storing, so -4 is kept as 4, while 0 stays 0. tabSize() returns the stored
// integer unchanged and relies on this having been done.
void QYUserDefaults::setTabSize(qint64 value) {
    // The smallest integer has no absolute value; the largest is the nearest one.
    d->userDefaults->setInteger(
        value == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : qAbs(value),
        K::tabSize);
}

FontDescriptor QYUserDefaults::defaultFont() {
    return FontDescriptor{QStringLiteral("Monospace"), 12};
}

// Returns either the complete stored font or the complete default, never a mixture: a valid name
// with an unusable size still gives Monospace at 12 points. The stored data is left alone when it
// cannot be used.
FontDescriptor QYUserDefaults::editorFont() const {
    const auto data = d->userDefaults->dataForKey(K::editorFont);
    if (!data)
        return defaultFont();
    const QVariant decoded = platform::PropertyList::fromData(*data);
    if (decoded.typeId() != QMetaType::QVariantMap)
        return defaultFont();
    const QVariantMap map = decoded.toMap();
    const QVariant name = map.value(kFontNameKey);
    const QVariant size = map.value(kFontSizeKey);
    // A whole size may come back from the property list as an integer and a fractional one as a
    // double, so both are accepted. A number stored as text is not.
    const bool sizeIsNumber = size.typeId() == QMetaType::Double || size.typeId() == QMetaType::LongLong;
    // The size test is written as not greater than zero because that also rejects NaN, which a
    // test for less than or equal to zero would let through.
    if (name.typeId() != QMetaType::QString || name.toString().isEmpty() || !sizeIsNumber ||
        !(size.toDouble() > 0))
        return defaultFont();
    return FontDescriptor{name.toString(), size.toDouble()};
}

void QYUserDefaults::setEditorFont(const std::optional<FontDescriptor>& value) {
    if (!value) {
        d->userDefaults->removeObjectForKey(K::editorFont);
        return;
    }
    // Nothing is checked on the way in. A font with an empty name or a size of 0 is stored, but
    // editorFont() then answers with the default font.
    const QVariantMap map{{kFontNameKey, value->name}, {kFontSizeKey, value->pointSize}};
    d->userDefaults->setObject(platform::PropertyList::toData(map, platform::PropertyList::Format::Binary),
                               K::editorFont);
}

double QYUserDefaults::editorLineHeightMultiple() const {
    return d->userDefaults->doubleForKey(K::editorLineHeightMultiple);
}

void QYUserDefaults::setEditorLineHeightMultiple(double value) {
    d->userDefaults->setDouble(value, K::editorLineHeightMultiple);
}

QString QYUserDefaults::defaultLanguageIdentifier() const {
    const auto identifier = d->userDefaults->stringForKey(K::defaultLanguage);
    // The stored identifier is not overwritten when it is unknown, so the user's choice returns
    // once the callback recognises it.
    if (!identifier || !d->isKnownLanguage(*identifier))
        return kPlainTextLanguage;
    return *identifier;
}

void QYUserDefaults::setDefaultLanguageIdentifier(const std::optional<QString>& value) {
    d->userDefaults->setObject(value ? QVariant(*value) : QVariant(), K::defaultLanguage);
}

// Reads the array from the store on each call and keeps unknown identifiers in it, dropping only
// items that are not strings. activeLanguages() is the filtered and cached counterpart.
QStringList QYUserDefaults::activeLanguageIdentifiers() const {
    QStringList identifiers;
    for (const QVariant& item : d->userDefaults->arrayForKey(K::activeLanguages).value_or(QVariantList()))
        if (item.typeId() == QMetaType::QString)
            identifiers.append(item.toString());
    return identifiers;
}

QStringList QYUserDefaults::activeLanguages() {
    // Held for the whole build, so concurrent first callers wait and then share one list. The
    // result is returned as a copy, which the caller can use after the lock is gone.
    std::lock_guard lock(d->languagesMutex);
    if (!d->activeLanguages) {
        QStringList known;
        for (const QString& identifier : activeLanguageIdentifiers())
            if (d->isKnownLanguage(identifier))
                known.append(identifier);
        d->activeLanguages = known;
    }
    return *d->activeLanguages;
}

// Updates two lists that may differ: the stored array keeps every identifier, the cache only known
// ones. With A and an unknown B stored, the cache is A; activating a known C stores A, B, C and
// makes the cache A, C. Unknown languages thus keep their state in the store.
void QYUserDefaults::setActiveStateForLanguage(const QString& languageIdentifier, bool active) {
    // This call also guarantees that the cached list exists before it is dereferenced below. It
    // has to come before the lock, because it takes languagesMutex itself.
    activeLanguages(); // the cache is built from the array as it was before this change
    QStringList identifiers = activeLanguageIdentifiers();
    {
        std::lock_guard lock(d->languagesMutex);
        if (active) {
            // Activating a language twice must not add it twice. The stored array and the cache
            // are checked separately because an identifier may be in the first and not in the
            // second.
            if (!identifiers.contains(languageIdentifier))
                identifiers.append(languageIdentifier);
            if (!d->activeLanguages->contains(languageIdentifier) && d->isKnownLanguage(languageIdentifier))
                d->activeLanguages->append(languageIdentifier);
        } else {
            // Removes every occurrence, so an array that already held duplicates does not leave
            // the language active.
            identifiers.removeAll(languageIdentifier);
            d->activeLanguages->removeAll(languageIdentifier);
        }
    }
    // Written after languagesMutex is released, so code that runs in response to the write can
    // call activeLanguages() without blocking on its own thread.
    d->userDefaults->setObject(identifiers, K::activeLanguages);
}

QString QYUserDefaults::markdownThemeName() const {
    // The fallback applies to this getter alone. The dump reads the stored object directly and
    // does not show this name when nothing is stored.
    return d->userDefaults->stringForKey(K::markdownThemeName).value_or(QStringLiteral("Bootstrap 3"));
}

void QYUserDefaults::setMarkdownThemeName(const std::optional<QString>& value) {
    d->userDefaults->setObject(value ? QVariant(*value) : QVariant(), K::markdownThemeName);
}

QString QYUserDefaults::assistantDefaultSnippetsCustomPredicateString() const {
    return d->userDefaults->stringForKey(K::assistantDefaultSnippetsPredicateString)
        .value_or(QStringLiteral("title CONTAINS ''"));
}

void QYUserDefaults::setAssistantDefaultSnippetsCustomPredicateString(const std::optional<QString>& value) {
    d->userDefaults->setObject(value ? QVariant(*value) : QVariant(),
                               K::assistantDefaultSnippetsPredicateString);
}

// ---------------------------------------------------------------------------------------------
// Appearance and the diagnostic dump

std::optional<QString> QYUserDefaults::systemAppearanceName() const {
    // Returns the name recorded by the last successful update, which may be older than the current
    // appearance. It is empty until one update has succeeded.
    std::lock_guard lock(d->mutex);
    return d->systemAppearanceName;
}

void QYUserDefaults::updateSystemAppearanceNameIfAllowed() {
    // The isDarkAppearance callback is only ever run on the main queue. A call from another thread
    // does nothing and leaves the last recorded name in place.
    if (!platform::MainQueue::isCurrent())
        return;
    const auto isDark = d->currentServices().isDarkAppearance;
    if (!isDark)
        return;
    const QString name = isDark() ? QStringLiteral("Dark Aqua") : QStringLiteral("Aqua");
    // Taken only after the callback has answered. currentServices() locks the same non-recursive
    // mutex, so locking earlier would block this thread on itself.
    std::lock_guard lock(d->mutex);
    d->systemAppearanceName = name;
}

// Reduces a theme to what the dump may show: system themes keep their identifier, while one
// without the system prefix becomes (custom), so names chosen by the user stay out.
QString QYUserDefaults::normalizedThemeIdentifier(const std::optional<QString>& identifier) {
    if (!identifier)
        return QStringLiteral("(default)");
    if (identifier->startsWith(ThemeDefaultsKey::systemThemePrefix))
        return *identifier;
    return QStringLiteral("(custom)");
}

QString QYUserDefaults::themeSettingOverviewString() const {
    const auto light = d->userDefaults->stringForKey(ThemeDefaultsKey::lightThemeName);
    const auto dark = d->userDefaults->stringForKey(ThemeDefaultsKey::darkThemeName);
    const auto overriding = d->userDefaults->stringForKey(ThemeDefaultsKey::overridingThemeName);
    // A single theme takes precedence over any light and dark choice that is still stored.
    if (overriding)
        return QStringLiteral("Single Theme: %1").arg(normalizedThemeIdentifier(overriding));
    // One of the two is enough, so a user who picked only a dark theme is also reported as having
    // specified both.
    if (light || dark)
        return QStringLiteral("User specified light & dark");
    return QStringLiteral("Default light & dark");
}

// Expects the stored sort code. Values without a case, such as 0 or 3, read as SortByName, so a
// new method needs a case here or the dump will misreport it.
QString QYUserDefaults::stringFromSortMethod(qint64 value) {
    switch (value) {
    case 1:
        return QStringLiteral("SortByDateModified");
    case 2:
        return QStringLiteral("SortByDateCreated");
    case 4:
        return QStringLiteral("SortBySnippetsCount");
    default:
        return QStringLiteral("SortByName");
    }
}

QString QYUserDefaults::stringFromSortOrder(qint64 value) {
    // Only 12 means ascending; any other number, including 0, is reported as descending.
    return value == 12 ? QStringLiteral("Ascending") : QStringLiteral("Descending");
}

QString QYUserDefaults::stringFromDefaultSnippetsMode(qint64 value) {
    return value == 1 ? QStringLiteral("Custom") : QStringLiteral("Latest");
}

// The number 0 and codes without a case are reported as PasteToKeyApp.
QString QYUserDefaults::stringFromAssistantAction(quint64 value) {
    switch (value) {
    case 1:
        return QStringLiteral("CopyToClipboard");
    case 2:
        return QStringLiteral("OpenInMainWindow");
    default:
        return QStringLiteral("PasteToKeyApp");
    }
}

// Both 1 and unknown values give Small, since only 2 and 3 have cases.
QString QYUserDefaults::stringFromAssistantQuickLookSize(quint64 value) {
    switch (value) {
    case 2:
        return QStringLiteral("Medium");
    case 3:
        return QStringLiteral("Large");
    default:
        return QStringLiteral("Small");
    }
}

QString QYUserDefaults::stringFromPreviewerMode(qint64 value) {
    return value == 1 ? QStringLiteral("SideBySide") : QStringLiteral("PreviewOnly");
}

QString QYUserDefaults::stringFromLanguageDetectMode(qint64 value) {
    switch (value) {
    case 1:
        return QStringLiteral("WithoutDefault");
    case 2:
        return QStringLiteral("Always");
    default:
        return QStringLiteral("Never");
    }
}

QString QYUserDefaults::stringFromCustomBookmarkData(const std::optional<QByteArray>& bookmarkData,
                                                     bool enableICloud) {
    // iCloud is tested first, so a bookmark that is still stored is not reported while sync is on.
    // With sync off, the mere presence of bookmark data counts as a custom location; its content
    // is not examined.
    if (enableICloud)
        return QStringLiteral("iCloud");
    if (bookmarkData)
        return QStringLiteral("Custom Location");
    return QStringLiteral("Default Local");
}

// Builds the dump in layers: raw stored values first, then derived texts, then callback results.
// QMap::insert() replaces an existing entry, so a later layer wins over an earlier one for the
// same key.
QMap<QString, QString> QYUserDefaults::allPreferences() {
    // A setting listed here has its stored value written to the dump in readable form, unless it
    // is plain data. The user's email and the designated library path are not in the list, and
    // therefore not in the dump.
    static const QLatin1StringView kDumpedKeys[] = {
        K::enableiCloudSync,
        K::hideDockIcon,
        K::menubarShortcut,
        K::mainWindowShortcut,
        K::sendDiagnosticInformation,
        K::useSoftWrap,
        K::showInvisibles,
        K::showMenubarIcon,
        K::tabSize,
        K::wrapIndentSize,
        K::indentMethod,
        K::showSidebar,
        K::showTags,
        K::showNotes,
        K::markdownThemeName,
        K::enableAutomaticBackups,
        K::enableLibraryIntegrityCheck,
        K::enableWrapIndent,
        K::maximumBackupFiles,
        K::compactMode,
        K::printHeaderAndFooter,
        K::autoSortFoldersAndSmartGroups,
        K::assistantDefaultSnippetsPredicateString,
        K::activeLanguages,
        K::editorLineHeightMultiple,
        K::autoCloseBrackets,
        K::autoIndentOnReturn,
        K::searchScopeTitleOnly,
        K::searchIgnoresCase,
        K::fuzzySearch,
        K::searchArrangeByRelevance,
        K::launchCount,
        K::searchFilterUseCount,
        K::alfredWorkflowUsedTimes,
        K::automaticallyClearAssistantSearchField,
        K::scrollSyncEnabled,
        K::twoWayScrollSyncEnabled,
        K::automaticLinkDetection,
        K::automaticFormatWhenPasting,
        K::highlightCurrentLine,
        K::languageDetectMode,
        K::defaultLanguage,
        K::snippetListIncludesSubfolders,
        K::optimizeImageAttachments,
        K::backupURLBookmarkData,
    };
    // Copied once so that every callback used below comes from the same set, even if setServices()
    // is called meanwhile. The callbacks run without mutex held.
    const Services services = d->currentServices();
    platform::UserDefaults& defaults = *d->userDefaults;
    QMap<QString, QString> dump;

    // Reads objects from the store instead of calling the getters, so the fallbacks and checks of
    // the getters do not apply. A backup count of 25 shows as 25 although maximumBackupFiles()
    // returns 30.
    for (QLatin1StringView key : kDumpedKeys)
        dump.insert(key, dumpText(defaults.objectForKey(key)));

    // Goes through the getter, so the dump names the font in effect, which is the default one when
    // the stored data is missing or unusable.
    const FontDescriptor font = editorFont();
    dump.insert(QStringLiteral("User EditorFont_Name"), font.name);
    dump.insert(QStringLiteral("User EditorFont_PointSize"), numberDescription(font.pointSize));

    // The theme follows the system while no single theme overrides it.
    const bool syncWithSystem = !defaults.stringForKey(ThemeDefaultsKey::overridingThemeName).has_value();

    // A callback that is not set leaves its entry out altogether, so a missing entry is distinct
    // from a NO. The other optional callbacks below follow the same rule.
    if (services.launchAtLogin)
        dump.insert(QStringLiteral("Preferences LaunchAtLogin"), yesNo(services.launchAtLogin()));

    // These settings are stored as numbers and shown by name. They go through the typed getters,
    // and an unknown number takes the fallback name of its conversion function.
    dump.insert(K::assistantDefaultSnippetsMode,
                stringFromDefaultSnippetsMode(assistantDefaultSnippetsMode()));
    dump.insert(K::assistantPrimaryAction, stringFromAssistantAction(assistantPrimaryAction()));
    dump.insert(K::assistantSecondaryAction, stringFromAssistantAction(assistantSecondaryAction()));
    dump.insert(K::assistantQuickLookSize, stringFromAssistantQuickLookSize(assistantQuickLookSize()));
    dump.insert(K::snippetsSortOrder, stringFromSortOrder(snippetsSortOrder()));
    dump.insert(K::snippetsSortMethod, stringFromSortMethod(snippetsSortMethod()));
    dump.insert(K::assistantDefaultSnippetsSortMethod,
                stringFromSortMethod(assistantDefaultSnippetsSortMethod()));
    dump.insert(K::tagsSortMethod, stringFromSortMethod(tagsSortMethod()));
    dump.insert(K::previewerMode, stringFromPreviewerMode(previewerMode()));

    dump.insert(QStringLiteral("User LibraryLocation"),
                stringFromCustomBookmarkData(libraryURLBookmarkData(), enableiCloud()));

    if (services.hasUserThemes)
        dump.insert(QStringLiteral("QYThemeContainsCustom"), yesNo(services.hasUserThemes()));
    dump.insert(QStringLiteral("QYThemeSyncWithSystem"), yesNo(syncWithSystem));
    dump.insert(QStringLiteral("QYThemeOverview"), themeSettingOverviewString());

    if (syncWithSystem) {
        dump.insert(QStringLiteral("QYTheme_DarkTheme"),
                    normalizedThemeIdentifier(defaults.stringForKey(ThemeDefaultsKey::darkThemeName)));
        dump.insert(QStringLiteral("QYTheme_LightTheme"),
                    normalizedThemeIdentifier(defaults.stringForKey(ThemeDefaultsKey::lightThemeName)));
    } else {
        // The stored light and dark choices have no effect while a single theme is set, so they
        // are replaced by a fixed note instead of being shown as if in use.
        dump.insert(QStringLiteral("QYTheme_DarkTheme"), QStringLiteral("(single theme)"));
        dump.insert(QStringLiteral("QYTheme_LightTheme"), QStringLiteral("(single theme)"));
    }

    const auto hidden = defaults.stringArrayForKey(ThemeDefaultsKey::hiddenSystemThemes);
    // Only the number of hidden themes is given, not their names; no stored array counts as 0.
    dump.insert(QStringLiteral("QYThemeHiddenCount"), QString::number(hidden ? hidden->size() : 0));

    // The key is also in kDumpedKeys, so this has to come after that loop: it replaces the raw
    // number with its name, for example 2 with Always.
    dump.insert(K::languageDetectMode, stringFromLanguageDetectMode(languageDetectMode()));

    // Refreshes the name when the dump is made on the main queue. On another thread the last
    // recorded name is used, and the entry is missing if there is none.
    updateSystemAppearanceNameIfAllowed();
    if (const auto appearance = systemAppearanceName())
        dump.insert(QStringLiteral("User SystemAppearance"), *appearance);

    if (services.isAppTrustedForAccessibility)
        dump.insert(QStringLiteral("QYAppHasAccessibilityAccess"),
                    yesNo(services.isAppTrustedForAccessibility()));
    if (services.codeType)
        dump.insert(QStringLiteral("QYCodeType"), services.codeType());
    if (services.notificationAuthorizationStatus)
        dump.insert(QStringLiteral("QYNotificationSettings"), services.notificationAuthorizationStatus());
    if (services.daysActive)
        dump.insert(QStringLiteral("QYDaysActive"), QString::number(services.daysActive()));
    if (services.allUserDevices)
        dump.insert(QStringLiteral("QYUserDevices"), services.allUserDevices().join(QStringLiteral(", ")));
    if (services.timesCrashed)
        dump.insert(QStringLiteral("QYTimesCrashed"), QString::number(services.timesCrashed()));
    return dump;
}

// ---------------------------------------------------------------------------------------------

std::optional<QString>
QYUserDefaults::migrateStringFrom(const QString& oldKey, const QString& newKey,
                                  const std::function<std::optional<QString>(const QString&)>& transform) {
    // Moves a string setting to a new key, passing it through transform on the way, and returns
    // the value now in force. Repeating the call is harmless: once the new key has a string, that
    // string is returned unchanged.
    platform::UserDefaults& defaults = *d->userDefaults;
    // A value already under the new key wins, and the old key is then neither read nor removed.
    if (const auto existing = defaults.stringForKey(newKey))
        return existing;
    const auto oldString = defaults.stringForKey(oldKey);
    if (!oldString)
        return std::nullopt;
    // The old key goes before the outcome of transform is known, so a value that transform rejects
    // is discarded and is not tried again on the next call.
    defaults.removeObjectForKey(oldKey);
    // An empty function means the text moves over unchanged. Otherwise transform may return a new
    // text, or no value to say that nothing should be stored under the new key.
    const std::optional<QString> newString = transform ? transform(*oldString) : oldString;
    if (!newString) {
        QY_LOG(info, core,
               QStringLiteral("UserDefaultsMigration: Migrated [%1]:[%2] to [%3]:[nil]")
                   .arg(oldKey, *oldString, newKey));
        return std::nullopt;
    }
    defaults.setString(*newString, newKey);
    QY_LOG(info, core,
           QStringLiteral("UserDefaultsMigration: Migrated [%1]:[%2] to [%3]:[%4]")
               .arg(oldKey, *oldString, newKey, *newString));
    return newString;
}
