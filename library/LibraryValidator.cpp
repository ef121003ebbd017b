/*
 * Checks a library package from the outside in and stops at the first failure, so the caller gets
 * one error. The path is read as a wrapper tree, LibraryPackage judges the tree once, and the
 * result is then tested step by step: version before folder, folder before index files. Each
 * message is a localized text with the package name filled in.
 */
#include "library/LibraryValidator.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "library/LibraryPackage.h"
#include "library/LibrarySupport.h"
#include "platform/foundation/FileWrapper.h"

#include <QFileInfo>

using librarysupport::localized;
using platform::FileWrapper;

namespace {

// Returns false so that a check can report and leave in one statement; a caller that passes no
// error pointer still gets the result.
bool fail(platform::Error* error, qint64 code, const QString& description) {
    if (error)
        *error = errorWithCode(code, description);
    return false;
}

// Fills the "%@" placeholders of a localized text in order; a value's own text is never
// taken for a placeholder.
QString filled(const char* key, const QStringList& values) {
    // The search runs over the template, not over the result, so a package called "%@" is copied
    // as plain text. With "Could not find %@ in %@." and the values A and B, the first round adds
    // "Could not find A", the second " in B", and the last line adds ".". Surplus values are
    // dropped, and surplus placeholders stay visible.
    const QString text = localized(key);
    QString result;
    qsizetype from = 0;
    for (const QString& value : values) {
        const qsizetype at = text.indexOf(QStringLiteral("%@"), from);
        if (at < 0)
            break;
        result += text.mid(from, at - from) + value;
        from = at + 2;
    }
    return result + text.mid(from);
}

} // namespace

bool LibraryValidator::validateFilePackageAtURL(const QString& path, platform::Error* error) {
    if (!QYUserDefaults::standardUserDefaults().enableLibraryIntegrityCheck())
        return true;

    // Only the structure and version.plist are looked at, so the files are not read into memory:
    // every entry is still checked for readability.
    platform::Error readError;
    const FileWrapper::Ptr package = FileWrapper::readFromPath(path, FileWrapper::ReadLazily, &readError);
    if (!package) {
        if (error)
            *error = errorWithCode(119, userDescription(readError), QString(), QString(), readError);
        return false;
    }
    const QString name = localizedQuoted(QFileInfo(path).fileName());
    if (!package->isDirectory())
        return fail(error, 121, filled("%@ is not a file package.", {name}));

    const LibraryPackage::Validity validity = LibraryPackage::validity(package);
    if (!validity.versionValid)
        return fail(error, 123, filled("%@ does not contain valid version information.", {name}));

    // Read only after the version information was found valid, and compared before the layout
    // checks, so a package from a newer program is reported as such even if its layout differs.
    const QString stored = LibraryPackage::readVersionString(package);
    if (LibraryPackage::isNewerVersion(stored)) {
        return fail(
            error, 126,
            filled("%@ was created using a newer version of Quillery (%@), which is not compatible with "
                   "your current version (%@).",
                   {name, stored, Environment::appVersion().asString()}));
    }

    if (!validity.databaseIsDirectory)
        return fail(error, 125, filled("Could not find the Database folder in %@.", {name}));

    const std::pair<bool, QString> files[] = {
        {validity.foldersIsRegularFile, LibraryPackage::FoldersFilename},
        {validity.shortcutsIsRegularFile, LibraryPackage::ShortcutsFilename},
        {validity.tagsIsRegularFile, LibraryPackage::TagsFilename},
        {validity.smartGroupsIsRegularFile, LibraryPackage::SmartGroupsFilename},
    };
    // The array order decides which file is named when several are missing: folders come first,
    // smart groups last.
    for (const auto& [present, filename] : files) {
        if (present)
            continue;
        return fail(error, 1311, filled("Could not find %@ in %@.", {localizedQuoted(filename), name}));
    }

    if (!validity.snippetsIsDirectory)
        return fail(error, 149, filled("Could not find the Snippets folder in %@.", {name}));
    return true;
}
