#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// The coarse kind of an attachment file, from its file name extension. It picks the icon the
// attachment strip shows and is reported, by its raw value, with the attachment usage event.
class RecognizedFileFormat {
public:
    // Declaration order is part of the type; raw values are the case names.
    enum Value {
        swiftSource,
        image,
        video,
        audio,
        archive,
        document,
        sourceCode,
        plainText,
        text,
        rawImage,
        calendarEvent,
        emailMessage,
        diskImage,
        book,
        font,
        contact,
        unknown,
    };

    constexpr RecognizedFileFormat(Value value) : m_value(value) {}
    constexpr Value value() const { return m_value; }

    QString rawValue() const;
    // Exactly the seventeen raw values, case-sensitive; nothing for any other string.
    static std::optional<RecognizedFileFormat> fromRawValue(const QString& rawValue);
    // The format of files with that extension (without the dot); never nothing.
    static RecognizedFileFormat fromFileExtension(const QString& fileExtension);

    friend constexpr bool operator==(RecognizedFileFormat a, RecognizedFileFormat b) {
        return a.m_value == b.m_value;
    }

private:
    Value m_value;
};

inline size_t qHash(RecognizedFileFormat format, size_t seed = 0) {
    return qHash(format.rawValue(), seed);
}
