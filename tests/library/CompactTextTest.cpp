/*
 * Checks that CompactText gives back the exact QString it was built from, whatever form it holds
 * the text in, and that QYSnippetPart does the same for its note and content. Two tests run tables
 * of texts straight through CompactText, one from QString and one from archived UTF-8. The other
 * two go through the fragment's constructor, setters and getters, and one of them through an
 * archive as well. Nullness is checked with isNull() beside the comparisons, because Qt's == calls
 * a null and an empty QString equal.
 */
#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "library/CompactText.h"
#include "library/LibrarySupport.h"
#include "library/QYSnippetPart.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

// D800 is a high surrogate and the b after it is no low surrogate, so a QString can hold this text
// although it is not valid UTF-16 and has no UTF-8 form.
QString loneSurrogate() {
    return QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
}

} // namespace

// Every kind of text comes back exactly as it went in, null as null and empty as empty, and
// compares as the model compares strings.
TEST(CompactText, HoldsEveryTextUnchanged) {
    // The byte counts pin down the form held. Latin-1 takes one byte per character, so "café ÿ" is
    // 6 and not the 8 of UTF-8. Beyond Latin-1 the count is that of UTF-8: "a → b" is 1+1+3+1+1 =
    // 7, where UTF-16 would need 10. The lone surrogate fits neither and takes 3 units of 2 bytes,
    // which is 6.
    const struct {
        const char* name;
        QString text;
        qsizetype bytes; // what it is held in
    } cases[] = {
        {"null", QString(), 0},
        {"empty", QString(QLatin1String("")), 0},
        {"ascii", QStringLiteral("int main() {\n\treturn 0;\n}\n"), 26},
        {"nul inside", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), 3},
        {"latin-1", QStringLiteral("café ÿ"), 6},
        {"beyond latin-1", QStringLiteral("a → b"), 7},
        {"beyond the basic plane", QStringLiteral("x 😀"), 6},
        {"lone surrogate", loneSurrogate(), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CompactText compact(c.text);
        EXPECT_EQ(compact.toString(), c.text);
        EXPECT_EQ(compact.toString().isNull(), c.text.isNull());
        EXPECT_EQ(compact.isNull(), c.text.isNull());
        EXPECT_EQ(compact.byteSize(), c.bytes);
        // A null text equals nothing, not even another null, so false is expected for the first
        // case and true for the others.
        EXPECT_EQ(compact.equalsModelString(c.text), !c.text.isNull());
        EXPECT_FALSE(compact.equalsModelString(c.text + QLatin1Char('!')));
        EXPECT_FALSE(compact.equalsModelString(QString()));
        // QString::toUtf8() puts a replacement in place of a lone surrogate, so there is no
        // faithful UTF-8 to compare with in that case.
        if (!c.text.isNull() && QStringView(c.text).isValidUtf16()) {
            EXPECT_EQ(compact.toUtf8(), c.text.toUtf8());
        }
        QString appended = QStringLiteral("> ");
        compact.appendTo(appended);
        EXPECT_EQ(appended, QStringLiteral("> ") + c.text);
        // The bound may be too high but not too low: for "a → b" an answer of 5 or more passes.
        EXPECT_GE(compact.utf16SizeBound(), c.text.size());
    }
}

// Archived UTF-8 reads as the archive reader reads it: a byte-order mark is dropped, bytes that
// are not UTF-8 are the empty text, and no data at all is the empty text too, never null.
TEST(CompactText, ReadsArchivedUtf8AsTheReaderDoes) {
    // A single bad sequence empties the whole text: in "ok \xC3\x28" the lead byte C3 lacks its
    // continuation byte, and the valid "ok " is lost with it. ED A0 80 would decode to the
    // surrogate D800, which UTF-8 forbids.
    const struct {
        const char* name;
        QByteArray utf8;
        QString text;
    } cases[] = {
        {"ascii", QByteArray("SELECT 1;\n"), QStringLiteral("SELECT 1;\n")},
        {"empty", QByteArray("", 0), QString(QLatin1String(""))},
        {"null", QByteArray(), QString(QLatin1String(""))},
        {"byte-order mark", QByteArray("\xEF\xBB\xBFhi"), QStringLiteral("hi")},
        {"multibyte", QByteArray("caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80"), QStringLiteral("café → 😀")},
        {"not utf-8", QByteArray("ok \xC3\x28"), QString(QLatin1String(""))},
        {"encoded surrogate", QByteArray("\xED\xA0\x80"), QString(QLatin1String(""))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = CompactText::fromArchivedUtf8(c.utf8).toString();
        EXPECT_EQ(text, c.text);
        // The comparison above would accept null where empty is expected, so null has to be ruled
        // out separately.
        EXPECT_FALSE(text.isNull());
    }
}

// A fragment keeps its note and content through setters and an archive round trip, and a change
// to an equal text does not stamp it.
TEST(CompactText, FragmentTextSurvivesSettersAndArchives) {
    for (const QString& text : {QStringLiteral("plain"), QStringLiteral("Grüße → 😀"), loneSurrogate()}) {
        // A fixed time in the past, so that a setter that stamps the current time gives a value
        // that differs from it.
        const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
        QYSnippetPart part(QStringLiteral("Fragment"), QStringLiteral("11111111-1111-4000-8000-000000000001"),
                           QYLanguage::plainTextLanguage(), text, {}, text, stamp, stamp,
                           QStringLiteral("22222222-2222-4000-8000-000000000002"));
        EXPECT_EQ(part.content(), text);
        EXPECT_EQ(part.note(), text);
        if (QStringView(text).isValidUtf16()) { // UTF-8 in the archive cannot carry a lone surrogate
            librarysupport::registerModelArchiveClasses();
            // The archive takes a shared pointer, while the part under test lives on the stack, so
            // a second part is built from its getters and sent through the round trip.
            const auto copy = temp_unarchiveObjectWithData(
                                  temp_archivedDataWithRootObject(platform::ArchiveValue(
                                      std::make_shared<QYSnippetPart>(part.title(), part.UUID(), part.language(),
                                                                      part.note(), part.attachments(),
                                                                      part.content(), stamp, stamp,
                                                                      part.snippetUUID()))))
                                  .toObject<QYSnippetPart>();
            ASSERT_TRUE(copy);
            EXPECT_EQ(copy->content(), text);
            EXPECT_EQ(copy->note(), text);
        }
        // Both setters get the text already held. The lone surrogate goes through here too, so
        // finding the texts equal must not depend on UTF-8.
        part.setContent(text);
        part.setNote(text);
        EXPECT_EQ(part.dateModified(), stamp);
        part.setContent(text + QLatin1Char('.'));
        EXPECT_EQ(part.content(), text + QLatin1Char('.'));
        EXPECT_NE(part.dateModified(), stamp);
        part.setContent(QString());
        EXPECT_TRUE(part.content().isNull());
    }
}

// A fragment keeps its note, content, attachments and language apart: changing one leaves the
// others as they were, for every kind of text.
TEST(CompactText, FragmentFieldsChangeIndependently) {
    // Six texts used as note and as content give 36 pairs, among them null beside empty, and texts
    // that are held in different forms.
    const QList<QString> texts = {QString(),
                                  QString(QLatin1String("")),
                                  QStringLiteral("plain"),
                                  QStringLiteral("café"),
                                  QStringLiteral("Grüße → 😀"),
                                  loneSurrogate()};
    // One attachment with no file behind it is enough, since only the number of attachments and
    // the custom name are looked at.
    const QList<QYUserAttachment::Ptr> attached = {std::make_shared<QYUserAttachment>(
        QUuid::createUuid(), QStringLiteral("Attachment"), QYAttachmentFile::Ptr())};
    const QYLanguage::Ptr markdown = QYLanguage::markdownLanguage();
    for (const QString& note : texts) {
        for (const QString& content : texts) {
            SCOPED_TRACE(qPrintable(note + QStringLiteral(" / ") + content));
            QYSnippetPart part(QStringLiteral("Fragment"),
                               QStringLiteral("11111111-1111-4000-8000-000000000001"), markdown, note,
                               attached, content, QDateTime(), QDateTime(), QString());
            // Reads the part as it stands at the time of the call. It also expects the markdown
            // language, so it can't be called between setLanguage(nullptr) and the line that
            // restores markdown.
            auto expect = [&](const QString& wantNote, const QString& wantContent, qsizetype attachments) {
                EXPECT_EQ(part.note(), wantNote);
                EXPECT_EQ(part.note().isNull(), wantNote.isNull());
                EXPECT_EQ(part.content(), wantContent);
                EXPECT_EQ(part.content().isNull(), wantContent.isNull());
                EXPECT_EQ(part.attachments().size(), attachments);
                EXPECT_EQ(part.valueForKeyPath(QStringLiteral("attachmentsCount")).toLongLong(), attachments);
                EXPECT_EQ(part.language(), markdown);
            };
            expect(note, content, 1);
            part.setAttachments({});
            expect(note, content, 0);
            // From here the two texts change places in steps. With note "plain" and content
            // "café", the note becomes "café" while the content stays, then the content becomes
            // "plain". Each field thus takes on a text of another kind while its neighbour must
            // hold still.
            part.setNote(content);
            expect(content, content, 0);
            // The same attachment twice counts as two, so the list is kept as given, without
            // merging duplicates.
            part.setAttachments(attached + attached);
            part.setContent(note);
            expect(content, note, 2);
            EXPECT_EQ(part.attachments().first()->customName(), QStringLiteral("Attachment"));
            // A null language is accepted and reads back as plain text, so language() can be used
            // here without a null check.
            part.setLanguage(nullptr);
            EXPECT_TRUE(part.language()->isPlainText());
            part.setLanguage(markdown);
            expect(content, note, 2);
        }
    }
}
