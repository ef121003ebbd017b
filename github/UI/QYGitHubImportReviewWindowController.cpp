/*
 * Lets the user tick gists, downloads the ticked ones and passes them to an importer, then reports
 * the outcome. The path runs from import through downloadProgressed and downloadFinished to
 * importFinished, with the working flag locking the check boxes and selection buttons along the
 * way. The table model's rows are the single record of what is ticked and what failed; the count
 * label and the Import button are derived from them by updateGistsSelectionCountLabel. Each
 * download is known by a task identifier, and a result whose identifier is no longer in the set is
 * dropped. After a partial failure only the failed rows stay ticked, so the next import retries
 * just those.
 */
#include "github/UI/QYGitHubImportReviewWindowController.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "exchange/QYImporter.h"
#include "github/QYGitHubClient.h"
#include "github/UI/QYGitHubImportViewController.h"
#include "platform/appkit/SheetQueue.h"

#include <QAbstractTableModel>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// Importers whose review window went away while they converted: Back does not stop a conversion
// already handed over.
QSet<std::shared_ptr<QYImporter>>& runningImporters() {
    // One set for the whole program; its shared pointers keep a running importer alive after the
    // window has dropped its own. Entries are added when an import starts and removed in its
    // completion.
    static QSet<std::shared_ptr<QYImporter>> importers;
    return importers;
}

QString gistNoun(qint64 count) {
    return count == 1 ? QYLocalizedString("gist") : QYLocalizedString("gists");
}

// Fills "%ld", "%lu" and "%@" in order.
QString fill(QString format, const QStringList& values) {
    // Searching resumes behind the inserted value, so a value that itself contains "%@" is not
    // filled again. With "%ld %@ selected." and the values 3 and gists, the first pass replaces at
    // 0 and goes on from 1, the second finds "%@" at 2, and the result is "3 gists selected.".
    qsizetype from = 0;
    for (const QString& value : values) {
        qsizetype at = -1;
        qsizetype length = 0;
        // Takes whichever of the three placeholders comes first in the text; the kind is not
        // matched against the value, so only the order of the values counts.
        for (const QString& placeholder : {QStringLiteral("%ld"), QStringLiteral("%lu"), QStringLiteral("%@")}) {
            const qsizetype found = format.indexOf(placeholder, from);
            if (found >= 0 && (at < 0 || found < at)) {
                at = found;
                length = placeholder.size();
            }
        }
        // Values beyond the last placeholder are ignored, and placeholders without a value stay in
        // the text.
        if (at < 0)
            break;
        format.replace(at, length, value);
        from = at + value.size();
    }
    return format;
}

} // namespace

QYGitHubImportReviewTableData QYGitHubImportReviewTableData::dataWithTitle(const QString& title, const QDateTime& date,
                                                                           const QString& identifier, const QUrl& URL,
                                                                           const QString& gistDescription) {
    QYGitHubImportReviewTableData data;
    data.title = title;
    // Converted to local time before the day is taken: 23:30 UTC shows as the next day in a zone
    // two hours ahead. An invalid date gives an empty cell.
    data.dateString = date.isValid() ? QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat) : QString();
    data.identifier = identifier;
    data.URL = URL;
    data.gistDescription = gistDescription;
    return data;
}

// The rows: a check box, the title, the date, the description; a failed row shows its reason as
// its tool tip and in red.
class QYGitHubImportReviewTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Also read and written directly by the window; after such a write it must call reload, or the
    // table keeps showing the old state.
    QList<QYGitHubImportReviewTableData> rows;
    // Called from setData only. Code that changes the rows directly has to refresh the selection
    // count itself, as selectAll and clearSelection do.
    std::function<void()> onToggle;

    // A flat table: a valid parent is a cell, and cells have no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        switch (section) {
        case 1:
            return QYLocalizedString("Title");
        case 2:
            return QYLocalizedString("Created");
        case 3:
            return QYLocalizedString("Description");
        default:
            return QString();
        }
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rows.size())
            return {};
        const QYGitHubImportReviewTableData& row = rows.at(index.row());
        if (role == Qt::CheckStateRole && index.column() == 0)
            return row.active ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case 1:
                return row.failed ? QStringLiteral("⚠ ") + row.title : row.title;
            case 2:
                return row.dateString;
            case 3:
                return row.gistDescription;
            default:
                return {};
            }
        }
        // A null reason means no tool tip, which is why importFinished resets the reason to a null
        // string.
        if (role == Qt::ToolTipRole && !row.failureReason.isNull())
            return row.failureReason;
        if (role == Qt::ForegroundRole && row.failed)
            return QColor(Qt::red);
        return {};
    }
    // With enabled off, a click can no longer change a check box, so the ticks stay as they were
    // when the import began.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags result = QAbstractTableModel::flags(index);
        if (index.column() == 0 && enabled)
            result |= Qt::ItemIsUserCheckable;
        return result;
    }
    // An invalid index has column -1 and is refused by the column test. The enabled flag is not
    // consulted here, so setRowActive works while the boxes are locked for the user.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::CheckStateRole || index.column() != 0 || index.row() >= rows.size())
            return false;
        rows[index.row()].active = value.toInt() == Qt::Checked;
        emit dataChanged(index, index);
        if (onToggle)
            onToggle();
        return true;
    }
    // A reset also clears the table's selection, so after it followHTMLLink finds nothing selected
    // until the user picks a row again.
    void reload() {
        beginResetModel();
        endResetModel();
    }
    bool enabled = true;
};

QYGitHubImportReviewWindowController::QYGitHubImportReviewWindowController(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("QYGitHubImportReviewWindowController"));
    setWindowTitle(QYLocalizedString("Review Gists"));
    // With a parent only that window's part of the program is blocked; without one there is no
    // window to attach to, so the whole program is.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    m_urlOpener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QYLocalizedString("Choose the gists to import:"), this));
    m_model = new QYGitHubImportReviewTableModel(this);
    // Ticks made through the model come back here, which keeps the count label and the Import
    // button in step with the rows.
    m_model->onToggle = [this] { checkboxClicked(); };
    m_tableView = new QTableView(this);
    m_tableView->setModel(m_model);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setColumnWidth(0, 28);
    m_tableView->setColumnWidth(1, 200);
    m_tableView->setColumnWidth(2, 90);
    layout->addWidget(m_tableView, 1);

    auto* selection = new QHBoxLayout;
    m_selectionCountLabel = new QLabel(this);
    m_selectAllButton = new QPushButton(QYLocalizedString("Select All"), this);
    m_clearSelectionButton = new QPushButton(QYLocalizedString("Clear Selection"), this);
    m_linkButton = new QPushButton(QYLocalizedString("Open in Browser"), this);
    selection->addWidget(m_selectionCountLabel);
    selection->addStretch();
    selection->addWidget(m_linkButton);
    selection->addWidget(m_selectAllButton);
    selection->addWidget(m_clearSelectionButton);
    layout->addLayout(selection);

    m_downloadProgressLabel = new QLabel(this);
    m_downloadProgressIndicator = new QProgressBar(this);
    m_downloadProgressIndicator->setTextVisible(false);
    m_downloadProgressLabel->hide();
    m_downloadProgressIndicator->hide();
    layout->addWidget(m_downloadProgressLabel);
    layout->addWidget(m_downloadProgressIndicator);

    auto* buttons = new QHBoxLayout;
    m_backButton = new QPushButton(QYLocalizedString("Back"), this);
    m_importButton = new QPushButton(QYLocalizedString("Import"), this);
    m_importButton->setDefault(true);
    buttons->addWidget(m_backButton);
    buttons->addStretch();
    buttons->addWidget(m_importButton);
    layout->addLayout(buttons);

    connect(m_selectAllButton, &QPushButton::clicked, this, &QYGitHubImportReviewWindowController::selectAll);
    connect(m_clearSelectionButton, &QPushButton::clicked, this, &QYGitHubImportReviewWindowController::clearSelection);
    connect(m_linkButton, &QPushButton::clicked, this, &QYGitHubImportReviewWindowController::followHTMLLink);
    connect(m_backButton, &QPushButton::clicked, this, &QYGitHubImportReviewWindowController::goBack);
    connect(m_importButton, &QPushButton::clicked, this, &QYGitHubImportReviewWindowController::import);
    // The clicked index is not passed on; followHTMLLink goes by the selected rows, which the
    // double click has already set.
    connect(m_tableView, &QTableView::doubleClicked, this, &QYGitHubImportReviewWindowController::followHTMLLink);
    resize(640, 420);

    // windowDidLoad: one importer per review window.
    m_gistImporter = QYImporter::importerWithMode(QYImportMode::GitHubGist);
    updateButtons();
}

// Downloads still under way are stopped with the window. Their callbacks hold a QPointer, so one
// that comes later finds null and does nothing.
QYGitHubImportReviewWindowController::~QYGitHubImportReviewWindowController() {
    for (const QString& task : std::as_const(m_ongoingTaskUUIDSet))
        QYGitHubImportViewController::client().stopTaskWithUUID(task);
}

void QYGitHubImportReviewWindowController::setGists(const QList<QYGitHubGist::Ptr>& gists) {
    m_gists = gists;
    QList<QYGitHubImportReviewTableData> rows;
    rows.reserve(gists.size());
    for (const QYGitHubGist::Ptr& gist : gists) {
        // Null entries get no row, so a row number need not be an index into m_gists.
        if (!gist)
            continue;
        // A gist without a first file name gets an empty title in place of a null one.
        const QString first = gist->firstFilename();
        rows.append(QYGitHubImportReviewTableData::dataWithTitle(first.isNull() ? QString(QLatin1String("")) : first,
                                                                 gist->dateCreated(), gist->identifier(),
                                                                 gist->htmlURL(), gist->gistDescription()));
    }
    m_model->rows = std::move(rows);
    m_model->reload();
    m_preventUserInteraction = false;
    // The label and the Import button follow on the next turn of the event loop, so right after
    // this call they still show the earlier state. The timer is bound to the window and does not
    // fire once that is deleted.
    QTimer::singleShot(0, this, &QYGitHubImportReviewWindowController::updateGistsSelectionCountLabel);
}

// Returns the list by value: changing the result does not change the table.
QList<QYGitHubImportReviewTableData> QYGitHubImportReviewWindowController::displayedData() const {
    return m_model->rows;
}

// For a row outside the table the model makes an invalid index, which setData refuses, so the call
// has no effect.
void QYGitHubImportReviewWindowController::setRowActive(int row, bool active) {
    m_model->setData(m_model->index(row, 0), active ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void QYGitHubImportReviewWindowController::checkboxClicked() {
    updateGistsSelectionCountLabel();
}

void QYGitHubImportReviewWindowController::selectAll() {
    // The buttons are disabled during an import, but this can also be called directly, and writing
    // to the rows bypasses the model's enabled flag.
    if (m_isWorking)
        return;
    for (auto& row : m_model->rows)
        row.active = true;
    m_model->reload();
    updateGistsSelectionCountLabel();
}

void QYGitHubImportReviewWindowController::clearSelection() {
    if (m_isWorking)
        return;
    for (auto& row : m_model->rows)
        row.active = false;
    m_model->reload();
    updateGistsSelectionCountLabel();
}

// Decides whether a gist's page may be handed to the desktop: the host must be that of the
// configured web address, compared without regard to case, and the scheme must be https. The one
// exception is http on a loopback host.
bool QYGitHubImportReviewWindowController::isOpenableGistURL(const QUrl& url) {
    const GitHubConfiguration& configuration = QYGitHubImportViewController::client().configuration();
    const QUrl web(configuration.webBaseURL);
    if (!url.isValid() || url.host().isEmpty() || url.host().compare(web.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // Plain http only for a loopback web host (a local test server).
    const QHostAddress address(web.host());
    // A host that is a name does not parse as a numeric address and gives a null one, so
    // "localhost" is compared by name and numeric loopback addresses by isLoopback.
    const bool loopback = web.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
    // Both sides must use http: with the web address configured as https on localhost, an http
    // gist address is still refused.
    return loopback && scheme == QLatin1String("http") && web.scheme().toLower() == QLatin1String("http");
}

void QYGitHubImportReviewWindowController::followHTMLLink() {
    const QModelIndexList selected = m_tableView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    // The selection lists its rows in no promised order, so the topmost is searched for: with rows
    // 4 and 2 selected, the page of row 2 opens.
    int first = selected.first().row();
    for (const QModelIndex& index : selected)
        first = std::min(first, index.row());
    // A row outside the list gives a default entry, whose empty URL the next check refuses.
    const QUrl url = m_model->rows.value(first).URL;
    if (!isOpenableGistURL(url)) {
        QY_LOG(warning, github, QStringLiteral("Not opening the gist address [%1]: not a gist page.").arg(url.toString()));
        return;
    }
    m_urlOpener(url);
}

void QYGitHubImportReviewWindowController::updateGistsSelectionCountLabel() {
    qint64 count = 0;
    for (const auto& row : std::as_const(m_model->rows))
        count += row.active ? 1 : 0;
    m_selectionCountLabel->setText(
        fill(QYLocalizedString("%ld %@ selected."), {QString::number(count), count < 2 ? QYLocalizedString("gist") : QYLocalizedString("gists")}));
    // Must be set before updateButtons, which reads it to decide on the Import button.
    m_haveSomethingToImport = count > 0;
    updateButtons();
}

// Both flags change before updateButtons runs, since it reads the working flag. Each start of an
// import needs a matching call with false, or the selection stays locked; importFinished and
// goBack make it.
void QYGitHubImportReviewWindowController::setIsWorking(bool working) {
    m_isWorking = working;
    m_model->enabled = !working;
    updateButtons();
}

// Import needs a tick as well as an idle window, while the two selection buttons need only the
// idle window. Back is left alone, so the user can leave during a download.
void QYGitHubImportReviewWindowController::updateButtons() {
    m_importButton->setEnabled(!m_isWorking && m_haveSomethingToImport && !m_preventUserInteraction);
    for (QPushButton* button : {m_selectAllButton, m_clearSelectionButton})
        button->setEnabled(!m_isWorking && !m_preventUserInteraction);
}

// Collects the identifiers of the ticked rows and starts one fetch for all of them. The work goes
// on in downloadProgressed, once per report from the client, and in downloadFinished with the
// gists and the errors.
void QYGitHubImportReviewWindowController::import() {
    QStringList identifiers;
    for (const auto& row : std::as_const(m_model->rows)) {
        if (row.active)
            identifiers.append(row.identifier);
    }
    // The button is disabled with nothing ticked, but a direct call can still arrive here; it ends
    // before the window is locked.
    if (identifiers.isEmpty()) {
        const platform::Error error =
            errorWithCode(252, QString(), QYLocalizedString("Please select at least one gist to import."));
        QY_LOG(error, general, QStringLiteral("Gist import aborted: %1").arg(userDescription(error)));
        presentModalForWindow(error, this);
        return;
    }
    m_total = int(identifiers.size());
    m_downloadProgressIndicator->setRange(0, m_total);
    m_downloadProgressIndicator->setValue(0);
    m_downloadProgressIndicator->show();
    m_downloadProgressLabel->show();
    // The label names the gist being fetched, not the number done, so it starts at 1 while the bar
    // stands at 0.
    m_downloadProgressLabel->setText(fill(QYLocalizedString("Downloading 1 out of %lu %@…"),
                                          {QString::number(m_total), gistNoun(m_total)}));
    setIsWorking(true);
    const QString task = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Entered before the fetch starts, because downloadFinished accepts only identifiers found in
    // this set.
    m_ongoingTaskUUIDSet.insert(task);
    // The window may be deleted while the client is still fetching, so the callbacks check this
    // pointer instead of capturing the window itself.
    QPointer<QYGitHubImportReviewWindowController> weakSelf(this);
    QYGitHubImportViewController::client().fetchGists(
        identifiers,
        [weakSelf] {
            if (weakSelf)
                weakSelf->downloadProgressed();
        },
        task,
        [weakSelf, task](const QMap<QString, platform::Error>& errors, const QList<QYGitHubGist::Ptr>& gists) {
            if (weakSelf)
                weakSelf->downloadFinished(task, errors, gists);
        });
}

void QYGitHubImportReviewWindowController::downloadProgressed() {
    // The bar counts finished gists and the label the next one, capped at the total. Of 3 gists,
    // the first report gives bar 1 and label 2, the third gives bar 3 and label 3, not 4.
    m_downloadProgressIndicator->setValue(m_downloadProgressIndicator->value() + 1);
    const int shown = std::min(m_downloadProgressIndicator->value() + 1, m_total);
    m_downloadProgressLabel->setText(fill(QYLocalizedString("Downloading %ld out of %lu %@…"),
                                          {QString::number(shown), QString::number(m_total), gistNoun(m_total)}));
}

void QYGitHubImportReviewWindowController::downloadFinished(const QString& task,
                                                            const QMap<QString, platform::Error>& errors,
                                                            const QList<QYGitHubGist::Ptr>& gists) {
    // goBack empties the set, so the result of a download given up there ends here and is not
    // imported. The removal also keeps one task from being handled twice.
    if (!m_ongoingTaskUUIDSet.remove(task))
        return;
    m_downloadProgressLabel->setText(QYLocalizedString("Processing…"));
    // A range of 0 to 0 turns the bar into a busy indicator: the importer is given only a
    // completion, with no progress to show.
    m_downloadProgressIndicator->setRange(0, 0);
    if (!errors.isEmpty()) {
        QStringList texts;
        for (auto it = errors.begin(); it != errors.end(); ++it)
            texts.append(it.key() + QStringLiteral(": ") + errorTrace(it.value()));
        QY_LOG(error, github, QStringLiteral("%1 errors when fetching gists. %2").arg(errors.size()).arg(texts.join(u", ")));
    }
    QY_LOG(info, github, QStringLiteral("%1 gists fetched.").arg(gists.size()));
    QPointer<QYGitHubImportReviewWindowController> weakSelf(this);
    // The completion is handed to the importer itself; a shared pointer captured in it could make
    // the importer keep itself alive.
    const std::weak_ptr<QYImporter> weakImporter = m_gistImporter;
    // The download errors travel along in the completion, so importFinished can judge both stages
    // together. Failed downloads do not stop the gists that did arrive from being imported.
    const bool started = m_gistImporter->importGists(
        gists, m_destinationFolder, m_includeLink ? qint64(QYImportOptionIncludeGistLink) : qint64(0),
        [weakSelf, errors, weakImporter](bool success, const platform::Error& error, quint64 count) {
            // Done before the window is checked, so the entry goes away even when the window has
            // closed in the meantime.
            runningImporters().remove(weakImporter.lock());
            if (weakSelf)
                weakSelf->importFinished(success, error, count, errors);
        });
    // Only an accepted import enters the set. A refused one is reported at once as a failure with
    // a count of 0, which also unlocks the window.
    if (started)
        runningImporters().insert(m_gistImporter);
    else
        importFinished(false, errorWithCode(253, QString(), QYLocalizedString("An import is still running.")), 0, errors);
}

// Builds one error out of the many a download can give. Some imported gists lead to code 372 with
// a sentence of counts, none to code 370 with the shown error underneath. The flag pointer may be
// null.
platform::Error QYGitHubImportReviewWindowController::partialFailureError(quint64 count,
                                                                          const QMap<QString, platform::Error>& errors,
                                                                          bool* rateLimited) {
    // The distinct errors, the rate-limit one shown first when there is one.
    QList<platform::Error> distinct;
    // Errors with the same trace and description count as one, so five gists that failed for the
    // same reason give a single line of text.
    QSet<QString> seen;
    for (const platform::Error& error : errors) {
        const QString key = errorTrace(error) + QLatin1Char('|') + userDescription(error);
        if (!seen.contains(key)) {
            seen.insert(key);
            distinct.append(error);
        }
    }
    qsizetype shownIndex = 0;
    bool limited = false;
    for (qsizetype i = 0; i < distinct.size(); ++i) {
        // Code 301 is the rate-limit error. It is shown even when others come first in the map,
        // and the search stops at the first match.
        if (distinct.at(i).code() == 301) {
            shownIndex = i;
            limited = true;
            break;
        }
    }
    if (rateLimited)
        *rateLimited = limited;
    // An empty map gives a default error here; importFinished avoids that by calling only when
    // there are errors.
    const platform::Error shown = distinct.value(shownIndex);
    QStringList remainder;
    for (qsizetype i = 0; i < distinct.size(); ++i) {
        if (i != shownIndex)
            remainder.append(userDescription(distinct.at(i)));
    }
    // Lists the errors other than the shown one, one per indented line between parentheses,
    // separated by commas; with a single distinct error it stays empty.
    const QString remainderText = remainder.isEmpty() ? QString() : QStringLiteral("(\n    ") + remainder.join(QStringLiteral(",\n    ")) + QStringLiteral("\n)");
    if (count > 0) {
        // Counts the gists that failed, not the distinct errors. With 3 imported and 2 failed the
        // text reads "3 gists were successfully imported, but 2 gists couldn’t be imported due to
        // the following error:" and then the shown error.
        const qint64 failed = errors.size();
        const QString suggestion =
            fill(QYLocalizedString("%ld %@ %@ successfully imported, but %ld %@ couldn’t be imported due to the following error: %@"),
                 {QString::number(count), gistNoun(qint64(count)),
                  count == 1 ? QYLocalizedString("was") : QYLocalizedString("were"), QString::number(failed),
                  gistNoun(failed), userDescription(shown)});
        return errorWithCode(372, QYLocalizedString("Import completed with errors."), suggestion,
                             remainder.isEmpty() ? QStringLiteral("()") : remainderText);
    }
    return errorWithCode(370, QString(),
                         limited ? QYLocalizedString("Request rate limit exceeded.")
                                 : QYLocalizedString("One or more errors occurred when importing the gists."),
                         remainderText, shown);
}

// Ends every import that got past downloadFinished. Success without download errors closes the
// window after an alert, success with errors keeps it open for a retry, and a failed import leaves
// the rows and their ticks as they were.
void QYGitHubImportReviewWindowController::importFinished(bool success, const platform::Error& importError,
                                                          quint64 count, const QMap<QString, platform::Error>& errors) {
    setIsWorking(false);
    // Takes the bar out of its busy state. The upper end is at least 1, because 0 to 0 would make
    // it busy again.
    m_downloadProgressIndicator->setRange(0, std::max(m_total, 1));
    m_downloadProgressIndicator->hide();
    m_downloadProgressLabel->hide();
    if (success && errors.isEmpty()) {
        QY_LOG(info, github, QStringLiteral("%1 gists successfully imported without any errors.").arg(count));
        QMessageBox* alert = AlertQuillery::informative(
            QYLocalizedString("Import completed."),
            fill(QYLocalizedString("%lu %@ imported to Quillery."), {QString::number(count), gistNoun(qint64(count))}), this);
        alert->setObjectName(QStringLiteral("gistImportCompletedAlert"));
        QPointer<QYGitHubImportReviewWindowController> weakSelf(this);
        platform::SheetQueue::present(alert, this, [weakSelf] {
            if (!weakSelf)
                return;
            // Locks the buttons for the moment between the end of the alert and the closing of the
            // window, so no second import can start in it.
            weakSelf->m_preventUserInteraction = true;
            weakSelf->updateButtons();
            // The window closes on the next turn of the event loop, once the alert's own
            // completion has returned. The pointer is checked again because the window may be gone
            // by then.
            QTimer::singleShot(0, weakSelf.data(), [weakSelf] {
                if (weakSelf)
                    weakSelf->done(QDialog::Accepted);
            });
        });
        return;
    }
    // Success speaks for the importer alone: the count can still be 0 here when the downloads
    // failed, which is why the log text depends on it.
    if (success) {
        const platform::Error error = partialFailureError(count, errors);
        const QString format = count > 0 ? QStringLiteral("Gist import partially failed. %1")
                                         : QStringLiteral("Gist import (partially) failed. %1");
        QY_LOG(error, general, format.arg(errorTrace(error)));
        presentModalForWindow(error, this);
        for (auto& row : m_model->rows) {
            // The errors are keyed by gist identifier. Rows with an error are ticked and marked;
            // the others are unticked so that gists already imported are not imported again. After
            // 5 ticked rows with 1 error, one row remains ticked.
            const auto it = errors.find(row.identifier);
            if (it != errors.end()) {
                row.failed = true;
                row.active = true;
                row.failureReason = userDescription(it.value());
            } else {
                row.active = false;
                row.failureReason = QString();
            }
        }
        m_model->reload();
        // The ticks were written straight into the rows, so neither the count nor the Import
        // button has followed yet.
        updateGistsSelectionCountLabel();
        return;
    }
    // Wraps the importer's error: the user reads its description under code 253, and the original
    // stays attached as the underlying error.
    const platform::Error error = errorWithCode(253, QString(), userDescription(importError), QString(), importError);
    QY_LOG(error, general,
           QStringLiteral("Gist import operation failed, nothing is imported. %1").arg(errorTrace(importError)));
    presentModalForWindow(error, this);
}

// Stops the downloads and closes the window as rejected. An import that has already begun is not
// stopped.
void QYGitHubImportReviewWindowController::goBack() {
    for (const QString& task : std::as_const(m_ongoingTaskUUIDSet))
        QYGitHubImportViewController::client().stopTaskWithUUID(task);
    // Clearing the set makes downloadFinished ignore a stopped task that still reports back.
    m_ongoingTaskUUIDSet.clear();
    setIsWorking(false);
    done(QDialog::Rejected);
}
