#pragma once

#include "platform/foundation/Error.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QYGitHubClient;
class QYGitHubPublishResultWindowController;
class QYSnippet;

// The sheet that publishes a snippet as a new gist, or updates the gist it is linked to, and then
// shows the gist's address on a second sheet. One controller per opening:
//
//     auto* sheet = new QYGitHubPublishWindowController(mainWindow);
//     sheet->prepareCreateWindowWithSnippet(snippet, snippet->fragmentAtIndex(0)->note());
//     sheet->beginSheet(mainWindow, [snippet](int returnCode) {
//         if (returnCode == 1) { /* announce the gist data change and save the snippet */ }
//     });
//
// On success the snippet's gist fields are set in memory; announcing and saving them is the
// opener's part. The sheet ends with 1 when the gist was published or updated, else 0.
class QYGitHubPublishWindowController : public QDialog {
    Q_OBJECT
public:
    // `client`: the gist client to use; the shared one when none is given.
    explicit QYGitHubPublishWindowController(QWidget* parent = nullptr, QYGitHubClient* client = nullptr);
    ~QYGitHubPublishWindowController() override;

    void prepareCreateWindowWithSnippet(const std::shared_ptr<QYSnippet>& snippet,
                                        const QString& proposedDescription);
    void prepareUpdateWindowWithSnippet(const std::shared_ptr<QYSnippet>& snippet,
                                        const QString& proposedDescription);
    // Shows the sheet on the window; the completion receives the return code once it ended.
    void beginSheet(QWidget* window, std::function<void(int returnCode)> completion);

    static QString gistNameFromSnippet(const QYSnippet& snippet);
    static QString gistDescriptionFromProposal(const QString& proposal);

    // The buttons' actions.
    void createNewGist();
    void updateExistingGist();
    void cancelPublish();

    std::shared_ptr<QYSnippet> representedSnippet() const { return m_representedSnippet; }
    QString gistName() const { return m_gistName; }
    void setGistName(const QString& name);
    QString gistDescription() const { return m_gistDescription; }
    void setGistDescription(const QString& description);
    bool createSecretGist() const { return m_createSecretGist; }
    void setCreateSecretGist(bool secret);
    bool isWorking() const { return m_isWorking; }
    bool preventUserInteraction() const { return m_preventUserInteraction; }
    QSet<QString> ongoingTaskUUIDSet() const { return m_ongoingTaskUUIDSet; }
    QYGitHubPublishResultWindowController* resultWindowController() const { return m_resultWindowController; }
    // The space between the description field and the Cancel button, in points.
    int descriptionFieldBottomSpaceToCancelButton() const { return m_descriptionBottomSpace; }

    QPushButton* createButton() const { return m_createButton; }
    QPushButton* updateButton() const { return m_updateButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QCheckBox* secretCheckBox() const { return m_secretCheckBox; }
    QLineEdit* nameField() const { return m_nameField; }
    QLineEdit* descriptionField() const { return m_descriptionField; }

    // The error presented last (null before any), for tests and diagnostics.
    platform::Error lastPresentedError() const { return m_lastPresentedError; }

protected:
    void reject() override; // Escape cancels

private:
    void windowDidLoad();
    void prepare(const std::shared_ptr<QYSnippet>& snippet, const QString& proposedDescription,
                 int bottomSpace);
    void setWorking(bool working);
    void setPreventUserInteraction(bool prevent);
    void updateControls();
    QString beginTask();
    void finishTask(const QString& taskUUID);
    void presentError(const platform::Error& error);
    void showResult(const QString& htmlURL);

    QYGitHubClient* m_client;
    std::shared_ptr<QYSnippet> m_representedSnippet;
    QString m_gistName;
    QString m_gistDescription;
    bool m_createSecretGist = false;
    bool m_isWorking = false;
    bool m_preventUserInteraction = false;
    QSet<QString> m_ongoingTaskUUIDSet;
    QPointer<QYGitHubPublishResultWindowController> m_resultWindowController;
    platform::Error m_lastPresentedError;
    int m_descriptionBottomSpace = 20;

    QLineEdit* m_nameField = nullptr;
    QLineEdit* m_descriptionField = nullptr;
    QCheckBox* m_secretCheckBox = nullptr;
    QPushButton* m_createButton = nullptr;
    QPushButton* m_updateButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QSpacerItem* m_descriptionSpacer = nullptr;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
