/*
 * Checks isInTrash() against the Trash folder under the user's generic data location and against
 * paths that only resemble it. The first test builds real folders, a file and a link there; the
 * second passes a web address and expects an error.
 */
#include "QuilleryKit/Categories/URLTrash.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QUrl fileURL(const QString& path) {
    return QUrl::fromLocalFile(path);
}
} // namespace

TEST(URLTrash, ItemsInsideTheHomeTrashAreInTheTrash) {
    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    const QString deep = trash + QStringLiteral("/files/Old Library/Database");
    ASSERT_TRUE(QDir().mkpath(deep));
    QFile(deep + QStringLiteral("/snippet.data")).open(QIODevice::WriteOnly);
    QTemporaryDir elsewhere;

    platform::Error error;
    EXPECT_TRUE(isInTrash(fileURL(deep + QStringLiteral("/snippet.data")), &error));
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(isInTrash(fileURL(trash + QStringLiteral("/files/Old Library"))));
    // The item need not exist: its place below the Trash is enough.
    EXPECT_TRUE(isInTrash(fileURL(trash + QStringLiteral("/files/not there yet"))));
    // The Trash folder itself is not an item in it, with or without a trailing slash.
    EXPECT_FALSE(isInTrash(fileURL(trash)));
    EXPECT_FALSE(isInTrash(fileURL(trash + QStringLiteral("/"))));
    EXPECT_FALSE(isInTrash(fileURL(elsewhere.path())));
    // "Trash-not" begins with the same text as "Trash", so a bare prefix comparison would wrongly
    // accept it.
    EXPECT_FALSE(isInTrash(fileURL(trash + QStringLiteral("-not/files"))));

    // A path through a link into the Trash is in the Trash.
    const QString link = elsewhere.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(trash + QStringLiteral("/files"), link));
    EXPECT_TRUE(isInTrash(fileURL(link + QStringLiteral("/Old Library"))));
}

TEST(URLTrash, ANonFileURLIsAnError) {
    platform::Error error;
    EXPECT_FALSE(isInTrash(QUrl(QStringLiteral("https://example.com/Trash/x")), &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(error.domain(), platform::Error::CocoaDomain);
}
