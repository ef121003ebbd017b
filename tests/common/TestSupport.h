#pragma once

#include <QJsonValue>
#include <QString>

class QProcess;

#include <chrono>
#include <functional>

namespace testsupport {

// Points HOME and the XDG folders at a fresh temporary folder so that no test touches the real
// home. Called once by the test main before the application object exists.
void isolateHome();
QString temporaryHome();

// How long a test waits for something that must happen. It only bounds a failing test, so it is
// generous: a busy machine running sanitizer builds on two cores can be very slow.
inline constexpr std::chrono::milliseconds longWait = std::chrono::seconds(120);
// The same for the Qt calls that take milliseconds as an int (QProcess::waitForFinished, ...).
inline constexpr int longWaitMs = int(longWait.count());

// Runs the main event loop until the condition holds or the timeout passes; returns the final
// value of the condition. Never use it to check that something does NOT happen: wait instead for
// a later event that must come after it, then check.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = longWait);

// Lets the main loop handle what is already posted (and what that posts in turn) for a moment,
// at least once however busy the machine is. A moment is no promise that work on other threads
// or behind timers is done: wait for that with waitUntil.
void processEvents(std::chrono::milliseconds duration = std::chrono::milliseconds(50));

QString fixturePath(const QString& relative);

// Starts an X server of the test's own in `server` (which the caller stops) on a free display and
// answers that display (":N"), or an empty text with the server's complaint in `error`.
QString startXServer(QProcess& server, QString& error);

// Reads the XML property list at `path` with an independent reader (Python's plistlib, which
// takes the format's own forms only) and answers its value as JSON: dates as {"$date": ISO text},
// data as {"$data": hexadecimal}. An undefined value, with the reader's complaint in `error`, when
// it refuses the file.
QJsonValue readXmlPropertyListIndependently(const QString& path, QString* error = nullptr);

} // namespace testsupport
