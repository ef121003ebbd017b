#include "backups/PackageSnapshot.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "library/QYDataCenter.h"

bool readPackageOnFileSystemQueue(
    QYDataCenter& store,
    const std::function<bool(const platform::FileWrapper::Ptr& tree, platform::Error* error)>& work,
    platform::Error* error) {
    platform::Error failure;
    // Loads the package when the store holds none, on the calling thread as the store expects.
    if (!store.packageWrapper(&failure)) {
        if (error)
            *error = failure;
        return false;
    }
    platform::OperationQueue& queue = store.fileSystemQueue();
    if (queue.isSuspended()) {
        // Waiting would block until the other writer gives the package back.
        if (error)
            *error =
                errorWithCode(1369, QYLocalizedString("iCloud is currently making changes to your library."),
                              QYLocalizedString("Please try again later."));
        return false;
    }
    bool done = false;
    queue
        .addOperation([&] {
            const platform::FileWrapper::Ptr tree = store.packageWrapper(&failure);
            if (tree)
                done = work(tree, &failure);
        })
        ->waitUntilFinished();
    if (!done && error)
        *error = failure;
    return done;
}
