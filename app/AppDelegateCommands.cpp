// The application delegate's side of links, opened files, the Services stand-in, the menus and
// the global shortcuts. The launch and quit sequences are in AppDelegate.cpp.
#include "app/AppDelegate.h"

#include "QuilleryKit/AppShell/ExternalURLLauncher.h"
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "QuilleryKit/UI/Categories/WindowQuillery.h"
#include "app/AppSession.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "backups/UI/BrowseBackupsWindowController.h"
#include "app/MainAppWindow.h"
#include "app/URLSchemeRequest.h"
#include "app/feedback/QYFeedbackWindowController.h"
#include "app/preferences/AdvancedPreferencesViewController.h"
#include "app/preferences/Preferences.h"
#include "browser/QYContentListViewController.h"
#include "exchange/UI/QYExportPanelAccessoryViewController.h"
#include "exchange/UI/QYImportWindowController.h"
#include "github/UI/QYAccountsPrefPaneController.h"
#include "github/UI/QYGitHubImportViewController.h"
#include "QuilleryKit/UI/Categories/PanelQuillery.h"
#include "platform/appkit/SheetQueue.h"
#include "browser/QYPopupAlertManager.h"
#include "browser/QYSidebarViewController.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"
#include "markdown/UI/QYMarkdownView.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/MenuBarKeys.h"
#include "platform/appkit/MenuCommandRouter.h"
#include "browser/BrowseHistoryController.h"
#include "platform/appkit/SplitViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "quickaccess/QYAlfredConnectionManager.h"
#include "quickaccess/QYMenubarManager.h"
#include "search/QYCoreIndex.h"
#include "search/QYSearchConstraint.h"
#include "services/AnalyticsManager.h"
#include "services/AppRatingsDefaults.h"
#include "services/RequestReviewController.h"
#include "services/SearchSessionAnalyticsHelper.h"
#include "snippetview/QYSnippetViewController.h"
#include "snippetview/QYStandaloneSnippetWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QFontDialog>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMimeData>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <unordered_map>

using namespace std::chrono_literals;

namespace {

using platform::CommandId;

// The list validates the menu bar's Add items by their command ids, as its own.
bool askList(QYContentListViewController* list, QAction* item) {
    // A missing list or a missing item answers false, so the Add Snippet commands are off until
    // the main window has registered its list pane with the delegate.
    return list && item && list->validateMenuItem(item);
}

// Turns the identifiers in the settings into language objects, in the settings' order. An
// identifier the table does not know yields a null pointer from value() and is left out, so the
// result holds no nulls; updateSyntaxColoringMenu dereferences each entry and relies on that.
QList<QYLanguage::Ptr> activeLanguageObjects() {
    const QYLanguage::Table table = QYLanguage::allLanguagesMappedByIdentifier();
    QList<QYLanguage::Ptr> languages;
    for (const QString& identifier : QYUserDefaults::standardUserDefaults().activeLanguages()) {
        if (const QYLanguage::Ptr language = table.value(identifier))
            languages.append(language);
    }
    return languages;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Links, files and the Services stand-in

void AppDelegate::handleURLEvent(const QString& request) {
    // The request may sit in the queue until the library has loaded, so the block holds a guarded
    // pointer and does nothing if the delegate has been destroyed by then.
    QPointer<AppDelegate> self(this);
    performOpenRequest([self, request] {
        if (self)
            self->reallyHandleURLEventWithRequestString(request);
    });
}

// Performs a parsed link by its verb: "snippet", "search" or "alfred". Another verb, or a wrong
// number of path components, ends without an effect. Index 0 counts in components.size(), so a
// size of 2 means one argument, found at index 1. Call it through handleURLEvent, which holds the
// link back until the library is there.
void AppDelegate::reallyHandleURLEventWithRequestString(const QString& request) {
    const URLSchemeRequest parsed = URLSchemeRequest::parse(request);
    if (!parsed.isValid) {
        logMessage(LoggingLevel::warning(), LoggingDomain::general(), __FILE__, __func__, __LINE__,
                   "Ignored invalid url event: %@", &request);
        return;
    }
    const QString verb = parsed.verb();
    const QStringList& components = parsed.pathComponents;
    AnalyticsManager& analytics = AppSession::shared().analyticsManager();
    SearchSessionAnalyticsHelper& searchSessions = AppSession::shared().searchSessionAnalyticsHelper();

    if (verb == QLatin1String("snippet")) {
        if (components.size() != 2 && components.size() != 3)
            return;
        const QString snippetUUID = components.at(1);
        // value(2) gives a null string when the link has only two components, and the isNull()
        // tests below use that to tell a link to a whole snippet from a link to one fragment.
        const QString fragmentUUID = components.value(2);
        analytics.track(AnalyticsName::OpenSnippetLink, fragmentUUID.isNull()
                                                            ? QStringLiteral("No Fragment")
                                                            : QStringLiteral("Has Fragment"));
        // A visible snippet window that already shows the snippet takes the link, and the main
        // window is then left as it is. The first match wins, because the method returns from
        // inside the loop.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* standalone = qobject_cast<QYStandaloneSnippetWindow*>(window);
            if (!standalone || !standalone->isVisible())
                continue;
            QYSnippetViewController* view = standalone->findChild<QYSnippetViewController*>();
            // What the view shows now decides the match; the window's own snippet is used just
            // when the window has no snippet view.
            const QYSnippet::Ptr shown = view ? view->displayedSnippet() : standalone->snippet();
            if (!shown || shown->UUID() != snippetUUID)
                continue;
            if (view && !fragmentUUID.isNull()) {
                // A fragment UUID that matches none of the parts leaves the fragment on show
                // unchanged, and the window still comes forward.
                for (const QYSnippetPart::Ptr& part : shown->parts()) {
                    if (part->UUID() == fragmentUUID)
                        view->switchToSnippetPart(part);
                }
            }
            standalone->raise();
            standalone->activateWindow();
            return;
        }
        // No snippet window shows the snippet, so the main window comes forward and its sidebar is
        // asked to find and select it.
        reallyOrderMainWindow();
        if (QYSidebarViewController* sidebar = sidebarViewController())
            sidebar->openSnippetWithUUID(snippetUUID, fragmentUUID);
        return;
    }

    if (verb == QLatin1String("search")) {
        // A search link needs a keyword component, query pairs or both. With query pairs and no
        // keyword component the keyword stays empty, and the search runs on the scope and the
        // constraints alone.
        if (components.size() != 2 && !parsed.hasQueryPairs())
            return;
        QString keyword;
        if (components.size() == 2) {
            const std::optional<QString> decoded = URLDecodedString(components.at(1));
            // A keyword that is not valid percent-encoding means nothing: the link is dropped.
            if (!decoded)
                return;
            keyword = *decoded;
        }
        // The search shows in the main window: one that is minimised comes back, or the link
        // would seem to do nothing. One on screen stays where it is.
        if (m_mainWindow && m_mainWindow->isMinimized())
            reallyOrderMainWindow();
        QYContentListViewController* list = contentListViewController();
        // A plain keyword search uses the short form of beginSearch and leaves the stored search
        // scope untouched; the longer path below writes it.
        if (!parsed.hasQueryPairs()) {
            if (list)
                list->beginSearch(keyword);
            searchSessions.trackSingleSession(SearchSessionAnalyticsHelper::Medium::CustomLink,
                                              SearchSessionAnalyticsHelper::Action::List, false);
            return;
        }
        // The stored scope is the starting value, so a link without a scope, or with one that is
        // not recognised, searches as the user last chose. When several scopes are given the last
        // decides, in any letter case: "everywhere" followed by "Title" searches titles only.
        bool titleOnly = QYUserDefaults::standardUserDefaults().searchScopeTitleOnly();
        const QStringList scopes = parsed.query.value(QStringLiteral("scope"));
        if (!scopes.isEmpty()) {
            if (scopes.last().compare(QLatin1String("title"), Qt::CaseInsensitive) == 0)
                titleOnly = true;
            else if (scopes.last().compare(QLatin1String("everywhere"), Qt::CaseInsensitive) == 0)
                titleOnly = false;
        }
        QList<QYSearchConstraint> constraints;
        QYCoreIndex& index = QYCoreIndex::sharedIndex();
        // Pairs each query key with the constraint it makes and the index table its names are
        // looked up in. A table that is not available is an empty optional, and its key is then
        // skipped.
        const struct {
            const char* key;
            QString name;
            std::optional<QYIndexTable> table;
        } sources[] = {{"folder", QYSearchConstraint::FolderName, index.folders()},
                       {"tag", QYSearchConstraint::TagName, index.tags()},
                       {"language", QYSearchConstraint::LanguageName, index.languages()}};
        for (const auto& source : sources) {
            const QStringList values = parsed.query.value(QString::fromLatin1(source.key));
            if (values.isEmpty() || !source.table)
                continue;
            // Names must equal the display name exactly, including letter case. A name with no
            // entry adds no constraint, while a name shared by several entries adds one for each:
            // two folders called "Work" give two folder constraints.
            for (const QString& value : values) {
                for (const QYIndexResult::Ptr& entry : *source.table) {
                    if (entry && entry->displayName() == value)
                        constraints.append(QYSearchConstraint(source.name, entry->displayName(),
                                                              entry->ubiquitousName(), entry->count()));
                }
            }
        }
        // The scope goes into the settings before the search starts, so the setting and the
        // running search agree, and later searches keep the scope the link chose.
        QYUserDefaults::standardUserDefaults().setSearchScopeTitleOnly(titleOnly);
        if (list)
            list->beginSearch(keyword, titleOnly, constraints);
        // The last argument tells whether constraints were really found, not whether the link
        // asked for some: a link naming an unknown tag alone is counted as a search without
        // constraints.
        searchSessions.trackSingleSession(SearchSessionAnalyticsHelper::Medium::CustomLink,
                                          SearchSessionAnalyticsHelper::Action::List, !constraints.isEmpty());
        return;
    }

    if (verb == QLatin1String("alfred")) {
        // Dropped unless there is exactly one action component and the connection manager has been
        // created; the manager pointer is empty until then.
        if (components.size() != 2 || !m_alfredConnectionManager)
            return;
        m_alfredConnectionManager->performLinkAction(components.at(1), parsed.lastValue(QStringLiteral("modifier")));
    }
}

bool AppDelegate::openFile(const QString& path) {
    // The choice goes by the end of the path, with letter case counting; nothing is read from disk
    // here. True means the file was accepted, not that it was imported: the import window may open
    // much later, once the library has loaded.
    if (path.endsWith(QLatin1String(".quillerylibrary"))) {
        QPointer<AppDelegate> self(this);
        performOpenRequest([self, path] {
            if (self)
                self->openImportWindowForPath(path);
        });
        return true;
    }
    // A path ending in the workflow's name is reported as taken without any further action, which
    // also keeps it from being logged as unrecognised.
    if (path.endsWith(QLatin1String("QuilleryAlfredWorkflow")))
        return true;
    logMessage(LoggingLevel::warning(), LoggingDomain::general(), __FILE__, __func__, __LINE__,
               "Unrecognized file [%@] dropped to app icon.", &path);
    return false;
}

void AppDelegate::applicationShouldHandleReopen() {
    // Qt counts a minimised window as visible, hence the separate isMinimized() test. When the
    // main window is really on screen, bringing the program to the front is enough; a hidden or
    // minimised one has to be shown again.
    if (hasVisibleWindow() && m_mainWindow && m_mainWindow->isVisible() && !m_mainWindow->isMinimized()) {
        platform::Application::shared().activateIgnoringOtherApps();
        return;
    }
    reallyOrderMainWindow();
}

bool AppDelegate::addToQuillery(const QString& text) {
    // The library is checked before any window is touched, so a refused text leaves the windows as
    // they were.
    if (!QYDataCenter::hasValidLibrary()) {
        QY_LOG(warning, core,
               QStringLiteral("Creating snippet via macOS service while the app is not running is not "
                              "permitted. Please try again."));
        return false;
    }
    orderMainWindowIfNecessary();
    // The snippet gets a null title and the selected text as its content; the last two strings are
    // labels for where the text came from.
    if (QYContentListViewController* list = contentListViewController())
        list->addSnippetWithTitle(QString(), text, QStringLiteral("macOS Service"),
                                  QStringLiteral("Selected Text"));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Menus

void AppDelegate::beep() {
    // Refused commands in this class beep through here and not through QApplication directly, so
    // that a test can read the count and see the refusal without hearing it.
    ++m_beepCount;
    QApplication::beep();
}

bool AppDelegate::isMainWindowKey() const {
    // The null test comes first for a reason: with no main window and no key window, two null
    // pointers would compare equal and the answer would be true.
    return m_mainWindow && platform::Application::shared().keyWindow() == m_mainWindow.data();
}

void AppDelegate::mainWindowForward() {
    if (!isMainWindowKey())
        reallyOrderMainWindow();
}

// Finds a sheet by its traits: a direct child of the main window that is a window itself, is
// visible and is modal. Ordinary panes fail isWindow(), and a panel kept for reuse, such as the
// export panel, does not count while it is hidden. A dialog parented to a widget deeper inside the
// window is not seen.
bool AppDelegate::mainWindowHasSheet() const {
    if (!m_mainWindow)
        return false;
    for (QWidget* child : m_mainWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() && child->isVisible() && child->windowModality() != Qt::NonModal)
            return true;
    }
    return false;
}

QYSnippetViewController* AppDelegate::currentSnippetViewController() const {
    // The key window decides which view the commands reach. The main window gives the registered
    // snippet view, and a snippet window gives the view among its own children. With another
    // window in front, such as the preferences, the answer is null, which turns the fragment
    // commands off in validateCommand.
    QWidget* key = platform::Application::shared().keyWindow();
    if (!key)
        return nullptr;
    if (qobject_cast<MainAppWindow*>(key))
        return snippetViewController();
    if (qobject_cast<QYStandaloneSnippetWindow*>(key))
        return key->findChild<QYSnippetViewController*>();
    return nullptr;
}

QString AppDelegate::alfredWorkflowPath() {
    // Built from the folder of the executable, so it does not depend on the working directory. The
    // file may not exist; installAlfredWorkflow checks before it opens it.
    return QCoreApplication::applicationDirPath() +
           QStringLiteral("/../share/quillery/Integrations/QuilleryAlfred.alfredworkflow");
}

QMenu* AppDelegate::dockMenu() {
    // Made on first request and kept afterwards, so callers get the same menu each time. Its
    // action is connected straight to openMainWindow, as this menu belongs to no window whose
    // command chain could carry it.
    if (!m_dockMenu) {
        m_dockMenu = new QMenu();
        QAction* show = m_dockMenu->addAction(QYLocalizedString("Show Main Window"));
        platform::setCommand(show, CommandId::OpenMainWindow);
        connect(show, &QAction::triggered, this, [this, show] { openMainWindow(show); });
    }
    return m_dockMenu;
}

QMenu* AppDelegate::firstOf(const QList<QPointer<QMenu>>& menus) {
    // A menu is destroyed with its window, which sets its guarded pointer to null but leaves the
    // entry in the list. Dead entries are therefore skipped, and the first live one in order of
    // registration is returned.
    for (const QPointer<QMenu>& menu : menus)
        if (menu)
            return menu;
    return nullptr;
}

bool AppDelegate::isAmong(const QList<QPointer<QMenu>>& menus, const QObject* menu) {
    // A null menu is refused before the search, because the entry of a destroyed menu is null too
    // and would compare equal to it.
    return menu && std::any_of(menus.begin(), menus.end(), [menu](const QPointer<QMenu>& m) { return m == menu; });
}

QList<QMenu*> AppDelegate::windowsMenus() const {
    QList<QMenu*> menus;
    for (const QPointer<QMenu>& menu : m_windowsMenus)
        if (menu)
            menus.append(menu);
    return menus;
}

void AppDelegate::setHistoryController(BrowseHistoryController* controller) {
    m_historyController = controller;
}

bool AppDelegate::validateMenuItem(QAction* item) {
    if (!item)
        return false;
    // Without a library, an item is enabled just when it belongs to an application or Help menu.
    // The parent chain is walked to the top so that items inside submenus count as well.
    if (!QYDataCenter::hasValidLibrary()) {
        for (QObject* parent = item->parent(); parent; parent = parent->parent()) {
            if (isAmong(m_appMenus, parent) || isAmong(m_helpMenus, parent))
                return true;
        }
        // An action can be shown in a menu without being its child, so the objects it was added to
        // are checked after its parents.
        const QList<QObject*> associated = item->associatedObjects();
        return std::any_of(associated.begin(), associated.end(), [this](QObject* menu) {
            return isAmong(m_appMenus, menu) || isAmong(m_helpMenus, menu);
        });
    }
    // validateCommand calls back into this method when no library is loaded, and this line is
    // reached when one is. The two tests exclude each other, which is what keeps the mutual calls
    // from looping; keep them the same if either changes.
    const std::optional<CommandId> command = platform::commandOf(item);
    return !command || validateCommand(*command, item);
}

namespace {

using DelegateCommand = void (AppDelegate::*)(QObject*);

// The commands the delegate performs, each with its method.
const std::unordered_map<CommandId, DelegateCommand>& delegateCommands() {
    // Built once, on first use, and consulted both by respondsToCommand and by performCommand. A
    // new command needs an entry here: without one the delegate does not claim it, and
    // performCommand ignores it.
    static const std::unordered_map<CommandId, DelegateCommand> commands{
        {CommandId::ShowAboutWindow, &AppDelegate::showAboutWindow},
        {CommandId::OpenPreferences, &AppDelegate::openPreferences},
        {CommandId::ReviewOnAppStore, &AppDelegate::reviewOnAppStore},
        {CommandId::InstallAlfredWorkflow, &AppDelegate::installAlfredWorkflow},
        {CommandId::Terminate, &AppDelegate::terminate},
        {CommandId::AddSnippet, &AppDelegate::addSnippet},
        {CommandId::AddSnippetFromClipboard, &AppDelegate::addSnippetFromClipboard},
        {CommandId::AddSnippetPart, &AppDelegate::addSnippetPart},
        {CommandId::AddSnippetPartFromClipboard, &AppDelegate::addSnippetPartFromClipboard},
        {CommandId::AddFolder, &AppDelegate::addFolder},
        {CommandId::AddNestedFolder, &AppDelegate::addNestedFolder},
        {CommandId::AddSmartGroup, &AppDelegate::addSmartGroup},
        {CommandId::OpenImportWindow, &AppDelegate::openImportWindow},
        {CommandId::OpenExportWindow, &AppDelegate::openExportWindow},
        {CommandId::BrowseBackups, &AppDelegate::browseBackups},
        {CommandId::RestoreFromBackup, &AppDelegate::restoreFromBackup},
        {CommandId::SaveLibrary, &AppDelegate::saveLibrary},
        {CommandId::Print, &AppDelegate::print},
        {CommandId::FindInLibrary, &AppDelegate::findInLibrary},
        {CommandId::CopyCurrentSnippet, &AppDelegate::copyCurrentSnippet},
        {CommandId::CopyCurrentSnippetLink, &AppDelegate::copyCurrentSnippetLink},
        {CommandId::ExportAsHtml, &AppDelegate::exportAsHtml},
        {CommandId::AddNotesField, &AppDelegate::addNotesField},
        {CommandId::AddTagsField, &AppDelegate::addTagsField},
        {CommandId::SetSyntaxColoringMode, &AppDelegate::setSyntaxColoringMode},
        {CommandId::ShowNextFragment, &AppDelegate::showNextFragment},
        {CommandId::ShowPreviousFragment, &AppDelegate::showPreviousFragment},
        {CommandId::MoveFragmentRight, &AppDelegate::moveFragmentRight},
        {CommandId::MoveFragmentLeft, &AppDelegate::moveFragmentLeft},
        {CommandId::RenameFragment, &AppDelegate::renameFragment},
        {CommandId::DeleteFragment, &AppDelegate::deleteFragment},
        {CommandId::ToggleSidebar, &AppDelegate::toggleSidebar},
        {CommandId::ToggleCompactMode, &AppDelegate::toggleCompactMode},
        {CommandId::UpdateSortBy, &AppDelegate::updateSortBy},
        {CommandId::ToggleWrap, &AppDelegate::toggleWrap},
        {CommandId::ToggleShowInvisibles, &AppDelegate::toggleShowInvisibles},
        {CommandId::SetAlwaysShowNotesField, &AppDelegate::setAlwaysShowNotesField},
        {CommandId::SetAlwaysShowTagsField, &AppDelegate::setAlwaysShowTagsField},
        {CommandId::MoveFocusToSidebar, &AppDelegate::moveFocusToSidebar},
        {CommandId::MoveFocusToSnippetsList, &AppDelegate::moveFocusToSnippetsList},
        {CommandId::MoveFocusToEditor, &AppDelegate::moveFocusToEditor},
        {CommandId::MoveFocusToPreviewer, &AppDelegate::moveFocusToPreviewer},
        {CommandId::ChangeFont, &AppDelegate::changeFont},
        {CommandId::MakeKeyAndOrderFront, &AppDelegate::makeKeyAndOrderFront},
        {CommandId::SwitchToFragment, &AppDelegate::switchToFragment},
        {CommandId::OpenMainWindow, &AppDelegate::openMainWindow},
        {CommandId::OpenWithTag, &AppDelegate::openWithTag},
        {CommandId::SubmitFeedback, &AppDelegate::submitFeedback},
        {CommandId::GoBack, &AppDelegate::goBack},
        {CommandId::GoForward, &AppDelegate::goForward},
        {CommandId::ShowWhatsNew, &AppDelegate::showWhatsNew},
    };
    return commands;
}

} // namespace

bool AppDelegate::respondsToCommand(CommandId command) const {
    return delegateCommands().count(command) > 0;
}

void AppDelegate::performCommand(CommandId command, QAction* sender) {
    // A command outside the table is ignored quietly. The sender is passed on as it came, so the
    // methods must accept null.
    const auto found = delegateCommands().find(command);
    if (found != delegateCommands().end())
        (this->*found->second)(sender);
}

void AppDelegate::goBack(QObject*) {
    if (m_historyController)
        m_historyController->goBack();
}
void AppDelegate::goForward(QObject*) {
    if (m_historyController)
        m_historyController->goForward();
}
void AppDelegate::showWhatsNew(QObject*) {
    AppSession::shared().showWhatsNew();
}

// Decides whether a command is enabled and, for some commands, updates the item's title, icon or
// tooltip on the way. The tests run from general to specific: library, key window, snippet view,
// then one rule for each command. The order matters, since later rules count on what earlier ones
// have ruled out.
bool AppDelegate::validateCommand(CommandId command, QAction* item) {
    // Without a library only the application and Help menus work (the router's gate asks first).
    if (!QYDataCenter::hasValidLibrary())
        return item && validateMenuItem(item);
    // Validation may retitle its item; a command sent by a key without one retitles a stand-in.
    QAction standIn;
    if (!item)
        item = &standIn;
    QYSnippetViewController* view = currentSnippetViewController();
    const QYSnippet::Ptr snippet = view ? view->displayedSnippet() : nullptr;
    const QYSnippetPart::Ptr part = view ? view->displayedPart() : nullptr;
    const bool key = isMainWindowKey();

    // These three act on the panes of the main window, so they are off while another window is
    // key.
    if (!key && (command == CommandId::ToggleSidebar || command == CommandId::UpdateSortBy ||
                 command == CommandId::ToggleCompactMode))
        return false;
    // These four are settings, yet they are offered only where a snippet view is in front to show
    // their effect.
    if (!view && (command == CommandId::ToggleWrap || command == CommandId::ToggleShowInvisibles ||
                  command == CommandId::SetAlwaysShowNotesField ||
                  command == CommandId::SetAlwaysShowTagsField))
        return false;

    // Commands carried out by the current snippet view: off without one.
    static constexpr CommandId snippetViewCommands[]{CommandId::AddNotesField,
                                                     CommandId::AddTagsField,
                                                     CommandId::CopyCurrentSnippet,
                                                     CommandId::ExportAsHtml,
                                                     CommandId::ShowNextFragment,
                                                     CommandId::ShowPreviousFragment,
                                                     CommandId::MoveFragmentRight,
                                                     CommandId::MoveFragmentLeft,
                                                     CommandId::RenameFragment,
                                                     CommandId::DeleteFragment,
                                                     CommandId::Print,
                                                     CommandId::SetSyntaxColoringMode,
                                                     CommandId::SwitchToFragment,
                                                     CommandId::MoveFocusToEditor,
                                                     CommandId::MoveFocusToPreviewer};
    // With no view there is no fragment to name, so a title left from an earlier check, such as
    // one that quotes a fragment, goes back to the general wording before the item is turned off.
    if (!view && std::find(std::begin(snippetViewCommands), std::end(snippetViewCommands), command) !=
                     std::end(snippetViewCommands)) {
        // Titles still follow the shown fragment.
        if (command == CommandId::RenameFragment)
            item->setText(QYLocalizedString("Rename Fragment"));
        else if (command == CommandId::DeleteFragment)
            item->setText(QYLocalizedString("Delete Fragment…"));
        return false;
    }

    // partIndex is -1 when there is no snippet, no shown fragment, or the fragment is not among
    // the snippet's parts. The two move rules below read it that way.
    const bool multipleFragments = snippet && snippet->parts().size() > 1;
    const int partIndex = snippet && part ? int(snippet->parts().indexOf(part)) : -1;
    // The same condition as in moveFocusToSidebar, which beeps when the sidebar is hidden.
    if (command == CommandId::MoveFocusToSidebar)
        return key && QYUserDefaults::standardUserDefaults().showSidebar();
    if (command == CommandId::MoveFocusToSnippetsList)
        return key;
    // view can be used without a check here, because this command is in snippetViewCommands and a
    // null view has already returned false. Taking it out of that list would make this line
    // dereference null.
    if (command == CommandId::MoveFocusToEditor)
        return view->isEditorVisible();
    if (command == CommandId::MoveFocusToPreviewer)
        return view && view->isPreviewerVisible();
    if (command == CommandId::Print) {
        if (!part)
            return false;
        // Looks for a sheet on the window that holds the view, which may be a snippet window.
        // mainWindowHasSheet would look at the main window alone. view is not null here, since a
        // part can only have come from it.
        for (QWidget* child : view->window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isWindow() && child->isVisible() && child->windowModality() != Qt::NonModal)
                return false;
        }
        return true;
    }
    if (command == CommandId::ShowNextFragment || command == CommandId::ShowPreviousFragment)
        return multipleFragments;
    if (command == CommandId::RenameFragment) {
        // Quotes the shown fragment in the title when there are several to choose from. In Qt menu
        // text "&" marks a shortcut letter, so the user's title goes through literalMenuText
        // before it is put in place of the marker.
        item->setText(multipleFragments && part
                          ? QYLocalizedString("Rename %@")
                                .replace(QStringLiteral("%@"), platform::MenuBarKeys::literalMenuText(
                                                                   localizedQuoted(part->title())))
                          : QYLocalizedString("Rename Fragment"));
        return multipleFragments;
    }
    if (command == CommandId::DeleteFragment) {
        item->setText(multipleFragments && part
                          ? QYLocalizedString("Delete %@…")
                                .replace(QStringLiteral("%@"), platform::MenuBarKeys::literalMenuText(
                                                                   localizedQuoted(part->title())))
                          : QYLocalizedString("Delete Fragment…"));
        return multipleFragments;
    }
    // With three fragments, index 0 can move only right, index 1 both ways and index 2 only left,
    // as 2 is not below 3 - 1. An index of -1 fails both rules.
    if (command == CommandId::MoveFragmentLeft)
        return snippet && partIndex > 0;
    if (command == CommandId::MoveFragmentRight)
        return snippet && partIndex >= 0 && partIndex < snippet->parts().size() - 1;
    if (command == CommandId::AddFolder || command == CommandId::AddNestedFolder ||
        command == CommandId::AddSmartGroup) {
        // The sidebar applies its own rules, which depend on its selection of items; with no
        // sidebar registered the folder commands are off.
        QYSidebarViewController* sidebar = sidebarViewController();
        return sidebar && sidebar->validateMenuItem(item);
    }
    if (command == CommandId::AddSnippet || command == CommandId::AddSnippetFromClipboard)
        return askList(contentListViewController(), item);
    if (command == CommandId::AddSnippetPart || command == CommandId::AddSnippetPartFromClipboard)
        return view && view->validateMenuItem(item);
    if (command == CommandId::SaveLibrary) {
        QYDataCenter& store = QYDataCenter::defaultCenter();
        // The same item is checked again and again, so the warning set after a failed save has to
        // be cleared explicitly once the error is gone.
        if (!store.saveError().isNull()) {
            item->setIcon(QIcon::fromTheme(QStringLiteral("dialog-warning")));
            item->setToolTip(QYLocalizedString(
                "An error occurred when saving the library. Quillery will retry automatically."));
        } else {
            item->setIcon(QIcon());
            item->setToolTip(QString());
        }
        // Edits that are being written right now show "Saving…" and turn the item off, so another
        // write is not queued on top. Edits that still wait show "Save". With nothing pending the
        // title changes to "All Changes Saved", but the item stays enabled.
        if (store.hasPendingChanges() && store.isSaveInProgress()) {
            item->setText(QYLocalizedString("Saving…"));
            return false;
        }
        item->setText(store.hasPendingChanges() ? QYLocalizedString("Save")
                                                : QYLocalizedString("All Changes Saved"));
        // A held save key queues one write, not one per repeat.
        return !platform::Application::shared().isRepeatingKeyEvent();
    }
    // CopyCurrentSnippetLink is not in snippetViewCommands, so it can arrive here without a view;
    // snippet is null then and the answer is false.
    if (command == CommandId::AddTagsField || command == CommandId::AddNotesField ||
        command == CommandId::CopyCurrentSnippet || command == CommandId::CopyCurrentSnippetLink ||
        command == CommandId::SetSyntaxColoringMode)
        return snippet != nullptr;
    if (command == CommandId::ExportAsHtml)
        return part && part->language() && part->language()->isMarkdown();
    // Both windows open as sheets on the main window, which takes one at a time.
    // openImportWindowForPath and openExportWindow repeat the test, since a call from code does
    // not pass through here.
    if (command == CommandId::OpenImportWindow || command == CommandId::OpenExportWindow)
        return !mainWindowHasSheet();
    if (command == CommandId::GoBack)
        return m_historyController && m_historyController->backForwardList().canGoBack();
    if (command == CommandId::GoForward)
        return m_historyController && m_historyController->backForwardList().canGoForward();
    // Commands without a rule of their own are enabled, for example ToggleWrap once a snippet view
    // is known to be in front.
    return true;
}

void AppDelegate::menuNeedsUpdate(QMenu* menu) {
    // Without a library the menus keep their last content; the items' enabled state is handled by
    // validateMenuItem.
    if (!menu || !QYDataCenter::hasValidLibrary())
        return;
    if (isAmong(m_windowsMenus, menu)) {
        updateWindowsMenu(menu);
        return;
    }
    if (isAmong(m_syntaxColoringMenus, menu)) {
        updateSyntaxColoringMenu(menu);
        return;
    }
    updateCheckMarks(menu);
}

void AppDelegate::updateWindowsMenu(QMenu* menu) {
    // Removes what an earlier refresh added, or each opening of the menu would add the fragments
    // once more. actions() returns a copy, so removing entries during the loop does not disturb
    // it. removeAction does not delete the action, which is why deleteLater follows.
    for (QAction* item : menu->actions()) {
        const std::optional<CommandId> command = platform::commandOf(item);
        if (command == CommandId::SwitchToFragment || command == CommandId::OpenMainWindow ||
            item->property("showMainWindowSeparator").toBool()) {
            menu->removeAction(item);
            item->deleteLater();
        }
    }
    // Besides showing whether the main window is visible, this check mark serves as the anchor
    // below: the fragments are inserted after the first checked item, so it has to be set before
    // that search.
    for (QAction* item : menu->actions()) {
        if (platform::sendsCommand(item, CommandId::MakeKeyAndOrderFront))
            item->setChecked(m_mainWindow && m_mainWindow->isVisible());
    }
    if (m_mainWindow && m_mainWindow->isVisible()) {
        QYSnippetViewController* view = currentSnippetViewController();
        const QYSnippet::Ptr snippet = view ? view->displayedSnippet() : nullptr;
        // A snippet with one fragment gets no list, as there is nothing to switch to.
        if (!snippet || snippet->parts().size() == 1)
            return;
        QAction* checked = nullptr;
        for (QAction* item : menu->actions()) {
            if (item->isChecked()) {
                checked = item;
                break;
            }
        }
        if (!checked)
            return;
        const QList<QAction*> items = menu->actions();
        // value() gives null when the checked item is the last one, and insertAction then appends.
        // Inserting each new item before the same neighbour keeps the order: a checked entry
        // followed by X becomes the entry, first fragment, second fragment, X.
        QAction* before = items.value(items.indexOf(checked) + 1);
        const QList<QYSnippetPart::Ptr> parts = snippet->parts();
        for (int i = 0; i < parts.size(); ++i) {
            auto* item = new QAction(
                QStringLiteral("    ") + platform::MenuBarKeys::literalMenuText(parts.at(i)->title()), menu);
            platform::setCommand(item, CommandId::SwitchToFragment);
            // The first nine fragments get Ctrl+1 to Ctrl+9: index 0 gives Key_1 and index 8 gives
            // Key_9. The tenth has no digit key left and goes without a shortcut.
            if (i < 9)
                item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
            // The UUID is stored, not the position, so the item still finds its fragment if the
            // order changes between the listing and the click.
            item->setData(parts.at(i)->UUID());
            item->setCheckable(true);
            item->setChecked(view->displayedPart() == parts.at(i));
            menu->insertAction(before, item);
        }
        return;
    }
    QAction* separator = menu->addSeparator();
    // A separator carries no command, so this property is the mark by which the next refresh
    // recognises and removes it.
    separator->setProperty("showMainWindowSeparator", true);
    QAction* show = menu->addAction(QYLocalizedString("Show Main Window"));
    platform::setCommand(show, CommandId::OpenMainWindow);
}

// Rebuilds the menu from nothing each time it opens, since the active languages and the shown
// fragment may both have changed. With Swift, plain text and C active and a Python fragment shown,
// the result is C, Python, Swift, a separator and plain text.
void AppDelegate::updateSyntaxColoringMenu(QMenu* menu) {
    menu->clear();
    QYSnippetViewController* view = currentSnippetViewController();
    const QYSnippetPart::Ptr part = view ? view->displayedPart() : nullptr;
    const QYLanguage::Ptr current = part ? part->language() : nullptr;
    QList<QYLanguage::Ptr> languages = activeLanguageObjects();
    // Languages are compared by identifier, so two objects for the same language count as one.
    const auto contains = [&languages](const QYLanguage::Ptr& language) {
        return std::any_of(languages.begin(), languages.end(), [&](const QYLanguage::Ptr& l) {
            return l->identifier() == language->identifier();
        });
    };
    // A fragment may use a language that is not among the active ones. It is added for this
    // showing, or no item would carry the check mark.
    if (current && !contains(current))
        languages.append(current);
    const QYLanguage::Ptr plain = QYLanguage::plainTextLanguage();
    // Plain text is taken out before the sort and appended after it, so it appears once, at the
    // end, whether or not it is an active language.
    languages.erase(
        std::remove_if(languages.begin(), languages.end(),
                       [&](const QYLanguage::Ptr& l) { return l->identifier() == plain->identifier(); }),
        languages.end());
    std::sort(languages.begin(), languages.end(), [](const QYLanguage::Ptr& a, const QYLanguage::Ptr& b) {
        return a->displayName().compare(b->displayName(), Qt::CaseInsensitive) < 0;
    });
    languages.append(plain);
    for (const QYLanguage::Ptr& language : languages) {
        // The last entry is the plain text object appended above, so the separator lands just
        // before it.
        if (language == languages.last())
            menu->addSeparator();
        QAction* item = menu->addAction(platform::MenuBarKeys::literalMenuText(language->displayName()));
        platform::setCommand(item, CommandId::SetSyntaxColoringMode);
        // setSyntaxColoringMode reads this identifier back from the item and looks the language up
        // again.
        item->setData(language->identifier());
        item->setCheckable(true);
        item->setChecked(current && current->identifier() == language->identifier());
    }
}

// Brings the items of the other menus in line with the settings just before they show. Most get a
// check mark, while the sidebar, notes and tags items change their wording. An UpdateSortBy item
// is checked when its number equals either the stored sort method or the stored sort order, so one
// menu can show a mark for each. The Alfred item stays hidden while no probe is set.
void AppDelegate::updateCheckMarks(QMenu* menu) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    QYSnippetViewController* view = currentSnippetViewController();
    for (QAction* item : menu->actions()) {
        const std::optional<CommandId> command = platform::commandOf(item);
        if (command == CommandId::ToggleWrap)
            item->setChecked(settings.useSoftWrap());
        else if (command == CommandId::ToggleSidebar)
            item->setText(settings.showSidebar() ? QYLocalizedString("Hide Sidebar")
                                                 : QYLocalizedString("Show Sidebar"));
        else if (command == CommandId::ToggleCompactMode)
            item->setChecked(settings.compactMode());
        else if (command == CommandId::ToggleShowInvisibles)
            item->setChecked(settings.showInvisibles());
        else if (command == CommandId::SetAlwaysShowNotesField)
            item->setChecked(settings.showNotes());
        else if (command == CommandId::SetAlwaysShowTagsField)
            item->setChecked(settings.showTags());
        else if (command == CommandId::InstallAlfredWorkflow)
            item->setVisible(m_fileHandlerProbe && m_fileHandlerProbe(alfredWorkflowPath()));
        else if (command == CommandId::UpdateSortBy)
            item->setChecked(item->data().toLongLong() == settings.snippetsSortMethod() ||
                             item->data().toLongLong() == settings.snippetsSortOrder());
        else if (command == CommandId::AddNotesField)
            item->setText(view && view->isNotesViewVisible() ? QYLocalizedString("Edit Notes")
                                                             : QYLocalizedString("Add Notes"));
        else if (command == CommandId::AddTagsField)
            item->setText(view && view->isTagViewVisible() ? QYLocalizedString("Edit Tags")
                                                           : QYLocalizedString("Add Tags"));
        else if (command == CommandId::ReviewOnAppStore)
            item->setVisible(AppSession::shared().allowsAppRatingsUI());
    }
}

// --- Commands ---

void AppDelegate::addFolder(QObject* sender) {
    // The main window comes forward first, so that the new folder appears where the user can see
    // it; it may have been behind a snippet window. The nested folder and smart group commands do
    // the same.
    mainWindowForward();
    if (QYSidebarViewController* sidebar = sidebarViewController())
        sidebar->addFolder(sender);
}
void AppDelegate::addNestedFolder(QObject* sender) {
    mainWindowForward();
    if (QYSidebarViewController* sidebar = sidebarViewController())
        sidebar->addNestedFolder(sender);
}
void AppDelegate::addSmartGroup(QObject* sender) {
    mainWindowForward();
    if (QYSidebarViewController* sidebar = sidebarViewController())
        sidebar->addSmartGroup(sender);
}
void AppDelegate::addSnippet(QObject*) {
    if (QYContentListViewController* list = contentListViewController())
        list->addSnippet(QYContentListViewController::Sender::ApplicationDelegate);
}
void AppDelegate::addSnippetFromClipboard(QObject*) {
    mainWindowForward();
    if (QYContentListViewController* list = contentListViewController())
        list->addSnippetFromClipboard(QYContentListViewController::Sender::ApplicationDelegate);
}
void AppDelegate::addNotesField(QObject*) {
    // The view is looked up again at each command and not kept, because the key window can change
    // between two commands. With no view in front the command does nothing; the other fragment
    // commands follow the same pattern.
    if (QYSnippetViewController* view = currentSnippetViewController())
        view->addOrEditNotes();
}
void AppDelegate::addTagsField(QObject*) {
    if (QYSnippetViewController* view = currentSnippetViewController())
        view->addOrEditTags();
}
void AppDelegate::addSnippetPart(QObject*) {
    if (QYSnippetViewController* view = currentSnippetViewController())
        view->addSnippetPart(this);
}
void AppDelegate::addSnippetPartFromClipboard(QObject*) {
    if (QYSnippetViewController* view = currentSnippetViewController())
        view->addSnippetPartFromClipboard(this);
}

namespace {
// Flips the item's check mark and answers the new state; without an item (a key or code sent the
// command) the setting itself flips.
bool flipCheckMark(QObject* sender, bool current) {
    // With an item, the new state comes from the item's own mark, which updateCheckMarks takes
    // from the settings when the menu opens; the current argument is then not used. Without an
    // item, current is negated: a setting that is off comes back as true.
    auto* item = qobject_cast<QAction*>(sender);
    if (!item)
        return !current;
    item->setChecked(!item->isChecked());
    return item->isChecked();
}
} // namespace

void AppDelegate::toggleWrap(QObject* sender) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    settings.setUseSoftWrap(flipCheckMark(sender, settings.useSoftWrap()));
}
void AppDelegate::toggleShowInvisibles(QObject* sender) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    settings.setShowInvisibles(flipCheckMark(sender, settings.showInvisibles()));
}
void AppDelegate::setAlwaysShowNotesField(QObject* sender) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    settings.setShowNotes(flipCheckMark(sender, settings.showNotes()));
}
void AppDelegate::setAlwaysShowTagsField(QObject* sender) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    settings.setShowTags(flipCheckMark(sender, settings.showTags()));
}
void AppDelegate::toggleCompactMode(QObject* sender) {
    mainWindowForward();
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    settings.setCompactMode(flipCheckMark(sender, settings.compactMode()));
}
void AppDelegate::toggleSidebar(QObject*) {
    if (!m_mainWindow)
        return;
    // The split view controller is found among the main window's children and carries out the
    // change itself.
    if (auto* split = m_mainWindow->findChild<platform::SplitViewController*>())
        split->toggleSidebar();
}
void AppDelegate::updateSortBy(QObject* sender) {
    mainWindowForward();
    auto* item = qobject_cast<QAction*>(sender);
    // The sort option travels as a number in the item's data, the same number updateCheckMarks
    // compares with the settings. Sent without an item, the command has no option to apply and
    // just brings the main window forward.
    if (QYContentListViewController* list = contentListViewController(); list && item)
        list->sortOptionDidUpdate(item->data().toInt());
}
void AppDelegate::moveFocusToSidebar(QObject*) {
    mainWindowForward();
    // Checked again here because a call from code does not go through validateCommand. A hidden
    // sidebar cannot take the focus, so the refusal is made audible.
    if (!QYUserDefaults::standardUserDefaults().showSidebar()) {
        beep();
        return;
    }
    if (QYSidebarViewController* sidebar = sidebarViewController())
        sidebar->moveFocusToOutlineView();
}
void AppDelegate::moveFocusToSnippetsList(QObject*) {
    mainWindowForward();
    if (QYContentListViewController* list = contentListViewController())
        list->moveFocusToTableView();
}
void AppDelegate::moveFocusToEditor(QObject*) {
    QYSnippetViewController* view = currentSnippetViewController();
    // The view's absence and a hidden editor are treated alike: a beep, and the focus stays where
    // it is.
    if (!view || !view->isEditorVisible()) {
        beep();
        return;
    }
    view->switchFocusToEditor();
}
void AppDelegate::moveFocusToPreviewer(QObject*) {
    QYSnippetViewController* view = currentSnippetViewController();
    if (!view || !view->isPreviewerVisible()) {
        beep();
        return;
    }
    // The keys go to the page itself, so the preview scrolls with the arrows at once.
    if (QYMarkdownView* preview = view->markdownView()) {
        // The window is activated first, because in Qt a widget in an inactive window gets the
        // keyboard only when that window becomes active. The page's own widget is preferred, with
        // the surrounding preview as the fallback while there is no page widget.
        preview->window()->activateWindow();
        (preview->documentView() ? preview->documentView() : preview)->setFocus(Qt::OtherFocusReason);
    }
}
void AppDelegate::setSyntaxColoringMode(QObject* sender) {
    auto* item = qobject_cast<QAction*>(sender);
    if (!item || !item->data().isValid())
        return;
    // The identifier is looked up in the full table, not among the active languages, because the
    // menu may offer the fragment's own inactive language. An identifier with no entry gives null
    // and changes nothing.
    const QYLanguage::Ptr language =
        QYLanguage::allLanguagesMappedByIdentifier().value(item->data().toString());
    if (QYSnippetViewController* view = currentSnippetViewController(); view && language)
        view->setSyntaxColoringMode(language);
}
void AppDelegate::copyCurrentSnippet(QObject*) {
    if (QYSnippetViewController* view = currentSnippetViewController())
        view->copySnippetToClipboard();
}
void AppDelegate::copyCurrentSnippetLink(QObject*) {
    QYSnippetViewController* view = currentSnippetViewController();
    const QYSnippet::Ptr snippet = view ? view->displayedSnippet() : nullptr;
    const QYSnippetPart::Ptr part = view ? view->displayedPart() : nullptr;
    // A link needs both the snippet and its shown fragment. Without them the clipboard keeps its
    // content and no confirmation appears.
    if (!snippet || !part)
        return;
    QApplication::clipboard()->setText(
        snippetLink(snippet->UUID(), part->UUID(), snippet->hasMultipleParts()));
    QYPopupAlertManager::defaultManager().showSnippetLinkCopiedAlert();
}
void AppDelegate::exportAsHtml(QObject*) {
    if (QYSnippetViewController* view = currentSnippetViewController())
        view->exportHTML();
}
void AppDelegate::showNextFragment(QObject*) {
    if (QYSnippetViewController* view = currentSnippetViewController())
        view->showNextFragment();
}
void AppDelegate::showPreviousFragment(QObject*) {
    if (QYSnippetViewController* view = currentSnippetViewController())
        view->showPreviousFragment();
}
void AppDelegate::moveFragmentRight(QObject*) {
    // The menu command names no fragment, so an empty pointer is passed. validateCommand has
    // judged the move by the position of the shown fragment.
    if (QYSnippetViewController* view = currentSnippetViewController())
        view->moveFragmentRight(QYSnippetPart::Ptr());
}
void AppDelegate::moveFragmentLeft(QObject*) {
    if (QYSnippetViewController* view = currentSnippetViewController())
        view->moveFragmentLeft(QYSnippetPart::Ptr());
}
void AppDelegate::renameFragment(QObject*) {
    if (QYSnippetViewController* view = currentSnippetViewController())
        view->renameFragment();
}
void AppDelegate::deleteFragment(QObject*) {
    if (QYSnippetViewController* view = currentSnippetViewController())
        view->deleteFragment();
}
void AppDelegate::switchToFragment(QObject* sender) {
    auto* item = qobject_cast<QAction*>(sender);
    QYSnippetViewController* view = currentSnippetViewController();
    const QYSnippet::Ptr snippet = view ? view->displayedSnippet() : nullptr;
    if (!item || !snippet)
        return;
    // The item carries its fragment's UUID; a fragment no longer in the snippet selects nothing.
    const QString uuid = item->data().toString();
    // Looks the fragment up in the snippet shown now, which may have changed since the menu was
    // filled.
    for (const QYSnippetPart::Ptr& part : snippet->parts()) {
        if (part->UUID() == uuid) {
            view->switchToSnippetPart(part);
            return;
        }
    }
    view->switchToSnippetPart(nullptr);
}
void AppDelegate::print(QObject*) {
    if (QYSnippetViewController* view = currentSnippetViewController())
        view->printSnippetContent();
}
void AppDelegate::installAlfredWorkflow(QObject*) {
    // No workflow ships with this build, so the item stays hidden; a build that ships one opens
    // it with whatever application the desktop has for it.
    const QString path = m_alfredWorkflowFile.isEmpty() ? alfredWorkflowPath() : m_alfredWorkflowFile;
    // Checked before the opener is called, so a missing file gets its own message and is not
    // mistaken for a missing application.
    if (!QFileInfo::exists(path)) {
        presentModalDialog(errorWithCode(
            373, QYLocalizedString("Workflow not found."),
            QYLocalizedString(
                "Failed to locate the workflow file. Please file a bug if the error persists.")));
        return;
    }
    const Workspace::FileOpener opener = m_fileOpener ? m_fileOpener : Workspace::openFileWithDefaultApplication;
    // The callback captures nothing from the delegate, so it does not matter whether the delegate
    // still exists when the opener answers.
    opener(path, [](const Workspace::OpenResult& result) {
        AnalyticsManager& analytics = AppSession::shared().analyticsManager();
        if (result.opened) {
            const QString identifier =
                result.applicationIdentifier.isEmpty() ? QStringLiteral("null") : result.applicationIdentifier;
            analytics.track(AnalyticsName::AlfredWorkflowInstallation, QStringLiteral("Success"),
                            {{QStringLiteral("Bundle ID"), identifier}});
            return;
        }
        // The opener's own description goes to the log, while the user is told that Alfred is
        // needed.
        analytics.track(AnalyticsName::AlfredWorkflowInstallation, QStringLiteral("Error"));
        logMessage(LoggingLevel::error(), LoggingDomain::general(), __FILE__, __func__, __LINE__,
                   "Failed to open Alfred workflow: %@", &result.errorDescription);
        presentModalDialog(errorWithCode(
            374, QYLocalizedString("Alfred is not installed."),
            QYLocalizedString("You must install Alfred in order to use the Alfred workflow.")));
    });
}
void AppDelegate::submitFeedback(QObject*) {
    // One feedback window for the life of the process: closing it keeps what was typed.
    static QPointer<QYFeedbackWindowController> controller;
    if (!controller)
        controller = new QYFeedbackWindowController();
    // Stored as soon as the window is requested, whether or not any feedback is sent afterwards.
    AppSession::shared().appRatingsDefaults().setDateLastSubmitFeedback(QDateTime::currentDateTime());
    controller->showWindow();
}
void AppDelegate::reviewOnAppStore(QObject*) {
    // A controller that is set means a prompt is still in progress, and a second click is ignored
    // until the callback clears it. The pointer is assigned before the prompt is shown, so a
    // callback that came at once would find it.
    if (m_requestReviewController)
        return;
    m_requestReviewController = new RequestReviewController(this);
    QPointer<AppDelegate> self(this);
    m_requestReviewController->presentNativePromptWithFallback([self](bool native) {
        if (!self)
            return;
        AppSession::shared().analyticsManager().track(
            AnalyticsName::WriteReview, QStringLiteral("Help Menu"),
            {{QStringLiteral("native"), native ? QStringLiteral("YES") : QStringLiteral("NO")}});
        // The callback is called on behalf of the controller, so the controller is deleted later,
        // from the event loop, and not while its own code may still be running.
        if (self->m_requestReviewController)
            self->m_requestReviewController->deleteLater();
        self->m_requestReviewController = nullptr;
    });
}
void AppDelegate::openPreferences(QObject*) {
    Preferences::shared().showWindowWithTabClass(nullptr);
}
void AppDelegate::restoreFromBackup(QObject*) {
    Preferences::shared().showWindowWithTabClass<AdvancedPreferencesViewController>();
}
void AppDelegate::browseBackups(QObject*) {
    QWidget* window = MainWindowProvider::mainWindow();
    // The browser is a sheet, so it needs a main window that has no other sheet on it.
    if (!window || mainWindowHasSheet()) {
        beep();
        return;
    }
    // One browser, made on first use and kept with the main window.
    static QPointer<BrowseBackupsWindowController> browser;
    if (!browser)
        browser = new BrowseBackupsWindowController(&AppSession::shared().backupManager(), window);
    browser->beginSheet(window);
}
void AppDelegate::openImportWindow(QObject*) {
    // A null path stands for "no package chosen", which leaves the import window in its initial
    // mode.
    openImportWindowForPath(QString());
}
void AppDelegate::openImportWindowForPath(const QString& path) {
    // A package handed over while the window is open and idle is the one to import.
    if (m_importWindowController && !path.isNull() && !m_importWindowController->working() &&
        !m_importWindowController->preventUserInteraction()) {
        m_importWindowController->setMode(qint64(QYImportMode::Quillery), path);
        m_importWindowController->activateWindow();
        return;
    }
    // Reached when the open import window is busy or no path was given, or when another sheet is
    // up. A second import window is refused with a beep.
    if (mainWindowHasSheet() || m_importWindowController) {
        beep();
        return;
    }
    orderMainWindowIfNecessary();
    QWidget* window = m_mainWindow;
    // Gives the GitHub import page a way to open the accounts pane of the preferences, so that the
    // page itself does not have to know about the preferences window.
    QYGitHubImportViewController::setManageAccountHandler(
        [] { Preferences::shared().showWindowWithTabClass<QYAccountsPrefPaneController>(); });
    auto* controller = new QYImportWindowController(window);
    if (!path.isNull())
        controller->setMode(qint64(QYImportMode::Quillery), path);
    // Remembered before the sheet is presented, so a package that arrives in the meantime finds
    // this window and does not create another.
    m_importWindowController = controller;
    QPointer<AppDelegate> self(this);
    // The sheet queue owns the window and drops it when the sheet ends.
    platform::SheetQueue::present(controller, window, [self] {
        if (!self)
            return;
        // Cleared when the sheet ends; otherwise the test for an open import window could refuse
        // the next one. The main window then gets the keyboard back.
        self->m_importWindowController = nullptr;
        if (self->m_mainWindow)
            self->m_mainWindow->activateWindow();
    });
}
void AppDelegate::openExportWindow(QObject*) {
    if (mainWindowHasSheet()) {
        beep();
        return;
    }
    QWidget* window = m_mainWindow;
    // The panel and its accessory are made once and kept for the run, so the chosen type and
    // boxes carry over from one export to the next.
    if (!m_exportPanel) {
        m_exportAccessory = new QYExportPanelAccessoryViewController;
        m_exportPanel = PanelQuillery::exportPanel(QString(), {}, window);
        m_exportPanel->setObjectName(QStringLiteral("exportSavePanel"));
        m_exportPanel->setWindowModality(Qt::WindowModal);
        // Turning this option off makes the dialog ask before it replaces an existing file.
        m_exportPanel->setOption(QFileDialog::DontConfirmOverwrite, false);
        // rowCount() is the index of the first free row, so the accessory goes below the existing
        // rows and spans all columns: in a grid with rows 0 to 3 it takes row 4. A dialog without
        // a grid layout does not get it placed here.
        if (auto* grid = qobject_cast<QGridLayout*>(m_exportPanel->layout()))
            grid->addWidget(m_exportAccessory, grid->rowCount(), 0, 1, grid->columnCount());
        m_exportAccessory->setSavePanel(m_exportPanel);
        QPointer<AppDelegate> self(this);
        // Connected once, together with the creation of the panel. Connecting at each opening
        // would run the export as many times as the panel had been opened.
        connect(m_exportPanel, &QFileDialog::finished, this, [self](int result) {
            if (!self || !self->m_exportPanel || result != QDialog::Accepted)
                return;
            const QStringList files = self->m_exportPanel->selectedFiles();
            if (files.isEmpty())
                return;
            const QString path = files.first();
            platform::Error failure;
            if (self->m_exportAccessory->exportToURL(path, &failure))
                return;
            // Wraps the failure in error 103 with the file's address and keeps the original as its
            // cause, so the log can trace both. The message is attached to the main window.
            const platform::Error error =
                errorWithCode(103, QString(), userDescription(failure), QUrl::fromLocalFile(path).toString(), failure);
            QY_LOG(error, library, QStringLiteral("Export Failed. %1").arg(errorTrace(error)));
            presentModalForWindow(error, self->m_mainWindow);
        });
    }
    orderMainWindowIfNecessary();
    // The panel is reused, so the accessory is prepared anew before each opening. open() returns
    // at once; the chosen file arrives through the finished signal.
    m_exportAccessory->prepareForOpening();
    m_exportPanel->open();
}
void AppDelegate::findInLibrary(QObject*) {
    if (!isMainWindowKey())
        reallyOrderMainWindow();
    if (QYContentListViewController* list = contentListViewController())
        list->beginSearch();
}
void AppDelegate::saveLibrary(QObject*) {
    // The write is queued and may not be finished when this returns. While the store reports it in
    // progress, validateCommand shows "Saving…".
    QYDataCenter::defaultCenter().enqueueWriteOperationAndShowErrorRegardless();
}
void AppDelegate::openMainWindow(QObject*) {
    // This command also comes from the desktop's launcher menu, when another program is usually in
    // front, so the program is activated before its window is ordered.
    platform::Application::shared().activateIgnoringOtherApps();
    reallyOrderMainWindow();
}
void AppDelegate::makeKeyAndOrderFront(QObject*) {
    reallyOrderMainWindow();
}
void AppDelegate::showAboutWindow(QObject*) {
    const QString text =
        QStringLiteral("Version %1\n%2").arg(Environment::fullVersionString(), Environment::edition());
    // The text is escaped before the line break becomes a tag; the other way round, the tag itself
    // would be escaped and shown as text. "Version 2", a newline and "X" become "Version 2<br>X".
    QMessageBox::about(m_mainWindow, QYLocalizedString("About Quillery"),
                       QStringLiteral("<b>Quillery</b><br>") +
                           text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}
void AppDelegate::openWithTag(QObject* sender) {
    ExternalURLLauncher::shared().openWithTag(sender);
}
void AppDelegate::changeFont(QObject*) {
    const FontDescriptor stored = QYUserDefaults::standardUserDefaults().editorFont();
    QFont current(stored.name);
    // A stored size of zero or less is not applied, and the font keeps Qt's default size.
    if (stored.pointSize > 0)
        current.setPointSizeF(stored.pointSize);
    // Stays empty when the picker or the dialog is cancelled, and the setting is then left alone.
    std::optional<QFont> chosen;
    if (m_fontPicker) {
        chosen = m_fontPicker(current);
    } else {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, current, m_mainWindow, QYLocalizedString("Fonts"),
                                                QFontDialog::MonospacedFonts);
        if (ok)
            chosen = font;
    }
    // Family and point size are all that is stored; a bold or italic choice is not kept. A font
    // sized in pixels reports -1 as its point size, which the size test above passes over the next
    // time.
    if (chosen)
        QYUserDefaults::standardUserDefaults().setEditorFont(
            FontDescriptor{chosen->family(), chosen->pointSizeF()});
}
void AppDelegate::terminate(QObject*) {
    platform::Application::shared().terminate();
}

// ---------------------------------------------------------------------------------------------
// Global shortcuts

bool AppDelegate::hasVisibleWindow() const {
    // Minimised windows count as visible in Qt, so callers that need a window on screen must test
    // for that themselves. Besides the main window just the snippet windows count; an open
    // preferences window does not.
    if (m_mainWindow && m_mainWindow->isVisible())
        return true;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QYStandaloneSnippetWindow*>(window) && window->isVisible())
            return true;
    }
    return false;
}

void AppDelegate::toggleMainWindowFromGlobalShortcut(QObject*) {
    AppSession::shared().analyticsManager().track(AnalyticsName::GlobalKeyboardShortcut,
                                                  QStringLiteral("Toggle Main Window"));
    // Hides the window only when it is visible and has the keyboard. One that is visible behind
    // others is brought forward, so from there it takes two presses to hide it.
    if (m_mainWindow && isKeyAndVisible(m_mainWindow)) {
        m_mainWindow->hide();
        return;
    }
    reallyOrderMainWindow();
}

void AppDelegate::toggleAssistantFromGlobalShortcut(QObject*) {
    QYMenubarManager& menubar = QYMenubarManager::defaultManager();
    // The assistant belongs to the menu bar icon. Without the icon the shortcut beeps, and the use
    // is not recorded.
    if (!menubar.hasMenubarIcon()) {
        beep();
        return;
    }
    AppSession::shared().analyticsManager().track(AnalyticsName::GlobalKeyboardShortcut,
                                                  QStringLiteral("Toggle Assistant"));
    menubar.performKeyboardShortcut();
}
