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
#include "platform/appkit/MenuCommandRouter.h"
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

using namespace std::chrono_literals;

namespace {

QString selectorOf(const QObject* item) {
    return item ? item->objectName() : QString();
}

// The list's own validation knows its items by the design's selector with the colon.
bool askList(QYContentListViewController* list, QAction* item) {
    if (!list || !item)
        return false;
    if (!item->property("selector").isValid())
        item->setProperty("selector", item->objectName() + QLatin1Char(':'));
    return list->validateMenuItem(item);
}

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
    if (m_appLoaded) {
        reallyHandleURLEventWithRequestString(request);
        return;
    }
    QPointer<AppDelegate> self(this);
    m_onInitBlocks.append([self, request] {
        if (self)
            self->reallyHandleURLEventWithRequestString(request);
    });
}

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
        const QString fragmentUUID = components.value(2);
        analytics.track(AnalyticsName::OpenSnippetLink, fragmentUUID.isNull()
                                                            ? QStringLiteral("No Fragment")
                                                            : QStringLiteral("Has Fragment"));
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* standalone = qobject_cast<QYStandaloneSnippetWindow*>(window);
            if (!standalone || !standalone->isVisible())
                continue;
            QYSnippetViewController* view = standalone->findChild<QYSnippetViewController*>();
            const QYSnippet::Ptr shown = view ? view->displayedSnippet() : standalone->snippet();
            if (!shown || shown->UUID() != snippetUUID)
                continue;
            if (view && !fragmentUUID.isNull()) {
                for (const QYSnippetPart::Ptr& part : shown->parts()) {
                    if (part->UUID() == fragmentUUID)
                        view->switchToSnippetPart(part);
                }
            }
            standalone->raise();
            standalone->activateWindow();
            return;
        }
        reallyOrderMainWindow();
        if (QYSidebarViewController* sidebar = sidebarViewController())
            sidebar->openSnippetWithUUID(snippetUUID, fragmentUUID);
        return;
    }

    if (verb == QLatin1String("search")) {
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
        QYContentListViewController* list = contentListViewController();
        if (!parsed.hasQueryPairs()) {
            if (list)
                list->beginSearch(keyword);
            searchSessions.trackSingleSession(SearchSessionAnalyticsHelper::Medium::CustomLink,
                                              SearchSessionAnalyticsHelper::Action::List, false);
            return;
        }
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
            for (const QString& value : values) {
                for (const QYIndexResult::Ptr& entry : *source.table) {
                    if (entry && entry->displayName() == value)
                        constraints.append(QYSearchConstraint(source.name, entry->displayName(),
                                                              entry->ubiquitousName(), entry->count()));
                }
            }
        }
        QYUserDefaults::standardUserDefaults().setSearchScopeTitleOnly(titleOnly);
        if (list)
            list->beginSearch(keyword, titleOnly, constraints);
        searchSessions.trackSingleSession(SearchSessionAnalyticsHelper::Medium::CustomLink,
                                          SearchSessionAnalyticsHelper::Action::List, !constraints.isEmpty());
        return;
    }

    if (verb == QLatin1String("alfred")) {
        if (components.size() != 2 || !m_alfredConnectionManager)
            return;
        m_alfredConnectionManager->performLinkAction(components.at(1), parsed.lastValue(QStringLiteral("modifier")));
    }
}

bool AppDelegate::openFile(const QString& path) {
    if (path.endsWith(QLatin1String(".quillerylibrary"))) {
        QPointer<AppDelegate> self(this);
        performWhenLoaded([self, path] {
            if (self)
                self->openImportWindowForPath(path);
        });
        return true;
    }
    if (path.endsWith(QLatin1String("QuilleryAlfredWorkflow")))
        return true;
    logMessage(LoggingLevel::warning(), LoggingDomain::general(), __FILE__, __func__, __LINE__,
               "Unrecognized file [%@] dropped to app icon.", &path);
    return false;
}

void AppDelegate::applicationShouldHandleReopen() {
    if (hasVisibleWindow() && m_mainWindow && m_mainWindow->isVisible()) {
        platform::Application::shared().activateIgnoringOtherApps();
        return;
    }
    reallyOrderMainWindow();
}

bool AppDelegate::addToQuillery(const QString& text) {
    if (!QYDataCenter::hasValidLibrary()) {
        QY_LOG(warning, core,
               QStringLiteral("Creating snippet via macOS service while the app is not running is not "
                              "permitted. Please try again."));
        return false;
    }
    orderMainWindowIfNecessary();
    if (QYContentListViewController* list = contentListViewController())
        list->addSnippetWithTitle(QString(), text, QStringLiteral("macOS Service"),
                                  QStringLiteral("Selected Text"));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Menus

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // Key equivalents arrive as shortcut events after the key press they come from.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
        event->type() == QEvent::ShortcutOverride)
        m_repeatingKeyEvent = static_cast<QKeyEvent*>(event)->isAutoRepeat();
    else if (event->type() == QEvent::MouseButtonPress)
        m_repeatingKeyEvent = false;
    return QObject::eventFilter(watched, event);
}

void AppDelegate::beep() {
    ++m_beepCount;
    QApplication::beep();
}

bool AppDelegate::isMainWindowKey() const {
    return m_mainWindow && platform::Application::shared().keyWindow() == m_mainWindow.data();
}

void AppDelegate::mainWindowForward() {
    if (!isMainWindowKey())
        reallyOrderMainWindow();
}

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
    return QCoreApplication::applicationDirPath() +
           QStringLiteral("/../share/quillery/Integrations/QuilleryAlfred.alfredworkflow");
}

QMenu* AppDelegate::dockMenu() {
    if (!m_dockMenu) {
        m_dockMenu = new QMenu();
        QAction* show = m_dockMenu->addAction(QYLocalizedString("Show Main Window"));
        show->setObjectName(QStringLiteral("openMainWindow"));
        connect(show, &QAction::triggered, this, [this, show] { openMainWindow(show); });
    }
    return m_dockMenu;
}

bool AppDelegate::validateMenuItem(QAction* item) {
    if (!item)
        return false;
    if (!QYDataCenter::hasValidLibrary()) {
        for (QObject* parent = item->parent(); parent; parent = parent->parent()) {
            if ((m_appMenu && parent == m_appMenu) || (m_helpMenu && parent == m_helpMenu))
                return true;
        }
        const QList<QObject*> associated = item->associatedObjects();
        return std::any_of(associated.begin(), associated.end(), [this](QObject* menu) {
            return (m_appMenu && menu == m_appMenu) || (m_helpMenu && menu == m_helpMenu);
        });
    }
    const QString action = selectorOf(item);
    QYSnippetViewController* view = currentSnippetViewController();
    const QYSnippet::Ptr snippet = view ? view->displayedSnippet() : nullptr;
    const QYSnippetPart::Ptr part = view ? view->displayedPart() : nullptr;
    const bool key = isMainWindowKey();

    if (!key && (action == QLatin1String("toggleSidebar") || action == QLatin1String("updateSortBy") ||
                 action == QLatin1String("toggleCompactMode")))
        return false;
    if (!view && (action == QLatin1String("toggleWrap") || action == QLatin1String("toggleShowInvisibles") ||
                  action == QLatin1String("setAlwaysShowNotesField") ||
                  action == QLatin1String("setAlwaysShowTagsField")))
        return false;

    // Commands carried out by the current snippet view: off without one.
    static const QSet<QString> snippetViewCommands{QStringLiteral("addNotesField"),
                                                   QStringLiteral("addTagsField"),
                                                   QStringLiteral("copyCurrentSnippet"),
                                                   QStringLiteral("exportAsHtml"),
                                                   QStringLiteral("showNextFragment"),
                                                   QStringLiteral("showPreviousFragment"),
                                                   QStringLiteral("moveFragmentRight"),
                                                   QStringLiteral("moveFragmentLeft"),
                                                   QStringLiteral("renameFragment"),
                                                   QStringLiteral("deleteFragment"),
                                                   QStringLiteral("print"),
                                                   QStringLiteral("setSyntaxColoringMode"),
                                                   QStringLiteral("switchToFragment"),
                                                   QStringLiteral("moveFocusToEditor"),
                                                   QStringLiteral("moveFocusToPreviewer")};
    if (!view && snippetViewCommands.contains(action)) {
        // Titles still follow the shown fragment.
        if (action == QLatin1String("renameFragment"))
            item->setText(QYLocalizedString("Rename Fragment"));
        else if (action == QLatin1String("deleteFragment"))
            item->setText(QYLocalizedString("Delete Fragment…"));
        return false;
    }

    const bool multipleFragments = snippet && snippet->parts().size() > 1;
    const int partIndex = snippet && part ? int(snippet->parts().indexOf(part)) : -1;
    if (action == QLatin1String("moveFocusToSidebar"))
        return key && QYUserDefaults::standardUserDefaults().showSidebar();
    if (action == QLatin1String("moveFocusToSnippetsList"))
        return key;
    if (action == QLatin1String("moveFocusToEditor"))
        return view->isEditorVisible();
    if (action == QLatin1String("moveFocusToPreviewer"))
        return view && view->isPreviewerVisible();
    if (action == QLatin1String("print")) {
        if (!part)
            return false;
        for (QWidget* child : view->window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isWindow() && child->isVisible() && child->windowModality() != Qt::NonModal)
                return false;
        }
        return true;
    }
    if (action == QLatin1String("showNextFragment") || action == QLatin1String("showPreviousFragment"))
        return multipleFragments;
    if (action == QLatin1String("renameFragment")) {
        item->setText(
            multipleFragments && part
                ? QYLocalizedString("Rename %@").replace(QStringLiteral("%@"), localizedQuoted(part->title()))
                : QYLocalizedString("Rename Fragment"));
        return multipleFragments;
    }
    if (action == QLatin1String("deleteFragment")) {
        item->setText(multipleFragments && part
                          ? QYLocalizedString("Delete %@…")
                                .replace(QStringLiteral("%@"), localizedQuoted(part->title()))
                          : QYLocalizedString("Delete Fragment…"));
        return multipleFragments;
    }
    if (action == QLatin1String("moveFragmentLeft"))
        return snippet && partIndex > 0;
    if (action == QLatin1String("moveFragmentRight"))
        return snippet && partIndex >= 0 && partIndex < snippet->parts().size() - 1;
    if (action == QLatin1String("addFolder") || action == QLatin1String("addNestedFolder") ||
        action == QLatin1String("addSmartGroup")) {
        QYSidebarViewController* sidebar = sidebarViewController();
        return sidebar && sidebar->validateMenuItem(item);
    }
    if (action == QLatin1String("addSnippet") || action == QLatin1String("addSnippetFromClipboard"))
        return askList(contentListViewController(), item);
    if (action == QLatin1String("addSnippetPart") || action == QLatin1String("addSnippetPartFromClipboard"))
        return view && view->validateMenuItem(item);
    if (action == QLatin1String("saveLibrary")) {
        QYDataCenter& store = QYDataCenter::defaultCenter();
        if (!store.saveError().isNull()) {
            item->setIcon(QIcon::fromTheme(QStringLiteral("dialog-warning")));
            item->setToolTip(QYLocalizedString(
                "An error occurred when saving the library. Quillery will retry automatically."));
        } else {
            item->setIcon(QIcon());
            item->setToolTip(QString());
        }
        if (store.hasPendingChanges() && store.isSaveInProgress()) {
            item->setText(QYLocalizedString("Saving…"));
            return false;
        }
        item->setText(store.hasPendingChanges() ? QYLocalizedString("Save")
                                                : QYLocalizedString("All Changes Saved"));
        return !m_repeatingKeyEvent;
    }
    if (action == QLatin1String("addTagsField") || action == QLatin1String("addNotesField") ||
        action == QLatin1String("copyCurrentSnippet") || action == QLatin1String("copyCurrentSnippetLink") ||
        action == QLatin1String("setSyntaxColoringMode"))
        return snippet != nullptr;
    if (action == QLatin1String("exportAsHtml"))
        return part && part->language() && part->language()->isMarkdown();
    if (action == QLatin1String("openImportWindow") || action == QLatin1String("openExportWindow"))
        return !mainWindowHasSheet();
    return true;
}

void AppDelegate::menuNeedsUpdate(QMenu* menu) {
    if (!menu || !QYDataCenter::hasValidLibrary())
        return;
    if (menu == m_windowsMenu) {
        updateWindowsMenu(menu);
        return;
    }
    if (menu == m_syntaxColoringMenu) {
        updateSyntaxColoringMenu(menu);
        return;
    }
    updateCheckMarks(menu);
}

void AppDelegate::updateWindowsMenu(QMenu* menu) {
    for (QAction* item : menu->actions()) {
        const QString action = selectorOf(item);
        if (action == QLatin1String("switchToFragment") || action == QLatin1String("openMainWindow") ||
            item->property("showMainWindowSeparator").toBool()) {
            menu->removeAction(item);
            item->deleteLater();
        }
    }
    for (QAction* item : menu->actions()) {
        if (selectorOf(item) == QLatin1String("makeKeyAndOrderFront"))
            item->setChecked(m_mainWindow && m_mainWindow->isVisible());
    }
    if (m_mainWindow && m_mainWindow->isVisible()) {
        QYSnippetViewController* view = currentSnippetViewController();
        const QYSnippet::Ptr snippet = view ? view->displayedSnippet() : nullptr;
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
        QAction* before = items.value(items.indexOf(checked) + 1);
        const QList<QYSnippetPart::Ptr> parts = snippet->parts();
        for (int i = 0; i < parts.size(); ++i) {
            auto* item = new QAction(QStringLiteral("    ") + parts.at(i)->title(), menu);
            item->setObjectName(QStringLiteral("switchToFragment"));
            if (i < 9)
                item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
            item->setData(parts.at(i)->UUID());
            item->setCheckable(true);
            item->setChecked(view->displayedPart() == parts.at(i));
            menu->insertAction(before, item);
        }
        return;
    }
    QAction* separator = menu->addSeparator();
    separator->setProperty("showMainWindowSeparator", true);
    QAction* show = menu->addAction(QYLocalizedString("Show Main Window"));
    show->setObjectName(QStringLiteral("openMainWindow"));
}

void AppDelegate::updateSyntaxColoringMenu(QMenu* menu) {
    menu->clear();
    QYSnippetViewController* view = currentSnippetViewController();
    const QYSnippetPart::Ptr part = view ? view->displayedPart() : nullptr;
    const QYLanguage::Ptr current = part ? part->language() : nullptr;
    QList<QYLanguage::Ptr> languages = activeLanguageObjects();
    const auto contains = [&languages](const QYLanguage::Ptr& language) {
        return std::any_of(languages.begin(), languages.end(), [&](const QYLanguage::Ptr& l) {
            return l->identifier() == language->identifier();
        });
    };
    if (current && !contains(current))
        languages.append(current);
    const QYLanguage::Ptr plain = QYLanguage::plainTextLanguage();
    languages.erase(
        std::remove_if(languages.begin(), languages.end(),
                       [&](const QYLanguage::Ptr& l) { return l->identifier() == plain->identifier(); }),
        languages.end());
    std::sort(languages.begin(), languages.end(), [](const QYLanguage::Ptr& a, const QYLanguage::Ptr& b) {
        return a->displayName().compare(b->displayName(), Qt::CaseInsensitive) < 0;
    });
    languages.append(plain);
    for (const QYLanguage::Ptr& language : languages) {
        if (language == languages.last())
            menu->addSeparator();
        QAction* item = menu->addAction(language->displayName());
        item->setObjectName(QStringLiteral("setSyntaxColoringMode"));
        item->setData(language->identifier());
        item->setCheckable(true);
        item->setChecked(current && current->identifier() == language->identifier());
    }
}

void AppDelegate::updateCheckMarks(QMenu* menu) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    QYSnippetViewController* view = currentSnippetViewController();
    for (QAction* item : menu->actions()) {
        const QString action = selectorOf(item);
        if (action == QLatin1String("toggleWrap"))
            item->setChecked(settings.useSoftWrap());
        else if (action == QLatin1String("toggleSidebar"))
            item->setText(settings.showSidebar() ? QYLocalizedString("Hide Sidebar")
                                                 : QYLocalizedString("Show Sidebar"));
        else if (action == QLatin1String("toggleCompactMode"))
            item->setChecked(settings.compactMode());
        else if (action == QLatin1String("toggleShowInvisibles"))
            item->setChecked(settings.showInvisibles());
        else if (action == QLatin1String("setAlwaysShowNotesField"))
            item->setChecked(settings.showNotes());
        else if (action == QLatin1String("setAlwaysShowTagsField"))
            item->setChecked(settings.showTags());
        else if (action == QLatin1String("installAlfredWorkflow"))
            item->setVisible(m_fileHandlerProbe && m_fileHandlerProbe(alfredWorkflowPath()));
        else if (action == QLatin1String("updateSortBy"))
            item->setChecked(item->data().toLongLong() == settings.snippetsSortMethod() ||
                             item->data().toLongLong() == settings.snippetsSortOrder());
        else if (action == QLatin1String("addNotesField"))
            item->setText(view && view->isNotesViewVisible() ? QYLocalizedString("Edit Notes")
                                                             : QYLocalizedString("Add Notes"));
        else if (action == QLatin1String("addTagsField"))
            item->setText(view && view->isTagViewVisible() ? QYLocalizedString("Edit Tags")
                                                           : QYLocalizedString("Add Tags"));
        else if (action == QLatin1String("reviewOnAppStore"))
            item->setVisible(AppSession::shared().allowsAppRatingsUI());
    }
}

// --- Commands ---

void AppDelegate::addFolder(QObject* sender) {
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
// Flips the item's check mark and answers the new state.
bool flipCheckMark(QObject* sender) {
    auto* item = qobject_cast<QAction*>(sender);
    if (!item)
        return false;
    item->setChecked(!item->isChecked());
    return item->isChecked();
}
} // namespace

void AppDelegate::toggleWrap(QObject* sender) {
    QYUserDefaults::standardUserDefaults().setUseSoftWrap(flipCheckMark(sender));
}
void AppDelegate::toggleShowInvisibles(QObject* sender) {
    QYUserDefaults::standardUserDefaults().setShowInvisibles(flipCheckMark(sender));
}
void AppDelegate::setAlwaysShowNotesField(QObject* sender) {
    QYUserDefaults::standardUserDefaults().setShowNotes(flipCheckMark(sender));
}
void AppDelegate::setAlwaysShowTagsField(QObject* sender) {
    QYUserDefaults::standardUserDefaults().setShowTags(flipCheckMark(sender));
}
void AppDelegate::toggleCompactMode(QObject* sender) {
    mainWindowForward();
    QYUserDefaults::standardUserDefaults().setCompactMode(flipCheckMark(sender));
}
void AppDelegate::toggleSidebar(QObject*) {
    if (!m_mainWindow)
        return;
    if (auto* split = m_mainWindow->findChild<platform::SplitViewController*>())
        split->toggleSidebar();
}
void AppDelegate::updateSortBy(QObject* sender) {
    mainWindowForward();
    auto* item = qobject_cast<QAction*>(sender);
    if (QYContentListViewController* list = contentListViewController(); list && item)
        list->sortOptionDidUpdate(item->data().toInt());
}
void AppDelegate::moveFocusToSidebar(QObject*) {
    mainWindowForward();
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
        preview->window()->activateWindow();
        (preview->documentView() ? preview->documentView() : preview)->setFocus(Qt::OtherFocusReason);
    }
}
void AppDelegate::setSyntaxColoringMode(QObject* sender) {
    auto* item = qobject_cast<QAction*>(sender);
    if (!item || !item->data().isValid())
        return;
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
    if (!QFileInfo::exists(path)) {
        presentModalDialog(errorWithCode(
            373, QYLocalizedString("Workflow not found."),
            QYLocalizedString(
                "Failed to locate the workflow file. Please file a bug if the error persists.")));
        return;
    }
    const Workspace::FileOpener opener = m_fileOpener ? m_fileOpener : Workspace::openFileWithDefaultApplication;
    opener(path, [](const Workspace::OpenResult& result) {
        AnalyticsManager& analytics = AppSession::shared().analyticsManager();
        if (result.opened) {
            const QString identifier =
                result.applicationIdentifier.isEmpty() ? QStringLiteral("null") : result.applicationIdentifier;
            analytics.track(AnalyticsName::AlfredWorkflowInstallation, QStringLiteral("Success"),
                            {{QStringLiteral("Bundle ID"), identifier}});
            return;
        }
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
    AppSession::shared().appRatingsDefaults().setDateLastSubmitFeedback(QDateTime::currentDateTime());
    controller->showWindow();
}
void AppDelegate::reviewOnAppStore(QObject*) {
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
    openImportWindowForPath(QString());
}
void AppDelegate::openImportWindowForPath(const QString& path) {
    if (mainWindowHasSheet() || m_importWindowController) {
        beep();
        return;
    }
    orderMainWindowIfNecessary();
    QWidget* window = m_mainWindow;
    QYGitHubImportViewController::setManageAccountHandler(
        [] { Preferences::shared().showWindowWithTabClass<QYAccountsPrefPaneController>(); });
    auto* controller = new QYImportWindowController(window);
    if (!path.isNull())
        controller->setMode(qint64(QYImportMode::Quillery), path);
    m_importWindowController = controller;
    QPointer<AppDelegate> self(this);
    // The sheet queue owns the window and drops it when the sheet ends.
    platform::SheetQueue::present(controller, window, [self] {
        if (!self)
            return;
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
        m_exportPanel->setOption(QFileDialog::DontConfirmOverwrite, false);
        if (auto* grid = qobject_cast<QGridLayout*>(m_exportPanel->layout()))
            grid->addWidget(m_exportAccessory, grid->rowCount(), 0, 1, grid->columnCount());
        m_exportAccessory->setSavePanel(m_exportPanel);
        QPointer<AppDelegate> self(this);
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
            const platform::Error error =
                errorWithCode(103, QString(), userDescription(failure), QUrl::fromLocalFile(path).toString(), failure);
            QY_LOG(error, library, QStringLiteral("Export Failed. %1").arg(errorTrace(error)));
            presentModalForWindow(error, self->m_mainWindow);
        });
    }
    orderMainWindowIfNecessary();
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
    QYDataCenter::defaultCenter().enqueueWriteOperationAndShowErrorRegardless();
}
void AppDelegate::openMainWindow(QObject*) {
    platform::Application::shared().activateIgnoringOtherApps();
    reallyOrderMainWindow();
}
void AppDelegate::makeKeyAndOrderFront(QObject*) {
    reallyOrderMainWindow();
}
void AppDelegate::showAboutWindow(QObject*) {
    const QString text =
        QStringLiteral("Version %1\n%2").arg(Environment::fullVersionString(), Environment::edition());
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
    if (stored.pointSize > 0)
        current.setPointSizeF(stored.pointSize);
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
    if (m_mainWindow && isKeyAndVisible(m_mainWindow)) {
        m_mainWindow->hide();
        return;
    }
    reallyOrderMainWindow();
}

void AppDelegate::toggleAssistantFromGlobalShortcut(QObject*) {
    QYMenubarManager& menubar = QYMenubarManager::defaultManager();
    if (!menubar.hasMenubarIcon()) {
        beep();
        return;
    }
    AppSession::shared().analyticsManager().track(AnalyticsName::GlobalKeyboardShortcut,
                                                  QStringLiteral("Toggle Assistant"));
    menubar.performKeyboardShortcut();
}
