/*
 * Reads local files into memory to make attachments of them, and builds the UUID, filename and
 * checksum lookups used on nodes and attachments. Intake takes a list of URLs through one loop:
 * read the bytes within a size limit, create an attachment file, then reuse a stored one with the
 * same checksum if there is one. Files that are new are collected and registered together after
 * the loop, so an error on any URL returns before the library has changed.
 */
#include "library/QYDataCenter.h"

#include "library/CreateAttachmentError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::Error;

namespace {

// The whole file, refusing anything larger than `limit` before reading it: a huge file must not
// be pulled into memory only to be turned down.
std::optional<QByteArray> readFileUpToLimit(const QString& path, qint64 limit, bool& tooLarge, Error* error) {
    // Callers must test this flag before the error: when the size is refused, the result is
    // nullopt and `error` is left untouched.
    tooLarge = false;
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = Error::fromErrno(errno, path);
        return std::nullopt;
    }
    // Zeroed so that the S_ISDIR test below reads a defined mode even when fstat fails.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode)) {
        const int savedErrno = S_ISDIR(info.st_mode) ? EISDIR : (errno ? errno : EINVAL);
        ::close(fd);
        if (error)
            *error = Error::fromErrno(savedErrno, path);
        return std::nullopt;
    }
    if (info.st_size > limit) {
        ::close(fd);
        tooLarge = true;
        return std::nullopt;
    }
    QByteArray data;
    // Only a reservation: the loop reads until end of file, so a file that shrinks or grows after
    // fstat still yields what was really read.
    data.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because close may overwrite errno.
            const int savedErrno = errno;
            ::close(fd);
            if (error)
                *error = Error::fromErrno(savedErrno, path);
            return std::nullopt;
        }
        if (count == 0)
            break;
        data.append(buffer, count);
        if (data.size() > limit) { // the file grew while we read it
            ::close(fd);
            tooLarge = true;
            return std::nullopt;
        }
    }
    ::close(fd);
    return data;
}

} // namespace

QYDataCenter::NodeLookup QYDataCenter::foldersReverseLookUpDictForRootNodes(const NodeList& rootNodes) {
    NodeLookup lookup;
    for (const QYCategoryNode::Ptr& root : rootNodes) {
        if (!root)
            continue;
        lookup.insert(root->UUID(), root);
        root->traverseSubNodesWithBlock(
            [&lookup](const QYCategoryNode::Ptr& node) { lookup.insert(node->UUID(), node); });
    }
    return lookup;
}

// Flat counterpart of the lookup above: children of the given nodes are not entered.
QYDataCenter::NodeLookup QYDataCenter::reverseLookUpDictForNodes(const NodeList& nodes) {
    NodeLookup lookup;
    for (const QYCategoryNode::Ptr& node : nodes) {
        if (node)
            lookup.insert(node->UUID(), node);
    }
    return lookup;
}

// One level is enough to decide: a single node with a child gives true, an empty list false.
bool QYDataCenter::hasNestedNodeIn(const NodeList& nodes) {
    return std::any_of(nodes.begin(), nodes.end(),
                       [](const QYCategoryNode::Ptr& node) { return node && !node->childNodes().isEmpty(); });
}

QSet<QString> QYDataCenter::attachmentFilenames() {
    QSet<QString> names;
    for (const QYAttachmentFile::Ptr& file : attachments())
        names.insert(file->filename());
    return names;
}

// Linear scan of the attachment list; the first match wins, and null means no stored file has this
// checksum.
QYAttachmentFile::Ptr QYDataCenter::attachmentFileMatchingDigest(const QString& checksum) {
    for (const QYAttachmentFile::Ptr& file : attachments()) {
        if (file->checksum() == checksum)
            return file;
    }
    return nullptr;
}

std::optional<QYDataCenter::AttachmentIntakeResult>
QYDataCenter::createAttachmentFiles(const QList<QUrl>& urls, const QYAttachmentFile::AnalyticsSource& source,
                                    Error* error) {
    AttachmentIntakeResult pairs;
    QList<QYAttachmentFile::Ptr> newFiles;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            if (error)
                *error = customError(CreateAttachmentError::notFileURL);
            return std::nullopt;
        }
        bool tooLarge = false;
        Error readError;
        const std::optional<QByteArray> data =
            readFileUpToLimit(url.toLocalFile(), MaximumAttachmentFileSize, tooLarge, &readError);
        if (tooLarge) {
            if (error)
                *error = customError(CreateAttachmentError::maxFileSizeExceeded);
            return std::nullopt;
        }
        if (!data) {
            if (error)
                *error = readError;
            return std::nullopt;
        }
        QYAttachmentFile::Ptr created =
            QYAttachmentFile::create(*data, QFileInfo(url.toLocalFile()).suffix(), source);
        if (QYAttachmentFile::Ptr existing = attachmentFileMatchingDigest(created->checksum())) {
            pairs.append({url, existing});
        } else {
            // With three URLs of which the second is already stored, `pairs` gets three entries in
            // URL order and `newFiles` two.
            pairs.append({url, created});
            newFiles.append(created);
        }
    }
    // One call for the whole batch encodes the attachments index once and queues one tree change,
    // instead of one per file.
    if (!newFiles.isEmpty())
        addAttachmentsInArray(newFiles);
    return pairs;
}
