#pragma once

#include "platform/system/Keychain.h"

#include <QMap>
#include <QPair>

namespace platform {

// A keychain that keeps its items in memory, for tests. Each kind of call can be made to fail
// with a chosen status.
class InMemoryKeychain : public Keychain {
public:
    ReadResult findGenericPassword(const QString& service, const QString& account) override;
    int addGenericPassword(const QString& service, const QString& account, const QByteArray& data) override;
    int deleteItem(const Item& item) override;

    // Status the next calls of that kind answer (Success: work normally).
    int failFind = Success;
    int failAdd = Success;
    int failDelete = Success;
    // How many of the next adds fail with failAdd; -1: all of them.
    int failAddCount = -1;
    // Finds the item but answers no data, as a damaged item would.
    bool findWithoutData = false;

    QMap<QPair<QString, QString>, QByteArray> items;
};

} // namespace platform
