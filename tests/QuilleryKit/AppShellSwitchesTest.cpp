/*
 * Checks how versions hash and print, how debug switches read their stored values, and how
 * ensureDirectoryExists deals with what already lies at a path. The settings and folder tests work
 * on real files under a QTemporaryDir, which is deleted with its content at the end of the test,
 * so no test depends on what another left behind. The folder tests look at the disk after each
 * call as well as at the returned flag.
 */
#include "QuilleryKit/AppShell/DebugSwitch.h"
#include "QuilleryKit/AppShell/FeatureService.h"
#include "QuilleryKit/AppShell/Version.h"
#include "QuilleryKit/Categories/FileManagerQuillery.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Version, EqualVersionsHashAlikeAndTheFixShowsOnlyWhenSet) {
    EXPECT_EQ(Version(10, 0, 0).asString(), QStringLiteral("10.0"));
    EXPECT_EQ(Version().asString(), QStringLiteral("0.0"));
    EXPECT_EQ(qHash(Version(2, 2, 1)), qHash(Version(2, 2, 1)));
    // Three entries go in and two stay: the equal pair collapses, while 2.2.0 and 2.0.2 hold the
    // same digits in another order and must stay apart.
    QSet<Version> versions{Version(2, 2, 0), Version(2, 2, 0), Version(2, 0, 2)};
    EXPECT_EQ(versions.size(), 2);
}

TEST(DebugSwitch, ReadsLikeABooleanSettingWithNoDefault) {
    QTemporaryDir home;
    platform::UserDefaults defaults(home.path() + QStringLiteral("/d.plist"));
    // Nothing has been stored under this key yet, so a missing value reads as false.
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

    // This file is the witness that the second call leaves the folder alone: deleting and
    // recreating the folder would also return true, but the file would be gone.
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

    // On Linux the kernel provides /proc and refuses new folders there even to root, so this fails
    // whoever runs the test.
    EXPECT_FALSE(ensureDirectoryExists(QStringLiteral("/proc/quillery-cannot-be-here"), &error));
    EXPECT_FALSE(error.isNull());
}

TEST(EnsureDirectoryExists, ALinkToAFolderIsTheFolderOtherLinksAreReplaced) {
    QTemporaryDir root;
    const QString target = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(target));
    QFile kept(target + QStringLiteral("/old backup"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();
    const QString link = root.filePath(QStringLiteral("Backups"));
    ASSERT_TRUE(QFile::link(target, link));
    platform::Error error;
    EXPECT_TRUE(ensureDirectoryExists(link, &error));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(link + QStringLiteral("/old backup")));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/old backup")));

    // A link to a file or to nothing is in the way: it goes, the file it named stays.
    const QString file = root.filePath(QStringLiteral("file"));
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString& pointee : {file, root.filePath(QStringLiteral("missing"))}) {
        const QString other = root.filePath(QStringLiteral("link to ") + QFileInfo(pointee).fileName());
        ASSERT_TRUE(QFile::link(pointee, other));
        EXPECT_TRUE(ensureDirectoryExists(other, &error)) << other.toStdString();
        // isDir() follows links, so only this check shows that a real folder took the link's
        // place.
        EXPECT_FALSE(QFileInfo(other).isSymLink());
        EXPECT_TRUE(QFileInfo(other).isDir());
    }
    EXPECT_TRUE(QFileInfo(file).isFile());
    // The new folder belongs at the link's own path; following the dangling link would have
    // created it here.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("missing"))));
}
