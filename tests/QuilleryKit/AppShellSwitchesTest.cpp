#include "QuilleryKit/AppShell/DebugSwitch.h"
#include "QuilleryKit/AppShell/FeatureService.h"
#include "QuilleryKit/AppShell/Version.h"
#include "QuilleryKit/Categories/FileManagerQuillery.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Version, EqualVersionsHashAlikeAndTheFixShowsOnlyWhenSet) {
    EXPECT_EQ(Version(10, 0, 0).asString(), QStringLiteral("10.0"));
    EXPECT_EQ(Version().asString(), QStringLiteral("0.0"));
    EXPECT_EQ(qHash(Version(2, 2, 1)), qHash(Version(2, 2, 1)));
    QSet<Version> versions{Version(2, 2, 0), Version(2, 2, 0), Version(2, 0, 2)};
    EXPECT_EQ(versions.size(), 2);
}

TEST(DebugSwitch, ReadsLikeABooleanSettingWithNoDefault) {
    QTemporaryDir home;
    platform::UserDefaults defaults(home.path() + QStringLiteral("/d.plist"));
    EXPECT_FALSE(DebugSwitch::value(defaults, DebugSwitch::debugLoggingKey));
    defaults.setString(QStringLiteral("YES"), DebugSwitch::debugLoggingKey);
    EXPECT_TRUE(DebugSwitch::value(defaults, DebugSwitch::debugLoggingKey));
    defaults.setInteger(1, DebugSwitch::preinitializePythonKey);
    EXPECT_TRUE(DebugSwitch::value(defaults, DebugSwitch::preinitializePythonKey));
    defaults.setString(QStringLiteral("no"), DebugSwitch::setPythonHomeKey);
    EXPECT_FALSE(DebugSwitch::value(defaults, DebugSwitch::setPythonHomeKey));
    EXPECT_TRUE(FeatureService::shared().supportsLanguageDetection());
}

TEST(EnsureDirectoryExists, MakesFoldersReplacesFilesAndKeepsFolders) {
    QTemporaryDir root;
    const QString nested = root.path() + QStringLiteral("/a/b/c");
    platform::Error error;
    EXPECT_TRUE(ensureDirectoryExists(nested, &error));
    EXPECT_TRUE(QDir(nested).exists());

    QFile keep(nested + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    EXPECT_TRUE(ensureDirectoryExists(nested));
    EXPECT_TRUE(QFile::exists(nested + QStringLiteral("/keep.txt")));

    const QString plainFile = root.path() + QStringLiteral("/file");
    QFile file(plainFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    EXPECT_TRUE(ensureDirectoryExists(plainFile));
    EXPECT_TRUE(QDir(plainFile).exists());
    EXPECT_TRUE(QDir(plainFile).isEmpty());

    EXPECT_FALSE(ensureDirectoryExists(QStringLiteral("/proc/quillery-cannot-be-here"), &error));
    EXPECT_FALSE(error.isNull());
}
