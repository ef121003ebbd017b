#pragma once

#include "platform/foundation/Error.h"
#include "themes/ThemeColor.h"
#include "themes/ThemeOptionValue.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// Everything that makes up one theme, as a plain value: copied, never shared.
//
// The maps are not limited to known keys: whatever keys a file holds stay in memory and are
// written back unchanged. An absent key means the theme leaves that colour or option unset.
struct ThemeInfo {
    QString name;
    QString identifier;
    QMap<QString, ThemeColor> appColors;     // keyed by ThemeDefinition raw values
    QMap<QString, ThemeColor> syntaxColors;  // keyed by dotted token-type names
    QMap<QString, ThemeOptionValue> options; // keyed by ThemeOption raw values

    bool operator==(const ThemeInfo& other) const;
    bool operator!=(const ThemeInfo& other) const { return !(*this == other); }

    // The theme file: one compact JSON object with the five members above, every map value a
    // string. Anything else (not JSON, not an object, a missing member, a member or map value of
    // another type) is refused as a whole with the decoder's data-format error. A colour text that
    // cannot be read is dropped on its own.
    static std::optional<ThemeInfo> fromJSON(const QByteArray& data, platform::Error* error = nullptr);
    QByteArray toJSON() const;

    // Reads the whole file and decodes it; the file system's error when it cannot be read.
    static std::optional<ThemeInfo> readFile(const QString& path, platform::Error* error = nullptr);
    // Writes the file atomically: a failed write leaves an existing file as it was.
    bool writeFile(const QString& path, platform::Error* error = nullptr) const;

    // Colour texts: "#RRGGBBAA" for interface colours, "#RRGGBB" for syntax colours (their alpha is
    // not stored), and base64 of a keyed archive for colours without components. None when the
    // colour can be stored in neither form.
    static std::optional<QString> textForColor(const ThemeColor& color, bool ignoringAlpha);
    // None when the text is neither a hexadecimal colour nor an archived one.
    static std::optional<ThemeColor> colorForText(const QString& text);
};
