/*
 * Shows the backup manager's files in a one-column table and lets the user restore, reveal or
 * delete one. m_items is the model behind the table: row n shows m_items[n], so both must change
 * together. listNeedsUpdate fills them at construction, when the sheet begins and at each
 * activation of the window. Restore works on the selected row, while the context menu's actions
 * work on m_clickedRow. Alerts, errors and revealing go through the function members set in the
 * constructor.
 */
#include "backups/UI/BrowseBackupsWindowController.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "backups/BackupFileOperations.h"
#include "backups/BackupManager.h"
#include "backups/UI/BrowseBackupTableCellView.h"
#include "library/LibrarySupport.h"
#include "library/QYDataCenter.h"
#include "services/AppRatingsDefaults.h"

#include <cerrno>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

// A null manager means the session's manager. The empty-state label is created inside the table's
// viewport, so m_tableView has to be initialised before it; the order of the members in the class
// decides that, not the order written here.
BrowseBackupsWindowController::BrowseBackupsWindowController(BackupManager* manager, QWidget* parent)
    : QDialog(parent), m_manager(manager ? *manager : BackupManager::sessionManager()),
      m_tableView(new QTableWidget(0, 1, this)), m_restoreSelectedButton(new QPushButton(this)),
      m_emptyStateLabel(new QLabel(QYLocalizedString("No backups."), m_tableView->viewport())) {
    setObjectName(windowNibName());
    setWindowTitle(QYLocalizedString("Browse Backups"));
    resize(520, 380);

    auto* title = new QLabel(QYLocalizedString("Backups"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);

    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->verticalHeader()->setDefaultSectionSize(30);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setShowGrid(false);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tableView, &QWidget::customContextMenuRequested, this,
            &BrowseBackupsWindowController::showContextMenu);
    connect(m_tableView, &QTableWidget::itemSelectionChanged, this,
            &BrowseBackupsWindowController::tableViewSelectionDidChange);
    // An empty folder says so instead of showing a blank table.
    m_emptyStateLabel->setObjectName(QStringLiteral("emptyStateLabel"));
    m_emptyStateLabel->setAlignment(Qt::AlignCenter);
    m_emptyStateLabel->setWordWrap(true);
    m_emptyStateLabel->setMaximumWidth(440);
    m_emptyStateLabel->setForegroundRole(QPalette::PlaceholderText);
    // The label lies over the viewport, so clicks have to pass through it to reach the table.
    m_emptyStateLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* emptyStateLayout = new QVBoxLayout(m_tableView->viewport());
    emptyStateLayout->addWidget(m_emptyStateLabel, 0, Qt::AlignCenter);

    m_restoreSelectedButton->setText(QYLocalizedString("Restore"));
    m_restoreSelectedButton->setObjectName(QStringLiteral("restoreSelectedButton"));
    // Nothing is selected yet; tableViewSelectionDidChange enables the button once a row is.
    m_restoreSelectedButton->setEnabled(false);
    connect(m_restoreSelectedButton, &QPushButton::clicked, this,
            &BrowseBackupsWindowController::restoreSelected);
    auto* doneButton = new QPushButton(QYLocalizedString("Done"), this);
    doneButton->setObjectName(QStringLiteral("doneButton"));
    doneButton->setDefault(true);
    connect(doneButton, &QPushButton::clicked, this, &BrowseBackupsWindowController::done);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_restoreSelectedButton);
    buttons->addStretch(1);
    buttons->addWidget(doneButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(m_tableView, 1);
    layout->addLayout(buttons);

    // Runs the alert in a nested event loop and returns the button's response. Other events, a
    // refresh of the list among them, can be handled before it returns.
    m_alertRunner = [](QMessageBox* alert) {
        alert->setWindowModality(Qt::WindowModal);
        alert->exec();
        return AlertQuillery::alertResponse(alert);
    };
    m_errorPresenter = [this](const platform::Error& error) { presentModalForWindow(error, this); };
    m_revealer = &BrowseBackupsWindowController::showItemInFileManager;

    // The window is loaded: the first list.
    listNeedsUpdate();
    // Needed even after the call above: an empty first list equals the empty m_items, so
    // listNeedsUpdate returns early without setting the label's visibility.
    updateEmptyState();
}

BrowseBackupsWindowController::~BrowseBackupsWindowController() = default;

// Changing the parent of a widget hides it, so this comes before open(), which shows the dialog.
// The list is read again because backups may have been added or removed since construction.
void BrowseBackupsWindowController::beginSheet(QWidget* window) {
    if (window && parentWidget() != window)
        setParent(window, windowFlags() | Qt::Sheet);
    setWindowModality(window ? Qt::WindowModal : Qt::NonModal);
    open();
    listNeedsUpdate();
}

// Backups can come and go while another window is in front, so each activation lists them again
// before the normal handling.
bool BrowseBackupsWindowController::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        listNeedsUpdate();
    return QDialog::event(event);
}

// Brings the table in line with the folder. A failed listing other than a missing folder leaves
// the present rows alone, and an unchanged listing leaves the table untouched, which keeps the
// user's selection.
void BrowseBackupsWindowController::listNeedsUpdate() {
    platform::Error error;
    const std::optional<QList<BackupFile>> files = m_manager.backupFiles(&error);
    if (!files) {
        QY_LOG(error, library,
               QStringLiteral("Failed to list backup files: ") + librarysupport::errorDescription(error));
        // The folder itself is gone: none of the rows leads anywhere any more. The list empties
        // and says why, and what to do.
        if (error.domain() == platform::Error::PosixDomain && error.code() == ENOENT) {
            m_items.clear();
            m_tableView->clearContents();
            m_tableView->setRowCount(0);
            tableViewSelectionDidChange();
            const QString advice = error.localizedRecoverySuggestion();
            m_emptyStateLabel->setText(advice.isEmpty() ? error.localizedDescription()
                                                        : error.localizedDescription() + u'\n' + advice);
            updateEmptyState();
        }
        return;
    }
    // Reset before the comparison below: when a missing folder comes back empty, both lists are
    // empty and the function returns there, which would otherwise leave the old error text on
    // show.
    m_emptyStateLabel->setText(QYLocalizedString("No backups."));
    // Lists are equal when they hold the same URLs in the same order; other fields are not
    // compared.
    if (files->size() == m_items.size()) {
        bool same = true;
        for (qsizetype index = 0; index < m_items.size() && same; ++index)
            same = files->at(index).url == m_items.at(index).url;
        if (same)
            return;
    }
    m_items = *files;
    // Counts distinct library file names: backups of a.lib, a.lib and b.lib make a set of 2, so
    // every row shows its library's name; with one library the names stay hidden.
    QSet<QString> libraries;
    for (const BackupFile& file : m_items)
        libraries.insert(file.meta.filename);
    m_hasMultipleLibraries = libraries.size() >= 2;

    m_tableView->clearContents();
    m_tableView->setRowCount(int(m_items.size()));
    for (int row = 0; row < m_items.size(); ++row) {
        auto* cell = new BrowseBackupTableCellView;
        cell->setObjectName(QStringLiteral("BackupCell"));
        cell->setBackup(m_items.at(row), m_hasMultipleLibraries);
        m_tableView->setItem(row, 0, new QTableWidgetItem);
        // The table takes ownership of both the item and the cell widget.
        m_tableView->setCellWidget(row, 0, cell);
    }
    // New cells start out in unselected colours and the button may still reflect the former rows,
    // so both are set again from the table's present selection.
    tableViewSelectionDidChange();
    updateEmptyState();
    QY_LOG(info, library, QStringLiteral("%1 backup files found.").arg(m_items.size()));
}

void BrowseBackupsWindowController::updateEmptyState() {
    m_emptyStateLabel->setVisible(m_tableView->rowCount() == 0);
}

// Runs on the table's signal and is also called directly after rows are replaced or removed. Cell
// widgets do not follow the table's selection colours by themselves, so each is told its state.
void BrowseBackupsWindowController::tableViewSelectionDidChange() {
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    for (int row = 0; row < m_tableView->rowCount(); ++row)
        if (auto* cell = qobject_cast<BrowseBackupTableCellView*>(m_tableView->cellWidget(row, 0)))
            cell->setSelected(m_tableView->selectionModel()->isRowSelected(row, QModelIndex()));
    m_restoreSelectedButton->setEnabled(!rows.isEmpty() && rows.first().row() >= 0);
}

// The position is in viewport coordinates, hence the mapping through the viewport. A click below
// the last row gives no index and opens no menu.
void BrowseBackupsWindowController::showContextMenu(const QPoint& position) {
    const QModelIndex index = m_tableView->indexAt(position);
    m_clickedRow = index.isValid() ? index.row() : -1;
    if (m_clickedRow < 0)
        return;
    QMenu menu(this);
    menu.addAction(QYLocalizedString("Show in File Manager"), this,
                   &BrowseBackupsWindowController::revealInFinder);
    menu.addAction(QYLocalizedString("Delete…"), this, &BrowseBackupsWindowController::deleteBackup);
    menu.exec(m_tableView->viewport()->mapToGlobal(position));
    // The chosen action's slot runs before exec() returns, so it still sees the clicked row;
    // afterwards -1 makes a stray call beep instead of acting on an old row.
    m_clickedRow = -1;
}

// Takes over the alert: it is scheduled for deletion here, so callers use only the returned
// response.
int BrowseBackupsWindowController::runAlert(QMessageBox* alert) {
    const int response = m_alertRunner(alert);
    alert->deleteLater();
    return response;
}

void BrowseBackupsWindowController::beep() {
    ++m_beepCount;
    QApplication::beep();
}

void BrowseBackupsWindowController::restoreSelected() {
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    if (row < 0 || row >= m_items.size()) {
        beep();
        return;
    }
    // A copy, not a reference into m_items: while the alert runs, the window may be activated and
    // the list replaced. The backup restored is thus the one the user was asked about.
    const BackupFile backup = m_items.at(row);
    QMessageBox* alert = AlertQuillery::reaffirmWithMessage(
        QYLocalizedString("Are you sure you want to restore to the selected version?",
                          "Alert message to confirm before restoring a backup file."),
        AlertQuillery::standardCannotUndoText(), QYLocalizedString("Restore Backup", "Alert button title"),
        AlertQuillery::cancelButtonTitle(), this);
    if (runAlert(alert) == AlertQuillery::FirstButtonReturn)
        performRestore(backup);
}

// The other parts of the application are told of the reload only after the store has replaced the
// library, and the window closes last. On failure the error is shown and the window stays open, so
// another backup can be tried.
void BrowseBackupsWindowController::performRestore(const BackupFile& backup) {
    QY_LOG(info, library, QStringLiteral("Restore backup: ") + backup.description());
    platform::Error error;
    // The store writes the backup's package over the library with its own atomic save and loads
    // it; a failure leaves the library as it was.
    if (!QYDataCenter::defaultCenter().replaceCurrentLibraryWithContentsAtURL(backup.packageURL(), &error)) {
        QY_LOG(error, library,
               QStringLiteral("Failed to restore backup: ") + librarysupport::errorDescription(error));
        AppRatingsDefaults::shared().setDateLastFatalError(QDateTime::currentDateTimeUtc());
        m_errorPresenter(error);
        return;
    }
    AppRatingsDefaults::shared().setDateLastRestoreBackup(QDateTime::currentDateTimeUtc());
    QYMulticastDelegateHandler::globalHandler().noteApplicationLibraryReloaded(this);
    done();
}

void BrowseBackupsWindowController::revealInFinder() {
    if (m_clickedRow < 0 || m_clickedRow >= m_items.size()) {
        beep();
        return;
    }
    m_revealer(m_items.at(m_clickedRow).url);
}

// Asks the desktop's file manager over D-Bus to show the item selected in its folder. The call
// blocks for at most 3000 ms; an error or no answer in that time falls back to opening the
// containing folder, without a selection.
void BrowseBackupsWindowController::showItemInFileManager(const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void BrowseBackupsWindowController::deleteBackup() {
    if (m_clickedRow < 0 || m_clickedRow >= m_items.size()) {
        beep();
        return;
    }
    // Copied for the same reason as in restoreSelected, and looked up again after the alert
    // because its row may have moved or gone by then.
    const BackupFile backup = m_items.at(m_clickedRow);
    QMessageBox* alert = AlertQuillery::reaffirmDestructiveWithMessage(
        QYLocalizedString("Are you sure you want to delete the selected backup file?",
                          "Alert message to confirm before deleting a backup file."),
        AlertQuillery::standardCannotUndoText(), AlertQuillery::deleteButtonTitle(),
        AlertQuillery::cancelButtonTitle(), this);
    if (runAlert(alert) != AlertQuillery::FirstButtonReturn)
        return;
    const qsizetype position = m_items.indexOf(backup);
    // The backup left the list while the alert was open, so there is nothing to delete.
    if (position < 0) {
        beep();
        return;
    }
    QY_LOG(info, library, QStringLiteral("Deleting backup item ") + backup.description());
    platform::Error error;
    // A link standing for a package is removed itself, never what it points at.
    if (!backupfiles::removeItem(backup.url, &error)) {
        QY_LOG(error, library,
               QStringLiteral("Error when deleting backup: ") + librarysupport::errorDescription(error));
        m_errorPresenter(error);
        return;
    }
    // Reached only once the item is gone from disk. The same position is removed from both the
    // list and the table, which keeps row n on m_items[n] without rebuilding the other rows.
    m_items.removeAt(position);
    m_tableView->removeRow(int(position));
    tableViewSelectionDidChange();
    updateEmptyState();
}

// Called by the Done button and after a successful restore, so an Accepted result does not tell
// the two apart. The base function needs its class name because this one, taking no argument,
// hides it.
void BrowseBackupsWindowController::done() {
    if (isModal() || windowModality() != Qt::NonModal)
        QDialog::done(QDialog::Accepted);
    else
        close();
}
