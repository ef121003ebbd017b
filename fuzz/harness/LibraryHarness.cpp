/*
 * Feeds fuzz input to the library package readers and the attachments index decoder, and checks
 * that whatever was read survives being written and read again. In packageFile the first byte
 * picks a file, packageWith puts the remaining bytes into an otherwise empty package, and all
 * readers run over it. Its round trips compare two written archives rather than the objects read.
 * Input that a reader refuses is no failure.
 */
#include "fuzz/harness/FuzzHarnesses.h"

#include "library/LibraryPackage.h"
#include "library/LibrarySupport.h"
#include "library/QYAttachmentFile.h"

namespace fuzzharness {

using platform::FileWrapper;

namespace {

// The files of a package an input can stand for; the first byte of the input chooses.
const QStringList& packageFiles() {
    // The order is part of the input format: with eight entries, a first byte of 10 picks index 2,
    // the folders file. Adding or moving entries changes what saved inputs stand for, and the
    // snippet file must stay last because packageFile takes it with last().
    static const QStringList files = {
        LibraryPackage::VersionFilename,
        LibraryPackage::IdentifierFilename,
        LibraryPackage::FoldersFilename,
        LibraryPackage::ShortcutsFilename,
        LibraryPackage::SmartGroupsFilename,
        LibraryPackage::TagsFilename,
        LibraryPackage::AttachmentsIndexFilename,
        QStringLiteral("Snippets/00000000-0000-0000-0000-000000000000.data"),
    };
    return files;
}

// Version and identifier sit at the top of the package, index files in the database wrapper, and
// snippets one folder deeper.
FileWrapper::Ptr packageWith(const QString& file, const QByteArray& contents) {
    FileWrapper::Ptr package = LibraryPackage::emptyPackageWrapper();
    if (file == LibraryPackage::VersionFilename || file == LibraryPackage::IdentifierFilename) {
        LibraryPackage::replaceRegularFile(package, file, contents);
    } else if (file.startsWith(QLatin1String("Snippets/"))) {
        const FileWrapper::Ptr snippets =
            LibraryPackage::databaseWrapper(package)->childNamed(LibraryPackage::SnippetsFolder);
        // mid(9) drops the nine characters of "Snippets/", leaving the bare file name.
        LibraryPackage::replaceRegularFile(snippets, file.mid(9), contents);
    } else {
        LibraryPackage::replaceRegularFile(LibraryPackage::databaseWrapper(package), file, contents);
    }
    return package;
}

} // namespace

QString packageFile(const QByteArray& input) {
    if (input.isEmpty())
        return {};
    librarysupport::registerModelArchiveClasses();
    // Cast because char may be signed: byte 0xFF would be -1 and give a negative index, whereas
    // 255 % 8 is 7.
    const QString file = packageFiles().at(uchar(input[0]) % packageFiles().size());
    const FileWrapper::Ptr package = packageWith(file, input.mid(1));

    // Every reader runs on every file: none may fail on another's contents.
    (void)LibraryPackage::readVersionString(package);
    (void)LibraryPackage::readIdentifier(package);
    (void)LibraryPackage::validity(package);
    (void)LibraryPackage::readAttachmentFiles(package);
    for (const QString& index : {LibraryPackage::FoldersFilename, LibraryPackage::ShortcutsFilename,
                                 LibraryPackage::SmartGroupsFilename, LibraryPackage::TagsFilename,
                                 LibraryPackage::AttachmentsIndexFilename})
        (void)LibraryPackage::isIncompleteIndex(package, index);

    // What was read is written as the program writes it, and reads back as the same archive.
    for (const QString& nodesFile : {LibraryPackage::FoldersFilename, LibraryPackage::ShortcutsFilename,
                                     LibraryPackage::SmartGroupsFilename}) {
        // Compared from the first written form on, not with the input, which may be readable
        // without being laid out as the writer would do it. All three files are checked, whichever
        // one the input filled.
        const QByteArray archive =
            LibraryPackage::nodesArchive(LibraryPackage::readNodes(package, nodesFile));
        const QByteArray again = LibraryPackage::nodesArchive(
            LibraryPackage::readNodes(packageWith(nodesFile, archive), nodesFile));
        if (archive != again)
            return QStringLiteral("the nodes of %1 read back differently once written").arg(nodesFile);
    }
    {
        const QByteArray archive = LibraryPackage::tagsArchive(LibraryPackage::readTags(package));
        const QByteArray again = LibraryPackage::tagsArchive(
            LibraryPackage::readTags(packageWith(LibraryPackage::TagsFilename, archive)));
        if (archive != again)
            return QStringLiteral("the tags read back differently once written");
    }
    for (const QYSnippet::Ptr& snippet : LibraryPackage::readSnippets(package)) {
        const QByteArray archive = LibraryPackage::snippetArchive(*snippet);
        const QList<QYSnippet::Ptr> back =
            LibraryPackage::readSnippets(packageWith(packageFiles().last(), archive));
        // The size is tested first, so first() is never called on an empty list.
        if (back.size() != 1 || LibraryPackage::snippetArchive(*back.first()) != archive)
            return QStringLiteral("the snippet reads back differently once written");
    }
    return {};
}

QString attachmentsIndex(const QByteArray& input) {
    const std::optional<QList<QYAttachmentFile::Ptr>> files = QYAttachmentFile::decodeArrayFromData(input);
    if (!files)
        return {};
    // Once records have been decoded, failing to encode them counts as a failure, unlike input
    // that does not decode.
    const std::optional<QByteArray> written = QYAttachmentFile::encodeArray(*files);
    if (!written)
        return QStringLiteral("records read could not be written");
    const std::optional<QList<QYAttachmentFile::Ptr>> back = QYAttachmentFile::decodeArrayFromData(*written);
    // The loop below indexes both lists by position, so it depends on the equal sizes established
    // here.
    if (!back || back->size() != files->size())
        return QStringLiteral("the written index does not read back");
    for (qsizetype i = 0; i < files->size(); ++i) {
        const QYAttachmentFile& a = *files->at(i);
        const QYAttachmentFile& b = *back->at(i);
        if (a.filename() != b.filename() || a.checksum() != b.checksum() || a.bytes() != b.bytes())
            return QStringLiteral("record %1 reads back differently once written").arg(i);
    }
    return {};
}

} // namespace fuzzharness
