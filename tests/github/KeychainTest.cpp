#include "platform/system/InMemoryKeychain.h"
#include "platform/system/SecretServiceKeychain.h"

#include <QProcess>

#include <gtest/gtest.h>

using platform::Keychain;

TEST(InMemoryKeychain, TellsMissingItemsFromFailures) {
    platform::InMemoryKeychain keychain;
    EXPECT_EQ(keychain.findGenericPassword("s", "a").status, Keychain::ItemNotFound);
    EXPECT_EQ(keychain.addGenericPassword("s", "a", "x"), Keychain::Success);
    EXPECT_EQ(keychain.addGenericPassword("s", "a", "y"), Keychain::DuplicateItem);
    const auto found = keychain.findGenericPassword("s", "a");
    EXPECT_EQ(found.status, Keychain::Success);
    EXPECT_EQ(found.data, QByteArray("x"));
    keychain.failFind = Keychain::AuthFailed;
    EXPECT_EQ(keychain.findGenericPassword("s", "a").status, Keychain::AuthFailed);
    EXPECT_EQ(Keychain::messageForStatus(Keychain::ItemNotFound),
              "The specified item could not be found in the keychain.");
}

// Runs only inside a private session bus with an unlocked keyring (see run-with-keyring.sh).
TEST(RealKeychain, RoundTripThroughTheSecretService) {
    if (qEnvironmentVariableIsEmpty("QUILLERY_REAL_KEYCHAIN"))
        GTEST_SKIP() << "needs a private session bus with an unlocked keyring";
    platform::SecretServiceKeychain keychain;
    const QString service = QStringLiteral("Quillery GitHub Credential");
    EXPECT_EQ(keychain.findGenericPassword(service, "octo").status, Keychain::ItemNotFound);
    ASSERT_EQ(keychain.addGenericPassword(service, "octo", "t0k-ü"), Keychain::Success);
    EXPECT_EQ(keychain.addGenericPassword(service, "octo", "other"), Keychain::DuplicateItem);
    const auto found = keychain.findGenericPassword(service, "octo");
    ASSERT_EQ(found.status, Keychain::Success);
    EXPECT_EQ(found.data, QByteArray("t0k-ü"));
    EXPECT_EQ(keychain.findGenericPassword(service, "someone").status, Keychain::ItemNotFound);

    // The desktop's own tool finds the item by its attributes, so a token can be stored by hand.
    QProcess lookup;
    lookup.start("secret-tool", {"lookup", "server", service, "user", "octo"});
    ASSERT_TRUE(lookup.waitForFinished(10000));
    ASSERT_EQ(lookup.exitCode(), 0) << "secret-tool (libsecret-tools) is needed";
    EXPECT_EQ(lookup.readAllStandardOutput(), QByteArray("t0k-ü"));

    ASSERT_EQ(keychain.deleteItem({service, "octo"}), Keychain::Success);
    EXPECT_EQ(keychain.findGenericPassword(service, "octo").status, Keychain::ItemNotFound);

    QProcess store;
    store.start("secret-tool",
                {"store", "--label=t", "server", service, "user", "manual", "type", "plaintext"});
    store.write("by-hand");
    store.closeWriteChannel();
    ASSERT_TRUE(store.waitForFinished(10000));
    ASSERT_EQ(store.exitCode(), 0);
    EXPECT_EQ(keychain.findGenericPassword(service, "manual").data, QByteArray("by-hand"));
}
