/*
 * Runs small scripts through a ScriptContext and checks the result each call hands back: an ok
 * flag, the value as text, and the error text. A context keeps its globals between calls, so a
 * test defines something with one evaluate and reaches it with a later call. Failures arrive in
 * the result, never as a C++ exception.
 */
#include "platform/javascript/ScriptContext.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

TEST(ScriptContext, EvaluatesAndReportsExceptions) {
    ScriptContext context;
    // The value is that of the last expression, turned into text: 2 + 3 comes back as "5".
    auto sum = context.evaluate(QStringLiteral("var add = (a, b) => a + b; add(2, 3)"));
    ASSERT_TRUE(sum.ok) << sum.error.toStdString();
    EXPECT_EQ(sum.value, QStringLiteral("5"));

    auto thrown = context.evaluate(QStringLiteral("throw new Error('boom')"), QStringLiteral("t.js"));
    EXPECT_FALSE(thrown.ok);
    EXPECT_TRUE(thrown.error.contains(QStringLiteral("boom"))) << thrown.error.toStdString();

    auto syntax = context.evaluate(QStringLiteral("function ("));
    EXPECT_FALSE(syntax.ok);
}

TEST(ScriptContext, StringsCrossIntactAsValues) {
    ScriptContext context;
    ASSERT_TRUE(
        context.evaluate(QStringLiteral("var ns = { echo: function (s, t) { return s + '|' + t; } };")).ok);
    // Quotes, backslashes, a script end tag, an astral character and a lone surrogate never
    // become script text.
    const QString hostile = QStringLiteral("'\"\\</script>\n") + QString::fromUtf8("é😀") + QChar(0xD800);
    // The null QString reaches the script as an empty string, so the echo ends right after the
    // bar.
    auto echoed = context.callFunction(QStringLiteral("ns.echo"), {hostile, QString()});
    ASSERT_TRUE(echoed.ok) << echoed.error.toStdString();
    EXPECT_EQ(echoed.value, hostile + QStringLiteral("|"));

    context.setGlobalString(QStringLiteral("given"), hostile);
    // JavaScript's length and QString's size both count UTF-16 units: two for the emoji, one for
    // the lone surrogate.
    EXPECT_EQ(context.evaluate(QStringLiteral("given.length")).value, QString::number(hostile.size()));
}

TEST(ScriptContext, MissingFunctionsAndFilesAreErrors) {
    ScriptContext context;
    EXPECT_FALSE(context.callFunction(QStringLiteral("nothing.here"), {}).ok);
    context.evaluate(QStringLiteral("var notAFunction = 3;"));
    EXPECT_FALSE(context.callFunction(QStringLiteral("notAFunction"), {}).ok);
    EXPECT_FALSE(context.evaluateFile(QStringLiteral("/nonexistent/script.js")).ok);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("s.js")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("var fromFile = 'ok'; fromFile");
    // Closing flushes the buffered text, which evaluateFile then reads by name.
    file.close();
    auto result = context.evaluateFile(file.fileName());
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.value, QStringLiteral("ok"));
}
