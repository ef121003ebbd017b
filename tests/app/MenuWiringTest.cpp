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
using platform::MenuCommandRouter;

namespace {

// Qt's warnings (and worse) while a test runs. The program expects none of its own.
class Warnings {
public:
    Warnings() {
        std::lock_guard lock(s_mutex);
        s_current = this;
        m_previous = qInstallMessageHandler(&Warnings::handle);
    }
    ~Warnings() {
        std::lock_guard lock(s_mutex);
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList take() {
        std::lock_guard lock(s_mutex);
        return std::exchange(m_messages, {});
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        std::lock_guard lock(s_mutex);
        if (!s_current)
            return;
        if (type != QtDebugMsg && type != QtInfoMsg && !expected(message))
            s_current->m_messages.append(message);
        if (s_current->m_previous)
            s_current->m_previous(type, context, message);
    }
    // What the toolkit says on the headless platform, whatever the program does.
    static bool expected(const QString& message) {
        return message.contains(QLatin1String("This plugin does not support")) ||
               // The web views (language detection, the preview) without a GPU.
               message.contains(QLatin1String("No suitable graphics backend found"));
    }

    static inline std::mutex s_mutex;
    static inline Warnings* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};

// The name a menu item is sent or validated by, without the colon of the design's selectors.
QString selectorOf(const QAction* item) {
    QString name = item->property("selector").toString();
    if (name.isEmpty())
        name = item->objectName();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

int tagOf(const QAction* item) {
    return item->property("tag").isValid() ? item->property("tag").toInt() : item->data().toInt();
}

// One item of a shown menu and where it sits: the positions down from the menu, with the item's
// name, so that the same item is found again after the menu was rebuilt.
struct Item {
    QString path;
    QAction* action;
};

// A menu as the user meets it: `open` shows it the way its owner does (so its preparation and
// validation run), hands it over while it is shown and closes it again.
struct MenuSource {
    QString name;
    std::function<void(const std::function<void(QMenu*)>&)> open;
};

// Walks a shown menu; each submenu is shown (its aboutToShow handlers run) before its items are
// read. Hidden items cannot be reached and are left out.
void collect(QMenu* menu, const QString& path, QList<Item>& items, QList<QMenu*>& shown) {
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        QAction* action = actions.at(i);
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QString here = path + QStringLiteral("/%1:%2").arg(i).arg(selectorOf(action));
        if (QMenu* submenu = action->menu()) {
            emit submenu->aboutToShow();
            shown.append(submenu);
            collect(submenu, here + QLatin1Char(' ') + submenu->title(), items, shown);
        } else {
            items.append({here, action});
        }
    }
}

// Opens the source's menu, hands its items over while it is shown, then closes it.
void withItems(const MenuSource& source, const std::function<void(const QList<Item>&)>& use) {
    source.open([&](QMenu* menu) {
        QList<Item> items;
        QList<QMenu*> shown;
        collect(menu, source.name, items, shown);
        use(items);
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (*it)
                emit(*it)->aboutToHide();
    });
}

// A menu of the menu bar or a button: shown by its aboutToShow handlers.
MenuSource shownMenu(const QString& name, QMenu* menu) {
    QPointer<QMenu> guard(menu);
    return {name, [guard](const std::function<void(QMenu*)>& use) {
                ASSERT_TRUE(guard);
                emit guard->aboutToShow();
                use(guard);
                emit guard->aboutToHide();
            }};
}

// A context menu that its view pops up itself (modal exec or popup): `request` asks for it, the
// menu is used once it is up and then closed.
MenuSource poppedUpMenu(const QString& name, std::function<void()> request) {
    return {name, [request](const std::function<void(QMenu*)>& use) {
                bool done = false;
                QTimer poll;
                poll.setInterval(5);
                QObject::connect(&poll, &QTimer::timeout, [&] {
                    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                    if (!menu || done)
                        return;
                    done = true;
                    poll.stop();
                    use(menu);
                    menu->close();
                });
                poll.start();
                request();
                ASSERT_TRUE(testsupport::waitUntil([&] { return done; })) << "no menu popped up";
            }};
}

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

// Lets the announcements a command set off reach their listeners, and the ones those make in turn:
// the bus has handed every due delivery to the main queue when delegates() returns.
void settle() {
    for (int hop = 0; hop < 8; ++hop) {
        QYMulticastDelegateHandler::globalHandler().delegates();
        QCoreApplication::processEvents();
    }
}

QYSnippet::Ptr makeSnippet(const QString& title, const QList<std::pair<QString, QString>>& fragments,
                           const QString& languageIdentifier) {
    auto snippet = std::make_shared<QYSnippet>(title, QString());
    QList<QYSnippetPart::Ptr> parts;
    for (const auto& [fragmentTitle, content] : fragments) {
        auto part = std::make_shared<QYSnippetPart>(fragmentTitle, snippet->UUID());
        part->setContent(content);
        part->setLanguage(QYLanguage::languageWithIdentifier(languageIdentifier));
        parts.append(part);
    }
    snippet->setParts(parts);
    return snippet;
}

class MenuWiring : public ::testing::Test {
protected:
    void SetUp() override {
        AppDelegate::initialize();
        keepSharedSessionOffline();
        QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
        settings.setShowSidebar(true);
        settings.setCompactMode(false);
        settings.setSearchScopeTitleOnly(false);
        settings.setSearchIngoresCase(true);
        settings.setSearchUsesFuzzy(true);
        settings.setSearchArrangeByRelevance(true);
        m_library = std::make_unique<TestLibrary>();
        m_code = makeSnippet(QStringLiteral("Wiring Code"),
                             {{QStringLiteral("F1"), QStringLiteral("print('zebracorn one')\n")},
                              {QStringLiteral("F2"), QStringLiteral("print('two')\n")}},
                             QStringLiteral("PythonLexer"));
        m_markdown = makeSnippet(QStringLiteral("Wiring Notes"),
                                 {{QStringLiteral("Notes"), QStringLiteral("# Title\n\nSome *text*.\n")}},
                                 QYLanguage::MarkdownIdentifier);
        m_library->store().addSnippet(m_code);
        m_library->store().addSnippet(m_markdown);
        m_delegate = std::make_unique<AppDelegate>(nullptr);
        platform::Application::shared().setDelegate(m_delegate.get());
        m_controller = loadMainInterface(*m_delegate);
        m_window.reset(m_controller->window());
        m_delegate->setAppLoaded(true);
        QYMulticastDelegateHandler::globalHandler().noteApplicationLibraryReloaded(m_delegate.get());
        ASSERT_TRUE(testsupport::waitUntil([this] { return list()->displayedSnippets().size() >= 5; }));
        // Modal questions answer Cancel instead of waiting for a person.
        view()->setAlertRunner([](QMessageBox*) { return 1001; });
        view()->setOpenPanelRunner([](QWidget*) { return QList<QUrl>(); });
        list()->setAlertRunner([](QMessageBox*) { return 1001; });
        activateMainWindow();
    }
    void TearDown() override {
        MenuCommandRouter::shared().setGate(nullptr);
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<QYStandaloneSnippetWindow*>(window))
                window->close();
        m_window.reset();
        platform::Application::shared().setDelegate(nullptr);
        m_delegate.reset();
        testsupport::processEvents();
        m_library.reset();
    }

    QYContentListViewController* list() const { return m_delegate->contentListViewController(); }
    QYSidebarViewController* sidebar() const { return m_delegate->sidebarViewController(); }
    QYSnippetViewController* view() const { return m_delegate->snippetViewController(); }
    QMenuBar* menuBar() const { return m_window->menuBar(); }

    void activateMainWindow() {
        m_window->activateWindow();
        ASSERT_TRUE(
            testsupport::waitUntil([this] { return QApplication::activeWindow() == m_window.get(); }));
    }
    // Shows the snippet at its first fragment.
    void show(const QYSnippet::Ptr& snippet) {
        sidebar()->openSnippet(snippet, QString());
        // The list hears of it on the bus, also when the snippet is shown already.
        settle();
        ASSERT_TRUE(testsupport::waitUntil([&] { return view()->displayedSnippet() == snippet; }));
        if (view()->displayedPartIndex() != 0)
            view()->selectSnippetPartAtIndex(0);
    }
    void focusEditor() {
        view()->switchFocusToEditor();
        ASSERT_TRUE(
            testsupport::waitUntil([this] { return QApplication::focusWidget() == view()->editor(); }));
    }
    QMenu* menuNamed(const QString& title) const {
        for (QAction* item : menuBar()->actions())
            if (item->menu() && item->text() == title)
                return item->menu();
        return nullptr;
    }
    // The items named `selector` (and tagged `tag`, when given) of a shown menu.
    static QList<QAction*> itemsNamed(const QList<Item>& items, const QString& selector,
                                      std::optional<int> tag = {}) {
        QList<QAction*> found;
        for (const Item& item : items)
            if (selectorOf(item.action) == selector && (!tag || tagOf(item.action) == *tag))
                found.append(item.action);
        return found;
    }

    // Every menu a person reaches in the main window: the menu bar's, the search options, the
    // list's, sidebar's, fragment selector's and editor's context menus and the snippet view's
    // Add and More menus.
    QList<MenuSource> menus() const {
        QList<MenuSource> sources;
        for (QAction* item : menuBar()->actions())
            if (item->menu())
                sources.append(shownMenu(item->text(), item->menu()));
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

    std::unique_ptr<TestLibrary> m_library;
    QYSnippet::Ptr m_code;
    QYSnippet::Ptr m_markdown;
    std::unique_ptr<AppDelegate> m_delegate;
    QYMainWindowController* m_controller = nullptr;
    std::unique_ptr<MainAppWindow> m_window;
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
            withItems(shownMenu(top->text(), top->menu()), [&](const QList<Item>& items) {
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

namespace {

// What choosing a command item must change. An effect prepares what it needs just before the item
// is chosen and answers the check made afterwards: empty when the item did what it should, else
// what is wrong.
using Outcome = std::function<QString()>;
using Effect = std::function<Outcome(QAction* item)>;

// Watches for windows a command opens (dialogs, sheets, panels, the preferences), closing each as
// it appears so that modal ones do not hold the walk.
class OpenedWindows : public QObject {
public:
    OpenedWindows() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                m_before.insert(window);
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { closeNew(); });
        m_poll.start();
    }
    ~OpenedWindows() override { closeNew(); }
    bool sawOne() {
        closeNew();
        return !m_seen.isEmpty();
    }

private:
    void closeNew() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || m_before.contains(window) || qobject_cast<QMenu*>(window) ||
                window->windowType() == Qt::ToolTip)
                continue;
            m_seen.append(window->metaObject()->className());
            if (auto* dialog = qobject_cast<QDialog*>(window))
                dialog->reject();
            else
                window->close();
        }
    }
    QSet<QWidget*> m_before;
    QStringList m_seen;
    QTimer m_poll;
};

QString keyText(const QAction* item) {
    return item->shortcut().toString(QKeySequence::PortableText);
}

} // namespace

// Every item of the main window's menu bar and of a snippet window's own menu bar is chosen the way a
// person does (its key pressed when it has one, else clicked) in a state where it can act, and
// must change what its row of the table says. An item missing from the table fails the walk.
TEST_F(MenuWiring, EveryMenuBarItemDoesWhatItsRowSays) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    QYDataCenter& store = m_library->store();
    store.setWriteTimerInterval(std::chrono::hours(1));
    int fontPickerAsked = 0;
    m_delegate->setFontPicker([&](const QFont&) {
        ++fontPickerAsked;
        return std::optional<QFont>();
    });
    QList<QUrl> pagesOpened;
    ExternalURLLauncher::shared().setURLOpener([&](const QUrl& url) { pagesOpened.append(url); });
    int alertsAsked = 0;
    const auto cancelAlerts = [&](QYSnippetViewController* v) {
        v->setAlertRunner([&](QMessageBox*) {
            ++alertsAsked;
            return 1001;
        });
    };
    cancelAlerts(view());

    // The window being walked: its snippet view and editor.
    QWidget* window = m_window.get();
    QYSnippetViewController* current = view();
    const auto editor = [&] { return current->editor(); };
    const auto focused = [] { return QApplication::focusWidget(); };

    // Effects.
    const auto changes = [](auto read, const char* what) -> Effect {
        return [read, what](QAction*) -> Outcome {
            const auto before = read();
            return [read, what, before] {
                // Some commands finish on the event loop (a confirmation, a formatter).
                return testsupport::waitUntil([&] { return read() != before; }, std::chrono::seconds(3))
                           ? QString()
                           : QStringLiteral("%1 unchanged").arg(QLatin1String(what));
            };
        };
    };
    const auto opens = []() -> Effect {
        return [](QAction*) -> Outcome {
            auto watcher = std::make_shared<OpenedWindows>();
            return [watcher] { return watcher->sawOne() ? QString() : QStringLiteral("no window opened"); };
        };
    };
    const auto withText = [&](const QString& text, Effect then) -> Effect {
        return [&, text, then](QAction* item) {
            editor()->setPlainText(text);
            editor()->selectAll();
            return then(item);
        };
    };
    const auto editorText = [&] { return changes([&] { return editor()->toPlainText(); }, "editor text"); };
    const auto setting = [&](auto getter, const char* what) { return changes(getter, what); };
    const auto focusMovesInto = [&](std::function<QWidget*()> target, std::function<void()> elsewhere) -> Effect {
        return [=](QAction*) -> Outcome {
            elsewhere();
            return [=] {
                QWidget* focus = QApplication::focusWidget();
                QWidget* into = target();
                return focus && into && (focus == into || into->isAncestorOf(focus))
                           ? QString()
                           : QStringLiteral("focus not moved");
            };
        };
    };
    const auto clipboardIs = [&](std::function<bool(const QString&)> ok, std::function<void()> before = {}) -> Effect {
        return [=](QAction*) -> Outcome {
            QApplication::clipboard()->setText(QStringLiteral("before"));
            if (before)
                before();
            return [=] {
                const QString text = QApplication::clipboard()->text();
                return ok(text) ? QString() : QStringLiteral("clipboard holds \"%1\"").arg(text);
            };
        };
    };
    const auto fragmentIndex = [&] { return changes([&] { return current->displayedPartIndex(); }, "shown fragment"); };
    const auto fragmentOrder = [&] {
        return changes([&] { return current->displayedSnippet()->parts().first()->UUID(); }, "fragment order");
    };
    const auto fragmentCount = [&] {
        return changes([&] { return current->displayedSnippet()->parts().size(); }, "fragment count");
    };
    // Next and previous match move the caret between the two matches.
    const Effect findMoves = [&](QAction* item) {
        editor()->setPlainText(QStringLiteral("needle one\nneedle two\n"));
        QTextCursor caret = editor()->textCursor();
        caret.setPosition(3);
        editor()->setTextCursor(caret);
        if (platform::TextFinder* finder = editor()->textFinder())
            finder->setSearchString(QStringLiteral("needle"));
        return changes([&] { return editor()->textCursor().position(); }, "caret")(item);
    };
    const auto snippetCount = [&] { return changes([&] { return store.snippets().size(); }, "snippet count"); };
    const auto notChosen = Effect();
    const std::function<int(const QYCategoryNode::Ptr&)> countBelow = [&](const QYCategoryNode::Ptr& node) {
        int count = 0;
        for (const QYCategoryNode::Ptr& child : node->childNodes())
            count += 1 + countBelow(child);
        return count;
    };
    const auto folderCount = [&] { return countBelow(sidebar()->foldersNode()); };

    const std::map<QString, Effect> effects{
        {"showAboutWindow", opens()},
        {"openPreferences", opens()},
        {"reviewOnAppStore", opens()},
        {"installAlfredWorkflow", opens()},
        // Ends the program.
        {"terminate", notChosen},
        {"addSnippet", snippetCount()},
        {"addSnippetFromClipboard", snippetCount()},
        {"addSnippetPart", fragmentCount()},
        {"addSnippetPartFromClipboard", fragmentCount()},
        {"addFolder", changes(folderCount, "folders")},
        {"addNestedFolder", changes(folderCount, "folders")},
        {"addSmartGroup", opens()},
        {"openImportWindow", opens()},
        {"openExportWindow", opens()},
        {"browseBackups", opens()},
        {"restoreFromBackup", opens()},
        {"saveLibrary",
         [&](QAction*) -> Outcome {
             store.addSnippet(makeSnippet(QStringLiteral("Pending"), {{QStringLiteral("P"), QStringLiteral("p")}},
                                          QStringLiteral("TextLexer")));
             return [&] {
                 return testsupport::waitUntil([&] { return !store.hasPendingChanges(); }) ? QString()
                                                                                          : QStringLiteral("not saved");
             };
         }},
        {"print", opens()},
        {"undo", [&](QAction* item) {
             editor()->insertPlainText(QStringLiteral("typed"));
             return editorText()(item);
         }},
        {"redo", [&](QAction* item) {
             editor()->insertPlainText(QStringLiteral("typed"));
             editor()->undo();
             return editorText()(item);
         }},
        {"cut", withText(QStringLiteral("cut me"), editorText())},
        {"copy", clipboardIs([](const QString& text) { return text == QStringLiteral("copy me"); },
                             [&] {
                                 editor()->setPlainText(QStringLiteral("copy me"));
                                 editor()->selectAll();
                             })},
        {"paste", [&](QAction* item) {
             QApplication::clipboard()->setText(QStringLiteral("pasted"));
             return editorText()(item);
         }},
        {"pasteAndPreserveFormatting", [&](QAction* item) {
             QApplication::clipboard()->setText(QStringLiteral("pasted"));
             return editorText()(item);
         }},
        {"delete", withText(QStringLiteral("delete me"), editorText())},
        {"selectAll", changes([&] { return editor()->textCursor().selectedText(); }, "selection")},
        {"toggleComment", editorText()},
        {"formatCode", [&](QAction* item) {
             // Text each language's formatter rewrites.
             const bool markdown = editor()->language()->isMarkdown();
             editor()->setPlainText(markdown ? QStringLiteral("#   Title\n\n*  item\n") : QStringLiteral("print( 'a' ,1 )\n"));
             return editorText()(item);
         }},
        {"performFindPanelAction#1", changes([&] { return editor()->textFinder() && editor()->textFinder()->isFindBarVisible(); }, "find bar")},
        {"performFindPanelAction#12", changes([&] { return editor()->textFinder() && editor()->textFinder()->findBar() && editor()->textFinder()->findBar()->isReplaceVisible(); }, "replace bar")},
        {"performFindPanelAction#2", findMoves},
        {"performFindPanelAction#3", findMoves},
        {"performFindPanelAction#7", withText(QStringLiteral("needle"), changes([&] { return editor()->textFinder() ? editor()->textFinder()->searchString() : QString(); }, "search string"))},
        {"findInLibrary", focusMovesInto([&] { return list()->searchView(); }, [&] { editor()->setFocus(); })},
        {"copyCurrentSnippet", clipboardIs([&](const QString& text) { return text == current->displayedPart()->content(); })},
        {"copyCurrentSnippetLink", clipboardIs([](const QString& text) { return text.startsWith(QStringLiteral("quillery://snippet/")); })},
        {"exportAsHtml", opens()},
        {"addNotesField", changes([&] { return current->isNotesViewVisible() && current->window()->focusWidget() != editor(); }, "notes field")},
        {"addTagsField", changes([&] { return current->isTagViewVisible() && current->window()->focusWidget() != editor(); }, "tag field")},
        {"setSyntaxColoringMode", [&](QAction* item) -> Outcome {
             return [&, wanted = item->data().toString()] {
                 return current->displayedPart()->language()->identifier() == wanted ? QString()
                                                                                     : QStringLiteral("language unchanged");
             };
         }},
        {"showNextFragment", fragmentIndex()},
        {"showPreviousFragment", fragmentIndex()},
        {"moveFragmentRight", fragmentOrder()},
        {"moveFragmentLeft", fragmentOrder()},
        {"renameFragment", changes([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }, "fragment title field")},
        {"deleteFragment", changes([&] { return alertsAsked; }, "confirmation")},
        {"toggleSidebar", setting([&] { return settings.showSidebar(); }, "sidebar")},
        {"toggleCompactMode", setting([&] { return settings.compactMode(); }, "compact mode")},
        {"updateSortBy", [&](QAction* item) -> Outcome {
             settings.setSnippetsSortMethod(1);
             settings.setSnippetsSortOrder(11);
             return [&, tag = item->data().toLongLong()] {
                 return (settings.snippetsSortMethod() == tag || settings.snippetsSortOrder() == tag) ? QString()
                                                                                                    : QStringLiteral("sort unchanged");
             };
         }},
        {"toggleWrap", changes([&] { return std::pair(settings.useSoftWrap(), editor()->lineWrapMode()); }, "soft wrap")},
        {"toggleShowInvisibles", setting([&] { return settings.showInvisibles(); }, "invisibles")},
        {"setAlwaysShowNotesField", setting([&] { return settings.showNotes(); }, "notes setting")},
        {"setAlwaysShowTagsField", setting([&] { return settings.showTags(); }, "tags setting")},
        {"moveFocusToSidebar", focusMovesInto([&] { return sidebar()->outlineView(); }, [&] { editor()->setFocus(); })},
        // The list takes the focus when it shows rows (a folder made by an earlier item shows none).
        {"moveFocusToSnippetsList", [&](QAction* item) -> Outcome {
             if (list()->displayedSnippets().isEmpty()) {
                 sidebar()->openSnippet(m_code, QString());
                 settle();
                 testsupport::waitUntil([&] { return !list()->displayedSnippets().isEmpty(); });
                 editor()->setFocus();
             }
             return focusMovesInto([&] { return list()->tableView(); }, [&] { editor()->setFocus(); })(item);
         }},
        {"moveFocusToEditor", focusMovesInto([&] { return editor(); }, [&] { current->window()->setFocus(); })},
        {"moveFocusToPreviewer", focusMovesInto([&] { return current->markdownView(); }, [&] { editor()->setFocus(); })},
        {"changeFont", changes([&] { return fontPickerAsked; }, "font panel")},
        {"togglePreview", changes([&] { return current->isPreviewerVisible(); }, "preview")},
        {"updateMarkdownPreviewModeAndStartPreviewIfNecessary", [&](QAction* item) -> Outcome {
             // From the other mode, so that choosing the item changes it.
             QAction other;
             other.setProperty("representedObject", item->property("tag").toInt() == 1 ? 0 : 1);
             current->updateMarkdownPreviewModeAndStartPreviewIfNecessary(&other);
             return changes([&] { return current->previewerMode(); }, "preview mode")(item);
         }},
        {"toggleSyncScroll", changes([&] { return current->syncScrollEnabled(); }, "scroll sync")},
        {"toggleTwoWaySyncScroll", changes([&] { return current->twoWaySyncScrollEnabled(); }, "two-way scroll sync")},
        {"performMarkdownFormatAction", editorText()},
        // Link, image, footnote and table ask for their parts in a sheet first.
        {"performMarkdownFormatAction#1001", opens()},
        {"performMarkdownFormatAction#1002", opens()},
        {"performMarkdownFormatAction#1003", opens()},
        {"performMarkdownFormatAction#1004", opens()},
        {"insertMarkdownCodeBlock", editorText()},
        {"insertMermaidDiagram", editorText()},
        {"shiftLeft", withText(QStringLiteral("    a\n    b"), editorText())},
        {"shiftRight", withText(QStringLiteral("a\nb"), editorText())},
        {"convertIndentationToSpaces", withText(QStringLiteral("\ta"), editorText())},
        {"convertIndentationToTabs", withText(QStringLiteral("        a"), editorText())},
        {"stripTrailingWhitespace", withText(QStringLiteral("a   "), editorText())},
        {"duplicateSelectedLines", withText(QStringLiteral("a"), editorText())},
        {"goBack", changes([&] { return view()->displayedSnippet(); }, "shown snippet")},
        {"goForward", changes([&] { return view()->displayedSnippet(); }, "shown snippet")},
        {"performMiniaturize", [&](QAction*) -> Outcome {
             return [&, w = QPointer<QWidget>(current->window())] {
                 const bool minimised = w && w->isMinimized();
                 if (w)
                     w->showNormal();
                 return minimised ? QString() : QStringLiteral("window not minimised");
             };
         }},
        {"performZoom", [&](QAction*) -> Outcome {
             return [&, w = QPointer<QWidget>(current->window())] {
                 const bool zoomed = w && w->isMaximized();
                 if (w)
                     w->showNormal();
                 return zoomed ? QString() : QStringLiteral("window not zoomed");
             };
         }},
        {"makeKeyAndOrderFront", [&](QAction*) -> Outcome {
             return [&] {
                 return testsupport::waitUntil([&] { return QApplication::activeWindow() == m_window.get(); })
                            ? QString()
                            : QStringLiteral("main window not key");
             };
         }},
        {"switchToFragment", [&](QAction* item) -> Outcome {
             return [&, uuid = item->data().toString()] {
                 return current->displayedPart() && current->displayedPart()->UUID() == uuid ? QString()
                                                                                            : QStringLiteral("fragment not shown");
             };
         }},
        {"openMainWindow", changes([&] { return m_window->isVisible(); }, "main window")},
        {"openWithTag", changes([&] { return pagesOpened.size(); }, "pages opened")},
        {"showWhatsNew", opens()},
        {"submitFeedback", opens()},
    };

    const auto effectOf = [&](const QAction* item) -> const Effect* {
        const QString name = selectorOf(item);
        const auto tagged = effects.find(name + QLatin1Char('#') + QString::number(tagOf(item)));
        if (tagged != effects.end())
            return &tagged->second;
        const auto found = effects.find(name);
        return found == effects.end() ? nullptr : &found->second;
    };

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
    // Items that did what they should once; the Markdown walk tries only the others.
    QSet<QString> done;
    const auto walk = [&](QMenuBar* bar, bool markdown, const QString& where) {
        prepare(markdown);
        QStringList paths;
        for (QAction* top : bar->actions())
            if (top->menu())
                withItems(shownMenu(top->text(), top->menu()), [&](const QList<Item>& items) {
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
                    withItems(shownMenu(top->text(), top->menu()), [&](const QList<Item>& items) {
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
            // Keys go to the focus widget as a person's presses do; a widget that takes the key
            // first keeps the item from acting.
            const QKeySequence keys = action->shortcut();
            if (!keys.isEmpty()) {
                QWidget* target = focused() ? focused() : current->window();
                QTest::keyClick(target, keys[0].key(), keys[0].keyboardModifiers());
            } else {
                action->trigger();
            }
            ++chosen;
            settle();
            const QString wrong = outcome();
            if (wrong.isEmpty())
                done.insert(path);
            if (!wrong.isEmpty())
                failed.append(QStringLiteral("%1%2 (%3): %4")
                                  .arg(where, path, keys.isEmpty() ? QStringLiteral("clicked") : keyText(action), wrong));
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
    cancelAlerts(current);
    current->setOpenPanelRunner([](QWidget*) { return QList<QUrl>(); });
    auto* ownBar = current->window()->findChild<QMenuBar*>();
    ASSERT_NE(ownBar, nullptr) << "the snippet window has no menu bar";
    walk(ownBar, false, QStringLiteral("snippet window, code: "));
    current->window()->close();
    current = view();
    ExternalURLLauncher::shared().setURLOpener({});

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
