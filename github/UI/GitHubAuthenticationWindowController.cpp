/*
 * Runs the sheet that signs a user in to GitHub with a one-time device code. beginSheet builds the
 * window and asks for a code; handleDeviceCode shows it and starts a timer whose ticks ask for the
 * access token; handlePollReply settles on the first final outcome, and a token leads on to a
 * username lookup and to storing both. Failures of these steps end in showError. Requests are
 * counted until their replies have been handled, because the callbacks hold a bare `this`, and
 * releaseWhenIdle puts off deletion until that count is zero.
 */
#include "github/UI/GitHubAuthenticationWindowController.h"

#include "github/GitHubAPI.h"
#include "github/QYGitHubClient.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "platform/appkit/SheetQueue.h"
#include "services/AnalyticsManager.h"
#include "services/AnalyticsName.h"
#include "services/NotificationService.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The timer used outside of tests or other injected environments. It owns its QTimer, so
// destroying the object also ends the ticks.
class QtPollingTimer final : public GitHubAuthenticationWindowController::PollingTimer {
public:
    void start(double periodSeconds, std::function<void()> tick) override {
        // Drops the connection of an earlier start, which would otherwise run its tick beside the
        // new one.
        m_timer.disconnect();
        // Qt's default coarse timer may be off by five percent, 275 ms on a period of 5.5 seconds,
        // and could so fire early.
        m_timer.setTimerType(Qt::PreciseTimer);
        // Adding 0.5 before the cast rounds to the nearest millisecond instead of cutting off: 5.5
        // seconds give 5500.
        m_timer.setInterval(int(periodSeconds * 1000.0 + 0.5));
        QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
        m_timer.start();
    }
    void stop() override {
        m_timer.stop();
        m_timer.disconnect();
    }

private:
    QTimer m_timer;
};

// The sheet's window: Escape is the Cancel button.
class AuthenticationDialog final : public QDialog {
public:
    using QDialog::QDialog;
    std::function<void()> onEscape;

protected:
    // The base class is not called, so the dialog does not close by itself; the callback has to do
    // it, as cancel() does through done().
    void reject() override {
        if (onEscape)
            onEscape();
    }
};

// The format is always passed in, because a QLabel left at its default guesses from the text
// whether it is markup. Labels that show plain messages ask for PlainText.
QLabel* wrappingLabel(QWidget* parent, Qt::TextFormat format) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(format);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

QProgressBar* busyIndicator(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // Equal limits of 0 turn a QProgressBar into a busy bar without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    return bar;
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses numeric addresses only and does not resolve names, so a host name gives
    // a null address here and "localhost" needs its own test above.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

GitHubAuthenticationWindowController::Environment GitHubAuthenticationWindowController::Environment::standard() {
    Environment environment;
    environment.configuration = GitHubConfiguration::build();
    environment.client = &QYGitHubClient::sharedClient();
    environment.makeTimer = [] { return std::make_unique<QtPollingTimer>(); };
    environment.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    environment.showOneTimePasswordNotification = [] {
        NotificationService::shared().showGitHubOneTimePasswordNotification();
    };
    environment.track = [](AnalyticsName name, const QString& description) {
        AnalyticsManager::shared().track(name, description);
    };
    return environment;
}

GitHubAuthenticationWindowController::GitHubAuthenticationWindowController(Environment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)) {
    // Client and timer factory are later used without a null check, so they get defaults here.
    // openURL, showOneTimePasswordNotification and track may stay empty: they are tested before
    // each call.
    if (!m_environment.client)
        m_environment.client = &QYGitHubClient::sharedClient();
    if (!m_environment.makeTimer)
        m_environment.makeTimer = [] { return std::make_unique<QtPollingTimer>(); };
    m_authenticator = std::make_unique<GitHubAuthenticator>(m_environment.configuration.webBaseURL,
                                                            m_environment.configuration.clientID);
    m_api = std::make_unique<GitHubAPI>(m_environment.configuration.apiBaseURL);
    // A starting value that handleDeviceCode replaces with the address from the reply, once
    // checked.
    m_verificationURL = m_environment.configuration.webBaseURL + QStringLiteral("/login/device");
}

GitHubAuthenticationWindowController::~GitHubAuthenticationWindowController() {
    // The timer goes first, since its tick uses this object. The window is then deleted if it
    // still exists; its child widgets go with it.
    stopPolling();
    if (m_window)
        delete m_window.data();
}

// ---------------------------------------------------------------------------------------------
// Window

QDialog* GitHubAuthenticationWindowController::window() {
    // Built on first use. The widgets are created together with the window, so code that touches
    // them has to come through here first.
    if (!m_window)
        buildWindow();
    return m_window;
}

void GitHubAuthenticationWindowController::buildWindow() {
    auto* dialog = new AuthenticationDialog();
    // Escape takes the same path as the Cancel button, so polling stops in both cases.
    dialog->onEscape = [this] { cancel(); };
    dialog->setObjectName(QStringLiteral("GitHubAuthenticationWindowController"));
    dialog->setWindowTitle(QYLocalizedString("Sign In to GitHub"));
    dialog->setFixedSize(480, 340);
    m_window = dialog;

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);

    m_logoView = new QLabel(dialog);
    m_logoView->setObjectName(QStringLiteral("logoView"));
    m_logoView->setAlignment(Qt::AlignHCenter);
    m_logoView->setPixmap(SymbolImage::pixmap(QStringLiteral("GitHub_Mark"), 48,
                                              dialog->palette().color(QPalette::WindowText),
                                              dialog->devicePixelRatioF()));
    layout->addWidget(m_logoView);

    // setCurrentTab uses the Tab value as the page index, so the pages must be added in the order
    // of the enum: loading, polling, success, fail. A page inserted in between needs a matching
    // Tab value.
    m_tabView = new QStackedWidget(dialog);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    layout->addWidget(m_tabView, 1);

    // Loading
    auto* loading = new QWidget(m_tabView);
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* loadingLabel = wrappingLabel(loading, Qt::PlainText);
    loadingLabel->setText(QYLocalizedString("Asking GitHub for a one-time code…"));
    m_loadingIndicator = busyIndicator(loading);
    loadingLayout->addStretch();
    loadingLayout->addWidget(loadingLabel);
    loadingLayout->addWidget(m_loadingIndicator, 0, Qt::AlignHCenter);
    loadingLayout->addStretch();
    m_tabView->addWidget(loading);

    // Polling
    auto* polling = new QWidget(m_tabView);
    auto* pollingLayout = new QVBoxLayout(polling);
    m_getStartedLabel = wrappingLabel(polling, Qt::RichText);
    m_getStartedLabel->setObjectName(QStringLiteral("getStartedLabel"));
    m_getStartedLabel->setOpenExternalLinks(false);
    m_getStartedLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external links switched off, a click arrives here and not at the desktop's handler, so
    // the address passes through safeVerificationURL and the injected openURL.
    connect(m_getStartedLabel, &QLabel::linkActivated, this, [this](const QString& link) {
        if (m_environment.openURL)
            m_environment.openURL(safeVerificationURL(link, m_environment.configuration));
    });
    m_userCodeLabel = new QLabel(polling);
    m_userCodeLabel->setObjectName(QStringLiteral("userCodeLabel"));
    // The code comes from the server and is shown letter by letter, never read as markup.
    m_userCodeLabel->setTextFormat(Qt::PlainText);
    m_userCodeLabel->setAlignment(Qt::AlignCenter);
    m_userCodeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_copyButton = new QPushButton(QYLocalizedString("Copy Code and Open GitHub"), polling);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    m_copyButton->setDefault(true);
    connect(m_copyButton, &QPushButton::clicked, this, [this] { copyCodeAndOpenGitHub(); });
    auto* waitingRow = new QHBoxLayout();
    m_authIndicator = busyIndicator(polling);
    auto* waitingLabel = new QLabel(QYLocalizedString("Waiting for authorization…"), polling);
    waitingRow->addStretch();
    waitingRow->addWidget(m_authIndicator);
    waitingRow->addWidget(waitingLabel);
    waitingRow->addStretch();
    pollingLayout->addWidget(m_getStartedLabel);
    pollingLayout->addWidget(m_userCodeLabel);
    pollingLayout->addWidget(m_copyButton, 0, Qt::AlignHCenter);
    pollingLayout->addLayout(waitingRow);
    m_tabView->addWidget(polling);

    // Success
    auto* success = new QWidget(m_tabView);
    auto* successLayout = new QVBoxLayout(success);
    m_successLabel = wrappingLabel(success, Qt::PlainText);
    m_successLabel->setObjectName(QStringLiteral("successLabel"));
    m_successLabel->setText(QYLocalizedString("You are signed in to GitHub."));
    successLayout->addStretch();
    successLayout->addWidget(m_successLabel);
    successLayout->addStretch();
    m_tabView->addWidget(success);

    // Fail
    auto* fail = new QWidget(m_tabView);
    auto* failLayout = new QVBoxLayout(fail);
    auto* failTitle = wrappingLabel(fail, Qt::PlainText);
    failTitle->setText(QYLocalizedString("Signing in to GitHub failed."));
    QFont bold = failTitle->font();
    bold.setBold(true);
    failTitle->setFont(bold);
    m_errorLabel = wrappingLabel(fail, Qt::PlainText);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    // Lets the user select the message and copy it, for instance into a support request.
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failLayout->addStretch();
    failLayout->addWidget(failTitle);
    failLayout->addWidget(m_errorLabel);
    failLayout->addStretch();
    m_tabView->addWidget(fail);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_cancelButton = new QPushButton(QYLocalizedString("Cancel"), dialog);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);
}

void GitHubAuthenticationWindowController::beginSheet(QWidget* parentWindow, std::function<void()> completion) {
    // The window has to exist before windowDidLoad fills its labels. m_loaded limits that step to
    // the first call, so presenting the sheet again does not ask for another code.
    QDialog* dialog = window();
    if (!m_loaded)
        windowDidLoad();
    platform::SheetQueue::present(dialog, parentWindow, std::move(completion));
}

void GitHubAuthenticationWindowController::windowDidLoad() {
    window();
    m_loaded = true;
    // The indicators are busy bars: they run while shown.
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPointSizeF(38);
    monospaced.setWeight(QFont::Normal);
    m_userCodeLabel->setFont(monospaced);
    setCurrentTab(Tab::loading);

    // requestSent goes before the call and replyHandled after the handler, here and at the other
    // two requests. A handler may itself send a request, as handleAccessToken does, and this order
    // keeps the count from touching zero in between.
    requestSent();
    m_authenticator->fetchUserCode([this](const GitHubResult<GitHubAuthenticator::DeviceCodeResponse>& result) {
        handleDeviceCode(result);
        replyHandled();
    });
}

void GitHubAuthenticationWindowController::setCurrentTab(Tab tab) {
    m_currentTab = tab;
    // Tab::initial has no page, so it only changes the stored state and the button text.
    if (tab != Tab::initial && m_tabView)
        m_tabView->setCurrentIndex(int(tab));
    // After a final outcome there is nothing left to cancel. Only the label changes; the button
    // still calls cancel(), which closes the sheet.
    if (m_cancelButton)
        m_cancelButton->setText(tab == Tab::success || tab == Tab::fail ? QYLocalizedString("Done")
                                                                        : QYLocalizedString("Cancel"));
}

// ---------------------------------------------------------------------------------------------
// The flow

void GitHubAuthenticationWindowController::handleDeviceCode(
    const GitHubResult<GitHubAuthenticator::DeviceCodeResponse>& result) {
    // The sheet may have been closed while the code was on its way; going on would start polling
    // for a window nobody sees.
    if (m_cancelled)
        return;
    if (!result.isSuccess()) {
        showError(result.error());
        return;
    }
    const auto& response = result.value();
    // The checked address is used for both the label and m_verificationURL, so the link and the
    // copy button lead to the same page.
    const QUrl shown = safeVerificationURL(response.verificationURL, m_environment.configuration);
    m_userCodeLabel->setText(response.userCode);
    m_getStartedLabel->setText(instructionsText(
        QYLocalizedString("To get started, open [URL], then enter the following one-time authentication code. "
                          "You might have to log in first.",
                          "User instructions for authenticating with GitHub. Do not translate [URL]!!"),
        shown.toString()));
    m_verificationURL = shown.toString();
    // An interval that is not a number leaves the one the sheet starts with.
    m_pollingInterval = pollingIntervalWithinRange(response.pollingInterval).value_or(m_pollingInterval);
    m_userCode = response.userCode;
    m_deviceCode = response.deviceCode;
    // Interval and device code must be set by now: startPolling reads the first at once, and each
    // tick sends the second.
    setCurrentTab(Tab::polling);
    startPolling([this](const TokenResult& token) { handleAccessToken(token); });
}

std::optional<double> GitHubAuthenticationWindowController::pollingIntervalWithinRange(double seconds) {
    // Polling faster than the server allows only earns more slow-downs, and a period longer than
    // a device code lives would never poll at all (nor fit the timer's milliseconds).
    constexpr double shortest = 5.0;
    constexpr double longest = 900.0;
    // NaN has to be caught first, because std::clamp would hand it back unchanged. Other values
    // are forced into the range: 2 becomes 5, 30 stays 30 and infinity becomes 900.
    if (std::isnan(seconds))
        return std::nullopt;
    return std::clamp(seconds, shortest, longest);
}

void GitHubAuthenticationWindowController::startPolling(TokenCompletion completion) {
    // Two overlapping slow-down replies each schedule a restart. Dropping the timer at hand keeps
    // a single one running.
    if (m_pollingTimer)
        stopPolling();
    // Half a second is added to the interval so that a poll does not land just before it is over:
    // 5 gives a period of 5.5 seconds. The first poll also waits one full period.
    const double period = m_pollingInterval + 0.5;
    m_pollingTimer = m_environment.makeTimer();
    m_pollingTimer->start(period, [this, completion] {
        // A tick only sends the request; the reply is handled on the main thread.
        requestSent();
        m_authenticator->checkAccessToken(m_deviceCode, [this, completion](const TokenResult& result) {
            handlePollReply(result, completion);
            replyHandled();
        });
    });
}

void GitHubAuthenticationWindowController::stopPolling() {
    // May be called when nothing is running, which lets cancel(), releaseWhenIdle() and the
    // destructor call it without checking.
    if (!m_pollingTimer)
        return;
    m_pollingTimer->stop();
    m_pollingTimer.reset();
}

// Sorts a poll reply into three groups: a token or a final error ends polling and goes to the
// completion, "pending" changes nothing, and "slow down" restarts the timer with a new interval.
void GitHubAuthenticationWindowController::handlePollReply(const TokenResult& result,
                                                           const TokenCompletion& completion) {
    // Polls overlap when the server answers slower than the period. The first final outcome
    // wins: a later token is not stored a second time, and a later failure does not turn a
    // sign-in that succeeded into a failure.
    if (m_pollingFinished)
        return;
    if (result.isSuccess()) {
        // Set before the completion runs, so replies to polls still under way are dropped from
        // here on.
        m_pollingFinished = true;
        stopPolling();
        completion(result);
        return;
    }
    const GitHubError& error = result.error();
    switch (error.kind()) {
    // The timer is left running; its next tick asks again.
    case GitHubError::Kind::authorizationPending:
        return;
    case GitHubError::Kind::slowDown: {
        // A new interval that is not a number counts as none.
        const std::optional<double> named = error.newInterval();
        // A new interval obeys the same limits as the first one: 10 is taken as it is and then
        // polled every 10.5 seconds, while 2 is raised to 5.
        const std::optional<double> interval = named ? pollingIntervalWithinRange(*named) : std::nullopt;
        if (interval) {
            m_pollingInterval = *interval;
            // The running timer still has the old period, so it is thrown away and startPolling
            // makes a new one.
            stopPolling();
            QY_LOG(warning, github,
                   QStringLiteral("Setting polling interval to %1 seconds.").arg(shortestDecimal(*interval)));
            // The restart waits for the next turn of the event loop, and a cancel or a final
            // outcome may come before it, hence the second look at both flags. The completion is
            // captured by copy because the reference ends with this reply.
            QTimer::singleShot(0, this, [this, completion] {
                if (!m_pollingFinished && !m_cancelled)
                    startPolling(completion);
            });
            track(AnalyticsName::GitHubAuthSlowDown, shortestDecimal(*interval));
        } else {
            // -1 marks a slow-down without a usable interval. The timer then goes on at its old
            // period.
            track(AnalyticsName::GitHubAuthSlowDown, shortestDecimal(-1.0));
        }
        return;
    }
    // Any other error is final. The completion gets it and, through handleAccessToken, shows it.
    default:
        m_pollingFinished = true;
        stopPolling();
        completion(result);
        return;
    }
}

void GitHubAuthenticationWindowController::handleAccessToken(const TokenResult& result) {
    if (!result.isSuccess()) {
        showError(result.error());
        return;
    }
    // Copied because the username reply arrives after `result` is gone, and the token is needed
    // then. The token alone is not enough: the client stores it together with the username.
    const GitHubAuthenticator::AccessTokenResponse token = result.value();
    requestSent();
    m_api->fetchUsername(token.accessToken, [this, token](const GitHubResult<QString>& login) {
        completeSignIn(login, token);
        replyHandled();
    });
}

void GitHubAuthenticationWindowController::completeSignIn(const GitHubResult<QString>& result,
                                                          const GitHubAuthenticator::AccessTokenResponse& token) {
    if (!result.isSuccess()) {
        showError(result.error());
        return;
    }
    // The success page is not shown yet; that depends on whether storing works.
    saveCredentials(result.value(), token.accessToken);
}

void GitHubAuthenticationWindowController::saveCredentials(const QString& username, const QString& accessToken) {
    platform::Error error;
    // A storage failure counts as a failed sign-in, although GitHub granted the token. Success is
    // shown and tracked only after the credentials were stored.
    if (!m_environment.client->setGitHubAuthorizationUsername(username, accessToken, &error)) {
        showError(GitHubError::unableToAccessKeychain(storageErrorText(error)));
        return;
    }
    setCurrentTab(Tab::success);
    track(AnalyticsName::GitHubAuthSuccess, serviceLabel());
}

void GitHubAuthenticationWindowController::showError(const GitHubError& error) {
    // Switching the tab also turns the Cancel button into Done.
    setCurrentTab(Tab::fail);
    QString text;
    switch (error.kind()) {
    // The error brings its own message here, which is shown as it is. The two cases below have
    // translated texts, and the rest fall back on textualForm().
    case GitHubError::Kind::transportError:
        text = error.value();
        break;
    case GitHubError::Kind::expiredToken:
        text = QYLocalizedString("The one-time authentication code has expired. Please try again later.",
                                 "GitHub user code expired error message.");
        break;
    case GitHubError::Kind::accessDenied:
        text = QYLocalizedString("Access was denied.", "GitHub user denied access error message.");
        break;
    default:
        text = error.textualForm();
        break;
    }
    if (m_errorLabel)
        m_errorLabel->setText(text);
    // The tracked text uses description(), not the translated message, so it does not follow the
    // user's language.
    track(AnalyticsName::GitHubAuthFailure, serviceLabel() + QStringLiteral(" - ") + error.description());
}

void GitHubAuthenticationWindowController::track(AnalyticsName name, const QString& description) {
    if (m_environment.track)
        m_environment.track(name, description);
}

// ---------------------------------------------------------------------------------------------
// Actions

void GitHubAuthenticationWindowController::copyCodeAndOpenGitHub() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        // The code goes to the clipboard before the browser opens, so it can be pasted as soon as
        // the page asks for it.
        clipboard->clear();
        clipboard->setText(m_userCode);
    }
    // The stored address may still be the starting value from the constructor, so it takes the
    // same check. The fallback can itself be invalid if the configured base address is malformed,
    // hence isValid().
    const QUrl url = safeVerificationURL(m_verificationURL, m_environment.configuration);
    if (url.isValid() && m_environment.openURL)
        m_environment.openURL(url);
    // With `this` as context the delayed call is dropped if the controller is destroyed within the
    // 200 ms.
    QTimer::singleShot(200, this, [this] {
        if (m_environment.showOneTimePasswordNotification)
            m_environment.showOneTimePasswordNotification();
    });
}

void GitHubAuthenticationWindowController::cancel() {
    // Set first, so that a device code or a scheduled polling restart that comes later is ignored.
    m_cancelled = true;
    if (m_window && m_window->isVisible())
        m_window->done(1);
    // If closing the sheet leads its owner to releaseWhenIdle(), deleteLater still waits for the
    // event loop, so this call meets a live object.
    stopPolling();
}

// Lets the owner give up the controller at any time. With two polls unanswered it lives on: the
// first reply lowers the count to 1, the second to 0, and replyHandled then deletes it. The owner
// must not use or delete it after this call.
void GitHubAuthenticationWindowController::releaseWhenIdle() {
    m_released = true;
    m_cancelled = true;
    stopPolling();
    if (m_unanswered == 0)
        deleteLater();
}

// Must be the last step of a reply callback, as the handler before it may raise the count again.
void GitHubAuthenticationWindowController::replyHandled() {
    --m_unanswered;
    if (m_released && m_unanswered == 0)
        deleteLater();
}

// ---------------------------------------------------------------------------------------------
// Texts

QString GitHubAuthenticationWindowController::instructionsText(const QString& templateText,
                                                               const QString& verificationURL) {
    const QString placeholder = QStringLiteral("[URL]");
    const qsizetype at = templateText.indexOf(placeholder);
    // Without the placeholder, say after a faulty translation, the text is shown without a link;
    // the copy button still opens the page.
    if (at < 0)
        return templateText.toHtmlEscaped();
    // Text and address are escaped piece by piece, so the anchor tag is the only markup in the
    // label. In "Open [URL], then" the placeholder is at 5, so "Open " stands before the link and
    // the part from 10, ", then", after it.
    const QString escapedURL = verificationURL.toHtmlEscaped();
    return templateText.left(at).toHtmlEscaped() + QStringLiteral("<a href=\"") + escapedURL +
           QStringLiteral("\">") + escapedURL + QStringLiteral("</a>") +
           templateText.mid(at + placeholder.size()).toHtmlEscaped();
}

QUrl GitHubAuthenticationWindowController::safeVerificationURL(const QString& received,
                                                               const GitHubConfiguration& configuration) {
    const QUrl base(configuration.webBaseURL);
    const QUrl fallback(configuration.webBaseURL + QStringLiteral("/login/device"));
    const QUrl url(received, QUrl::StrictMode);
    // Strict parsing rejects malformed input instead of repairing it. Addresses without a host or
    // with a user name in them also give way to the configured login page.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return fallback;
    const bool loopback = isLoopbackHost(base.host());
    // https is required unless the configured server runs on this machine, where its own scheme,
    // possibly http, is accepted.
    const QString wantedScheme = loopback ? base.scheme() : QStringLiteral("https");
    if (url.scheme().compare(wantedScheme, Qt::CaseInsensitive) != 0)
        return fallback;
    // Host and port must be those of the configured server; the path may differ. A port counts as
    // written: with no port in the configuration, an explicit 443 differs from -1 and gives the
    // fallback.
    if (url.host().compare(base.host(), Qt::CaseInsensitive) != 0 || url.port(-1) != base.port(-1))
        return fallback;
    return url;
}

QString GitHubAuthenticationWindowController::storageErrorText(const platform::Error& error) {
    // A store that fails without filling in the error still yields a text to show.
    if (error.isNull())
        return QStringLiteral("(null)");
    QString text = QStringLiteral("Error Domain=%1 Code=%2 \"%3\"")
                       .arg(error.domain())
                       .arg(error.code())
                       .arg(error.localizedDescription());
    // Entries appear sorted by key, as QVariantMap keeps them: a=1 and b=2 end the text with
    // UserInfo={a=1, b=2}.
    const QVariantMap info = error.userInfo();
    if (!info.isEmpty()) {
        QStringList entries;
        for (auto it = info.cbegin(); it != info.cend(); ++it)
            entries.append(it.key() + QStringLiteral("=") + it.value().toString());
        text += QStringLiteral(" UserInfo={") + entries.join(QStringLiteral(", ")) + u'}';
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Outlets

QLabel* GitHubAuthenticationWindowController::getStartedLabel() const {
    // These accessors do not build the window, so call window() or beginSheet() first. The widgets
    // belong to the dialog; callers must not delete them.
    return m_getStartedLabel;
}

QLabel* GitHubAuthenticationWindowController::userCodeLabel() const {
    return m_userCodeLabel;
}

QLabel* GitHubAuthenticationWindowController::successLabel() const {
    return m_successLabel;
}

QLabel* GitHubAuthenticationWindowController::errorLabel() const {
    return m_errorLabel;
}

QStackedWidget* GitHubAuthenticationWindowController::tabView() const {
    return m_tabView;
}

QPushButton* GitHubAuthenticationWindowController::copyButton() const {
    return m_copyButton;
}

QPushButton* GitHubAuthenticationWindowController::cancelButton() const {
    return m_cancelButton;
}
