/*
 * Drives the gist publishing sheet and its result sheet through their own buttons, against a test
 * HTTP server scripted by the network tests. Two table tests check the plain conversions, from
 * snippet title to gist file name and from proposed text to gist description. The sheet tests
 * share a fixture that signs in, builds the sheet and records its return code. They prepare the
 * sheet before they begin it, since preparing decides which buttons, texts and spacing it has.
 * Replies arrive through the event loop, so a test waits for a condition before it reads the
 * sheet, the snippet or the client.
 */
#include "github/UI/QYGitHubPublishResultWindowController.h"
#include "github/UI/QYGitHubPublishWindowController.h"
#include "github/UI/QYPublishURLTextField.h"

#include "platform/appkit/SheetQueue.h"
#include "tests/github/GitHubTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

using Publish = QYGitHubPublishWindowController;

TEST(PublishWindow, GistNames) {
    struct Case {
        QString title;
        QString language;
        QString name;
    };
    // The extension follows the language and is appended unless the title already ends in one that
    // the language accepts, so "hello.pyw" stays. The comparison minds case: "hello.PY" becomes
    // "hello.PY.py". An empty title leaves the bare extension, and the AntlrLexer row adds
    // nothing.
    const QList<Case> cases{
        {"hello", "PythonLexer", "hello.py"},       {"hello.pyw", "PythonLexer", "hello.pyw"},
        {"hello.PY", "PythonLexer", "hello.PY.py"}, {"", "PythonLexer", ".py"},
        {"grammar", "AntlrLexer", "grammar"},
    };
    for (const auto& c : cases) {
        auto snippet = makeSnippet(c.title, {{"F", "x"}});
        snippet->fragmentAtIndex(0)->setLanguage(QYLanguage::languageWithIdentifier(c.language));
        EXPECT_EQ(Publish::gistNameFromSnippet(*snippet), c.name) << c.title.toStdString();
    }
}

TEST(PublishWindow, DescriptionsDropTheImportAuthorLine) {
    struct Case {
        QString proposal;
        QString description;
    };
    // "Author:" must match in case, while the scheme of the address need not. Trimming goes with a
    // removal: the Jane Doe row loses nothing, so its last line feed stays as a trailing space. In
    // the row with two authors the first is cut, leaving two line feeds in a row, which become two
    // spaces.
    const QList<Case> cases{
        {QString(), ""},
        {"Line one\nAuthor: octo (https://gist.github.com/abc123)", "Line one"},
        {"Author: octo (https://gist.github.com/abc123)\n\n  Line one  \n", "Line one"},
        // A name with a blank is no author line: only line feeds change.
        {"Line one\nAuthor: Jane Doe (https://g.test/x)\n", "Line one Author: Jane Doe (https://g.test/x) "},
        // Only the matched characters go: the line breaks around them stay.
        {"A\nAuthor: a (https://g.test/1)\nAuthor: b (https://g.test/2)", "A  Author: b (https://g.test/2)"},
        {"Über\r\nAuthor: jürgen (HTTPS://G.TEST/ÄBC)", "Über"},
        {"x\r\ny", "x\r y"},
        {"author: octo (https://g.test/1)", "author: octo (https://g.test/1)"},
        {"two\nlines", "two lines"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Publish::gistDescriptionFromProposal(c.proposal), c.description)
            << c.proposal.toStdString();
}

namespace {

// A signed-in client, a shown parent window and a sheet that has not begun, so that a test can
// prepare it first. The window is a member here and therefore goes before the client, which
// belongs to the base.
struct WindowFixture : GitHubFixture {
    QWidget window;
    QPointer<Publish> sheet;
    // Empty until the completion handler has run, which tells an unfinished sheet from one that
    // ended with 0.
    std::optional<int> returnCode;

    WindowFixture() {
        signIn("octo", "t0k");
        window.resize(800, 600);
        window.show();
        sheet = new Publish(&window, client.get());
    }
    void begin() {
        sheet->beginSheet(&window, [this](int code) { returnCode = code; });
        testsupport::waitUntil([&] { return sheet->isVisible(); });
    }
    // The result controller may not exist while the request is under way, so each pointer is
    // tested before the next is used.
    bool waitForResult() {
        return testsupport::waitUntil([&] {
            return sheet && sheet->resultWindowController() && sheet->resultWindowController()->isVisible();
        });
    }
};

} // namespace

TEST(PublishWindow, CreatePublishesShowsTheAddressAndEndsWithOne) {
    WindowFixture f;
    f.server.setResponder([](const TestHTTPServer::Request&) {
        return jsonReply(R"({"id":"abc123","html_url":"https://g.test/abc123"})", 201);
    });
    auto snippet = makeSnippet("hello", {{"Fragment", "print('hi')"}});
    f.sheet->prepareCreateWindowWithSnippet(snippet, "Greets.\nAuthor: octo (https://g.test/old)");
    // Tested with isHidden() because the sheet is not on screen yet: isVisible() would be false
    // for both buttons.
    EXPECT_TRUE(f.sheet->updateButton()->isHidden());
    EXPECT_FALSE(f.sheet->createButton()->isHidden());
    EXPECT_EQ(f.sheet->descriptionFieldBottomSpaceToCancelButton(), 46);
    EXPECT_EQ(f.sheet->nameField()->text(), "hello.py");
    EXPECT_EQ(f.sheet->descriptionField()->text(), "Greets.");
    f.begin();

    // QUILLERY_GITHUB_SHOTS=<folder> keeps pictures of both sheets, to look at the layout.
    const QString shots = qEnvironmentVariable("QUILLERY_GITHUB_SHOTS");
    if (!shots.isEmpty())
        f.sheet->grab().save(shots + "/publish.png");
    f.sheet->secretCheckBox()->click();
    EXPECT_TRUE(f.sheet->createSecretGist());
    f.sheet->createButton()->click();
    // Read straight after the click, with no events processed between: the working state and the
    // disabled button must be set within the click itself, or a second click could publish twice.
    EXPECT_TRUE(f.sheet->isWorking());
    EXPECT_FALSE(f.sheet->createButton()->isEnabled());
    ASSERT_TRUE(f.waitForResult());
    auto* result = f.sheet->resultWindowController();
    EXPECT_EQ(result->mainMessage(), "Gist successfully created.");
    EXPECT_EQ(result->textField()->text(), "https://g.test/abc123");
    if (!shots.isEmpty())
        result->grab().save(shots + "/result.png");
    EXPECT_FALSE(f.sheet->isWorking());
    EXPECT_EQ(snippet->gistIdentifier(), "abc123");
    // The reply names no owner, so the user name comes from the signed-in account.
    EXPECT_EQ(snippet->githubUsername(), "octo");
    EXPECT_EQ(snippet->githubHTMLURL(), "https://g.test/abc123");

    const auto body = bodyOf(f.server.requests().first());
    EXPECT_EQ(body.value("public"), false);
    EXPECT_EQ(body.value("description"), "Greets.");
    // The file is named after the name field, not after the fragment's title "Fragment".
    EXPECT_EQ(body.value("files").toMap().keys(), QStringList{"hello.py"});

    result->findChild<QPushButton*>("doneButton")->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.returnCode.has_value(); }));
    EXPECT_EQ(*f.returnCode, 1);
}

TEST(PublishWindow, UpdateOfAGoneGistExplainsAndStaysOpen) {
    WindowFixture f;
    f.server.setResponder(
        [](const TestHTTPServer::Request&) { return jsonReply(R"({"message":"Not Found"})", 404); });
    auto snippet = makeSnippet("hello", {{"Fragment", "x"}});
    snippet->setGistIdentifier("abc123");
    f.sheet->prepareUpdateWindowWithSnippet(snippet, QString());
    EXPECT_TRUE(f.sheet->createButton()->isHidden());
    EXPECT_TRUE(f.sheet->secretCheckBox()->isHidden());
    EXPECT_EQ(f.sheet->descriptionFieldBottomSpaceToCancelButton(), 20);
    f.begin();
    f.sheet->updateButton()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !f.sheet->lastPresentedError().isNull(); }));
    const platform::Error error = f.sheet->lastPresentedError();
    // A 404 on an update is turned into an error of its own with a way out, in place of the
    // server's "Not Found".
    EXPECT_EQ(error.code(), 320);
    EXPECT_EQ(error.localizedDescription(), "Cannot update the gist because it isn’t found on the server.");
    EXPECT_EQ(error.localizedRecoverySuggestion(), "Publish it as a new gist instead.");
    EXPECT_TRUE(f.sheet->isVisible());
    EXPECT_FALSE(f.sheet->isWorking());
    EXPECT_EQ(snippet->gistIdentifier(), "abc123");
}

TEST(PublishWindow, CancelWhileWorkingEndsWithZeroAndIgnoresTheLateReply) {
    WindowFixture f;
    // Returning no reply makes the server hold the request until answerOldest() is called.
    f.server.setResponder([](const TestHTTPServer::Request&) { return std::nullopt; });
    auto snippet = makeSnippet("hello", {{"Fragment", "x"}});
    f.sheet->prepareCreateWindowWithSnippet(snippet, QString());
    f.begin();
    f.sheet->createButton()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.server.heldCount() == 1; }));
    f.sheet->cancelButton()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.returnCode.has_value(); }));
    EXPECT_EQ(*f.returnCode, 0);
    f.server.answerOldest(jsonReply(R"({"id":"abc123","html_url":"https://g.test/abc123"})", 201));
    // That nothing happens cannot be waited for, so the late reply gets 300 ms to arrive. Were it
    // still handled, it would give the snippet an identifier.
    testsupport::processEvents(std::chrono::milliseconds(300));
    EXPECT_TRUE(snippet->gistIdentifier().isNull());
    EXPECT_TRUE(f.client->ongoingTaskUUIDSet().isEmpty());
}

TEST(PublishWindow, ResultOpensOnlyWebAddresses) {
    QYGitHubPublishResultWindowController result;
    QList<QUrl> opened;
    // Stands in for the system's opener, so no browser starts and the list shows which addresses
    // got through.
    result.setURLOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    for (const QString& address : {QStringLiteral("https://g.test/abc"), QStringLiteral("file:///etc/passwd"),
                                   QStringLiteral("javascript:alert(1)"), QStringLiteral("http://g.test/x"),
                                   QStringLiteral("quillery://open")}) {
        result.setHTMLURLString(address);
        result.followLink();
    }
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://g.test/abc"), QUrl("http://g.test/x")}));
    EXPECT_TRUE(result.textField()->acceptsFirstResponder());
    EXPECT_TRUE(result.textField()->isReadOnly());
}
