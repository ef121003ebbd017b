/*
 * Reads a list of files one after another and turns each readable one into a snippet, then adds
 * all the snippets to the library in a single step at the end. Each handled URL lands in exactly
 * one of two lists, imported or failed, and both are guarded by a mutex because callers may read
 * them from another thread. The final step derives the operation's outcome from these lists. A
 * cancelled run returns before that step, so nothing reaches the library.
 */
#include "exchange/PlainTextImportOperation.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/DispatchQueueQuillery.h"
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Environment/EnvironmentFunctions.h"
#include "QuilleryKit/Logging/Logger.h"
#include "exchange/TextFileReader.h"
#include "exchange/UniqueNameHelper.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"
#include "services/AnalyticsManager.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace importsupport {

QString filenameExtension(const QString& filename) {
    return UniqueNameHelper::pathExtension(filename);
}

// Cuts the extension and its dot: "notes.tar.gz" has 12 characters and the extension "gz", so the
// first 12 - 2 - 1 = 9 remain, "notes.tar". Without an extension there is no dot to remove and the
// name is returned whole.
QString filenameWithoutExtension(const QString& filename) {
    const QString extension = filenameExtension(filename);
    return extension.isEmpty() ? filename : filename.left(filename.size() - extension.size() - 1);
}

QString typeNameForExtension(const QString& extension) {
    if (extension.isEmpty())
        return QString();
    // The made-up base name "file" keeps the real filename out of the lookup, so the extension
    // alone decides. Where several types match, the first is taken.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + extension);
    return types.isEmpty() ? QString() : types.first().name();
}

} // namespace importsupport

PlainTextImportOperation::PlainTextImportOperation(const QString& folder, const QList<QUrl>& urls,
                                                   UpdateProgressBlock updateProgressBlock)
    : m_folder(folder), m_urls(urls), m_updateProgressBlock(std::move(updateProgressBlock)) {}

// Returns a copy taken under the lock, so the caller can go through it while the operation is
// still appending.
QList<QUrl> PlainTextImportOperation::failedURLs() const {
    std::lock_guard lock(m_listsMutex);
    return m_failedURLs;
}

QList<QPair<QUrl, QYSnippet::Ptr>> PlainTextImportOperation::imported() const {
    std::lock_guard lock(m_listsMutex);
    return m_imported;
}

void PlainTextImportOperation::main() {
    for (qsizetype index = 0; index < m_urls.size(); ++index) {
        // Cancellation is noticed between files; a file already being read is finished first.
        if (isCancelled()) {
            QY_LOG(warning, general, QStringLiteral("Drag import cancelled!"));
            return;
        }
        process(m_urls.at(index), index);
    }
    // A cancel while the last file was read must not add snippets either: whoever cancelled has
    // already closed the sheet that promised nothing would be added.
    if (isCancelled()) {
        QY_LOG(warning, general, QStringLiteral("Drag import cancelled!"));
        return;
    }
    finalizeImport();
}

void PlainTextImportOperation::process(const QUrl& url, qsizetype index) {
    platform::Error readError;
    const QString path = url.toLocalFile();
    // A URL that is not a local file is never read and takes the same failure path as an
    // unreadable one.
    const auto text = url.isLocalFile() ? textfilereader::readTextFile(path, &readError) : std::nullopt;
    if (!text) {
        // Covers failures that came without an error of their own, such as a non-local URL, so
        // that a failed file has a message to log and report.
        if (readError.isNull()) {
            readError = platform::Error(
                platform::Error::CocoaDomain, 256,
                {{platform::Error::LocalizedDescriptionKey,
                  QStringLiteral("The file “%1” couldn’t be opened.").arg(url.fileName())}});
        }
        {
            std::lock_guard lock(m_listsMutex);
            // Has to be tested before the append below: the list is empty only for the first
            // failure, whose error is the one kept.
            if (m_failedURLs.isEmpty())
                m_firstReadError = readError;
            m_failedURLs.append(url);
        }
        QY_LOG(warning, general,
               QStringLiteral("Plain Text import operation failed to read file %1: %2")
                   .arg(url.toString(), readError.localizedDescription()));
    } else {
        const QString filename = QFileInfo(path).fileName();
        const QString extension = importsupport::filenameExtension(filename);
        QYLanguage::Ptr language;
        // The language stays null when there is no extension or no language matches it; the file
        // is imported all the same.
        if (!extension.isEmpty()) {
            const auto candidates = QYLanguage::languagesFromLanguageName(QString(), extension, QString());
            if (!candidates.isEmpty())
                language = candidates.first();
        }
        QString title = importsupport::filenameWithoutExtension(filename).trimmed();
        // Makes an empty title a null string, so that a missing title has one form.
        if (title.isEmpty())
            title = QString();
        // Taken once and passed for both dates, so that they are identical.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto snippet = QYSnippet::snippetForImport(title, m_folder, {}, {}, now, now, language,
                                                   normalizedPlainText(*text));
        std::lock_guard lock(m_listsMutex);
        m_imported.append({url, snippet});
    }
    if (m_updateProgressBlock) {
        // The block is copied into the closure, so a call that runs later does not depend on this
        // operation still existing. Failed files count too: three files report 1, 2 and 3 whatever
        // their outcome.
        executeOrDispatchAsyncOnMain(
            [block = m_updateProgressBlock, handled = qint64(index + 1)] { block(handled); });
    }
}

// Sets the outcome to success first and then replaces it if any file failed. The accessors lock
// the mutex themselves, and it is not recursive, so they must not be called here with the lock
// held.
void PlainTextImportOperation::finalizeImport() {
    const auto imported = this->imported();
    setError(platform::Error());
    setSuccess(true);
    m_snippetsImported = quint64(imported.size());
    const QList<QUrl> failed = failedURLs();
    if (!failed.isEmpty()) {
        QStringList names;
        for (const QUrl& url : failed)
            names.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
        const QString reason = QStringLiteral("Files that could not be read: ") + names.join(QStringLiteral(", "));
        platform::Error readError;
        {
            std::lock_guard lock(m_listsMutex);
            readError = m_firstReadError;
        }
        // With no snippet at all the first reading error becomes the result. Otherwise both counts
        // are passed on: of five files with two unreadable, 3 and 2.
        if (imported.isEmpty()) {
            fail(readError);
        } else {
            setPartialFailure(quint64(imported.size()), failed.size(), QYLocalizedString("file"),
                              QYLocalizedString("files"), readError, reason);
        }
    }
    QList<QYSnippet::Ptr> snippets;
    for (const auto& pair : imported)
        snippets.append(pair.second);
    // The closure holds its own list of shared pointers, which keeps the snippets alive until it
    // has run.
    executeOrDispatchAsyncOnMain(
        [snippets] { QYDataCenter::defaultCenter().addSnippetsFromArray(snippets); });
    QYMulticastDelegateHandler::globalHandler().noteApplicationImportedContent(this);
    QY_LOG(info, general,
           QStringLiteral("%1 snippets imported and %2 failed to import.")
               .arg(imported.size())
               .arg(failed.size()));
}

// Works from a copy of the imported list, so failed files produce no event. The language is that
// of the snippet's first fragment, and "nil" stands in for an unknown type or language.
void PlainTextImportOperation::sendTrackingEventsWithIsDragAndDrop(bool isDragAndDrop) const {
    for (const auto& [url, snippet] : imported()) {
        const QString extension = importsupport::filenameExtension(QFileInfo(url.toLocalFile()).fileName());
        const QString type = importsupport::typeNameForExtension(extension);
        const auto parts = snippet ? snippet->parts() : QList<QYSnippetPart::Ptr>();
        AnalyticsManager::shared().track(
            QStringLiteral("Import Plain Text"), extension,
            {{QStringLiteral("Method"),
              isDragAndDrop ? QStringLiteral("Drag and Drop") : QStringLiteral("Import Dialog")},
             {QStringLiteral("UTType"), type.isEmpty() ? QStringLiteral("nil") : type},
             {QStringLiteral("Language"), parts.isEmpty() || !parts.first()->language()
                                              ? QStringLiteral("nil")
                                              : parts.first()->language()->identifier()}});
    }
}
