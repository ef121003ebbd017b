#pragma once

#include "QuilleryKit/UI/Preferences/PreferencePane.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class GitHubAuthenticationWindowController;
class QLabel;
class QPushButton;
class QYGitHubClient;

// The Accounts pane of the preferences window: whether a GitHub or a GitHub Enterprise account is
// signed in, with its user name (and server), and the two actions, signing in to GitHub through
// the device-flow sheet and signing out. The state is never cached: every key reads the gist
// client afresh, and the pane reads them again whenever any window of the program becomes the
// active one (Qt tells nothing when a live resize ends, so that moment is not watched).
class QYAccountsPrefPaneController : public QWidget, public PreferencePane {
    Q_OBJECT
    Q_PROPERTY(bool githubSignedIn READ githubSignedIn NOTIFY authStatesChanged)
    Q_PROPERTY(bool enterpriseSignedIn READ enterpriseSignedIn NOTIFY authStatesChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY authStatesChanged)
    Q_PROPERTY(QString authorizedUsername READ authorizedUsername NOTIFY authStatesChanged)
    Q_PROPERTY(QString enterpriseServerAddress READ enterpriseServerAddress NOTIFY authStatesChanged)
public:
    // `client`: the gist client whose account is shown; the shared one when none is given.
    explicit QYAccountsPrefPaneController(QYGitHubClient* client = nullptr, QWidget* parent = nullptr);
    ~QYAccountsPrefPaneController() override;

    QString viewIdentifier() const override { return QStringLiteral("QYAccountsPrefPaneController"); }
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;
    QWidget* paneWidget() override { return this; }
    QSize sizeHint() const override { return QSize(560, 200); }

    bool githubSignedIn() const;
    bool enterpriseSignedIn() const;
    bool signedIn() const { return githubSignedIn() || enterpriseSignedIn(); }
    QString authorizedUsername() const;
    QString enterpriseServerAddress() const;
    // Whether this build can sign in to GitHub: it needs the OAuth client identifier it was
    // built with.
    bool canSignIn() const;

    // Makes the sign-in sheet's controller; the standard one unless replaced (tests).
    void setAuthenticationControllerFactory(std::function<GitHubAuthenticationWindowController*()> make) {
        m_makeController = std::move(make);
    }
    GitHubAuthenticationWindowController* githubAuthenticationWindowController() const;

    Q_INVOKABLE void signInToGitHub(QObject* sender = nullptr);
    Q_INVOKABLE void signOut(QObject* sender = nullptr);
    void windowStatesChanged();
    // Tells every observer that each state key may have changed, and shows the state.
    void updateAuthStates();

    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* detailLabel() const { return m_detailLabel; }
    QPushButton* signInButton() const { return m_signInButton; }
    QPushButton* signOutButton() const { return m_signOutButton; }

signals:
    void authStatesChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    QYGitHubClient& client() const;
    // The mark is a template image: drawn in the text colour of the pane's look.
    void tintIcon();

    QYGitHubClient* m_client;
    std::function<GitHubAuthenticationWindowController*()> m_makeController;
    QPointer<GitHubAuthenticationWindowController> m_githubAuthenticationWindowController;
    QLabel* m_iconView = nullptr;
    QColor m_iconTint;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_detailLabel = nullptr;
    QPushButton* m_signInButton = nullptr;
    QPushButton* m_signOutButton = nullptr;
};
