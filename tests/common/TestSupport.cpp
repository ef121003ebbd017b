/*
 * Gives tests a throw-away home folder, waits that keep the Qt event loop turning, and helpers
 * that run outside programs. isolateHome must come before the application object so that Qt and
 * the code under test see the changed environment from the start. The waits pump events on the
 * calling thread, so queued calls and timers go on while a test stands still; startXServer and
 * processEvents are built on waitUntil.
 */
#include "tests/common/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <memory>

namespace testsupport {

namespace {
// Null before isolateHome and again after the exit handler; temporaryHome answers an empty text in
// both states.
QTemporaryDir* s_home = nullptr;
}

void isolateHome() {
    if (s_home)
        return;
    s_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quillery-test-XXXXXX"));
    // Removed when the test process ends, with whatever the code under test wrote into it.
    std::atexit([] {
        delete s_home;
        s_home = nullptr;
    });
    const QByteArray root = s_home->path().toUtf8();
    const auto set = [&](const char* name, const char* sub) {
        // For HOME the second part is empty, so it names the folder itself; "/.config" gives a
        // folder inside it.
        const QByteArray path = root + sub;
        QDir().mkpath(QString::fromUtf8(path));
        setenv(name, path.constData(), 1);
    };
    set("HOME", "");
    set("XDG_CONFIG_HOME", "/.config");
    set("XDG_DATA_HOME", "/.local/share");
    set("XDG_CACHE_HOME", "/.cache");
    set("XDG_STATE_HOME", "/.local/state");
    set("XDG_RUNTIME_DIR", "/.runtime");
    // The XDG rules want a runtime folder open to its owner alone; mkpath leaves the mode to the
    // umask.
    QFile::setPermissions(s_home->path() + QStringLiteral("/.runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString startXServer(QProcess& server, QString& error) {
    // The server picks a free display and writes its number to our end of its output.
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("1024x768x24"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray displayNumber;
    waitUntil([&] {
        // The number can arrive in pieces, so output is gathered until the line feed that ends it;
        // a server that has stopped also ends the wait.
        server.waitForReadyRead(10);
        displayNumber += server.readAllStandardOutput();
        return displayNumber.contains('\n') || server.state() == QProcess::NotRunning;
    });
    displayNumber = displayNumber.trimmed();
    if (displayNumber.isEmpty()) {
        error = QString::fromLocal8Bit(server.readAllStandardError());
        return QString();
    }
    return QStringLiteral(":") + QString::fromLatin1(displayNumber);
}

QString temporaryHome() { return s_home ? s_home->path() : QString(); }

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        // One more look after the deadline counts a condition that came true during the last pass.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void processEvents(std::chrono::milliseconds duration) {
    QDeadlineTimer deadline(duration);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    } while (!deadline.hasExpired());
    // A busy machine can spend the whole moment in one pass. Each round here ends only once what
    // was posted before it began has been handled, so a short chain of posted events (one that
    // posts the next) is done however slow the machine is.
    for (int round = 0; round < 8; ++round) {
        // Shared, because after a wait that timed out the queued call can still run and write to
        // it.
        auto reached = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
        waitUntil([&] { return *reached; });
    }
}

QString fixturePath(const QString& relative) {
    return QStringLiteral(QUILLERY_FIXTURES_DIR "/") + relative;
}

QJsonValue readXmlPropertyListIndependently(const QString& path, QString* error) {
    static const QString script = QStringLiteral(R"(
import datetime, json, plistlib, sys
def plain(value):
    if isinstance(value, datetime.datetime):
        return {"$date": value.isoformat()}
    if isinstance(value, bytes):
        return {"$data": value.hex()}
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, list):
        return [plain(item) for item in value]
    return value
with open(sys.argv[1], "rb") as f:
    data = f.read()
if not data.startswith(b"<?xml"):
    sys.exit("not an XML property list")
print(json.dumps({"value": plain(plistlib.loads(data, fmt=plistlib.FMT_XML))}))
)");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    const bool finished = python.waitForFinished(60000);
    // sys.exit with a text writes it to standard error and exits with 1, so a refused file takes
    // the same way as a Python exception.
    if (!finished || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        if (error)
            *error = finished ? QString::fromUtf8(python.readAllStandardError()).trimmed()
                              : QStringLiteral("the reader did not finish");
        return QJsonValue(QJsonValue::Undefined);
    }
    // The script wraps its answer in an object because QJsonDocument takes an object or array at
    // the top, while the list's root may be a plain text or number.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object().value(QStringLiteral("value"));
}

} // namespace testsupport
