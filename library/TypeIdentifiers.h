#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The type of a file from its name extension, standing in for the platform's uniform type
// identifiers: shared-mime-info types as the MIME database knows them, plus the few kinds it
// lacks (Swift sources).
struct FileType {
    // The type's own names: its name first, then its aliases.
    QStringList names;
    // Every type it is a kind of, by their names.
    QStringList ancestors;

    bool conformsTo(const QString& typeName) const {
        return names.contains(typeName) || ancestors.contains(typeName);
    }
    // Whether the type or an ancestor is of a family ("image/"). Aliases do not count: old aliases
    // such as image/pdf would make documents images.
    bool conformsToFamily(const QString& prefix) const;
    bool isNamed(const QString& typeName) const { return names.contains(typeName); }
};

// The type of files with that extension (without the dot); nothing when the extension is empty
// or the MIME database does not know it (answering its generic "any data" type).
std::optional<FileType> fileTypeForExtension(const QString& extension);

// The name of that type: the shared-mime-info name (or our own for kinds it lacks).
QString typeIdentifierForExtension(const QString& extension);
