#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/DataCenterModelEnvironment.h"
#include "snippetview/Attachments/AttachmentsCollectionController.h"
#include "snippetview/QYPartSelectorView.h"
#include "snippetview/QYSnippetNotesView.h"
#include "snippetview/QYSnippetViewController.h"
#include "snippetview/QYStandaloneSnippetWindow.h"
#include "snippetview/QYStandaloneSnippetWindowController.h"
#include "snippetview/QYTagView.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/snippetview/SnippetViewTestSupport.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace snippetviewtest;
using namespace std::chrono_literals;

// The view over a temporary copy of the fixture library, with the real store behind it.
class SnippetViewLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerDefaultUserDefaults();
        // Snippets find their tags' names through the store, as in the application.
        ModelEnvironment::install(std::make_shared<DataCenterModelEnvironment>());
        controller = std::make_unique<QYSnippetViewController>();
        controller->resize(700, 500);
        controller->show();
    }
    void TearDown() override {
        controller.reset();
        ModelEnvironment::install(std::make_shared<ModelEnvironment>());
    }

    browsertest::FixtureStore fixture;
    std::unique_ptr<QYSnippetViewController> controller;
};

TEST_F(SnippetViewLibraryTest, TagsAreTrimmedReusedAndMadeInTheLibrary) {
    BusRecorder recorder;
    const QYSnippet::Ptr snippet = fixture.snippet(browsertest::SnippetB);
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == snippet; }));
    const qsizetype tagsBefore = fixture.store->tags().size();

    auto* pasted = new QMimeData; // the clipboard takes it
    pasted->setText(QStringLiteral("python, Swift,  "));
    QApplication::clipboard()->setMimeData(pasted);
    controller->tagView()->paste();

    EXPECT_EQ(controller->tagView()->tags(),
              (QStringList{QStringLiteral("python"), QStringLiteral("swift")}));
    EXPECT_EQ(fixture.store->tags().size(), tagsBefore + 1);
    EXPECT_EQ(snippet->tagNames(), (QStringList{QStringLiteral("python"), QStringLiteral("swift")}));
    EXPECT_EQ(snippet->tagUUIDs().last(), browsertest::TagSwift);
    EXPECT_FALSE(fixture.store->tagNames().contains(QStringLiteral(" swift")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recorder.tagsChanged.isEmpty(); }));
}

// The completion list offers the library's tags for the typed name; it preselects only one equal
// to it, so Return otherwise makes the tag that was typed.
TEST_F(SnippetViewLibraryTest, TagCompletionsPreselectOnlyAnEqualName) {
    const QYSnippet::Ptr snippet = fixture.snippet(browsertest::SnippetB);
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == snippet; }));
    controller->addTagsField();
    QYTagView* field = controller->tagView();
    ASSERT_TRUE(field->isVisible());
    QAbstractItemView* list = field->completer()->popup();
    // Keys go where the window system sends them: to the list while it shows (it hands them to
    // the field first), else to the field.
    const auto target = [&]() -> QWidget* { return list->isVisible() ? static_cast<QWidget*>(list) : field; };
    const struct {
        const char* typed;
        std::vector<Qt::Key> keys;
        const char* preselected; // null: nothing
        const char* made;
    } rows[] = {
        {"c", {Qt::Key_Return}, nullptr, "c"},         // café begins with it
        {"IOS", {Qt::Key_Return}, "ios", "ios"},       // equal but for case
        {"s", {Qt::Key_Down, Qt::Key_Return}, nullptr, "swift"}, // Down reaches the first
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        field->setTags({});
        field->setFocus();
        for (const QChar c : QString::fromUtf8(row.typed))
            QTest::keyClick(target(), c.toLatin1());
        ASSERT_TRUE(list->isVisible());
        EXPECT_EQ(list->currentIndex().data().toString(), QString::fromUtf8(row.preselected));
        for (const Qt::Key key : row.keys)
            QTest::keyClick(target(), key);
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(field->tags(), QStringList{QString::fromUtf8(row.made)});
        EXPECT_EQ(snippet->tagNames(), QStringList{QString::fromUtf8(row.made)});
    }
}

TEST_F(SnippetViewLibraryTest, EditsReachTheStoreAndTheTabsWork) {
    const QYSnippet::Ptr a = fixture.snippet(browsertest::SnippetA);
    const QYSnippet::Ptr b = fixture.snippet(browsertest::SnippetB);
    select({a});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == a; }));
    ASSERT_GE(a->partsCount(), 2);
    storetest::settle(*fixture.store);
    fixture.store->clearSaveError();

    // Typing in A, then showing B at once: A is still handed to the store.
    QYSyntaxHighlightedTextView* editor = controller->editor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    type(editor, QStringLiteral("# more"));
    select({b});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == b; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return fixture.store->hasPendingChanges(); }));
    EXPECT_FALSE(controller->hasPendingContentUpdate(a->UUID()));

    // The tabs: a click shows the fragment, a double click renames it in place.
    select({a});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == a; }));
    QYPartSelectorView* tabs = controller->partSelectorView();
    ASSERT_EQ(tabs->numberOfColumns(), a->partsCount());
    const QPoint second = tabs->rectOfColumn(1).center();
    QMouseEvent press(QEvent::MouseButtonPress, second, tabs->mapToGlobal(second), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tabs, &press);
    EXPECT_EQ(controller->displayedPartIndex(), 1);
    QMouseEvent twice(QEvent::MouseButtonDblClick, second, tabs->mapToGlobal(second), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tabs, &twice);
    ASSERT_TRUE(tabs->isEditing());
    EXPECT_EQ(tabs->fieldEditor()->selectedText(), a->parts()[1]->title());
    tabs->fieldEditor()->setText(QStringLiteral("Renamed"));
    emit tabs->fieldEditor()->editingFinished();
    EXPECT_EQ(a->parts()[1]->title(), QStringLiteral("Renamed"));

    // Notes are saved keystroke by keystroke.
    bool announced = false;
    controller->setSnippetStoreHandler(
        [&](const QYSnippetList& snippets) { announced = snippets.contains(a); });
    controller->addNotesField();
    controller->notesView()->setPlainText(QStringLiteral("A note"));
    EXPECT_EQ(a->parts()[1]->note(), QStringLiteral("A note"));
    EXPECT_TRUE(announced);
    EXPECT_TRUE(controller->isNotesViewVisible());
}

TEST_F(SnippetViewLibraryTest, EditsInItsOwnWindowShowInTheMainPaneBeforeItIsTypedInAgain) {
    // The pane inside a window, as in the main window (the fixture's view is a window of its own).
    QWidget host;
    auto* pane = new QYSnippetViewController(&host, false);
    (new QVBoxLayout(&host))->addWidget(pane);
    host.resize(700, 500);
    host.show();
    const QYSnippet::Ptr a = fixture.snippet(browsertest::SnippetA);
    select({a});
    ASSERT_TRUE(testsupport::waitUntil([&] { return pane->displayedSnippet() == a; }));
    host.activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.isActiveWindow(); }));

    QYStandaloneSnippetWindow::openNewWindowForSnippet(a, QPoint(), nullptr);
    QYStandaloneSnippetWindow* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* standalone = qobject_cast<QYStandaloneSnippetWindow*>(widget);
            standalone && standalone->isVisible())
            window = standalone;
    ASSERT_TRUE(window);
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isActiveWindow(); }));
    QYSyntaxHighlightedTextView* own = window->windowController()->viewController()->editor();
    own->moveCursor(QTextCursor::End);
    type(own, QStringLiteral("Z"));
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(a->parts().first()->content().endsWith(QStringLiteral("Z")));
    // The bus announces the edit long before a person is back in the main window (on a busy
    // machine a test can be back before it has).
    browsertest::deliver();

    // Back in the main window: the pane shows the edit, so typing there keeps it.
    host.activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.isActiveWindow(); }));
    EXPECT_FALSE(pane->snippetNeedsUpdate());
    EXPECT_TRUE(pane->editor()->toPlainText().endsWith(QStringLiteral("Z")));
    pane->editor()->moveCursor(QTextCursor::End);
    type(pane->editor(), QStringLiteral("W"));
    EXPECT_TRUE(a->parts().first()->content().endsWith(QStringLiteral("ZW")));
}

// The save that finds the package gone from disk writes it anew and tells which attachments were
// lost with it (their files were only on disk): the snippet on show lets go of them in its strip
// too, as the library did.
TEST_F(SnippetViewLibraryTest, AttachmentsLostWithARemovedPackageLeaveTheStrip) {
    QYSnippet::Ptr shown;
    QYSnippetPart::Ptr withAttachments;
    for (const QYSnippet::Ptr& snippet : fixture.store->snippets())
        for (const QYSnippetPart::Ptr& part : snippet->parts())
            if (!withAttachments && !part->attachments().isEmpty()) {
                shown = snippet;
                withAttachments = part;
            }
    ASSERT_TRUE(withAttachments);
    select({shown}, withAttachments->UUID());
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == shown; }));
    controller->switchToSnippetPart(withAttachments);
    AttachmentsCollectionController* strip = controller->attachmentsCollectionController();
    ASSERT_FALSE(strip->attachments().isEmpty());
    storetest::settle(*fixture.store);

    ASSERT_TRUE(QDir(fixture.path).removeRecursively());
    fixture.store->setSnippetsUpdated({shown});
    storetest::settle(*fixture.store);
    storetest::tick(*fixture.store);
    ASSERT_TRUE(testsupport::waitUntil([&] { return fixture.store->attachments().isEmpty(); }));
    EXPECT_TRUE(withAttachments->attachments().isEmpty());
    EXPECT_TRUE(testsupport::waitUntil([&] { return strip->attachments().isEmpty(); }));
}
