/*
 * Turns the library model into files on disk: one encoded text file, or a folder holding that file
 * plus a copy of each attachment. The argument-less call checks for a library, builds the model
 * and passes it to the virtual overload, where the encoding exporter does the work. A subclass
 * supplies just the encoder. Encoding and the UTF-8 check come before the first write, so a
 * failure there leaves the destination untouched. File contents go through one atomic write
 * helper, and each step reports failure by returning false.
 */
#include "exchange/LibraryExporter.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Categories/FileManagerQuillery.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "library/LibraryPackage.h"
#include "library/QYAttachmentFile.h"
#include "library/QYDataCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>

namespace exchangefiles {

namespace {

// Must run right after the failed call, before anything else can change errno. The fallback
// applies when errno is 0, since Qt can fail without setting it.
platform::Error fileError(const QString& path, int fallback = EIO) {
    return platform::Error::fromErrno(errno ? errno : fallback, path);
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, platform::Error* error) {
    QSaveFile file(path);
    // Clears what an earlier call left behind, so that a stale errno is not reported as the reason
    // for this failure.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = fileError(path, EACCES);
        return false;
    }
    // A short write ends the condition early, so commit, which moves the temporary file over the
    // target, is not reached with incomplete data.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = fileError(path);
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace exchangefiles

// ===== LibraryExporter =====

LibraryExporter::LibraryExporter(const QString& destinationURL) : m_destinationURL(destinationURL) {}

bool LibraryExporter::exportLibrary(platform::Error* error) {
    if (!QYDataCenter::hasValidLibrary()) {
        if (error)
            *error = errorWithCode(NoValidLibraryErrorCode, QYLocalizedString("No valid library."));
        return false;
    }
    // Built after the check above, because the model is read from the loaded library.
    const ExportedLibrary library(QYDataCenter::defaultCenter());
    return exportLibrary(library, error);
}

bool LibraryExporter::exportLibrary(const ExportedLibrary&, platform::Error*) {
    return true;
}

// ===== EncodingLibraryExporter =====

EncodingLibraryExporter::EncodingLibraryExporter(const QString& destinationURL)
    : LibraryExporter(destinationURL) {}

std::unique_ptr<AnyEncoder> EncodingLibraryExporter::encoder() const {
    qFatal("An encoder must be provided by subclass!");
}

namespace {

// Puts one attachment file at `target`, replacing an earlier export's copy: an export into the
// folder of an earlier one must not stop halfway at the first file that is already there.
bool writeAttachment(const QYAttachmentFile& file, const QString& target, platform::Error* error) {
    // Bytes held in memory are written directly, so this path needs neither a loaded library nor a
    // stored file.
    if (const auto cached = file.cachedData())
        return exchangefiles::writeFileAtomically(target, *cached, error);
    const QString libraryURL =
        QYDataCenter::hasValidLibrary() ? QYDataCenter::defaultCenter().currentLibraryURL() : QString();
    // The filename is checked before it is joined to the library path, so that it cannot lead to a
    // place outside the attachments folder.
    if (libraryURL.isEmpty() || !QYAttachmentFile::isSafeStoredFilename(file.filename())) {
        if (error)
            *error = errorWithCode(LibraryExporter::AttachmentNotFoundErrorCode,
                                   QYLocalizedString("The attachment cannot be found."));
        return false;
    }
    const QString source =
        QDir(libraryURL)
            .filePath(LibraryPackage::DatabaseFolder + QLatin1Char('/') + LibraryPackage::AttachmentsFolder +
                      QLatin1Char('/') + file.filename());
    QFile input(source);
    errno = 0;
    if (!input.open(QIODevice::ReadOnly)) {
        if (error)
            *error = platform::Error::fromErrno(errno ? errno : ENOENT, source);
        return false;
    }
    const QByteArray bytes = input.readAll();
    // readAll cannot report an error itself and may return only part of the data; without this
    // check a truncated attachment would be exported as complete.
    if (input.error() != QFileDevice::NoError) {
        if (error)
            *error = platform::Error::fromErrno(errno ? errno : EIO, source);
        return false;
    }
    return exchangefiles::writeFileAtomically(target, bytes, error);
}

} // namespace

bool EncodingLibraryExporter::exportLibrary(const ExportedLibrary& library, platform::Error* error) {
    const auto data = encoder()->encode(library, error);
    if (!data)
        return false;
    // The exchange file is UTF-8 text; bytes that are not would make an unreadable file.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder(*data));
    // The decoder works lazily: the conversion to QString above is what runs it, so the error
    // state means something only from here on.
    if (decoder.hasError()) {
        if (error)
            *error = errorWithCode(ConversionErrorCode, QYLocalizedString("Failed to convert encoded data."));
        return false;
    }

    const QString destination = destinationURL();
    const auto& writable = library.contents.writableAttachments;
    // Without attachments the destination is the file itself. Otherwise it is a folder: for
    // "Lib.json" the text goes to "Lib.json/Lib.json" and the attachments to
    // "Lib.json/Attachments".
    if (!m_includeAttachments || !writable || writable->isEmpty())
        return exchangefiles::writeFileAtomically(destination, *data, error);

    // The folder has to exist first, because QSaveFile does not create missing parent directories.
    if (!ensureDirectoryExists(destination, error))
        return false;
    const QString name = QFileInfo(destination).fileName();
    if (!exchangefiles::writeFileAtomically(QDir(destination).filePath(name), *data, error))
        return false;
    const QString attachmentsFolder = QDir(destination).filePath(QStringLiteral("Attachments"));
    if (!ensureDirectoryExists(attachmentsFolder, error))
        return false;
    // The first failure ends the export; the text file and the attachments written before it stay
    // in place.
    for (const auto& item : *writable) {
        if (!item.file)
            continue;
        // The stored name becomes a path only in the form the program gives stored files.
        if (!QYAttachmentFile::isSafeStoredFilename(item.file->filename())) {
            if (error)
                *error = errorWithCode(AttachmentNotFoundErrorCode,
                                       QYLocalizedString("The attachment cannot be found."));
            return false;
        }
        if (!writeAttachment(*item.file, QDir(attachmentsFolder).filePath(item.file->filename()), error))
            return false;
    }
    return true;
}

// ===== JSON and XML =====

JSONLibraryExporter::JSONLibraryExporter(const QString& destinationURL)
    : EncodingLibraryExporter(destinationURL) {}

std::unique_ptr<AnyEncoder> JSONLibraryExporter::encoder() const {
    return std::make_unique<JSONEncoder>();
}

XMLLibraryExporter::XMLLibraryExporter(const QString& destinationURL)
    : EncodingLibraryExporter(destinationURL) {}

std::unique_ptr<AnyEncoder> XMLLibraryExporter::encoder() const {
    return std::make_unique<PropertyListEncoder>();
}
