/*
 * Follows a gist reply through two stages, from JSON text built here to finished gist objects. The
 * serializer parses the text and, depending on the mode, adds a list of files in the order they
 * were written, since a QVariantMap sorts its keys and loses that order. The reader then turns the
 * parsed value into gists and files, or into an error code with the name of a missing key. The
 * last test skips both stages and compares objects built directly. No server is involved.
 */
#include "github/QYGitHubGistReader.h"
#include "github/QYGitHubJSONResponseSerializer.h"

#include "QuilleryKit/Network/HTTPClient.h"

#include <gtest/gtest.h>

namespace {

using Serializer = QYGitHubJSONResponseSerializer;

// Wraps the body in a 200 JSON response so that only body and mode vary. The error is dropped, so
// a failure can show only through the returned value.
QVariant read(const QByteArray& body, int mode) {
    HTTPClientResponse response;
    response.statusCode = 200;
    response.mimeType = "application/json";
    response.body = body;
    platform::Error error;
    return Serializer::responseObject(response, &error, mode);
}

// A gist without the ordered list gives an empty result here, because value() on a missing key
// yields an invalid QVariant that converts to an empty list.
QStringList orderedNames(const QVariant& gist) {
    QStringList names;
    for (const QVariant& file : gist.toMap().value(Serializer::OrderedFilesKey).toList())
        names.append(file.toMap().value("filename").toString());
    return names;
}

// These are bare members without outer braces, so they can be joined with a comma in either order.
// Only A names a language; ListReading needs that difference.
const QByteArray fileA = R"("A":{"filename":"A","raw_url":"https://g.test/raw/A","language":"Python"})";
const QByteArray fileB = R"("B":{"filename":"B","raw_url":"https://g.test/raw/B"})";

// Pastes its arguments in unescaped, so they must already be valid JSON text. The description
// stands before the files, which lets a test put a file name ahead of them, and extra must bring
// its own leading comma.
QByteArray gist(const QByteArray& id, const QByteArray& description, const QByteArray& files,
                const QByteArray& extra = {}) {
    return R"({"id":")" + id + R"(","description":")" + description +
           R"(","created_at":"2020-01-02T03:04:05Z","updated_at":"nonsense","html_url":"https://g.test/)" +
           id + R"(")" + extra + R"(,"files":{)" + files + "}}";
}

} // namespace

// Runs each case twice, as a single gist and as a list of one, because both modes must give the
// same file order.
TEST(GistRecords, FilesKeepTheOrderOfTheReplyText) {
    struct Case {
        const char* name;
        QByteArray body;
        QStringList order;
    };
    const QList<Case> cases{
        {"B written before A", gist("g1", "", fileB + "," + fileA), {"B", "A"}},
        {"A written before B", gist("g1", "", fileA + "," + fileB), {"A", "B"}},
        // The description names B after the id: B takes that earlier place.
        {"name in the description", gist("g1", "see B", fileA + "," + fileB), {"B", "A"}},
        // A name whose JSON form differs from its text is not found and goes first.
        {"escaped name",
         gist("g1", "", fileA + R"(,"q\"x":{"filename":"q\"x","raw_url":"https://g.test/raw/q"})"),
         {"q\"x", "A"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orderedNames(read(c.body, Serializer::SingleGist)), c.order) << c.name;
        const QVariantList list = read("[" + c.body + "]", Serializer::GistList).toList();
        // Stops the test here on a wrong size, since first() on an empty list is invalid.
        ASSERT_EQ(list.size(), 1) << c.name;
        EXPECT_EQ(orderedNames(list.first()), c.order) << c.name;
    }
    // Mode 0 leaves the reply alone; a list element without files goes.
    EXPECT_FALSE(read(gist("g1", "", fileA), Serializer::None).toMap().contains(Serializer::OrderedFilesKey));
    EXPECT_TRUE(read(R"([{"id":"x"}])", Serializer::GistList).toList().isEmpty());
    // Each list element is searched from its own id on.
    const QVariantList two =
        read("[" + gist("g1", "", fileA + "," + fileB) + "," + gist("g2", "", fileB + "," + fileA) + "]",
             Serializer::GistList)
            .toList();
    // Both gists hold files A and B. A search from the start of the reply would meet the names in
    // g1 and give A, B for g2 as well.
    EXPECT_EQ(orderedNames(two.value(1)), (QStringList{"B", "A"}));
}

TEST(GistRecords, ListReading) {
    // Four elements, two of them unusable: the file of g2 has no raw_url and the third has an
    // empty id. They are expected to drop out without failing the list. Of the rest, g1 is marked
    // private and g4 does not mention it.
    const QByteArray list = "[" + gist("g1", "one", fileA, R"(,"public":false)") + "," +
                            gist("g2", "", R"("X":{"filename":"X"})") + "," + gist("", "no id", fileA) + "," +
                            gist("g4", "four", fileB + "," + fileA, R"(,"owner":{"login":"octo"})") + "]";
    const QVariant reply = read(list, Serializer::GistList);

    // Taken before the reading, as the lower bound for the fallback time checked below. Whole
    // seconds are compared with whole seconds, so lost milliseconds cannot fail the test.
    const qint64 readFrom = QDateTime::currentSecsSinceEpoch();
    const auto withPrivate = QYGitHubGistReader::readList(reply, true);
    ASSERT_TRUE(withPrivate.isArray);
    ASSERT_EQ(withPrivate.gists.size(), 2);
    EXPECT_EQ(withPrivate.gists[0]->identifier(), "g1");
    EXPECT_TRUE(withPrivate.gists[0]->ownerUsername().isNull());
    const auto g4 = withPrivate.gists[1];
    EXPECT_EQ(g4->ownerUsername(), "octo");
    EXPECT_EQ(g4->gistDescription(), "four");
    EXPECT_EQ(g4->firstFilename(), "B");
    // B was written first in g4 and has no language, so index 0 shows the default name and index 1
    // shows A's Python.
    EXPECT_EQ(g4->files()[0]->languageName(), "Plain Text");
    EXPECT_EQ(g4->files()[1]->languageName(), "Python");
    EXPECT_EQ(g4->files()[0]->content(), "");
    EXPECT_EQ(g4->files()[0]->belongingGist(), g4);
    EXPECT_EQ(g4->dateCreated(), QDateTime::fromString("2020-01-02T03:04:05Z", Qt::ISODate));
    // Unparsable: the time it was read.
    EXPECT_GE(g4->dateModified().toSecsSinceEpoch(), readFrom);
    EXPECT_LE(g4->dateModified(), QDateTime::currentDateTime());

    // Without private gists g1 goes too, so 2 becomes 1.
    EXPECT_EQ(QYGitHubGistReader::readList(reply, false).gists.size(), 1);
    // The flag tells a reply that is no list from a list that is merely empty.
    EXPECT_FALSE(QYGitHubGistReader::readList(QVariantMap(), false).isArray);
}

TEST(GistRecords, GistReading) {
    struct Case {
        const char* name;
        QByteArray body;
        int code;
        QString missingKey;
    };
    // An empty id counts as missing, and only code 243 names a key. The created_at case also has
    // empty files yet expects 243, so keys are checked before files. Unlike in a list, one bad
    // file fails the whole gist: A is fine, but Z without raw_url gives 245.
    const QList<Case> cases{
        {"fine", gist("g1", "", fileA), 0, {}},
        {"list instead of object", "[1]", 242, {}},
        {"missing created_at", R"({"id":"g1","updated_at":"x","html_url":"h","files":{}})", 243,
         "created_at"},
        {"empty id", gist("", "", fileA), 243, "id"},
        {"second file without raw_url", gist("g1", "", fileA + R"(,"Z":{"filename":"Z"})"), 245, {}},
        {"files not an object", R"({"id":"g1","created_at":"x","updated_at":"x","html_url":"h"})", 255, {}},
        {"no file at all", gist("g1", "", ""), 255, {}},
    };
    for (const auto& c : cases) {
        const auto result = QYGitHubGistReader::readGist("asked", read(c.body, Serializer::SingleGist));
        EXPECT_EQ(result.errorCode, c.code) << c.name;
        EXPECT_EQ(result.missingKey, c.missingKey) << c.name;
        EXPECT_EQ(bool(result.gist), c.code == 0) << c.name;
    }
    const auto fine =
        QYGitHubGistReader::readGist("asked", read(gist("g1", "", fileA), Serializer::SingleGist));
    // The identifier asked for wins over the g1 in the reply.
    EXPECT_EQ(fine.gist->identifier(), "asked");

    const QByteArray image = gist(
        "g1", "",
        R"("p.png":{"filename":"p.png","type":"image/png","raw_url":"https://g.test/p.png","content":"bytes"})");
    const auto picture = QYGitHubGistReader::readGist("g1", read(image, Serializer::SingleGist));
    ASSERT_TRUE(picture.gist);
    // An image becomes a Markdown link to its raw_url, and the content sent in the reply is not
    // used.
    EXPECT_EQ(picture.gist->files()[0]->languageName(), "Markdown");
    EXPECT_EQ(picture.gist->files()[0]->content(), "![Image](https://g.test/p.png)");
}

// Gists are equal by identifier alone, whatever their descriptions, and equal gists must hash
// alike for hashed containers to work. Files are equal by name, even with different URLs, contents
// and gists.
TEST(GistRecords, EqualityByIdentifierAndName) {
    auto a = std::make_shared<QYGitHubGist>("id", QDateTime(), QDateTime(), "a", QString(), QUrl());
    auto b = std::make_shared<QYGitHubGist>("id", QDateTime(), QDateTime(), "b", "x", QUrl());
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_TRUE(a->firstFilename().isNull());
    EXPECT_TRUE(a->debugDescription().endsWith("> a"));
    QYGitHubGistFile f1("n", QUrl(), "", "", a), f2("n", QUrl("x"), "y", "z", nullptr);
    EXPECT_TRUE(f1.isEqual(f2));
}
