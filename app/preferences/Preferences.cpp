/*
 * Owns the preferences window: which panes it has, when it is built and how it is let go. The
 * slots hold only makers, so panes come into being in buildWindowIfNeeded. The ways of opening the
 * window all pass through showWindow, which makes sure m_controller is set before a pane is
 * selected. Closing clears m_controller at once and deletes the window later, so the next opening
 * builds a new one.
 */
#include "app/preferences/Preferences.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "QuilleryKit/UI/Preferences/PreferencePane.h"
#include "QuilleryKit/UI/Preferences/PreferencesWindowController.h"
#include "app/preferences/AdvancedPreferencesViewController.h"
#include "app/preferences/QYGeneralPrefPaneController.h"
#include "app/preferences/QYLanguagesPrefPaneController.h"
#include "app/preferences/QYTextEditingPrefPaneController.h"
#include "backups/BackupManager.h"
#include "backups/UI/BrowseBackupsWindowController.h"
#include "backups/UI/QYSyncPrefPaneController.h"
#include "browser/BrowserPanes.h"
#include "github/UI/QYAccountsPrefPaneController.h"
#include "markdown/UI/Preferences/QYMarkdownPrefPaneController.h"
#include "markdown/UI/QYMarkdownView.h"
#include "quickaccess/QYAssistantPrefPaneController.h"
#include "snippetview/QYSnippetViewController.h"
#include "themeeditor/ThemePrefPaneController.h"

#include <QEvent>
#include <QWidget>

namespace {

// The Advanced pane's backup commands, answered by the session's backup manager.
AdvancedPreferencesViewController::Backups sessionBackups() {
    // Each function asks for the session's manager when it is called, so the table holds no
    // pointer to it.
    AdvancedPreferencesViewController::Backups backups;
    backups.folderURL = [] { return BackupManager::sessionManager().folderURL().value_or(QString()); };
    backups.createManualBackup = [] {
        platform::Error error;
        BackupManager::sessionManager().createBackup(BackupSource::manual, &error);
        return error;
    };
    backups.moveBackupDirectory = [](const QString& folder, bool moveFiles) {
        platform::Error error;
        // The pane's empty folder becomes nullopt, the manager's form for the default location;
        // "/mnt/b" is passed on as it is.
        BackupManager::sessionManager().moveBackupDirectory(
            folder.isEmpty() ? std::nullopt : std::optional<QString>(folder), moveFiles, &error);
        return error;
    };
    // The returned list is dropped; the call is made for the refresh that listing brings.
    backups.refreshBackupFiles = [] { BackupManager::sessionManager().backupFiles(); };
    backups.makeBrowser = [](QWidget* parent) -> QDialog* {
        return new BrowseBackupsWindowController(&BackupManager::sessionManager(), parent);
    };
    return backups;
}

} // namespace

QList<Preferences::PaneSlot> Preferences::defaultPaneSlots() {
    // The slot's name serves setPaneFactory, while selecting a pane goes by its viewIdentifier.
    // Keep the two equal, as for the Advanced pane, whose class is named differently.
    return {
        {QStringLiteral("QYGeneralPrefPaneController"), [] { return new QYGeneralPrefPaneController(); }},
        {QStringLiteral("QYAccountsPrefPaneController"), [] { return new QYAccountsPrefPaneController(); }},
        {QStringLiteral("QYTextEditingPrefPaneController"),
         [] { return new QYTextEditingPrefPaneController(); }},
        {QStringLiteral("QYSyncPrefPaneController"), [] { return new QYSyncPrefPaneController(); }},
        {QStringLiteral("QYAssistantPrefPaneController"), [] { return new QYAssistantPrefPaneController(); }},
        {QStringLiteral("ThemePrefPaneController"), [] { return new ThemePrefPaneController(); }},
        {QStringLiteral("QYMarkdownPrefPaneController"), [] {
             auto* pane = new QYMarkdownPrefPaneController();
             // Edits of the CSS show at once in the main window's preview.
             pane->setPreviewStylesheetReloader([] {
                 // Looked up at each edit, because the snippet view or its preview may be absent;
                 // the edit then has nothing to update.
                 if (QYSnippetViewController* snippetView = BrowserPanes::snippetViewController())
                     if (QYMarkdownView* preview = snippetView->markdownView())
                         preview->updateThemeStylesheet();
             });
             return pane;
         }},
        {QStringLiteral("QYLanguagesPrefPaneController"), [] { return new QYLanguagesPrefPaneController(); }},
        {QStringLiteral("QYAdvancedPrefPaneController"),
         [] {
             auto* pane = new AdvancedPreferencesViewController();
             pane->setBackups(sessionBackups());
             return pane;
         }},
    };
}

Preferences& Preferences::shared() {
    // Left on the heap and not deleted, so no destructor touches widgets during static
    // destruction, when the application object may be gone.
    static Preferences* preferences = new Preferences();
    return *preferences;
}

Preferences::Preferences() : m_slots(defaultPaneSlots()) {}

Preferences::~Preferences() {
    // Null after a close, so a window already waiting for deleteLater is not deleted twice.
    delete m_controller.data();
}

// Takes effect at the next build; a window that is already open keeps the panes it has.
bool Preferences::setPaneFactory(const QString& identifier, PaneFactory make) {
    for (PaneSlot& slot : m_slots) {
        if (slot.identifier == identifier) {
            slot.make = std::move(make);
            return true;
        }
    }
    return false;
}

void Preferences::buildWindowIfNeeded() {
    if (m_controller)
        return;
    QList<PreferencePane*> panes;
    for (const PaneSlot& slot : m_slots)
        panes.append(slot.make());
    auto* controller = new PreferencesWindowController(panes);
    connect(controller, &PreferencesWindowController::willClose, this, &Preferences::windowWillClose);
    m_controller = controller;
    // The window follows the main window's light or dark look, now and at every theme change
    // while it is open.
    QWidget* main = MainWindowProvider::mainWindow();
    // The main window may differ from the one at the last opening. The filter then moves from the
    // old one to the new one; if it is the same, nothing is installed again.
    if (main != m_appearanceSource) {
        if (m_appearanceSource)
            m_appearanceSource->removeEventFilter(this);
        m_appearanceSource = main;
        if (main)
            main->installEventFilter(this);
    }
    followAppearanceSource();
}

void Preferences::followAppearanceSource() {
    if (!m_controller || !m_appearanceSource)
        return;
    // The palette goes first because pane icons, such as the Advanced pane's, are drawn in the
    // palette's text colour.
    m_controller->setPalette(m_appearanceSource->palette());
    m_controller->reloadToolbarItemImages();
}

bool Preferences::eventFilter(QObject* watched, QEvent* event) {
    // Only reacts; the event goes on to the main window as usual.
    if (watched == m_appearanceSource && event->type() == QEvent::PaletteChange)
        followAppearanceSource();
    return QObject::eventFilter(watched, event);
}

void Preferences::showWindow() {
    buildWindowIfNeeded();
    m_controller->showWindow();
}

void Preferences::showWindowWithTabClass(const QMetaObject* paneClass) {
    showWindow();
    // Without a class, the window is shown and no pane is selected.
    if (!paneClass)
        return;
    for (PreferencePane* pane : m_controller->panes()) {
        if (pane->paneWidget()->metaObject() == paneClass) {
            m_controller->selectPaneWithIdentifier(pane->viewIdentifier());
            return;
        }
    }
}

void Preferences::showWindowWithIdentifier(const QString& identifier) {
    showWindow();
    m_controller->selectPaneWithIdentifier(identifier);
}

void Preferences::windowWillClose() {
    if (!m_controller)
        return;
    // The pointer is copied and the member cleared first, so a showWindow call before the deletion
    // builds a new window instead of reviving this one.
    PreferencesWindowController* controller = m_controller;
    m_controller = nullptr;
    // The window is still handling its close event: it goes, with every pane, right after.
    controller->deleteLater();
}
