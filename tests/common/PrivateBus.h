#pragma once

#include "tests/common/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace testsupport {

// A session bus of the test's own, so that a test never depends on (or disturbs) a desktop
// session. The address is empty when no dbus-daemon could be started.
class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        m_process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                 QStringLiteral("--print-address=1")});
        if (!m_process.waitForStarted(longWaitMs))
            return;
        waitUntil([&] { return m_process.canReadLine(); });
        address = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~PrivateBus() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address;

private:
    QProcess m_process;
};

} // namespace testsupport
