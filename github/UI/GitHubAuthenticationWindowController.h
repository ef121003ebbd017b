#pragma once

#include "github/GitHubAuthenticator.h"
#include "github/GitHubConfiguration.h"
#include "github/GitHubError.h"
#include "platform/foundation/Error.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class GitHubAPI;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QWidget;
class QYGitHubClient;
enum class AnalyticsName;

// The sheet that signs the user in to the public GitHub service with the device flow: it asks for
// a one-time code and shows it, offers to copy it and open the verification page, polls until
// the user authorised the program, learns the login name and stores it with the token through
// the gist client. One controller per attempt:
//
//     auto* controller = new GitHubAuthenticationWindowController();
//     controller->beginSheet(preferencesWindow, [controller] {
//         /* refresh */ controller->releaseWhenIdle();
//     });
//
// The controller outlives its window while a request it sent is unanswered (a token that
// arrives after Cancel is still stored); `releaseWhenIdle` lets it go once the last reply was
// handled. Main thread.
class GitHubAuthenticationWindowController : public QObject {
    Q_OBJECT
public:
    enum class Tab : int { initial = -1, loading = 0, polling = 1, success = 2, fail = 3 };

    // The ticks of the polling timer. The program's ticks come from a QTimer on the main thread;
    // tests drive their own.
    class PollingTimer {
    public:
        virtual ~PollingTimer() = default;
        // The first tick `periodSeconds` from now, then one every `periodSeconds`.
        virtual void start(double periodSeconds, std::function<void()> tick) = 0;
        virtual void stop() = 0;
    };

    // Everything the sheet talks to.
    struct Environment {
        GitHubConfiguration configuration;
        QYGitHubClient* client = nullptr;
        std::function<std::unique_ptr<PollingTimer>()> makeTimer;
        std::function<void(const QUrl&)> openURL;
        std::function<void()> showOneTimePasswordNotification;
        std::function<void(AnalyticsName, const QString& description)> track;

        // This build's GitHub, the shared client, a QTimer, the desktop's browser, the
        // notification service and the analytics manager.
        static Environment standard();
    };

    explicit GitHubAuthenticationWindowController(Environment environment = Environment::standard(),
                                                  QObject* parent = nullptr);
    ~GitHubAuthenticationWindowController() override;

    // The sheet's window, made on first use (the queue that shows it deletes it when it closes).
    QDialog* window();
    // Shows the window as a sheet on `parentWindow`; `completion` runs when the sheet ended.
    void beginSheet(QWidget* parentWindow, std::function<void()> completion);
    // Starts the flow; beginSheet calls it once.
    void windowDidLoad();

    // The buttons' actions.
    void copyCodeAndOpenGitHub();
    void cancel();

    void startPolling(std::function<void(const GitHubResult<GitHubAuthenticator::AccessTokenResponse>&)> completion);
    void stopPolling();

    // Deletes the controller once no request it sent is unanswered (at once when none is).
    void releaseWhenIdle();

    Tab currentTab() const { return m_currentTab; }
    void setCurrentTab(Tab tab);
    double pollingInterval() const { return m_pollingInterval; }
    QString verificationURL() const { return m_verificationURL; }
    QString userCode() const { return m_userCode; }
    QString deviceCode() const { return m_deviceCode; }
    bool isPolling() const { return m_pollingTimer != nullptr; }
    int unansweredRequests() const { return m_unanswered; }

    // The instructions of the polling tab as rich text: the verification address, escaped, in
    // place of the first "[URL]" of the template, as a link to itself.
    static QString instructionsText(const QString& templateText, const QString& verificationURL);
    // The address the sheet may show and open for the one the server named: only an https
    // address (the configured scheme when the configured host is a loopback one) on the
    // configured web host; anything else is replaced by the configured verification page.
    static QUrl safeVerificationURL(const QString& received, const GitHubConfiguration& configuration);
    // The polling interval to use for the one the server named: within 5 seconds (the least the
    // server allows between polls) and 900 (the life of a device code); nothing for a value that
    // is not a number.
    static std::optional<double> pollingIntervalWithinRange(double seconds);
    // The storage error as the user reads it: domain, code, description and the other entries.
    static QString storageErrorText(const platform::Error& error);
    // The label of the public service in usage events.
    static QString serviceLabel() { return QStringLiteral("GitHub.com"); }

    QLabel* getStartedLabel() const;
    QLabel* userCodeLabel() const;
    QLabel* successLabel() const;
    QLabel* errorLabel() const;
    QStackedWidget* tabView() const;
    QPushButton* copyButton() const;
    QPushButton* cancelButton() const;

private:
    using TokenResult = GitHubResult<GitHubAuthenticator::AccessTokenResponse>;
    using TokenCompletion = std::function<void(const TokenResult&)>;

    void buildWindow();
    void handleDeviceCode(const GitHubResult<GitHubAuthenticator::DeviceCodeResponse>& result);
    void handlePollReply(const TokenResult& result, const TokenCompletion& completion);
    void handleAccessToken(const TokenResult& result);
    void completeSignIn(const GitHubResult<QString>& result,
                        const GitHubAuthenticator::AccessTokenResponse& token);
    void saveCredentials(const QString& username, const QString& accessToken);
    void showError(const GitHubError& error);
    void track(AnalyticsName name, const QString& description);
    // Counts a request until its reply was handled.
    void requestSent() { ++m_unanswered; }
    void replyHandled();

    Environment m_environment;
    std::unique_ptr<GitHubAuthenticator> m_authenticator;
    std::unique_ptr<GitHubAPI> m_api;
    std::unique_ptr<PollingTimer> m_pollingTimer;

    Tab m_currentTab = Tab::initial;
    double m_pollingInterval = 5.0;
    QString m_verificationURL;
    QString m_userCode;
    QString m_deviceCode;
    // Set by the first final poll outcome (a token or a failure other than pending and slow
    // down): replies to overlapping polls that come after it are dropped.
    bool m_pollingFinished = false;
    bool m_cancelled = false;
    bool m_loaded = false;
    bool m_released = false;
    int m_unanswered = 0;

    QPointer<QDialog> m_window;
    QPointer<QStackedWidget> m_tabView;
    QPointer<QLabel> m_logoView;
    QPointer<QLabel> m_getStartedLabel;
    QPointer<QLabel> m_userCodeLabel;
    QPointer<QLabel> m_successLabel;
    QPointer<QLabel> m_errorLabel;
    QPointer<QProgressBar> m_loadingIndicator;
    QPointer<QProgressBar> m_authIndicator;
    QPointer<QPushButton> m_copyButton;
    QPointer<QPushButton> m_cancelButton;
};
