#include "library/Backups/FileWrapperContentDigest.h"

#include <QCryptographicHash>
#include <QFile>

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

// Feeds the wrapper's bytes; false when it gives none.
bool feed(const FileWrapper& wrapper, QCryptographicHash& hash) {
    switch (wrapper.type()) {
    case FileWrapper::Type::RegularFile: {
        if (!wrapper.contentsLoaded() && !wrapper.sourcePath().isEmpty()) {
            // Streamed from its origin: the tree's own copy stays unloaded.
            QFile file(wrapper.sourcePath());
            if (!file.open(QIODevice::ReadOnly))
                return false;
            // A read error part-way leaves the bytes read so far in the digest: the digest then
            // differs from every other, which at worst makes one backup more.
            char buffer[1 << 16];
            for (;;) {
                const qint64 read = file.read(buffer, sizeof buffer);
                if (read < 0)
                    return false;
                if (read == 0)
                    break;
                hash.addData(QByteArrayView(buffer, read));
            }
            return true;
        }
        const std::optional<QByteArray> contents = wrapper.regularFileContents();
        if (!contents)
            return false;
        hash.addData(*contents);
        return true;
    }
    case FileWrapper::Type::Directory: {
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
            std::sort(ordered.begin(), ordered.end(), [](const FileWrapper* a, const FileWrapper* b) {
                return a->filename() < b->filename();
            });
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
            feed(*child, hash);
        return true;
    }
    case FileWrapper::Type::SymbolicLink:
        return false;
    }
    return false;
}

} // namespace

QString contentDigest(const FileWrapper& wrapper) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    feed(wrapper, hash);
    return QString::fromLatin1(hash.result().toHex());
}
