/*
 * Pins down the version rules of LibraryPackage and the exact tree that emptyPackageWrapper()
 * builds, entirely in memory. One test runs stored version strings through two separate
 * predicates. The other compares child names level by level, then probes single entries for kind
 * and content.
 */
#include "library/LibraryPackage.h"

#include <gtest/gtest.h>

using platform::FileWrapper;

namespace {

// Keeps the order of children(), so comparing the result with a QStringList also fixes the order
// of the entries.
QStringList names(const FileWrapper::Ptr& directory) {
    QStringList result;
    for (const auto& child : directory->children())
        result.append(child->filename());
    return result;
}

} // namespace

TEST(PackageLayout, VersionRules) {
    EXPECT_EQ(LibraryPackage::currentVersionString(), QStringLiteral("2.2"));
    EXPECT_EQ(LibraryPackage::versionString(2, 2, 0), QStringLiteral("2.2"));
    EXPECT_EQ(LibraryPackage::versionString(2, 2, 1), QStringLiteral("2.2.1"));
    // Refresh is expected for whatever differs from "2.2", older or newer. The newer column
    // follows text order, not numeric components: "2.10" is not newer because '1' sorts before
    // '2', while "2.2.0" is newer because it extends "2.2".
    const struct {
        QString stored;
        bool newer;
        bool refresh;
    } cases[] = {
        {QStringLiteral("2.2"), false, false},
        {QStringLiteral("2.10"), false, true},
        {QStringLiteral("2.2.0"), true, true},
        {QStringLiteral("2.3"), true, true},
        {QStringLiteral("3.0"), true, true},
        {QStringLiteral("1.9"), false, true},
        {QString(), false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LibraryPackage::isNewerVersion(c.stored), c.newer) << qPrintable(c.stored);
        EXPECT_EQ(LibraryPackage::needsVersionRefresh(c.stored), c.refresh) << qPrintable(c.stored);
    }
}

TEST(PackageLayout, AnEmptyPackage) {
    const FileWrapper::Ptr package = LibraryPackage::emptyPackageWrapper();
    EXPECT_EQ(names(package), (QStringList{QStringLiteral("Database"), QStringLiteral("version.plist")}));
    const FileWrapper::Ptr database = LibraryPackage::databaseWrapper(package);
    ASSERT_TRUE(database);
    EXPECT_EQ(names(database), (QStringList{QStringLiteral("Snippets"), QStringLiteral("Attachments"),
                                            QStringLiteral("folders.data"), QStringLiteral("shortcuts.data"),
                                            QStringLiteral("tags.data"), QStringLiteral("smart groups.data"),
                                            QStringLiteral("deletion.data")}));
    for (const QString& name : {QStringLiteral("folders.data"), QStringLiteral("deletion.data")})
        EXPECT_EQ(database->childNamed(name)->regularFileContents(), QByteArray());
    EXPECT_TRUE(database->childNamed(QStringLiteral("Snippets"))->isDirectory());
    // A new package carries neither entry; replaceIdentifier() adds the first one later.
    EXPECT_FALSE(package->childNamed(QStringLiteral("identifier")));
    EXPECT_FALSE(database->childNamed(QStringLiteral("attachments.json")));
}
