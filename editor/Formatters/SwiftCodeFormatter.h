#pragma once

#include "editor/Formatters/CodeFormatterError.h"

#include <optional>

// Swift source. No formatter for Swift source is packaged for this system (neither Debian nor npm
// offers one), so this type stands in for it: every call fails with executableNotFound naming
// where such a program would be (Vendors/swift-format). The user reads "An error occurred." and
// the log says what is missing.
class SwiftCodeFormatter {
public:
    static CodeFormatOutcome format(const QString& source, std::optional<qint64> cursor);
};
