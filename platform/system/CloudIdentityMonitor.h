#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QFileSystemWatcher;

namespace platform {

// Tells when the cloud container's identity changes: the folder appears (signing in), goes away
// (signing out) or holds another identity token (another account). The stand-in for the
// platform's ubiquity-identity-changed notification.
//
// Lives on the thread that made it (the main thread); the signal is emitted there.
class CloudIdentityMonitor : public QObject {
    Q_OBJECT
public:
    explicit CloudIdentityMonitor(QObject* parent = nullptr);
    ~CloudIdentityMonitor() override;

    // The token seen last (nothing while signed out).
    std::optional<QString> currentToken() const { return m_token; }

signals:
    void ubiquityIdentityDidChange();

private:
    void rearm();
    void check();

    QFileSystemWatcher* m_watcher = nullptr;
    std::optional<QString> m_token;
};

} // namespace platform
