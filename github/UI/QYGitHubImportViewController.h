#pragma once

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "github/QYGitHubGist.h"
#include "github/UI/QYGitHubImportReviewWindowController.h"
#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QYGitHubClient;

// The gist page of the import window: whose gists to list (the signed-in account, with or
// without secret gists, or any user's public gists), an optional inclusive range of creation
// dates, whether fragments get an author line, and the destination folder. Next lists the gists,
// filters them by date and opens the review sheet; a complete import there ends the import
// window with 1. Cancel ends it with 0.
class QYGitHubImportViewController : public QWidget, public QYMulticastDelegate {
    Q_OBJECT
public:
    explicit QYGitHubImportViewController(QWidget* parent = nullptr);
    ~QYGitHubImportViewController() override;

    // The client the pane lists through; the shared client unless a test gives another.
    static void setClientForTesting(QYGitHubClient* client);
    static QYGitHubClient& client();
    // What Manage Account does: the application shell opens the Accounts pane.
    static void setManageAccountHandler(std::function<void()> handler);

    bool inputSourceOwnAccount() const { return m_inputSourceOwnAccount; }
    void setInputSourceOwnAccount(bool value);
    bool inputSourceFromUsername() const { return m_inputSourceFromUsername; }
    void setInputSourceFromUsername(bool value);
    QString githubUsername() const { return m_githubUsername; }
    void setGithubUsername(const QString& username);
    bool includePrivateGists() const;
    void setIncludePrivateGists(bool value);
    bool includeLink() const;
    void setIncludeLink(bool value);
    bool importWithDateConstraints() const;
    void setImportWithDateConstraints(bool value);
    QDateTime fromDate() const;
    void setFromDate(const QDateTime& date);
    QDateTime toDate() const;
    void setToDate(const QDateTime& date);
    bool isWorking() const { return m_isWorking; }
    void setIsWorking(bool value);
    bool preventUserInteraction() const { return m_preventUserInteraction; }
    bool hasGitHubAccount() const;
    QSet<QString> ongoingTaskUUIDSet() const { return m_ongoingTaskUUIDSet; }
    QYGitHubImportReviewWindowController* githubImportReviewWindowController() const {
        return m_reviewWindowController;
    }

    QComboBox* destFolderButton() const { return m_destFolderButton; }
    QPushButton* nextButton() const { return m_nextButton; }
    QLineEdit* githubUsernameField() const { return m_githubUsernameField; }
    QRadioButton* myOwnGitHubAccount() const { return m_myOwnGitHubAccount; }
    QRadioButton* someoneElsePublicGists() const { return m_someoneElsePublicGists; }
    QCheckBox* includePrivateGistsCheckbox() const { return m_includePrivateGistsCheckbox; }

    void initializeSelection();
    void buildFolderMenu();
    bool requiredNextButtonEnabledState() const;
    void updateNextButton();
    void updateMyAccountString();
    // Re-reads the account: the pane's window became active (a sign-in may have happened).
    void windowStatesChanged();
    static bool dateLiesBetween(const QDateTime& date, const QDateTime& start, const QDateTime& end);
    // The folder the import goes to: the selected item's, else Uncategorized.
    QString selectedFolderUUID() const;

    void manageGitHubAccount();
    void cancel();
    void nextStep();
    void handleFetchedList(const QList<QYGitHubGist::Ptr>& gists, const QString& user,
                           const platform::Error& error);

    // Bus events that change the folder menu.
    void folderDidAdd(const QYEventSender&, const std::shared_ptr<QYCategoryNode>&,
                      const std::shared_ptr<QYCategoryNode>&, quint64) override;
    void folderDidRename(const QYEventSender&, const std::shared_ptr<QYCategoryNode>&) override;
    void foldersDidRemove(const QYEventSender&, const QYCategoryNodeList&) override;
    void foldersDidReorder(const QYEventSender&, const QYCategoryNodeList&) override;
    void applicationDidImportContent(const QYEventSender&) override;
    void applicationDidReloadLibrary(const QYEventSender&) override;

signals:
    void isWorkingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void syncControls();
    void endImportWindow(int code);

    bool m_inputSourceOwnAccount = true;
    bool m_inputSourceFromUsername = false;
    QString m_githubUsername;
    bool m_isWorking = false;
    bool m_preventUserInteraction = false;
    QSet<QString> m_ongoingTaskUUIDSet;
    QPointer<QYGitHubImportReviewWindowController> m_reviewWindowController;
    QPointer<QWidget> m_watchedWindow;

    QRadioButton* m_myOwnGitHubAccount = nullptr;
    QRadioButton* m_someoneElsePublicGists = nullptr;
    QLineEdit* m_githubUsernameField = nullptr;
    QCheckBox* m_includePrivateGistsCheckbox = nullptr;
    QCheckBox* m_dateConstraintsCheckbox = nullptr;
    QDateTimeEdit* m_fromDateEdit = nullptr;
    QDateTimeEdit* m_toDateEdit = nullptr;
    QCheckBox* m_includeLinkCheckbox = nullptr;
    QComboBox* m_destFolderButton = nullptr;
    QPushButton* m_manageAccountButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
