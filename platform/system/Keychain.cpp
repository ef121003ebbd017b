/*
 * Holds the one keychain the program shares and turns status codes into text. The shared pointer
 * is read and replaced under a mutex; a request that finds it empty creates a
 * SecretServiceKeychain, which then serves later requests too.
 */
#include "platform/system/Keychain.h"

#include "platform/system/SecretServiceKeychain.h"

#include <mutex>

namespace platform {

namespace {
std::mutex keychainMutex;
// Built on first use, so it is ready even for a caller that runs during static initialisation.
// Callers hold keychainMutex, as the reference itself is unguarded.
std::shared_ptr<Keychain>& currentKeychain() {
    static std::shared_ptr<Keychain> keychain;
    return keychain;
}
} // namespace

// The reference carries no ownership: once setDefaultKeychain() replaces the keychain, it stays
// valid only if someone else kept a shared pointer.
Keychain& Keychain::defaultKeychain() {
    std::lock_guard lock(keychainMutex);
    auto& keychain = currentKeychain();
    if (!keychain)
        keychain = std::make_shared<SecretServiceKeychain>();
    return *keychain;
}

// Passing null makes the next defaultKeychain() call create a SecretServiceKeychain again.
void Keychain::setDefaultKeychain(std::shared_ptr<Keychain> keychain) {
    std::lock_guard lock(keychainMutex);
    currentKeychain() = std::move(keychain);
}

QString Keychain::messageForStatus(int status) {
    switch (status) {
    case Success:
        return QStringLiteral("No error.");
    case Unimplemented:
        return QStringLiteral("Function or operation not implemented.");
    case Param:
        return QStringLiteral("One or more parameters passed to a function were not valid.");
    case UserCanceled:
        return QStringLiteral("User canceled the operation.");
    case AuthFailed:
        return QStringLiteral("The user name or passphrase you entered is not correct.");
    case NotAvailable:
        return QStringLiteral("No keychain is available. You may need to restart your computer.");
    case NoSuchKeychain:
        return QStringLiteral("The specified keychain could not be found.");
    case DuplicateItem:
        return QStringLiteral("The specified item already exists in the keychain.");
    case ItemNotFound:
        return QStringLiteral("The specified item could not be found in the keychain.");
    case InteractionNotAllowed:
        return QStringLiteral("User interaction is not allowed.");
    case DecodeFailed:
        return QStringLiteral("Unable to decode the provided data.");
    // A code outside the enum keeps its number: -1 reads "OSStatus -1".
    default:
        return QStringLiteral("OSStatus %1").arg(status);
    }
}

} // namespace platform
