#pragma once

#include "backups/BackupFile.h"
#include "platform/foundation/Error.h"

#include <QDialog>
#include <QList>

#include <functional>

class BackupManager;
class QLabel;
class QMessageBox;
class QPushButton;
class QTableWidget;

// The backups browser: the backup packages of the backup folder, newest first, with restore (of
// the selected row), and delete and show in the file manager (of the row the context menu was
// opened on). The list comes from the backup manager and is refreshed whenever the window
// becomes active; a restore hands the library package inside the backup to the library store,
// which writes it over the library with its own atomic save.
//
// Made once by its opener and shown as a sheet again and again. Main thread.
class BrowseBackupsWindowController : public QDialog {
    Q_OBJECT
public:
    // `manager`: the session's backup manager when none is given.
    explicit BrowseBackupsWindowController(BackupManager* manager = nullptr, QWidget* parent = nullptr);
    ~BrowseBackupsWindowController() override;

    static QString windowNibName() { return QStringLiteral("BrowseBackupsWindowController"); }

    // Shows the window as a sheet on `window` (or as a window of its own without one).
    void beginSheet(QWidget* window);

    const QList<BackupFile>& items() const { return m_items; }
    bool hasMultipleLibraries() const { return m_hasMultipleLibraries; }
    QTableWidget* tableView() const { return m_tableView; }
    QPushButton* restoreSelectedButton() const { return m_restoreSelectedButton; }
    // Shown over the table while it has no rows.
    QLabel* emptyStateLabel() const { return m_emptyStateLabel; }

    // Asks the backup manager for the list; reloads the table only when it changed.
    void listNeedsUpdate();

    Q_INVOKABLE void restoreSelected();
    Q_INVOKABLE void revealInFinder();
    Q_INVOKABLE void deleteBackup();
    Q_INVOKABLE void done();

    // The row the context menu acts on (-1: none), set when the menu opens.
    int clickedRow() const { return m_clickedRow; }
    void setClickedRow(int row) { m_clickedRow = row; }

    // Seams: how alerts are run (answers the response), how errors are shown, how a package is
    // shown in the file manager.
    void setAlertRunner(std::function<int(QMessageBox*)> runner) { m_alertRunner = std::move(runner); }
    void setErrorPresenter(std::function<void(const platform::Error&)> presenter) {
        m_errorPresenter = std::move(presenter);
    }
    void setRevealer(std::function<void(const QString& path)> revealer) { m_revealer = std::move(revealer); }
    int beepCount() const { return m_beepCount; }

    // Shows the item in the desktop's file manager (org.freedesktop.FileManager1.ShowItems), else
    // opens the folder it is in.
    static void showItemInFileManager(const QString& path);

protected:
    bool event(QEvent* event) override;

private:
    void performRestore(const BackupFile& backup);
    void tableViewSelectionDidChange();
    void updateEmptyState();
    void showContextMenu(const QPoint& position);
    int runAlert(QMessageBox* alert);
    void beep();

    BackupManager& m_manager;
    QList<BackupFile> m_items;
    bool m_hasMultipleLibraries = false;
    QTableWidget* m_tableView;
    QPushButton* m_restoreSelectedButton;
    QLabel* m_emptyStateLabel;
    int m_clickedRow = -1;
    int m_beepCount = 0;
    std::function<int(QMessageBox*)> m_alertRunner;
    std::function<void(const platform::Error&)> m_errorPresenter;
    std::function<void(const QString&)> m_revealer;
};
