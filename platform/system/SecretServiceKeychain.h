#pragma once

#include "platform/system/Keychain.h"

namespace platform {

// The desktop's Secret Service (GNOME Keyring and its kin) through QtKeychain. An item is a
// secret of the collection's default schema whose "server" attribute is the service name and
// whose "user" attribute is the account. Each call runs its job to the end before it returns,
// in a local event loop that holds user input off meanwhile.
class SecretServiceKeychain : public Keychain {
public:
    ReadResult findGenericPassword(const QString& service, const QString& account) override;
    int addGenericPassword(const QString& service, const QString& account, const QByteArray& data) override;
    int deleteItem(const Item& item) override;
};

} // namespace platform
