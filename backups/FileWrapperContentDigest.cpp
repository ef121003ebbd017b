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
// Paths only when asked: the digest alone has no use for them.
void collectFiles(const FileWrapper& wrapper, const QString& path, bool withPaths,
                  std::vector<TreeFile>& files) {
    switch (wrapper.type()) {
    case FileWrapper::Type::RegularFile:
        files.push_back({&wrapper, path});
        return;
    case FileWrapper::Type::SymbolicLink:
        return;
    case FileWrapper::Type::Directory:
        break;
    }
    const QList<FileWrapper::Ptr> children = wrapper.children();
    std::vector<const FileWrapper*> ordered;
    ordered.reserve(size_t(children.size()));
    bool ascii = true;
    for (const FileWrapper::Ptr& child : children) {
        ordered.push_back(child.get());
        ascii = ascii && isASCII(child->filename());
    }
    if (ascii) {
        // Code-unit order is scalar order for ASCII names, and needs no keys.
        std::sort(ordered.begin(), ordered.end(),
                  [](const FileWrapper* a, const FileWrapper* b) { return a->filename() < b->filename(); });
    } else {
        std::vector<std::pair<QList<uint>, const FileWrapper*>> keyed;
        keyed.reserve(ordered.size());
        for (const FileWrapper* child : ordered)
            keyed.emplace_back(sortKey(child->filename()), child);
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t index = 0; index < keyed.size(); ++index)
            ordered[index] = keyed[index].second;
    }
    const QString prefix = path.isEmpty() ? QString() : path + QLatin1Char('/');
    for (const FileWrapper* child : ordered)
        collectFiles(*child, withPaths ? prefix + child->filename() : QString(), withPaths, files);
}

// A lazily read file's bytes from its origin, without keeping them in the tree: the file is
// sized first, so a library of small files costs an open, a stat, a read and a close each.
std::optional<QByteArray> readOrigin(const FileWrapper& file) {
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

bool isLazy(const FileWrapper& file) {
    return !file.contentsLoaded() && !file.sourcePath().isEmpty();
}

} // namespace

std::vector<TreeFile> filesInDigestOrder(const FileWrapper& wrapper) {
    std::vector<TreeFile> files;
    collectFiles(wrapper, QString(), true, files);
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
            const FileWrapper& file = *files[end].file;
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
            const FileWrapper& file = *files[index].file;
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
    collectFiles(wrapper, QString(), false, files);
    readFiles(files, nullptr, &digest);
    return digest;
}
