/*
 * Reads an array of language entries from JSON into a table keyed by identifier and answers
 * look-ups from it. The table sits in one process-wide state behind a mutex; the first look-up
 * fills it through loadTable, and later ones get a copy of what was stored, so callers walk it
 * without holding the lock. Look-ups by identifier first translate old names and then fall back to
 * a hard-coded plain text language, which keeps them working when the table is empty. Matching by
 * name, extension or type identifier scans the table and ranks the candidates.
 */
#include "library/QYLanguage.h"

#include "QuilleryKit/Logging/Logger.h"
#include "library/LibrarySupport.h"
#include "library/ModelEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

#include <mutex>

namespace {

// The mutex guards all the other members. `built` records that a load was attempted, not that it
// succeeded, so an empty table with `built` set is a valid state.
struct TableState {
    std::mutex mutex;
    bool built = false;
    QString path = QYLanguage::ResourcePath;
    QYLanguage::Table table;
};

// A function-local static is initialised once even when several threads arrive together, so they
// all lock the same mutex.
TableState& tableState() {
    static TableState state;
    return state;
}

// The mapping is applied once and not repeated, so a new target must not itself be a key here.
const QHash<QString, QString>& legacyIdentifiers() {
    static const QHash<QString, QString> mapping = {
        {QStringLiteral("BroLexer"), QStringLiteral("ZeekLexer")},
        {QStringLiteral("JadeLexer"), QStringLiteral("PugLexer")},
        {QStringLiteral("JsonBareObjectLexer"), QStringLiteral("JsonLexer")},
        {QStringLiteral("Python3Lexer"), QStringLiteral("PythonLexer")},
        {QStringLiteral("Python3TracebackLexer"), QStringLiteral("PythonTracebackLexer")},
    };
    return mapping;
}

// Values are taken as they stand; a value of another JSON type reads as empty.
QStringList stringList(const QJsonValue& value) {
    QStringList result;
    // An element that is not a string stays in the list as an empty string, so ["py", 3] gives two
    // elements, the second one empty.
    for (const QJsonValue& element : value.toArray())
        result.append(element.toString());
    return result;
}

// A missing key and a value of another type both give a null string, which the rest of the class
// reads as "absent".
QString optionalString(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QString resourceURLText(const QString& path) {
    if (path.startsWith(QLatin1String(":/")))
        return QStringLiteral("qrc") + path;
    return QUrl::fromLocalFile(path).toString();
}

QString recoverySuggestion() {
    return librarysupport::localized(
        "Syntax highlighting will be disabled until the issue is fixed. Please restart Quillery. If problem "
        "persists, uninstall the app and reinstall from the Mac App Store.");
}

} // namespace

QYLanguage::QYLanguage(const QString& identifier, const QString& displayName, const QStringList& aliases,
                       const QStringList& mimeTypes, const QStringList& UTIStrings,
                       const QStringList& fileExtensions, const QString& commentPrefix,
                       const QString& commentSuffix)
    : m_identifier(identifier), m_displayName(displayName), m_aliases(aliases), m_mimeTypes(mimeTypes),
      m_UTIStrings(UTIStrings), m_fileExtensions(fileExtensions), m_commentPrefix(commentPrefix),
      m_commentSuffix(commentSuffix) {
    // Every word gets a space on both sides, including the first and the last, because
    // matchesKeyword finds whole words by searching for the keyword between spaces. An identifier
    // PythonLexer named Python with the alias py gives " pythonlexer python py ".
    m_searchString = (QLatin1Char(' ') + identifier + QLatin1Char(' ') + displayName + QLatin1Char(' ') +
                      aliases.join(QLatin1Char(' ')) + QLatin1Char(' '))
                         .toLower();
}

// With the search text " pythonlexer python py ", the keyword "PY" matches exactly, while "pyth"
// matches but is not exact. An empty keyword matches every language, so an empty filter hides
// nothing.
bool QYLanguage::matchesKeyword(const QString& keyword, bool* isExactMatch) const {
    const QString lowered = keyword.toLower();
    if (!m_searchString.contains(lowered)) {
        // The flag is written on this path too, so callers need not initialise it.
        if (isExactMatch)
            *isExactMatch = false;
        return false;
    }
    if (isExactMatch)
        *isExactMatch = m_searchString.contains(QLatin1Char(' ') + lowered + QLatin1Char(' '));
    return true;
}

QString QYLanguage::description() const {
    return QStringLiteral("<%1: 0x%2>").arg(m_identifier).arg(quintptr(this), 0, 16);
}

// Works only on its arguments and locals, so it needs no lock. Both failure returns come before
// the first insert, which means a result with an error code has an empty table.
QYLanguage::LoadResult QYLanguage::loadTable(const QString& path) {
    LoadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.errorCode = 227;
        // A file that exists but cannot be opened is named in the detail; one that does not exist
        // is given as "(null)".
        result.errorDetail = file.exists() ? resourceURLText(path) : QStringLiteral("(null)");
        return result;
    }
    const QByteArray data = file.readAll();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.errorCode = 226;
        result.errorDetail = parseError.errorString();
        return result;
    }

    static const QStringList required = {
        QStringLiteral("identifier"), QStringLiteral("displayName"), QStringLiteral("aliases"),
        QStringLiteral("mimeTypes"),  QStringLiteral("UTIStrings"),  QStringLiteral("fileExtensions"),
    };
    // A document that is not an array holds no language entries.
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        // toObject() turns a number or string into an empty object, so such an element fails here
        // and is listed as an empty map.
        bool complete = value.isObject();
        // Only the presence of the keys is checked. An entry whose "aliases" is a plain string
        // still passes and simply has no aliases.
        for (const QString& key : required)
            complete = complete && entry.contains(key);
        // One incomplete entry costs only itself; the loop goes on with the rest.
        if (!complete) {
            result.skippedEntries.append(entry.toVariantMap());
            continue;
        }
        auto language =
            std::make_shared<const QYLanguage>(entry.value(QStringLiteral("identifier")).toString(),
                                               entry.value(QStringLiteral("displayName")).toString(),
                                               stringList(entry.value(QStringLiteral("aliases"))),
                                               stringList(entry.value(QStringLiteral("mimeTypes"))),
                                               stringList(entry.value(QStringLiteral("UTIStrings"))),
                                               stringList(entry.value(QStringLiteral("fileExtensions"))),
                                               optionalString(entry, QStringLiteral("commentPrefix")),
                                               optionalString(entry, QStringLiteral("commentSuffix")));
        // A later entry with the same identifier wins.
        result.table.insert(language->identifier(), language);
    }
    return result;
}

// The lock is held through the whole load, so threads that arrive during the first call wait and
// then take the finished table instead of reading the resource again. Returning by value is cheap
// because QHash shares its data until one copy is changed.
QYLanguage::Table QYLanguage::allLanguagesMappedByIdentifier() {
    TableState& state = tableState();
    std::optional<platform::Error> failure;
    Table table;
    {
        std::lock_guard lock(state.mutex);
        if (state.built)
            return state.table;
        LoadResult result = loadTable(state.path);
        for (const QVariantMap& entry : result.skippedEntries) {
            QY_LOG(
                warning, core,
                QStringLiteral("Sanity for language dict failed. %1")
                    .arg(QString::fromUtf8(
                        QJsonDocument(QJsonObject::fromVariantMap(entry)).toJson(QJsonDocument::Compact))));
        }
        if (result.errorCode == 227) {
            failure = librarysupport::quilleryError(
                227, librarysupport::localized("Couldn’t load languages data from the app bundle."),
                recoverySuggestion(), result.errorDetail);
            QY_LOG(error, core,
                   QStringLiteral("Failed to load Languages.json. %1").arg(failure->localizedDescription()));
        } else if (result.errorCode == 226) {
            // The parser's message is wrapped in an error of its own, so that it travels with the
            // 226 error shown to the user.
            QVariantMap parserInfo;
            parserInfo.insert(platform::Error::LocalizedDescriptionKey, result.errorDetail);
            const platform::Error parserError(platform::Error::CocoaDomain, 3840, parserInfo);
            failure = librarysupport::quilleryError(
                226, librarysupport::localized("An error occurred when parsing languages data."),
                recoverySuggestion(), QStringLiteral("json serialization failed"), parserError);
            QY_LOG(error, core,
                   QStringLiteral("Failed to parse Languages.json. %1").arg(failure->localizedDescription()));
        }
        state.table = std::move(result.table);
        // Set after a failure as well. Otherwise each look-up would read the resource and present
        // the error again, including look-ups made while the error dialog is open.
        state.built = true;
        // The copy is taken while the lock is held, because resetTableForTesting may clear the
        // shared table as soon as it is released.
        table = state.table;
    }
    // Presented outside the lock: a dialog may spin an event loop that looks languages up again.
    if (failure)
        ModelEnvironment::current()->presentErrorModally(*failure);
    return table;
}

// The order is that of the hash and means nothing; sort the list before showing it.
QList<QYLanguage::Ptr> QYLanguage::availableLanguages() {
    return allLanguagesMappedByIdentifier().values();
}

QString QYLanguage::validLanguageIdentifierForIdentifier(const QString& identifier) {
    return legacyIdentifiers().value(identifier, identifier);
}

// The language returned may carry another identifier than the one asked for: "Python3Lexer" gives
// PythonLexer, and an unknown name gives TextLexer.
QYLanguage::Ptr QYLanguage::languageWithIdentifier(const QString& identifier) {
    const QString mapped = validLanguageIdentifierForIdentifier(identifier);
    // value() gives a null pointer for a missing key, which is what sends unknown identifiers on
    // to the fallback.
    if (Ptr language = allLanguagesMappedByIdentifier().value(mapped))
        return language;
    QY_LOG(warning, core,
           QStringLiteral("Valid language for identifier %1 not found. Falling back to plaintext")
               .arg(mapped.isNull() ? QStringLiteral("(null)") : mapped));
    return plainTextLanguage();
}

// Asks the table directly, because languageWithIdentifier falls back to this method and calling it
// here could recurse without end. The hard-coded language is a new object on each call, so compare
// languages by identifier and not by pointer.
QYLanguage::Ptr QYLanguage::plainTextLanguage() {
    if (Ptr language = allLanguagesMappedByIdentifier().value(PlainTextIdentifier))
        return language;
    QY_LOG(warning, core,
           QStringLiteral("Cannot find TextLexer in all languages dictionary, using hard-coded version."));
    return std::make_shared<const QYLanguage>(
        PlainTextIdentifier, QStringLiteral("Plain Text"), QStringList{QStringLiteral("text")},
        QStringList{QStringLiteral("text/plain")}, QStringList(), QStringList{QStringLiteral("txt")});
}

// Has its own fallback instead of plain text, so isMarkdown() holds for the result even when the
// table is empty.
QYLanguage::Ptr QYLanguage::markdownLanguage() {
    if (Ptr language = allLanguagesMappedByIdentifier().value(MarkdownIdentifier))
        return language;
    QY_LOG(
        warning, core,
        QStringLiteral("Cannot find MarkdownLexer in all languages dictionary, using hard-coded version."));
    return std::make_shared<const QYLanguage>(
        MarkdownIdentifier, QStringLiteral("Markdown"), QStringList{QStringLiteral("md")},
        QStringList{QStringLiteral("text/x-markdown")}, QStringList(), QStringList{QStringLiteral("md")},
        QStringLiteral("<!-- "), QStringLiteral(" -->"));
}

bool QYLanguage::stringArrayCaseInsensitiveContainsString(const QStringList& array, const QString& string) {
    // QString treats null and empty as equal in a comparison, so without this check an absent
    // string would match an empty element.
    if (string.isNull())
        return false;
    for (const QString& element : array) {
        if (element.compare(string, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// For the name "py" and the extension "py", an active language with both scores 1 + 1 + 1 = 3 and
// comes before an inactive one that has only the extension, with 1. A type identifier or display
// name match returns at once and drops the scores gathered so far.
QList<QYLanguage::Ptr> QYLanguage::languagesFromLanguageName(const QString& languageName,
                                                             const QString& fileExtension,
                                                             const QString& UTIString) {
    const QStringList active = ModelEnvironment::current()->activeLanguageIdentifiers();
    QHash<QString, int> scores;

    const Table table = allLanguagesMappedByIdentifier();
    for (const Ptr& language : table) {
        if (!UTIString.isNull() &&
            stringArrayCaseInsensitiveContainsString(language->UTIStrings(), UTIString))
            return {language};
        if (!languageName.isNull()) {
            if (language->displayName().compare(languageName, Qt::CaseInsensitive) == 0)
                return {language};
            if (stringArrayCaseInsensitiveContainsString(language->aliases(), languageName))
                scores[language->identifier()] += 1;
        }
        if (!fileExtension.isNull() &&
            stringArrayCaseInsensitiveContainsString(language->fileExtensions(), fileExtension))
            scores[language->identifier()] += 1;
    }

    const QSet<QString> activeSet(active.begin(), active.end());
    // Only languages that already scored get the point for being active, so being active alone
    // never makes a language a candidate.
    for (auto it = scores.begin(); it != scores.end(); ++it) {
        if (activeSet.contains(it.key()))
            it.value() += 1;
    }

    QList<std::pair<int, QString>> ranked;
    for (auto it = scores.cbegin(); it != scores.cend(); ++it)
        ranked.append({it.value(), it.key()});
    // Highest score first; languages with equal scores stay in the order the hash gave them, which
    // is not a meaningful one.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    QList<Ptr> result;
    for (const auto& [score, identifier] : ranked)
        result.append(languageWithIdentifier(identifier));
    return result;
}

// Tables and languages handed out earlier stay valid, since they are shared copies. The path
// remains in force until the next reset, so a test that changes it should restore the default.
void QYLanguage::resetTableForTesting(const QString& path) {
    TableState& state = tableState();
    std::lock_guard lock(state.mutex);
    state.built = false;
    state.path = path;
    state.table.clear();
}
