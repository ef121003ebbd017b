#include "app/LaunchdUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
void writeEntry(const QByteArray& text) {
    QDir().mkpath(QFileInfo(LaunchdUtil::autostartEntryPath()).absolutePath());
    QFile file(LaunchdUtil::autostartEntryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}
} // namespace

TEST(LaunchdUtil, TheSwitchWritesAndRemovesTheAutostartEntry) {
    EXPECT_EQ(LaunchdUtil::autostartEntryPath(),
              qEnvironmentVariable("XDG_CONFIG_HOME") +
                  QStringLiteral("/autostart/com.halvorn.QuilleryLaunchd.desktop"));
    EXPECT_FALSE(LaunchdUtil::launchAtLogin());
    LaunchdUtil::setLaunchAtLogin(true);
    EXPECT_TRUE(LaunchdUtil::launchAtLogin());
    EXPECT_EQ(LaunchdUtil::autostartProgram(LaunchdUtil::autostartEntryPath()), LaunchdUtil::launcherPath());
    EXPECT_TRUE(LaunchdUtil::launcherPath().endsWith(QStringLiteral("/libexec/quillery/quillery-launchd")));
    LaunchdUtil::setLaunchAtLogin(false);
    EXPECT_FALSE(QFile::exists(LaunchdUtil::autostartEntryPath()));
    EXPECT_FALSE(LaunchdUtil::launchAtLogin());
}

TEST(LaunchdUtil, PathsWithSpacesQuotesAndPercentRoundTrip) {
    for (const char* path :
         {"/usr/libexec/quillery/quillery-launchd", "/home/a b/libexec/quillery/quillery-launchd",
          "/home/\"quoted\"/it's/$HOME/`x`/back\\slash", "/opt/100%/%f/quillery-launchd", "/tmp/tab\there"}) {
        SCOPED_TRACE(path);
        const QString program = QString::fromUtf8(path);
        writeEntry(LaunchdUtil::autostartEntry(program));
        EXPECT_EQ(LaunchdUtil::autostartProgram(LaunchdUtil::autostartEntryPath()), program);
    }
    EXPECT_EQ(LaunchdUtil::execValue(QStringLiteral("/a b/%x")), QStringLiteral("\"/a b/%%x\""));
    EXPECT_EQ(LaunchdUtil::execValue(QStringLiteral("/a\"b")), QStringLiteral("\"/a\\\\\"b\""));
    EXPECT_EQ(LaunchdUtil::execValue(QStringLiteral("/plain/path")), QStringLiteral("/plain/path"));
}

TEST(LaunchdUtil, HiddenOrDamagedEntriesReadAsOff) {
    const struct {
        const char* text;
        bool on;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/x/quillery-launchd\n", true},
        {"# comment\n[Desktop Entry]\nExec=\"/x y/quillery-launchd\"\nHidden=false\n", true},
        {"[Desktop Entry]\nExec=/x/quillery-launchd\nHidden=true\n", false},
        {"[Desktop Entry]\nType=Application\n", false},
        {"[Other Group]\nExec=/x/quillery-launchd\n", false},
        {"[Desktop Entry]\nExec=\"/x/unterminated\n", false},
        {"[Desktop Entry]\nExec=/x/%f\n", false},
        {"not a desktop entry at all", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeEntry(c.text);
        EXPECT_EQ(LaunchdUtil::launchAtLogin(), c.on);
    }
    QFile::remove(LaunchdUtil::autostartEntryPath());
}
