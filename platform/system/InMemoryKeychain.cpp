/*
 * Answers keychain calls from a map keyed by the pair of service and account. The failure setting
 * for each kind of call is checked before the map, so a forced failure leaves the stored items as
 * they were.
 */
#include "platform/system/InMemoryKeychain.h"

namespace platform {

Keychain::ReadResult InMemoryKeychain::findGenericPassword(const QString& service, const QString& account) {
    ReadResult result;
    if (failFind != Success) {
        result.status = failFind;
        return result;
    }
    const auto it = items.constFind({service, account});
    // A miss returns the result untouched, as its status starts out as ItemNotFound.
    if (it == items.constEnd())
        return result;
    result.status = Success;
    result.item = Item{service, account};
    if (!findWithoutData)
        result.data = it.value();
    return result;
}

int InMemoryKeychain::addGenericPassword(const QString& service, const QString& account,
                                         const QByteArray& data) {
    // A negative count is not decremented, so -1 fails without end. With 2, two adds fail and the
    // third goes on to the duplicate check.
    if (failAdd != Success && failAddCount != 0) {
        if (failAddCount > 0)
            --failAddCount;
        return failAdd;
    }
    if (items.contains({service, account}))
        return DuplicateItem;
    items.insert({service, account}, data);
    return Success;
}

int InMemoryKeychain::deleteItem(const Item& item) {
    if (failDelete != Success)
        return failDelete;
    return items.remove({item.service, item.account}) > 0 ? Success : ItemNotFound;
}

} // namespace platform
