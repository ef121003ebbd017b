#pragma once

#include "platform/foundation/FileWrapper.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The MD5 digest, as 32 lower-case hexadecimal digits, of the contents of a file-wrapper tree:
// a regular file gives its bytes; a folder gives the bytes of its children in ascending order of
// their names, skipping children that give nothing (an empty folder gives empty bytes); a
// symbolic link, or a file whose bytes cannot be had, gives nothing. Nothing at the top hashes
// as empty input. Names, shape, attributes and dates do not enter it.
//
// The bytes are fed to the hash in order, at most a batch (64 MB, 1024 files) in memory at a time;
// files not loaded yet are read from their origin by several threads and never kept in the tree.
// The tree must not change meanwhile.
QString contentDigest(const platform::FileWrapper& wrapper);

// One regular file of a tree, with its path below the tree's root ("Database/Snippets/x.data";
// empty for a root that is itself a file).
struct TreeFile {
    platform::FileWrapper::ChildView file;
    QString relativePath;
};

// The regular files of the tree in digest order.
std::vector<TreeFile> filesInDigestOrder(const platform::FileWrapper& wrapper);

// Reads the bytes of each of the files once, like the digest does, and hands them to `each`
// (nothing for a file whose bytes cannot be had) on one of the reading threads, several files at
// a time and in no particular order. With `digest`, the digest of the files (in the order given)
// is also computed from those same bytes and put there. Answers false as soon as `each` does;
// files not started yet are then left alone.
bool readFiles(const std::vector<TreeFile>& files,
               const std::function<bool(size_t index, const std::optional<QByteArray>& bytes)>& each,
               QString* digest = nullptr);
