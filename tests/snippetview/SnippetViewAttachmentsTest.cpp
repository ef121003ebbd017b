/*
 * Drives the snippet view controller over a fixture library and checks what becomes of attachments
 * when they are added, pasted, moved, renamed, deleted, opened, dragged out or saved, and when a
 * pasted text has its language detected. The fixture-based tests act through the controller or its
 * attachment strip, then compare the fragment's own list with the strip or the library's store,
 * since an edit has to reach them alike. Dialogs are replaced by callbacks, so an answer must be
 * set before the action that asks for it. The private temporary folder is tested by itself, with
 * real links and file modes.
 */
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/DataCenterModelEnvironment.h"
#include "library/QYSnippetPart.h"
#include "platform/appkit/SheetQueue.h"
#include "services/RemoteDefaults.h"
#include "snippetview/Attachments/AttachmentPromiseProvider.h"
#include "snippetview/Attachments/AttachmentsCollectionController.h"
#include "snippetview/Attachments/AttachmentsCollectionView.h"
#include "snippetview/Attachments/AttachmentsViewCompactItem.h"
#include "snippetview/Attachments/PrivateTemporaryFolder.h"
#include "snippetview/QYSnippetViewController.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/snippetview/SnippetViewTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace snippetviewtest;
using namespace std::chrono_literals;

namespace {

// Opening with WriteOnly truncates, so writing the same name again replaces the old content; the
// Save As test relies on this to start each round from "old bytes". The data reaches the disk when
// the local QFile is destroyed at return, before a caller can use the URL.
QUrl writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& data) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return QUrl::fromLocalFile(path);
}

QByteArray pngData(const QColor& color) {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// lstat reports a symbolic link as itself and not as the file it points to. The mask drops the
// file type bits, leaving values such as 0600. When lstat fails, the zeroed struct yields 0, which
// none of the modes expected here equals.
mode_t modeOf(const QString& path) {
    struct stat info {};
    lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

// The view over a copy of the fixture library, its alerts answered by the test.
class SnippetViewAttachmentsTest : public ::testing::Test {
protected:
    // Defaults are registered before single values are overridden, and the environment is
    // installed before the controller is built under it. The alert runner records the text and
    // returns the value answer has at that moment, so a test changes answer just before the action
    // it should affect.
    void SetUp() override {
        registerDefaultUserDefaults();
        ModelEnvironment::install(std::make_shared<DataCenterModelEnvironment>());
        // False means the optimize question is not settled yet, so adding an image raises it. The
        // setting is shared by the process and could otherwise carry over from an earlier test.
        SuppressibleAlertDefaults::shared().setOptimizeImagesPrompt(false);
        QYUserDefaults::standardUserDefaults().setOptimizeImages(false);
        controller = std::make_unique<QYSnippetViewController>();
        controller->resize(700, 500);
        controller->show();
        controller->setAlertRunner([this](QMessageBox* alert) {
            alerts.append(alert->text());
            return answer;
        });
        snippet = fixture.snippet(browsertest::SnippetB);
        select({snippet});
        // The fragment is read only once the controller shows the snippet. A timeout ends SetUp
        // here; GoogleTest then skips the test body but still runs TearDown.
        ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == snippet; }));
        part = controller->displayedPart();
    }
    // The controller is destroyed while the environment it was built under is still installed;
    // only then does a plain ModelEnvironment take over.
    void TearDown() override {
        controller.reset();
        ModelEnvironment::install(std::make_shared<ModelEnvironment>());
    }

    // The attachments have their own identifiers and the names A0, A1 and so on, but share one
    // file object. Tests read order and identity from the names.
    QList<QYUserAttachment::Ptr> makeAttachments(int count) {
        QList<QYUserAttachment::Ptr> list;
        const QYAttachmentFile::Ptr file = QYAttachmentFile::create(QStringLiteral("x.txt"), "x");
        for (int i = 0; i < count; ++i)
            list.append(std::make_shared<QYUserAttachment>(QUuid::createUuid(), QStringLiteral("A%1").arg(i), file));
        return list;
    }
    QStringList names(const QList<QYUserAttachment::Ptr>& list) {
        QStringList result;
        for (const auto& attachment : list)
            result << attachment->customName();
        return result;
    }

    browsertest::FixtureStore fixture;
    std::unique_ptr<QYSnippetViewController> controller;
    QYSnippet::Ptr snippet;
    QYSnippetPart::Ptr part;
    QStringList alerts;
    // Button code handed back by the alert runner: 1000 goes ahead with a deletion, 1001 is the
    // second choice, such as Save Original or Cancel.
    int answer = 1000;
    QTemporaryDir files;
};

TEST_F(SnippetViewAttachmentsTest, AFragmentTakesAtMostOneHundredAttachments) {
    part->setAttachments(makeAttachments(98));
    const qsizetype stored = fixture.store->attachments().size();
    const QList<QUrl> three{writeFile(files, QStringLiteral("one.txt"), "1"), writeFile(files, QStringLiteral("two.txt"), "2"),
                            writeFile(files, QStringLiteral("three.txt"), "3")};
    // 98 + 3 = 101 is over the limit, and the batch is refused as a whole: it is not filled up to
    // 100 with the first two files, and the store gains nothing. The second call makes exactly
    // 100, which is still allowed.
    controller->performAddAttachmentsWithURLs(three, false);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("The number of attachments per fragment cannot exceed 100.")});
    EXPECT_EQ(part->attachments().size(), 98);
    EXPECT_EQ(fixture.store->attachments().size(), stored);

    controller->performAddAttachmentsWithURLs(three.mid(0, 2), false);
    EXPECT_EQ(part->attachments().size(), 100);
    EXPECT_EQ(fixture.store->attachments().size(), stored + 2);
    EXPECT_EQ(controller->attachmentsCollectionController()->count(), 100);
}

TEST_F(SnippetViewAttachmentsTest, TheOptimizeQuestionIsAskedOnceAndOnlyForImages) {
    // The paths lie under /x/, where this test creates nothing, so the verdict has to come from
    // the name. A missing or unknown extension means no image.
    const struct {
        const char* name;
        bool image;
    } kinds[] = {{"notes.txt", false}, {"layers.psd", false}, {"LAYERS.PSD", true}, {"photo.png", true},
                 {"photo.JPG", true},  {"noextension", false}, {"data.unknownext", false}};
    for (const auto& kind : kinds)
        EXPECT_EQ(QYSnippetViewController::isImageFile(QUrl::fromLocalFile(QStringLiteral("/x/") + QString::fromLatin1(kind.name))),
                  kind.image)
            << kind.name;

    controller->performAddAttachmentsWithURLs({writeFile(files, QStringLiteral("notes.txt"), "n"),
                                               writeFile(files, QStringLiteral("layers.psd"), "p")},
                                              false);
    EXPECT_TRUE(alerts.isEmpty());
    answer = 1001; // "Save Original"
    // The first image raises the question. Choosing 1001 leaves optimizing off and marks the
    // question as settled, so again.png goes in without a second alert and shot keeps its .png
    // file.
    controller->performAddAttachmentsWithURLs({writeFile(files, QStringLiteral("shot.png"), pngData(Qt::red))}, true);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Automatically optimize images?")});
    EXPECT_FALSE(QYUserDefaults::standardUserDefaults().optimizeImages());
    EXPECT_TRUE(SuppressibleAlertDefaults::shared().optimizeImagesPrompt());
    controller->performAddAttachmentsWithURLs({writeFile(files, QStringLiteral("again.png"), pngData(Qt::blue))}, true);
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(names(part->attachments()), (QStringList{"notes", "layers", "shot", "again"}));
    EXPECT_TRUE(part->attachments().at(2)->file()->filename().endsWith(QLatin1String(".png")));
}

TEST_F(SnippetViewAttachmentsTest, DisplayNamesDropOnlyTheLastExtension) {
    controller->performAddAttachmentsWithURLs({writeFile(files, QStringLiteral("a.b.c"), "abc"),
                                               writeFile(files, QStringLiteral("plain"), "p"),
                                               writeFile(files, QStringLiteral(".hidden"), "h")},
                                              false);
    // a.b.c loses only .c, plain has nothing to lose, and the single dot of .hidden opens the
    // name, so cutting there would leave nothing.
    EXPECT_EQ(names(part->attachments()), (QStringList{"a.b", "plain", ".hidden"}));
    EXPECT_TRUE(controller->attachmentsCollectionController()->collectionView()->isVisible());
}

TEST_F(SnippetViewAttachmentsTest, PastedImagesLandInAPrivateFolderAndBecomeAttachments) {
    // Marks the optimize question as settled, so the paste does not raise it.
    SuppressibleAlertDefaults::shared().setOptimizeImagesPrompt(true);
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::green);
    EXPECT_TRUE(controller->textViewDidPasteAttachmentItems(controller->editorView(), {QVariant(image)}));
    ASSERT_EQ(part->attachments().size(), 1);
    EXPECT_EQ(part->attachments().first()->customName(), QStringLiteral("PastedGraphics"));
    // The library holds the file (written into the package with the library's next save).
    EXPECT_EQ(fixture.store->attachmentFileMatchingDigest(part->attachments().first()->file()->checksum()),
              part->attachments().first()->file());

    // The same image twice gives two files that share the name PastedGraphics.png, so they can
    // differ only in their folder. File and folder are open to the owner alone: 0600 and 0700.
    const QList<QUrl> pasted = QYSnippetViewController::fileURLsForPastedItems({QVariant(image), QVariant(image)});
    ASSERT_EQ(pasted.size(), 2);
    EXPECT_NE(pasted[0], pasted[1]);
    for (const QUrl& url : pasted) {
        EXPECT_EQ(QFileInfo(url.toLocalFile()).fileName(), QStringLiteral("PastedGraphics.png"));
        EXPECT_EQ(modeOf(url.toLocalFile()), 0600u);
        EXPECT_EQ(modeOf(QFileInfo(url.toLocalFile()).absolutePath()), 0700u);
        EXPECT_TRUE(url.toLocalFile().startsWith(*PrivateTemporaryFolder::directory()));
    }
    // Nothing usable: the editor pastes as usual.
    EXPECT_FALSE(controller->textViewDidPasteAttachmentItems(controller->editorView(),
                                                             {QVariant(QUrl(QStringLiteral("https://example.com/a.png"))),
                                                              QVariant(QStringLiteral("text"))}));
}

TEST_F(SnippetViewAttachmentsTest, ReorderingMovesBeforeTheTargetAndRefusesNonMoves) {
    part->setAttachments(makeAttachments(3));
    controller->selectSnippetPartAtIndex(0);
    AttachmentsCollectionController* strip = controller->attachmentsCollectionController();
    ASSERT_EQ(strip->count(), 3);

    // Without a drag of this strip nothing is accepted.
    EXPECT_FALSE(strip->validateDrop(2));
    // Starts a drag with A0 as the dragged item. A drop index means "insert before that item", so
    // 0 and 1 would both leave A0 where it is and are refused without showing the indicator.
    strip->draggingSessionWillBegin({0});
    EXPECT_FALSE(strip->validateDrop(0)); // onto itself
    EXPECT_FALSE(strip->validateDrop(1)); // right after itself
    EXPECT_FALSE(strip->isShowingInsertionIndicator());
    EXPECT_TRUE(strip->validateDrop(3));  // past the end: shown, but not accepted
    EXPECT_FALSE(strip->acceptDrop(3));
    EXPECT_TRUE(strip->validateDrop(2));
    EXPECT_TRUE(strip->isShowingInsertionIndicator());
    // Index 2 is counted with A0 still in place, meaning before A2. Once A0 is taken out the
    // target sits one lower, so A0 lands at index 1 and the order becomes A1, A0, A2.
    EXPECT_TRUE(strip->acceptDrop(2));
    strip->draggingSessionEnded();
    EXPECT_FALSE(strip->isShowingInsertionIndicator());
    EXPECT_EQ(names(strip->attachments()), (QStringList{"A1", "A0", "A2"}));
    EXPECT_EQ(names(part->attachments()), (QStringList{"A1", "A0", "A2"}));
}

TEST_F(SnippetViewAttachmentsTest, RenamingCleansTheNameAndDeletingAsksFirst) {
    // Blanks go from both ends but an inner tab stays; slashes and line breaks vanish wherever
    // they are, so the second row closes up to abcd. Input with nothing left gives an empty
    // string, and 200 characters are cut to 128.
    const struct {
        QString typed;
        QString name;
    } cleaning[] = {
        {QStringLiteral("  report\tfinal \t"), QStringLiteral("report\tfinal")},
        {QStringLiteral("a/b\nc\rd"), QStringLiteral("abcd")},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("///"), QString()},
        {QString(200, u'x'), QString(128, u'x')},
    };
    for (const auto& c : cleaning)
        EXPECT_EQ(AttachmentsCollectionController::cleanedName(c.typed), c.name);

    part->setAttachments(makeAttachments(2));
    controller->selectSnippetPartAtIndex(0);
    AttachmentsCollectionController* strip = controller->attachmentsCollectionController();
    QString typed = QStringLiteral("  //  ");
    // The prompt reads typed by reference, so assigning it changes the next answer. The first
    // answer is cleaned down to nothing and the rename is dropped, leaving A1; the second loses
    // its blanks and slash and becomes Renamed in the model and in the item's title.
    strip->setNamePrompt([&](QWidget*, const QString&) { return std::optional<QString>(typed); });
    strip->renameAttachment(strip->itemAt(1));
    EXPECT_EQ(part->attachments().at(1)->customName(), QStringLiteral("A1"));
    typed = QStringLiteral(" Renamed/ ");
    strip->renameAttachment(strip->itemAt(1));
    EXPECT_EQ(part->attachments().at(1)->customName(), QStringLiteral("Renamed"));
    EXPECT_EQ(static_cast<AttachmentsViewCompactItem*>(strip->itemAt(1))->title(), QStringLiteral("Renamed"));

    answer = 1001; // Cancel
    strip->deleteAttachment(strip->itemAt(0));
    EXPECT_EQ(part->attachments().size(), 2);
    answer = 1000;
    // Accepting removes A0 from the fragment and the strip alike; the cancelled attempt before it
    // must leave both attachments in place.
    strip->deleteAttachment(strip->itemAt(0));
    EXPECT_EQ(names(part->attachments()), QStringList{"Renamed"});
    EXPECT_EQ(names(strip->attachments()), QStringList{"Renamed"});
    EXPECT_EQ(alerts.last(), QStringLiteral("Are you sure you want to delete the selected attachment?"));
}

TEST_F(SnippetViewAttachmentsTest, OpeningTwiceWritesTheCopyOnceAndDragsWriteSafeNames) {
    controller->performAddAttachmentsWithURLs({writeFile(files, QStringLiteral("data.txt"), "payload")}, false);
    AttachmentsCollectionController* strip = controller->attachmentsCollectionController();
    QList<QUrl> opened;
    // Takes the place of handing the file to the desktop: it records the URL and returns true to
    // report success.
    strip->setURLOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    strip->itemAt(0)->openAttachment();
    ASSERT_EQ(opened.size(), 1);
    const QString copy = opened.first().toLocalFile();
    EXPECT_EQ(QFileInfo(copy).fileName(), part->attachments().first()->file()->filename());
    EXPECT_EQ(modeOf(copy), 0600u);
    // Marked so a second write would show: the second open reuses the file.
    QFile::setPermissions(copy, QFile::ReadOwner);
    strip->itemAt(0)->openAttachment();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(1), opened.at(0));
    EXPECT_EQ(modeOf(copy), 0400u);

    // A display name that would climb out of the drag's folder is made safe.
    part->attachments().first()->setCustomName(QStringLiteral("../../escape"));
    // The caller owns the returned QMimeData, hence the unique_ptr. Its text carries the display
    // name unchanged; only the name of the written file is altered.
    std::unique_ptr<QMimeData> promise(strip->pasteboardWriter(0));
    ASSERT_TRUE(promise);
    EXPECT_TRUE(promise->hasFormat(QYUserAttachment::PasteboardType));
    EXPECT_EQ(promise->text(), QStringLiteral("../../escape"));
    const QList<QUrl> urls = promise->urls();
    ASSERT_EQ(urls.size(), 1);
    const QString written = urls.first().toLocalFile();
    // The expected name is the display name plus the file's .txt, passed through
    // safeFilenameComponent as one component. With no slash left in it, the copy stays below the
    // Drags folder.
    EXPECT_EQ(QFileInfo(written).fileName(), QYSnippetPart::safeFilenameComponent(QStringLiteral("../../escape.txt")));
    EXPECT_FALSE(QFileInfo(written).fileName().contains(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(written).absolutePath().startsWith(*PrivateTemporaryFolder::folder(QStringLiteral("Drags"))));
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("payload"));
    EXPECT_EQ(promise->urls(), urls); // written once
}

// Save As over a file that is there replaces it only with a whole copy: when the attachment's
// bytes cannot be had, the old file stays and the user is told why.
TEST_F(SnippetViewAttachmentsTest, SaveAsReplacesAFileOnlyWithAWholeCopy) {
    // A random name, so no stored file matches and reading the bytes of the second case fails with
    // ENOENT.
    const QString missing =
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".txt");
    const struct {
        const char* what;
        QYAttachmentFile::Ptr file;
        QByteArray expected;
        bool errorShown;
    } cases[] = {
        {"bytes in memory", QYAttachmentFile::create(QStringLiteral("x.txt"), "new bytes"), "new bytes",
         false},
        {"stored file gone", QYAttachmentFile::fromRecord(missing, QString(64, u'0'), 9), "old bytes", true},
    };
    AttachmentsCollectionController* strip = controller->attachmentsCollectionController();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        part->setAttachments(
            {std::make_shared<QYUserAttachment>(QUuid::createUuid(), QStringLiteral("Notes"), c.file)});
        controller->selectSnippetPartAtIndex(0);
        const QString destination = writeFile(files, QStringLiteral("Notes.txt"), "old bytes").toLocalFile();
        strip->setSavePathPrompt([&](QWidget*, const QString&, const QString&) { return destination; });
        strip->saveAttachmentAs(strip->itemAt(0));
        QFile saved(destination);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), c.expected);
        // Hidden files are listed too, so a temporary file left next to the target would show up
        // even with a leading dot.
        EXPECT_EQ(QDir(files.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Notes.txt")})
            << "nothing left beside the file";
        if (!c.errorShown)
            continue;
        QMessageBox* sheet = nullptr;
        // The error is a sheet on the window and may come up only after the save has returned, so
        // it is polled for; the lambda leaves the box it finds in sheet. Rejecting it afterwards
        // closes it before the test ends.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return (sheet =
                        qobject_cast<QMessageBox*>(platform::SheetQueue::currentSheet(controller->window())));
        }));
        EXPECT_EQ(sheet->text(), QString::fromLocal8Bit(std::strerror(ENOENT)));
        sheet->reject();
    }
}

TEST(PrivateTemporaryFolder, RefusesLinksAndExistingFiles) {
    const std::optional<QString> base = PrivateTemporaryFolder::directory();
    ASSERT_TRUE(base);
    EXPECT_EQ(modeOf(*base), 0700u);
    QTemporaryDir elsewhere;
    const QString link = QDir(*base).filePath(QStringLiteral("Linked"));
    // Removes a link left by an aborted earlier run, since symlink fails when the name exists.
    QFile::remove(link);
    ASSERT_EQ(symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(link).constData()), 0);
    // The link leads to a real directory and is refused all the same, because files would then
    // land outside the base. The name ".." leads out of it as well.
    EXPECT_FALSE(PrivateTemporaryFolder::folder(QStringLiteral("Linked")));
    EXPECT_FALSE(PrivateTemporaryFolder::folder(QStringLiteral("..")));
    QFile::remove(link);

    const std::optional<QString> fresh = PrivateTemporaryFolder::freshFolder(QStringLiteral("Test"));
    ASSERT_TRUE(fresh);
    const QString target = QDir(*fresh).filePath(QStringLiteral("file"));
    EXPECT_TRUE(PrivateTemporaryFolder::writeExclusively(target, "one"));
    EXPECT_FALSE(PrivateTemporaryFolder::writeExclusively(target, "two"));
    const QString planted = QDir(*fresh).filePath(QStringLiteral("planted"));
    ASSERT_EQ(symlink(QFile::encodeName(elsewhere.filePath(QStringLiteral("x"))).constData(),
                      QFile::encodeName(planted).constData()),
              0);
    // The link's target x does not exist, so an ordinary open for writing would create it. An
    // exclusive create counts the link itself as existing and fails, which is why x must still be
    // absent.
    EXPECT_FALSE(PrivateTemporaryFolder::writeExclusively(planted, "through the link"));
    EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("x"))));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("one"));
    // QDir lists a link without a target only when System is given; the two entries are file and
    // planted.
    EXPECT_EQ(QDir(*fresh).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// A paste into an empty editor detects the language, unless formatting was kept, detection is
// set off here, or the maker switched it off remotely.
TEST_F(SnippetViewAttachmentsTest, PasteIntoAnEmptyEditorDetectsUnlessSwitchedOff) {
    struct Case {
        const char* name;
        bool remotelyDisabled;
        qint64 mode;
        bool preservingFormatting;
        bool detects;
    };
    // Mode 2 detects and mode 0 does not. Each of the last three rows differs from the first in a
    // single switch, so each switch is shown to suppress detection alone.
    const QList<Case> cases{
        {"always", false, 2, false, true},
        {"switched off remotely", true, 2, false, false},
        {"mode off", false, 0, false, false},
        {"formatting kept", false, 2, true, false},
    };
    int detections = 0;
    controller->setLanguageDetection([&](const QString&, LanguageDetector::Completion) { ++detections; });
    controller->editorView()->setPlainText(QStringLiteral("{\"key\": [1, 2, 3]}"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteDefaults::shared().setDisableLanguageDetection(c.remotelyDisabled);
        QYUserDefaults::standardUserDefaults().setLanguageDetectMode(c.mode);
        const int before = detections;
        controller->textViewDidPasteToEmptyTextViewPreservingFormatting(controller->editorView(),
                                                                        c.preservingFormatting);
        EXPECT_EQ(detections - before, c.detects ? 1 : 0);
    }
    // Both switches live in shared objects that outlast the test, so they are set again here and
    // later tests do not inherit the last row's values.
    RemoteDefaults::shared().setDisableLanguageDetection(false);
    QYUserDefaults::standardUserDefaults().setLanguageDetectMode(1);
}

TEST_F(SnippetViewAttachmentsTest, DetectedLanguagesApplyOnlyWhileTheFragmentAndLanguageStay) {
    // Completions are kept instead of run, which lets the test choose what happens between a
    // request and its answer. The last element is the latest request.
    std::vector<LanguageDetector::Completion> pending;
    controller->setLanguageDetection([&](const QString&, LanguageDetector::Completion completion) {
        pending.push_back(std::move(completion));
    });
    const DetectionResult json{QStringLiteral("JsonLexer"), 0.9, 0.1, {{QStringLiteral("JsonLexer"), 0.9}}};
    const QString before = part->language()->identifier();
    int completions = 0;

    // Applied.
    controller->detectLanguageAndApply([&] { ++completions; });
    ASSERT_EQ(pending.size(), 1u);
    pending.back()(json);
    EXPECT_EQ(part->language()->identifier(), QStringLiteral("JsonLexer"));
    EXPECT_EQ(completions, 1);

    // The language changed by hand meanwhile.
    controller->setSyntaxColoringMode(QYLanguage::languageWithIdentifier(before));
    controller->detectLanguageAndApply([&] { ++completions; });
    controller->setSyntaxColoringMode(QYLanguage::languageWithIdentifier(QStringLiteral("CLexer")));
    pending.back()(json);
    EXPECT_EQ(part->language()->identifier(), QStringLiteral("CLexer"));
    EXPECT_EQ(completions, 2);

    // Another fragment is shown meanwhile.
    ASSERT_GE(snippet->partsCount(), 1);
    // Adds a fragment to switch to. The request is made for the first and answered while the last
    // is shown: neither may change, and the count still rises to 3.
    controller->addSnippetPartWithTitle(QStringLiteral("Other"), QString(), QString(), QString());
    controller->selectSnippetPartAtIndex(0);
    controller->detectLanguageAndApply([&] { ++completions; });
    controller->selectSnippetPartAtIndex(snippet->partsCount() - 1);
    const QString otherBefore = controller->displayedPart()->language()->identifier();
    pending.back()(json);
    EXPECT_EQ(part->language()->identifier(), QStringLiteral("CLexer"));
    EXPECT_EQ(controller->displayedPart()->language()->identifier(), otherBefore);
    EXPECT_EQ(completions, 3);

    // A failure still ends the caller's wait.
    controller->detectLanguageAndApply([&] { ++completions; });
    pending.back()(DetectionError{DetectionError::timedOut, {}});
    EXPECT_EQ(completions, 4);
}
