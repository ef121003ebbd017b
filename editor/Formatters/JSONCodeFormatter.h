#pragma once

#include "editor/Formatters/JavaScriptBasedCodeFormatter.h"

// JSON: parsed and written again by the engine's own JSON object, indented per the settings.
class JSONCodeFormatter : public JavaScriptBasedCodeFormatter {
public:
    template <class Self = JSONCodeFormatter>
    static CodeFormatOutcome format(const QString& source, std::optional<qint64> cursor) {
        Q_UNUSED(cursor);
        return formatJSON(source);
    }

    // The script that formats the source with the current settings.
    static QString script(const QString& source);

private:
    static CodeFormatOutcome formatJSON(const QString& source);
};
