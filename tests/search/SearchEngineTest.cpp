/*
 * Runs a search engine against a small in-memory library and checks what it answers, from the
 * keyword filter and the ranking to bus events, rebuilds and compaction. A test fills the library,
 * builds the indexes and compares lists of titles, so the order of a result is tested along with
 * its content. Changing the library does not tell the engine anything: a test must rebuild, or
 * post the matching bus event and then settle, before it looks at the indexes. Matches the index
 * knows are ordered by relevance, and the others follow in library order with a relevance of -1.
 */
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Logging/Logger.h"
#include "search/QYSearchEngine.h"
#include "tests/common/TestSupport.h"
#include "tests/library/TestModelEnvironment.h"
#include "tests/search/SearchTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUuid>

#include <mutex>
#include <random>

using namespace std::chrono_literals;
using searchtest::Fragment;
using searchtest::makeSnippet;
using searchtest::TestLibrary;
using searchtest::titlesOf;

namespace {

// Counted as a substring of the log, so it has to equal the engine's wording to the letter, or the
// counts below stay unchanged.
const QString kNotReadyWarning = QStringLiteral(
    "Search engine index not ready when requesting rank collection; returning empty collection!");

// Counts over the whole log of the shared logger, which may hold lines from earlier tests. A
// caller therefore takes a count first and compares with the difference, as in `before + 2`.
int linesLogged(const QString& text) {
    Logger::shared().synchronize();
    return int(Logger::shared().logsString().count(text));
}

class SearchEngineTest : public ::testing::Test {
protected:
    // Leaves the engine without an index: a test that needs ranking calls build() itself, and the
    // tests of the unready state rely on its absence.
    void SetUp() override {
        engine = std::make_unique<QYSearchEngine>(library);
        // The reporter appends under the same lock that reportedErrors() takes, so a report made
        // on another thread cannot collide with a read.
        engine->setCustomErrorReporter([this](const QString& type, const QString& description) {
            std::lock_guard lock(reportedMutex);
            reported.append(type + QStringLiteral(": ") + description);
        });
        // No receiver object is given, so the lambda runs directly on the thread that emits the
        // signal. `builds` is a plain int and relies on that being the test's thread.
        QObject::connect(engine.get(), &QYSearchEngine::searchIndexDidBuild, [this] { ++builds; });
    }

    // Appends to the library without announcing it: the indexes learn of the snippet from a later
    // build() or bus event. The returned pointer is the one in the list, so editing through it
    // edits the library's snippet.
    QYSnippet::Ptr add(const QString& title, const QString& content,
                       const QString& folder = QStringLiteral("F"), const QStringList& tags = {},
                       const QString& language = QStringLiteral("TextLexer")) {
        auto snippet = makeSnippet(title, {Fragment{content, language}}, folder, tags);
        library->snippetList.append(snippet);
        return snippet;
    }

    // The count is read before the rebuild is asked for, so that an earlier build does not end the
    // wait. A failed ASSERT here returns from this helper alone; the calling test carries on.
    void build() {
        const int before = builds;
        engine->rebuildIndex();
        ASSERT_TRUE(testsupport::waitUntil([&] { return builds > before; }));
    }

    // Every bus event posted so far has reached the engine, and the queue ran what they queued.
    void settle() {
        // Called for its effect on pending events; the result is dropped. The order of the three
        // steps matters: handling an event can queue an operation, so the operation queue is
        // waited for last. Waited for first, it could be found empty while events are still on
        // their way.
        QYMulticastDelegateHandler::globalHandler().delegates();
        testsupport::processEvents(50ms);
        engine->operationQueue().waitUntilAllOperationsAreFinished();
    }

    // Takes the constraints last, so that most tests can leave them out, whereas the engine takes
    // them second. It goes through the whole search, ranking included, so the titles come in
    // ranked order.
    QStringList search(const QString& keyword, bool fullText = true, bool fuzzy = true,
                       bool matchesCase = false, const QList<QYSearchConstraint>& constraints = {}) {
        return titlesOf(engine->snippetsWithKeyword(keyword, constraints, fullText, fuzzy, matchesCase));
    }

    QStringList reportedErrors() {
        std::lock_guard lock(reportedMutex);
        return reported;
    }

    // Declared first and so destroyed last: the engine and the library go while the test
    // environment still stands.
    ScopedTestEnvironment environment;
    std::shared_ptr<TestLibrary> library = std::make_shared<TestLibrary>();
    std::unique_ptr<QYSearchEngine> engine;
    // Counts finished builds, not requests. Tests wait for it to pass a value they read earlier
    // and do not rely on its absolute size.
    int builds = 0;
    std::mutex reportedMutex;
    QStringList reported;
};

} // namespace

// Calls the filter directly, without ranking or constraints, which is why the expected titles
// stand in library order.
TEST_F(SearchEngineTest, KeywordFilterCases) {
    add(QStringLiteral("Alpha notes"), QStringLiteral("alpha beta gamma"));
    add(QStringLiteral("Beta first"), QStringLiteral("beta then alpha"));
    add(QString::fromUtf8("Café menu"), QString::fromUtf8("the café is open"));
    add(QStringLiteral("Cafe plain"), QStringLiteral("cafe without accent"));
    // Its content has no form of the keyword, so the full-text case for `CAFE` finds it by its
    // title alone. That shows the title to be part of the searched text.
    add(QStringLiteral("CAFE SHOUT"), QStringLiteral("nothing"));
    add(QStringLiteral("Spaces"), QStringLiteral("two  spaces here"));
    build();

    const QStringList all = titlesOf(library->snippetList);
    struct Case {
        const char* keyword;
        bool fullText;
        bool fuzzy;
        bool matchesCase;
        QStringList expected; // library order
    };
    // With case matched, `Cafe` and `cafe` give the same two snippets because each has the word
    // capitalised in its title and in small letters in its content; `CAFE SHOUT` has neither form.
    // Two spaces without fuzzy are a keyword like any other and occur only in `two  spaces here`,
    // whereas three spaces with fuzzy split into empty words and let everything pass.
    const Case cases[] = {
        // Fuzzy: every word anywhere, in any order; otherwise the keyword as it stands.
        {"alpha beta", true, true, false, {"Alpha notes", "Beta first"}},
        {"alpha beta", true, false, false, {"Alpha notes"}},
        {"beta alpha", true, false, false, {}},
        {"pha be", true, false, false, {"Alpha notes"}}, // inside words, across a space
        // Case is ignored unless asked for; diacritics always are.
        {"Cafe", true, true, true, {QString::fromUtf8("Café menu"), "Cafe plain"}},
        {"cafe", true, true, true, {QString::fromUtf8("Café menu"), "Cafe plain"}},
        {"CAFE", true, true, false, {QString::fromUtf8("Café menu"), "Cafe plain", "CAFE SHOUT"}},
        {"café", false, true, false, {QString::fromUtf8("Café menu"), "Cafe plain", "CAFE SHOUT"}},
        {"CAFE", false, true, true, {"CAFE SHOUT"}},
        // Double spaces leave empty words, which ask for nothing.
        {"alpha  beta", true, true, false, {"Alpha notes", "Beta first"}},
        {"   ", true, true, false, all},
        {"  ", true, false, false, {"Spaces"}},
        {"", true, true, false, all},
        // Title-only scope looks at titles alone.
        {"alpha", false, true, false, {"Alpha notes"}},
        {"gamma", false, true, false, {}},
        {"gamma", true, true, false, {"Alpha notes"}},
    };
    for (const Case& c : cases) {
        // The table holds UTF-8 bytes, so the keyword has to be decoded as such for `café` to keep
        // its accented letter.
        const QString keyword = QString::fromUtf8(c.keyword);
        EXPECT_EQ(titlesOf(engine->privateSearchWithKeyword(keyword, c.fullText, c.fuzzy, c.matchesCase)),
                  c.expected)
            << c.keyword << " fullText " << c.fullText << " fuzzy " << c.fuzzy << " matchesCase "
            << c.matchesCase;
    }
    // With fuzzy, each word gets its own pair of asterisks, so that the index can match it inside
    // a term.
    EXPECT_EQ(QYSearchEngine::rankingQuery(QStringLiteral("two words"), true),
              QStringLiteral("*two* *words*"));
    // A keyword of spaces has no word to wrap, and the query is a bare pair of asterisks, not an
    // empty string.
    EXPECT_EQ(QYSearchEngine::rankingQuery(QStringLiteral("   "), true), QStringLiteral("**"));
    // Without fuzzy the whole keyword is quoted, and its double space survives.
    EXPECT_EQ(QYSearchEngine::rankingQuery(QStringLiteral("a  b"), false), QStringLiteral("\"a  b\""));
}

TEST_F(SearchEngineTest, RankedSnippetsComeFirstByRelevanceAndUnrankedOnesLast) {
    // Holds `socket` once in twelve words and is added before the snippet made of that word alone,
    // so library order and order by relevance differ.
    add(QStringLiteral("once"),
        QStringLiteral("a long text that mentions socket only once among many other words"));
    add(QStringLiteral("often"), QStringLiteral("socket socket socket"));
    add(QStringLiteral("other"), QStringLiteral("nothing relevant"));
    build();
    // Known to the library but not yet announced: the filter finds it, the index does not.
    library->snippetList.prepend(makeSnippet(QStringLiteral("unannounced"), {{QStringLiteral("socket")}}));

    // The unannounced snippet is first in the library and last in the result, so its place comes
    // from its missing rank.
    EXPECT_EQ(search(QStringLiteral("socket")), (QStringList{"often", "once", "unannounced"}));
    // Three snippets match, but the ranking covers the two that were in the library when the index
    // was built.
    const QYRankCollection ranking = engine->rankCollectionWithKeyword(QStringLiteral("socket"), true, true);
    EXPECT_EQ(ranking.count(), 2);
    // -1.0 marks an identifier the ranking does not hold; ranked ones have 0 or more.
    EXPECT_EQ(ranking.relevanceForIdentifier(library->snippetList.first()->UUID()), -1.0);

    // A phrase the index cannot rank (it runs across terms) leaves every match unranked, in
    // library order.
    EXPECT_EQ(search(QStringLiteral("cket on"), true, false), (QStringList{"once"}));
    // Fuzzy turns `ock` into `*ock*`, which the index can find inside `socket`, so the ranking
    // applies here, unlike in the phrase search above.
    EXPECT_EQ(search(QStringLiteral("ock"), true, true), (QStringList{"often", "once", "unannounced"}));
}

TEST_F(SearchEngineTest, SnippetsSharingAUUIDShareItsRelevance) {
    // Imported libraries may hold two snippets of one UUID; relevance goes by UUID.
    add(QStringLiteral("plain"), QStringLiteral("socket"));
    // The last argument fixes the UUID, which the next snippet repeats on purpose.
    library->snippetList.append(makeSnippet(QStringLiteral("twin one"), {{QStringLiteral("socket socket")}},
                                            QStringLiteral("F"), {}, QStringLiteral("TWIN")));
    library->snippetList.append(makeSnippet(QStringLiteral("twin two"), {{QStringLiteral("socket socket")}},
                                            QStringLiteral("F"), {}, QStringLiteral("TWIN")));
    build();
    library->snippetList.append(makeSnippet(QStringLiteral("unannounced"), {{QStringLiteral("socket")}}));
    // Both twins take the relevance of their shared UUID, rank above `plain`, and keep library
    // order between themselves.
    EXPECT_EQ(search(QStringLiteral("socket")),
              (QStringList{"twin one", "twin two", "plain", "unannounced"}));
    // One twin goes, and the document of their UUID with it: the other is unranked until indexed
    // again, and the filter still finds it.
    const QYSnippetList gone{library->snippetList.at(1)};
    // `gone` took its pointer to `twin one` from index 1 beforehand; after this line index 1 is
    // `twin two`.
    library->snippetList.removeAt(1);
    QYMulticastDelegateHandler::globalHandler().noteSnippetsRemoved(gone, nullptr);
    settle();
    // `twin two` and `unannounced` are now both unranked and so follow `plain` in library order.
    EXPECT_EQ(search(QStringLiteral("socket")), (QStringList{"plain", "twin two", "unannounced"}));
}

TEST_F(SearchEngineTest, RankingBeforeTheIndexIsReadyWarnsAndStillAnswers) {
    add(QStringLiteral("first"), QStringLiteral("shared word"));
    add(QStringLiteral("second"), QStringLiteral("shared word shared"));
    const int before = linesLogged(kNotReadyWarning);
    EXPECT_FALSE(engine->indexReady());
    EXPECT_TRUE(engine->rankCollectionWithKeyword(QStringLiteral("shared"), true, true).isEmpty());
    EXPECT_EQ(search(QStringLiteral("shared")), (QStringList{"first", "second"}));
    // Two warnings, one for each ranking asked for: the direct call and the one made within
    // search().
    EXPECT_EQ(linesLogged(kNotReadyWarning), before + 2);

    build();
    EXPECT_TRUE(engine->indexReady());
    EXPECT_EQ(engine->rankCollectionWithKeyword(QStringLiteral("shared"), true, true).count(), 2);
    // `second` holds `shared` twice and moves ahead of `first`; before the build the same search
    // gave library order.
    EXPECT_EQ(search(QStringLiteral("shared")), (QStringList{"second", "first"}));
    EXPECT_EQ(linesLogged(kNotReadyWarning), before + 2);
}

// The limit applies to the ranking, not to the filter: all 3100 matches are returned, 3000 of them
// with a relevance.
TEST_F(SearchEngineTest, AtMost3000MatchesAreRanked) {
    for (int i = 0; i < 3100; ++i)
        add(QStringLiteral("snippet %1").arg(i),
            QStringLiteral("common %1").arg(QString(1 + i % 7, QLatin1Char('x'))));
    build();
    const QYRankCollection ranking = engine->rankCollectionWithKeyword(QStringLiteral("common"), true, true);
    EXPECT_EQ(ranking.count(), 3000);
    const auto results = engine->snippetsWithKeyword(QStringLiteral("common"), {}, true, true, false);
    ASSERT_EQ(results.size(), 3100);
    for (qsizetype i = 0; i < results.size(); ++i) {
        // `ranking` comes from a separate call, so the loop also checks that both calls rank the
        // same 3000 snippets. Places 0 to 2999 have to be ranked ones, and the last 100 have to be
        // the rest.
        const double relevance = ranking.relevanceForIdentifier(results.at(i)->UUID());
        if (i < 3000) {
            ASSERT_GE(relevance, 0.0) << i;
        } else {
            ASSERT_EQ(relevance, -1.0) << i;
        }
    }
}

TEST_F(SearchEngineTest, ConstraintsAreAndedInOrder) {
    add(QStringLiteral("s1"), QStringLiteral("code"), QStringLiteral("F1"),
        {QStringLiteral("T1"), QStringLiteral("T2")}, QStringLiteral("PythonLexer"));
    add(QStringLiteral("s2"), QStringLiteral("code"), QStringLiteral("F1"), {QStringLiteral("T1")},
        QStringLiteral("SwiftLexer"));
    // Its two fragments are in different languages, so a language constraint must look at every
    // fragment and not just the first.
    auto mixed = makeSnippet(QStringLiteral("s3"),
                             {{QStringLiteral("code"), QStringLiteral("PythonLexer")},
                              {QStringLiteral("more"), QStringLiteral("SwiftLexer")}},
                             QStringLiteral("F2"), {QStringLiteral("T2")});
    library->snippetList.append(mixed);
    build();

    auto folder = [](const char* uuid) {
        return QYSearchConstraint(QYSearchConstraint::FolderName, QStringLiteral("Folder"),
                                  QString::fromUtf8(uuid), 1);
    };
    auto tag = [](const char* uuid) {
        return QYSearchConstraint(QYSearchConstraint::TagName, QStringLiteral("Tag"), QString::fromUtf8(uuid),
                                  1);
    };
    auto lang = [](const char* identifier) {
        return QYSearchConstraint(QYSearchConstraint::LanguageName, QStringLiteral("Lang"),
                                  QString::fromUtf8(identifier), 1);
    };
    struct Case {
        const char* name;
        QList<QYSearchConstraint> constraints;
        QStringList expected;
    };
    // Two different folders leave nothing, as a snippet lies in one folder, while the same folder
    // twice narrows no further. A constraint of an unknown kind lets every snippet pass.
    const Case cases[] = {
        {"one folder", {folder("F1")}, {"s1", "s2"}},
        {"two folders", {folder("F1"), folder("F2")}, {}},
        {"the same folder twice", {folder("F1"), folder("F1")}, {"s1", "s2"}},
        {"two tags", {tag("T1"), tag("T2")}, {"s1"}},
        {"a language of any fragment", {lang("SwiftLexer")}, {"s2", "s3"}},
        {"folder and language", {folder("F1"), lang("PythonLexer")}, {"s1"}},
        {"unknown kind",
         {QYSearchConstraint(QStringLiteral("SIZE"), QString(), QStringLiteral("F1"), 0)},
         {"s1", "s2", "s3"}},
    };
    for (const Case& c : cases) {
        // An empty keyword passes every snippet and `code` occurs in all three, so both searches
        // must leave exactly what the constraints allow, in the same order.
        EXPECT_EQ(search(QString(), true, true, false, c.constraints), c.expected) << c.name;
        EXPECT_EQ(search(QStringLiteral("code"), true, true, false, c.constraints), c.expected) << c.name;
    }
    // `s1` and `s3` both carry T2, and the keyword takes out `s1`, so constraint and keyword have
    // to work together.
    EXPECT_EQ(search(QStringLiteral("more"), true, true, false, {tag("T2")}), (QStringList{"s3"}));
}

TEST_F(SearchEngineTest, BusEventsKeepTheIndexesCurrent) {
    const auto first = add(QStringLiteral("first"), QStringLiteral("apple"));
    const auto second = add(QStringLiteral("second"), QStringLiteral("banana"));
    build();
    auto& bus = QYMulticastDelegateHandler::globalHandler();

    // The snippet is edited first and announced afterwards: the event carries the snippet, and its
    // new text has to be there when the engine reads it.
    first->fragmentAtIndex(0)->setContent(QStringLiteral("zebra"));
    bus.noteSnippetContentChanged(first, nullptr);
    settle();
    // Replaced, not added again.
    const QYRankCollection zebra = engine->rankCollectionWithKeyword(QStringLiteral("zebra"), true, true);
    EXPECT_EQ(zebra.count(), 1);
    EXPECT_GE(zebra.relevanceForIdentifier(first->UUID()), 0.0);
    EXPECT_TRUE(engine->rankCollectionWithKeyword(QStringLiteral("apple"), true, true).isEmpty());
    EXPECT_TRUE(search(QStringLiteral("apple")).isEmpty());

    second->setTitle(QStringLiteral("quokka"));
    bus.noteSnippetTitleChanged(second, nullptr);
    const auto third = makeSnippet(QStringLiteral("third"), {{QStringLiteral("zebra crossing")}});
    library->snippetList.append(third);
    bus.noteSnippetAdded(third, nullptr);
    settle();
    // Full text is off here, so this asks the title index, which the title change must have
    // reached too.
    EXPECT_EQ(engine->rankCollectionWithKeyword(QStringLiteral("quokka"), false, true).count(), 1);
    EXPECT_EQ(search(QStringLiteral("zebra")).size(), 2);
    EXPECT_EQ(engine->rankCollectionWithKeyword(QStringLiteral("zebra"), true, true).count(), 2);

    // Taken out of the library before the event is posted, as the removal must hold both for the
    // filter's answers and for the indexes.
    library->snippetList.removeOne(first);
    bus.noteSnippetsRemoved({first}, nullptr);
    settle();
    EXPECT_EQ(search(QStringLiteral("zebra")), (QStringList{"third"}));
    EXPECT_EQ(engine->rankCollectionWithKeyword(QStringLiteral("zebra"), true, true).count(), 1);

    // Tag titles are part of the text.
    const auto tag = std::make_shared<QYTag>(QStringLiteral("fruitful"), QStringLiteral("TAG-1"));
    // A snippet holds just the UUIDs of its tags; the title comes from the environment's tags, so
    // the tag has to be there before the change is announced.
    environment->tags.append(tag);
    second->setTagUUIDs({tag->UUID()});
    bus.noteSnippetsTagsChanged({second}, nullptr);
    settle();
    EXPECT_EQ(search(QStringLiteral("fruitful")), (QStringList{"quokka"}));
    EXPECT_EQ(engine->rankCollectionWithKeyword(QStringLiteral("fruitful"), true, true).count(), 1);
    tag->setTitle(QStringLiteral("seedless"));
    // The event names the tag and no snippet. The engine has to find the snippets that carry the
    // tag by itself and refresh their text.
    bus.noteTagRenamed(QYCategoryNode::tagNodeWithTitle(tag->title(), tag->UUID()), nullptr);
    settle();
    EXPECT_EQ(search(QStringLiteral("seedless")), (QStringList{"quokka"}));
    EXPECT_TRUE(search(QStringLiteral("fruitful")).isEmpty());

    // A reload rebuilds everything a moment later.
    const int before = builds;
    library->snippetList = {makeSnippet(QStringLiteral("fresh"), {{QStringLiteral("kiwi")}})};
    bus.noteApplicationLibraryReloaded(nullptr);
    // Waits for a finished build instead of calling settle(), because the rebuild starts with a
    // delay that settle() might not outlast.
    ASSERT_TRUE(testsupport::waitUntil([&] { return builds > before; }));
    // One document in all shows that the reload replaced the indexes and left none of the earlier
    // snippets in them.
    EXPECT_EQ(engine->fullTextSnippetIndex()->documentCount(), 1);
    EXPECT_EQ(search(QStringLiteral("kiwi")), (QStringList{"fresh"}));
    EXPECT_TRUE(search(QStringLiteral("zebra")).isEmpty());
}

// The bus calls the listeners of an event one after the other, in the order they registered. A
// listener that registered before the engine and searches in its handler must still get an answer
// that counts the change it was told of.
TEST_F(SearchEngineTest, AListenerCalledBeforeTheEngineSearchesWithTheChangeCounted) {
    // Passes each kind of change on to `heard`, which must be set before an event arrives: calling
    // an empty std::function throws.
    class EarlyListener : public QYMulticastDelegate {
    public:
        std::function<void()> heard;
        void snippetContentDidChange(const QYEventSender&, const std::shared_ptr<QYSnippet>&) override {
            heard();
        }
        void snippetTitleDidChange(const QYEventSender&, const std::shared_ptr<QYSnippet>&) override {
            heard();
        }
        void snippetsTagsDidChange(const QYEventSender&, const QYSnippetList&) override { heard(); }
        void tagDidRename(const QYEventSender&, const std::shared_ptr<QYCategoryNode>&) override { heard(); }
    };
    const auto first = add(QStringLiteral("first"), QStringLiteral("apple"));
    const auto second = add(QStringLiteral("second"), QStringLiteral("banana"));
    const auto tag = std::make_shared<QYTag>(QStringLiteral("fruitful"), QStringLiteral("TAG-EARLY"));
    environment->tags.append(tag);
    auto& bus = QYMulticastDelegateHandler::globalHandler();
    EarlyListener listener;
    // Registered before the engine below is made, which puts it ahead of that engine in the bus's
    // order. The fixture's engine was there earlier, so this test cannot use it.
    bus.addDelegate(&listener);
    auto engineAfter = std::make_unique<QYSearchEngine>(library);
    bool built = false;
    // A flag of its own is needed, as the fixture's `builds` follows the other engine.
    QObject::connect(engineAfter.get(), &QYSearchEngine::searchIndexDidBuild, [&] { built = true; });
    engineAfter->rebuildIndex();
    ASSERT_TRUE(testsupport::waitUntil([&] { return built; }));

    // After each change the listener asks for the new word and the old one (full text and title,
    // ignoring case and matching it).
    auto ask = [&](const QString& keyword) {
        // Gives four lines in a fixed order: text, text with case, title, title with case. Each
        // has the titles found after the colon, and nothing there when no snippet matches, as in
        // `title: `.
        QStringList result;
        for (bool fullText : {true, false})
            for (bool matchesCase : {false, true})
                result.append(QStringLiteral("%1%2: %3")
                                  .arg(fullText ? "text" : "title", matchesCase ? ", case" : "",
                                       titlesOf(engineAfter->snippetsWithKeyword(keyword, {}, fullText, true,
                                                                                 matchesCase))
                                           .join(QLatin1Char(','))));
        return result;
    };
    QStringList newWord;
    QStringList oldWord;
    QString newKeyword;
    QString oldKeyword;
    // Runs inside the bus event, so both keywords have to be set before the event is posted. The
    // answers are kept and compared after settle().
    listener.heard = [&] {
        newWord = ask(newKeyword);
        oldWord = ask(oldKeyword);
    };

    newKeyword = QStringLiteral("zebra");
    oldKeyword = QStringLiteral("apple");
    first->fragmentAtIndex(0)->setContent(QStringLiteral("zebra"));
    bus.noteSnippetContentChanged(first, nullptr);
    settle();
    // `zebra` is in the content and in no title, so the two title lines stay empty.
    EXPECT_EQ(newWord, (QStringList{"text: first", "text, case: first", "title: ", "title, case: "}));
    EXPECT_EQ(oldWord, (QStringList{"text: ", "text, case: ", "title: ", "title, case: "}));

    newKeyword = QStringLiteral("Quokka");
    oldKeyword = QStringLiteral("second");
    second->setTitle(QStringLiteral("Quokka"));
    bus.noteSnippetTitleChanged(second, nullptr);
    settle();
    // The title counts as part of the text, so all four searches find it; the keyword is written
    // with a capital so that the case-matching ones do too.
    EXPECT_EQ(newWord,
              (QStringList{"text: Quokka", "text, case: Quokka", "title: Quokka", "title, case: Quokka"}));
    EXPECT_EQ(oldWord, (QStringList{"text: ", "text, case: ", "title: ", "title, case: "}));

    // No tag is called `seedless` yet, so the old word finds nothing in this step. The rename
    // below swaps the two words.
    newKeyword = QStringLiteral("fruitful");
    oldKeyword = QStringLiteral("seedless");
    second->setTagUUIDs({tag->UUID()});
    bus.noteSnippetsTagsChanged({second}, nullptr);
    settle();
    EXPECT_EQ(newWord, (QStringList{"text: Quokka", "text, case: Quokka", "title: ", "title, case: "}));
    EXPECT_EQ(oldWord, (QStringList{"text: ", "text, case: ", "title: ", "title, case: "}));

    newKeyword = QStringLiteral("seedless");
    oldKeyword = QStringLiteral("fruitful");
    tag->setTitle(QStringLiteral("seedless"));
    bus.noteTagRenamed(QYCategoryNode::tagNodeWithTitle(tag->title(), tag->UUID()), nullptr);
    settle();
    EXPECT_EQ(newWord, (QStringList{"text: Quokka", "text, case: Quokka", "title: ", "title, case: "}));
    EXPECT_EQ(oldWord, (QStringList{"text: ", "text, case: ", "title: ", "title, case: "}));

    // Once the engine has handled them, the tables answer again, with the same answers.
    EXPECT_EQ(ask(QStringLiteral("seedless")), newWord);
    // The bus outlives this test and holds a pointer to a local object, so the listener has to be
    // taken off before it goes out of scope.
    bus.removeDelegate(&listener);
}

TEST_F(SearchEngineTest, ChangesDuringARebuildReachTheNewIndexes) {
    // Enough snippets to keep the rebuild busy, so that the change below has a chance to arrive
    // while it runs.
    for (int i = 0; i < 2000; ++i)
        add(QStringLiteral("snippet %1").arg(i), QStringLiteral("filler text %1").arg(i));
    build();
    auto& bus = QYMulticastDelegateHandler::globalHandler();
    const int before = builds;
    engine->rebuildIndex();
    // Announced after the rebuild was requested: applied once it is done, to both the filter
    // and the ranking.
    const auto changed = library->snippetList.at(5);
    changed->fragmentAtIndex(0)->setContent(QStringLiteral("pineapple"));
    bus.noteSnippetContentChanged(changed, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return builds > before; }));
    // The end of the build is not enough: the change may still be waiting on the operation queue
    // behind it.
    settle();
    EXPECT_EQ(search(QStringLiteral("pineapple")), (QStringList{"snippet 5"}));
    EXPECT_EQ(engine->rankCollectionWithKeyword(QStringLiteral("pineapple"), true, true).count(), 1);
}

TEST_F(SearchEngineTest, ASnippetChangedDuringARebuildIsRankedByItsNewText) {
    for (int i = 0; i < 2000; ++i)
        add(QStringLiteral("snippet %1").arg(i), QStringLiteral("filler text %1").arg(i));
    add(QStringLiteral("once"), QStringLiteral("socket among a few other words"));
    const auto changed = add(QStringLiteral("changed"), QStringLiteral("nothing yet"));
    build();
    const int before = builds;
    engine->rebuildIndex();
    // Announced while the rebuild runs: the snippet moves to a new slot of the filter and its
    // document to a new one of the index, so what the rebuild knew of its slots is out of date.
    changed->fragmentAtIndex(0)->setContent(QStringLiteral("socket socket socket"));
    QYMulticastDelegateHandler::globalHandler().noteSnippetContentChanged(changed, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return builds > before; }));
    settle();
    // `changed` stands after `once` in the library, so it comes first only if it is ranked by its
    // new text; left unranked, it would be last.
    EXPECT_EQ(search(QStringLiteral("socket")), (QStringList{"changed", "once"}));
}

TEST_F(SearchEngineTest, RankingHoldsWhenManySnippetsGoAndTheFilterNumbersItsSlotsAnew) {
    QYSnippetList going;
    // Added first, so that these snippets come before the two matches and their removal shifts
    // what follows.
    for (int i = 0; i < 1024; ++i)
        going.append(add(QStringLiteral("going %1").arg(i), QStringLiteral("filler text %1").arg(i)));
    add(QStringLiteral("once"), QStringLiteral("socket among a few other words"));
    add(QStringLiteral("often"), QStringLiteral("socket socket socket"));
    for (int i = 0; i < 1500; ++i)
        add(QStringLiteral("staying %1").arg(i), QStringLiteral("filler text %1").arg(i));
    build();
    // Searched before the removal as well, so that anything the engine keeps from a search dates
    // from the old slots.
    EXPECT_EQ(search(QStringLiteral("socket")), (QStringList{"often", "once"}));
    // Once they are gone, the slots the two matches had belong to other snippets.
    for (const QYSnippet::Ptr& snippet : std::as_const(going))
        library->snippetList.removeOne(snippet);
    QYMulticastDelegateHandler::globalHandler().noteSnippetsRemoved(going, nullptr);
    settle();
    EXPECT_EQ(search(QStringLiteral("socket")), (QStringList{"often", "once"}));
}

TEST_F(SearchEngineTest, OnlyTheNewestRebuildMakesTheIndexReadyAndSearchesNeverSeeHalfBuiltIndexes) {
    for (int i = 0; i < 3000; ++i)
        add(QStringLiteral("snippet %1").arg(i), QStringLiteral("word%1 common").arg(i % 97));
    // A fixed seed makes each run draw the same pauses and the same snippets.
    std::mt19937 random(7);
    auto& bus = QYMulticastDelegateHandler::globalHandler();
    for (int round = 0; round < 12; ++round) {
        engine->rebuildIndex();
        // Let the first rebuild get anywhere: not started, half done or finished.
        testsupport::processEvents(std::chrono::milliseconds(random() % 40));
        // Added without an event, so only a rebuild that starts from the longer library can count
        // them.
        for (int i = 0; i < 5; ++i)
            add(QStringLiteral("late %1 %2").arg(round).arg(i), QStringLiteral("common late"));
        engine->rebuildIndex();
        // Grows by five each round, from 3005 in the first to 3060 in the last. If the first
        // rebuild of a round made the index ready with the shorter library, its document count
        // would fall short.
        const qint64 expected = library->snippetList.size();
        bool ready = false;
        const auto deadline = std::chrono::steady_clock::now() + testsupport::longWait;
        // The deadline turns an index that is never ready into a failed assertion instead of an
        // endless loop.
        while (!ready && std::chrono::steady_clock::now() < deadline) {
            // Searches and updates run against whatever state the rebuilds are in.
            search(QStringLiteral("common"));
            search(QStringLiteral("word1 common"), false, false);
            // Announces a snippet the library already holds, so its document is replaced and the
            // expected count does not move.
            const auto target = library->snippetList.at(int(random() % 100));
            bus.noteSnippetContentChanged(target, nullptr);
            QCoreApplication::processEvents();
            if (engine->indexReady()) {
                ready = true;
                const auto index = engine->fullTextSnippetIndex();
                ASSERT_TRUE(index);
                ASSERT_EQ(index->documentCount(), expected) << "round " << round;
            }
        }
        ASSERT_TRUE(ready) << "round " << round;
    }
    settle();
    // All 3060 snippets contain the word, but the ranking stops at its limit of 3000.
    EXPECT_EQ(engine->rankCollectionWithKeyword(QStringLiteral("common"), true, true).count(), 3000);
}

TEST_F(SearchEngineTest, IncrementalUpdateChecks) {
    const auto snippet = add(QStringLiteral("title"), QStringLiteral("content"));
    QYSearchDocument document = QYSearchDocument::fromSnippet(snippet);

    // Comes before build() on purpose: without an index the call reports that the title index is
    // nil, the first of the expected errors.
    engine->updateIndexForSnippet(&document, QYSearchEngine::SnippetChanged);
    build();
    // Each copy spoils one field, so a report can be traced to one check. A default QString is
    // null, which is what these checks look for.
    QYSearchDocument noUUID = document;
    noUUID.UUID = QString();
    QYSearchDocument noTitle = document;
    noTitle.title = QString();
    QYSearchDocument noText = document;
    noText.stringRepresentation = QString();
    QYSearchDocument badURL = document;
    // The UUID is present, but with a space in it no document URL can be made, so this gets past
    // the nil checks and fails at the later step.
    badURL.UUID = QStringLiteral("has space");
    engine->updateIndexForSnippet(nullptr, QYSearchEngine::SnippetAdded);
    engine->updateIndexForSnippet(&noUUID, QYSearchEngine::SnippetAdded);
    engine->updateIndexForSnippet(&noTitle, QYSearchEngine::SnippetAdded);
    engine->updateIndexForSnippet(&noText, QYSearchEngine::SnippetAdded);
    engine->updateIndexForSnippet(&badURL, QYSearchEngine::SnippetAdded);
    engine->updateIndexForSnippet(&document, 7); // unknown kinds change nothing
    // Seven calls give six reports, in the order of the calls; the unknown kind adds none.
    EXPECT_EQ(
        reportedErrors(),
        (QStringList{"QYSearchEngine: updateIndexForSnippet:changeKind: titleIndex is nil.",
                     "QYSearchEngine: updateIndexForSnippet:changeKind: snippet is nil.",
                     "QYSearchEngine: updateIndexForSnippet:changeKind: snippet.UUID is nil.",
                     "QYSearchEngine: updateIndexForSnippet:changeKind: snippet.title is nil.",
                     "QYSearchEngine: updateIndexForSnippet:changeKind: snippet.stringRepresentation is nil.",
                     "QYSearchEngine: updateIndexForSnippet:changeKind: document cannot be created."}));
}

TEST_F(SearchEngineTest, CompactionAfterManyRemovals) {
    for (int i = 0; i < 200; ++i)
        add(QStringLiteral("snippet %1").arg(i), QStringLiteral("text"));
    build();
    // A copy, taken before the library drops the same 150 snippets, since the event has to carry
    // them afterwards.
    const QYSnippetList removed = library->snippetList.mid(0, 150);
    library->snippetList.remove(0, 150);
    QYMulticastDelegateHandler::globalHandler().noteSnippetsRemoved(removed, nullptr);
    settle();
    const auto index = engine->fullTextSnippetIndex();
    // Removing documents does not free their numbers: the highest ID is still 200 with 50
    // documents left, a gap of 150.
    EXPECT_EQ(index->maximumDocumentID() - index->documentCount(), 150);
    engine->compactIfRequired();
    engine->operationQueue().waitUntilAllOperationsAreFinished();
    // `index` was fetched before the compaction, so the 50 read through it shows that the same
    // index object was renumbered.
    EXPECT_EQ(index->maximumDocumentID(), 50);
    EXPECT_EQ(engine->titleIndex()->maximumDocumentID(), 50);
    EXPECT_EQ(search(QStringLiteral("text")).size(), 50);
}

TEST_F(SearchEngineTest, TypingOnOrdersAsAFreshEngineThroughLibraryChanges) {
    // A search reuses what the last one learnt (its matches, its phrases' weights, the slot of
    // each ranked document): typed a key at a time, and after snippets are edited, added,
    // removed and the indexes compacted, every answer must be ordered as a fresh engine's.
    const QStringList words = {"num_ab", "num_a", "numb", "r_n", "for n", "ossl_check_type",
                               "ossl_c", "py_v",  "a",    "ab",  "b_a",   "x::y"};
    std::mt19937 random(5);
    // Joins 2 to 11 random words with spaces or with underscores. Underscores run the words
    // together, so that a phrase also occurs inside longer names.
    auto text = [&] {
        QStringList picked;
        for (int n = 2 + int(random() % 10); n > 0; --n)
            picked << words.at(qsizetype(random() % std::uint32_t(words.size())));
        return picked.join(QString::fromLatin1(random() % 2 ? " " : "_"));
    };
    for (int i = 0; i < 40; ++i)
        add(QStringLiteral("s%1").arg(i), text());
    // Hold none of the words and are there to be removed later, leaving enough gaps in the
    // numbering for a compaction.
    QYSnippetList fillers;
    for (int i = 0; i < 120; ++i)
        fillers.append(add(QStringLiteral("filler%1").arg(i), QStringLiteral("nothing")));
    build();
    // Builds a new engine over the same library for each call, so its answer owes nothing to
    // earlier searches and can serve as the reference.
    auto fresh = [&](const QString& keyword, bool fuzzy) {
        QYSearchEngine other(library);
        bool built = false;
        QObject::connect(&other, &QYSearchEngine::searchIndexDidBuild, [&] { built = true; });
        other.rebuildIndex();
        EXPECT_TRUE(testsupport::waitUntil([&] { return built; }));
        return titlesOf(other.snippetsWithKeyword(keyword, {}, true, fuzzy, false));
    };
    // Searches every prefix in turn: `num_ab` gives `n`, `nu` and so on up to all six characters.
    // The fixture's engine carries over what it learnt from key to key, while the reference starts
    // afresh each time.
    auto typeOn = [&](const QString& keyword, bool fuzzy = true) {
        for (qsizetype length = 1; length <= keyword.size(); ++length) {
            const QString typed = keyword.left(length);
            EXPECT_EQ(search(typed, true, fuzzy), fresh(typed, fuzzy)) << typed.toStdString();
        }
    };
    typeOn(QStringLiteral("num_ab r_n"));
    typeOn(QStringLiteral("ossl_check_ ty"));
    // What the searches kept, forgotten (as the benchmark does before each pass), leaves the
    // answers as they were: typed on again from the first key.
    engine->forgetSearches();
    typeOn(QStringLiteral("ossl_check_ ty"));
    auto& bus = QYMulticastDelegateHandler::globalHandler();

    // The best match of `num_a` loses it, a snippet without it gains it and a new one holds it.
    const QStringList best = search(QStringLiteral("num_a"));
    ASSERT_FALSE(best.isEmpty());
    const QYSnippet::Ptr losing =
        *std::find_if(library->snippetList.begin(), library->snippetList.end(),
                      [&](const auto& snippet) { return snippet->title() == best.first(); });
    // Chosen before `losing` is edited. Afterwards `losing` would itself lack `num_a` and could be
    // picked here.
    const QYSnippet::Ptr gaining =
        *std::find_if(library->snippetList.begin(), library->snippetList.end(), [&](const auto& snippet) {
            return !snippet->fragmentAtIndex(0)->content().contains(QLatin1String("num_a"));
        });
    losing->fragmentAtIndex(0)->setContent(QStringLiteral("none of it"));
    bus.noteSnippetContentChanged(losing, nullptr);
    gaining->fragmentAtIndex(0)->setContent(QStringLiteral("num_ab num_ab num_ab"));
    bus.noteSnippetContentChanged(gaining, nullptr);
    const auto late = makeSnippet(QStringLiteral("late"), {{QStringLiteral("num_abc num_a")}});
    library->snippetList.append(late);
    bus.noteSnippetAdded(late, nullptr);
    settle();
    EXPECT_TRUE(search(QStringLiteral("num_ab")).contains(gaining->title()));
    EXPECT_FALSE(search(QStringLiteral("num_a")).contains(losing->title()));
    typeOn(QStringLiteral("num_ab r"));

    // Removed, then renumbered.
    for (const QYSnippet::Ptr& filler : std::as_const(fillers))
        library->snippetList.removeOne(filler);
    library->snippetList.removeOne(gaining);
    bus.noteSnippetsRemoved(fillers + QYSnippetList{gaining}, nullptr);
    settle();
    // Typed between removal and compaction, while the document numbers still have gaps.
    typeOn(QStringLiteral("num_ab"));
    engine->compactIfRequired();
    settle();
    // Makes sure that the compaction really took place; without it the searches below would repeat
    // the pass above under the old numbers.
    ASSERT_EQ(engine->fullTextSnippetIndex()->maximumDocumentID(),
              engine->fullTextSnippetIndex()->documentCount());
    typeOn(QStringLiteral("num_ab"));
    // The same comparison without fuzzy, where each prefix is searched as one phrase, its space
    // included.
    typeOn(QStringLiteral("num_a r_n"), false);
}

TEST_F(SearchEngineTest, DocumentURLs) {
    EXPECT_EQ(QYSearchEngine::documentURLForUUID(QStringLiteral("0A1B-2C")),
              QStringLiteral("quillery://GlobalIdentifier/0A1B-2C"));
    EXPECT_EQ(QYSearchEngine::documentURLForUUID(QString()), QString());
    // A slash would split the UUID into two path components, and lastPathComponent() could not
    // give it back whole, so no URL is made.
    EXPECT_EQ(QYSearchEngine::documentURLForUUID(QStringLiteral("a/b")), QString());
    EXPECT_EQ(QYSearchEngine::lastPathComponent(QStringLiteral("quillery://GlobalIdentifier/0A1B-2C")),
              QStringLiteral("0A1B-2C"));
    // What follows the scheme here is the host and not a path, so there is no last component.
    EXPECT_EQ(QYSearchEngine::lastPathComponent(QStringLiteral("quillery://GlobalIdentifier")), QString());
}

TEST(SearchDocument, TextIsTheSnippetsTextRepresentation) {
    ScopedTestEnvironment environment;
    // Two tags share the UUID T1; the one listed first must supply the title.
    environment->tags = {std::make_shared<QYTag>(QStringLiteral("first tag"), QStringLiteral("T1")),
                         std::make_shared<QYTag>(QStringLiteral("second"), QStringLiteral("T2")),
                         std::make_shared<QYTag>(QStringLiteral("shadowed"), QStringLiteral("T1"))};
    auto snippet = makeSnippet(QStringLiteral("Title"),
                               {{QStringLiteral("content one"), QStringLiteral("TextLexer"),
                                 QStringLiteral("Part"), QStringLiteral("a note")},
                                {QStringLiteral("two"), QStringLiteral("PythonLexer"), QString(), QString()}},
                               QStringLiteral("F"),
                               {QStringLiteral("T2"), QStringLiteral("missing"), QStringLiteral("T1")});
    snippet->fragmentAtIndex(0)->setAttachments(
        {std::make_shared<QYUserAttachment>(QUuid::createUuid(), QStringLiteral("diagram.png"), nullptr),
         std::make_shared<QYUserAttachment>(QUuid::createUuid(), QStringLiteral("notes.txt"), nullptr)});
    const QYSearchDocument document = QYSearchDocument::fromSnippet(snippet);
    EXPECT_EQ(document.stringRepresentation, snippet->stringRepresentation());
    EXPECT_EQ(document.title, QStringLiteral("Title"));
    EXPECT_EQ(document.UUID, snippet->UUID());
    // The tag titles follow the snippet's own order, T2 and then T1. The UUID without a tag leaves
    // no trace between them, and `first tag` wins over `shadowed`.
    EXPECT_TRUE(document.stringRepresentation.contains(QStringLiteral("second first tag")));
}
