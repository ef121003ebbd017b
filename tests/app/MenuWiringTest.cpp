// The menus of the main window as the program builds them: every name an item is dispatched by
// reaches a method, each item is enabled as the window's state asks, every enabled item runs
// without a warning, and the keys and links that reach fragments, languages and the search work.
#include "QuilleryKit/AppShell/ExternalURLLauncher.h"
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "app/AppDelegate.h"
#include "app/MainAppWindow.h"
#include "app/MainInterface.h"
#include "app/QYMainWindowController.h"
#include "browser/QYContentListTableView.h"
#include "browser/QYContentListViewController.h"
#include "browser/QYOutlineView.h"
#include "browser/QYSidebarViewController.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"
#include "library/QYSnippet.h"
#include "markdown/UI/QYMarkdownView.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/MenuCommandRouter.h"
#include "platform/appkit/TextFinder.h"
#include "search/UI/QYSearchView.h"
#include "snippetview/ComboMenu/ComboMenuItem.h"
#include "snippetview/QYPartSelectorView.h"
#include "snippetview/QYSnippetViewController.h"
#include "snippetview/QYStandaloneSnippetWindow.h"
#include "snippetview/QYStandaloneSnippetWindowController.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/WiringSupport.h"
#include "tests/common/TestSupport.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <QTextCursor>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <set>
#include <utility>

using namespace apptest;
// Inside the helpers' namespace: the test files are built together, and other files have
// helpers of the same names.
namespace wiring {
using platform::MenuCommandRouter;

namespace {

// Items opening a dialog, a sheet, a window or a page, or ending the program: not triggered here.
bool opensSomethingElse(const QAction* item) {
    static const std::set<QString> names{"showAboutWindow", "openPreferences",  "restoreFromBackup",
                                         "browseBackups",   "openImportWindow", "openExportWindow",
                                         "submitFeedback",  "reviewOnAppStore", "installAlfredWorkflow",
                                         "terminate",       "openWithTag",      "changeFont",
                                         "print",           "exportAsHtml",     "exportHTML",
                                         "deleteFragment",  "deletePart",       "performMiniaturize",
                                         "performZoom",     "showWhatsNew",
                                         "openInNewWindow", "delete",           "createGist",
                                         "updateGist",      "unlinkWithGitHub", "openInGitHub",
                                         "addSmartGroup",   "editSmartGroup",   "changeIcon",
                                         "shareSnippet"};
    if (names.count(selectorOf(item)))
        return true;
    // The Font item of the more menu opens the font panel.
    return selectorOf(item) == QLatin1String("zoomEditor") &&
           tagOf(item) == QYSnippetViewController::ZoomFontPanel;
}

class MenuWiring : public WiringFixture {
protected:
    // Every menu a person reaches in the main window: the menu bar's, the search options, the
    // list's, sidebar's, fragment selector's and editor's context menus and the snippet view's
    // Add and More menus.
    QList<MenuSource> menus() const {
        QList<MenuSource> sources;
        for (QAction* item : menuBar()->actions())
            if (item->menu())
                sources.append(shownMenu(shownText(item), item->menu()));
        sources.append(shownMenu(QStringLiteral("Search Options"), list()->searchOptionsMenu()));
        QYContentListTableView* table = list()->tableView();
        const QList<int> rows = list()->selectedRows();
        const QPoint listPoint = rows.isEmpty()
                                     ? QPoint(10, table->viewport()->height() - 2)
                                     : table->visualRect(table->model()->index(rows.first(), 0)).center();
        sources.append(poppedUpMenu(QStringLiteral("List"), [table, listPoint] {
            emit table->customContextMenuRequested(listPoint);
        }));
        // The sidebar's menu on the first folder: most of its items apply there.
        QYOutlineView* outline = sidebar()->outlineView();
        const QList<QYCategoryNode::Ptr> folders = sidebar()->foldersNode()->childNodes();
        const QModelIndexList folder = outline->indexesForItems(folders.mid(0, 1));
        const QPoint sidebarPoint = folder.isEmpty() ? QPoint(5, outline->viewport()->height() - 2)
                                                     : outline->visualRect(folder.first()).center();
        sources.append(poppedUpMenu(QStringLiteral("Sidebar"), [outline, sidebarPoint] {
            emit outline->customContextMenuRequested(sidebarPoint);
        }));
        QYSnippetViewController* snippetView = view();
        if (snippetView->displayedSnippet()) {
            sources.append(shownMenu(QStringLiteral("Add"), snippetView->addMenu()));
            sources.append(shownMenu(QStringLiteral("More"), snippetView->moreMenu()));
            QYSyntaxHighlightedTextView* editor = snippetView->editor();
            sources.append(poppedUpMenu(QStringLiteral("Editor"), [editor] {
                const QPoint at(5, 5);
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, editor->viewport()->mapToGlobal(at));
                QCoreApplication::sendEvent(editor->viewport(), &event);
            }));
            QYPartSelectorView* selector = snippetView->partSelectorView();
            if (snippetView->isPartSelectorVisible())
                sources.append(poppedUpMenu(QStringLiteral("Fragments"), [selector] {
                    const QPoint at = selector->rectOfColumn(0).center();
                    QContextMenuEvent event(QContextMenuEvent::Mouse, at, selector->mapToGlobal(at));
                    QCoreApplication::sendEvent(selector, &event);
                }));
        }
        return sources;
    }

};

} // namespace

// Every command of the program has a performer: the delegate, a window, the snippet view, the
// editor, the sidebar, the list or the preview declares it. A command nobody performs would leave
// its items disabled for good.
TEST_F(MenuWiring, EveryCommandHasAPerformer) {
    show(m_markdown);
    QAction mode;
    mode.setProperty("representedObject", 1);
    view()->updateMarkdownPreviewModeAndStartPreviewIfNecessary(&mode);
    ASSERT_TRUE(testsupport::waitUntil([this] { return view()->isPreviewerVisible() && view()->markdownView(); }));
    auto* standalone = new QYStandaloneSnippetWindowController();
    standalone->showWindowWithSnippet(m_code, QPoint(40, 40), nullptr);
    const QList<platform::CommandResponder*> responders{
        m_delegate.get(),
        qobject_cast<MainAppWindow*>(m_window.get()),
        qobject_cast<QYStandaloneSnippetWindow*>(standalone->window()),
        view(),
        view()->editor(),
        view()->markdownView(),
        sidebar(),
        list()};
    for (platform::CommandResponder* responder : responders)
        ASSERT_NE(responder, nullptr);
    // The commands of the views' own menus (the snippet view's add, more and fragment menus, the
    // sidebar's context menu): their items call their view directly and carry the id only so that
    // validation tells them apart.
    using platform::CommandId;
    const std::set<CommandId> ownMenuCommands{
        CommandId::OpenInNewWindow, CommandId::DetectLanguage,       CommandId::ZoomEditor,
        CommandId::ExportHTML,      CommandId::RenamePart,           CommandId::DeletePart,
        CommandId::MovePart,        CommandId::CopyFragmentLink,     CommandId::TogglePinWindowToTop,
        CommandId::SelectFileAttachments, CommandId::Rename,        CommandId::EditSmartGroup,
        CommandId::Duplicate,       CommandId::ChangeIcon,           CommandId::CreateShortcut,
        CommandId::SetDefaultLanguage, CommandId::SortOptionsDidUpdate};
    QStringList nobody;
    for (CommandId command : platform::allCommands()) {
        if (ownMenuCommands.count(command))
            continue;
        if (std::none_of(responders.begin(), responders.end(),
                         [&](platform::CommandResponder* r) { return r->respondsToCommand(command); }))
            nobody.append(QString(platform::commandName(command)));
    }
    EXPECT_TRUE(nobody.isEmpty()) << nobody.join(u' ').toStdString();

    // Every command item of the menu bar has a performer on the chain from the editor.
    focusEditor();
    QWidget* start = MenuCommandRouter::chainStart(m_window.get());
    QStringList unreached;
    for (QAction* top : menuBar()->actions())
        if (top->menu())
            withItems(shownMenu(shownText(top), top->menu()), [&](const QList<Item>& items) {
                for (const Item& item : items) {
                    const std::optional<platform::CommandId> command = platform::commandOf(item.action);
                    if (command && !MenuCommandRouter::shared().hasTarget(*command, start))
                        unreached.append(item.path);
                }
            });
    EXPECT_TRUE(unreached.isEmpty()) << unreached.join(u'\n').toStdString();
    // The language picker's rows all do something, but "No Search Result".
    for (const ComboMenuItem::Ptr& row : view()->itemsForTextInput(QString()))
        EXPECT_TRUE(row->isSeparatorItem() || row->hasAction()) << row->title().toStdString();
    standalone->window()->close();
}

// In each state of the window every menu is opened (so its preparation and validation run); the
// items that matter are compared with what the state asks, then every enabled item is chosen.
TEST_F(MenuWiring, EachStateEnablesWhatItShouldAndEveryEnabledItemRuns) {
    struct Expect {
        const char* selector;
        std::optional<int> tag;
        bool enabled;
        std::optional<bool> checked = {};
    };
    // Enabled whatever the state, while the main window is key and has no sheet.
    const QList<Expect> always{{"openImportWindow", {}, true},       {"openExportWindow", {}, true},
                               {"findInLibrary", {}, true},          {"moveFocusToSnippetsList", {}, true},
                               {"moveFocusToSidebar", {}, true},     {"insertFilter", {}, true},
                               {"updateSearchScope", 2, true, true}, {"updateSearchScope", 3, true, true},
                               {"updateSearchScope", 4, true, true}, {"addSnippet", {}, true}};
    const QList<Expect> noFragmentCommands{
        {"showNextFragment", {}, false}, {"showPreviousFragment", {}, false},
        {"renameFragment", {}, false},   {"deleteFragment", {}, false},
        {"moveFragmentLeft", {}, false}, {"moveFragmentRight", {}, false}};
    struct State {
        const char* name;
        std::function<void()> enter;
        QList<Expect> expects;
        int fragmentItems;                    // items of the Windows menu
        std::optional<bool> languagesEnabled; // every item of the language submenu
        QString checkedLanguage;
    };
    const QList<State> states{
        {"nothing selected",
         [this] {
             // A snippet shown first, so that the list has a selection to give up whatever a
             // command before changed.
             show(m_code);
             list()->tableView()->clearSelection();
             ASSERT_TRUE(testsupport::waitUntil([this] { return !view()->displayedSnippet(); }));
             list()->tableView()->setFocus();
         },
         noFragmentCommands + QList<Expect>{{"updateSearchScope", 1, true, true},
                                            {"addSnippetPart", {}, false},
                                            {"copyCurrentSnippet", {}, false},
                                            {"copyCurrentSnippetLink", {}, false},
                                            {"exportAsHtml", {}, false},
                                            {"moveFocusToPreviewer", {}, false}},
         0,
         false,
         {}},
        {"code snippet with two fragments, editor focused",
         [this] {
             show(m_code);
             focusEditor();
         },
         {{"updateSearchScope", 1, true, true},
          {"showNextFragment", {}, true},
          {"showPreviousFragment", {}, true},
          {"renameFragment", {}, true},
          {"deleteFragment", {}, true},
          {"moveFragmentLeft", {}, false},
          {"moveFragmentRight", {}, true},
          {"addSnippetPart", {}, true},
          {"copyCurrentSnippet", {}, true},
          {"copyCurrentSnippetLink", {}, true},
          {"exportAsHtml", {}, false},
          {"moveFocusToEditor", {}, true},
          {"moveFocusToPreviewer", {}, false}},
         2,
         true,
         QStringLiteral("PythonLexer")},
        {"Markdown fragment with its preview, editor focused",
         [this] {
             show(m_markdown);
             // A language chosen from a menu before is taken back.
             if (!view()->displayedPart()->language()->isMarkdown())
                 view()->setSyntaxColoringMode(QYLanguage::markdownLanguage());
             // Code beside its preview.
             QAction mode;
             mode.setProperty("representedObject", 1);
             view()->updateMarkdownPreviewModeAndStartPreviewIfNecessary(&mode);
             ASSERT_TRUE(testsupport::waitUntil([this] { return view()->isPreviewerVisible(); }));
             focusEditor();
         },
         noFragmentCommands + QList<Expect>{{"updateSearchScope", 1, true, true},
                                            {"exportAsHtml", {}, true},
                                            {"togglePreview", {}, true, true},
                                            {"moveFocusToEditor", {}, true},
                                            {"moveFocusToPreviewer", {}, true}},
         0, true, QYLanguage::MarkdownIdentifier},
        {"a search running",
         [this] {
             QYUserDefaults::standardUserDefaults().setSearchScopeTitleOnly(true);
             list()->beginSearch(QStringLiteral("Wiring"));
             ASSERT_TRUE(testsupport::waitUntil([this] { return list()->isSearching(); }));
             list()->beginSearch();
         },
         {{"updateSearchScope", 1, true, false}},
         -1,
         {},
         {}},
    };

    // What a chosen item may have changed and a state does not set itself.
    const auto prepare = [this](const State& state) {
        QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
        if (!settings.showSidebar())
            m_delegate->toggleSidebar(nullptr);
        settings.setSearchScopeTitleOnly(false);
        settings.setSearchIngoresCase(true);
        settings.setSearchUsesFuzzy(true);
        settings.setSearchArrangeByRelevance(true);
        activateMainWindow();
        state.enter();
    };
    Warnings warnings;
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        prepare(state);
        ASSERT_FALSE(HasFatalFailure());
        const QList<MenuSource> sources = menus();

        // What the state shows.
        // The items met, by name and tag (some menus delete their items when they close).
        std::set<std::pair<QString, int>> met;
        for (const MenuSource& source : sources)
            withItems(source, [&](const QList<Item>& items) {
                for (const Item& item : items) {
                    const auto check = [&](const Expect& expect) {
                        if (selectorOf(item.action) != QLatin1String(expect.selector) ||
                            (expect.tag && tagOf(item.action) != *expect.tag))
                            return;
                        EXPECT_EQ(item.action->isEnabled(), expect.enabled) << item.path.toStdString();
                        if (expect.checked)
                            EXPECT_EQ(item.action->isChecked(), *expect.checked) << item.path.toStdString();
                    };
                    for (const Expect& expect : always + state.expects)
                        check(expect);
                    met.insert({selectorOf(item.action), tagOf(item.action)});
                }
                if (source.name == QLatin1String("Window") && state.fragmentItems >= 0) {
                    const QList<QAction*> fragments = itemsNamed(items, QStringLiteral("switchToFragment"));
                    ASSERT_EQ(fragments.size(), state.fragmentItems);
                    for (qsizetype i = 0; i < fragments.size(); ++i) {
                        EXPECT_TRUE(fragments[i]->isEnabled());
                        EXPECT_EQ(fragments[i]->isChecked(), i == 0);
                        EXPECT_EQ(fragments[i]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
                    }
                }
                if (source.name == QLatin1String("Snippet") && state.languagesEnabled) {
                    const QList<QAction*> languages =
                        itemsNamed(items, QStringLiteral("setSyntaxColoringMode"));
                    ASSERT_GT(languages.size(), 1);
                    for (QAction* language : languages) {
                        EXPECT_EQ(language->isEnabled(), *state.languagesEnabled)
                            << language->text().toStdString();
                        EXPECT_EQ(language->isChecked(), language->data().toString() == state.checkedLanguage)
                            << language->text().toStdString();
                    }
                }
            });
        // Every item that matters was met.
        for (const Expect& expect : always + state.expects)
            EXPECT_TRUE(std::any_of(met.begin(), met.end(), [&](const std::pair<QString, int>& item) {
                return item.first == QLatin1String(expect.selector) &&
                       (!expect.tag || item.second == *expect.tag);
            })) << expect.selector;
        EXPECT_EQ(warnings.take(), QStringList());

        // Every enabled item, chosen the way a person does: the menu opened afresh, then the item.
        for (const MenuSource& source : sources) {
            QStringList paths;
            withItems(source, [&](const QList<Item>& items) {
                for (const Item& item : items)
                    paths.append(item.path);
            });
            for (const QString& path : paths) {
                prepare(state);
                ASSERT_FALSE(HasFatalFailure()) << path.toStdString();
                bool chosen = false;
                withItems(source, [&](const QList<Item>& items) {
                    for (const Item& item : items) {
                        if (item.path != path || !item.action->isEnabled() || opensSomethingElse(item.action))
                            continue;
                        item.action->trigger();
                        chosen = true;
                        break;
                    }
                });
                if (chosen)
                    settle();
                EXPECT_EQ(warnings.take(), QStringList()) << path.toStdString();
                // Anything a command left open (an inline editor, a find bar) goes before the next.
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (window->isVisible() && window != m_window.get() && !qobject_cast<QMenu*>(window) &&
                        window->isWindow() && window->windowType() != Qt::Desktop)
                        window->close();
            }
        }
    }
}

// The numbered fragment items of the Windows menu switch the main window's fragment (their keys
// reach the same item), and a link to a snippet shown in a window of its own switches that window.
TEST_F(MenuWiring, FragmentItemsAndLinksSwitchFragments) {
    Warnings warnings;
    show(m_code);
    focusEditor();
    QMenu* windows = m_delegate->windowsMenu();
    QAction* second = nullptr;
    withItems(shownMenu(QStringLiteral("Window"), windows), [&](const QList<Item>& items) {
        const QList<QAction*> fragments = itemsNamed(items, QStringLiteral("switchToFragment"));
        ASSERT_EQ(fragments.size(), 2);
        EXPECT_TRUE(fragments[1]->isEnabled());
        second = fragments[1];
    });
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->shortcut(), QKeySequence(QStringLiteral("Ctrl+2")));
    second->trigger();
    EXPECT_TRUE(testsupport::waitUntil([this] { return view()->displayedPartIndex() == 1; }));
    EXPECT_EQ(view()->displayedPart(), m_code->parts().at(1));

    // The same snippet in a window of its own, the main window in front.
    auto* standalone = new QYStandaloneSnippetWindowController();
    standalone->showWindowWithSnippet(m_code, QPoint(40, 40), nullptr);
    QYSnippetViewController* own = standalone->viewController();
    ASSERT_TRUE(testsupport::waitUntil([&] { return own->displayedSnippet() == m_code; }));
    ASSERT_EQ(own->displayedPartIndex(), 0);
    activateMainWindow();
    m_delegate->reallyHandleURLEventWithRequestString(
        QStringLiteral("quillery://snippet/%1/%2").arg(m_code->UUID(), m_code->parts().at(1)->UUID()));
    EXPECT_EQ(own->displayedPartIndex(), 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == standalone->window(); }));
    EXPECT_EQ(warnings.take(), QStringList());
}

// A language chosen from the main menu's language submenu becomes the shown fragment's language;
// Move Focus to Preview reaches the Markdown preview.
TEST_F(MenuWiring, TheLanguageSubmenuAndTheFocusCommandsReachTheSnippetView) {
    Warnings warnings;
    show(m_code);
    focusEditor();
    QMenu* languages = m_delegate->syntaxColoringMenu();
    QAction* plainText = nullptr;
    withItems(shownMenu(QStringLiteral("Language"), languages), [&](const QList<Item>& items) {
        for (QAction* item : itemsNamed(items, QStringLiteral("setSyntaxColoringMode")))
            if (item->data().toString() == QYLanguage::plainTextLanguage()->identifier())
                plainText = item;
    });
    ASSERT_NE(plainText, nullptr);
    ASSERT_TRUE(plainText->isEnabled());
    plainText->trigger();
    EXPECT_EQ(view()->displayedPart()->language()->identifier(),
              QYLanguage::plainTextLanguage()->identifier());
    EXPECT_EQ(m_code->parts().at(0)->language()->identifier(), QYLanguage::plainTextLanguage()->identifier());

    show(m_markdown);
    QAction mode;
    mode.setProperty("representedObject", 1);
    view()->updateMarkdownPreviewModeAndStartPreviewIfNecessary(&mode);
    ASSERT_TRUE(testsupport::waitUntil([this] { return view()->isPreviewerVisible(); }));
    QAction focusPreview;
    platform::setCommand(&focusPreview, platform::CommandId::MoveFocusToPreviewer);
    ASSERT_TRUE(m_delegate->validateMenuItem(&focusPreview));
    const int beeps = m_delegate->beepCount();
    m_delegate->moveFocusToPreviewer(&focusPreview);
    EXPECT_EQ(m_delegate->beepCount(), beeps);
    EXPECT_TRUE(testsupport::waitUntil([this] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == view()->markdownView() || view()->markdownView()->isAncestorOf(focus));
    }));
    EXPECT_EQ(warnings.take(), QStringList());
}

// Search links fill the list's search field, which starts the search.
TEST_F(MenuWiring, SearchLinksFillTheSearchField) {
    Warnings warnings;
    QYSearchView* field = list()->searchView();
    m_delegate->reallyHandleURLEventWithRequestString(QStringLiteral("quillery://search/Wiring%20Code"));
    EXPECT_EQ(field->searchKeyword(), QStringLiteral("Wiring Code"));
    EXPECT_TRUE(field->searchConstraints().isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([this] { return list()->isSearching(); }));
    EXPECT_TRUE(testsupport::waitUntil([this] { return list()->displayedSnippets().contains(m_code); }));
    EXPECT_FALSE(QYUserDefaults::standardUserDefaults().searchScopeTitleOnly());

    // With a query the scope is stored and the keyword (empty here) goes in after the tokens.
    m_delegate->reallyHandleURLEventWithRequestString(
        QStringLiteral("quillery://search/zebracorn?scope=TITLE"));
    EXPECT_EQ(field->searchKeyword(), QStringLiteral("zebracorn"));
    EXPECT_TRUE(QYUserDefaults::standardUserDefaults().searchScopeTitleOnly());
    // "zebracorn" is in the code, not in any title.
    EXPECT_TRUE(testsupport::waitUntil(
        [this] { return list()->isSearching() && list()->displayedSnippets().isEmpty(); }));
    EXPECT_EQ(warnings.take(), QStringList());
}

// The search options of the list's search field: check marks from the settings, a running search
// runs again when one changes, and Insert Filter opens the field's filter list.
TEST_F(MenuWiring, SearchOptionsChangeTheRunningSearch) {
    Warnings warnings;
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    settings.setSearchScopeTitleOnly(true);
    list()->beginSearch(QStringLiteral("zebracorn"));
    ASSERT_TRUE(testsupport::waitUntil([this] { return list()->isSearching(); }));
    EXPECT_TRUE(list()->displayedSnippets().isEmpty());
    const MenuSource options = shownMenu(QStringLiteral("Search Options"), list()->searchOptionsMenu());
    QAction* content = nullptr;
    QAction* filter = nullptr;
    withItems(options, [&](const QList<Item>& items) {
        for (int tag = 1; tag <= 4; ++tag) {
            const QList<QAction*> found = itemsNamed(items, QStringLiteral("updateSearchScope"), tag);
            ASSERT_EQ(found.size(), 1);
            EXPECT_TRUE(found[0]->isEnabled());
            // Tag 1 is checked when the search looks past the titles.
            EXPECT_EQ(found[0]->isChecked(), tag != 1);
        }
        content = itemsNamed(items, QStringLiteral("updateSearchScope"), 1).value(0);
        filter = itemsNamed(items, QStringLiteral("insertFilter")).value(0);
    });
    ASSERT_NE(content, nullptr);
    ASSERT_NE(filter, nullptr);
    content->trigger();
    EXPECT_FALSE(settings.searchScopeTitleOnly());
    EXPECT_TRUE(content->isChecked());
    EXPECT_TRUE(list()->displayedSnippets().contains(m_code));
    content->trigger();
    EXPECT_TRUE(settings.searchScopeTitleOnly());
    EXPECT_TRUE(list()->displayedSnippets().isEmpty());

    filter->trigger();
    EXPECT_TRUE(
        testsupport::waitUntil([this] { return list()->searchView()->hasActiveSearchCompletionWindow(); }));
    EXPECT_EQ(warnings.take(), QStringList());
}

// Every item of the main window's menu bar and of a snippet window's own menu bar is chosen the way a
// person does (its key pressed when it has one, else clicked; or from its menu opened again after
// Escape, slid onto, or reached with Alt and the arrows) in a state where it can act, and must change
// what its row of the table says. An item missing from the table fails the walk.
TEST_F(MenuWiring, EveryMenuBarItemDoesWhatItsRowSays) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    MenuBarEffects effects(*this);
    // The window being walked: its snippet view and editor.
    QYSnippetViewController*& current = effects.current;
    const auto editor = [&] { return current->editor(); };
    const auto effectOf = [&](const QAction* item) { return effects.effectOf(item); };

    // Puts the window into the state its items act in: the snippet's two fragments afresh, the
    // first shown, the editor focused; a history to go back in.
    const auto prepare = [&](bool markdown, bool keepHistory = false) {
        if (!settings.showSidebar())
            m_delegate->toggleSidebar(nullptr);
        settings.setUseSoftWrap(false);
        QYSnippet::Ptr snippet = markdown ? m_markdown : m_code;
        const QYSnippet::Ptr fresh =
            markdown ? makeSnippet(QString(), {{QStringLiteral("Notes"), QStringLiteral("# Title\n\nSome *text*.\n")}},
                                   QYLanguage::MarkdownIdentifier)
                     : makeSnippet(QString(), {{QStringLiteral("F1"), QStringLiteral("print('zebracorn one')\n")},
                                               {QStringLiteral("F2"), QStringLiteral("print('two')\n")}},
                                   QStringLiteral("PythonLexer"));
        QList<QYSnippetPart::Ptr> parts;
        for (const QYSnippetPart::Ptr& part : fresh->parts()) {
            auto copy = std::make_shared<QYSnippetPart>(part->title(), snippet->UUID());
            copy->setContent(part->content());
            copy->setLanguage(part->language());
            parts.append(copy);
        }
        snippet->setParts(parts);
        if (current == view()) {
            if (QApplication::activeWindow() != m_window.get())
                activateMainWindow();
            // A history to go back in: the other snippet, then this one.
            if (!keepHistory) {
                show(markdown ? m_code : m_markdown);
                show(snippet);
            }
        } else if (QApplication::activeWindow() != current->window()) {
            current->window()->activateWindow();
            testsupport::waitUntil([&] { return QApplication::activeWindow() == current->window(); });
        }
        current->loadSnippet(snippet, 0);
        if (markdown) {
            QAction mode;
            mode.setProperty("representedObject", 1);
            current->updateMarkdownPreviewModeAndStartPreviewIfNecessary(&mode);
            testsupport::waitUntil([&] { return current->isPreviewerVisible(); });
        }
        if (platform::TextFinder* finder = editor()->textFinder())
            finder->performAction(platform::TextFinder::HideFindInterface);
        current->switchFocusToEditor();
        testsupport::waitUntil([&] { return QApplication::focusWidget() == editor(); });
    };

    QStringList missing;
    QStringList failed;
    int chosen = 0;
    int opened = 0;
    // Items that did what they should once; the Markdown walk tries only the others.
    QSet<QString> done;
    const auto walk = [&](QMenuBar* bar, bool markdown, const QString& where) {
        prepare(markdown);
        QStringList paths;
        for (QAction* top : bar->actions())
            if (top->menu())
                withItems(shownMenu(shownText(top), top->menu()), [&](const QList<Item>& items) {
                    for (const Item& item : items)
                        if (platform::commandOf(item.action))
                            paths.append(item.path);
                });
        for (const QString& path : paths) {
            if (markdown && done.contains(path))
                continue;
            prepare(markdown, true);
            QPointer<QAction> action;
            const Effect* effect = nullptr;
            bool enabled = false;
            for (QAction* top : bar->actions())
                if (top->menu())
                    withItems(shownMenu(shownText(top), top->menu()), [&](const QList<Item>& items) {
                        for (const Item& item : items)
                            if (item.path == path) {
                                action = item.action;
                                effect = effectOf(item.action);
                                enabled = item.action->isEnabled();
                            }
                    });
            if (!action)
                continue;
            if (!effect) {
                missing.append(where + path);
                continue;
            }
            if (!*effect || !enabled)
                continue;
            const Outcome outcome = (*effect)(action);
            // Items of the menus themselves take turns at being chosen by their keys and from their
            // menus opened as a person does besides a plain click; a submenu's item, and one of a
            // menu whose title a narrow window's bar folds away, by its key. The main window's
            // bar shows every title; a snippet window's is walked by the keys.
            QMenu* own = nullptr;
            for (QAction* top : bar->actions())
                if (top->menu() && top->menu()->actions().contains(action) &&
                    bar->rect().contains(bar->actionGeometry(top)))
                    own = top->menu();
            const int turn = own && bar == menuBar() ? opened++ % 4 : 3;
            QString how;
            QString refused;
            if (turn < 3) {
                const auto way = MenuBarOpening(turn);
                how = nameOf(way);
                refused = chooseFromMenuBar(bar, own, action, way);
            } else {
                how = choose(action, current->window());
            }
            ++chosen;
            settle();
            const QString wrong = refused.isEmpty() ? outcome() : refused;
            if (wrong.isEmpty())
                done.insert(path);
            if (!wrong.isEmpty())
                failed.append(QStringLiteral("%1%2 (%3): %4").arg(where, path, how, wrong));
            for (QWidget* other : QApplication::topLevelWidgets())
                if (other->isVisible() && other != m_window.get() && other != current->window() &&
                    !qobject_cast<QMenu*>(other))
                    other->close();
        }
    };

    walk(menuBar(), false, QStringLiteral("main, code: "));
    walk(menuBar(), true, QStringLiteral("main, Markdown: "));

    // A snippet window carries the same menus; its items act on its own snippet.
    auto* standalone = new QYStandaloneSnippetWindowController();
    standalone->showWindowWithSnippet(m_code, QPoint(40, 40), nullptr);
    current = standalone->viewController();
    effects.cancelAlerts(current);
    current->setOpenPanelRunner([](QWidget*) { return QList<QUrl>(); });
    auto* ownBar = current->window()->findChild<QMenuBar*>();
    ASSERT_NE(ownBar, nullptr) << "the snippet window has no menu bar";
    walk(ownBar, false, QStringLiteral("snippet window, code: "));
    current->window()->close();
    current = view();

    EXPECT_TRUE(missing.isEmpty()) << "items without a row:\n" << missing.join(u'\n').toStdString();
    EXPECT_TRUE(failed.isEmpty()) << failed.join(u'\n').toStdString();
    EXPECT_GT(chosen, 60);
}

// Edit › Delete acts on the focused pane: the list's selected snippets and the sidebar's selected
// folder are deleted after their confirmation (answered Delete here), from the menu bar's own item.
TEST_F(MenuWiring, EditDeleteActsOnTheFocusedPane) {
    QYUserDefaults::standardUserDefaults().setShowSidebar(true);
    QAction* deleteItem = nullptr;
    withItems(shownMenu(QStringLiteral("Edit"), menuNamed(QStringLiteral("Edit"))), [&](const QList<Item>& items) {
        deleteItem = itemsNamed(items, QStringLiteral("delete")).value(0);
    });
    ASSERT_NE(deleteItem, nullptr);
    const auto choose = [&] {
        QMenu* edit = menuNamed(QStringLiteral("Edit"));
        emit edit->aboutToShow();
        const bool enabled = deleteItem->isEnabled();
        emit edit->aboutToHide();
        if (enabled)
            deleteItem->trigger();
        settle();
        return enabled;
    };

    // The list: the shown snippet goes.
    show(m_code);
    int listAlerts = 0;
    list()->setAlertRunner([&](QMessageBox*) {
        ++listAlerts;
        return 1000;
    });
    list()->tableView()->setFocus();
    ASSERT_TRUE(testsupport::waitUntil([this] { return QApplication::focusWidget() == list()->tableView(); }));
    ASSERT_TRUE(choose());
    EXPECT_TRUE(testsupport::waitUntil([&] { return listAlerts == 1; }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !m_library->store().snippets().contains(m_code); }));

    // The sidebar: the selected folder goes.
    const QList<QYCategoryNode::Ptr> folders = sidebar()->foldersNode()->childNodes();
    ASSERT_FALSE(folders.isEmpty());
    const QYCategoryNode::Ptr folder = folders.first();
    int sidebarAlerts = 0;
    sidebar()->setModalAlertRunner([&](QMessageBox*) {
        ++sidebarAlerts;
        return 1000;
    });
    sidebar()->outlineView()->selectItem(folder);
    sidebar()->outlineView()->setFocus();
    ASSERT_TRUE(testsupport::waitUntil([this] { return QApplication::focusWidget() == sidebar()->outlineView(); }));
    ASSERT_TRUE(choose());
    EXPECT_TRUE(testsupport::waitUntil([&] { return sidebarAlerts == 1; }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !sidebar()->foldersNode()->childNodes().contains(folder); }));
}

// The preview button's context menu puts the preview beside the editor or alone.
TEST_F(MenuWiring, ThePreviewButtonsMenuSetsThePreviewMode) {
    show(m_markdown);
    QAction mode;
    mode.setProperty("representedObject", 1);
    view()->updateMarkdownPreviewModeAndStartPreviewIfNecessary(&mode);
    ASSERT_TRUE(testsupport::waitUntil([this] { return view()->isPreviewerVisible(); }));
    QAction* alone = nullptr;
    withItems(shownMenu(QStringLiteral("Preview Mode"), view()->previewModeMenu()), [&](const QList<Item>& items) {
        for (QAction* item : itemsNamed(items, QStringLiteral("updateMarkdownPreviewMode"), 0))
            alone = item;
        for (const Item& item : items)
            EXPECT_TRUE(item.action->isEnabled()) << item.path.toStdString();
    });
    ASSERT_NE(alone, nullptr);
    alone->trigger();
    EXPECT_EQ(view()->previewerMode(), 0);
    EXPECT_FALSE(view()->isEditorVisible());
}

} // namespace wiring
