/*
 * Drives the gist import pane and its review window from code, with a test HTTP server answering
 * in place of GitHub. The pane tests cover the rules for Next, the folder menu and the outcomes of
 * a listing; the review tests cover selection, download, import and partial failure. Both windows
 * reach the server through one static client pointer, so GistPages is created before them, and
 * TestLibrary before the pane or window that uses it. Replies and sheets arrive later than the
 * call that causes them, so the tests wait for a condition before reading results.
 */
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "github/UI/QYGitHubImportReviewWindowController.h"
#include "github/UI/QYGitHubImportViewController.h"
#include "platform/appkit/SheetQueue.h"
#include "tests/exchange/ExchangeTestSupport.h"
#include "tests/github/GitHubTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace exchangetest;

namespace {

// The pane and review window talk to the fixture's client while it lives.
struct GistPages {
    GitHubFixture github;
    // The member `github` is built before this body runs and destroyed after the destructor body,
    // so the static pointer is set and cleared while the client still exists.
    GistPages() { QYGitHubImportViewController::setClientForTesting(github.client.get()); }
    ~GistPages() { QYGitHubImportViewController::setClientForTesting(nullptr); }
};

// Polls until the window's current sheet is a visible message box. A sheet of another class, such
// as the review window, fails the cast and counts as no alert. On a timeout the last polled
// pointer comes back, which may be null, so callers assert it before use.
QMessageBox* waitForAlert(QWidget* window) {
    QMessageBox* alert = nullptr;
    testsupport::waitUntil([&] {
        alert = qobject_cast<QMessageBox*>(platform::SheetQueue::currentSheet(window));
        return alert != nullptr && alert->isVisible();
    });
    return alert;
}

// Builds a gist for the review window without a server. `created` is passed for both dates, and an
// empty `file` leaves the gist without files.
QYGitHubGist::Ptr gist(const QString& id, const QString& created, const QString& file = QStringLiteral("a.py")) {
    auto result = std::make_shared<QYGitHubGist>(id, utc(created), utc(created), QStringLiteral("desc ") + id,
                                                 QStringLiteral("octo"), QUrl(QStringLiteral("https://g.test/") + id));
    // The file takes the finished gist as its last argument, so the gist has to exist before its
    // file list can be set.
    if (!file.isEmpty())
        result->setFiles({std::make_shared<QYGitHubGistFile>(file, QUrl(), QStringLiteral("Python"), QString(), result)});
    return result;
}

} // namespace

TEST(GistImportPane, SignedOutItOffersAnotherUsersGistsAndNextFollowsTheRules) {
    GistPages pages;
    TestLibrary library;
    QDialog window;
    // The dialog is the pane's parent and deletes it, so the raw pointer is valid as long as
    // `window` and needs no delete.
    auto* pane = new QYGitHubImportViewController(&window);
    (new QVBoxLayout(&window))->addWidget(pane);
    window.show();
    EXPECT_TRUE(pane->inputSourceFromUsername());
    EXPECT_FALSE(pane->inputSourceOwnAccount());
    EXPECT_FALSE(pane->includePrivateGists());
    EXPECT_EQ(pane->myOwnGitHubAccount()->text(), QStringLiteral("My own GitHub account (please sign in first)"));
    // Focus depends on the window being shown and activated, which takes some turns of the event
    // loop, hence the wait instead of a direct check.
    EXPECT_TRUE(testsupport::waitUntil([&] { return pane->githubUsernameField()->hasFocus(); }));
    EXPECT_FALSE(pane->nextButton()->isEnabled()) << "no user name yet";
    pane->setGithubUsername(QStringLiteral("  octo "));
    EXPECT_TRUE(pane->nextButton()->isEnabled());
    // The user name typed above stays filled in, so Next can be disabled here only because of the
    // chosen source.
    pane->setInputSourceOwnAccount(true);
    EXPECT_FALSE(pane->nextButton()->isEnabled()) << "own account while signed out";
    // Calling the method goes round the disabled button, so this shows that nextStep() checks the
    // input itself and does not rely on the button's state.
    pane->nextStep();
    EXPECT_FALSE(pane->isWorking()) << "pressing it anyway does nothing";

    // Signing in shows when the window becomes active again.
    pages.github.signIn(QStringLiteral("octo"));
    // The refresh is called directly instead of switching windows. The own-account source is still
    // selected, so the same call that updates the label also turns Next on.
    pane->windowStatesChanged();
    EXPECT_EQ(pane->myOwnGitHubAccount()->text(), QStringLiteral("My own GitHub account (octo)"));
    EXPECT_TRUE(pane->nextButton()->isEnabled());
    // Being busy outranks valid input: the account is signed in and selected, yet Next goes off
    // until the flag is cleared.
    pane->setIsWorking(true);
    EXPECT_FALSE(pane->nextButton()->isEnabled());
    pane->setIsWorking(false);

    const QDateTime from = utc(QStringLiteral("2020-01-01T00:00:00Z"));
    const QDateTime to = utc(QStringLiteral("2020-12-31T00:00:00Z"));
    // Both ends belong to the range: 2020-01-01T00:00:00Z and 2020-12-31T00:00:00Z are inside, and
    // one second past the end is outside. With the ends swapped, `from` equals the end but lies
    // before the start, so it is rejected.
    EXPECT_TRUE(QYGitHubImportViewController::dateLiesBetween(from, from, to));
    EXPECT_TRUE(QYGitHubImportViewController::dateLiesBetween(to, from, to));
    EXPECT_FALSE(QYGitHubImportViewController::dateLiesBetween(to.addSecs(1), from, to));
    EXPECT_FALSE(QYGitHubImportViewController::dateLiesBetween(from, to, from)) << "start after end";
}

TEST(GistImportPane, TheFolderMenuFollowsTheTreeAndTheSavedChoice) {
    GistPages pages;
    TestLibrary library;
    auto work = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Work"));
    auto sub = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Sub"));
    work->addChildNode(sub);
    library.store->setRootFolderNodes({work, QYCategoryNode::folderNodeWithTitle(QStringLiteral("Other"))});
    // The choice has to be saved before the pane is constructed, because the menu is checked below
    // without a call to buildFolderMenu().
    StateDefaults::shared().setGithubImportDestinationFolderUUID(sub->UUID());
    QYGitHubImportViewController pane;
    QComboBox* menu = pane.destFolderButton();
    ASSERT_EQ(menu->count(), 5); // Uncategorized, separator, Work, Sub, Other
    EXPECT_EQ(menu->itemText(0), QStringLiteral("Uncategorized"));
    EXPECT_EQ(menu->itemText(2).trimmed(), QStringLiteral("Work"));
    // The separator takes index 1, so Work is at 2 and its child Sub at 3. The nesting depth, 1
    // for Sub, is kept in the item data, while the four leading blanks in the text show it to the
    // user.
    EXPECT_EQ(menu->itemData(3, Qt::UserRole + 2).toInt(), 1);
    EXPECT_TRUE(menu->itemText(3).startsWith(QStringLiteral("    Sub")));
    EXPECT_EQ(pane.selectedFolderUUID(), sub->UUID());

    // A saved UUID that matches no folder, as after a folder is deleted, must not leave the menu
    // without a choice: the rebuild falls back to Uncategorized.
    StateDefaults::shared().setGithubImportDestinationFolderUUID(QStringLiteral("GONE"));
    pane.buildFolderMenu();
    EXPECT_EQ(pane.selectedFolderUUID(), QYCategoryNode::UncategorizedUUID);
}

// Three listings run on one pane, so the user name and the date settings carry over from one to
// the next. Each alert or sheet is dismissed before the following step.
TEST(GistImportPane, ListingOutcomes) {
    GistPages pages;
    TestLibrary library;
    QDialog window;
    auto* pane = new QYGitHubImportViewController(&window);
    (new QVBoxLayout(&window))->addWidget(pane);
    window.show();

    // Nothing in the range: "Gists Not Fond", naming the user as typed; the request used the
    // trimmed name.
    pages.github.server.setResponder([](const TestHTTPServer::Request&) { return jsonReply(gistListJSON(0, 2)); });
    pane->setGithubUsername(QStringLiteral(" octo "));
    pane->setImportWithDateConstraints(true);
    // The server returns gists created in 2020 whatever is asked, so a start in 2030 removes them
    // all once the reply is in.
    pane->setFromDate(utc(QStringLiteral("2030-01-01T00:00:00Z")));
    pane->nextStep();
    EXPECT_TRUE(pane->isWorking());
    QMessageBox* alert = waitForAlert(&window);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Gists Not Fond"));
    // The two blanks on either side of the name come from the untrimmed input " octo " put into a
    // sentence that has its own blanks.
    EXPECT_EQ(alert->informativeText(), QStringLiteral("There are no gists found for user  octo  in the given timeframe."));
    // The date range is not part of the request, so filtering happens on the client after the
    // listing arrives.
    EXPECT_EQ(pages.github.server.requests().first().path, QStringLiteral("/users/octo/gists?per_page=100&page=1"));
    EXPECT_FALSE(pane->isWorking());
    alert->buttons().first()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !platform::SheetQueue::currentSheet(&window); }));

    // A gist created exactly at the start is kept: the review sheet opens with it.
    pane->setFromDate(utc(QStringLiteral("2020-01-02T03:04:05Z")));
    // Start and end are the same instant, so both gists can pass only if the two ends of the range
    // count as inside.
    pane->setToDate(utc(QStringLiteral("2020-01-02T03:04:05Z")));
    pane->nextStep();
    ASSERT_TRUE(testsupport::waitUntil([&] { return pane->githubImportReviewWindowController() != nullptr; }));
    QYGitHubImportReviewWindowController* review = pane->githubImportReviewWindowController();
    EXPECT_EQ(review->displayedData().size(), 2);
    EXPECT_TRUE(pane->isWorking()) << "busy while the review sheet is up";
    // The pane stops being busy some time after the sheet ends, hence the wait. `review` is not
    // used past this point, so the test assumes nothing about how long the controller lives.
    review->goBack();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pane->isWorking(); }));
    EXPECT_TRUE(pane->nextButton()->isEnabled());

    // The rate limit becomes 251 with the advice for users who are not signed in.
    pages.github.server.setResponder([](const TestHTTPServer::Request&) {
        TestHTTPReply reply = jsonReply(R"({"message":"API rate limit exceeded"})", 403);
        // A remaining count of 0 is what tells an exhausted limit apart from other reasons for a
        // 403.
        reply.headers = {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Limit", "60"}, {"X-RateLimit-Reset", "1700000601"}};
        return reply;
    });
    pane->nextStep();
    alert = waitForAlert(&window);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Request rate limit exceeded."));
    // The wording for unauthenticated users applies because this test does not sign in.
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("rate limit for unauthenticated user")))
        << alert->informativeText().toStdString();
    alert->buttons().first()->click();
}

TEST(GistImportReview, CountsSelectionAndRefusesAnEmptyImport) {
    GistPages pages;
    TestLibrary library;
    QYGitHubImportReviewWindowController review;
    review.show();
    review.setGists({gist(QStringLiteral("a1"), QStringLiteral("2020-01-01T00:00:00Z")),
                     gist(QStringLiteral("b2"), QStringLiteral("2020-01-02T00:00:00Z"), QString())});
    // The label is filled some time after setGists(), so a non-empty text is the sign that the
    // rows are ready.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !review.selectionCountLabel()->text().isEmpty(); }));
    EXPECT_EQ(review.selectionCountLabel()->text(), QStringLiteral("2 gists selected."));
    EXPECT_EQ(review.displayedData().at(1).title, QString(QLatin1String(""))) << "a gist without files";
    review.setRowActive(0, false);
    EXPECT_EQ(review.selectionCountLabel()->text(), QStringLiteral("1 gist selected."));
    review.clearSelection();
    // The singular is used for 0 as well as for 1; the plural shows up at 2.
    EXPECT_EQ(review.selectionCountLabel()->text(), QStringLiteral("0 gist selected."));
    EXPECT_FALSE(review.importButton()->isEnabled());
    // Called directly because the button is disabled. The method itself has to refuse, and the
    // empty request list below shows that it does so before contacting the server.
    review.import();
    QMessageBox* alert = waitForAlert(&review);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Please select at least one gist to import."));
    EXPECT_TRUE(pages.github.server.requests().isEmpty());
    alert->buttons().first()->click();
    // Selecting everything also brings back row 0, which was switched off by itself earlier.
    review.selectAll();
    EXPECT_EQ(review.selectionCountLabel()->text(), QStringLiteral("2 gists selected."));
}

TEST(GistImportReview, OneGistIsDownloadedImportedAndCloses) {
    GistPages pages;
    TestLibrary library;
    pages.github.server.setResponder([](const TestHTTPServer::Request& request) {
        // The last path segment is used as the gist id, so a request ending in "/a1" is answered
        // with gist "a1".
        return jsonReply(gistJSON(request.path.section(u'/', -1), {{QStringLiteral("run.py"), QStringLiteral("print(1)")}}));
    });
    QYGitHubImportReviewWindowController review;
    review.show();
    review.setGists({gist(QStringLiteral("a1"), QStringLiteral("2020-01-01T00:00:00Z"))});
    review.setDestinationFolder(QYCategoryNode::UncategorizedUUID);
    review.setIncludeLink(true);
    // The start value -1 is neither Accepted (1) nor Rejected (0), so the wait below cannot
    // succeed before the dialog has really finished.
    int ended = -1;
    QObject::connect(&review, &QDialog::finished, [&](int code) { ended = code; });
    review.import();
    // No events have been processed since import(), so the progress text and the busy flag must be
    // set within that call.
    EXPECT_EQ(review.downloadProgressLabel()->text(), QStringLiteral("Downloading 1 out of 1 gist…"));
    EXPECT_TRUE(review.isWorking());
    QMessageBox* alert = waitForAlert(&review);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText(), QStringLiteral("1 gist imported to Quillery."));
    alert->buttons().first()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended == QDialog::Accepted; }));
    library.settle();
    ASSERT_EQ(library.store->snippets().size(), 1);
    EXPECT_EQ(library.store->snippets().first()->title(), QStringLiteral("run.py"));
    EXPECT_TRUE(library.store->snippets().first()->parts().first()->note().contains(QStringLiteral("Author: octo")));
}

TEST(GistImportReview, PartialFailuresKeepTheFailedRowsTicked) {
    GistPages pages;
    TestLibrary library;
    pages.github.server.setResponder([](const TestHTTPServer::Request& request) {
        const QString id = request.path.section(u'/', -1);
        // One id fails and the rest succeed, which gives a mixed result within a single import.
        if (id == QLatin1String("c3")) {
            TestHTTPReply reply = jsonReply(R"({"message":"API rate limit exceeded"})", 403);
            reply.headers = {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Limit", "60"}, {"X-RateLimit-Reset", "1700000601"}};
            return reply;
        }
        return jsonReply(gistJSON(id, {{QStringLiteral("f.py"), QStringLiteral("x")}}));
    });
    QYGitHubImportReviewWindowController review;
    review.show();
    review.setGists({gist(QStringLiteral("a1"), QStringLiteral("2020-01-01T00:00:00Z")),
                     gist(QStringLiteral("b2"), QStringLiteral("2020-01-01T00:00:00Z")),
                     gist(QStringLiteral("c3"), QStringLiteral("2020-01-01T00:00:00Z"))});
    review.import();
    QMessageBox* alert = waitForAlert(&review);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Import completed with errors."));
    EXPECT_TRUE(alert->informativeText().startsWith(
        QStringLiteral("2 gists were successfully imported, but 1 gist couldn’t be imported due to the following error: ")))
        << alert->informativeText().toStdString();
    // Imported rows lose their tick and the failed one keeps it, so of a1, b2 and c3 only c3
    // remains selected for another try.
    const auto rows = review.displayedData();
    EXPECT_FALSE(rows.at(0).active);
    EXPECT_FALSE(rows.at(1).active);
    EXPECT_TRUE(rows.at(2).active);
    EXPECT_TRUE(rows.at(2).failed);
    EXPECT_FALSE(rows.at(2).failureReason.isEmpty());
    EXPECT_EQ(review.selectionCountLabel()->text(), QStringLiteral("1 gist selected."));
    alert->buttons().first()->click();
    library.settle();
    EXPECT_EQ(library.store->snippets().size(), 2);

    // Nothing imported: 370 with the rate-limit text.
    const QMap<QString, platform::Error> errors{
        {QStringLiteral("x"), errorWithCode(301, QStringLiteral("Request rate limit exceeded."), QStringLiteral("later"))}};
    // Starts as false so that true can only come from the call, which recognises the rate limit in
    // the error collected for "x".
    bool limited = false;
    const platform::Error none = QYGitHubImportReviewWindowController::partialFailureError(0, errors, &limited);
    EXPECT_TRUE(limited);
    // With 0 gists imported the result is a 370 error. The description of the 301 becomes its
    // recovery suggestion, the 301's own suggestion "later" is not what shows there, and the 301
    // stays reachable as the underlying error.
    EXPECT_EQ(none.code(), 370);
    EXPECT_EQ(none.localizedRecoverySuggestion(), QStringLiteral("Request rate limit exceeded."));
    EXPECT_EQ(none.underlyingError()->code(), 301);
}

// The check is static and needs no window. The first two addresses have the same path "/abc", so
// the part before it decides, and a file URL is refused as well.
TEST(GistImportReview, OnlyGistPagesOnTheConfiguredHostOpen) {
    GistPages pages;
    const QString base = pages.github.configuration.webBaseURL;
    EXPECT_TRUE(QYGitHubImportReviewWindowController::isOpenableGistURL(QUrl(base + QStringLiteral("/abc"))));
    EXPECT_FALSE(QYGitHubImportReviewWindowController::isOpenableGistURL(QUrl(QStringLiteral("https://evil.test/abc"))));
    EXPECT_FALSE(QYGitHubImportReviewWindowController::isOpenableGistURL(QUrl(QStringLiteral("file:///etc/passwd"))));
}
