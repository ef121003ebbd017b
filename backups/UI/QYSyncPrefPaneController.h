#pragma once

#include "QuilleryKit/UI/Preferences/PreferencePane.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/UserDefaults.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTimer;
class QYSetupiCloudOperation;
namespace platform {
class DispatchQueue;
class OperationQueue;
} // namespace platform

// The Sync page of the preferences: turns cloud sync of the library on and off, shows the state
// of the library in the cloud folder, and moves the local library to another folder, opens
// another library in its place or returns to the default location. It keeps no library state of
// its own: it changes the location settings and drives the library store.
//
// Main thread, except the cloud set-up (on the pane's own queue) and the status reads (on a
// queue of their own); both report back on the main thread.
class QYSyncPrefPaneController : public QWidget, public PreferencePane {
    Q_OBJECT
public:
    explicit QYSyncPrefPaneController(QWidget* parent = nullptr);
    ~QYSyncPrefPaneController() override;

    // PreferencePane
    QString viewIdentifier() const override { return QStringLiteral("QYSyncPrefPaneController"); }
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;
    QWidget* paneWidget() override { return this; }

    // The controls.
    QLabel* iCloudStatusIndicator() const { return m_iCloudStatusIndicator; }
    QLabel* iCloudStatusText() const { return m_iCloudStatusText; }
    QPushButton* iCloudToggleButton() const { return m_iCloudToggleButton; }
    QLabel* iCloudDetailText() const { return m_iCloudDetailText; }
    QProgressBar* iCloudDetailProgress() const { return m_iCloudDetailProgress; }
    QLineEdit* libraryPathControl() const { return m_libraryPathControl; }
    QPushButton* changeLocationButton() const { return m_changeLocationButton; }
    QPushButton* openLibraryButton() const { return m_openLibraryButton; }
    QPushButton* resetToDefaultButton() const { return m_resetToDefaultButton; }
    QLabel* prompt() const { return m_prompt; }
    bool isPollingDetails() const { return m_checkDetailTimer != nullptr; }
    QDialog* loadingWindow() const { return m_loadingWindow; }

    // Actions.
    Q_INVOKABLE void toggleiCloud();
    Q_INVOKABLE void changeLibraryLocation();
    Q_INVOKABLE void openLibrary();
    Q_INVOKABLE void resetToDefault();
    void reallyChangeLibraryLocationToURL(const std::optional<QString>& path);
    void reallyOpenLibraryAtURL(const std::optional<QString>& path);
    void setiCloudEnabled(bool enabled);

    void updateiCloudUIWithState(bool enabled);
    void updateLibraryLocationControl();
    void beginUpdatingDetails();
    void endUpdatingDetails();
    void checkDetails();

    // Seams for tests: how alerts run (the response; the alert is filled, not shown), how errors
    // are shown, and what the move and open panels answer.
    void setAlertRunner(std::function<int(QMessageBox*)> runner) { m_alertRunner = std::move(runner); }
    void setErrorPresenter(std::function<void(const platform::Error&)> presenter) {
        m_errorPresenter = std::move(presenter);
    }
    using PanelRunner =
        std::function<std::optional<QString>(QWidget* panelParent, const QString& proposedName)>;
    void setSavePanelRunner(PanelRunner runner) { m_savePanelRunner = std::move(runner); }
    void setOpenPanelRunner(PanelRunner runner) { m_openPanelRunner = std::move(runner); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void iCloudDetailSetDisabled();
    void iCloudDetailSetGettingInformation();
    void iCloudDetailSetReady();
    void iCloudDetailSetDownloading();
    void iCloudDetailSetUploading();
    void iCloudDetailSetFailed(const QString& text);
    void applyDetail(const QString& text, bool progress);

    void turnOniCloud();
    void turnOffiCloud();
    void setUpiCloudDidFinish(bool success, const QString& errorDescription);
    void fail(const platform::Error& error, const char* logFormat, const QString& logArgument, bool fatal);
    int runAlert(QMessageBox* alert);
    // Tells the user and answers true when another program has the library at `path` open.
    bool refuseLibraryOpenElsewhere(const QString& path);
    void announceReloadedLibrary();

    QLabel* m_iCloudStatusIndicator;
    QLabel* m_iCloudStatusText;
    QPushButton* m_iCloudToggleButton;
    QLabel* m_iCloudDetailText;
    QProgressBar* m_iCloudDetailProgress;
    QLineEdit* m_libraryPathControl;
    QPushButton* m_changeLocationButton;
    QPushButton* m_openLibraryButton;
    QPushButton* m_resetToDefaultButton;
    QLabel* m_prompt;

    QDialog* m_loadingWindow = nullptr;
    std::shared_ptr<QYSetupiCloudOperation> m_operation;
    std::unique_ptr<platform::OperationQueue> m_operationQueue;
    std::unique_ptr<platform::DispatchQueue> m_statusQueue;
    QTimer* m_checkDetailTimer = nullptr;
    // The last status seen, compared and stored on the main thread only.
    std::optional<bool> m_isUploading;
    std::optional<bool> m_isDownloading;
    std::optional<QString> m_downloadingStatus;
    platform::UserDefaults::Observation m_iCloudObservation;
    std::shared_ptr<bool> m_alive;

    std::function<int(QMessageBox*)> m_alertRunner;
    std::function<void(const platform::Error&)> m_errorPresenter;
    PanelRunner m_savePanelRunner;
    PanelRunner m_openPanelRunner;
};
