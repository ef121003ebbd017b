/*
 * Exercises snippets and their fragments: construction, date stamps, file names, comparison,
 * derived values and export to a pasteboard. The helpers build fragments and wrap them in a
 * snippet; the tests then change one thing at a time and compare with a value read before. Where a
 * stamp must be newer than an earlier one, a short sleep comes first. Tests that need tags,
 * folders, the clipboard or revealed files create a ScopedTestEnvironment before using the model,
 * then fill it or read from it what the model did.
 */
#include "library/QYCategoryNode.h"
#include "library/QYSnippet.h"
#include "tests/common/TestSupport.h"
#include "tests/library/TestModelEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

namespace {

// The "S" passed here is the same text that snippetWith uses as its snippets' UUID.
QYSnippetPart::Ptr fragment(const QString& title, const QString& identifier = QStringLiteral("TextLexer")) {
    auto part = std::make_shared<QYSnippetPart>(title, QStringLiteral("S"));
    part->setLanguage(QYLanguage::languageWithIdentifier(identifier));
    return part;
}

QYSnippet::Ptr snippetWith(const QString& title, const QList<QYSnippetPart::Ptr>& parts) {
    // One clock reading serves both dates, so the snippet starts with equal creation and
    // modification dates.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // All snippets built here share the UUID "S" and therefore compare equal with ==. Tests that
    // must tell them apart have to look at something else, such as the title.
    return std::make_shared<QYSnippet>(title, QStringLiteral("S"), QYCategoryNode::UncategorizedUUID,
                                       QStringList(), QString(), QString(), QString(), parts, false, now,
                                       now);
}

QByteArray fileBytesOrMissing(const QString& path) {
    QFile file(path);
    // The marker keeps a file that cannot be opened distinct from an empty one, for which readAll
    // returns an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Dates advance between two calls.
void letTimePass() {
    // QDateTime counts whole milliseconds, so two stamps within the same one would be equal and
    // the strict EXPECT_GT checks would fail.
    QThread::msleep(5);
}

} // namespace

TEST(Snippets, ANewSnippet) {
    const QYSnippet snippet;
    EXPECT_EQ(snippet.title(), QStringLiteral("untitled snippet"));
    EXPECT_EQ(snippet.folderUUID(), QYCategoryNode::UncategorizedUUID);
    ASSERT_EQ(snippet.partsCount(), 1);
    const auto part = snippet.fragmentAtIndex(0);
    EXPECT_EQ(part->title(), QStringLiteral("Fragment"));
    EXPECT_TRUE(part->language()->isPlainText());
    // The fragment refers to its owner by UUID, so the default fragment has to receive the UUID
    // generated for this very snippet.
    EXPECT_EQ(part->snippetUUID(), snippet.UUID());
    EXPECT_EQ(part->note(), QString(QLatin1String("")));
    EXPECT_TRUE(snippet.tagUUIDs().isEmpty());
    EXPECT_TRUE(snippet.isUntitled());
    EXPECT_FALSE(snippet.pinned());
    EXPECT_EQ(snippet.isGist(), QStringLiteral("No"));
    // A snippet that was never changed has equal dates. Two separate clock readings during
    // construction could differ by a millisecond and break this.
    EXPECT_EQ(snippet.dateCreated(), snippet.dateModified());
    // Upper-casing changes nothing, which means that the generated UUID contains no lower-case
    // letters.
    EXPECT_EQ(snippet.UUID(), snippet.UUID().toUpper());
    // With one fragment the only valid index is 0. One past the end and a negative index both give
    // a null pointer, so callers can test the result.
    EXPECT_FALSE(snippet.fragmentAtIndex(1));
    EXPECT_FALSE(snippet.fragmentAtIndex(-1));
}

TEST(Snippets, WhichChangesStampWhichDate) {
    QYSnippet snippet(QStringLiteral("title"), QStringLiteral("F"));
    const auto part = snippet.fragmentAtIndex(0);
    const QDateTime snippetDate = snippet.dateModified();
    QDateTime partDate = part->dateModified();

    letTimePass();
    // Writing back the content the fragment already has is no change and must not move its date.
    part->setContent(part->content());
    EXPECT_EQ(part->dateModified(), partDate);
    part->setContent(QStringLiteral("print(1)"));
    EXPECT_GT(part->dateModified(), partDate);
    // A fragment's edit does not stamp the snippet itself. The canonical date shows it instead,
    // being the later of the snippet's own date and its fragment's.
    EXPECT_EQ(snippet.dateModified(), snippetDate);
    EXPECT_EQ(snippet.canonicalDateModified(), part->dateModified());

    partDate = part->dateModified();
    letTimePass();
    // Changing the language leaves the fragment's date alone, while setting attachments stamps it,
    // even with an empty list.
    part->setLanguage(QYLanguage::markdownLanguage());
    EXPECT_EQ(part->dateModified(), partDate);
    part->setAttachments({});
    EXPECT_GT(part->dateModified(), partDate);

    letTimePass();
    // Folder, pin and gist identifier are changed for real here and the title is set to its
    // present value; none of the four may move the date.
    snippet.setFolderUUID(QStringLiteral("G"));
    snippet.setPinned(true);
    snippet.setGistIdentifier(QStringLiteral("gist"));
    snippet.setTitle(QStringLiteral("title"));
    EXPECT_EQ(snippet.dateModified(), snippetDate);
    // Titles are compared with their case, so "title" to "Title" counts as a change.
    snippet.setTitle(QStringLiteral("Title"));
    EXPECT_GT(snippet.dateModified(), snippetDate);
    const QDateTime retitled = snippet.dateModified();
    letTimePass();
    // Tags behave differently from the title: setting the same list again still stamps the
    // snippet.
    snippet.setTagUUIDs(snippet.tagUUIDs());
    EXPECT_GT(snippet.dateModified(), retitled);
    // The snippet has now been stamped after its fragment, so the canonical date comes from the
    // snippet this time.
    EXPECT_EQ(snippet.canonicalDateModified(), snippet.dateModified());
}

// Dates are read back exactly as given, whatever their time spec; the pin flag, the gist data and
// the pasteboard do not disturb each other; a stamp replaces a date given in another spec; the
// fragments are held as set, none included, and let go when replaced.
TEST(Snippets, DatesPinGistDataAndFragmentsReadBackAsGiven) {
    // The 123 milliseconds at the end would reveal storage that rounds to whole seconds.
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(1600000000123, Qt::UTC);
    const QDateTime local = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 8), Qt::LocalTime);
    const QDateTime offset = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::OffsetFromUTC, 3600);
    const QDateTime zoned = QDateTime(QDate(2021, 7, 4), QTime(5, 6), QTimeZone("Europe/Oslo"));
    // 30 February does not exist, so this date is invalid without being null. The loop checks that
    // this difference from QDateTime() survives.
    const QDateTime invalid = QDateTime(QDate(2021, 2, 30), QTime(1, 2));
    for (const QDateTime& date : {utc, local, offset, zoned, invalid, QDateTime()}) {
        SCOPED_TRACE(qPrintable(date.toString(Qt::ISODateWithMs)));
        // Only the creation date varies while the modification date stays at utc, so a date spec
        // leaking from one to the other would show up in the last two checks.
        const QYSnippet snippet(QStringLiteral("t"), QStringLiteral("S"), QStringLiteral("F"), {}, QString(),
                                QString(), QString(), {}, false, date, utc);
        const QDateTime read = snippet.dateCreated();
        EXPECT_EQ(read.isNull(), date.isNull());
        EXPECT_EQ(read.isValid(), date.isValid());
        // QDateTime's == compares moments and ignores how they are expressed, so spec and zone
        // need checks of their own.
        EXPECT_EQ(read.timeSpec(), date.timeSpec());
        EXPECT_EQ(read.timeZone(), date.timeZone());
        EXPECT_EQ(read.toMSecsSinceEpoch(), date.toMSecsSinceEpoch());
        EXPECT_EQ(snippet.dateCreatedMSecs(), QYSnippetPart::msecsOf(date));
        EXPECT_EQ(snippet.dateModified().timeSpec(), Qt::UTC);
        EXPECT_EQ(snippet.dateModified(), utc);
    }

    // The two dates are given in different specs, and a username is set without a gist identifier,
    // to show that these values are kept apart.
    QYSnippet snippet(QStringLiteral("t"), QStringLiteral("S"), QStringLiteral("F"), {}, QString(),
                      QStringLiteral("me"), QString(), {}, true, utc, offset);
    EXPECT_TRUE(snippet.pinned());
    EXPECT_EQ(snippet.githubUsername(), QStringLiteral("me"));
    EXPECT_TRUE(snippet.gistIdentifier().isNull());
    snippet.setPinned(false);
    snippet.setGistIdentifier(QStringLiteral("gist"));
    EXPECT_FALSE(snippet.pinned());
    EXPECT_EQ(snippet.githubUsername(), QStringLiteral("me"));
    QMimeData pasteboard;
    // This call also makes the snippet remember the pasteboard. It keeps the address of the
    // caller's object, as the pointer comparison below shows, so the pasteboard has to outlive its
    // use.
    snippet.writableTypesForPasteboard(&pasteboard);
    // Pinning comes after the pasteboard and the gist identifier were set, so that the checks
    // below would notice if the flag overwrote either.
    snippet.setPinned(true);
    EXPECT_EQ(snippet.dragPromisePasteboard(), &pasteboard);
    EXPECT_TRUE(snippet.pinned());
    EXPECT_EQ(snippet.gistIdentifier(), QStringLiteral("gist"));
    EXPECT_EQ(snippet.isGist(), QStringLiteral("Yes"));
    EXPECT_EQ(snippet.dateModified().timeSpec(), Qt::OffsetFromUTC);
    letTimePass();
    // The modification date was given with an offset of one hour; the new stamp is in UTC and does
    // not take over the old spec. Comparing it with offset still works because QDateTime compares
    // moments.
    snippet.setTitle(QStringLiteral("u"));
    EXPECT_EQ(snippet.dateModified().timeSpec(), Qt::UTC);
    EXPECT_GT(snippet.dateModified(), offset);
    EXPECT_EQ(snippet.canonicalDateModifiedMSecs(), snippet.dateModified().toMSecsSinceEpoch());

    // A snippet with none of these has none of them.
    QYSnippet plain(QStringLiteral("t"), QStringLiteral("S"), QStringLiteral("F"), {}, QString(), QString(),
                    QString(), {}, false, utc, utc);
    EXPECT_FALSE(plain.pinned());
    EXPECT_FALSE(plain.dragPromisePasteboard());
    EXPECT_EQ(plain.isGist(), QStringLiteral("No"));
    EXPECT_TRUE(plain.githubHTMLURL().isNull());

    // Fragments: none, then some, then the snippet's own list again.
    EXPECT_EQ(plain.partsCount(), 0);
    EXPECT_TRUE(plain.parts().isEmpty());
    EXPECT_FALSE(plain.fragmentAtIndex(0));
    const QList<QYSnippetPart::Ptr> parts = {fragment(QStringLiteral("a")), fragment(QStringLiteral("b")),
                                             fragment(QStringLiteral("c"))};
    plain.setParts(parts);
    EXPECT_EQ(plain.parts(), parts);
    EXPECT_TRUE(plain.hasMultipleParts());
    EXPECT_EQ(plain.fragmentAtIndex(2), parts[2]);
    EXPECT_FALSE(plain.fragmentAtIndex(3));
    // The new list is made from the snippet's own, so the fragment "b" must survive while the list
    // that held it is being replaced.
    plain.setParts(plain.parts().mid(1, 1));
    EXPECT_EQ(plain.parts(), QList<QYSnippetPart::Ptr>{parts[1]});
    EXPECT_EQ(parts[0].use_count(), 1); // held by the list above alone
    // The two owners are the local list and the snippet. Once the snippet's list is emptied below,
    // the local one is left alone with it.
    EXPECT_EQ(parts[1].use_count(), 2);
    plain.setParts({});
    EXPECT_EQ(parts[1].use_count(), 1);
    EXPECT_EQ(plain.partsCount(), 0);
}

// A lone fragment takes its file name from the snippet's title, while several fragments use their
// own. A title that already has a known extension is kept whole, whatever the language: "main.py"
// in Markdown does not become "main.py.md". That test minds case, so "Main.PY" in Python becomes
// "Main.PY.py".
TEST(Snippets, FragmentFileNames) {
    const struct {
        const char* snippetTitle;
        const char* language;
        const char* fileName;
    } single[] = {
        {"main.py", "MarkdownLexer", "main.py"},
        {"Main.PY", "PythonLexer", "Main.PY.py"},
        {"archive.tar.gz", "TextLexer", "archive.tar.gz"},
        {"notes", "MarkdownLexer", "notes.md"},
        {"notes", "TextLexer", "notes.txt"},
    };
    for (const auto& c : single) {
        // The title "ignored" must not turn up in the result, since the fragment is alone in its
        // snippet.
        const auto part = fragment(QStringLiteral("ignored"), QString::fromLatin1(c.language));
        const auto snippet = snippetWith(QString::fromLatin1(c.snippetTitle), {part});
        EXPECT_EQ(part->filenameWithSnippet(*snippet), QString::fromLatin1(c.fileName)) << c.snippetTitle;
    }

    // Two fragments: each uses its own title.
    const auto first = fragment(QStringLiteral("a.js"));
    const auto second = fragment(QStringLiteral("b"), QStringLiteral("PythonLexer"));
    // The snippet's title has an extension of its own, which must not reach either fragment's file
    // name.
    const auto snippet = snippetWith(QStringLiteral("whole.txt"), {first, second});
    EXPECT_EQ(first->filenameWithSnippet(*snippet), QStringLiteral("a.js"));
    EXPECT_EQ(second->filenameWithoutExtensionWithSnippet(*snippet), QStringLiteral("b"));
    EXPECT_EQ(second->fileExtensionWithSnippet(*snippet), QStringLiteral("py"));

    // A language without extensions names its files with "txt".
    const auto bare = std::make_shared<QYSnippetPart>(
        QStringLiteral("x"), QStringLiteral("P"),
        std::make_shared<const QYLanguage>(QStringLiteral("NoExtLexer"), QStringLiteral("None"),
                                           QStringList(), QStringList(), QStringList(), QStringList()),
        QString(), QList<QYUserAttachment::Ptr>(), QString(), QDateTime(), QDateTime(), QStringLiteral("S"));
    // The language was built with empty lists, so it offers no extension, and the title "plain"
    // has none either.
    EXPECT_EQ(bare->filenameWithSnippet(*snippetWith(QStringLiteral("plain"), {bare})),
              QStringLiteral("plain.txt"));
}

// Separators and line breaks turn into hyphens and leading dots are dropped. "../../etc/passwd"
// first becomes "..-..-etc-passwd" and then "-..-etc-passwd", a single name that cannot climb out
// of a folder. Where nothing is left, as with "..", the placeholder title is used.
TEST(Snippets, SafeFileNameComponents) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"main.py", "main.py"},   {"../../etc/passwd", "-..-etc-passwd"},
        {"a/b\\c", "a-b-c"},      {"..", "untitled snippet"},
        {".hidden", "hidden"},    {"line\nbreak.txt", "line-break.txt"},
        {"", "untitled snippet"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QYSnippetPart::safeFilenameComponent(QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
            << c.in;
    // In UTF-8 each é takes two bytes, so the name has 600 + 6 = 606 bytes against a limit of 255.
    // The extension needs 6 of them, which leaves room for at most 124 whole letters.
    const QString longName = QString(300, QChar(u'é')) + QStringLiteral(".swift");
    const QString cut = QYSnippetPart::safeFilenameComponent(longName);
    EXPECT_LE(cut.toUtf8().size(), 255);
    // The stem is shortened and not the end, so the file keeps its type.
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".swift")));
}

TEST(Snippets, EqualityIdentityAndPinOrder) {
    auto a = snippetWith(QStringLiteral("one"), {fragment(QStringLiteral("f"))});
    // The copy shares UUID, folder, tags and fragments but differs in title and pin. That is
    // enough for == , which goes by UUID, but not for isIdentical, which looks at the contents.
    auto b = std::make_shared<QYSnippet>(QStringLiteral("two"), a->UUID(), a->folderUUID(), a->tagUUIDs(),
                                         QString(), QString(), QString(), a->parts(), true, a->dateCreated(),
                                         a->dateModified());
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(a->isIdentical(b.get()));
    // Besides making the titles agree, this stamps a new modification date, so from here on the
    // two snippets differ in dates as well as in the pin.
    b->setTitle(QStringLiteral("one"));
    EXPECT_TRUE(a->isIdentical(b.get())); // pin and dates are not compared
    b->setTagUUIDs({QStringLiteral("T")});
    EXPECT_FALSE(a->isIdentical(b.get()));
    EXPECT_FALSE(a->isIdentical(nullptr));

    // Fragments: a missing string never equals anything.
    const auto part = fragment(QStringLiteral("f"));
    // The copy has the same UUID but a null title, so the two are equal and yet not identical
    // until the title is filled in.
    const auto copy = std::make_shared<QYSnippetPart>(QString(), part->UUID(), part->language(), part->note(),
                                                      part->attachments(), part->content(), QDateTime(),
                                                      QDateTime(), part->snippetUUID());
    EXPECT_TRUE(*part == *copy);
    EXPECT_FALSE(part->isIdentical(copy.get()));
    copy->setTitle(QStringLiteral("f"));
    EXPECT_TRUE(part->isIdentical(copy.get()));
    // The language takes part in the comparison although changing it does not stamp the fragment's
    // date.
    copy->setLanguage(QYLanguage::markdownLanguage());
    EXPECT_FALSE(part->isIdentical(copy.get()));

    QList<QYSnippet::Ptr> list;
    for (int index = 0; index < 6; ++index) {
        auto snippet = snippetWith(QString::number(index), {});
        // Only the snippets 0 and 3 are pinned.
        snippet->setPinned(index % 3 == 0);
        list.append(snippet);
    }
    const auto pinFirst = QYSnippet::pinSortDescriptor();
    // The descriptor ranks by pin alone and calls two snippets with the same pin equal. The sort
    // therefore has to be stable to keep their order: 0 and 3 move to the front, then 1, 2, 4 and
    // 5 follow as they were.
    std::stable_sort(list.begin(), list.end(),
                     [&](const auto& x, const auto& y) { return pinFirst(*x, *y) < 0; });
    QStringList titles;
    for (const auto& snippet : list)
        titles.append(snippet->title());
    EXPECT_EQ(titles.join(QString()), QStringLiteral("031245"));
}

TEST(Snippets, DerivedValuesAndKeyPaths) {
    ScopedTestEnvironment environment;
    const auto swift = std::make_shared<QYTag>(QStringLiteral("swift"), QStringLiteral("T1"));
    const auto ios = std::make_shared<QYTag>(QStringLiteral("ios"), QStringLiteral("T2"));
    // The tags are listed in the opposite order to the snippet's own, so the result shows which of
    // the two orders wins.
    environment->tags = {ios, swift};
    environment->nodes = {QYCategoryNode::folderNodeWithTitle(QStringLiteral("Work"), QStringLiteral("F"))};

    const auto first = fragment(QStringLiteral("one"), QStringLiteral("PythonLexer"));
    first->setNote(QStringLiteral("note"));
    first->setContent(QStringLiteral("print()"));
    const auto file = QYAttachmentFile::fromRecord(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000F.png"),
                                                   QStringLiteral("c"), 1);
    first->setAttachments(
        {std::make_shared<QYUserAttachment>(QUuid::createUuid(), QStringLiteral("shot"), file),
         std::make_shared<QYUserAttachment>(QUuid::createUuid(), QStringLiteral("plan"), file)});
    const auto second = fragment(QStringLiteral("two"), QStringLiteral("PythonLexer"));
    auto snippet = snippetWith(QStringLiteral("Title"), {first, second});
    snippet->setFolderUUID(QStringLiteral("F"));
    // The middle UUID belongs to no tag in the environment. It is left out of the names but still
    // counted by tagsCount, and the names follow the snippet's order.
    snippet->setTagUUIDs({QStringLiteral("T1"), QStringLiteral("missing"), QStringLiteral("T2")});
    snippet->setGithubUsername(QStringLiteral("octocat"));

    EXPECT_EQ(snippet->tagNames(), (QStringList{QStringLiteral("swift"), QStringLiteral("ios")}));
    EXPECT_EQ(snippet->tagsCount(), 3);
    EXPECT_EQ(snippet->attachmentsCount(), 2);
    // No gist identifier was set on this snippet; the username is enough for "Yes".
    EXPECT_EQ(snippet->isGist(), QStringLiteral("Yes"));
    EXPECT_EQ(snippet->uniqueLanguages(), QSet<QString>{QStringLiteral("PythonLexer")});
    EXPECT_EQ(snippet->localizedCategory(), QStringLiteral("Work"));
    // The parts are joined by line breaks: title, tag names, then title, attachment names, note
    // and content for each fragment. The second fragment has only a title, so its three empty
    // values leave three line breaks at the end.
    EXPECT_EQ(snippet->stringRepresentation(),
              QStringLiteral("Title\nswift ios\none\nshot plan\nnote\nprint()\ntwo\n\n\n"));
    EXPECT_FALSE(snippet->localizedDate().isEmpty());
    EXPECT_FALSE(snippet->localizedFullDate().isEmpty());

    // A key path through a list collects one value per element. The tag that cannot be found adds
    // no empty entry.
    EXPECT_EQ(snippet->valueForKeyPath(QStringLiteral("tags.title")),
              QVariant(QVariantList{QStringLiteral("swift"), QStringLiteral("ios")}));
    // Equal values are kept, one per fragment, whereas uniqueLanguages above merges them into one.
    EXPECT_EQ(snippet->valueForKeyPath(QStringLiteral("parts.language.displayName")),
              QVariant(QVariantList{QStringLiteral("Python"), QStringLiteral("Python")}));
    EXPECT_EQ(snippet->valueForKeyPath(QStringLiteral("parts.language.identifier")).toList().value(1),
              QVariant(QStringLiteral("PythonLexer")));
    EXPECT_EQ(snippet->valueForKeyPath(QStringLiteral("partsCount")), QVariant(qint64(2)));
    EXPECT_EQ(snippet->valueForKeyPath(QStringLiteral("localizedCategory")),
              QVariant(QStringLiteral("Work")));
    EXPECT_EQ(snippet->valueForKeyPath(QStringLiteral("canonicalDateModified")),
              QVariant(snippet->canonicalDateModified()));
    // An unknown key gives an invalid variant, so it can be told from a key whose value is empty.
    EXPECT_FALSE(snippet->valueForKeyPath(QStringLiteral("nonsense")).isValid());

    // The category is looked up anew after the folder changes. The environment lists only "Work",
    // so the name for this folder does not depend on being listed there.
    snippet->setFolderUUID(QYCategoryNode::UncategorizedUUID);
    EXPECT_EQ(snippet->localizedCategory(), QStringLiteral("Uncategorized"));

    // Both calls copy, even though the second fragment is empty; the argument decides only whether
    // an alert is shown, hence two clipboard entries and one alert.
    first->copyToClipboardWithAlert(true);
    second->copyToClipboardWithAlert(false);
    EXPECT_EQ(environment->clipboard, (QStringList{QStringLiteral("print()"), QString(QLatin1String(""))}));
    EXPECT_EQ(environment->copiedAlerts, 1);
}

TEST(Snippets, ImporterSnippets) {
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // The title is null and no language is given, so the importer has to fall back to the
    // placeholder title and to plain text.
    const auto snippet = QYSnippet::snippetForImport(QString(), QStringLiteral("F"), {QStringLiteral("T")},
                                                     {}, date, date, nullptr, QStringLiteral("text"));
    EXPECT_EQ(snippet->title(), QStringLiteral("untitled snippet"));
    ASSERT_EQ(snippet->partsCount(), 1);
    const auto part = snippet->fragmentAtIndex(0);
    EXPECT_EQ(part->title(), QStringLiteral("Fragment"));
    EXPECT_TRUE(part->language()->isPlainText());
    EXPECT_EQ(part->snippetUUID(), snippet->UUID());
    // The dates given by the import reach the fragment and the snippet unchanged. Building the
    // fragment must not stamp them with the present time.
    EXPECT_EQ(part->dateCreated(), date);
    EXPECT_EQ(snippet->dateModified(), date);
}

// Asking for the promised type is what writes the files, one per fragment, into the folder named
// on the pasteboard. Names already taken, on disk or by an earlier fragment, get a number before
// the extension.
TEST(Snippets, PromisedFilesStayInTheDropFolderAndNeverReplaceFiles) {
    ScopedTestEnvironment environment;
    QTemporaryDir drop;
    // This file takes the first fragment's name before anything is exported. It is closed so that
    // its bytes are on disk when they are read back.
    QFile existing(drop.filePath(QStringLiteral("main.py")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();

    const auto main = fragment(QStringLiteral("main.py"));
    main->setContent(QStringLiteral("print('hi')"));
    const auto sameName = fragment(QStringLiteral("main.py"));
    sameName->setContent(QStringLiteral("second"));
    // The path in this title would lead two folders up if it were used as it stands.
    const auto escape = fragment(QStringLiteral("../../escape.sh"));
    auto snippet = snippetWith(QStringLiteral("several"), {main, sameName, escape});

    QMimeData pasteboard;
    pasteboard.setData(QYSnippet::PasteLocationType, QUrl::fromLocalFile(drop.path()).toString().toUtf8());
    // This call has to come before the files are requested, because the snippet takes the drop
    // location from the pasteboard remembered here.
    EXPECT_EQ(snippet->writableTypesForPasteboard(&pasteboard),
              (QStringList{QYSnippet::PasteboardType, QYSnippet::PromisedFileURLType}));
    EXPECT_EQ(QYSnippet::writingOptionsForType(QYSnippet::PromisedFileURLType),
              QYSnippet::WritingOption::Promised);
    EXPECT_EQ(QYSnippet::writingOptionsForType(QYSnippet::PasteboardType), QYSnippet::WritingOption::None);

    const QStringList urls =
        snippet->pasteboardPropertyListForType(QYSnippet::PromisedFileURLType).toStringList();
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(fileBytesOrMissing(drop.filePath(QStringLiteral("main.py"))), QByteArray("keep"));
    // "main.py" is taken by the existing file, so the first fragment gets 2, and the second,
    // finding both names taken, gets 3.
    EXPECT_EQ(fileBytesOrMissing(drop.filePath(QStringLiteral("main 2.py"))), QByteArray("print('hi')"));
    EXPECT_EQ(fileBytesOrMissing(drop.filePath(QStringLiteral("main 3.py"))), QByteArray("second"));
    for (const QString& url : urls)
        EXPECT_EQ(QFileInfo(QUrl(url).toLocalFile()).absolutePath(),
                  QFileInfo(drop.path()).absoluteFilePath());
    // Only the written files (no temporary files) are left behind.
    EXPECT_EQ(QDir(drop.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
    // The three files are revealed together in one request, not one by one.
    ASSERT_EQ(environment->revealed.size(), 1);
    EXPECT_EQ(environment->revealed.first().size(), 3);

    // Without a usable drop location nothing is written.
    QMimeData nowhere;
    nowhere.setData(QYSnippet::PasteLocationType, "/no/such/folder");
    // The new pasteboard replaces the one remembered before; otherwise the files would be written
    // to the first folder again.
    snippet->writableTypesForPasteboard(&nowhere);
    EXPECT_TRUE(
        snippet->pasteboardPropertyListForType(QYSnippet::PromisedFileURLType).toStringList().isEmpty());
    // A type the snippet does not offer gives an invalid variant, while a promise that wrote
    // nothing gives an empty list.
    EXPECT_FALSE(snippet->pasteboardPropertyListForType(QStringLiteral("public.utf8-plain-text")).isValid());
}
