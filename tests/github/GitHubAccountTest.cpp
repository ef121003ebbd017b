/*
 * Checks how the client works out who is signed in, which server it uses and how it signs
 * requests. The answer comes from two stores together: the user name and enterprise address in the
 * settings, and the secrets in the keychain. The client works it out when asked, so tests change
 * either store after the client exists and see the new answer at once. Each test, and each case of
 * the table, has its own fixture, and keychain failures are switched on through fields of the
 * in-memory keychain.
 */
#include "tests/github/GitHubTestSupport.h"

#include <gtest/gtest.h>

using platform::Keychain;

// Type 2 needs a user, an acceptable enterprise address and an enterprise password for that user.
// If one is lacking, a GitHub token for the same user gives type 1, and without that the type is
// 0.
TEST(GitHubAccount, ServerTypeAndAddressFollowTheStoredAccount) {
    const QString github = QYGitHubClient::GitHubCredentialService;
    const QString enterprise = QYGitHubClient::EnterpriseCredentialService;
    struct Case {
        const char* name;
        // A null user or address means the setter is not called at all, so the setting stays
        // absent rather than empty.
        QString user;
        QString address;
        QList<QPair<QString, QString>> items; // service, account
        int type;
        QString base; // empty: the public one
    };
    // The first enterprise case stores both secrets and expects 2, so enterprise goes before the
    // token. Plain http is accepted for the loopback address, where nothing leaves the machine.
    const QList<Case> cases{
        {"nothing stored", {}, {}, {}, 0, {}},
        {"user without token", "octo", {}, {}, 0, {}},
        {"token", "octo", {}, {{github, "octo"}}, 1, {}},
        {"token of another user", "octo", {}, {{github, "other"}}, 0, {}},
        {"enterprise",
         "octo",
         "https://ghe.test/api/v3///",
         {{enterprise, "octo"}, {github, "octo"}},
         2,
         "https://ghe.test/api/v3"},
        {"enterprise on loopback",
         "octo",
         "http://127.0.0.1:9/api",
         {{enterprise, "octo"}},
         2,
         "http://127.0.0.1:9/api"},
        {"enterprise address without password", "octo", "https://ghe.test", {{github, "octo"}}, 1, {}},
        {"enterprise without password or token", "octo", "https://ghe.test", {}, 0, {}},
        // Basic credentials would cross the network in the clear: the address is ignored.
        {"enterprise over plain http",
         "octo",
         "http://ghe.test/api",
         {{enterprise, "octo"}, {github, "octo"}},
         1,
         {}},
    };
    for (const auto& c : cases) {
        // Made anew for each case, or a secret from an earlier case could satisfy a later one.
        GitHubFixture f;
        if (!c.user.isNull())
            f.client->setAuthorizedUsername(c.user);
        if (!c.address.isNull())
            f.client->setEnterpriseServerAddress(c.address);
        for (const auto& [service, account] : c.items)
            f.keychain.items.insert({service, account}, "secret");
        EXPECT_EQ(f.client->authenticatedServerType(), c.type) << c.name;
        // The address follows the type: with 0 or 1 it is the configured public one, even when an
        // enterprise address is stored.
        EXPECT_EQ(f.client->serverAddress(), c.base.isEmpty() ? f.configuration.apiBaseURL : c.base)
            << c.name;
    }
}

TEST(GitHubAccount, SlashesAreStrippedFromBothEndsOfTheEnterpriseAddress) {
    GitHubFixture f;
    f.client->setAuthorizedUsername("octo");
    f.client->setEnterpriseServerAddress("///https://ghe.test/api/v3///");
    // With the password in place only the address can decide. There is no GitHub token to fall
    // back on, so a rejected address gives 0.
    f.keychain.items.insert({QYGitHubClient::EnterpriseCredentialService, "octo"}, "pw");
    // The leading slashes make it no https address any more, so it is not used at all.
    EXPECT_EQ(f.client->authenticatedServerType(), 1 - 1);
    f.client->setEnterpriseServerAddress("https://ghe.test/api/v3///");
    EXPECT_EQ(f.client->serverAddress(), "https://ghe.test/api/v3");
}

// Moves one client through three states: signed out with no header, then a token, then an
// enterprise account that takes over although the token is still stored.
TEST(GitHubAccount, SigningHeaders) {
    GitHubFixture f;
    EXPECT_TRUE(f.client->authorizationHeaders().isEmpty());
    f.signIn("octo", "t0k");
    EXPECT_EQ(f.client->authorizationHeaders(), (HTTPClient::Headers{{"Authorization", "token t0k"}}));
    f.client->setEnterpriseServerAddress("https://ghe.test");
    // The non-ASCII letter checks that user and password are joined as UTF-8 bytes before the
    // Base64 step.
    f.keychain.items.insert({QYGitHubClient::EnterpriseCredentialService, "octo"}, "pässword");
    EXPECT_EQ(f.client->authorizationHeaders(),
              (HTTPClient::Headers{{"Authorization", "Basic " + QByteArray("octo:pässword").toBase64()}}));
}

// The simple getters show a refused read as signed out, while the lookup itself reports an error,
// so a caller that must tell the two apart has to use the lookup.
TEST(GitHubAccount, UnreadableKeychainShowsAsSignedOut) {
    GitHubFixture f;
    f.signIn();
    f.keychain.failFind = Keychain::InteractionNotAllowed;
    EXPECT_TRUE(f.client->accessToken().isNull());
    EXPECT_EQ(f.client->authenticatedServerType(), 0);
    const auto lookup = f.client->keychainItemForGitHubUser("octo");
    EXPECT_FALSE(lookup.success);
    EXPECT_EQ(lookup.error.code(), 328);
    // The reason says whether the find succeeded but brought no data: NO for the refused read
    // here, YES for the next one.
    EXPECT_EQ(lookup.error.localizedFailureReason(), "PasswordDataNULL: NO");

    f.keychain.failFind = Keychain::Success;
    f.keychain.findWithoutData = true;
    EXPECT_EQ(f.client->keychainItemForGitHubUser("octo").error.localizedFailureReason(),
              "PasswordDataNULL: YES");

    f.keychain.findWithoutData = false;
    const auto missing = f.client->keychainItemForGitHubUser("nobody");
    // A missing item is no error. Callers must look at the secret or the item as well, not at
    // success alone.
    EXPECT_TRUE(missing.success);
    EXPECT_TRUE(missing.secret.isNull());
    EXPECT_FALSE(missing.item);
}

// Makes a save fail at adding (331), deleting (329) and finding (330) in turn. After each failure
// the previous user and token must still be in place.
TEST(GitHubAccount, SavingASignIn) {
    GitHubFixture f;
    f.signIn("octo", "old");
    // Belongs to another user under the same service, to show that replacing octo's token touches
    // only octo's item.
    f.keychain.items.insert({QYGitHubClient::GitHubCredentialService, "other"}, "theirs");

    platform::Error error;
    ASSERT_TRUE(f.client->setGitHubAuthorizationUsername("octo", "new", &error));
    EXPECT_EQ(f.client->accessToken(), "new");
    EXPECT_EQ(f.keychain.items.value({QYGitHubClient::GitHubCredentialService, "other"}), "theirs");

    // The keychain refuses the new token: the old one stays, and so does the signed-in user.
    f.keychain.failAdd = Keychain::AuthFailed;
    // Just one add is to be refused, which leaves room for the old token to be put back.
    f.keychain.failAddCount = 1;
    EXPECT_FALSE(f.client->setGitHubAuthorizationUsername("octo", "newer", &error));
    EXPECT_EQ(error.code(), 331);
    EXPECT_EQ(error.localizedDescription(), "An error occurred when saving credentials to macOS Keychain.");
    f.keychain.failAdd = Keychain::Success;
    EXPECT_EQ(f.client->authorizedUsername(), "octo");
    EXPECT_EQ(f.client->accessToken(), "new");

    f.keychain.failAdd = Keychain::AuthFailed;
    f.keychain.failAddCount = 1;
    // A failed save for a different user must not change the stored name, or the settings would
    // name someone without a token.
    EXPECT_FALSE(f.client->setGitHubAuthorizationUsername("someone", "x", &error));
    f.keychain.failAdd = Keychain::Success;
    EXPECT_EQ(f.client->authorizedUsername(), "octo");

    f.keychain.failDelete = Keychain::AuthFailed;
    EXPECT_FALSE(f.client->setGitHubAuthorizationUsername("octo", "x", &error));
    EXPECT_EQ(error.code(), 329);
    f.keychain.failDelete = Keychain::Success;

    f.keychain.failFind = Keychain::InteractionNotAllowed;
    EXPECT_FALSE(f.client->setGitHubAuthorizationUsername("octo", "x", &error));
    EXPECT_EQ(error.code(), 330);
    // The finding error wraps the lookup's own 328. The check comes first because the next line
    // dereferences the pointer.
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), 328);
    // Has to be reset before the token is read, since a refused find makes accessToken() null.
    f.keychain.failFind = Keychain::Success;
    EXPECT_EQ(f.client->accessToken(), "new");
}

TEST(GitHubAccount, SignOutForgetsTheAccountAndItsSecrets) {
    GitHubFixture f;
    f.signIn("octo", "t0k");
    f.client->setEnterpriseServerAddress("https://ghe.test");
    f.keychain.items.insert({QYGitHubClient::EnterpriseCredentialService, "octo"}, "pw");
    f.keychain.items.insert({QYGitHubClient::GitHubCredentialService, "other"}, "theirs");
    f.client->signOut();
    EXPECT_EQ(f.client->authenticatedServerType(), 0);
    EXPECT_TRUE(f.client->authorizedUsername().isNull());
    EXPECT_TRUE(f.client->enterpriseServerAddress().isNull());
    // Comparing the whole key list shows that both of octo's secrets went and that the other
    // user's item stayed.
    EXPECT_EQ(f.keychain.items.keys(),
              (QList<QPair<QString, QString>>{{QYGitHubClient::GitHubCredentialService, "other"}}));
    // A later save for the same user works as a first one.
    ASSERT_TRUE(f.client->setGitHubAuthorizationUsername("octo", "again"));
    EXPECT_EQ(f.client->accessToken(), "again");
}
