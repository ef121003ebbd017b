/*
 * Pins the output of jsonEscapedStringLiteral for quotes, backslashes, control characters and
 * surrogates. Two tests compare the exact spelling of the escapes, while the one using readBack
 * checks that a JSON parser recovers the text, however it was escaped. The function adds no
 * surrounding quotes, so the expected values have none and readBack supplies them.
 */
#include "editor/Formatters/JavaScriptBasedCodeFormatter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <gtest/gtest.h>

namespace {

// Whatever goes in comes back unchanged when the literal is read by a JSON parser.
QString readBack(const QString& literal) {
    const QJsonDocument doc = QJsonDocument::fromJson(("[\"" + literal + "\"]").toUtf8());
    // A failed parse gives a null document, which is not an array; the marker then makes the
    // comparison fail visibly.
    return doc.isArray() ? doc.array().at(0).toString() : QStringLiteral("<not JSON>");
}

} // namespace

TEST(JsonEscapedStringLiteral, EscapesWhatWouldEndOrBreakTheLiteral) {
    const struct {
        QString text;
        QString literal;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("say \"hi\""), QStringLiteral("say \\\"hi\\\"")},
        {QStringLiteral("a\\b"), QStringLiteral("a\\\\b")},
        {QStringLiteral("line\nnext\ttab\r"), QStringLiteral("line\\nnext\\ttab\\r")},
        {QString(QChar(0x01)), QStringLiteral("\\u0001")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonEscapedStringLiteral(c.text), c.literal) << c.text.toStdString();
}

TEST(JsonEscapedStringLiteral, EveryTextReadsBack) {
    const QString texts[] = {
        QStringLiteral("\"]); alert(1); (["),
        QStringLiteral("</script><script>x()</script>"),
        QStringLiteral("emoji \U0001F600 and ünïcödé"),
        QString::fromUtf16(u"\u2028\u2029"),
        QStringLiteral("\\\"\\n"),
    };
    for (const QString& text : texts)
        EXPECT_EQ(readBack(jsonEscapedStringLiteral(text)), text) << text.toStdString();
}

// Surrogates in the wrong order are not a pair, so DE00 D83D becomes two escapes, while a proper
// pair stays raw. U+001F is escaped but U+007F is not, and \b and \f take their short forms.
TEST(JsonEscapedStringLiteral, HasALiteralForEveryTextEvenALoneSurrogate) {
    const struct {
        QString text;
        QString literal;
    } cases[] = {
        {QString(QChar(0xD83D)), QStringLiteral("\\ud83d")},
        {QStringLiteral("a") + QChar(0xDE00) + QStringLiteral("b"), QStringLiteral("a\\ude00b")},
        {QString(QChar(0xDE00)) + QChar(0xD83D), QStringLiteral("\\ude00\\ud83d")},
        {QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600")},
        {QString::fromUtf16(u"\u2028\u001f\u007f"), QStringLiteral("\\u2028\\u001f\u007f")},
        {QStringLiteral("\b\f"), QStringLiteral("\\b\\f")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonEscapedStringLiteral(c.text), c.literal) << c.literal.toStdString();
}
