// The main menu's editor commands (the Format menu), the preview focus command and the Help
// menu's what's-new item, used the way a person uses them: through the real menus of the main
// window, with the focus where the person put it.
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "app/AppDelegate.h"
#include "app/AppSession.h"
#include "app/MainAppWindow.h"
#include "app/MainInterface.h"
#include "app/QYMainWindowController.h"
#include "app/whatsnew/WhatsNewWindowController.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"
#include "library/QYSnippet.h"
#include "markdown/UI/QYMarkdownView.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/MenuBarKeys.h"
#include "platform/appkit/MenuCommandRouter.h"
#include "platform/appkit/TextFinder.h"
#include "snippetview/QYSnippetViewController.h"
#include "tests/app/AppTestSupport.h"
#include "tests/common/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <gtest/gtest.h>

using namespace apptest;
using platform::MenuCommandRouter;

namespace {

class EditorMenus : public ::testing::Test {
protected:
    void SetUp() override {
        AppDelegate::initialize();
        keepSharedSessionOffline();
        QYUserDefaults::standardUserDefaults().setShowSidebar(true);
        QYUserDefaults::standardUserDefaults().setEnablesPreviewer(false);
    }
    void TearDown() override {
        QYUserDefaults::standardUserDefaults().setEnablesPreviewer(false);
        platform::Application::shared().setDelegate(nullptr);
    }

    // The command items of the menu and its submenus, each submenu validated as it would be when
    // the person opens it.
    static QList<QAction*> openAndCollect(QMenu* menu) {
        emit menu->aboutToShow();
        QList<QAction*> items;
        for (QAction* item : menu->actions()) {
            if (item->menu())
                items += openAndCollect(item->menu());
            else if (!item->objectName().isEmpty())
                items.append(item);
        }
        return items;
    }
    static void close(QMenu* menu) {
        for (QAction* item : menu->actions())
            if (item->menu())
                close(item->menu());
        emit menu->aboutToHide();
    }

    // A one-fragment snippet of the library, shown in the snippet view with its editor focused.
    static QYSyntaxHighlightedTextView* show(QYDataCenter& store, QYSnippetViewController* view,
                                             const QString& language, const QString& content) {
        auto snippet = std::make_shared<QYSnippet>(QStringLiteral("Menus"), QString());
        auto part = std::make_shared<QYSnippetPart>(QStringLiteral("Fragment"), snippet->UUID());
        part->setLanguage(QYLanguage::languageWithIdentifier(language));
        part->setContent(content);
        snippet->setParts({part});
        store.addSnippet(snippet);
        view->loadSnippet(snippet, 0);
        QYSyntaxHighlightedTextView* editor = view->editor();
        editor->setFocus(Qt::OtherFocusReason);
        testsupport::waitUntil([&] { return editor->window()->focusWidget() == editor; });
        return editor;
    }
};

const QStringList editorCommands{
    QStringLiteral("convertIndentationToSpaces"),
    QStringLiteral("convertIndentationToTabs"),
    QStringLiteral("stripTrailingWhitespace"),
    QStringLiteral("duplicateSelectedLines"),
};

} // namespace

TEST_F(EditorMenus, TheFormatMenuSendsMarkdownCommandsToAMarkdownEditorAndTextCommandsToAnyEditor) {
    TestLibrary library;
    AppDelegate delegate(nullptr);
    platform::Application::shared().setDelegate(&delegate);
    Loaded loaded(delegate);
    QMenu* format = menuTitled(loaded.window->menuBar(), QStringLiteral("Format"));
    ASSERT_NE(format, nullptr);

    // Every Markdown command by its number, and the four text commands.
    QMap<int, QAction*> markdown;
    QMap<QString, QAction*> text;
    for (QAction* item : openAndCollect(format)) {
        if (item->objectName() == QLatin1String("performMarkdownFormatAction"))
            markdown.insert(item->property("tag").toInt(), item);
        else if (editorCommands.contains(item->objectName()))
            text.insert(item->objectName(), item);
    }
    close(format);
    QList<int> tags;
    for (int tag = 1; tag <= 11; ++tag)
        tags.append(tag);
    for (int tag = 101; tag <= 106; ++tag)
        tags.append(tag);
    for (int tag = 1001; tag <= 1007; ++tag)
        tags.append(tag);
    ASSERT_EQ(markdown.keys(), tags);
    ASSERT_EQ(text.size(), editorCommands.size());
    EXPECT_EQ(markdown.value(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+B")));
    EXPECT_EQ(platform::MenuBarKeys::shownMenuText(markdown.value(102)->text()), QStringLiteral("Heading 2"));

    // A Markdown fragment in focus: all of them are on, and a heading goes in front of the line.
    QYSnippetViewController* view = delegate.snippetViewController();
    QYSyntaxHighlightedTextView* editor =
        show(library.store(), view, QStringLiteral("MarkdownLexer"), QStringLiteral("Title\nbody  \n"));
    ASSERT_EQ(loaded.window->focusWidget(), editor);
    openAndCollect(format);
    for (QAction* item : markdown)
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    for (QAction* item : text)
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    close(format);
    editor->setSelectedRange({0, 0});
    markdown.value(102)->trigger();
    EXPECT_EQ(editor->string(), QStringLiteral("## Title\nbody  \n"));
    EXPECT_EQ(editor->undoActionName(), QStringLiteral("Heading 2"));
    markdown.value(1)->trigger();
    EXPECT_EQ(editor->string(), QStringLiteral("## **Title**\nbody  \n"));

    // A code fragment: the Markdown commands are off and refused, the text commands work.
    editor = show(library.store(), view, QStringLiteral("PythonLexer"), QStringLiteral("x = 1   \ny = 2\n"));
    openAndCollect(format);
    for (QAction* item : markdown)
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    for (QAction* item : text)
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    close(format);
    markdown.value(101)->trigger();
    EXPECT_EQ(editor->string(), QStringLiteral("x = 1   \ny = 2\n"));
    text.value(QStringLiteral("stripTrailingWhitespace"))->trigger();
    EXPECT_EQ(editor->string(), QStringLiteral("x = 1\ny = 2\n"));
    EXPECT_EQ(editor->undoActionName(), QStringLiteral("Strip Trailing Whitespace"));
    editor->setSelectedRange({0, 0});
    text.value(QStringLiteral("duplicateSelectedLines"))->trigger();
    EXPECT_EQ(editor->string(), QStringLiteral("x = 1\nx = 1\ny = 2\n"));

    // Away from the editor nothing of the Format menu answers.
    editor->clearFocus();
    ASSERT_NE(MenuCommandRouter::chainStart(loaded.window.get()), editor);
    openAndCollect(format);
    for (QAction* item : markdown)
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    for (QAction* item : text)
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    close(format);
}

TEST_F(EditorMenus, MoveFocusToPreviewIsOnWhileThePreviewShowsAndPutsTheFocusThere) {
    TestLibrary library;
    AppDelegate delegate(nullptr);
    platform::Application::shared().setDelegate(&delegate);
    Loaded loaded(delegate);
    QMenu* viewMenu = menuTitled(loaded.window->menuBar(), QStringLiteral("View"));
    ASSERT_NE(viewMenu, nullptr);
    QAction* toPreview = nullptr;
    for (QAction* item : viewMenu->actions())
        if (item->objectName() == QLatin1String("moveFocusToPreviewer"))
            toPreview = item;
    ASSERT_NE(toPreview, nullptr);
    EXPECT_EQ(toPreview->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+4")));

    QYSnippetViewController* view = delegate.snippetViewController();
    show(library.store(), view, QStringLiteral("MarkdownLexer"), QStringLiteral("# Title\n"));
    ASSERT_FALSE(view->isPreviewerVisible());
    openAndCollect(viewMenu);
    EXPECT_FALSE(toPreview->isEnabled());
    close(viewMenu);

    view->togglePreview();
    ASSERT_TRUE(view->isPreviewerVisible());
    openAndCollect(viewMenu);
    EXPECT_TRUE(toPreview->isEnabled());
    close(viewMenu);
    toPreview->trigger();
    EXPECT_TRUE(testsupport::waitUntil([&] { return view->hasFocusOnPreviewer(); }));
    view->togglePreview();
}

TEST_F(EditorMenus, HelpWhatsNewOpensTheWhatsNewSheetOnTheMainWindow) {
    AppDelegate delegate(nullptr);
    platform::Application::shared().setDelegate(&delegate);
    Loaded loaded(delegate);
    QMenu* help = delegate.helpMenu();
    ASSERT_NE(help, nullptr);
    QAction* whatsNew = nullptr;
    for (QAction* item : help->actions())
        if (platform::MenuBarKeys::shownMenuText(item->text()) == QStringLiteral("What's New"))
            whatsNew = item;
    ASSERT_NE(whatsNew, nullptr);
    // It works without a library, as the rest of the Help menu does.
    ASSERT_FALSE(QYDataCenter::hasValidLibrary());
    emit help->aboutToShow();
    EXPECT_TRUE(whatsNew->isEnabled());
    emit help->aboutToHide();

    whatsNew->trigger();
    WhatsNewWindowController* sheet = AppSession::shared().whatsNewWindowController();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), loaded.window.get());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(sheet->viewModel().has_value());
    EXPECT_FALSE(sheet->viewModel()->rows.empty());
    // Asked again while it is up, the same sheet stays.
    whatsNew->trigger();
    EXPECT_EQ(AppSession::shared().whatsNewWindowController(), sheet);
    QPointer<WhatsNewWindowController> guard(sheet);
    sheet->dismiss();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !guard || !guard->isVisible(); }));
}

TEST_F(EditorMenus, TheFindSubmenuActsOnTheFocusedEditorOnly) {
    TestLibrary library;
    AppDelegate delegate(nullptr);
    platform::Application::shared().setDelegate(&delegate);
    Loaded loaded(delegate);
    QMenu* edit = menuTitled(loaded.window->menuBar(), QStringLiteral("Edit"));
    ASSERT_NE(edit, nullptr);
    QMap<int, QAction*> find;
    for (QAction* item : openAndCollect(edit))
        if (item->objectName() == QLatin1String("performFindPanelAction"))
            find.insert(item->property("tag").toInt(), item);
    close(edit);
    ASSERT_EQ(find.keys(), (QList<int>{1, 2, 3, 7, 12}));

    QYSnippetViewController* view = delegate.snippetViewController();
    QYSyntaxHighlightedTextView* editor =
        show(library.store(), view, QStringLiteral("PythonLexer"), QStringLiteral("a = 1\nb = a\n"));
    ASSERT_EQ(loaded.window->focusWidget(), editor);
    openAndCollect(edit);
    EXPECT_TRUE(find.value(1)->isEnabled());  // Find…
    EXPECT_TRUE(find.value(12)->isEnabled()); // Find and Replace…
    EXPECT_FALSE(find.value(2)->isEnabled()); // nothing to find yet
    EXPECT_FALSE(find.value(7)->isEnabled()); // nothing selected
    close(edit);
    editor->setSelectedRange({0, 1});
    openAndCollect(edit);
    ASSERT_TRUE(find.value(7)->isEnabled());
    close(edit);
    find.value(7)->trigger(); // Use Selection for Find
    find.value(1)->trigger(); // Find…
    platform::TextFinder* finder = editor->textFinder();
    ASSERT_TRUE(finder->isFindBarVisible());
    EXPECT_EQ(finder->searchString(), QStringLiteral("a"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return finder->isSearchComplete(); }));
    EXPECT_EQ(finder->matches().size(), 2u);

    // Away from the editor (the preview hidden) the find commands are off.
    editor->clearFocus();
    loaded.window->setFocus();
    openAndCollect(edit);
    for (QAction* item : find)
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    close(edit);
}
