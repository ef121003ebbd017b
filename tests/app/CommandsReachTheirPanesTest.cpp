// Commands that lead somewhere else in the program: the snippet list's gist commands reach the
// GitHub account and its sheets, and the alerts and menu items about backups and accounts open
// the preference pane they name.
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/Preferences/PreferencePane.h"
#include "app/AppDelegate.h"
#include "app/AppSession.h"
#include "app/GistAccountConnection.h"
#include "app/MainAppWindow.h"
#include "app/MainInterface.h"
#include "app/QYMainWindowController.h"
#include "app/preferences/Preferences.h"
#include "backups/BackupManager.h"
#include "browser/BrowserPanes.h"
#include "browser/QYContentListViewController.h"
#include "browser/QYGistAccountHook.h"
#include "github/QYGitHubClient.h"
#include "github/UI/QYGitHubPublishResultWindowController.h"
#include "github/UI/QYGitHubPublishWindowController.h"
#include "library/QYCategoryNode.h"
#include "library/QYDataCenter.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/MenuBarKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/DistributedNotificationCenter.h"
#include "platform/system/InMemoryKeychain.h"
#include "search/UI/QYSearchView.h"
#include "snippetview/QYSnippetViewController.h"
#include "tests/app/AppTestSupport.h"
#include "tests/common/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace apptest;
using namespace std::chrono_literals;

namespace {

const QString SnippetA = QStringLiteral("A1A1A1A1-0000-4000-8000-000000000001"); // a gist of "octocat"

// The identifier of the pane the shared preferences window shows; empty without a window.
QString shownPane() {
    PreferencesWindowController* window = Preferences::shared().preferencesWindowController();
    if (!window || !window->isVisible() || !window->selectedPane())
        return QString();
    return window->selectedPane()->viewIdentifier();
}

void closePreferences() {
    if (PreferencesWindowController* window = Preferences::shared().preferencesWindowController())
        window->close();
    testsupport::waitUntil([] { return !Preferences::shared().preferencesWindowController(); });
}

QYGitHubPublishWindowController* shownPublishSheet(QWidget* window) {
    for (auto* sheet : window->findChildren<QYGitHubPublishWindowController*>())
        if (sheet->isVisible())
            return sheet;
    return nullptr;
}

} // namespace

// The program's own connection: what the list asks of the account is the shared client's answer.
TEST(GistCommands, TheListAsksTheProgramsGitHubAccount) {
    AppDelegate::initialize();
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setString(QStringLiteral("octocat"), QYGitHubClient::AuthorizedUsernameKey);
    const QYGistAccountHook& account = QYGistAccountHook::shared();
    EXPECT_EQ(account.authorizedUsername(), QStringLiteral("octocat"));
    EXPECT_TRUE(account.hasPublishSheet());
    defaults.removeObjectForKey(QYGitHubClient::AuthorizedUsernameKey);
    EXPECT_TRUE(account.authorizedUsername().isEmpty());
}

// Signed in, the list's gist commands open the publish sheet; signed out, the alert's "Open
// Preferences" opens the Accounts pane.
TEST(GistCommands, ASignedInAccountPublishesAndASignedOutOneIsSentToTheAccountsPane) {
    AppDelegate::initialize();
    TestLibrary library;
    platform::InMemoryKeychain keychain;
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath(QStringLiteral("github.plist")));
    QYGitHubClient client(
        {QStringLiteral("http://127.0.0.1:9"), QStringLiteral("http://127.0.0.1:9"), QString()}, keychain,
        defaults);
    keychain.items.insert({QYGitHubClient::GitHubCredentialService, QStringLiteral("octocat")}, "t0k");
    defaults.setString(QStringLiteral("octocat"), QYGitHubClient::AuthorizedUsernameKey);
    const QYGistAccountHook saved = QYGistAccountHook::shared();
    connectGistAccountHook(&client);

    QWidget window;
    auto* list = new QYContentListViewController(&window);
    QStringList alerts;
    int answer = 1001;
    list->setAlertRunner([&](QMessageBox* alert) {
        alerts.append(alert->text());
        return answer;
    });
    window.resize(400, 600);
    window.show();
    list->categorySelectionDidChange(nullptr, {QYCategoryNode::allSnippetsNode()}, QString(), QString());
    testsupport::processEvents(30ms);
    const QYSnippet::Ptr gist = library.store().snippetWithUUID(SnippetA);
    ASSERT_TRUE(gist);
    const int row = list->displayedSnippets().indexOf(gist);
    ASSERT_GE(row, 0);

    // The gist of the signed-in user can be updated.
    list->menuNeedsUpdate(row);
    EXPECT_TRUE(list->menuAction(platform::CommandId::UpdateGist)->isEnabled());
    EXPECT_TRUE(list->menuAction(platform::CommandId::CreateGist)->isEnabled());

    list->createGist(SnippetA);
    EXPECT_TRUE(alerts.isEmpty());
    QYGitHubPublishWindowController* sheet = shownPublishSheet(&window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->representedSnippet(), gist);
    EXPECT_TRUE(sheet->createButton()->isVisible());
    sheet->cancelPublish();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !shownPublishSheet(&window); }));

    list->updateGist(SnippetA);
    sheet = shownPublishSheet(&window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->updateButton()->isVisible());
    EXPECT_FALSE(sheet->createButton()->isVisible());
    sheet->cancelPublish();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !shownPublishSheet(&window); }));

    // Without a token nobody is signed in: the alert, and its first button opens the Accounts pane.
    keychain.items.clear();
    answer = 1000;
    list->createGist(SnippetA);
    EXPECT_EQ(alerts,
              QStringList{QStringLiteral("A GitHub account is required in order to perform this action.")});
    EXPECT_EQ(shownPublishSheet(&window), nullptr);
    EXPECT_EQ(shownPane(), QStringLiteral("QYAccountsPrefPaneController"));

    closePreferences();
    QYGistAccountHook::shared() = saved;
}

namespace {

// The program launched in the test process on a copy of the fixture library.
class LaunchedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        AppDelegate::initialize();
        keepSharedSessionOffline();
        QYUserDefaults::standardUserDefaults().setEnableiCloud(false);
        library = std::make_unique<TestLibrary>();
        center = std::make_unique<platform::DistributedNotificationCenter>(QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/quillery-no-bus"), QStringLiteral("no-bus")));
        delegate = std::make_unique<AppDelegate>(center.get());
        platform::Application::shared().setDelegate(delegate.get());
        window.reset(loadMainInterface(*delegate)->window());
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
    }
    void TearDown() override {
        closePreferences();
        window.reset();
        platform::Application::shared().setDelegate(nullptr);
        delegate.reset();
        library.reset();
    }
    QMenu* menuTitled(const QString& title) const { return apptest::menuTitled(window->menuBar(), title); }

    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<platform::DistributedNotificationCenter> center;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MainAppWindow> window;
};

} // namespace

TEST_F(LaunchedProgram, TheMissingBackupFolderAlertOpensTheAdvancedPane) {
    BackupManager& backups = AppSession::shared().backupManager();
    auto folder = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(backups.moveBackupDirectory(folder->path(), false));
    folder.reset(); // the chosen folder goes away
    backups.validateBackupFolder();
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return (alert = visibleAlertWithText(QStringLiteral("The backup folder does not exist"))); }));
    QAbstractButton* open = nullptr;
    for (QAbstractButton* button : alert->buttons())
        if (button->text() == QStringLiteral("Open Preferences"))
            open = button;
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_TRUE(
        testsupport::waitUntil([] { return shownPane() == QStringLiteral("QYAdvancedPrefPaneController"); }));
    EXPECT_TRUE(backups.moveBackupDirectory(std::nullopt, false));
}

TEST_F(LaunchedProgram, RestoreFromBackupInTheFileMenuOpensTheAdvancedPane) {
    QMenu* file = menuTitled(QStringLiteral("File"));
    ASSERT_NE(file, nullptr);
    QAction* restore = nullptr;
    for (QAction* item : file->actions())
        if (platform::MenuBarKeys::shownMenuText(item->text()) == QStringLiteral("Restore from Backup…"))
            restore = item;
    ASSERT_NE(restore, nullptr);
    emit file->aboutToShow();
    EXPECT_TRUE(restore->isEnabled());
    restore->trigger();
    EXPECT_EQ(shownPane(), QStringLiteral("QYAdvancedPrefPaneController"));
}

// The Markdown pane restyles the preview, and the list's keys rename and move focus, through the
// panes of the main window.
TEST_F(LaunchedProgram, TheBrowserReachesTheMainWindowsSnippetView) {
    ASSERT_NE(delegate->snippetViewController(), nullptr);
    EXPECT_EQ(BrowserPanes::snippetViewController(), delegate->snippetViewController());
    EXPECT_EQ(BrowserPanes::contentListViewController(), delegate->contentListViewController());
    EXPECT_EQ(BrowserPanes::sidebarViewController(), delegate->sidebarViewController());
}

// New Snippet chosen with its key equivalent is reported as a key command, chosen with the mouse
// as one of the menu bar; a search in the main window's list is one "Search" event of the window.
TEST_F(LaunchedProgram, TheListsAnalyticsTellKeysAndSearchesApart) {
    RecordedReports reports;
    QAction* newSnippet = window->findChild<QAction*>(QStringLiteral("addSnippet"));
    ASSERT_NE(newSnippet, nullptr);
    // What the shortcut map sends the item when Ctrl+N is pressed.
    QShortcutEvent key(newSnippet->shortcut(), 0);
    QApplication::sendEvent(newSnippet, &key);
    ASSERT_EQ(reports.events(QStringLiteral("Create Snippet")).size(), 1);
    EXPECT_EQ(
        reports.events(QStringLiteral("Create Snippet"))[0].properties.value(QStringLiteral("Description")),
        QStringLiteral("Keyboard Shortcut"));
    reports.clear();
    platform::Application::shared().setCurrentEventTypeForTesting(QEvent::MouseButtonRelease, Qt::LeftButton);
    newSnippet->trigger();
    ASSERT_EQ(reports.events(QStringLiteral("Create Snippet")).size(), 1);
    EXPECT_EQ(
        reports.events(QStringLiteral("Create Snippet"))[0].properties.value(QStringLiteral("Description")),
        QStringLiteral("Menubar Menu"));
    platform::Application::shared().setCurrentEventTypeForTesting(QEvent::None);

    QYContentListViewController* list = delegate->contentListViewController();
    ASSERT_NE(list, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(list->searchView(), &press);
    ASSERT_TRUE(list->isSearching());
    EXPECT_TRUE(reports.events(QStringLiteral("Search")).isEmpty());
    list->clearSearch();
    ASSERT_EQ(reports.events(QStringLiteral("Search")).size(), 1);
    EXPECT_EQ(reports.events(QStringLiteral("Search"))[0].properties.value(QStringLiteral("medium")),
              QStringLiteral("Main Window"));
}
