#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "markdown/UI/QYMarkdownFindbarView.h"
#include "markdown/UI/QYMarkdownView.h"
#include "snippetview/Preview/QYPreviewFindController.h"
#include "snippetview/QYSnippetViewController.h"
#include "tests/snippetview/SnippetViewTestSupport.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace snippetviewtest;

namespace {

class RecordingOwner : public QObject, public QYMarkdownFindbarViewDelegate {
public:
    void findbarViewFind(QYMarkdownFindbarView*, const QString& text, bool backwards) override {
        finds.append({text, backwards});
    }
    void findbarViewDidFinish(QYMarkdownFindbarView*) override { ++finished; }
    QList<std::pair<QString, bool>> finds;
    int finished = 0;
};

void pressEscape(QWidget* field) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
}

} // namespace

TEST(QYMarkdownFindbarView, TypingFindsForwardsAndButtonsChooseTheDirection) {
    QYMarkdownFindbarView bar;
    RecordingOwner owner;
    bar.setDelegate(&owner);
    EXPECT_FALSE(bar.isSegmentedControlEnabled());
    bar.searchField()->setText(QStringLiteral("needle"));
    EXPECT_TRUE(bar.isSegmentedControlEnabled());
    bar.segmentButton(0)->click();
    bar.segmentButton(1)->click();
    bar.performSegmentedControlAction(7);
    const QList<std::pair<QString, bool>> expected{
        {QStringLiteral("needle"), false}, {QStringLiteral("needle"), true}, {QStringLiteral("needle"), false}};
    EXPECT_EQ(owner.finds, expected);

    // Clearing by hand sends one more find with the empty text and disables the control.
    bar.searchField()->clear();
    EXPECT_EQ(owner.finds.size(), 4);
    EXPECT_EQ(owner.finds.last(), std::make_pair(QString(), false));
    EXPECT_FALSE(bar.isSegmentedControlEnabled());
}

TEST(QYMarkdownFindbarView, EscapeClearsTextFirstAndThenCloses) {
    QYMarkdownFindbarView bar;
    RecordingOwner owner;
    bar.setDelegate(&owner);
    bar.searchField()->setText(QStringLiteral("x"));
    EXPECT_FALSE(bar.doCommandBySelector(QStringLiteral("cancelOperation:")));
    pressEscape(bar.searchField());
    EXPECT_TRUE(bar.searchField()->text().isEmpty());
    EXPECT_FALSE(bar.isSegmentedControlEnabled());
    EXPECT_EQ(owner.finished, 0);
    pressEscape(bar.searchField());
    EXPECT_EQ(owner.finished, 1);
    EXPECT_FALSE(bar.doCommandBySelector(QStringLiteral("insertNewline:")));
    bar.done();
    EXPECT_EQ(owner.finished, 2);
}

TEST(QYMarkdownFindbarView, ABarWhoseOwnerWentIgnoresEverything) {
    QYMarkdownFindbarView bar;
    {
        RecordingOwner owner;
        bar.setDelegate(&owner);
    }
    EXPECT_EQ(bar.delegate(), nullptr);
    bar.searchField()->setText(QStringLiteral("x")); // nothing to crash on
    bar.performSegmentedControlAction(1);
    bar.done();
    bar.searchField()->clear();
    EXPECT_TRUE(bar.doCommandBySelector(QStringLiteral("cancelOperation:")));
}

TEST(PreviewFind, FindOpensTheBarAboveAVisiblePreviewAndDoneClosesIt) {
    registerDefaultUserDefaults();
    QYSnippetViewController controller;
    controller.setSnippetStoreHandler([](const QYSnippetList&) {});
    controller.resize(700, 500);
    controller.show();
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Doc"), 1, 3);
    snippet->parts().first()->setLanguage(QYLanguage::languageWithIdentifier(QStringLiteral("MarkdownLexer")));
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.displayedSnippet() == snippet; }));
    QAction find;
    find.setObjectName(QStringLiteral("performFindPanelAction"));
    if (controller.isPreviewerVisible())
        controller.togglePreview();
    EXPECT_FALSE(controller.validateMenuItem(&find));

    controller.togglePreview();
    ASSERT_TRUE(controller.isPreviewerVisible());
    EXPECT_TRUE(controller.validateMenuItem(&find));
    controller.performFindPanelAction();
    QYPreviewFindController* finder = controller.previewFindController();
    ASSERT_TRUE(finder);
    EXPECT_TRUE(finder->isFindbarVisible());
    EXPECT_LT(finder->findbar()->geometry().top(), controller.markdownView()->geometry().top());
    type(finder->findbar()->searchField(), QStringLiteral("ab"));
    EXPECT_EQ(finder->lastSearch(), QStringLiteral("ab"));
    EXPECT_EQ(finder->searchCount(), 2);
    finder->findbar()->done();
    EXPECT_FALSE(finder->isFindbarVisible());
    controller.togglePreview();
}
