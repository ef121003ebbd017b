#include "editor/Formatters/JavaScriptBasedCodeFormatter.h"

#include <gtest/gtest.h>

// Text that is not well-formed UTF-16 still gets a literal that stands for exactly that text: a
// lone surrogate is written as its \u escape instead of being replaced or dropped.
TEST(JsonEscapedStringLiteral, LoneSurrogatesBecomeEscapes) {
    const struct {
        QString text;
        QString literal;
    } cases[] = {
        {QString(QChar(0xD800)), QStringLiteral("\\ud800")},
        {QString(QChar(0xDC00)) + QStringLiteral("x"), QStringLiteral("\\udc00x")},
        {QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("\""), QStringLiteral("a\\ud83d\\\"")},
        // A whole pair stays as it is.
        {QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600")},
        {QString(QChar(0xDE00)) + QString(QChar(0xD83D)), QStringLiteral("\\ude00\\ud83d")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonEscapedStringLiteral(c.text), c.literal);
}
