#include "backups/FileWrapperContentDigest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFuture>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::FileWrapper;

bool isASCII(const QString& name) {
    for (QChar c : name)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// The sort key of a name: its Unicode scalar values after canonical normalisation, as the
// platform compares names.
QList<uint> sortKey(const QString& name) {
    return name.normalized(QString::NormalizationForm_D).toUcs4();
}

// The regular files of the tree in digest order: children by name, links left out.
// Paths only when asked: the digest alone has no use for them. Files are looked at through views,
// so that a folder's files that have no wrappers get none.
void collectFiles(const FileWrapper::ChildView& item, const QString& path, bool withPaths,
                  std::vector<TreeFile>& files) {
    switch (item.type()) {
    case FileWrapper::Type::RegularFile:
        files.push_back({item, path});
        return;
    case FileWrapper::Type::SymbolicLink:
        return;
    case FileWrapper::Type::Directory:
        break;
    }
    const QList<FileWrapper::ChildView> children = item.wrapper()->childViews();
    std::vector<std::pair<QString, const FileWrapper::ChildView*>> ordered;
    ordered.reserve(size_t(children.size()));
    bool ascii = true;
    for (const FileWrapper::ChildView& child : children) {
        ordered.emplace_back(child.filename(), &child);
        ascii = ascii && isASCII(ordered.back().first);
    }
    if (ascii) {
        // Code-unit order is scalar order for ASCII names, and needs no keys.
        std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
        std::vector<std::pair<QList<uint>, size_t>> keyed;
        keyed.reserve(ordered.size());
        for (size_t index = 0; index < ordered.size(); ++index)
            keyed.emplace_back(sortKey(ordered[index].first), index);
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::pair<QString, const FileWrapper::ChildView*>> sorted;
        sorted.reserve(ordered.size());
        for (const auto& key : keyed)
            sorted.push_back(std::move(ordered[key.second]));
        ordered = std::move(sorted);
    }
    const QString prefix = path.isEmpty() ? QString() : path + QLatin1Char('/');
    for (const auto& [name, child] : ordered)
        collectFiles(*child, withPaths ? prefix + name : QString(), withPaths, files);
}

// A lazily read file's bytes from its origin, without keeping them in the tree: the file is
// sized first, so a library of small files costs an open, a stat, a read and a close each.
std::optional<QByteArray> readOrigin(const FileWrapper::ChildView& file) {
    const int fd = ::open(QFile::encodeName(file.sourcePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte of room beyond the size: a read that fills it finds a file that grew, which is
    // then read on to its end.
    QByteArray bytes;
    bytes.resize(qsizetype(info.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t count = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0)
            break;
        filled += count;
    }
    ::close(fd);
    bytes.truncate(filled);
    return bytes;
}

bool isLazy(const FileWrapper::ChildView& file) {
    return !file.contentsLoaded() && !file.sourcePath().isEmpty();
}

} // namespace

std::vector<TreeFile> filesInDigestOrder(const FileWrapper& wrapper) {
    std::vector<TreeFile> files;
    collectFiles(FileWrapper::ChildView(wrapper), QString(), true, files);
    return files;
}

bool readFiles(const std::vector<TreeFile>& files,
               const std::function<bool(size_t index, const std::optional<QByteArray>& bytes)>& each,
               QString* digest) {
    std::optional<QCryptographicHash> hash;
    if (digest)
        hash.emplace(QCryptographicHash::Md5);
    std::atomic<bool> stopped{false};

    // Files are read a batch at a time by several threads (a library of many small files spends
    // its time opening them) and hashed in order; while one batch is hashed the next is read. A
    // batch is bounded in bytes, so at most two are in memory.
    constexpr qint64 BatchBytes = 64 * 1024 * 1024;
    constexpr size_t BatchFiles = 1024;
    struct Batch {
        size_t begin = 0;
        std::vector<size_t> indexes;
        std::vector<std::optional<QByteArray>> contents;
        QFuture<void> reading;
    };
    size_t next = 0;
    auto startBatch = [&]() -> std::unique_ptr<Batch> {
        if (next >= files.size() || stopped)
            return nullptr;
        auto batch = std::make_unique<Batch>();
        batch->begin = next;
        size_t end = next;
        qint64 bytes = 0;
        while (end < files.size() && end - next < BatchFiles && (end == next || bytes < BatchBytes)) {
            const FileWrapper::ChildView& file = files[end].file;
            if (isLazy(file) && file.sourceStamp())
                bytes += file.sourceStamp()->size;
            ++end;
        }
        batch->indexes.resize(end - next);
        std::iota(batch->indexes.begin(), batch->indexes.end(), next);
        batch->contents.resize(end - next);
        next = end;
        Batch* reading = batch.get();
        batch->reading = QtConcurrent::map(batch->indexes, [&files, &each, &stopped, reading](size_t index) {
            if (stopped)
                return;
            const FileWrapper::ChildView& file = files[index].file;
            std::optional<QByteArray>& data = reading->contents[index - reading->begin];
            data = isLazy(file) ? readOrigin(file) : file.regularFileContents();
            if (each && !each(index, data))
                stopped = true;
        });
        return batch;
    };

    std::unique_ptr<Batch> current = startBatch();
    while (current) {
        std::unique_ptr<Batch> following = startBatch();
        current->reading.waitForFinished();
        // A file whose bytes cannot be had is skipped.
        if (hash && !stopped)
            for (const std::optional<QByteArray>& data : current->contents)
                if (data)
                    hash->addData(*data);
        current = std::move(following);
    }
    if (stopped)
        return false;
    if (digest)
        *digest = QString::fromLatin1(hash->result().toHex());
    return true;
}

QString contentDigest(const FileWrapper& wrapper) {
    QString digest;
    std::vector<TreeFile> files;
    collectFiles(FileWrapper::ChildView(wrapper), QString(), false, files);
    readFiles(files, nullptr, &digest);
    return digest;
}
