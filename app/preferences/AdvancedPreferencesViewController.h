#pragma once

#include "QuilleryKit/UI/Preferences/PreferencePane.h"
#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QCheckBox;
#include <QDialog>
class LastBackupDateView;
class QLabel;
class QLineEdit;

// The Advanced pane: sharing usage data, and everything about backups (the last one, where they
// are kept, making one now, moving or resetting the folder, browsing them).
class AdvancedPreferencesViewController : public QWidget, public PreferencePane {
    Q_OBJECT
public:
    // What the pane asks of the backup manager. Each call that can fail answers a null error on
    // success.
    struct Backups {
        // The backup folder; empty when none can be had.
        std::function<QString()> folderURL;
        std::function<platform::Error()> createManualBackup;
        // An empty folder moves back to the default location.
        std::function<platform::Error(const QString& folder, bool moveFiles)> moveBackupDirectory;
        // Lists the backups (which also refreshes the stored last-backup date).
        std::function<void()> refreshBackupFiles;
        // The backups browser, made once for the pane's life.
        std::function<QDialog*(QWidget* parent)> makeBrowser;
    };

    explicit AdvancedPreferencesViewController(QWidget* parent = nullptr);
    ~AdvancedPreferencesViewController() override;

    QString viewIdentifier() const override { return QStringLiteral("QYAdvancedPrefPaneController"); }
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;
    QWidget* paneWidget() override { return this; }

    void setBackups(Backups backups);
    static Backups defaultBackups();
    // The default backup folder: "Backups" in the program's data folder.
    static QString defaultBackupFolder();

    QCheckBox* consentToggle() const { return m_consentToggle; }
    QLabel* lastBackupLabel() const { return m_lastBackupLabel; }
    LastBackupDateView* lastBackupDateView() const { return m_lastBackupHostingView; }
    QLineEdit* pathControl() const { return m_pathControl; }
    QAction* resetToDefaultButton() const { return m_resetToDefaultButton; }
    QDialog* browseWindowController() const { return m_browseWindowController; }

    Q_INVOKABLE void backUpNow(QObject* sender = nullptr);
    Q_INVOKABLE void revealBackupsInFinder(QObject* sender = nullptr);
    Q_INVOKABLE void moveBackupFolder(QObject* sender = nullptr);
    Q_INVOKABLE void resetBackupFolder(QObject* sender = nullptr);
    Q_INVOKABLE void browseBackups(QObject* sender = nullptr);
    void performMoveBackupFolder(const QString& folder, bool moveFiles);

    void refreshLastBackupView();
    void refreshFolderDisplay();

private:
    QCheckBox* m_consentToggle = nullptr;
    QLabel* m_consentLabel = nullptr;
    QLabel* m_lastBackupLabel = nullptr;
    LastBackupDateView* m_lastBackupHostingView = nullptr;
    QLineEdit* m_pathControl = nullptr;
    QAction* m_resetToDefaultButton = nullptr;
    QPointer<QDialog> m_browseWindowController;
    Backups m_backups;
};
