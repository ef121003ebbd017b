/*
 * Checks texts held compressed against a trained TextDictionary: what gets compressed, that it
 * reads back unchanged, and how long the dictionary lives. A dictionary is put to use either for a
 * scope, through TextDictionary::Use, or for the whole process, through setCurrent(). New
 * CompactText objects compress with whichever is in force and stay plain when there is none. Tests
 * that change the process-wide one restore it at the end, since later tests share it. The last
 * test takes the same path through LibraryPackage, from archives to loaded fragments.
 */
#include "library/CompactText.h"
#include "library/LibraryPackage.h"
#include "library/LibrarySupport.h"
#include "library/QYSnippet.h"
#include "library/QYSnippetPart.h"
#include "platform/foundation/FileWrapper.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using platform::FileWrapper;

namespace {

// Code-like texts that share their words, as a library's fragments do.
QString codeText(int index) {
    // Ten lines, some with a %1 that takes the text's index, so that texts share most words and
    // still differ.
    static const char* const lines[] = {
        "    for (const auto& item : items) {\n",
        "        if (!item.isValid())\n",
        "            continue;\n",
        "    return result;\n",
        "def handle_%1(request, response):\n",
        "    \"\"\"Handles one request.\"\"\"\n",
        "SELECT name, total FROM orders WHERE id = %1;\n",
        "const value%1 = await fetch(url);\n",
        "    let mut counts = HashMap::new();\n",
        "}\n\n",
    };
    QString text;
    // Gives 8 to 14 lines. The step of 3 shares no factor with the ten lines, so a text uses all
    // ten before one repeats, except where it is shorter. Index 3 gives 11 lines, starting at 21 %
    // 10 = 1 and going on with 4, 7, 0. The result depends on the index alone, so tests can build
    // the expected text again instead of storing it.
    for (int line = 0; line < 8 + index % 7; ++line)
        text += QString::fromLatin1(lines[(index * 7 + line * 3) % std::size(lines)]).arg(index);
    return text;
}

// Trains on the texts 0 to 399, enough for a dictionary to come out. The tests compress other
// indexes too, which the training has not seen.
TextDictionary::Ref trainedDictionary() {
    QList<QByteArray> samples;
    for (int index = 0; index < 400; ++index)
        samples.append(codeText(index).toUtf8());
    return TextDictionary::train(samples);
}

QString loneSurrogate() {
    return QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
}

// The current dictionary as the test found it, back after it.
struct CurrentDictionaryRestored {
    // The saving happens on construction, so an object of this type has to be declared before the
    // test's first setCurrent(). Its destructor also runs when an ASSERT leaves the test early.
    TextDictionary::Ref saved = TextDictionary::current();
    ~CurrentDictionaryRestored() { TextDictionary::setCurrent(saved); }
};

} // namespace

// Training reports failure through a null reference, which tests as false. No samples, or two of
// six bytes each, must end that way and not in an error.
TEST(CompressedText, TooLittleTextTrainsNoDictionary) {
    EXPECT_FALSE(TextDictionary::train({}));
    EXPECT_FALSE(TextDictionary::train({QByteArray("int x;"), QByteArray("int y;")}));
    const TextDictionary::Ref dictionary = trainedDictionary();
    ASSERT_TRUE(dictionary);
    EXPECT_GT(dictionary.get()->size(), 0);
}

// Every kind of text comes back exactly as it went in when held compressed; texts too short to
// gain, or that do not compress, are kept as they are.
TEST(CompressedText, EveryKindOfTextComesBackUnchanged) {
    const TextDictionary::Ref dictionary = trainedDictionary();
    ASSERT_TRUE(dictionary);
    // Stays in force to the end of the test, for the compact texts and for the calls to
    // compressed() in the loop.
    const TextDictionary::Use use(dictionary);
    QString noise; // Latin-1 that does not compress
    // The fixed seed makes the noise the same on each run, so whether it compresses can't vary.
    QRandomGenerator random(35);
    for (int index = 0; index < 600; ++index)
        noise.append(QChar(ushort(random.bounded(256))));
    QString longText;
    // Adds whole texts until there are at least 3,145,728 UTF-16 units, to cover a text far larger
    // than an ordinary fragment.
    for (int index = 0; longText.size() < 3 * 1024 * 1024; ++index)
        longText += codeText(index);
    const struct {
        const char* name;
        QString text;
        bool compressed;
    } cases[] = {
        {"null", QString(), false},
        {"empty", QString(QLatin1String("")), false},
        {"short", QStringLiteral("x = 1;"), false},
        {"ascii code", codeText(3), true},
        {"latin-1", codeText(4) + QStringLiteral("// café ÿ\n"), true},
        {"utf-8", codeText(5) + QStringLiteral("// → 😀\n"), true},
        {"lone surrogate", codeText(6) + loneSurrogate(), true},
        {"long", longText, true},
        {"does not compress", noise, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CompactText compact(c.text);
        CompactText plain;
        {
            // An inner Use with a null reference switches compression off for this block. When it
            // ends, the outer dictionary is in force again, which the rest of the loop needs.
            const TextDictionary::Use none{TextDictionary::Ref()};
            plain = CompactText(c.text);
        }
        EXPECT_FALSE(plain.isCompressed());
        EXPECT_EQ(compact.isCompressed(), c.compressed);
        if (c.compressed) {
            EXPECT_LT(compact.byteSize(), plain.byteSize());
        }
        EXPECT_EQ(compact.toString(), c.text);
        EXPECT_EQ(compact.toString().isNull(), c.text.isNull());
        EXPECT_EQ(compact.isEmpty(), c.text.isEmpty());
        // Null equals nothing, so the second half lets the null case through.
        EXPECT_TRUE(compact.equalsModelString(c.text) || c.text.isNull());
        EXPECT_FALSE(compact.equalsModelString(c.text + QLatin1Char('!')));
        EXPECT_GE(compact.utf16SizeBound(), c.text.size());
        if (!c.text.isNull() && QStringView(c.text).isValidUtf16()) {
            EXPECT_EQ(compact.toUtf8(), c.text.toUtf8());
        }
        QString appended = QStringLiteral("> ");
        compact.appendTo(appended);
        EXPECT_EQ(appended, QStringLiteral("> ") + c.text);
        // Equal texts compare equal however each is held, and a text held as it is compresses
        // to the same text.
        const CompactText again(c.text);
        EXPECT_EQ(compact.equalsModelText(again), !c.text.isNull());
        EXPECT_FALSE(compact.equalsModelText(CompactText(c.text + QLatin1Char('!'))));
        // One side is plain and the other compressed here, so equality must rest on the text and
        // not on the bytes held.
        EXPECT_EQ(plain.equalsModelText(compact), !c.text.isNull());
        // compressed() follows the same rule as the constructor: the short text and the noise come
        // back uncompressed even when asked for.
        EXPECT_EQ(plain.compressed().isCompressed(), c.compressed);
        EXPECT_EQ(plain.compressed().toString(), c.text);
    }
}

// A text keeps its dictionary alive: it reads back after every other holder let go, and its
// copies read on several threads at once, while other threads compress new texts.
TEST(CompressedText, TextsOutliveTheirDictionaryAndReadOnManyThreads) {
    CurrentDictionaryRestored restored;
    std::vector<CompactText> texts;
    {
        TextDictionary::setCurrent(trainedDictionary());
        // The indexes start at 1000, outside the 400 training texts, so these texts are compressed
        // without having been samples.
        for (int index = 0; index < 200; ++index)
            texts.emplace_back(codeText(1000 + index));
        // Drops the last reference held outside the texts, because the one returned by
        // trainedDictionary() was a temporary.
        TextDictionary::setCurrent({});
    }
    // Without this check the test could pass on plain texts, which need no dictionary to read.
    ASSERT_TRUE(texts.front().isCompressed());
    const CompactText fresh(codeText(1)); // no current dictionary: kept as it is
    EXPECT_FALSE(fresh.isCompressed());

    std::vector<std::thread> threads;
    // The threads only count mismatches, and the one expectation runs after they have ended. The
    // counter is atomic because six threads may raise it at once.
    std::atomic<int> wrong{0};
    for (int thread = 0; thread < 6; ++thread) {
        // The thread number is captured by value, because the loop goes on changing its variable
        // while the thread runs.
        threads.emplace_back([&, thread] {
            // Threads 1, 3 and 5 train and use a dictionary of their own, and 0, 2 and 4 use none.
            // New texts must come out compressed on the odd threads only, so a Use must not reach
            // beyond its own thread.
            const TextDictionary::Use own(thread % 2 ? trainedDictionary() : TextDictionary::Ref());
            for (int round = 0; round < 5; ++round) {
                for (size_t index = 0; index < texts.size(); ++index) {
                    // The copy is made and destroyed on this thread, so what copies share is taken
                    // up and let go by several threads at once.
                    const CompactText copy = texts[index];
                    if (copy.toString() != codeText(1000 + int(index)))
                        ++wrong;
                    const CompactText made(codeText(2000 + int(index)));
                    if (made.toString() != codeText(2000 + int(index)) ||
                        made.isCompressed() != bool(thread % 2))
                        ++wrong;
                }
            }
        });
    }
    // Joining comes first, because the threads refer to texts and wrong, and the count is final
    // only once they have all ended.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

// A library loaded with enough text holds its fragments compressed: they read back as stored,
// edits keep their text, the archive written is the file read, and a fragment kept after its
// library is gone still reads its text.
TEST(CompressedText, ALoadedLibraryHoldsItsFragmentsCompressed) {
    CurrentDictionaryRestored restored;
    librarysupport::registerModelArchiveClasses();
    QList<QYSnippet::Ptr> originals;
    const FileWrapper::Ptr package = LibraryPackage::emptyPackageWrapper();
    // The folder is part of the package's own tree, so the files added to it below are what
    // readSnippets() finds.
    const FileWrapper::Ptr folder =
        LibraryPackage::databaseWrapper(package)->childNamed(LibraryPackage::SnippetsFolder);
    QHash<QString, QByteArray> files;
    for (int index = 0; index < 300; ++index) {
        // The index is padded with zeros to the 12 digits of the last group: 7 becomes
        // 000000000007. The fragments of snippet 7 get 14 and 15 in the same way, so no two
        // fragments share an identifier.
        const QString uuid =
            QStringLiteral("00000000-0000-4000-8000-%1").arg(index, 12, 10, QLatin1Char('0'));
        QList<QYSnippetPart::Ptr> parts;
        // The first fragment has an empty note and the second a short one. In each tenth snippet
        // both contents end in a line with an arrow, which Latin-1 can't hold, so the library
        // mixes kinds of text.
        for (int fragment = 0; fragment < 2; ++fragment)
            parts.append(std::make_shared<QYSnippetPart>(
                QStringLiteral("Fragment"),
                QStringLiteral("10000000-0000-4000-8000-%1")
                    .arg(index * 2 + fragment, 12, 10, QLatin1Char('0')),
                QYLanguage::plainTextLanguage(),
                fragment ? QStringLiteral("A note") : QString(QLatin1String("")),
                QList<QYUserAttachment::Ptr>(),
                codeText(index * 2 + fragment) + (index % 10 ? QString() : QStringLiteral("// Grüße →\n")),
                QDateTime(), QDateTime(), uuid));
        const auto snippet =
            std::make_shared<QYSnippet>(QStringLiteral("Snippet"), uuid, QString(), QStringList(), QString(),
                                        QString(), QString(), parts, false, QDateTime(), QDateTime());
        originals.append(snippet);
        const QByteArray archive = LibraryPackage::snippetArchive(*snippet);
        files.insert(uuid, archive);
        folder->addRegularFile(archive, LibraryPackage::snippetFilename(uuid));
    }

    QYSnippetPart::Ptr kept;
    {
        const QList<QYSnippet::Ptr> loaded = LibraryPackage::readSnippets(package);
        ASSERT_EQ(loaded.size(), originals.size());
        ASSERT_TRUE(TextDictionary::current());
        int compressed = 0;
        for (const QYSnippet::Ptr& snippet : loaded) {
            // Matched by UUID, so this comparison doesn't depend on the order in which the
            // snippets were loaded.
            const QYSnippet::Ptr original =
                *std::find_if(originals.cbegin(), originals.cend(),
                              [&](const auto& o) { return o->UUID() == snippet->UUID(); });
            ASSERT_EQ(snippet->partsCount(), 2);
            for (int fragment = 0; fragment < 2; ++fragment) {
                const auto part = snippet->fragmentAtIndex(fragment);
                EXPECT_EQ(part->content(), original->fragmentAtIndex(fragment)->content());
                EXPECT_EQ(part->note(), original->fragmentAtIndex(fragment)->note());
                EXPECT_TRUE(part->isIdentical(original->fragmentAtIndex(fragment).get()));
                compressed += part->compactContent().isCompressed();
            }
            // Byte for byte the same as the file that was read, so the compressed form must leave
            // no trace in the archive.
            EXPECT_EQ(LibraryPackage::snippetArchive(*snippet), files.value(snippet->UUID()));
        }
        // 300 snippets with 2 fragments each: not one content may have stayed plain.
        EXPECT_EQ(compressed, 600);

        const auto part = loaded.first()->fragmentAtIndex(0);
        const QDateTime stamp = part->dateModified();
        // Setting the text it already has counts as no change, also when that text is held
        // compressed.
        part->setContent(part->content());
        EXPECT_EQ(part->dateModified(), stamp);
        part->setContent(codeText(7) + QStringLiteral("// edited\n"));
        // The dictionary from loading is still the current one, so edited text is compressed as
        // well.
        EXPECT_TRUE(part->compactContent().isCompressed());
        EXPECT_EQ(part->content(), codeText(7) + QStringLiteral("// edited\n"));
        // Compared at the end with the last original by position, so the last snippet loaded has
        // to be the last one built.
        kept = loaded.last()->fragmentAtIndex(1);
    }
    // The loaded list went with its block and the current dictionary goes here, so the kept
    // fragment must hold on to what it needs by itself.
    TextDictionary::setCurrent({});
    ASSERT_TRUE(kept->compactContent().isCompressed());
    EXPECT_EQ(kept->content(), originals.last()->fragmentAtIndex(1)->content());
}
