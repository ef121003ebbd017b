/*
 * Checks the desktop autostart entry that LaunchdUtil writes, removes and reads back, and how a
 * program path is escaped for its Exec line. The tests share one piece of state, the file at
 * autostartEntryPath(), which is expected under XDG_CONFIG_HOME. They fill it through
 * setLaunchAtLoginFor() or directly with writeEntry(), then read it through launchAtLogin() or
 * autostartProgram(). The first test needs that file to be absent when it starts.
 */
#include "app/LaunchdUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
// The folder is made first because QFile does not create missing directories. Opening with
// WriteOnly truncates, so a shorter entry leaves no tail of a longer one, and the file is closed
// on return, before the caller reads it.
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
    const QString launcher = QStringLiteral(QUILLERY_LAUNCHER_PATH);
    EXPECT_FALSE(LaunchdUtil::launchAtLogin());
    LaunchdUtil::setLaunchAtLoginFor(true, launcher);
    EXPECT_TRUE(LaunchdUtil::launchAtLogin());
    EXPECT_EQ(LaunchdUtil::autostartProgram(LaunchdUtil::autostartEntryPath()), launcher);
    LaunchdUtil::setLaunchAtLoginFor(false, launcher);
    EXPECT_FALSE(QFile::exists(LaunchdUtil::autostartEntryPath()));
    EXPECT_FALSE(LaunchdUtil::launchAtLogin());
}

// An entry naming a launcher that does not exist would start nothing at login: it is not
// written, and one left behind reads as off.
TEST(LaunchdUtil, NoEntryForALauncherThatIsMissing) {
    const QString missing = QStringLiteral(QUILLERY_LAUNCHER_PATH) + QStringLiteral("-missing");
    LaunchdUtil::setLaunchAtLoginFor(true, missing);
    EXPECT_FALSE(QFile::exists(LaunchdUtil::autostartEntryPath()));
    EXPECT_FALSE(LaunchdUtil::launchAtLogin());
    // This goes round setLaunchAtLoginFor(), which refused the path above. The entry itself is
    // well formed, so only the missing launcher can make it read as off.
    writeEntry(LaunchdUtil::autostartEntry(missing));
    EXPECT_FALSE(LaunchdUtil::launchAtLogin());
    QFile::remove(LaunchdUtil::autostartEntryPath());
}

// The launcher the entry names for the built program is the one the build makes.
TEST(LaunchdUtil, TheBuiltProgramNamesTheBuiltLauncher) {
    EXPECT_EQ(LaunchdUtil::launcherPathFor(QStringLiteral(QUILLERY_PROGRAM_PATH)),
              QStringLiteral(QUILLERY_LAUNCHER_PATH));
    EXPECT_EQ(LaunchdUtil::launcherPathFor(QStringLiteral("/usr/bin/quillery")),
              QStringLiteral("/usr/libexec/quillery/quillery-launchd"));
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
    // The space forces the quotes, and "%" is doubled because a single one would begin a field
    // code.
    EXPECT_EQ(LaunchdUtil::execValue(QStringLiteral("/a b/%x")), QStringLiteral("\"/a b/%%x\""));
    // Two layers of escaping: quoting turns the inner quote into \" and the string layer then
    // doubles the backslash, giving "/a\\"b" in the file.
    EXPECT_EQ(LaunchdUtil::execValue(QStringLiteral("/a\"b")), QStringLiteral("\"/a\\\\\"b\""));
    EXPECT_EQ(LaunchdUtil::execValue(QStringLiteral("/plain/path")), QStringLiteral("/plain/path"));
}

TEST(LaunchdUtil, HiddenOrDamagedEntriesReadAsOff) {
    // "@" stands for the built launcher's path.
    const struct {
        const char* text;
        bool on;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=@\n", true},
        {"# comment\n[Desktop Entry]\nExec=\"@\"\nHidden=false\n", true},
        {"[Desktop Entry]\nExec=@\nHidden=true\n", false},
        {"[Desktop Entry]\nType=Application\n", false},
        {"[Other Group]\nExec=@\n", false},
        {"[Desktop Entry]\nExec=\"@\n", false},
        {"[Desktop Entry]\nExec=@/%f\n", false},
        {"not a desktop entry at all", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // In the "@/%f" case the launcher's path is followed by a bare field code.
        writeEntry(QString::fromUtf8(c.text).replace(u'@', QStringLiteral(QUILLERY_LAUNCHER_PATH)).toUtf8());
        EXPECT_EQ(LaunchdUtil::launchAtLogin(), c.on);
    }
    QFile::remove(LaunchdUtil::autostartEntryPath());
}
