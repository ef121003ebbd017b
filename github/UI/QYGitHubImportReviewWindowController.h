#pragma once

#include "github/QYGitHubGist.h"
#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QYImporter;
class QYGitHubImportReviewTableModel;

// One row of the review table.
struct QYGitHubImportReviewTableData {
    bool active = true;
    bool failed = false;
    QString title;
    QString dateString;
    QString identifier;
    QUrl URL;
    QString failureReason;
    QString gistDescription;

    static QYGitHubImportReviewTableData dataWithTitle(const QString& title, const QDateTime& date,
                                                       const QString& identifier, const QUrl& URL,
                                                       const QString& gistDescription);
};

// The sheet over the import window that lists the gists found, one ticked row each; Import
// downloads the ticked gists with a progress bar and hands them to the gist importer. A complete
// success closes it with 1; after failures the failed rows stay ticked and marked so that a
// second Import retries exactly them. Back ends it with 0 and drops a running download.
class QYGitHubImportReviewWindowController : public QDialog {
    Q_OBJECT
public:
    explicit QYGitHubImportReviewWindowController(QWidget* parent = nullptr);
    ~QYGitHubImportReviewWindowController() override;

    void setGists(const QList<QYGitHubGist::Ptr>& gists);
    QList<QYGitHubGist::Ptr> gists() const { return m_gists; }
    void setIncludeLink(bool value) { m_includeLink = value; }
    bool includeLink() const { return m_includeLink; }
    void setDestinationFolder(const QString& uuid) { m_destinationFolder = uuid; }
    QString destinationFolder() const { return m_destinationFolder; }

    QList<QYGitHubImportReviewTableData> displayedData() const;
    void setRowActive(int row, bool active);
    bool isWorking() const { return m_isWorking; }
    bool haveSomethingToImport() const { return m_haveSomethingToImport; }
    bool preventUserInteraction() const { return m_preventUserInteraction; }
    std::shared_ptr<QYImporter> gistImporter() const { return m_gistImporter; }
    QSet<QString> ongoingTaskUUIDSet() const { return m_ongoingTaskUUIDSet; }

    QLabel* selectionCountLabel() const { return m_selectionCountLabel; }
    QLabel* downloadProgressLabel() const { return m_downloadProgressLabel; }
    QProgressBar* downloadProgressIndicator() const { return m_downloadProgressIndicator; }
    QPushButton* importButton() const { return m_importButton; }
    QPushButton* backButton() const { return m_backButton; }
    QTableView* tableView() const { return m_tableView; }

    // Actions.
    void checkboxClicked();
    void selectAll();
    void clearSelection();
    void followHTMLLink();
    void import();
    void goBack();
    void updateGistsSelectionCountLabel();

    // Where links go; the desktop's browser unless a test gives another.
    void setURLOpener(std::function<bool(const QUrl&)> opener) { m_urlOpener = std::move(opener); }
    // Whether an address from the server may be opened: https on the configured web host (or the
    // loopback host a test configures).
    static bool isOpenableGistURL(const QUrl& url);

    // The error shown after downloads failed: 372 when some gists were imported, else 370.
    static platform::Error partialFailureError(quint64 count, const QMap<QString, platform::Error>& errors,
                                               bool* rateLimited = nullptr);

private:
    void downloadProgressed();
    void downloadFinished(const QString& task, const QMap<QString, platform::Error>& errors,
                          const QList<QYGitHubGist::Ptr>& gists);
    void importFinished(bool success, const platform::Error& error, quint64 count,
                        const QMap<QString, platform::Error>& errors);
    void setIsWorking(bool working);
    void updateButtons();

    QList<QYGitHubGist::Ptr> m_gists;
    bool m_includeLink = false;
    QString m_destinationFolder;
    bool m_isWorking = false;
    bool m_haveSomethingToImport = false;
    bool m_preventUserInteraction = false;
    std::shared_ptr<QYImporter> m_gistImporter;
    QSet<QString> m_ongoingTaskUUIDSet;
    int m_total = 0;
    std::function<bool(const QUrl&)> m_urlOpener;

    QYGitHubImportReviewTableModel* m_model = nullptr;
    QTableView* m_tableView = nullptr;
    QLabel* m_selectionCountLabel = nullptr;
    QLabel* m_downloadProgressLabel = nullptr;
    QProgressBar* m_downloadProgressIndicator = nullptr;
    QPushButton* m_selectAllButton = nullptr;
    QPushButton* m_clearSelectionButton = nullptr;
    QPushButton* m_linkButton = nullptr;
    QPushButton* m_backButton = nullptr;
    QPushButton* m_importButton = nullptr;
};
