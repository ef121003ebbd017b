/*
 * Exercises the stores that keep syntax tokens and Markdown HTML in protobuf files, both directly
 * and through the shared cache that joins them. A change to a cache reaches its file after a
 * delay, and an observer counts finished saves. The tests therefore make a change, wait for the
 * count, then inspect the file or open a second cache on the same folder. Some tests plant a file
 * first and check how it is read. Folder and counters live as long as one test, while the location
 * test at the end depends on the environment instead.
 */
#include "editor/Cache/SourceEditorSharedCache.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// Takes ints because a braced list of char would reject a value such as 0xff as narrowing where
// char is signed. The cast in the loop makes that conversion explicit.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

// The worked example of the format: one Markdown entry "k" with digest "d" and HTML "h".
const QByteArray kMarkdownExample =
    bytes({0x0a, 0x0b, 0x0a, 0x01, 0x6b, 0x12, 0x06, 0x0a, 0x01, 0x64, 0x12, 0x01, 0x68});

// A file that is missing or cannot be opened reads as an empty array, so a test that must tell an
// empty file from an absent one has to check for existence as well.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QFile does not create parent folders, so they are made first. A failed ASSERT leaves this helper
// but not the calling test, which goes on with the failure recorded. The data is flushed when the
// QFile is destroyed on return.
void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Decodes with protoc's schema-less reader, which knows nothing of our messages.
QString decodeRaw(const QByteArray& data) {
    // QUILLERY_PROTOC must expand to a string literal with the path of the protoc program, or
    // QStringLiteral does not compile.
    QProcess protoc;
    protoc.start(QStringLiteral(QUILLERY_PROTOC), {QStringLiteral("--decode_raw")});
    // The reason for a failed start is returned as the decoded text, so it shows up in the
    // caller's comparison.
    if (!protoc.waitForStarted(testsupport::longWaitMs))
        return QStringLiteral("protoc did not start");
    protoc.write(data);
    // protoc reads its standard input to the end. Without closing the channel it would keep
    // waiting for more bytes until the timeout below.
    protoc.closeWriteChannel();
    protoc.waitForFinished(testsupport::longWaitMs);
    return QString::fromUtf8(protoc.readAllStandardOutput());
}

// GoogleTest builds a new fixture for each test, so the folder starts empty and the counters start
// at zero.
class SourceEditorCacheTest : public ::testing::Test {
protected:
    // Repeated calls name the same folder, which is how a second store in a test finds what the
    // first one saved. The observer captures this, so a store using these options must not outlive
    // the fixture; stores local to a test body meet that.
    SourceEditorCacheStoreOptions options(std::chrono::milliseconds delay = 1s) {
        SourceEditorCacheStoreOptions result;
        result.directory = m_dir.path() + QStringLiteral("/Quillery/com.Quillery.source-editor/2.1");
        result.saveDelay = delay;
        result.saveObserver = [this](bool saved) { (saved ? m_saves : m_failedSaves)++; };
        return result;
    }
    // Expects the file name with its extension, such as "markdown.cache". Dereferencing the
    // directory is valid because options() always sets it.
    QString path(const QString& name) { return *options().directory + u'/' + name; }
    // Counts failed saves too, so a failure ends the wait early instead of running into the
    // timeout, and tests that care check m_failedSaves. The count is a running total for the test:
    // three rounds that save two files each wait for 2, 4 and 6.
    bool waitForSaves(int count) {
        return testsupport::waitUntil([&] { return m_saves.load() + m_failedSaves.load() >= count; });
    }

    QTemporaryDir m_dir;
    // The counters are atomic so that the observer can raise them from a thread other than the one
    // waiting.
    std::atomic<int> m_saves{0};
    std::atomic<int> m_failedSaves{0};
};

HighlightToken token(qint32 location, qint32 length, const char* type) {
    return HighlightToken{location, length, QString::fromUtf8(type)};
}

} // namespace

TEST_F(SourceEditorCacheTest, FilesMatchTheWorkedExamplesByteForByte) {
    // Serialises a lone token without a store, so a changed field number or type shows here
    // separately from the saving code.
    PBSyntaxCacheToken keyword;
    keyword.set_location(4);
    keyword.set_length(3);
    keyword.set_type("Keyword");
    EXPECT_EQ(QByteArray::fromStdString(keyword.SerializeAsString()),
              bytes({0x08, 0x04, 0x10, 0x03, 0x1a, 0x07}) + QByteArray("Keyword"));

    {
        // The inner block ends this store's life before the second one opens the file, so the
        // entry read back below must come from disk.
        SourceEditorCacheStore<PBMarkdownCache> store(QStringLiteral("markdown"), options());
        store.update([](PBMarkdownCache& cache) {
            PBMarkdownCacheEntry entry;
            entry.set_digest("d");
            entry.set_html("h");
            (*cache.mutable_entries())["k"] = entry;
        });
        ASSERT_TRUE(waitForSaves(1));
        EXPECT_EQ(m_failedSaves.load(), 0);
    }
    EXPECT_EQ(readFile(path(QStringLiteral("markdown.cache"))), kMarkdownExample);

    // And the example's bytes read back as that entry.
    SourceEditorCacheStore<PBMarkdownCache> reread(QStringLiteral("markdown"), options());
    // The size check leaves the lambda early on an empty map. Calling at() with a missing key
    // would abort the whole test program.
    reread.read([](const PBMarkdownCache& cache) {
        ASSERT_EQ(cache.entries().size(), 1u);
        EXPECT_EQ(cache.entries().at("k").digest(), "d");
        EXPECT_EQ(cache.entries().at("k").html(), "h");
    });
}

TEST_F(SourceEditorCacheTest, SyntaxFileReadsBackThroughAnIndependentDecoder) {
    {
        // The expected digest below is the MD5 of "abc" in hexadecimal with the lexer's name
        // appended.
        SourceEditorSharedCache cache(options());
        cache.storeSyntaxTokens({token(0, 3, "Keyword"), token(4, 1, "Name.Function")}, QStringLiteral("A1"),
                                QStringLiteral("abc"), QStringLiteral("PythonLexer"));
        ASSERT_TRUE(waitForSaves(1));
    }
    // A token at location 0 writes no location field.
    EXPECT_EQ(decodeRaw(readFile(path(QStringLiteral("syntax.cache")))),
              QStringLiteral("1 {\n"
                             "  1: \"A1\"\n"
                             "  2 {\n"
                             "    1: \"900150983cd24fb0d6963f7d28e17f72PythonLexer\"\n"
                             "    2 {\n"
                             "      2: 3\n"
                             "      3: \"Keyword\"\n"
                             "    }\n"
                             "    2 {\n"
                             "      1: 4\n"
                             "      2: 1\n"
                             "      3: \"Name.Function\"\n"
                             "    }\n"
                             "  }\n"
                             "}\n"));

    // A later launch finds the tokens again.
    SourceEditorSharedCache later(options());
    // This cache was built after the first one was gone, so the hit comes from the file. The
    // absent location field reads back as 0, the protobuf default, which makes the first token
    // complete again.
    EXPECT_EQ(
        later.cachedSyntaxTokens(QStringLiteral("A1"), QStringLiteral("abc"), QStringLiteral("PythonLexer")),
        (QList<HighlightToken>{token(0, 3, "Keyword"), token(4, 1, "Name.Function")}));
}

TEST_F(SourceEditorCacheTest, LookupsHitOnlyTheSameTextAndLexer) {
    // No save is awaited here: the lookups have to be answered from memory, whatever the state of
    // the file.
    SourceEditorSharedCache cache(options(10s));
    const QString text = QStringLiteral(u"print('h\u00E9llo')");
    const QList<HighlightToken> tokens{token(0, 5, "Name.Builtin")};
    cache.storeSyntaxTokens(tokens, QStringLiteral("F1"), text, QStringLiteral("PythonLexer"));
    cache.storeSyntaxTokens(tokens, QStringLiteral("F2"), text, QStringLiteral("PythonLexer"));
    // F3 gets an empty token list here and a null string below. Both lookups for it must miss, so
    // an empty result looks the same as one that was never stored.
    cache.storeSyntaxTokens({}, QStringLiteral("F3"), text, QStringLiteral("PythonLexer"));
    cache.storeMarkdownHTML(QStringLiteral("<p>x</p>"), QStringLiteral("F1"), text);
    cache.storeMarkdownHTML(QString(), QStringLiteral("F3"), text);

    EXPECT_EQ(SourceEditorSharedCache::syntaxDigest(QStringLiteral("abc"), QStringLiteral("PythonLexer")),
              "900150983cd24fb0d6963f7d28e17f72PythonLexer");
    EXPECT_EQ(cache.cachedSyntaxTokens(QStringLiteral("F1"), text, QStringLiteral("PythonLexer")), tokens);
    // Entries belong to a fragment, so the same text and lexer under a second identifier neither
    // clash with F1 nor replace it.
    EXPECT_EQ(cache.cachedSyntaxTokens(QStringLiteral("F2"), text, QStringLiteral("PythonLexer")), tokens);
    // The MD5 part of the digest is unchanged here; the differing lexer name alone makes the
    // lookup miss.
    EXPECT_EQ(cache.cachedSyntaxTokens(QStringLiteral("F1"), text, QStringLiteral("Python3Lexer")),
              std::nullopt);
    EXPECT_EQ(cache.cachedSyntaxTokens(QStringLiteral("F1"), text + u' ', QStringLiteral("PythonLexer")),
              std::nullopt);
    EXPECT_EQ(cache.cachedSyntaxTokens(QStringLiteral("F3"), text, QStringLiteral("PythonLexer")),
              std::nullopt);
    EXPECT_EQ(cache.cachedSyntaxTokens(QStringLiteral("F9"), text, QStringLiteral("PythonLexer")),
              std::nullopt);

    // The Markdown digest ignores the language.
    EXPECT_EQ(cache.cachedMarkdownHTML(QStringLiteral("F1"), text), QStringLiteral("<p>x</p>"));
    EXPECT_EQ(cache.cachedMarkdownHTML(QStringLiteral("F1"), text + u' '), std::nullopt);
    EXPECT_EQ(cache.cachedMarkdownHTML(QStringLiteral("F3"), text), std::nullopt);

    // Each fragment keeps only its last entry.
    cache.storeSyntaxTokens(tokens, QStringLiteral("F1"), QStringLiteral("other"),
                            QStringLiteral("PythonLexer"));
    // The new text replaced F1's entry, so the digest of the old text no longer matches.
    EXPECT_EQ(cache.cachedSyntaxTokens(QStringLiteral("F1"), text, QStringLiteral("PythonLexer")),
              std::nullopt);
}

TEST_F(SourceEditorCacheTest, ABurstOfChangesIsSavedOnceAfterTheDelay) {
    // The delay is long against three back-to-back changes and short against the test's patience.
    // A machine that stalled for the whole delay during the burst may rightly save more than once.
    SourceEditorSharedCache cache(options(1500ms));
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        cache.storeMarkdownHTML(QStringLiteral("<p>%1</p>").arg(i), QStringLiteral("F1"), QString::number(i));
    // The file is looked for before the clock is read again. If the elapsed time is still under
    // the delay, the look also happened within it, and finding a file would be a real failure.
    const bool savedAtOnce = QFileInfo::exists(path(QStringLiteral("markdown.cache")));
    const bool burst = std::chrono::steady_clock::now() - began < 1500ms;
    if (burst)
        EXPECT_FALSE(savedAtOnce);
    ASSERT_TRUE(waitForSaves(1));
    // Two seconds is longer than the 1.5 second delay, so an extra save scheduled by one of the
    // later changes would land in this window and be counted.
    testsupport::processEvents(2s);
    if (burst)
        EXPECT_EQ(m_saves.load(), 1);
    EXPECT_EQ(m_failedSaves.load(), 0);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("markdown.cache"))));
}

TEST_F(SourceEditorCacheTest, AnEmptyCacheIsAnEmptyFile) {
    {
        SourceEditorSharedCache cache(options());
        cache.storeMarkdownHTML(QStringLiteral("<p/>"), QStringLiteral("F1"), QStringLiteral("x"));
        // The list names the fragments to keep, so an empty one drops everything. Storing and
        // evicting fall within one delay and end in a single save of a message without fields,
        // which protobuf serialises to zero bytes.
        cache.evictEntries({});
        ASSERT_TRUE(waitForSaves(1));
    }
    // QFileInfo reports size 0 for a missing file too, so existence is checked separately.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("markdown.cache"))));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("markdown.cache"))).size(), 0);
    SourceEditorCacheStore<PBMarkdownCache> store(QStringLiteral("markdown"), options());
    store.read([](const PBMarkdownCache& cache) { EXPECT_TRUE(cache.entries().empty()); });
}

TEST_F(SourceEditorCacheTest, ACorruptOrTruncatedFileIsDiscardedAndLaterReplaced) {
    // The first case cuts the last byte off the 13 of the valid example, so the entry's declared
    // length runs past the end of the data.
    const struct {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"truncated in the middle of a field", kMarkdownExample.left(kMarkdownExample.size() - 1)},
        {"a length beyond the end", bytes({0x0a, 0x7f, 0x0a, 0x01, 0x6b})},
        {"an impossible wire type", bytes({0x0f, 0x01})},
        {"a string that is not UTF-8",
         bytes({0x0a, 0x0b, 0x0a, 0x01, 0xff, 0x12, 0x06, 0x0a, 0x01, 0x64, 0x12, 0x01, 0x68})},
        {"random text", QByteArray("This is not a cache at all.\n")},
    };
    for (const auto& corrupt : cases) {
        SCOPED_TRACE(corrupt.what);
        // Planted before the cache is built, so that the cache finds exactly these bytes.
        writeFile(path(QStringLiteral("markdown.cache")), corrupt.data);
        SourceEditorSharedCache cache(options());
        cache.markdownCache().read(
            [](const PBMarkdownCache& message) { EXPECT_TRUE(message.entries().empty()); });
        // The file stays until the next save replaces it.
        EXPECT_EQ(readFile(path(QStringLiteral("markdown.cache"))), corrupt.data);
    }
    // Waiting relative to the current total keeps the check right whatever number of saves the
    // loop has caused.
    const int savesBefore = m_saves.load();
    // This cache starts on the last corrupt file of the loop, which is still in place. The entry
    // found by the later cache shows that a readable file replaced it.
    SourceEditorSharedCache cache(options());
    cache.storeMarkdownHTML(QStringLiteral("h"), QStringLiteral("k"), QStringLiteral("text"));
    ASSERT_TRUE(waitForSaves(savesBefore + 1));
    SourceEditorSharedCache later(options());
    EXPECT_EQ(later.cachedMarkdownHTML(QStringLiteral("k"), QStringLiteral("text")), QStringLiteral("h"));
}

TEST_F(SourceEditorCacheTest, UnknownFieldsSurviveAReadAndAWrite) {
    // The example plus field 7 (varint 1) inside the entry and field 9 (varint 5) at the top.
    const QByteArray withUnknown = bytes({0x0a, 0x0d, 0x0a, 0x01, 0x6b, 0x12, 0x08, 0x0a, 0x01, 0x64, 0x12,
                                          0x01, 0x68, 0x38, 0x01, 0x48, 0x05});
    writeFile(path(QStringLiteral("markdown.cache")), withUnknown);
    {
        SourceEditorSharedCache cache(options());
        // Reading alone would write nothing. Storing a second entry forces a save of the whole
        // message, including the planted entry "k".
        cache.storeMarkdownHTML(QStringLiteral("other"), QStringLiteral("j"), QStringLiteral("text"));
        ASSERT_TRUE(waitForSaves(1));
    }
    PBMarkdownCache saved;
    const QByteArray data = readFile(path(QStringLiteral("markdown.cache")));
    ASSERT_TRUE(saved.ParseFromArray(data.constData(), int(data.size())));
    // Fields missing from the schema have no accessors, so they are reached through protobuf's
    // reflection.
    const auto& topUnknown = saved.GetReflection()->GetUnknownFields(saved);
    ASSERT_EQ(topUnknown.field_count(), 1);
    EXPECT_EQ(topUnknown.field(0).number(), 9);
    EXPECT_EQ(topUnknown.field(0).varint(), 5u);
    const PBMarkdownCacheEntry& kept = saved.entries().at("k");
    const auto& entryUnknown = kept.GetReflection()->GetUnknownFields(kept);
    ASSERT_EQ(entryUnknown.field_count(), 1);
    EXPECT_EQ(entryUnknown.field(0).number(), 7);
    // The entry written by this program must not pick up the unknown field of its neighbour.
    EXPECT_EQ(
        saved.entries().at("j").GetReflection()->GetUnknownFields(saved.entries().at("j")).field_count(), 0);
}

TEST_F(SourceEditorCacheTest, EvictionDropsVanishedFragmentsAndSavesOnlyWhenSomethingWent) {
    SourceEditorSharedCache cache(options());
    for (const char* id : {"keep", "gone1", "gone2"}) {
        cache.storeSyntaxTokens({token(0, 1, "Name")}, QString::fromLatin1(id), QStringLiteral("x"),
                                QStringLiteral("PythonLexer"));
        cache.storeMarkdownHTML(QStringLiteral("<p>x</p>"), QString::fromLatin1(id), QStringLiteral("x"));
    }
    // Six stores give two saves, since the three changes to each file fall within one delay.
    ASSERT_TRUE(waitForSaves(2));
    // compact() takes the identifiers to keep and tells whether something was dropped. The syntax
    // cache loses "gone2" and the Markdown cache "gone1", so each still has one vanished fragment
    // for evictEntries() to remove.
    EXPECT_TRUE(cache.syntaxCache().compact({QStringLiteral("keep"), QStringLiteral("gone1")}));
    EXPECT_TRUE(cache.markdownCache().compact({QStringLiteral("keep"), QStringLiteral("gone2")}));
    ASSERT_TRUE(waitForSaves(4));

    cache.evictEntries({QStringLiteral("keep")});
    ASSERT_TRUE(waitForSaves(6));
    cache.syntaxCache().read([](const PBSyntaxCache& message) {
        ASSERT_EQ(message.entries().size(), 1u);
        EXPECT_TRUE(message.entries().contains("keep"));
    });
    EXPECT_TRUE(cache.cachedMarkdownHTML(QStringLiteral("keep"), QStringLiteral("x")).has_value());
    EXPECT_FALSE(cache.cachedMarkdownHTML(QStringLiteral("gone1"), QStringLiteral("x")).has_value());

    // Nothing left to evict: no file is rewritten.
    EXPECT_FALSE(cache.syntaxCache().compact({QStringLiteral("keep")}));
    cache.evictEntries({QStringLiteral("keep")});
    // Well past the one second delay, so a needless save would have raised the count above 6.
    testsupport::processEvents(2500ms);
    EXPECT_EQ(m_saves.load(), 6);
}

TEST_F(SourceEditorCacheTest, SavingRecreatesTheFolderAndReplacesWhatStandsInItsWay) {
    SourceEditorCacheStore<PBMarkdownCache> store(QStringLiteral("markdown"), options());
    const QString folder = *store.cacheDirectoryURL();
    // Opening this path for writing would fail if a folder already stood there, so the test relies
    // on the store not creating its folder on construction.
    writeFile(folder, "a file where the folder belongs");
    // An empty optional means success. The file is read on the next line without waiting, so
    // save() must have finished writing when it returns.
    EXPECT_FALSE(store.save("first").has_value());
    EXPECT_EQ(readFile(*store.fileURL()), QByteArray("first"));

    // Removes two levels above the files as well, so the second save has to rebuild the whole
    // chain of folders.
    ASSERT_TRUE(QDir(m_dir.path() + QStringLiteral("/Quillery")).removeRecursively());
    EXPECT_FALSE(store.save("second").has_value());
    EXPECT_EQ(readFile(*store.fileURL()), QByteArray("second"));
}

TEST_F(SourceEditorCacheTest, WithoutACacheFolderTheCacheLivesInMemory) {
    SourceEditorCacheStoreOptions inMemory = options();
    inMemory.directory = std::nullopt;
    SourceEditorSharedCache cache(inMemory);
    cache.storeMarkdownHTML(QStringLiteral("<p/>"), QStringLiteral("F1"), QStringLiteral("x"));
    EXPECT_EQ(cache.cachedMarkdownHTML(QStringLiteral("F1"), QStringLiteral("x")), QStringLiteral("<p/>"));
    EXPECT_EQ(cache.markdownCache().fileURL(), std::nullopt);

    // Calls save() directly to see the error itself; the store and lookup above work without a
    // folder and report nothing.
    const std::optional<platform::Error> error = cache.markdownCache().save("bytes");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain(), QStringLiteral("Quillery"));
    EXPECT_EQ(error->code(), 241);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("Invalid cache file url!"));
    // waitForSaves() counts failures too, so it returns although no file was written.
    ASSERT_TRUE(waitForSaves(1));
    EXPECT_EQ(m_failedSaves.load(), 1);
}

// Uses no fixture and needs XDG_CACHE_HOME to be set for the test process. With the variable
// unset, the expected paths would begin at the root folder.
TEST(SourceEditorCacheLocation, TheVersionedFolderLivesInTheUserCacheFolder) {
    EXPECT_EQ(SourceEditorCacheStoreOptions::formatVersionName(), QStringLiteral("2.1"));
    EXPECT_EQ(SourceEditorCacheStoreOptions::defaultDirectory(),
              qEnvironmentVariable("XDG_CACHE_HOME") +
                  QStringLiteral("/Quillery/com.Quillery.source-editor/2.1"));
    SourceEditorCacheStore<PBSyntaxCache> store(QStringLiteral("syntax"));
    EXPECT_EQ(store.fileURL(), qEnvironmentVariable("XDG_CACHE_HOME") +
                                   QStringLiteral("/Quillery/com.Quillery.source-editor/2.1/syntax.cache"));
}
