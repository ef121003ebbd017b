#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

// Generic passwords of the user's keychain, identified by a service name and an account. Every
// call finishes before it returns. Results carry the keychain's status codes, so that callers
// can tell "no such item" (ItemNotFound) from a keychain that failed.
class Keychain {
public:
    enum Status : int {
        Success = 0,
        Unimplemented = -4,
        Param = -50,
        AuthFailed = -25293,
        NoSuchKeychain = -25294,
        DuplicateItem = -25299,
        ItemNotFound = -25300,
        InteractionNotAllowed = -25308,
        DecodeFailed = -26275,
        NotAvailable = -25291,
        UserCanceled = -128,
    };

    // A stored item, as a handle to delete it by.
    struct Item {
        QString service;
        QString account;
    };

    struct ReadResult {
        int status = ItemNotFound;
        std::optional<QByteArray> data; // the secret, when the item was found with data
        std::optional<Item> item;       // the item, when it was found
    };

    virtual ~Keychain() = default;

    virtual ReadResult findGenericPassword(const QString& service, const QString& account) = 0;
    // Fails with DuplicateItem when an item of that service and account exists.
    virtual int addGenericPassword(const QString& service, const QString& account,
                                   const QByteArray& data) = 0;
    virtual int deleteItem(const Item& item) = 0;

    // The keychain's own words for a status.
    static QString messageForStatus(int status);

    // The keychain the program uses: the Secret Service of the desktop session, unless one was
    // set (tests set an in-memory one).
    static Keychain& defaultKeychain();
    static void setDefaultKeychain(std::shared_ptr<Keychain> keychain);
};

} // namespace platform
