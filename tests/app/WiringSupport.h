// What the menu walks share: menus opened as their owners open them, the main window set up over
// a small library, and the table of what each menu-bar item must change once it is chosen.
#pragma once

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
#include "platform/appkit/MenuBarKeys.h"
#include "platform/appkit/MenuCommandRouter.h"
#include "platform/appkit/TextFinder.h"
#include "snippetview/QYSnippetViewController.h"
#include "snippetview/QYStandaloneSnippetWindow.h"
#include "tests/app/AppTestSupport.h"
#include "tests/common/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace wiring {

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
inline QString selectorOf(const QAction* item) {
    QString name = item->property("selector").toString();
    if (name.isEmpty())
        name = item->objectName();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

inline int tagOf(const QAction* item) {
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
inline void collect(QMenu* menu, const QString& path, QList<Item>& items, QList<QMenu*>& shown) {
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
inline void withItems(const MenuSource& source, const std::function<void(const QList<Item>&)>& use) {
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
inline MenuSource shownMenu(const QString& name, QMenu* menu) {
    QPointer<QMenu> guard(menu);
    return {name, [guard](const std::function<void(QMenu*)>& use) {
                ASSERT_TRUE(guard);
                emit guard->aboutToShow();
                use(guard);
                emit guard->aboutToHide();
            }};
}

// Uses the first menu that pops up once `open` has run (a menu shown by exec or popup is the
// active popup), then closes it unless the item clicked did; `afterUse` runs once it was used (a
// held button is let go there). False when no menu came up.
inline bool useMenuOpenedBy(const std::function<void()>& open, const std::function<void(QMenu*)>& use,
                            const std::function<void()>& afterUse = {}) {
    bool done = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || done)
            return;
        done = true;
        poll.stop();
        QPointer<QMenu> shown = menu;
        use(menu);
        // The item's click closed it, unless none was clicked.
        if (shown && shown->isVisible())
            shown->close();
    });
    poll.start();
    open();
    const bool opened = testsupport::waitUntil([&] { return done; });
    if (afterUse)
        afterUse();
    // Menus made for one showing go once closed.
    testsupport::waitUntil([&] { return !QApplication::activePopupWidget(); }, std::chrono::seconds(5));
    return opened;
}

// A context menu that its view pops up itself (modal exec or popup): `request` asks for it, the
// menu is used once it is up and then closed.
inline MenuSource poppedUpMenu(const QString& name, std::function<void()> request) {
    return {name, [request](const std::function<void(QMenu*)>& use) {
                ASSERT_TRUE(useMenuOpenedBy(request, use)) << "no menu popped up";
            }};
}

// Lets the announcements a command set off reach their listeners, and the ones those make in turn:
// the bus has handed every due delivery to the main queue when delegates() returns.
inline void settle() {
    for (int hop = 0; hop < 8; ++hop) {
        QYMulticastDelegateHandler::globalHandler().delegates();
        QCoreApplication::processEvents();
    }
}

// Gives `snippet` the fragments (title, content), all in one language.
inline void setFragments(const QYSnippet::Ptr& snippet, const QList<std::pair<QString, QString>>& fragments,
                         const QString& languageIdentifier) {
    QList<QYSnippetPart::Ptr> parts;
    for (const auto& [fragmentTitle, content] : fragments) {
        auto part = std::make_shared<QYSnippetPart>(fragmentTitle, snippet->UUID());
        part->setContent(content);
        part->setLanguage(QYLanguage::languageWithIdentifier(languageIdentifier));
        parts.append(part);
    }
    snippet->setParts(parts);
}

inline QYSnippet::Ptr makeSnippet(const QString& title, const QList<std::pair<QString, QString>>& fragments,
                           const QString& languageIdentifier) {
    auto snippet = std::make_shared<QYSnippet>(title, QString());
    setFragments(snippet, fragments, languageIdentifier);
    return snippet;
}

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

inline QString keyText(const QAction* item) {
    return item->shortcut().toString(QKeySequence::PortableText);
}


// The main window over a small library: a code snippet of two fragments and a Markdown note.
// Modal questions answer Cancel instead of waiting for a person.
class WiringFixture : public ::testing::Test {
public:
    void SetUp() override {
        AppDelegate::initialize();
        apptest::keepSharedSessionOffline();
        QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
        settings.setShowSidebar(true);
        settings.setCompactMode(false);
        settings.setSearchScopeTitleOnly(false);
        settings.setSearchIngoresCase(true);
        settings.setSearchUsesFuzzy(true);
        settings.setSearchArrangeByRelevance(true);
        m_library = std::make_unique<apptest::TestLibrary>();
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
        view()->setAlertRunner([](QMessageBox*) { return 1001; });
        view()->setOpenPanelRunner([](QWidget*) { return QList<QUrl>(); });
        list()->setAlertRunner([](QMessageBox*) { return 1001; });
        activateMainWindow();
    }
    void TearDown() override {
        platform::MenuCommandRouter::shared().setGate(nullptr);
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<QYStandaloneSnippetWindow*>(window))
                window->close();
        m_window.reset();
        platform::Application::shared().setDelegate(nullptr);
        m_delegate.reset();
        testsupport::processEvents();
        m_library.reset();
    }

    // The two snippets back to their fragments as made (an item may have changed them), unpinned.
    void freshen() {
        const auto refill = [](const QYSnippet::Ptr& snippet, const QList<std::pair<QString, QString>>& fragments,
                               const QString& language) {
            setFragments(snippet, fragments, language);
            snippet->setPinned(false);
        };
        refill(m_code,
               {{QStringLiteral("F1"), QStringLiteral("print('zebracorn one')\n")},
                {QStringLiteral("F2"), QStringLiteral("print('two')\n")}},
               QStringLiteral("PythonLexer"));
        refill(m_markdown, {{QStringLiteral("Notes"), QStringLiteral("# Title\n\nSome *text*.\n")}},
               QYLanguage::MarkdownIdentifier);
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
        // Asked again until it holds: a window closed just before may hand the activation on, and a
        // field the last item showed may take the focus after the first request.
        ASSERT_TRUE(testsupport::waitUntil([this] {
            if (QApplication::focusWidget() == view()->editor())
                return true;
            if (QApplication::activeWindow() != m_window.get())
                m_window->activateWindow();
            view()->switchFocusToEditor();
            return false;
        }));
    }
    QMenu* menuNamed(const QString& title) const { return apptest::menuTitled(menuBar(), title); }
    // The items named `selector` (and tagged `tag`, when given) of a shown menu.
    static QList<QAction*> itemsNamed(const QList<Item>& items, const QString& selector,
                                      std::optional<int> tag = {}) {
        QList<QAction*> found;
        for (const Item& item : items)
            if (selectorOf(item.action) == selector && (!tag || tagOf(item.action) == *tag))
                found.append(item.action);
        return found;
    }

    std::unique_ptr<apptest::TestLibrary> m_library;
    QYSnippet::Ptr m_code;
    QYSnippet::Ptr m_markdown;
    std::unique_ptr<AppDelegate> m_delegate;
    QYMainWindowController* m_controller = nullptr;
    std::unique_ptr<MainAppWindow> m_window;
};

// Waits for `read` to change from what it gave when the effect was prepared.
template <typename Read>
Effect changes(Read read, const char* what) {
    return [read, what](QAction*) -> Outcome {
        const auto before = read();
        return [read, what, before] {
            // Some commands finish on the event loop or a worker (a confirmation, a formatter, the
            // language guess), as late as a busy machine makes them.
            return testsupport::waitUntil([&] { return read() != before; })
                       ? QString()
                       : QStringLiteral("%1 unchanged").arg(QLatin1String(what));
        };
    };
}

// A dialog, sheet, panel or window appears.
inline Effect opens() {
    return [](QAction*) -> Outcome {
        auto watcher = std::make_shared<OpenedWindows>();
        return [watcher] { return watcher->sawOne() ? QString() : QStringLiteral("no window opened"); };
    };
}

// The clipboard holds what `ok` accepts (it holds "before" when the item is chosen).
inline Effect clipboardIs(std::function<bool(const QString&)> ok, std::function<void()> before = {}) {
    return [=](QAction*) -> Outcome {
        QApplication::clipboard()->setText(QStringLiteral("before"));
        if (before)
            before();
        return [=] {
            const QString text = QApplication::clipboard()->text();
            return ok(text) ? QString() : QStringLiteral("clipboard holds \"%1\"").arg(text);
        };
    };
}

// The focus ends in `target` (or a widget inside it), having been put `elsewhere` first.
inline Effect focusMovesInto(std::function<QWidget*()> target, std::function<void()> elsewhere) {
    return [=](QAction*) -> Outcome {
        if (elsewhere)
            elsewhere();
        return [=] {
            QWidget* focus = QApplication::focusWidget();
            QWidget* into = target();
            return focus && into && (focus == into || into->isAncestorOf(focus)) ? QString()
                                                                                 : QStringLiteral("focus not moved");
        };
    };
}

// What choosing each command item of a menu bar must change, by the item's command name (with
// "#tag" where items of one command differ). `current` is the snippet view whose window is walked.
// A row without an effect is an item the walk never chooses (it ends the program).
class MenuBarEffects {
public:
    explicit MenuBarEffects(WiringFixture& fixture) : f(fixture), current(fixture.view()) {
        f.m_library->store().setWriteTimerInterval(std::chrono::hours(1));
        f.m_delegate->setFontPicker([this](const QFont&) {
            ++fontPickerAsked;
            return std::optional<QFont>();
        });
        ExternalURLLauncher::shared().setURLOpener([this](const QUrl& url) { pagesOpened.append(url); });
        cancelAlerts(f.view());
        build();
    }
    ~MenuBarEffects() { ExternalURLLauncher::shared().setURLOpener({}); }
    MenuBarEffects(const MenuBarEffects&) = delete;
    MenuBarEffects& operator=(const MenuBarEffects&) = delete;

    // The row of the item, or null when the table has none.
    const Effect* effectOf(const QAction* item) const {
        const QString name = selectorOf(item);
        const auto tagged = table.find(name + QLatin1Char('#') + QString::number(tagOf(item)));
        if (tagged != table.end())
            return &tagged->second;
        const auto found = table.find(name);
        return found == table.end() ? nullptr : &found->second;
    }
    // Modal questions of the view are counted and answered Cancel.
    void cancelAlerts(QYSnippetViewController* v) {
        v->setAlertRunner([this](QMessageBox*) {
            ++alertsAsked;
            return 1001;
        });
    }
    QYSyntaxHighlightedTextView* editor() const { return current->editor(); }

    WiringFixture& f;
    QYSnippetViewController* current;
    int fontPickerAsked = 0;
    int alertsAsked = 0;
    QList<QUrl> pagesOpened;
    std::map<QString, Effect> table;

private:
    QYDataCenter& store() const { return f.m_library->store(); }
    static QYUserDefaults& settings() { return QYUserDefaults::standardUserDefaults(); }
    int countBelow(const QYCategoryNode::Ptr& node) const {
        int count = 0;
        for (const QYCategoryNode::Ptr& child : node->childNodes())
            count += 1 + countBelow(child);
        return count;
    }

    void build() {
        const auto withText = [this](const QString& text, Effect then) -> Effect {
            return [this, text, then](QAction* item) {
                editor()->setPlainText(text);
                editor()->selectAll();
                return then(item);
            };
        };
        const auto editorText = [this] { return changes([this] { return editor()->toPlainText(); }, "editor text"); };
        const auto fragmentIndex = [this] {
            return changes([this] { return current->displayedPartIndex(); }, "shown fragment");
        };
        const auto fragmentOrder = [this] {
            return changes([this] { return current->displayedSnippet()->parts().first()->UUID(); }, "fragment order");
        };
        const auto fragmentCount = [this] {
            return changes([this] { return current->displayedSnippet()->parts().size(); }, "fragment count");
        };
        // Next and previous match move the caret between the two matches.
        const Effect findMoves = [this](QAction* item) {
            editor()->setPlainText(QStringLiteral("needle one\nneedle two\n"));
            QTextCursor caret = editor()->textCursor();
            caret.setPosition(3);
            editor()->setTextCursor(caret);
            if (platform::TextFinder* finder = editor()->textFinder())
                finder->setSearchString(QStringLiteral("needle"));
            return changes([this] { return editor()->textCursor().position(); }, "caret")(item);
        };
        const auto snippetCount = [this] { return changes([this] { return store().snippets().size(); }, "snippet count"); };
        const auto folders = [this] {
            return changes([this] { return countBelow(f.sidebar()->foldersNode()); }, "folders");
        };
        const auto setting = [](auto getter, const char* what) { return changes(getter, what); };
        const auto pasted = [editorText](QAction* item) {
            QApplication::clipboard()->setText(QStringLiteral("pasted"));
            return editorText()(item);
        };
        const auto windowState = [this](Qt::WindowState state, const char* what) -> Effect {
            return [this, state, what](QAction*) -> Outcome {
                return [state, what, w = QPointer<QWidget>(current->window())] {
                    const bool reached = w && (w->windowState() & state);
                    if (w)
                        w->showNormal();
                    return reached ? QString() : QStringLiteral("window not %1").arg(QLatin1String(what));
                };
            };
        };
        const Effect notChosen;

        table = {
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
            {"addFolder", folders()},
            {"addNestedFolder", folders()},
            {"addSmartGroup", opens()},
            {"openImportWindow", opens()},
            {"openExportWindow", opens()},
            {"browseBackups", opens()},
            {"restoreFromBackup", opens()},
            {"saveLibrary",
             [this](QAction*) -> Outcome {
                 store().addSnippet(makeSnippet(QStringLiteral("Pending"), {{QStringLiteral("P"), QStringLiteral("p")}},
                                                QStringLiteral("TextLexer")));
                 return [this] {
                     return testsupport::waitUntil([this] { return !store().hasPendingChanges(); })
                                ? QString()
                                : QStringLiteral("not saved");
                 };
             }},
            {"print", opens()},
            {"undo",
             [this, editorText](QAction* item) {
                 editor()->insertPlainText(QStringLiteral("typed"));
                 return editorText()(item);
             }},
            {"redo",
             [this, editorText](QAction* item) {
                 editor()->insertPlainText(QStringLiteral("typed"));
                 editor()->undo();
                 return editorText()(item);
             }},
            {"cut", withText(QStringLiteral("cut me"), editorText())},
            {"copy", clipboardIs([](const QString& text) { return text == QStringLiteral("copy me"); },
                                 [this] {
                                     editor()->setPlainText(QStringLiteral("copy me"));
                                     editor()->selectAll();
                                 })},
            {"paste", pasted},
            {"pasteAndPreserveFormatting", pasted},
            {"delete", withText(QStringLiteral("delete me"), editorText())},
            {"selectAll", changes([this] { return editor()->textCursor().selectedText(); }, "selection")},
            {"toggleComment", editorText()},
            {"formatCode",
             [this, editorText](QAction* item) {
                 // Text each language's formatter rewrites.
                 const bool markdown = editor()->language()->isMarkdown();
                 editor()->setPlainText(markdown ? QStringLiteral("#   Title\n\n*  item\n")
                                                 : QStringLiteral("print( 'a' ,1 )\n"));
                 return editorText()(item);
             }},
            {"performFindPanelAction#1",
             changes([this] { return editor()->textFinder() && editor()->textFinder()->isFindBarVisible(); },
                     "find bar")},
            {"performFindPanelAction#12",
             changes([this] {
                 return editor()->textFinder() && editor()->textFinder()->isFindBarVisible() &&
                        editor()->textFinder()->findBar() && editor()->textFinder()->findBar()->isReplaceVisible();
             },
                     "replace bar")},
            {"performFindPanelAction#2", findMoves},
            {"performFindPanelAction#3", findMoves},
            {"performFindPanelAction#7",
             withText(QStringLiteral("needle"),
                      changes([this] { return editor()->textFinder() ? editor()->textFinder()->searchString() : QString(); },
                              "search string"))},
            {"findInLibrary",
             focusMovesInto([this] { return f.list()->searchView(); }, [this] { editor()->setFocus(); })},
            {"copyCurrentSnippet",
             clipboardIs([this](const QString& text) { return text == current->displayedPart()->content(); })},
            {"copyCurrentSnippetLink",
             clipboardIs([](const QString& text) { return text.startsWith(QStringLiteral("quillery://snippet/")); })},
            {"exportAsHtml", opens()},
            {"addNotesField",
             changes([this] { return current->isNotesViewVisible() && current->window()->focusWidget() != editor(); },
                     "notes field")},
            {"addTagsField",
             changes([this] { return current->isTagViewVisible() && current->window()->focusWidget() != editor(); },
                     "tag field")},
            {"setSyntaxColoringMode",
             [this](QAction* item) -> Outcome {
                 return [this, wanted = item->data().toString()] {
                     return current->displayedPart()->language()->identifier() == wanted
                                ? QString()
                                : QStringLiteral("language unchanged");
                 };
             }},
            {"showNextFragment", fragmentIndex()},
            {"showPreviousFragment", fragmentIndex()},
            {"moveFragmentRight", fragmentOrder()},
            {"moveFragmentLeft", fragmentOrder()},
            {"renameFragment",
             changes([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; },
                     "fragment title field")},
            {"deleteFragment", changes([this] { return alertsAsked; }, "confirmation")},
            {"toggleSidebar", setting([] { return settings().showSidebar(); }, "sidebar")},
            {"toggleCompactMode", setting([] { return settings().compactMode(); }, "compact mode")},
            {"updateSortBy",
             [](QAction* item) -> Outcome {
                 settings().setSnippetsSortMethod(1);
                 settings().setSnippetsSortOrder(11);
                 return [tag = item->data().toLongLong()] {
                     return (settings().snippetsSortMethod() == tag || settings().snippetsSortOrder() == tag)
                                ? QString()
                                : QStringLiteral("sort unchanged");
                 };
             }},
            {"toggleWrap",
             changes([this] { return std::pair(settings().useSoftWrap(), editor()->lineWrapMode()); }, "soft wrap")},
            {"toggleShowInvisibles", setting([] { return settings().showInvisibles(); }, "invisibles")},
            {"setAlwaysShowNotesField", setting([] { return settings().showNotes(); }, "notes setting")},
            {"setAlwaysShowTagsField", setting([] { return settings().showTags(); }, "tags setting")},
            {"moveFocusToSidebar",
             focusMovesInto([this] { return f.sidebar()->outlineView(); }, [this] { editor()->setFocus(); })},
            // The list takes the focus when it shows rows (a folder made by an earlier item shows none).
            {"moveFocusToSnippetsList",
             [this](QAction* item) -> Outcome {
                 if (f.list()->displayedSnippets().isEmpty()) {
                     f.sidebar()->openSnippet(f.m_code, QString());
                     settle();
                     testsupport::waitUntil([this] { return !f.list()->displayedSnippets().isEmpty(); });
                     editor()->setFocus();
                 }
                 return focusMovesInto([this] { return f.list()->tableView(); }, [this] { editor()->setFocus(); })(item);
             }},
            {"moveFocusToEditor",
             focusMovesInto([this] { return editor(); }, [this] { current->window()->setFocus(); })},
            {"moveFocusToPreviewer",
             focusMovesInto([this] { return current->markdownView(); }, [this] { editor()->setFocus(); })},
            {"changeFont", changes([this] { return fontPickerAsked; }, "font panel")},
            {"togglePreview", changes([this] { return current->isPreviewerVisible(); }, "preview")},
            {"updateMarkdownPreviewModeAndStartPreviewIfNecessary",
             [this](QAction* item) -> Outcome {
                 // From the other mode, so that choosing the item changes it.
                 QAction other;
                 other.setProperty("representedObject", item->property("tag").toInt() == 1 ? 0 : 1);
                 current->updateMarkdownPreviewModeAndStartPreviewIfNecessary(&other);
                 return changes([this] { return current->previewerMode(); }, "preview mode")(item);
             }},
            {"toggleSyncScroll", changes([this] { return current->syncScrollEnabled(); }, "scroll sync")},
            {"toggleTwoWaySyncScroll",
             changes([this] { return current->twoWaySyncScrollEnabled(); }, "two-way scroll sync")},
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
            {"goBack", changes([this] { return f.view()->displayedSnippet(); }, "shown snippet")},
            {"goForward", changes([this] { return f.view()->displayedSnippet(); }, "shown snippet")},
            {"performMiniaturize", windowState(Qt::WindowMinimized, "minimised")},
            {"performZoom", windowState(Qt::WindowMaximized, "zoomed")},
            {"makeKeyAndOrderFront",
             [this](QAction*) -> Outcome {
                 return [this] {
                     return testsupport::waitUntil([this] { return QApplication::activeWindow() == f.m_window.get(); })
                                ? QString()
                                : QStringLiteral("main window not key");
                 };
             }},
            {"switchToFragment",
             [this](QAction* item) -> Outcome {
                 return [this, uuid = item->data().toString()] {
                     return current->displayedPart() && current->displayedPart()->UUID() == uuid
                                ? QString()
                                : QStringLiteral("fragment not shown");
                 };
             }},
            {"openMainWindow", changes([this] { return f.m_window->isVisible(); }, "main window")},
            {"openWithTag", changes([this] { return pagesOpened.size(); }, "pages opened")},
            {"showWhatsNew", opens()},
            {"submitFeedback", opens()},
        };
    }
};


// A search field's filter list shows (its window, whichever field it serves).
inline Effect filterListShows() {
    return changes(
        [] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->inherits("QYSearchCompletionWindow") && window->isVisible())
                    return true;
            return false;
        },
        "filter list");
}

// ---- Context and button menus, by the texts a person reads ----

// An item's text as shown, without its mnemonic and key.
inline QString shownText(const QAction* item) {
    const QString text = platform::MenuBarKeys::shownMenuText(item->text());
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    return (tab >= 0 ? text.left(tab) : text).trimmed();
}

// The texts down to each visible item of a menu ("Move To/Snippets"), its submenus shown first so
// that their preparation runs.
inline void textPaths(QMenu* menu, const QString& prefix, QStringList& paths) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QString here = prefix.isEmpty() ? shownText(action) : prefix + QLatin1Char('/') + shownText(action);
        if (QMenu* submenu = action->menu()) {
            emit submenu->aboutToShow();
            textPaths(submenu, here, paths);
        } else {
            paths.append(here);
        }
    }
}

// The item at the texts' path, its submenus shown on the way; null when there is none.
inline QAction* itemAtPath(QMenu* menu, const QString& path) {
    const QStringList texts = path.split(QLatin1Char('/'));
    QMenu* at = menu;
    for (qsizetype i = 0; at && i < texts.size(); ++i) {
        QAction* found = nullptr;
        for (QAction* action : at->actions())
            if (!action->isSeparator() && action->isVisible() && shownText(action) == texts[i]) {
                found = action;
                break;
            }
        if (!found)
            return nullptr;
        if (i == texts.size() - 1)
            return found;
        at = found->menu();
        if (at)
            emit at->aboutToShow();
    }
    return nullptr;
}

// Clicks an item of a menu on screen as a person does: the pointer moved onto it, pressed and
// released.
inline void clickInMenu(QMenu* menu, QAction* action) {
    const QPoint at = menu->actionGeometry(action).center();
    // A menu ignores a release that comes before the pointer has travelled in it.
    for (int step = 0; step < 8; ++step)
        QTest::mouseMove(menu, at + QPoint(step % 2, 0));
    QTest::mouseClick(menu, Qt::LeftButton, {}, at);
}

// The ways a person opens a menu of a menu bar besides a plain click, each leaving the keyboard
// focus in the menu bar while the menu shows: clicked again after Escape closed it; reached by
// sliding from the menu beside it with the button held; from the keyboard, Alt and the arrows.
enum class MenuBarOpening { AfterEscape, Sliding, Keyboard };

inline QString nameOf(MenuBarOpening how) {
    switch (how) {
    case MenuBarOpening::AfterEscape:
        return QStringLiteral("opened again after Escape");
    case MenuBarOpening::Sliding:
        return QStringLiteral("slid onto");
    case MenuBarOpening::Keyboard:
        return QStringLiteral("Alt and the arrows");
    }
    return QString();
}

// The pointer moved in steps from `from` to `to` (global) with the button held, as the window
// system sends it: to the menu that has grabbed the pointer, else to the bar.
inline void slidePointer(QMenuBar* bar, QPoint from, QPoint to) {
    for (int step = 0; step <= 10; ++step) {
        QWidget* under = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : bar;
        QTest::mouseMove(under, under->mapFromGlobal(from + (to - from) * step / 10));
        testsupport::processEvents(std::chrono::milliseconds(2));
    }
}

// Opens `menu` of `bar` the way given and chooses `item` in it the same way (a click, a release
// after sliding onto it, Return). Says what went wrong, or nothing.
inline QString chooseFromMenuBar(QMenuBar* bar, QMenu* menu, QAction* chosen, MenuBarOpening how) {
    const auto titleOf = [bar](QMenu* of) { return bar->actionGeometry(of->menuAction()).center(); };
    // A menu its owner fills as it opens (the window list) has the item anew, in the same place.
    const qsizetype index = menu->actions().indexOf(chosen);
    const std::optional<platform::CommandId> command = platform::commandOf(chosen);
    QPointer<QAction> item = chosen;
    // Menus open and close within the handling of the press, release or key that does it.
    const auto shows = [menu] {
        QCoreApplication::processEvents();
        return menu->isVisible();
    };
    const auto closeAll = [bar] {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        if (bar->hasFocus())
            QTest::keyClick(bar, Qt::Key_Escape);
    };
    switch (how) {
    case MenuBarOpening::AfterEscape:
        QTest::mouseClick(bar, Qt::LeftButton, {}, titleOf(menu));
        if (!shows())
            return QStringLiteral("did not open");
        QTest::keyClick(menu, Qt::Key_Escape);
        QTest::mouseClick(bar, Qt::LeftButton, {}, titleOf(menu));
        break;
    case MenuBarOpening::Sliding: {
        // From the menu before it (after it, for the first).
        QList<QMenu*> tops;
        for (QAction* top : bar->actions())
            if (top->menu() && top->isVisible() && bar->rect().contains(bar->actionGeometry(top)))
                tops.append(top->menu());
        const qsizetype at = tops.indexOf(menu);
        QMenu* from = tops.value(at > 0 ? at - 1 : at + 1);
        if (!from)
            return QStringLiteral("no menu to slide from");
        QTest::mousePress(bar, Qt::LeftButton, {}, titleOf(from));
        QCoreApplication::processEvents();
        if (!from->isVisible())
            return QStringLiteral("the menu before did not open");
        slidePointer(bar, bar->mapToGlobal(titleOf(from)), bar->mapToGlobal(titleOf(menu)));
        break;
    }
    case MenuBarOpening::Keyboard: {
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : bar->window();
        QTest::keyPress(focus, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(focus, Qt::Key_Alt, Qt::NoModifier);
        if (!bar->hasFocus())
            return QStringLiteral("Alt did not reach the menu bar");
        for (int step = 0; step < bar->actions().size() && bar->activeAction() != menu->menuAction(); ++step)
            QTest::keyClick(bar, Qt::Key_Right);
        QTest::keyClick(bar, Qt::Key_Down);
        break;
    }
    }
    if (!shows()) {
        closeAll();
        return QStringLiteral("did not open");
    }
    if (!item || !menu->actions().contains(item))
        item = menu->actions().value(index);
    if (!item || platform::commandOf(item) != command) {
        closeAll();
        return QStringLiteral("gone");
    }
    if (!item->isEnabled()) {
        closeAll();
        return QStringLiteral("disabled");
    }
    const QPoint itemAt = menu->actionGeometry(item).center();
    // An item a long menu shows only once scrolled is reached with the arrows.
    if (how != MenuBarOpening::Keyboard && !menu->rect().contains(itemAt)) {
        closeAll();
        return chooseFromMenuBar(bar, menu, item, MenuBarOpening::Keyboard);
    }
    // A menu takes a release only once the pointer has travelled in it.
    const auto travelInItem = [&] {
        for (int step = 0; step < 8; ++step)
            QTest::mouseMove(menu, itemAt + QPoint(step % 2, 0));
    };
    switch (how) {
    case MenuBarOpening::AfterEscape:
        clickInMenu(menu, item);
        break;
    case MenuBarOpening::Sliding:
        // Down into the menu and back to the item, as a hand overshoots.
        slidePointer(bar, bar->mapToGlobal(titleOf(menu)), menu->mapToGlobal(menu->rect().center()));
        slidePointer(bar, menu->mapToGlobal(menu->rect().center()), menu->mapToGlobal(itemAt));
        travelInItem();
        QTest::mouseRelease(menu, Qt::LeftButton, {}, itemAt);
        break;
    case MenuBarOpening::Keyboard:
        for (int step = 0; step < menu->actions().size() && menu->activeAction() != item; ++step)
            QTest::keyClick(menu, Qt::Key_Down);
        if (menu->activeAction() != item) {
            closeAll();
            return QStringLiteral("not reached with the arrows");
        }
        QTest::keyClick(menu, Qt::Key_Return);
        break;
    }
    if (menu->isVisible()) {
        closeAll();
        return QStringLiteral("the menu stayed open");
    }
    return QString();
}

// Clicks the item at the texts' path in a menu that is up: each submenu on the way is opened by a
// click and waited for. Says what went wrong, or nothing.
inline QString clickPath(QMenu* menu, const QString& path) {
    const QStringList texts = path.split(QLatin1Char('/'));
    QMenu* at = menu;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QAction* found = nullptr;
        for (QAction* action : at->actions())
            if (!action->isSeparator() && action->isVisible() && shownText(action) == texts[i])
                found = action;
        if (!found)
            return QStringLiteral("no item \"%1\"").arg(texts[i]);
        clickInMenu(at, found);
        if (i == texts.size() - 1)
            return QString();
        QMenu* submenu = found->menu();
        if (!submenu || !testsupport::waitUntil([submenu] { return submenu->isVisible(); }))
            return QStringLiteral("submenu \"%1\" did not open").arg(texts[i]);
        at = submenu;
    }
    return QString();
}

// A menu's row: whether its item is enabled, and what choosing it must change (no effect: the item
// is not chosen, it opens what the walk cannot close or acts beyond the program).
struct Row {
    bool enabled = true;
    Effect effect;
};
inline Row on(Effect effect) { return {true, std::move(effect)}; }
inline const Row off{false, {}};

// A menu a person opens with the mouse (a right click, a button), walked item by item: before
// each item the state is prepared afresh and the menu opened again; the item is found by its
// texts, compared with its row and, when its row has an effect, clicked. Rows ending in "*" stand
// for every item of a long menu (languages, folders); the first and last are chosen.
struct MenuWalk {
    QString name;
    std::function<void()> prepare;
    // Opens the menu and hands it over while it is up; the walk closes it.
    std::function<void(const std::function<void(QMenu*)>&)> open;
    std::map<QString, Row> rows;
};

// The row standing for every item of the item's menu: "Move To/*", or "*" for the menu itself.
inline QString wildcardOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral("*") : path.left(slash) + QStringLiteral("/*");
}

// The rows a walk's item answers to.
inline const Row* rowOf(const MenuWalk& walk, const QString& path) {
    const auto found = walk.rows.find(path);
    if (found != walk.rows.end())
        return &found->second;
    const auto any = walk.rows.find(wildcardOf(path));
    return any == walk.rows.end() ? nullptr : &any->second;
}

// Walks the menu; what went wrong goes to `failed`, items without a row to `missing`.
inline void walkMenu(const MenuWalk& walk, QStringList& failed, QStringList& missing) {
    walk.prepare();
    QStringList paths;
    walk.open([&](QMenu* menu) { textPaths(menu, QString(), paths); });
    if (paths.isEmpty())
        failed.append(walk.name + QStringLiteral(": no items"));
    // Of the items of a long submenu, the first and the last.
    QStringList chosen;
    std::map<QString, QStringList> wild;
    for (const QString& path : paths) {
        if (!walk.rows.count(path) && walk.rows.count(wildcardOf(path)))
            wild[wildcardOf(path)].append(path);
        else
            chosen.append(path);
    }
    for (const auto& [submenu, items] : wild) {
        chosen.append(items.first());
        if (items.size() > 1)
            chosen.append(items.last());
    }
    for (const QString& path : chosen) {
        const Row* row = rowOf(walk, path);
        if (!row) {
            missing.append(walk.name + QStringLiteral(": ") + path);
            continue;
        }
        SCOPED_TRACE((walk.name + QStringLiteral(": ") + path).toStdString());
        walk.prepare();
        Outcome outcome;
        QString wrong;
        walk.open([&](QMenu* menu) {
            QAction* item = itemAtPath(menu, path);
            if (!item) {
                wrong = QStringLiteral("gone");
                return;
            }
            if (item->isEnabled() != row->enabled) {
                wrong = item->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled");
                return;
            }
            if (!row->enabled || !row->effect)
                return;
            outcome = row->effect(item);
            wrong = clickPath(menu, path);
        });
        settle();
        if (wrong.isEmpty() && outcome)
            wrong = outcome();
        if (!wrong.isEmpty())
            failed.append(QStringLiteral("%1: %2: %3").arg(walk.name, path, wrong));
    }
}

// A context menu its widget pops up (by exec or popup) on a right click at `at`: the click is the
// toolkit's context menu event, sent as the window system sends it.
inline std::function<void(const std::function<void(QMenu*)>&)> rightClickMenu(std::function<QWidget*()> widget,
                                                                               std::function<QPoint()> at) {
    return [widget, at](const std::function<void(QMenu*)>& use) {
        const bool opened = useMenuOpenedBy(
            [&] {
                QWidget* target = widget();
                const QPoint point = at();
                QContextMenuEvent event(QContextMenuEvent::Mouse, point, target->mapToGlobal(point));
                QCoreApplication::sendEvent(target, &event);
            },
            use);
        EXPECT_TRUE(opened) << "no menu popped up";
    };
}

// A button's menu, opened by a click on the button as a person does.
inline std::function<void(const std::function<void(QMenu*)>&)> buttonMenu(std::function<QAbstractButton*()> button) {
    return [button](const std::function<void(QMenu*)>& use) {
        const bool opened = useMenuOpenedBy(
            [&] {
                QAbstractButton* target = button();
                QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
            },
            use);
        EXPECT_TRUE(opened) << "no menu popped up";
    };
}

// The key a person presses for the item: its shortcut, or the key its text shows when the focused
// widget handles that key itself (the standard editing keys).
inline QKeySequence keyOf(const QAction* item) {
    if (!item->shortcut().isEmpty())
        return item->shortcut();
    const qsizetype tab = item->text().indexOf(QLatin1Char('\t'));
    return tab < 0 ? QKeySequence() : QKeySequence(item->text().mid(tab + 1), QKeySequence::NativeText);
}

// Presses the item's key at the focus widget as a person does, or clicks the item when it has none.
// A widget that takes the key first keeps the item from acting. Says how it was chosen.
inline QString choose(QAction* item, QWidget* window) {
    const QKeySequence keys = keyOf(item);
    if (keys.isEmpty()) {
        item->trigger();
        return QStringLiteral("clicked");
    }
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, keys[0].key(), keys[0].keyboardModifiers());
    return keys.toString(QKeySequence::PortableText);
}

} // namespace wiring
