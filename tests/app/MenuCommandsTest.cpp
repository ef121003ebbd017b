// The menu-command chain, the delegate's menu validation and updates, and the links, files and
// selected text that reach the delegate from outside.
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "app/AppDelegate.h"
#include "app/AppInstanceService.h"
#include "app/MainAppWindow.h"
#include "app/MainInterface.h"
#include "app/QYMainWindowController.h"
#include "app/URLSchemeRequest.h"
#include "browser/QYContentListViewController.h"
#include "exchange/UI/QYImportWindowController.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"
#include "library/QYSnippet.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/MenuCommandRouter.h"
#include "platform/appkit/SheetQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/CloudContainer.h"
#include "snippetview/QYSnippetViewController.h"
#include "tests/app/AppTestSupport.h"
#include "tests/common/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace apptest;
using platform::MenuCommandRouter;

namespace {

using platform::CommandId;

// A pane that performs one command and validates it by a flag. It also has a public slot named
// like another command, which the chain must never reach.
class CommentingPane : public QWidget, public platform::CommandResponder {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool respondsToCommand(CommandId command) const override { return command == CommandId::ToggleComment; }
    bool validateCommand(CommandId, QAction*) override { return enabled; }
    void performCommand(CommandId, QAction* sender) override { senders.append(sender); }
public slots:
    void openMainWindow() { ++slotCalls; }

public:
    QList<QAction*> senders;
    bool enabled = true;
    int slotCalls = 0;
};

// The chain's last stop.
class Delegate : public QObject, public platform::CommandResponder {
    Q_OBJECT
public:
    bool respondsToCommand(CommandId command) const override {
        return command == CommandId::OpenMainWindow || command == CommandId::ToggleComment;
    }
    void performCommand(CommandId command, QAction*) override {
        ++(command == CommandId::OpenMainWindow ? opened : delegateComments);
    }
    int opened = 0;
    int delegateComments = 0;
};

// A top-level window on the chain that performs the window commands, as the program's windows do.
class CommandWindow : public QWidget, public platform::CommandResponder {
public:
    bool respondsToCommand(CommandId command) const override { return platform::isWindowCommand(command); }
    void performCommand(CommandId command, QAction*) override { platform::performWindowCommand(this, command); }
};

QAction* commandItem(QMenu* menu, const QString& title, CommandId command) {
    QAction* item = menu->addAction(title);
    platform::setCommand(item, command);
    return item;
}

} // namespace

TEST(MenuCommandRouter, CommandsTravelFromTheFocusUpToTheDelegateAndAreValidatedWhereTheyLand) {
    QWidget window;
    auto* pane = new CommentingPane(&window);
    auto* field = new QLineEdit(pane);
    auto* other = new QLineEdit(&window);
    Delegate delegate;
    MenuCommandRouter& router = MenuCommandRouter::shared();
    QPointer<QObject> previous = router.applicationTargetObject();
    router.setApplicationTarget(&delegate);
    // A main window built by an earlier test leaves its gate on the shared router.
    router.setGate(nullptr);

    QAction comment;
    platform::setCommand(&comment, CommandId::ToggleComment);
    QAction open;
    platform::setCommand(&open, CommandId::OpenMainWindow);
    QAction nobody;
    platform::setCommand(&nobody, CommandId::RenameFragment);
    QAction plain;

    // From inside the pane the pane performs it and gets the menu item as sender.
    EXPECT_TRUE(router.sendAction(&comment, field));
    EXPECT_EQ(pane->senders, QList<QAction*>{&comment});
    // Its own validation decides: refused commands are not sent.
    pane->enabled = false;
    EXPECT_FALSE(router.validate(&comment, field));
    EXPECT_FALSE(router.sendAction(&comment, field));
    EXPECT_EQ(pane->senders.size(), 1);
    // Outside the pane the delegate performs it.
    EXPECT_TRUE(router.sendAction(&comment, other));
    EXPECT_EQ(delegate.delegateComments, 1);
    // A slot that merely shares the command's name is never called: the delegate performs it.
    EXPECT_TRUE(router.sendAction(&open, field));
    EXPECT_EQ(delegate.opened, 1);
    EXPECT_EQ(pane->slotCalls, 0);
    // The focused text field performs the editing commands itself.
    field->setText(QStringLiteral("some text"));
    EXPECT_TRUE(router.sendCommand(CommandId::SelectAll, field));
    EXPECT_EQ(field->selectedText(), QStringLiteral("some text"));
    EXPECT_TRUE(router.sendCommand(CommandId::Delete, field));
    EXPECT_TRUE(field->text().isEmpty());
    // Nothing left to delete or copy: those wait for a selection.
    EXPECT_FALSE(router.sendCommand(CommandId::Delete, field));
    EXPECT_FALSE(router.sendCommand(CommandId::Copy, field));
    // Nobody performs it, or the item carries no command: disabled.
    EXPECT_FALSE(router.hasTarget(CommandId::RenameFragment, field));
    EXPECT_FALSE(router.validate(&nobody, field));
    EXPECT_FALSE(router.validate(&plain, field));
    EXPECT_FALSE(router.sendAction(&plain, field));
    // The gate comes first.
    router.setGate([](QAction*) { return false; });
    EXPECT_FALSE(router.validate(&open, field));
    router.setGate(nullptr);
    router.setApplicationTarget(previous);
}

// Minimize and Zoom reach the window even when the focus is in a widget whose own public slots are
// named showMinimized and showMaximized (every widget's are).
TEST(MenuCommandRouter, WindowCommandsReachTheWindowNotTheFocusedWidget) {
    CommandWindow window;
    auto* field = new QLineEdit(&window);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.isVisible(); }));
    field->setFocus();
    MenuCommandRouter& router = MenuCommandRouter::shared();
    router.setGate(nullptr);
    EXPECT_TRUE(router.sendCommand(CommandId::PerformZoom, field));
    EXPECT_TRUE(window.isMaximized());
    EXPECT_FALSE(field->isMaximized());
    EXPECT_TRUE(router.sendCommand(CommandId::PerformZoom, field));
    EXPECT_FALSE(window.isMaximized());
    EXPECT_TRUE(router.sendCommand(CommandId::PerformMiniaturize, field));
    EXPECT_TRUE(window.isMinimized());
}

TEST(MenuCommandRouter, AMenuValidatesItsItemsAgainstItsOwnWindowAndStillSendsKeyEquivalentsAfterwards) {
    QWidget window;
    auto* pane = new CommentingPane(&window);
    pane->setFocusPolicy(Qt::StrongFocus);
    QMenuBar bar(&window);
    QMenu* menu = bar.addMenu(QStringLiteral("Edit"));
    QAction* comment = commandItem(menu, QStringLiteral("Toggle Comment"), CommandId::ToggleComment);
    QAction* nobody = commandItem(menu, QStringLiteral("Nobody"), CommandId::RenameFragment);
    MenuCommandRouter& router = MenuCommandRouter::shared();
    QPointer<QObject> previous = router.applicationTargetObject();
    router.setApplicationTarget(nullptr);
    router.setGate(nullptr);
    router.installOnMenuBar(&bar);
    window.show();
    pane->setFocus();
    // Another window is active while the menu opens (as when sliding over from another menu, whose
    // popup is active then): the menu still asks its own window's chain.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();

    emit menu->aboutToShow();
    EXPECT_TRUE(comment->isEnabled());
    EXPECT_FALSE(nobody->isEnabled());
    emit menu->aboutToHide();
    // After the menu closed the item is armed again and the chain decides when it arrives.
    EXPECT_TRUE(nobody->isEnabled());
    comment->trigger();
    EXPECT_EQ(pane->senders.size(), 1);
    router.setApplicationTarget(previous);
}

TEST(URLSchemeRequest, CutsRequestsTheWayTheHandlerReadsThem) {
    struct Case {
        const char* request;
        bool valid;
        QStringList components;
        QMap<QString, QStringList> query;
    };
    const Case cases[] = {
        {"quillery://snippet/ID", true, {"snippet", "ID"}, {}},
        {"QUILLERY://SNIPPET/ID", true, {"SNIPPET", "ID"}, {}},
        {"quillery:snippet/ID/", true, {"snippet", "ID"}, {}},
        {"quillery://snippet/A/B/C", true, {"snippet", "A", "B", "C"}, {}},
        {"quillery://search/hello%20world", true, {"search", "hello%20world"}, {}},
        {"quillery://search?tag=Work&tag=Home&scope=TITLE",
         true,
         {"search"},
         {{"tag", {"Work", "Home"}}, {"scope", {"TITLE"}}}},
        // Two "?": no query at all.
        {"quillery://search/x?scope=title?x", true, {"search", "x"}, {}},
        // A pair that does not decode is dropped; the rest stays.
        {"quillery://search?folder=%E0%A4%A&folder=Inbox", true, {"search"}, {{"folder", {"Inbox"}}}},
        {"other:snippet/ID", false, {}, {}},
        {"quillery://", true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const URLSchemeRequest parsed = URLSchemeRequest::parse(QString::fromUtf8(c.request));
        EXPECT_EQ(parsed.isValid, c.valid);
        EXPECT_EQ(parsed.pathComponents, c.components);
        EXPECT_EQ(parsed.query, c.query);
    }
    EXPECT_EQ(URLSchemeRequest::parse(QStringLiteral("QUILLERY://Snippet/ID")).verb(),
              QStringLiteral("snippet"));
    EXPECT_EQ(URLSchemeRequest::parse(QStringLiteral("quillery://alfred/ID?modifier=x&modifier=alt"))
                  .lastValue(QStringLiteral("modifier")),
              QStringLiteral("alt"));
}

TEST(URLSchemeRequest, SnippetLinksEndWithASlashForOneFragmentAndParseBack) {
    EXPECT_EQ(snippetLink(QStringLiteral("S"), QStringLiteral("F"), false),
              QStringLiteral("quillery://snippet/S/"));
    EXPECT_EQ(snippetLink(QStringLiteral("S"), QStringLiteral("F"), true),
              QStringLiteral("quillery://snippet/S/F"));
    EXPECT_EQ(
        URLSchemeRequest::parse(snippetLink(QStringLiteral("S"), QStringLiteral("F"), false)).pathComponents,
        (QStringList{QStringLiteral("snippet"), QStringLiteral("S")}));
}

TEST(AppInstanceService, ArgumentsWithASchemeAreLinksAndTheRestAbsolutePaths) {
    using Request = AppInstanceService::Request;
    EXPECT_EQ(AppInstanceService::requestFromArguments({}).kind, Request::Reopen);
    const Request link = AppInstanceService::requestFromArguments({QStringLiteral("other:snippet/ABC")});
    EXPECT_EQ(link.kind, Request::URL);
    EXPECT_EQ(link.argument, QStringLiteral("other:snippet/ABC"));
    const Request file = AppInstanceService::requestFromArguments({QStringLiteral("notes.txt")});
    EXPECT_EQ(file.kind, Request::File);
    EXPECT_EQ(file.argument, QDir::current().absoluteFilePath(QStringLiteral("notes.txt")));
    EXPECT_EQ(AppInstanceService::requestFromArguments({QStringLiteral("/tmp/a:b")}).kind, Request::File);
    EXPECT_EQ(AppInstanceService::requestFromArguments({QStringLiteral("--add-selected-text")}).kind,
              Request::AddSelectedText);
}

namespace {

class MenuCommands : public ::testing::Test {
protected:
    void SetUp() override {
        AppDelegate::initialize();
        keepSharedSessionOffline();
        QYUserDefaults::standardUserDefaults().setShowSidebar(true);
    }
    void TearDown() override { platform::Application::shared().setDelegate(nullptr); }

    static QList<QAction*> commandItems(QMenu* menu) {
        QList<QAction*> items;
        for (QAction* item : menu->actions()) {
            if (item->menu())
                items += commandItems(item->menu());
            else if (!item->objectName().isEmpty())
                items.append(item);
        }
        return items;
    }
    static QYSnippet::Ptr snippetWithFragments(int count) {
        auto snippet = std::make_shared<QYSnippet>(QStringLiteral("Many"), QString());
        QList<QYSnippetPart::Ptr> parts;
        for (int i = 0; i < count; ++i)
            parts.append(std::make_shared<QYSnippetPart>(QStringLiteral("F%1").arg(i + 1), snippet->UUID()));
        snippet->setParts(parts);
        return snippet;
    }
};

// A workflow file (an empty zip archive) in the folder; empty when it cannot be written.
QString writeWorkflowFile(const QTemporaryDir& dir) {
    const QString workflow = dir.filePath(QStringLiteral("QuilleryAlfred.alfredworkflow"));
    QFile file(workflow);
    if (!file.open(QIODevice::WriteOnly) || file.write("PK\x05\x06", 4) != 4)
        return QString();
    return workflow;
}

} // namespace

TEST_F(MenuCommands, WithoutALibraryOnlyTheApplicationAndHelpMenusWork) {
    AppDelegate delegate(nullptr);
    platform::Application::shared().setDelegate(&delegate);
    Loaded loaded(delegate);
    ASSERT_FALSE(QYDataCenter::hasValidLibrary());
    QWidget* start = MenuCommandRouter::chainStart(loaded.window.get());
    for (QAction* bar : loaded.window->menuBar()->actions()) {
        QMenu* menu = bar->menu();
        if (!menu || menu->objectName() == QLatin1String("HistoryMenu"))
            continue;
        const bool works = menu == delegate.appMenu() || menu == delegate.helpMenu();
        for (QAction* item : commandItems(menu)) {
            SCOPED_TRACE(item->objectName().toStdString());
            // Help items all open a page; application items answer unless the feature is absent.
            if (!works)
                EXPECT_FALSE(MenuCommandRouter::shared().validate(item, start));
            else if (item->objectName() == QLatin1String("openWithTag") ||
                     item->objectName() == QLatin1String("terminate"))
                EXPECT_TRUE(MenuCommandRouter::shared().validate(item, start));
        }
    }
}

TEST_F(MenuCommands, FragmentItemsFollowTheShownSnippet) {
    TestLibrary library;
    AppDelegate delegate(nullptr);
    platform::Application::shared().setDelegate(&delegate);
    Loaded loaded(delegate);
    ASSERT_EQ(QApplication::activeWindow(), loaded.window.get());
    QYSnippetViewController* view = delegate.snippetViewController();
    QMenuBar* bar = loaded.window->menuBar();
    QMenu* snippetMenu = menuTitled(bar, QStringLiteral("Snippet"));
    ASSERT_NE(snippetMenu, nullptr);
    const auto item = [&](const char* name) -> QAction* {
        for (QAction* action : snippetMenu->actions())
            if (action->objectName() == QLatin1String(name))
                return action;
        return nullptr;
    };
    QAction* rename = nullptr;
    for (QAction* action : snippetMenu->actions()) {
        if (action->objectName() == QLatin1String("renameFragment"))
            rename = action;
    }
    ASSERT_NE(rename, nullptr);

    // One fragment: the fragment commands are off and the titles generic.
    const QYSnippet::Ptr one = snippetWithFragments(1);
    view->loadSnippet(one, 0);
    EXPECT_FALSE(delegate.validateMenuItem(rename));
    EXPECT_EQ(rename->text(), QStringLiteral("Rename Fragment"));
    // With the focus in the snippet view the command still reaches the delegate's rules.
    QAction* next = item("showNextFragment");
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(MenuCommandRouter::shared().validate(next, view));
    EXPECT_FALSE(MenuCommandRouter::shared().validate(rename, view));
    QMenu* windows = delegate.windowsMenu();
    delegate.menuNeedsUpdate(windows);
    for (QAction* action : windows->actions())
        EXPECT_NE(action->objectName(), QStringLiteral("switchToFragment"));

    // Twelve: rename names the fragment, the Windows menu lists all twelve, Ctrl+1…9 the first nine.
    const QYSnippet::Ptr twelve = snippetWithFragments(12);
    view->loadSnippet(twelve, 0);
    EXPECT_TRUE(delegate.validateMenuItem(rename));
    EXPECT_TRUE(MenuCommandRouter::shared().validate(next, view));
    EXPECT_TRUE(rename->text().startsWith(QStringLiteral("Rename ")));
    EXPECT_TRUE(rename->text().contains(QStringLiteral("F1")));
    delegate.menuNeedsUpdate(windows);
    QList<QAction*> fragments;
    for (QAction* action : windows->actions()) {
        if (action->objectName() == QLatin1String("switchToFragment"))
            fragments.append(action);
    }
    ASSERT_EQ(fragments.size(), 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(fragments[i]->text().endsWith(QStringLiteral("F%1").arg(i + 1)));
        EXPECT_EQ(fragments[i]->shortcut(),
                  i < 9 ? QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)) : QKeySequence());
    }
    EXPECT_TRUE(fragments[0]->isChecked());
    EXPECT_FALSE(fragments[1]->isChecked());
    // Updating again replaces the list rather than adding to it.
    delegate.menuNeedsUpdate(windows);
    const QList<QAction*> again = windows->actions();
    EXPECT_EQ(std::count_if(again.begin(), again.end(),
                            [](QAction* a) { return a->objectName() == QLatin1String("switchToFragment"); }),
              12);

    // The language submenu ends with a separator and plain text, the shown language checked.
    QMenu* languages = delegate.syntaxColoringMenu();
    delegate.menuNeedsUpdate(languages);
    const QList<QAction*> entries = languages->actions();
    ASSERT_GE(entries.size(), 2);
    EXPECT_TRUE(entries[entries.size() - 2]->isSeparator());
    EXPECT_EQ(entries.last()->data().toString(), QYLanguage::plainTextLanguage()->identifier());
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](QAction* a) { return a->isChecked(); }), 1);

    // The copied link of a one-fragment snippet ends in "/".
    view->loadSnippet(one, 0);
    QAction link;
    platform::setCommand(&link, CommandId::CopyCurrentSnippetLink);
    EXPECT_TRUE(delegate.validateMenuItem(&link));
    delegate.copyCurrentSnippetLink(&link);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("quillery://snippet/%1/").arg(one->UUID()));
}

TEST_F(MenuCommands, TheSaveItemTellsWhetherChangesArePending) {
    TestLibrary library;
    AppDelegate delegate(nullptr);
    platform::Application::shared().setDelegate(&delegate);
    Loaded loaded(delegate);
    QAction save;
    platform::setCommand(&save, CommandId::SaveLibrary);
    library.store().waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(delegate.validateMenuItem(&save)) << save.text().toStdString();
    EXPECT_EQ(save.text(), QStringLiteral("All Changes Saved"));
    EXPECT_TRUE(save.icon().isNull());
    EXPECT_FALSE(save.toolTip().contains(QStringLiteral("error")));

    // A held key repeats: while a repeat is being handled Save refuses (a held Ctrl+S queues no
    // writes); the next fresh press is taken.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), true);
    QApplication::sendEvent(loaded.window.get(), &repeat);
    EXPECT_FALSE(delegate.validateMenuItem(&save));
    QKeyEvent fresh(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), false);
    QApplication::sendEvent(loaded.window.get(), &fresh);
    EXPECT_TRUE(delegate.validateMenuItem(&save)) << save.text().toStdString();
}

TEST_F(MenuCommands, ImportAndExportWaitWhileTheMainWindowShowsASheet) {
    TestLibrary library;
    AppDelegate delegate(nullptr);
    platform::Application::shared().setDelegate(&delegate);
    Loaded loaded(delegate);
    QAction importItem, exportItem;
    platform::setCommand(&importItem, CommandId::OpenImportWindow);
    platform::setCommand(&exportItem, CommandId::OpenExportWindow);
    EXPECT_TRUE(delegate.validateMenuItem(&importItem));
    EXPECT_TRUE(delegate.validateMenuItem(&exportItem));

    auto* sheet = new QDialog(loaded.window.get());
    platform::SheetQueue::present(sheet, loaded.window.get());
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->isVisible(); }));
    EXPECT_FALSE(delegate.validateMenuItem(&importItem));
    EXPECT_FALSE(delegate.validateMenuItem(&exportItem));
    sheet->reject();
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate.validateMenuItem(&importItem); }));
    EXPECT_TRUE(delegate.validateMenuItem(&exportItem));
}

TEST_F(MenuCommands, OpenedFilesAndSelectedTextAreRefusedUnlessTheyCanBeTaken) {
    AppDelegate delegate(nullptr);
    platform::Application::shared().setDelegate(&delegate);
    // Without a library selected text is not taken, and the caller hears so.
    ASSERT_FALSE(QYDataCenter::hasValidLibrary());
    EXPECT_FALSE(delegate.addToQuillery(QStringLiteral("text")));
    // Only library packages open anything; they wait for the library to load.
    EXPECT_TRUE(delegate.openFile(QStringLiteral("/tmp/x.quillerylibrary")));
    EXPECT_EQ(delegate.onInitBlocks().size(), 1);
    EXPECT_TRUE(delegate.openFile(QStringLiteral("/tmp/QuilleryAlfredWorkflow")));
    EXPECT_FALSE(delegate.openFile(QStringLiteral("/tmp/notes.txt")));
    EXPECT_FALSE(delegate.openFile(QStringLiteral("/tmp/x.QUILLERYLIBRARY")));
    EXPECT_EQ(delegate.onInitBlocks().size(), 1);
    // Links before loading wait too.
    delegate.handleURLEvent(QStringLiteral("quillery://snippet/ID"));
    EXPECT_EQ(delegate.onInitBlocks().size(), 2);
}

// A package handed to the running program while the import window is open fills that window, on
// the library source, ready to import; a second window never opens.
TEST_F(MenuCommands, APackageHandedOverFillsTheOpenImportWindow) {
    TestLibrary library;
    AppDelegate delegate(nullptr);
    platform::Application::shared().setDelegate(&delegate);
    Loaded loaded(delegate);
    delegate.setAppLoaded(true);
    delegate.openImportWindow(nullptr);
    QYImportWindowController* window = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        window =
            qobject_cast<QYImportWindowController*>(platform::SheetQueue::currentSheet(loaded.window.get()));
        return window && window->isVisible();
    }));
    window->segmentedControl()->button(QYImportWindowController::JSONTag)->click();
    ASSERT_EQ(window->currentMode(), qint64(QYImportMode::JSON));
    ASSERT_TRUE(window->URLs().isEmpty());

    const QString package = QStringLiteral("/tmp/old.quillerylibrary");
    EXPECT_TRUE(delegate.openFile(package));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !window->URLs().isEmpty(); }));
    EXPECT_EQ(platform::SheetQueue::currentSheet(loaded.window.get()), window);
    EXPECT_EQ(window->currentMode(), qint64(QYImportMode::Quillery));
    EXPECT_EQ(window->URLs(), QList<QUrl>{QUrl::fromLocalFile(package)});
    EXPECT_EQ(window->pathField()->text(), package);
    EXPECT_TRUE(window->importButton()->isEnabled());
    window->cancel();
}

TEST_F(MenuCommands, ASnippetLinkOpensTheSnippetInTheMainWindow) {
    TestLibrary library;
    AppDelegate delegate(nullptr);
    platform::Application::shared().setDelegate(&delegate);
    Loaded loaded(delegate);
    delegate.setAppLoaded(true);
    QYMulticastDelegateHandler::globalHandler().noteApplicationLibraryReloaded(&delegate);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !delegate.contentListViewController()->displayedSnippets().isEmpty(); }));
    const QList<QYSnippet::Ptr> snippets = library.store().snippets();
    ASSERT_FALSE(snippets.isEmpty());
    const QYSnippet::Ptr target = snippets.last();
    // An unknown UUID, a wrong path length and another scheme do nothing.
    delegate.reallyHandleURLEventWithRequestString(QStringLiteral("quillery://snippet"));
    delegate.reallyHandleURLEventWithRequestString(QStringLiteral("quillery://snippet/A/B/C"));
    delegate.reallyHandleURLEventWithRequestString(QStringLiteral("other:snippet/") + target->UUID());
    delegate.reallyHandleURLEventWithRequestString(QStringLiteral("QUILLERY://SNIPPET/") + target->UUID() +
                                                   QLatin1Char('/'));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        const QYSnippet::Ptr shown = delegate.snippetViewController()->displayedSnippet();
        return shown && shown->UUID() == target->UUID();
    }));
}

#include "MenuCommandsTest.moc"

// Signing out of the cloud reloads the local library; edits not yet written are kept apart first,
// and the alert says where.
TEST_F(MenuCommands, SigningOutKeepsUnsavedEditsApartBeforeTheReload) {
    TestLibrary library;
    QDir(platform::CloudContainer::folderPath()).removeRecursively();
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    settings.setEnableiCloud(true);
    settings.userDefaults().setObject(AppDelegate::archivedIdentityToken(QStringLiteral("earlier")),
                                      UserDefaultsKey::ubiquityIdentityToken);
    AppDelegate delegate(nullptr);
    library.store().setWriteTimerInterval(std::chrono::hours(1));
    auto edited = std::make_shared<QYSnippet>(QStringLiteral("Not saved yet"), QString());
    library.store().addSnippet(edited);
    ASSERT_TRUE(library.store().hasPendingChanges());

    delegate.iCloudAccountAvailabilityChanged();

    EXPECT_FALSE(settings.enableiCloud());
    EXPECT_FALSE(settings.userDefaults().objectForKey(UserDefaultsKey::ubiquityIdentityToken).isValid());
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillery");
    const QStringList kept = QDir(folder).entryList({QStringLiteral("Unsaved Changes *.json")});
    ASSERT_EQ(kept.size(), 1);
    // With attachment files the export is a folder holding the file and the attachments.
    const QString keptPath = folder + QLatin1Char('/') + kept.first();
    QFile file(QFileInfo(keptPath).isDir() ? keptPath + QLatin1Char('/') + kept.first() : keptPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Not saved yet"));
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible() && box->text() == QStringLiteral("iCloud sync has been turned off."))
                alert = box;
        }
        return alert != nullptr;
    }));
    EXPECT_TRUE(alert->informativeText().contains(kept.first()));
    alert->done(0);
    QFileInfo(keptPath).isDir() ? void(QDir(keptPath).removeRecursively()) : void(QFile::remove(keptPath));

    // With sync off a change of account is only logged.
    delegate.iCloudAccountAvailabilityChanged();
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("Unsaved Changes *.json")}).isEmpty());
}

// The application menu's workflow item, where the desktop has an application for the file, hands
// the shipped file to the desktop's opener and reports what came of it.
TEST_F(MenuCommands, InstallingTheWorkflowHandsTheFileToTheDesktop) {
    AppDelegate delegate(nullptr);
    platform::Application::shared().setDelegate(&delegate);
    Loaded loaded(delegate);
    QTemporaryDir dir;
    const QString workflow = writeWorkflowFile(dir);
    ASSERT_FALSE(workflow.isEmpty());
    delegate.setAlfredWorkflowFile(workflow);
    delegate.setFileHandlerProbe([](const QString&) { return true; });
    QStringList handed;
    Workspace::OpenResult answer;
    delegate.setFileOpener([&](const QString& path, const Workspace::OpenCompletion& completion) {
        handed.append(path);
        completion(answer);
    });
    QMenu* menu = delegate.appMenu();
    ASSERT_NE(menu, nullptr);
    QAction* install = nullptr;
    for (QAction* item : menu->actions())
        if (item->objectName() == QLatin1String("installAlfredWorkflow"))
            install = item;
    ASSERT_NE(install, nullptr);
    const auto choose = [&] {
        emit menu->aboutToShow();
        ASSERT_TRUE(install->isVisible());
        emit menu->aboutToHide();
        install->trigger();
    };
    const auto onlyEvent = [](RecordedReports& reports) {
        const QList<AnalyticsReport> events = reports.events(QStringLiteral("Alfred Workflow Installation"));
        return events.size() == 1 ? events.first().properties : AnalyticsProperties();
    };

    const struct {
        QString application;
        QString reported;
    } opened[] = {{QStringLiteral("com.example.Launcher"), QStringLiteral("com.example.Launcher")},
                  {QString(), QStringLiteral("null")}};
    for (const auto& c : opened) {
        RecordedReports reports;
        answer = {true, c.application, QString()};
        choose();
        const AnalyticsProperties event = onlyEvent(reports);
        EXPECT_EQ(event.value(QStringLiteral("Description")), QStringLiteral("Success"));
        EXPECT_EQ(event.value(QStringLiteral("Bundle ID")), c.reported);
    }
    EXPECT_EQ(handed, QStringList({workflow, workflow}));
    testsupport::processEvents(std::chrono::milliseconds(50));
    EXPECT_EQ(visibleAlertWithText(QStringLiteral("Alfred is not installed.")), nullptr);

    // No application took the file.
    {
        RecordedReports reports;
        answer = {false, QString(), QStringLiteral("no handler")};
        choose();
        const AnalyticsProperties event = onlyEvent(reports);
        EXPECT_EQ(event.value(QStringLiteral("Description")), QStringLiteral("Error"));
        EXPECT_FALSE(event.contains(QStringLiteral("Bundle ID")));
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return (alert = visibleAlertWithText(QStringLiteral("Alfred is not installed."))); }));
        alert->done(0);
    }

    // No file: nothing is handed over.
    {
        RecordedReports reports;
        ASSERT_TRUE(QFile::remove(workflow));
        choose();
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return (alert = visibleAlertWithText(QStringLiteral("Workflow not found."))); }));
        alert->done(0);
        EXPECT_EQ(handed.size(), 3);
        EXPECT_TRUE(reports.events(QStringLiteral("Alfred Workflow Installation")).isEmpty());
    }
}

// Where the desktop names no application for the file's type, or cannot be asked, nothing opens
// and the answer says why.
TEST(DesktopWorkspace, WithoutAnApplicationForTheTypeNothingOpens) {
    QTemporaryDir dir;
    const QString workflow = writeWorkflowFile(dir);
    ASSERT_FALSE(workflow.isEmpty());
    // A handler lookup that knows no application for any type.
    const QString silent = dir.filePath(QStringLiteral("silent"));
    ASSERT_TRUE(QDir().mkpath(silent));
    QFile lookup(silent + QStringLiteral("/xdg-mime"));
    ASSERT_TRUE(lookup.open(QIODevice::WriteOnly));
    lookup.write("#!/bin/sh\nexit 0\n");
    lookup.close();
    lookup.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString none = dir.filePath(QStringLiteral("none"));
    ASSERT_TRUE(QDir().mkpath(none));

    const QByteArray path = qgetenv("PATH");
    for (const QString& bin : {silent, none}) {
        qputenv("PATH", bin.toLocal8Bit());
        std::optional<Workspace::OpenResult> answer;
        Workspace::openFileWithDefaultApplication(workflow, [&](const Workspace::OpenResult& result) { answer = result; });
        EXPECT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); })) << bin.toStdString();
        qputenv("PATH", path);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->opened);
        EXPECT_TRUE(answer->applicationIdentifier.isEmpty());
        EXPECT_FALSE(answer->errorDescription.isEmpty());
    }
}
