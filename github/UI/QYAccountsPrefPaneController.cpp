/*
 * Shows the state of the program's one gist account as a status line, a detail line and either a
 * sign-in or a sign-out button. Signing in hands over to a separately owned sheet controller, and
 * when that sheet ends, its completion refreshes the pane and lets the controller go. The account
 * itself lives in the gist client, so updateAuthStates reads it again after sign-in, after
 * sign-out and on a change of the focused window, then redraws the labels and emits the one signal
 * that stands behind the pane's properties.
 */
#include "github/UI/QYAccountsPrefPaneController.h"

#include "github/QYGitHubClient.h"
#include "github/UI/GitHubAuthenticationWindowController.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"

#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

QYAccountsPrefPaneController::QYAccountsPrefPaneController(QYGitHubClient* client, QWidget* parent)
    : QWidget(parent), m_client(client) {
    setObjectName(QStringLiteral("QYAccountsPrefPaneController"));
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(30, 24, 30, 24);
    layout->setHorizontalSpacing(16);
    layout->setVerticalSpacing(6);

    m_iconView = new QLabel(this);
    tintIcon();
    layout->addWidget(m_iconView, 0, 0, 3, 1, Qt::AlignTop);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // Plain text keeps a user name or server address from being parsed as rich text by the label.
    m_statusLabel->setTextFormat(Qt::PlainText);
    QFont bold = m_statusLabel->font();
    bold.setBold(true);
    m_statusLabel->setFont(bold);
    layout->addWidget(m_statusLabel, 0, 1);

    m_detailLabel = new QLabel(this);
    m_detailLabel->setObjectName(QStringLiteral("detailLabel"));
    m_detailLabel->setTextFormat(Qt::PlainText);
    m_detailLabel->setWordWrap(true);
    layout->addWidget(m_detailLabel, 1, 1);

    auto* buttons = new QHBoxLayout();
    m_signInButton = new QPushButton(QYLocalizedString("Sign In to GitHub…"), this);
    m_signInButton->setObjectName(QStringLiteral("signInButton"));
    connect(m_signInButton, &QPushButton::clicked, this, [this] { signInToGitHub(m_signInButton); });
    m_signOutButton = new QPushButton(QYLocalizedString("Sign Out"), this);
    m_signOutButton->setObjectName(QStringLiteral("signOutButton"));
    connect(m_signOutButton, &QPushButton::clicked, this, [this] { signOut(m_signOutButton); });
    buttons->addWidget(m_signInButton);
    buttons->addWidget(m_signOutButton);
    buttons->addStretch();
    layout->addLayout(buttons, 2, 1);
    layout->setColumnStretch(1, 1);
    // Row 3 holds nothing; it takes the spare height so the rows above stay together at the top.
    layout->setRowStretch(3, 1);

    // Whenever a window becomes the active one, the account may have changed elsewhere.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // The signal also comes with a null window when the program loses the focus, and there is
        // nothing to refresh then.
        if (window)
            windowStatesChanged();
    });
    // Runs last because it writes to the labels and buttons made above.
    updateAuthStates();
}

// The sheet's controller is not a child of the pane, so it is told to delete itself after its last
// reply. The QPointer is null if it is already gone.
QYAccountsPrefPaneController::~QYAccountsPrefPaneController() {
    if (m_githubAuthenticationWindowController)
        m_githubAuthenticationWindowController->releaseWhenIdle();
}

GitHubAuthenticationWindowController* QYAccountsPrefPaneController::githubAuthenticationWindowController() const {
    return m_githubAuthenticationWindowController;
}

QString QYAccountsPrefPaneController::toolbarItemLabel() const {
    return QYLocalizedString("Accounts");
}

QIcon QYAccountsPrefPaneController::toolbarItemImage() const {
    return SymbolImage::icon(QStringLiteral("at"), palette().color(QPalette::WindowText));
}

QYGitHubClient& QYAccountsPrefPaneController::client() const {
    return m_client ? *m_client : QYGitHubClient::sharedClient();
}

bool QYAccountsPrefPaneController::githubSignedIn() const {
    return client().authenticatedServerType() == QYGitHubClient::GitHubAccount;
}

bool QYAccountsPrefPaneController::enterpriseSignedIn() const {
    return client().authenticatedServerType() == QYGitHubClient::EnterpriseAccount;
}

QString QYAccountsPrefPaneController::authorizedUsername() const {
    return client().authorizedUsername();
}

QString QYAccountsPrefPaneController::enterpriseServerAddress() const {
    return client().enterpriseServerAddress();
}

bool QYAccountsPrefPaneController::canSignIn() const {
    return !client().configuration().clientID.isEmpty();
}

void QYAccountsPrefPaneController::signInToGitHub(QObject*) {
    // Without a client identifier GitHub refuses the device flow: no sheet to fail in.
    if (m_githubAuthenticationWindowController || !canSignIn())
        return;
    GitHubAuthenticationWindowController* controller =
        m_makeController ? m_makeController() : new GitHubAuthenticationWindowController();
    // Stored before the sheet opens, so a second click meets the guard above instead of opening
    // another sheet.
    m_githubAuthenticationWindowController = controller;
    controller->beginSheet(window(), [this, controller] {
        updateAuthStates();
        // Cleared before the release because the controller may live on, waiting for a reply. A
        // pointer still set would make signInToGitHub return early until then.
        if (m_githubAuthenticationWindowController == controller)
            m_githubAuthenticationWindowController = nullptr;
        controller->releaseWhenIdle();
    });
}

void QYAccountsPrefPaneController::signOut(QObject*) {
    client().signOut();
    updateAuthStates();
}

void QYAccountsPrefPaneController::windowStatesChanged() {
    updateAuthStates();
}

void QYAccountsPrefPaneController::updateAuthStates() {
    // One reading of the type picks both the texts and the visible button, so the two agree.
    const int type = client().authenticatedServerType();
    const QString username = client().authorizedUsername();
    if (type == QYGitHubClient::GitHubAccount) {
        m_statusLabel->setText(QYLocalizedString("Signed in to GitHub as %1").arg(username));
        m_detailLabel->setText(QYLocalizedString("Snippets can be published as gists, and your gists imported."));
    } else if (type == QYGitHubClient::EnterpriseAccount) {
        m_statusLabel->setText(QYLocalizedString("Signed in to GitHub Enterprise as %1").arg(username));
        m_detailLabel->setText(QYLocalizedString("Server: %1").arg(client().enterpriseServerAddress()));
    } else if (!canSignIn()) {
        m_statusLabel->setText(QYLocalizedString("Not signed in to GitHub"));
        m_detailLabel->setText(QYLocalizedString(
            "This build of Quillery cannot sign in to GitHub: it was built without a GitHub OAuth client ID."));
    } else {
        m_statusLabel->setText(QYLocalizedString("Not signed in to GitHub"));
        m_detailLabel->setText(
            QYLocalizedString("Sign in to publish snippets as gists and to import your gists."));
    }
    // The two visibility conditions are opposites, so one button shows at a time. A build without
    // a client identifier still shows the sign-in button, but disabled.
    m_signInButton->setVisible(type == QYGitHubClient::SignedOut);
    m_signInButton->setEnabled(canSignIn());
    m_signOutButton->setVisible(type != QYGitHubClient::SignedOut);
    emit authStatesChanged();
}

void QYAccountsPrefPaneController::tintIcon() {
    const QColor tint = palette().color(QPalette::WindowText);
    // The stored tint starts as an invalid colour, so the first call draws the mark; later calls
    // draw only when the text colour has changed.
    if (tint == m_iconTint)
        return;
    m_iconTint = tint;
    m_iconView->setPixmap(SymbolImage::pixmap(QStringLiteral("GitHub_Mark"), 48, tint, devicePixelRatioF()));
}

// Can be called before the constructor has made the icon, hence the check of m_iconView.
void QYAccountsPrefPaneController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A theme of the other look while the window is open.
    if (event->type() == QEvent::PaletteChange && m_iconView)
        tintIcon();
}
