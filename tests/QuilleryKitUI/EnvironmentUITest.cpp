/*
 * Checks the clipboard text, the plain text of a rich document, and simulated key presses when
 * there is no X server to receive them. The key test measures its result by counting lines in the
 * shared error log.
 */
#include "QuilleryKit/UI/EnvironmentUI.h"
#include "QuilleryKit/Logging/LogFileManager.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/UI/KeyManager.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextDocument>

#include <gtest/gtest.h>

TEST(EnvironmentUI, PasteboardString) {
    QGuiApplication::clipboard()->setText(QStringLiteral("copied text"));
    EXPECT_EQ(generalPasteboardString(), QStringLiteral("copied text"));

    auto* data = new QMimeData;
    // The clipboard now holds data under a custom type only and no text, so an empty string is
    // expected. setMimeData() takes ownership of the object.
    data->setData(QStringLiteral("com.halvorn.Quillery.UTI.Snippet"), "binary");
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(generalPasteboardString(), QString());
}

TEST(EnvironmentUI, StringFromARichTextDocument) {
    QTextDocument document;
    document.setHtml(QStringLiteral("<p><b>bold</b> and <i>plain</i></p>"));
    EXPECT_EQ(stringFromObject(&document), QStringLiteral("bold and plain"));
    EXPECT_EQ(stringFromObject(static_cast<const QTextDocument*>(nullptr)), QStringLiteral("(null)"));
}

TEST(EnvironmentUI, KeyPressesWithoutAnX11DisplayPostNothing) {
    // Offscreen has no X server: each press is refused with a logged error, never a crash.
    const auto failures = [] {
        Logger::shared().synchronize();
        return Logger::shared()
            .errorLog()
            .logs()
            .filter(QStringLiteral("Failed to create event or event source!"))
            .size();
    };
    // The shared log may already hold such lines, so only the increase counts: one for
    // performKey() and one for the accessibility request.
    const qsizetype before = failures();
    KeyManager::performKey(9, KeyManager::MaskCommand);
    requestAccessibilityAccessIfNeeded();
    EXPECT_EQ(failures(), before + 2);
}
