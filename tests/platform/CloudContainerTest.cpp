/*
 * Checks a cloud container that is backed by a plain local folder, the monitor that watches its
 * identity, and the bookmarks that find a file location again. The fixture points the container's
 * shared path at a folder inside a fresh temporary directory but does not create it, so a test
 * begins signed out and signs in by making that folder. Return values are checked together with
 * what is on disk, since several calls must leave the file system untouched. The bookmark test
 * stands apart and uses no container state.
 */
#include "platform/system/CloudContainer.h"
#include "platform/system/CloudIdentityMonitor.h"
#include "platform/system/SecurityScopedBookmark.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

using platform::CloudContainer;
using platform::SecurityScopedBookmark;

namespace {

// A failed assertion here leaves only this helper, not the test that called it. The file is closed
// when it goes out of scope, so the bytes can be read as soon as the call returns.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
}

// Each test gets its own container folder; the setting is put back afterwards.
class CloudContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The folder is named but not made, because its existence is what the tests treat as being
        // signed in.
        m_folder = m_dir.filePath(QStringLiteral("Cloud"));
        CloudContainer::setFolderPath(m_folder);
    }
    void TearDown() override {
        // This runs before m_dir is destroyed, so the container stops naming the folder before the
        // folder is deleted.
        CloudContainer::setFolderPath(QString());
        CloudContainer::setStatusProviderForTesting({});
    }
    QTemporaryDir m_dir;
    QString m_folder;
};

} // namespace

TEST_F(CloudContainerTest, DefaultFolderIsUnderTheDataHome) {
    CloudContainer::setFolderPath(QString());
    // The expected path has no fallback: the test environment must set XDG_DATA_HOME, or this side
    // becomes just "/Quillery/Cloud".
    EXPECT_EQ(CloudContainer::folderPath(), QDir::cleanPath(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) +
                                                            QStringLiteral("/Quillery/Cloud")));
}

TEST_F(CloudContainerTest, SignedOutWhileTheFolderIsMissing) {
    // Both questions come before the check on disk, which then shows that neither of them created
    // the folder.
    EXPECT_FALSE(CloudContainer::ubiquityIdentityToken());
    EXPECT_TRUE(CloudContainer::URLForUbiquityContainerIdentifier().isNull());
    EXPECT_FALSE(QFileInfo::exists(m_folder)) << "asking must not sign in";

    ASSERT_TRUE(QDir().mkpath(m_folder));
    EXPECT_EQ(CloudContainer::URLForUbiquityContainerIdentifier(), m_folder);
    const std::optional<QString> token = CloudContainer::ubiquityIdentityToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 36);
    EXPECT_EQ(CloudContainer::ubiquityIdentityToken(), token) << "the token is made once and kept";

    // Another account: another token file.
    writeFile(m_folder + QLatin1Char('/') + CloudContainer::IdentityTokenFilename, "OTHER-ACCOUNT\n");
    // The token is read from the file again, not remembered from the calls above, and the line end
    // is not part of it: 14 bytes were written and 13 characters come back.
    EXPECT_EQ(CloudContainer::ubiquityIdentityToken(), QStringLiteral("OTHER-ACCOUNT"));
}

TEST_F(CloudContainerTest, ItemsInsideTheFolderAreUbiquitousAndCurrent) {
    ASSERT_TRUE(QDir().mkpath(m_folder + QStringLiteral("/main.quillerylibrary")));
    const QString package = m_folder + QStringLiteral("/main.quillerylibrary");
    EXPECT_TRUE(CloudContainer::isUbiquitousItem(package));
    // Three refusals follow: a path inside the container with nothing there, the container's
    // parent, and a path whose text begins with the container's but which resolves to its sibling
    // Cloud2.
    EXPECT_FALSE(CloudContainer::isUbiquitousItem(m_folder + QStringLiteral("/missing")));
    EXPECT_FALSE(CloudContainer::isUbiquitousItem(m_dir.path()));
    EXPECT_FALSE(CloudContainer::isUbiquitousItem(m_folder + QStringLiteral("/../Cloud2")));
    // With no status provider installed, an item that is present on disk counts as current, and a
    // request to download it still succeeds.
    EXPECT_EQ(CloudContainer::downloadingStatus(package), CloudContainer::DownloadingStatus::Current);
    EXPECT_TRUE(CloudContainer::startDownloadingUbiquitousItem(package));

    platform::Error error;
    // The result is an optional, so an item outside the container gives no status at all and fills
    // in the error.
    EXPECT_FALSE(CloudContainer::downloadingStatus(m_dir.path(), &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(CloudContainer::statusName(CloudContainer::DownloadingStatus::NotDownloaded),
              QStringLiteral("NSURLUbiquitousItemDownloadingStatusNotDownloaded"));
}

TEST_F(CloudContainerTest, MovingIntoTheContainerNeverReplacesAnItem) {
    ASSERT_TRUE(QDir().mkpath(m_folder));
    const QString local = m_dir.filePath(QStringLiteral("local.quillerylibrary"));
    ASSERT_TRUE(QDir().mkpath(local + QStringLiteral("/Database")));
    writeFile(local + QStringLiteral("/version.plist"), "v");
    const QString destination = m_folder + QStringLiteral("/main.quillerylibrary");

    platform::Error error;
    ASSERT_TRUE(CloudContainer::setUbiquitous(true, local, destination, &error))
        << qPrintable(error.localizedDescription());
    // The upload is a move, not a copy: the source is gone and the whole tree has arrived.
    EXPECT_FALSE(QFileInfo::exists(local));
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/Database")).isDir());

    // A second upload must not clobber the package that is there now.
    ASSERT_TRUE(QDir().mkpath(local));
    EXPECT_FALSE(CloudContainer::setUbiquitous(true, local, destination, &error));
    // The recreated local package is empty, so this file can only be here if the first upload was
    // left as it was.
    EXPECT_TRUE(QFileInfo::exists(destination + QStringLiteral("/version.plist")));

    // Nor may it place anything outside the container.
    EXPECT_FALSE(
        CloudContainer::setUbiquitous(true, local, m_dir.filePath(QStringLiteral("elsewhere")), &error));
    // Both refusals leave the source in place, so a failed upload loses nothing.
    EXPECT_TRUE(QFileInfo::exists(local));
}

TEST_F(CloudContainerTest, TheIdentityMonitorSeesSignInAndSignOut) {
    platform::CloudIdentityMonitor monitor;
    int changes = 0;
    QObject::connect(&monitor, &platform::CloudIdentityMonitor::ubiquityIdentityDidChange,
                     [&] { ++changes; });
    // The monitor is made while the folder is missing, so it starts without a token and making the
    // folder counts as a change.
    EXPECT_FALSE(monitor.currentToken());

    ASSERT_TRUE(QDir().mkpath(m_folder));
    // At least one change is awaited, not exactly one, because the folder and the token file in it
    // do not appear in a single step.
    ASSERT_TRUE(testsupport::waitUntil([&] { return changes >= 1; }));
    // This makes sure a token exists, so the comparison below cannot succeed merely because both
    // sides are empty.
    ASSERT_TRUE(CloudContainer::ubiquityIdentityToken());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return monitor.currentToken() == CloudContainer::ubiquityIdentityToken(); }));

    ASSERT_TRUE(QDir(m_folder).removeRecursively());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !monitor.currentToken().has_value(); }));
}

TEST(SecurityScopedBookmark, ResolvesStaleAndVanishedLocations) {
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.quillerylibrary"));
    ASSERT_TRUE(QDir().mkpath(real));

    platform::Error error;
    const QByteArray bookmark = SecurityScopedBookmark::bookmarkData(real, &error);
    ASSERT_FALSE(bookmark.isEmpty());
    // Starts as true so that the false expected below proves resolve() wrote it.
    bool stale = true;
    // The canonical path is expected because the temporary directory may itself be reached through
    // a link.
    EXPECT_EQ(SecurityScopedBookmark::resolve(bookmark, &stale, &error), QFileInfo(real).canonicalFilePath());
    EXPECT_FALSE(stale);

    // Reached through a link now: still found, but the bookmark no longer names it directly.
    const QString link = dir.filePath(QStringLiteral("link"));
    // The link points to the directory that holds it, so link/real.quillerylibrary and
    // real.quillerylibrary are the same folder under two paths.
    ASSERT_EQ(::symlink(qPrintable(dir.path()), qPrintable(link)), 0);
    const QByteArray viaLink =
        SecurityScopedBookmark::bookmarkData(link + QStringLiteral("/real.quillerylibrary"));
    EXPECT_EQ(SecurityScopedBookmark::resolve(viaLink, &stale), QFileInfo(real).canonicalFilePath());
    EXPECT_TRUE(stale);

    // Gone: nothing to follow.
    ASSERT_TRUE(QDir(real).removeRecursively());
    // Cleared so that the error seen below can only come from this failed resolve.
    error = platform::Error();
    EXPECT_TRUE(SecurityScopedBookmark::resolve(bookmark, &stale, &error).isNull());
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(SecurityScopedBookmark::bookmarkData(real).isEmpty());

    // No bytes at all, a path that is not absolute, and bytes that are not valid UTF-8, in which
    // 0xff never occurs.
    for (const QByteArray& garbage : {QByteArray(), QByteArray("relative/path"), QByteArray("\xff\xfe/x")})
        EXPECT_TRUE(SecurityScopedBookmark::resolve(garbage).isNull()) << garbage.constData();
}
