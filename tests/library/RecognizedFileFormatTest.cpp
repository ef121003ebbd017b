/*
 * Checks how file extensions are sorted into formats and how formats convert to their names and
 * back. The first test runs a table of extensions through fromFileExtension; the second walks the
 * names in order and requires name, position and numeric value to agree. The first compares by
 * rawValue, so it relies on the names being distinct, which the second establishes.
 */
#include "library/RecognizedFileFormat.h"

#include <gtest/gtest.h>

TEST(RecognizedFileFormat, FromFileExtensions) {
    using F = RecognizedFileFormat;
    // The PNG and PDF rows show that letter case does not matter. An empty or unrecognised
    // extension gives unknown instead of failing.
    const struct {
        const char* extension;
        F expected;
    } cases[] =
        {
            {"cr2", F::rawImage}, // a camera raw image is an image too; the raw row comes first
            {"png", F::image},        {"PNG", F::image},         {"svg", F::image},
            {"mov", F::video},        {"mp3", F::audio},         {"ics", F::calendarEvent},
            {"eml", F::emailMessage}, {"dmg", F::diskImage},     {"iso", F::diskImage},
            {"epub", F::book}, // in the document list as well, but the type decides first
            {"ttf", F::font},         {"vcf", F::contact},       {"zip", F::archive},
            {"tgz", F::archive},      {"swift", F::swiftSource}, // not sourceCode
            {"py", F::sourceCode},    {"c", F::sourceCode},      {"h", F::sourceCode},
            {"sh", F::sourceCode},    {"txt", F::plainText}, // not text and not document
            {"md", F::plainText},     {"json", F::text},         {"html", F::text},
            {"csv", F::text},         {"pdf", F::document},      {"PDF", F::document},
            {"docx", F::document}, // a zip file underneath, but not an archive
            {"pages", F::document},   {"", F::unknown},          {"qqqzzz", F::unknown},
        };
    for (const auto& c : cases) {
        // The extension goes into the message because the loop would otherwise not tell which row
        // failed.
        EXPECT_EQ(RecognizedFileFormat::fromFileExtension(QString::fromLatin1(c.extension)).rawValue(),
                  RecognizedFileFormat(c.expected).rawValue())
            << c.extension;
    }
}

TEST(RecognizedFileFormat, RawValuesAreTheCaseNames) {
    // The order is part of the check: a name's position must equal its numeric value, so
    // swiftSource is 0 and unknown is 16.
    const QStringList names = {
        QStringLiteral("swiftSource"), QStringLiteral("image"),         QStringLiteral("video"),
        QStringLiteral("audio"),       QStringLiteral("archive"),       QStringLiteral("document"),
        QStringLiteral("sourceCode"),  QStringLiteral("plainText"),     QStringLiteral("text"),
        QStringLiteral("rawImage"),    QStringLiteral("calendarEvent"), QStringLiteral("emailMessage"),
        QStringLiteral("diskImage"),   QStringLiteral("book"),          QStringLiteral("font"),
        QStringLiteral("contact"),     QStringLiteral("unknown")};
    for (int index = 0; index < names.size(); ++index) {
        const auto format = RecognizedFileFormat::fromRawValue(names[index]);
        // This has to be an ASSERT, since the next lines dereference the result.
        ASSERT_TRUE(format) << qPrintable(names[index]);
        EXPECT_EQ(int(format->value()), index);
        EXPECT_EQ(format->rawValue(), names[index]);
    }
    // Names are matched with their case, unlike extensions, and a null name gives no format at
    // all, not unknown.
    EXPECT_FALSE(RecognizedFileFormat::fromRawValue(QStringLiteral("PlainText")));
    EXPECT_FALSE(RecognizedFileFormat::fromRawValue(QString()));
}
