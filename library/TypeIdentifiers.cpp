/*
 * Finds a file's MIME type from its extension, first in a small table of own types and then in
 * Qt's MIME database, without touching a file.
 */
#include "library/TypeIdentifiers.h"

#include <QMimeDatabase>

namespace {

// Kinds the MIME database does not know; each a kind of text.
struct OwnType {
    const char* extension;
    const char* name;
};
constexpr OwnType ownTypes[] = {
    {"swift", "text/x-swift"},
};

} // namespace

bool FileType::conformsToFamily(const QString& prefix) const {
    if (!names.isEmpty() && names.constFirst().startsWith(prefix))
        return true;
    for (const QString& name : ancestors) {
        if (name.startsWith(prefix))
            return true;
    }
    return false;
}

std::optional<FileType> fileTypeForExtension(const QString& extension) {
    if (extension.isEmpty())
        return std::nullopt;
    for (const OwnType& own : ownTypes) {
        if (extension.compare(QLatin1String(own.extension), Qt::CaseInsensitive) == 0) {
            const QString name = QString::fromLatin1(own.name);
            return FileType{{name}, {QStringLiteral("text/plain")}};
        }
    }
    static const QMimeDatabase database;
    // The database matches file names against patterns, so a made-up name is built: png is looked
    // up as "file.png". MatchExtension uses the name alone, so no such file has to exist.
    const QMimeType type =
        database.mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    FileType result;
    // The main name has to come first: conformsToFamily and typeIdentifierForExtension read only
    // the first entry.
    result.names = QStringList{type.name()} + type.aliases();
    result.ancestors = type.allAncestors();
    return result;
}

QString typeIdentifierForExtension(const QString& extension) {
    const std::optional<FileType> type = fileTypeForExtension(extension);
    return type ? type->names.value(0) : QString();
}
