#pragma once

#include <QString>
#include <QStringList>

namespace importformat {

// Fills the printf-style placeholders of a translated format ("%ld", "%lu", "%@", "%d") in order
// with the values; "%%" stays a percent sign.
QString fill(const QString& format, const QStringList& values);

} // namespace importformat
