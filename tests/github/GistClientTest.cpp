/*
 * Runs listing, fetching, publishing and updating of gists against a local HTTP server. A test
 * typically gives the fixture's server a responder that picks the reply by path or method, starts
 * a call, and runs the event loop until the completion callback has stored its arguments. It then
 * checks that outcome together with the recorded requests, because how many are sent, and in which
 * order, is part of the behaviour. Where timing matters, the server holds a request and the test
 * releases it later. Refusals that need no server can complete inside the call itself.
 */
#include "tests/github/GitHubTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Keeps both arguments of the completion callback together, so one optional shows whether it ran
// and what it delivered.
struct ListOutcome {
    platform::Error error;
    QList<QYGitHubGist::Ptr> gists;
};

// Returns an empty optional if the listing does not complete in time. A listing that completes
// inside the call works as well, because the condition already holds when the wait begins.
std::optional<ListOutcome> listAndWait(GitHubFixture& f, const QString& user, bool includePrivate) {
    std::optional<ListOutcome> outcome;
    f.client->listAllGistsFromUser(user, includePrivate, newTask(),
                                   [&](const platform::Error& e, const auto& gists) {
                                       EXPECT_FALSE(outcome) << "completed twice";
                                       outcome = ListOutcome{e, gists};
                                   });
    testsupport::waitUntil([&] { return outcome.has_value(); });
    return outcome;
}

struct PublishOutcome {
    platform::Error error;
    QString identifier;
    QString htmlURL;
};

} // namespace

// A full page of 100 says nothing about whether more follow, so the client asks for the next one
// and stops at the first page that is not full. That is why 100 gists take two requests and 200
// take three, the last of them empty, while 250 also take three, the last with 50.
TEST(GistClient, ListingFollowsFullPages) {
    struct Case {
        int gists;
        int requests;
    };
    for (const Case c : {Case{0, 1}, Case{100, 2}, Case{250, 3}, Case{200, 3}}) {
        GitHubFixture f;
        f.signIn();
        f.server.setResponder([&](const TestHTTPServer::Request& request) {
            // The page number is whatever follows the last '=', which works because page is the
            // final parameter of the query.
            const int page = request.path.section(u'=', -1).toInt();
            const int first = (page - 1) * 100;
            // With 250 gists, page 3 starts at 200 and holds min(100, 50) = 50. The lower bound of
            // 0 keeps the count from going negative if a page past the end is requested.
            return jsonReply(gistListJSON(first, std::max(0, std::min(100, c.gists - first))));
        });
        const auto outcome = listAndWait(f, QString(), true);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->error.isNull());
        EXPECT_EQ(outcome->gists.size(), c.gists);
        EXPECT_EQ(f.server.requests().size(), c.requests) << c.gists;
        EXPECT_EQ(f.server.requests().first().path, "/gists?per_page=100&page=1");
        EXPECT_EQ(f.server.requests().first().header("Authorization"), "token t0k");
        if (c.gists) {
            // The helper numbers gists from g0, so with 250 the last one must be g249. This shows
            // that the pages were joined in order.
            EXPECT_EQ(outcome->gists.last()->identifier(), QStringLiteral("g%1").arg(c.gists - 1));
        }
    }
}

TEST(GistClient, ListingErrorsByStatus) {
    struct Case {
        TestHTTPReply secondPage;
        qint64 code;
    };
    // Statuses 404 and 401 have codes of their own and 500 gets the general one. A reply that
    // cannot be read gives 235, whether its content type is wrong or its JSON breaks off.
    const QList<Case> cases{
        {jsonReply(R"({"message":"Not Found"})", 404), 318},
        {jsonReply(R"({"message":"Bad credentials"})", 401), 316},
        {jsonReply(R"({"message":"Server Error"})", 500), 240},
        {TestHTTPReply{200, "text/html", "<html>", {}}, 235},
        {TestHTTPReply{200, "application/json", "[{\"id\":", {}}, 235},
    };
    for (const auto& c : cases) {
        GitHubFixture f;
        f.server.setResponder([&](const TestHTTPServer::Request& request) {
            // The first page has to be full, or the client would never ask for the second one,
            // which carries the error.
            return request.path.endsWith("page=1") ? jsonReply(gistListJSON(0, 100)) : c.secondPage;
        });
        const auto outcome = listAndWait(f, "octo", false);
        ASSERT_TRUE(outcome);
        // The records of the first page are lost with the error.
        EXPECT_EQ(outcome->error.code(), c.code) << c.secondPage.body.constData();
        EXPECT_TRUE(outcome->gists.isEmpty());
        EXPECT_EQ(f.server.requests().size(), 2);
    }
    GitHubFixture f;
    f.server.setResponder(
        [](const TestHTTPServer::Request&) { return jsonReply(R"({"message":"x"})", 500); });
    // The message in the server's reply is passed on as the recovery suggestion.
    EXPECT_EQ(listAndWait(f, "octo", false)->error.localizedRecoverySuggestion(), "x");
}

TEST(GistClient, ListingEdgeCasesWithoutRequests) {
    GitHubFixture f;
    // Private gists need an account.
    auto outcome = listAndWait(f, QString(), true);
    EXPECT_EQ(outcome->error.code(), 234);
    // A name that cannot be a login never reaches the server, and cannot change the path.
    outcome = listAndWait(f, "../gists/abc?x=", false);
    // The same code as for a user the server does not know, so a caller need not tell the two
    // apart.
    EXPECT_EQ(outcome->error.code(), 318);
    EXPECT_TRUE(f.server.requests().isEmpty());
    // A listing refused before any request must still take its task off the ongoing set.
    EXPECT_TRUE(f.client->ongoingTaskUUIDSet().isEmpty());
}

// A readable page that is an object instead of a list is no error: it ends the listing, and the
// 100 gists of the first page are kept. Compare the failing second pages above, which discard
// them.
TEST(GistClient, ListingAnObjectPageEndsWithWhatWasRead) {
    GitHubFixture f;
    f.server.setResponder([](const TestHTTPServer::Request& request) {
        return request.path.endsWith("page=1") ? jsonReply(gistListJSON(0, 100)) : jsonReply("{}");
    });
    const auto outcome = listAndWait(f, "octo", false);
    EXPECT_TRUE(outcome->error.isNull());
    EXPECT_EQ(outcome->gists.size(), 100);
    EXPECT_EQ(f.server.requests().last().path, "/users/octo/gists?per_page=100&page=2");
}

TEST(GistClient, StoppedListingRequestsNoFurtherPageAndNeverCompletes) {
    GitHubFixture f;
    f.server.setResponder([](const TestHTTPServer::Request&) { return std::nullopt; });
    bool completed = false;
    const QString task = newTask();
    f.client->listAllGistsFromUser("octo", false, task, [&](const auto&, const auto&) { completed = true; });
    // Stopping earlier could cancel the task before its request went out, and the test would then
    // prove nothing about a late reply.
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.server.heldCount() == 1; }));
    f.client->stopTaskWithUUID(task);
    // The late reply is a full page on purpose, since a running listing would answer it by
    // requesting page 2.
    f.server.answerOldest(jsonReply(gistListJSON(0, 100)));
    testsupport::processEvents(std::chrono::milliseconds(300));
    EXPECT_FALSE(completed);
    EXPECT_EQ(f.server.requests().size(), 1);
}

// One failing identifier does not fail the fetch: errors are collected by identifier and the other
// gists are still delivered.
TEST(GistClient, FetchingReportsErrorsByIdentifier) {
    GitHubFixture f;
    f.server.setResponder([](const TestHTTPServer::Request& request) {
        if (request.path == "/gists/gone")
            return jsonReply(R"({"message":"Not Found"})", 404);
        const QString id = request.path.section(u'/', -1);
        return jsonReply(gistJSON(id, {{"b.py", "print(1)"}}));
    });
    std::optional<QMap<QString, platform::Error>> errors;
    QList<QYGitHubGist::Ptr> gists;
    int progress = 0;
    f.client->fetchGists(
        {"a1", "gone", "c3", "bad/../id"}, [&] { ++progress; }, newTask(),
        [&](const auto& e, const auto& g) {
            errors = e;
            gists = g;
        });
    ASSERT_TRUE(testsupport::waitUntil([&] { return errors.has_value(); }));
    // QMap returns its keys sorted, so the order of the request does not matter here.
    EXPECT_EQ(errors->keys(), (QStringList{"bad/../id", "gone"}));
    EXPECT_EQ(errors->value("gone").code(), 319);
    // An identifier that cannot be valid gets the same code as a gist the server does not have.
    EXPECT_EQ(errors->value("bad/../id").code(), 319);
    EXPECT_EQ(gists.size(), 2);
    // Progress counts failures and local refusals too, so four identifiers give four steps. The
    // refused one is never sent, which leaves three requests.
    EXPECT_EQ(progress, 4);
    EXPECT_EQ(f.server.requests().size(), 3);
    EXPECT_EQ(gists.first()->files().first()->content(), "print(1)");
}

TEST(GistClient, StoppedFetchNeverCompletes) {
    GitHubFixture f;
    f.server.setResponder([](const TestHTTPServer::Request&) { return std::nullopt; });
    bool completed = false;
    int progress = 0;
    const QString task = newTask();
    f.client->fetchGists(
        {"a1", "b2"}, [&] { ++progress; }, task, [&](const auto&, const auto&) { completed = true; });
    // Both requests are held at the same time, so the client does not wait for one gist before it
    // asks for the next.
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.server.heldCount() == 2; }));
    f.server.answerOldest(jsonReply(gistJSON("a1", {{"x", "1"}})));
    // Waits until the first reply has been counted, so that the stop falls between the two
    // replies.
    ASSERT_TRUE(testsupport::waitUntil([&] { return progress == 1; }));
    f.client->stopTaskWithUUID(task);
    f.server.answerOldest(jsonReply(gistJSON("b2", {{"x", "1"}})));
    testsupport::processEvents(std::chrono::milliseconds(300));
    EXPECT_FALSE(completed);
    // The second reply arrives after the stop and must not be counted either.
    EXPECT_EQ(progress, 1);
}

TEST(GistClient, RateLimit) {
    struct Case {
        double secondsAhead;
        int minutes;
    };
    // The rows fit whole minutes plus one, with 60 as the most: 61 seconds give 1 + 1 = 2, exactly
    // 59 minutes give 60, and three hours are cut to 60. The added minute keeps a user from trying
    // again too early.
    for (const Case c : {Case{30, 1}, Case{61, 2}, Case{601, 11}, Case{59 * 60, 60}, Case{3 * 3600, 60}})
        EXPECT_EQ(QYGitHubClient::rateLimitMinutes(1000 + c.secondsAhead, 1000), c.minutes) << c.secondsAhead;

    for (const bool signedIn : {false, true}) {
        GitHubFixture f;
        if (signedIn)
            f.signIn();
        // A fixed clock makes the wait predictable: the reset at 1700000601 is 600.5 seconds
        // ahead, which is 10 whole minutes and so 11 in the message.
        f.client->setClock([] { return 1'700'000'000.5; });
        f.server.setResponder([](const TestHTTPServer::Request& request) {
            TestHTTPReply reply = jsonReply(R"({"message":"API rate limit exceeded"})", 403);
            // Both replies are 403 with the same message, and only the remaining count differs.
            // With 0 left it is the rate limit, code 301; with 5 left it is an ordinary failure,
            // code 248.
            reply.headers = {{"X-RateLimit-Remaining", request.path.endsWith("a1") ? "0" : "5"},
                             {"X-RateLimit-Limit", "60"},
                             {"X-RateLimit-Reset", "1700000601"}};
            return reply;
        });
        std::optional<QMap<QString, platform::Error>> errors;
        // The progress callback may be null.
        f.client->fetchGists({"a1", "b2"}, nullptr, newTask(),
                             [&](const auto& e, const auto&) { errors = e; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return errors.has_value(); }));
        EXPECT_EQ(errors->value("a1").code(), 301);
        EXPECT_EQ(errors->value("a1").localizedDescription(), "Request rate limit exceeded.");
        // The limit comes from the reply's header and the account name from the server's host. The
        // advice to sign in is given only to those who have not done so.
        EXPECT_EQ(
            errors->value("a1").localizedRecoverySuggestion(),
            signedIn
                ? "Users are limited to download a maximum of 60 gists per hour. Please try again after 11 "
                  "minutes."
                : "Anonymous users are limited to make a maximum of 60 requests per hour. Please sign in to "
                  "your 127.0.0.1 account, or try again after 11 minutes.");
        EXPECT_EQ(errors->value("b2").code(), 248);
    }
}

TEST(GistClient, PublishSendsTheSnippetsFiles) {
    GitHubFixture f;
    f.signIn();
    f.server.setResponder([](const TestHTTPServer::Request&) {
        return jsonReply(R"({"id":"abc123","html_url":"https://g.test/abc123"})", 201);
    });
    std::optional<PublishOutcome> outcome;
    // The false here asks for a gist that is not private, which the body sends as "public": true.
    // The given file name replaces the fragment's own title.
    f.client->publishSnippetAsGist(makeSnippet("hello", {{"Fragment", "print('hi')"}}), false, "hello.py",
                                   QString(), newTask(),
                                   [&](const auto& e, const QString& id, const QString& url) {
                                       outcome = PublishOutcome{e, id, url};
                                   });
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->error.isNull());
    EXPECT_EQ(outcome->identifier, "abc123");
    EXPECT_EQ(outcome->htmlURL, "https://g.test/abc123");
    ASSERT_EQ(f.seen(), QStringList{"POST /gists"});
    const auto& request = f.server.requests().first();
    EXPECT_EQ(request.header("Authorization"), "token t0k");
    // Comparing parsed maps ignores the order of keys but still fails on an extra one. An empty
    // description is sent as "" and not left out.
    EXPECT_EQ(bodyOf(request),
              (QVariantMap{{"description", ""},
                           {"public", true},
                           {"files", QVariantMap{{"hello.py", QVariantMap{{"content", "print('hi')"}}}}}}));
    EXPECT_TRUE(f.client->ongoingTaskUUIDSet().isEmpty());
}

TEST(GistClient, PublishFileNamesAndRefusals) {
    QStringList names;
    // Two fragments of one title: the later one wins; an untitled one gets the fallback name.
    const auto files = QYGitHubClient::gistFilesFromSnippet(
        *makeSnippet("s", {{"a.py", "1"}, {"a.py", "2"}, {"", "3"}, {"empty", ""}}), QString(), &names);
    // The fragment without text produces no file, so four fragments end up as two files.
    EXPECT_EQ(files, (QVariantMap{{"a.py", QVariantMap{{"content", "2"}}},
                                  {"unnamed gist file", QVariantMap{{"content", "3"}}}}));
    // A single fragment is named after its snippet, not by its own title "x", and a snippet
    // without a title has its own fallback name.
    EXPECT_EQ(QYGitHubClient::gistFilesFromSnippet(*makeSnippet("", {{"x", "1"}}), QString(), nullptr).keys(),
              QStringList{"untitled snippet"});

    struct Case {
        std::shared_ptr<QYSnippet> snippet;
        bool signedIn;
        qint64 code;
    };
    // In order: no text to send, a slash in a file name, and no account. The second row needs two
    // fragments, because only then do the fragment titles become file names.
    const QList<Case> cases{
        {makeSnippet("s", {{"Fragment", ""}}), true, 321},
        {makeSnippet("s", {{"a/b", "1"}, {"c", "2"}}), true, 375},
        {makeSnippet("s", {{"Fragment", "1"}}), false, 334},
    };
    for (const auto& c : cases) {
        GitHubFixture f;
        if (c.signedIn)
            f.signIn();
        std::optional<PublishOutcome> outcome;
        f.client->publishSnippetAsGist(c.snippet, false, QString(), QString(), newTask(),
                                       [&](const auto& e, const QString& id, const QString& url) {
                                           outcome = PublishOutcome{e, id, url};
                                       });
        // Checked without a wait: these refusals must complete before the call returns.
        ASSERT_TRUE(outcome) << "completes inside the call";
        EXPECT_EQ(outcome->error.code(), c.code);
        EXPECT_TRUE(outcome->identifier.isNull());
        EXPECT_TRUE(f.server.requests().isEmpty());
    }
}

TEST(GistClient, PublishReplyErrors) {
    struct Case {
        TestHTTPReply reply;
        qint64 code;
        QString suggestion;
    };
    // Code 267 covers each reply that is not a readable object: an array, plain text and JSON that
    // breaks off. An object without its html_url gives 268. For 422 the suggestion joins the main
    // message and the one from the errors list with a blank.
    const QList<Case> cases{
        {jsonReply(R"(["id"])", 201), 267, {}},
        {jsonReply(R"({"id":"abc"})", 201), 268, {}},
        {jsonReply(R"({"message":"Bad credentials"})", 401), 269, {}},
        {jsonReply(R"({"message":"Not Found"})", 404), 315,
         "Log into another user or publish the snippet as a new gist instead."},
        {jsonReply(R"({"message":"Validation Failed","errors":[{"message":"contents can't be blank"}]})",
                   422),
         272, "Validation Failed contents can't be blank"},
        {TestHTTPReply{201, "text/plain", "abc", {}}, 267, {}},
        {TestHTTPReply{201, "application/json", "{\"id\":\"ab", {}}, 267, {}},
    };
    for (const auto& c : cases) {
        GitHubFixture f;
        f.signIn();
        f.server.setResponder([&](const TestHTTPServer::Request&) { return c.reply; });
        std::optional<PublishOutcome> outcome;
        f.client->publishSnippetAsGist(makeSnippet("s", {{"F", "1"}}), true, QString(), "d", newTask(),
                                       [&](const auto& e, const QString& id, const QString& url) {
                                           outcome = PublishOutcome{e, id, url};
                                       });
        ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(outcome->error.code(), c.code) << c.reply.body.constData();
        // A null suggestion in the table means that the row does not check it.
        if (!c.suggestion.isNull()) {
            EXPECT_EQ(outcome->error.localizedRecoverySuggestion(), c.suggestion);
        }
        // These calls ask for a private gist, so the flag is sent inverted.
        EXPECT_EQ(bodyOf(f.server.requests().first()).value("public"), false);
    }
}

TEST(GistClient, UpdateSendsKeptFilesAndDeletesTheOthers) {
    GitHubFixture f;
    f.signIn();
    f.server.setResponder([](const TestHTTPServer::Request& request) {
        // The update first reads the gist, because only the server knows which files it holds now.
        // The PATCH is built from the difference.
        if (request.method == "GET")
            return jsonReply(gistJSON("abc123", {{"A", "a"}, {"B", "b"}, {"C", "c"}}));
        return jsonReply(R"({"id":"abc123","html_url":"https://g.test/abc123"})");
    });
    // A exists on both sides, D is new, and B and C exist only on the server, so one update covers
    // a change, an addition and two deletions.
    auto snippet = makeSnippet("s", {{"A", "new a"}, {"D", "d"}});
    snippet->fragmentAtIndex(0)->setNote("first note");
    snippet->setGistIdentifier("abc123");
    std::optional<PublishOutcome> outcome;
    const QString task = newTask();
    f.client->updateGistWithUnderlyingSnippet(snippet, QString(), QString(), task,
                                              [&](const auto& e, const QString& id, const QString& url) {
                                                  outcome = PublishOutcome{e, id, url};
                                              });
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->error.isNull());
    EXPECT_EQ(f.seen(), (QStringList{"GET /gists/abc123", "PATCH /gists/abc123"}));
    // GitHub deletes a file whose entry is null and leaves files that are not mentioned alone, so
    // B and C must be listed explicitly. With no description given, the first fragment's note is
    // used. There is no "public" key in an update.
    EXPECT_EQ(bodyOf(f.server.requests().last()),
              (QVariantMap{{"description", "first note"},
                           {"files", QVariantMap{{"A", QVariantMap{{"content", "new a"}}},
                                                 {"D", QVariantMap{{"content", "d"}}},
                                                 {"B", QVariant::fromValue(nullptr)},
                                                 {"C", QVariant::fromValue(nullptr)}}}}));
    EXPECT_FALSE(f.client->ongoingTaskUUIDSet().contains(task));
}

// The untitled fragment has to get the same fallback name as when it was published. Under another
// name the existing file would look abandoned and be sent as null, which deletes it.
TEST(GistClient, UpdateKeepsTheFileItPublishedForAnUntitledFragment) {
    GitHubFixture f;
    f.signIn();
    f.server.setResponder([](const TestHTTPServer::Request& request) {
        if (request.method == "GET")
            return jsonReply(gistJSON("abc123", {{"A", "a"}, {"unnamed gist file", "u"}}));
        return jsonReply(R"({"id":"abc123","html_url":"https://g.test/abc123"})");
    });
    auto snippet = makeSnippet("s", {{"A", "a"}, {"", "u2"}});
    snippet->setGistIdentifier("abc123");
    bool done = false;
    f.client->updateGistWithUnderlyingSnippet(snippet, QString(), "d", newTask(),
                                              [&](const auto&, const auto&, const auto&) { done = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    EXPECT_EQ(bodyOf(f.server.requests().last()).value("files").toMap().value("unnamed gist file"),
              (QVariantMap{{"content", "u2"}}));
}

TEST(GistClient, UpdateOfAGoneGistFailsWith266Over319) {
    GitHubFixture f;
    f.signIn();
    f.server.setResponder(
        [](const TestHTTPServer::Request&) { return jsonReply(R"({"message":"Not Found"})", 404); });
    auto snippet = makeSnippet("s", {{"A", "a"}});
    std::optional<PublishOutcome> outcome;
    auto record = [&](const auto& e, const QString& id, const QString& url) {
        outcome = PublishOutcome{e, id, url};
    };
    f.client->updateGistWithUnderlyingSnippet(snippet, QString(), QString(), newTask(), record);
    // A snippet without a gist identifier is refused inside the call, so no wait is needed.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error.code(), 265);

    // Cleared because the first outcome would otherwise satisfy the wait below.
    outcome.reset();
    snippet->setGistIdentifier("abc123");
    f.client->updateGistWithUnderlyingSnippet(snippet, QString(), QString(), newTask(), record);
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.has_value(); }));
    // The outer code says that the update failed, and the underlying error keeps the reason from
    // the fetch, here the code for a gist that was not found.
    EXPECT_EQ(outcome->error.code(), 266);
    ASSERT_TRUE(outcome->error.underlyingError());
    EXPECT_EQ(outcome->error.underlyingError()->code(), 319);
    // Only the GET was sent: a failed read must not be followed by a PATCH, since the files to
    // delete are unknown.
    EXPECT_EQ(f.seen(), QStringList{"GET /gists/abc123"});
}

// The reader's mode travels with each request: a fetch sent while a list page is in flight does
// not change how that page is read.
TEST(GistClient, ListAndFetchInFlightTogetherAreEachReadInTheirOwnMode) {
    GitHubFixture f;
    // The return type is spelled out because the branches return std::nullopt and a reply, from
    // which the compiler could not deduce a single type.
    f.server.setResponder([](const TestHTTPServer::Request& request) -> std::optional<TestHTTPReply> {
        if (request.path.startsWith("/users/"))
            return std::nullopt;
        return jsonReply(gistJSON("a1", {{"B", "b"}, {"A", "a"}}));
    });
    std::optional<ListOutcome> listed;
    f.client->listAllGistsFromUser("octo", false, newTask(), [&](const auto& e, const auto& gists) {
        listed = ListOutcome{e, gists};
    });
    // Makes sure that the list request is already waiting at the server before the fetch starts.
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.server.heldCount() == 1; }));
    std::optional<QList<QYGitHubGist::Ptr>> fetched;
    f.client->fetchGists({"a1"}, nullptr, newTask(),
                         [&](const auto&, const auto& gists) { fetched = gists; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return fetched.has_value(); }));
    // The list page is answered only after the fetch has finished, so a mode shared between
    // requests would by now be the wrong one. Three gists are less than a full page, so no second
    // request follows.
    f.server.answerOldest(jsonReply(gistListJSON(0, 3)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return listed.has_value(); }));
    EXPECT_TRUE(listed->error.isNull());
    EXPECT_EQ(listed->gists.size(), 3);
    ASSERT_EQ(fetched->size(), 1);
    // The file order of the reply is kept, although A would sort before B.
    EXPECT_EQ(fetched->first()->firstFilename(), "B");
}
