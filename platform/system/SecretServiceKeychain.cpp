#include "platform/system/SecretServiceKeychain.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace platform {

namespace {

int statusForJobError(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError:
        return Keychain::Success;
    case QKeychain::EntryNotFound:
        return Keychain::ItemNotFound;
    case QKeychain::AccessDeniedByUser:
        return Keychain::UserCanceled;
    case QKeychain::AccessDenied:
        return Keychain::AuthFailed;
    case QKeychain::NoBackendAvailable:
        return Keychain::NotAvailable;
    case QKeychain::NotImplemented:
        return Keychain::Unimplemented;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    return Keychain::InteractionNotAllowed;
}

// Runs the job to its end before returning. The keychain may ask the user first, so the loop
// leaves that prompt to the desktop and keeps our own windows' input off meanwhile.
int runJob(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return statusForJobError(job.error());
}

} // namespace

Keychain::ReadResult SecretServiceKeychain::findGenericPassword(const QString& service,
                                                                const QString& account) {
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    ReadResult result;
    result.status = runJob(job);
    if (result.status == Success) {
        result.item = Item{service, account};
        result.data = job.binaryData();
    }
    return result;
}

int SecretServiceKeychain::addGenericPassword(const QString& service, const QString& account,
                                              const QByteArray& data) {
    // The Secret Service replaces an item of the same attributes silently; a keychain refuses.
    const ReadResult existing = findGenericPassword(service, account);
    if (existing.status == Success)
        return DuplicateItem;
    if (existing.status != ItemNotFound)
        return existing.status;
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    // Stored as text, so the secret reads the same in the desktop's own password tools.
    job.setTextData(QString::fromUtf8(data));
    return runJob(job);
}

int SecretServiceKeychain::deleteItem(const Item& item) {
    QKeychain::DeletePasswordJob job(item.service);
    job.setKey(item.account);
    return runJob(job);
}

} // namespace platform
