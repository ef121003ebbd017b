#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <functional>

namespace platform {

class OperationQueue;

// An object that presents a file or package to the user and wants to hear about other parties'
// accesses to it: coordinated readers and writers in this process ask it to step aside while they
// work and tell it when they changed the item (FileCoordinator). Changes made by other processes
// reach it through a watcher of the item's folder.
//
// Every method has a harmless default, so a presenter implements only what it cares about. The
// coordinator calls them on presentedItemOperationQueue() when there is one, else on its own
// thread.
class FilePresenter {
public:
    virtual ~FilePresenter() = default;

    // The item presented (an absolute path); empty while there is none.
    virtual QString presentedItemURL() const = 0;
    virtual OperationQueue* presentedItemOperationQueue() const { return nullptr; }

    // Called with no arguments once the other party is done.
    using Reacquirer = std::function<void()>;
    // Another party is about to read or write the item: stop touching it, then call `accessor`
    // with a reacquirer that the other party calls when it has finished.
    virtual void relinquishPresentedItemToReader(const std::function<void(Reacquirer)>& accessor) {
        accessor(Reacquirer());
    }
    virtual void relinquishPresentedItemToWriter(const std::function<void(Reacquirer)>& accessor) {
        accessor(Reacquirer());
    }
    // Another party is about to read the item: put unsaved changes on disk first, then call the
    // completion (a null error for success).
    virtual void savePresentedItemChanges(const std::function<void(const Error&)>& completion) {
        completion(Error());
    }
    // The item was changed by someone else.
    virtual void presentedItemDidChange() {}
};

} // namespace platform
