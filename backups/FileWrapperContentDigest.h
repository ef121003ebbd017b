#pragma once

#include "platform/foundation/FileWrapper.h"

#include <QString>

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
