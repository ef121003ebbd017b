#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace platform {

// Property lists in XML or binary form, read and written through libplist.
//
// Values map to QVariant: string → QString, integer → qint64 (or quint64 above INT64_MAX),
// real → double, boolean → bool, data → QByteArray, date → QDateTime (UTC), array → QVariantList,
// dictionary → QVariantMap. UIDs appear only in keyed archives (see KeyedArchiver) and are
// rejected here.
class PropertyList {
public:
    enum class Format { Xml, Binary };

    // Parses XML or binary data (detected from the bytes). Returns an invalid QVariant and fills
    // `error` when the data is not a property list or holds a value we do not represent.
    static QVariant fromData(const QByteArray& data, QString* error = nullptr);

    // The XML form writes dates as the format has them, to the whole second
    // ("2024-01-01T12:00:00Z", the fraction dropped), which every reader of the format takes;
    // fromData also reads a fraction when one comes. The binary form keeps milliseconds.
    static QByteArray toData(const QVariant& value, Format format, QString* error = nullptr);

    // The first character of `text` that XML 1.0 cannot carry at all (control characters other
    // than tab, line feed and carriage return, U+FFFE, U+FFFF, a lone surrogate), or nothing. The
    // XML form refuses a value holding one in any string or key.
    static std::optional<char32_t> characterXmlCannotCarry(QStringView text);
    // The XML form, unless a string or key of `value` holds such a character: then the binary
    // form, which carries any text and which every reader of property lists takes too.
    static Format formatThatCarries(const QVariant& value);

    static QVariant readFile(const QString& path, QString* error = nullptr);
    // Writes atomically: a failed write leaves the previous file as it was.
    static bool writeFile(const QString& path, const QVariant& value, Format format = Format::Xml,
                          QString* error = nullptr);

    // Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
    static constexpr qint64 kReferenceDateOffset = 978307200;
    static double toReferenceTime(const QDateTime& date);
    static QDateTime fromReferenceTime(double seconds);
};

} // namespace platform
