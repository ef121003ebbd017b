#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/FileWrapper.h"

#include <functional>

class QYDataCenter;

// Reads the library store's package tree as one consistent state. The store changes its tree and
// writes it on its serial file-system queue, while the digest, a backup and a move of the library
// read it from the main thread: `work` therefore runs on that queue, after every change and write
// queued before, and nothing the store queues later runs until it returns. The caller waits.
//
// Fails without running `work` when the store has no tree (its load error), or while its queue is
// held for another writer of the package (error 1369).
bool readPackageOnFileSystemQueue(
    QYDataCenter& store,
    const std::function<bool(const platform::FileWrapper::Ptr& tree, platform::Error* error)>& work,
    platform::Error* error = nullptr);
