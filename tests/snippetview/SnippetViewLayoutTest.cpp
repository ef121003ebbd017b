// The snippet view's layout: the notes area and its links, the title, the status bar, the tabs,
// the help about the preview, the full-screen indent and the themed controls.

#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "snippetview/Controls/QYNonPressableButton.h"
#include "snippetview/Controls/QYSnippetTitleField.h"
#include "snippetview/Controls/QYSplitView.h"
#include "snippetview/QYPartSelectorView.h"
#include "snippetview/QYSnippetNotesView.h"
#include "snippetview/QYSnippetViewController.h"
#include "tests/snippetview/SnippetViewTestSupport.h"
#include "themes/Theme.h"

#include <QLayout>
#include <QFrame>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace snippetviewtest;

namespace {

class SnippetViewLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerDefaultUserDefaults();
        QYUserDefaults::standardUserDefaults().setEnablesPreviewer(false);
        QYUserDefaults::standardUserDefaults().setPreviewerMode(1);
        // The one-time help stays out of the way unless a test asks for it.
        SuppressibleAlertDefaults::shared().setPreviewHelp(true);
    }
    std::unique_ptr<QYSnippetViewController> makeController(bool shown = true) {
        auto controller = std::make_unique<QYSnippetViewController>();
        controller->setSnippetStoreHandler([](const QYSnippetList&) {});
        controller->resize(700, 500);
        if (shown)
            controller->show();
        return controller;
    }
    static QYSnippet::Ptr markdownSnippet(const QString& content) {
        const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Doc"), 1, 1);
        snippet->parts().first()->setLanguage(
            QYLanguage::languageWithIdentifier(QStringLiteral("MarkdownLexer")));
        snippet->parts().first()->setContent(content);
        return snippet;
    }
};

void clickAt(QWidget* widget, const QPoint& point) {
    QMouseEvent press(QEvent::MouseButtonPress, point, widget->mapToGlobal(point), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, widget->mapToGlobal(point), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

} // namespace

// A note loaded before the view has its size (as at a restart) fits once the view is shown, with
// no scroller, and the area follows the view's width.
TEST_F(SnippetViewLayoutTest, NotesAreaFitsItsNoteAndFollowsTheWidth) {
    auto controller = makeController(false);
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Noted"), 1);
    snippet->parts()[0]->setNote(QStringLiteral("first line of the note\nsecond line\nthird line"));
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == snippet; }));
    controller->show();
    QYSnippetNotesView* notes = controller->notesView();
    const int lineHeight = notes->fontMetrics().lineSpacing();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return controller->notesContainerHeight() >= 3 * lineHeight + 16; }));
    testsupport::processEvents();
    EXPECT_EQ(notes->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(notes->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    const int wide = controller->notesContainerHeight();

    // A long line wraps in a narrow view: the area grows with it, and shrinks back.
    snippet->parts()[0]->setNote(QStringLiteral("word ").repeated(30));
    controller->selectSnippetPartAtIndex(0);
    const int twoLines = controller->notesContainerHeight();
    controller->resize(320, 500);
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->notesContainerHeight() > twoLines; }));
    EXPECT_LE(controller->notesContainerHeight(), 121);
    controller->resize(700, 500);
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->notesContainerHeight() == twoLines; }));
    EXPECT_LT(twoLines, wide);
}

TEST_F(SnippetViewLayoutTest, NotesLinksAreFoundShownAndOpenedByAClick) {
    auto controller = makeController();
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Linked"), 1);
    snippet->parts()[0]->setNote(QStringLiteral("docs: https://example.com/a and file:///etc/passwd"));
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == snippet; }));
    QYSnippetNotesView* notes = controller->notesView();
    // Only the web address: a file URL never becomes something a click launches.
    ASSERT_EQ(notes->links().size(), 1);
    EXPECT_EQ(notes->links().first().second, QUrl(QStringLiteral("https://example.com/a")));
    EXPECT_EQ(notes->links().first().first, (platform::Range{6, 21}));
    EXPECT_EQ(notes->extraSelections().size(), 1);

    QList<QUrl> opened;
    notes->setLinkOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    QTextCursor cursor(notes->document());
    cursor.setPosition(10);
    const QPoint onLink = notes->cursorRect(cursor).center();
    clickAt(notes->viewport(), onLink);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});
    cursor.setPosition(2);
    clickAt(notes->viewport(), notes->cursorRect(cursor).center());
    EXPECT_EQ(opened.size(), 1);

    // Typing finds new links; the next fragment's notes replace them.
    notes->moveCursor(QTextCursor::End);
    type(notes, QStringLiteral(" www.example.org"));
    EXPECT_EQ(notes->links().size(), 2);
    snippet->parts()[0]->setNote(QStringLiteral("no links"));
    controller->selectSnippetPartAtIndex(0);
    EXPECT_TRUE(notes->links().isEmpty());
    EXPECT_TRUE(notes->extraSelections().isEmpty());
}

// Text typed right after a link, on its line or the next, is drawn as plain text.
TEST_F(SnippetViewLayoutTest, NotesLinkStyleEndsWithTheLink) {
    auto controller = makeController();
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Linked"), 1);
    snippet->parts()[0]->setNote(QStringLiteral("see https://example.com/a"));
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == snippet; }));
    QYSnippetNotesView* notes = controller->notesView();
    notes->moveCursor(QTextCursor::End);
    type(notes, QStringLiteral(" and then"));
    QKeyEvent newline(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(notes, &newline);
    ASSERT_EQ(notes->document()->blockCount(), 2);
    type(notes, QStringLiteral("next line"));
    ASSERT_EQ(notes->links().size(), 1);
    ASSERT_EQ(notes->extraSelections().size(), 1);
    const QTextCursor drawn = notes->extraSelections().first().cursor;
    EXPECT_EQ(drawn.selectionStart(), 4);
    EXPECT_EQ(drawn.selectionEnd(), 4 + 21);
}

// The caret column counts a tab as the tab size, whoever moves the caret.
TEST_F(SnippetViewLayoutTest, StatusBarColumnCountsTabsAsTheEditorDoes) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QYUserDefaults::standardUserDefaults().setTabSize(4);
    auto controller = makeController();
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Tabs"), 1);
    snippet->parts()[0]->setContent(QStringLiteral("a\tb\nxy"));
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == snippet; }));
    EXPECT_EQ(controller->lineAndColumnText(), QStringLiteral("Line 1, Column 1"));
    QTextCursor cursor = controller->editorView()->textCursor();
    cursor.setPosition(3);
    controller->editorView()->setTextCursor(cursor);
    EXPECT_EQ(controller->lineAndColumnText(), QStringLiteral("Line 1, Column 7"));
    cursor.setPosition(6);
    controller->editorView()->setTextCursor(cursor);
    EXPECT_EQ(controller->lineAndColumnText(), QStringLiteral("Line 2, Column 3"));
}

TEST_F(SnippetViewLayoutTest, ALongTitleShowsItsBeginning) {
    auto controller = makeController();
    controller->resize(320, 500);
    const QString title = QStringLiteral("snippet 00 alpha with a title far too long for the field");
    const QYSnippet::Ptr snippet = makeSnippet(title, 1);
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == snippet; }));
    QYSnippetTitleField* field = controller->titleField();
    ASSERT_LT(field->width(), field->fontMetrics().horizontalAdvance(title));
    // The caret (and so the scrolled text) at the first letter, not at the end.
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_LT(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), 8);
}

TEST_F(SnippetViewLayoutTest, TheSelectedTabIsScrolledIntoView) {
    auto controller = makeController();
    controller->resize(400, 500);
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Many"), 8);
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == snippet; }));
    QYPartSelectorView* selector = controller->partSelectorView();
    auto* area = qobject_cast<QScrollArea*>(selector->parentWidget()->parentWidget());
    ASSERT_TRUE(area);
    controller->selectSnippetPartAtIndex(7);
    const QRect last = selector->rectOfColumn(7);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const int left = area->horizontalScrollBar()->value();
        return left > 0 && last.left() >= left && last.right() <= left + area->viewport()->width() + 3;
    }));
    controller->selectSnippetPartAtIndex(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return area->horizontalScrollBar()->value() == 0; }));
}

// A Markdown fragment shown only as a preview starts in the editor when the snippet is new or
// just became Markdown; the setting keeps what the user chose.
TEST_F(SnippetViewLayoutTest, NewOrNewlyMarkdownFragmentsLeavePreviewOnlyMode) {
    QYUserDefaults::standardUserDefaults().setEnablesPreviewer(true);
    QYUserDefaults::standardUserDefaults().setPreviewerMode(0);
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Python"), 1);
    {
        auto controller = makeController();
        select({snippet});
        ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == snippet; }));
        EXPECT_TRUE(controller->previewerEnabled());
        snippet->parts()[0]->setLanguage(QYLanguage::languageWithIdentifier(QStringLiteral("MarkdownLexer")));
        QYMulticastDelegateHandler::globalHandler().noteSnippetsLanguageChanged({snippet}, nullptr);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !controller->previewerEnabled(); }));
        EXPECT_TRUE(controller->isEditorVisible());
        EXPECT_FALSE(controller->isPreviewerVisible());
    }
    {
        auto controller = makeController();
        const QYSnippet::Ptr added = markdownSnippet(QString());
        select({added});
        ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == added; }));
        ASSERT_TRUE(controller->previewerEnabled());
        QYMulticastDelegateHandler::globalHandler().noteSnippetAdded(added, nullptr);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !controller->previewerEnabled(); }));
        EXPECT_TRUE(controller->isEditorVisible());
        EXPECT_TRUE(controller->titleField()->isEditable());
    }
    EXPECT_TRUE(QYUserDefaults::standardUserDefaults().enablesPreviewer());
    EXPECT_EQ(QYUserDefaults::standardUserDefaults().previewerMode(), 0);
}

TEST_F(SnippetViewLayoutTest, PreviewHelpShowsOnceForTheFirstMarkdownWithText) {
    SuppressibleAlertDefaults::shared().setPreviewHelp(false);
    auto controller = makeController();
    QYNonPressableButton* anchor = controller->previewTooltipAnchorButton();
    ASSERT_TRUE(anchor);
    // Code, or Markdown of ten characters or less, shows no help.
    select({makeSnippet(QStringLiteral("Code"), 1)});
    EXPECT_TRUE(anchor->isHidden());
    select({markdownSnippet(QStringLiteral("# Short"))});
    EXPECT_FALSE(anchor->isHidden());
    testsupport::processEvents(std::chrono::milliseconds(700));
    EXPECT_FALSE(controller->previewHelpPopover());
    EXPECT_FALSE(SuppressibleAlertDefaults::shared().previewHelp());

    // The user's click on the anchor does nothing; the program's click shows the help.
    clickAt(anchor, QPoint(0, anchor->height() / 2));
    EXPECT_FALSE(controller->previewHelpPopover());
    select({markdownSnippet(QStringLiteral("# A heading\n\nWith some text."))});
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return controller->previewHelpPopover() && controller->previewHelpPopover()->isVisible(); }));
    EXPECT_TRUE(SuppressibleAlertDefaults::shared().previewHelp());
    // Any key press puts it away.
    type(controller->editorView(), QStringLiteral("x"));
    EXPECT_FALSE(controller->previewHelpPopover()->isVisible());

    // Shown once: the next view has no anchor.
    auto next = makeController();
    EXPECT_FALSE(next->previewTooltipAnchorButton());
}

// A view that cannot show the help keeps it: the flag is only spent once the help is seen.
TEST_F(SnippetViewLayoutTest, PreviewHelpIsKeptWhileItsAnchorCannotBeSeen) {
    SuppressibleAlertDefaults::shared().setPreviewHelp(false);
    auto controller = makeController(false);
    select({markdownSnippet(QStringLiteral("# A heading\n\nWith some text."))});
    testsupport::processEvents(std::chrono::milliseconds(700));
    EXPECT_FALSE(SuppressibleAlertDefaults::shared().previewHelp());
    EXPECT_FALSE(controller->previewHelpPopover());

    controller->show();
    select({markdownSnippet(QStringLiteral("# Another heading\n\nWith more text."))});
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return controller->previewHelpPopover() && controller->previewHelpPopover()->isVisible(); }));
    EXPECT_TRUE(SuppressibleAlertDefaults::shared().previewHelp());
}

// The help stays at the preview button while the window moves and while a resize moves the button.
TEST_F(SnippetViewLayoutTest, PreviewHelpGoesWithItsWindow) {
    SuppressibleAlertDefaults::shared().setPreviewHelp(false);
    auto controller = makeController();
    controller->move(100, 100);
    select({markdownSnippet(QStringLiteral("# A heading\n\nWith some text."))});
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return controller->previewHelpPopover() && controller->previewHelpPopover()->isVisible(); }));
    QFrame* help = controller->previewHelpPopover();
    QToolButton* button = controller->previewButton();
    // The help's bottom right corner sits 4 pixels above the button's top right corner.
    const auto atTheButton = [&] {
        const QPoint corner = button->mapToGlobal(QPoint(button->width(), 0));
        return help->isVisible() && help->geometry().right() + 1 == corner.x() &&
               help->geometry().bottom() + 1 + 4 == corner.y();
    };
    ASSERT_TRUE(atTheButton());

    const QPoint before = help->pos();
    controller->move(160, 130);
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->pos() == QPoint(160, 130); }));
    EXPECT_TRUE(testsupport::waitUntil(atTheButton));
    EXPECT_EQ(help->pos(), before + QPoint(60, 30));

    // A wider and taller window takes the button, at its bottom right, further right and down.
    const QPoint buttonBefore = button->mapToGlobal(QPoint());
    controller->resize(controller->width() + 80, controller->height() + 50);
    ASSERT_TRUE(testsupport::waitUntil([&] { return button->mapToGlobal(QPoint()) != buttonBefore; }));
    EXPECT_TRUE(testsupport::waitUntil(atTheButton));
}

TEST_F(SnippetViewLayoutTest, StandaloneTitleStartsNearTheEdgeInAndOutOfFullScreen) {
    // The window manager's title bar is above the content: no room is kept for one at the left.
    QWidget window;
    auto* controller = new QYSnippetViewController(&window, true);
    window.resize(700, 500);
    window.show();
    testsupport::processEvents();
    EXPECT_EQ(controller->snippetTitleLeftSpace(), 18);
    window.setWindowState(Qt::WindowFullScreen);
    testsupport::processEvents();
    EXPECT_EQ(controller->snippetTitleLeftSpace(), 18);
    window.setWindowState(Qt::WindowNoState);
    testsupport::processEvents();
    EXPECT_EQ(controller->snippetTitleLeftSpace(), 18);
    EXPECT_EQ(
        controller->findChild<QWidget*>(QStringLiteral("snippetHeader"))->layout()->contentsMargins().left(),
        18);

    // The main window's title never moves.
    QWidget mainWindow;
    auto* main = new QYSnippetViewController(&mainWindow, false);
    mainWindow.show();
    mainWindow.setWindowState(Qt::WindowFullScreen);
    testsupport::processEvents();
    EXPECT_EQ(main->snippetTitleLeftSpace(), 12);
}

TEST_F(SnippetViewLayoutTest, ThemedControls) {
    // Dividers in the theme's section divider colour, drawn on the one-pixel line only.
    QYSplitView split;
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.resize(200, 50);
    EXPECT_EQ(QYSplitView::dividerColor(), Theme::current()->sectionDividerColor().toQColor());
    EXPECT_EQ(split.handleWidth(), 1);
    const QImage image = split.grab().toImage();
    const QSplitterHandle* handle = split.handle(1);
    EXPECT_EQ(image.pixelColor(handle->geometry().center().x(), 25).rgb(), QYSplitView::dividerColor().rgb());

    // The title's selection in the theme's selected-text colour once editing starts.
    auto controller = makeController();
    select({makeSnippet(QStringLiteral("Title"), 1)});
    controller->titleField()->beginEditing();
    const ThemeTextAttributes selected = Theme::current()->selectedTextAttributes();
    const QColor expected = selected.backgroundColor
                                ? selected.backgroundColor->toQColor()
                                : Theme::current()->selectedTextBackgroundColor().toQColor();
    EXPECT_EQ(controller->titleField()->palette().color(QPalette::Active, QPalette::Highlight), expected);

    // A button the mouse cannot press sends nothing and takes no focus.
    QYNonPressableButton button;
    button.resize(40, 20);
    button.show();
    int clicked = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicked; });
    clickAt(&button, QPoint(10, 10));
    EXPECT_EQ(clicked, 0);
    EXPECT_FALSE(button.isDown());
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    button.click();
    EXPECT_EQ(clicked, 1);
}
