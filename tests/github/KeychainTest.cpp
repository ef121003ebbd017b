/*
 * Checks what the client expects of a keychain, first on the in-memory one and then on the real
 * Secret Service, and finally publishes a snippet through the actual windows with a token from the
 * real keyring. The real tests are skipped unless an environment variable is set, since they write
 * to the session's keyring. The round trip needs a keyring without an item for octo, and the
 * publish test leaves one there, so they rely on a fresh keyring and on running in this order.
 */
#include "github/UI/QYGitHubPublishResultWindowController.h"
#include "github/UI/QYGitHubPublishWindowController.h"
#include "platform/system/InMemoryKeychain.h"
#include "platform/system/SecretServiceKeychain.h"
#include "tests/github/GitHubTestSupport.h"

#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

using platform::Keychain;

TEST(InMemoryKeychain, TellsMissingItemsFromFailures) {
    platform::InMemoryKeychain keychain;
    EXPECT_EQ(keychain.findGenericPassword("s", "a").status, Keychain::ItemNotFound);
    EXPECT_EQ(keychain.addGenericPassword("s", "a", "x"), Keychain::Success);
    // Adding never overwrites: the second add is refused and "x" stays. To replace a secret, the
    // old item has to be deleted first.
    EXPECT_EQ(keychain.addGenericPassword("s", "a", "y"), Keychain::DuplicateItem);
    const auto found = keychain.findGenericPassword("s", "a");
    EXPECT_EQ(found.status, Keychain::Success);
    EXPECT_EQ(found.data, QByteArray("x"));
    // The set failure wins although the item exists, so a refused read is not reported as a
    // missing item.
    keychain.failFind = Keychain::AuthFailed;
    EXPECT_EQ(keychain.findGenericPassword("s", "a").status, Keychain::AuthFailed);
    EXPECT_EQ(Keychain::messageForStatus(Keychain::ItemNotFound),
              "The specified item could not be found in the keychain.");
}

// Runs only inside a private session bus with an unlocked keyring (see run-with-keyring.sh).
TEST(RealKeychain, RoundTripThroughTheSecretService) {
    // GTEST_SKIP returns from the test, so nothing below reaches a keyring.
    if (qEnvironmentVariableIsEmpty("QUILLERY_REAL_KEYCHAIN"))
        GTEST_SKIP() << "needs a private session bus with an unlocked keyring";
    platform::SecretServiceKeychain keychain;
    const QString service = QStringLiteral("Quillery GitHub Credential");
    EXPECT_EQ(keychain.findGenericPassword(service, "octo").status, Keychain::ItemNotFound);
    // The non-ASCII letter shows that the secret's bytes come back unchanged.
    ASSERT_EQ(keychain.addGenericPassword(service, "octo", "t0k-ü"), Keychain::Success);
    EXPECT_EQ(keychain.addGenericPassword(service, "octo", "other"), Keychain::DuplicateItem);
    const auto found = keychain.findGenericPassword(service, "octo");
    ASSERT_EQ(found.status, Keychain::Success);
    EXPECT_EQ(found.data, QByteArray("t0k-ü"));
    // Same service, other account: both must match for an item to be found.
    EXPECT_EQ(keychain.findGenericPassword(service, "someone").status, Keychain::ItemNotFound);

    // The desktop's own tool finds the item by its attributes, so a token can be stored by hand.
    QProcess lookup;
    // The keychain's service and account are the attributes "server" and "user" here. Renaming
    // either in the keychain would hide items stored by hand.
    lookup.start("secret-tool", {"lookup", "server", service, "user", "octo"});
    ASSERT_TRUE(lookup.waitForFinished(testsupport::longWaitMs));
    ASSERT_EQ(lookup.exitCode(), 0) << "secret-tool (libsecret-tools) is needed";
    EXPECT_EQ(lookup.readAllStandardOutput(), QByteArray("t0k-ü"));

    ASSERT_EQ(keychain.deleteItem({service, "octo"}), Keychain::Success);
    EXPECT_EQ(keychain.findGenericPassword(service, "octo").status, Keychain::ItemNotFound);

    QProcess store;
    store.start("secret-tool",
                {"store", "--label=t", "server", service, "user", "manual", "type", "plaintext"});
    store.write("by-hand");
    // The tool reads the secret from standard input up to its end, so without closing the channel
    // it would go on waiting. No newline is written, so none becomes part of the secret.
    store.closeWriteChannel();
    ASSERT_TRUE(store.waitForFinished(testsupport::longWaitMs));
    ASSERT_EQ(store.exitCode(), 0);
    EXPECT_EQ(keychain.findGenericPassword(service, "manual").data, QByteArray("by-hand"));
}

// The path a user takes once the list's gist command opens the sheet: a token stored by hand in
// the desktop keyring, the user name in the settings, Create, Done.
TEST(RealKeychain, PublishWithATokenStoredByHand) {
    if (qEnvironmentVariableIsEmpty("QUILLERY_REAL_KEYCHAIN"))
        GTEST_SKIP() << "needs a private session bus with an unlocked keyring";
    QProcess store;
    store.start("secret-tool", {"store", "--label=Quillery GitHub Credential", "server",
                                "Quillery GitHub Credential", "user", "octo", "type", "plaintext"});
    store.write("t0k");
    store.closeWriteChannel();
    ASSERT_TRUE(store.waitForFinished(testsupport::longWaitMs));
    ASSERT_EQ(store.exitCode(), 0);

    TestHTTPServer server;
    // Answers every request alike. The id and address given here must turn up on the snippet at
    // the end.
    server.setResponder([](const TestHTTPServer::Request&) {
        return jsonReply(R"({"id":"abc123","html_url":"https://g.test/abc123"})", 201);
    });
    platform::SecretServiceKeychain keychain;
    platform::UserDefaults defaults(testsupport::temporaryHome() + "/real-keychain.plist");
    defaults.setString("octo", QYGitHubClient::AuthorizedUsernameKey);
    QYGitHubClient client({server.url(""), server.url(""), QString()}, keychain, defaults);
    // Checked before a window opens, so that an unread token fails here and not as a timeout
    // further down.
    ASSERT_EQ(client.authenticatedServerType(), QYGitHubClient::GitHubAccount);

    // Declared after the client and so destroyed before it, as the sheet holds a pointer to that
    // client.
    QWidget window;
    window.show();
    auto snippet = makeSnippet("hello", {{"Fragment", "print('hello')"}});
    auto* sheet = new QYGitHubPublishWindowController(&window, &client);
    sheet->prepareCreateWindowWithSnippet(snippet, snippet->fragmentAtIndex(0)->note());
    // Stays empty until the sheet ends, which tells "not finished" from a return code of 0.
    std::optional<int> returnCode;
    sheet->beginSheet(&window, [&](int code) { returnCode = code; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->isVisible(); }));
    sheet->createButton()->click();
    // The result window may not exist yet while the request is under way, so the pointer is tested
    // before its visibility.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return sheet->resultWindowController() && sheet->resultWindowController()->isVisible(); }));
    // Found by object name, so renaming the button breaks this line.
    sheet->resultWindowController()->findChild<QPushButton*>("doneButton")->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return returnCode.has_value(); }));

    EXPECT_EQ(*returnCode, 1);
    // Publishing takes exactly one request, with no lookup before it. Stopping here also guards
    // first().
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/gists");
    EXPECT_EQ(request.header("Authorization"), "token t0k");
    const QVariantMap body = bodyOf(request);
    EXPECT_EQ(body.value("public"), true);
    // The file name comes from the snippet's title and the language's extension: "hello" in Python
    // gives hello.py, and the fragment's own title is not used.
    EXPECT_EQ(body.value("files"), (QVariantMap{{"hello.py", QVariantMap{{"content", "print('hello')"}}}}));
    // After success the snippet remembers its gist: the id and address from the reply and the name
    // of the signed-in user.
    EXPECT_EQ(snippet->gistIdentifier(), "abc123");
    EXPECT_EQ(snippet->githubUsername(), "octo");
    EXPECT_EQ(snippet->githubHTMLURL(), "https://g.test/abc123");
}
