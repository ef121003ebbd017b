#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reads a file as text, finding its encoding itself: a byte-order mark decides first, then text
// that is valid UTF-8 is UTF-8, and anything else goes to ICU's charset detector. Bytes that
// hold NUL characters outside UTF-16 or UTF-32 text, or that no detected charset converts
// cleanly, are not text.
namespace textfilereader {

// Cocoa-domain errors like the platform's text reader gives: 260 no such file, 257 no
// permission, 256 other read failures, 264 the text encoding cannot be determined.
std::optional<QString> readTextFile(const QString& path, platform::Error* error = nullptr);
std::optional<QString> decodeText(const QByteArray& bytes);

} // namespace textfilereader
