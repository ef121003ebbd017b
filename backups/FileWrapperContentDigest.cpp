#include "backups/FileWrapperContentDigest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <utility>
#include <vector>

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
void collectFiles(const FileWrapper& wrapper, std::vector<const FileWrapper*>& files) {
    switch (wrapper.type()) {
    case FileWrapper::Type::RegularFile:
        files.push_back(&wrapper);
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
    for (const FileWrapper* child : ordered)
        collectFiles(*child, files);
}

// A lazily read file's bytes from its origin, without keeping them in the tree.
std::optional<QByteArray> readOrigin(const FileWrapper& file) {
    QFile origin(file.sourcePath());
    if (!origin.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = origin.readAll();
    if (origin.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool isLazy(const FileWrapper& file) {
    return !file.contentsLoaded() && !file.sourcePath().isEmpty();
}

} // namespace

QString contentDigest(const FileWrapper& wrapper) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    std::vector<const FileWrapper*> files;
    collectFiles(wrapper, files);

    // Files still on disk are read a batch at a time by several threads (a library of many small
    // files spends its time opening them), and hashed in order; a batch is bounded in bytes.
    constexpr qint64 BatchBytes = 64 * 1024 * 1024;
    constexpr size_t BatchFiles = 1024;
    size_t next = 0;
    while (next < files.size()) {
        size_t end = next;
        qint64 bytes = 0;
        while (end < files.size() && end - next < BatchFiles && (end == next || bytes < BatchBytes)) {
            const FileWrapper* file = files[end];
            if (isLazy(*file) && file->sourceStamp())
                bytes += file->sourceStamp()->size;
            ++end;
        }
        std::vector<std::optional<QByteArray>> contents(end - next);
        std::vector<size_t> lazy;
        for (size_t index = next; index < end; ++index)
            if (isLazy(*files[index]))
                lazy.push_back(index);
        QtConcurrent::blockingMap(lazy, [&](size_t index) { contents[index - next] = readOrigin(*files[index]); });
        for (size_t index = next; index < end; ++index) {
            std::optional<QByteArray>& data = contents[index - next];
            if (!isLazy(*files[index]))
                data = files[index]->regularFileContents();
            // A file whose bytes cannot be had is skipped.
            if (data)
                hash.addData(*data);
        }
        next = end;
    }
    return QString::fromLatin1(hash.result().toHex());
}
