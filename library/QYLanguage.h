#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// A language of the editor: the lexer that highlights a fragment (its identifier, such as
// "PythonLexer"), the name users see, the names and file extensions imported files and gists are
// matched by, and the comment delimiters of the toggle-comment command.
//
// Languages are immutable and shared; the table of all languages is read once from the resource
// Languages.json and kept for the life of the process. Look-ups never answer nothing for an
// identifier: an unknown one falls back to plain text.
//
// Absent strings (no comment prefix, no name given to a look-up) are null QStrings.
class QYLanguage {
public:
    using Ptr = std::shared_ptr<const QYLanguage>;
    using Table = QHash<QString, Ptr>;

    static inline const QString PlainTextIdentifier = QStringLiteral("TextLexer");
    static inline const QString MarkdownIdentifier = QStringLiteral("MarkdownLexer");
    // Where the table is read from: the program's resource.
    static inline const QString ResourcePath = QStringLiteral(":/Languages.json");

    QYLanguage(const QString& identifier, const QString& displayName, const QStringList& aliases,
               const QStringList& mimeTypes, const QStringList& UTIStrings, const QStringList& fileExtensions,
               const QString& commentPrefix = QString(), const QString& commentSuffix = QString());

    QString displayName() const { return m_displayName; }
    QString identifier() const { return m_identifier; }
    QStringList aliases() const { return m_aliases; }
    // Carried for completeness; no look-up reads them.
    QStringList mimeTypes() const { return m_mimeTypes; }
    // Type identifiers of the language's files; on this platform the shared-mime-info type names
    // that the MIME database gives them (text/x-python, application/x-shellscript, ...).
    QStringList UTIStrings() const { return m_UTIStrings; }
    // Without the dot; the first one names exported fragment files.
    QStringList fileExtensions() const { return m_fileExtensions; }
    QString commentPrefix() const { return m_commentPrefix; }
    QString commentSuffix() const { return m_commentSuffix; }

    bool isMarkdown() const { return m_identifier == MarkdownIdentifier; }
    bool isPlainText() const { return m_identifier == PlainTextIdentifier; }

    // The language picker's filter: true when the keyword (lower-cased) occurs anywhere in the
    // identifier, display name or aliases. With `isExactMatch`, it is set to whether the keyword
    // is one whole word of them.
    bool matchesKeyword(const QString& keyword, bool* isExactMatch = nullptr) const;

    // Same language: same identifier.
    bool isEqual(const QYLanguage& other) const { return m_identifier == other.m_identifier; }
    friend bool operator==(const QYLanguage& a, const QYLanguage& b) { return a.isEqual(b); }
    size_t hash() const { return qHash(m_identifier); }
    QString description() const;

    // --- The table ---

    // Identifier to language; built from the resource on the first call. When the resource
    // cannot be read or parsed the error is logged and presented once, and the table stays empty.
    static Table allLanguagesMappedByIdentifier();
    static QList<Ptr> availableLanguages();
    // The identifier after the mapping of identifiers older libraries stored.
    static QString validLanguageIdentifierForIdentifier(const QString& identifier);
    // The table's language, else (with a warning) plain text. Never null.
    static Ptr languageWithIdentifier(const QString& identifier);
    static Ptr plainTextLanguage();
    static Ptr markdownLanguage();
    // Candidate languages for an imported file or gist; each argument may be null. A type
    // identifier or display name that matches answers that one language; otherwise languages
    // score a point for an alias, one for an extension and one for being active, and come best
    // first. Languages that score nothing are left out.
    static QList<Ptr> languagesFromLanguageName(const QString& languageName, const QString& fileExtension,
                                                const QString& UTIString);
    static bool stringArrayCaseInsensitiveContainsString(const QStringList& array, const QString& string);

    // The table as the resource at `path` gives it, without logging or presenting anything;
    // `errorCode` is set to 227 (unreadable) or 226 (not JSON) on failure. Entries that lack a
    // required key are skipped and listed in `skippedEntries`.
    struct LoadResult {
        Table table;
        int errorCode = 0;
        QString errorDetail;
        QList<QVariantMap> skippedEntries;
    };
    static LoadResult loadTable(const QString& path);

    // Tests: the next use of the table reads it again, from `path`.
    static void resetTableForTesting(const QString& path = ResourcePath);

private:
    QString m_identifier;
    QString m_displayName;
    QStringList m_aliases;
    QStringList m_mimeTypes;
    QStringList m_UTIStrings;
    QStringList m_fileExtensions;
    QString m_commentPrefix;
    QString m_commentSuffix;
    QString m_searchString;
};

inline size_t qHash(const QYLanguage& language, size_t seed = 0) {
    return qHash(language.identifier(), seed);
}
