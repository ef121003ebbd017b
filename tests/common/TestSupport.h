#pragma once

#include <QJsonValue>
#include <QString>

#include <chrono>
#include <functional>

namespace testsupport {

// Points HOME and the XDG folders at a fresh temporary folder so that no test touches the real
// home. Called once by the test main before the application object exists.
void isolateHome();
QString temporaryHome();

// Runs the main event loop until the condition holds or the timeout passes; returns the final
// value of the condition. Timeouts are generous: they only bound a failing test.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Lets the main loop handle what is already posted (and what that posts in turn) for a moment.
void processEvents(std::chrono::milliseconds duration = std::chrono::milliseconds(50));

QString fixturePath(const QString& relative);

// Reads the XML property list at `path` with an independent reader (Python's plistlib, which
// takes the format's own forms only) and answers its value as JSON: dates as {"$date": ISO text},
// data as {"$data": hexadecimal}. An undefined value, with the reader's complaint in `error`, when
// it refuses the file.
QJsonValue readXmlPropertyListIndependently(const QString& path, QString* error = nullptr);

} // namespace testsupport
