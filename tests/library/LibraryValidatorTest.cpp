/*
 * Tests the check a library package must pass, run against real folders on disk. The main test
 * copies the fixture package to a temporary folder, damages the copy and compares the verdict,
 * error code and message. The others pass paths that are no package at all, and switch the check
 * off. The switch is a process-wide user default, so the fixture turns it on before each test.
 */
#include "library/LibraryValidator.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "library/LibraryPackage.h"
#include "tests/common/FailingFileWriteOperations.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

// Truncating matters because the tests overwrite the longer or shorter version file of the
// fixture. The file is flushed and closed when `file` goes out of scope, before the validator
// reads it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

// The check is on by default; the test process registers no defaults, so it says so itself.
class LibraryValidatorTest : public ::testing::Test {
protected:
    void SetUp() override { QYUserDefaults::standardUserDefaults().setEnableLibraryIntegrityCheck(true); }
};

} // namespace

TEST_F(LibraryValidatorTest, NamesTheFirstProblem) {
    struct Case {
        const char* name;
        std::function<void(const QString& package)> damage;
        qint64 code; // 0: valid
        QString description;
    };
    // The messages quote the package's file name, so the copy made in the loop must carry this
    // same name.
    const QString lib = localizedQuoted(QStringLiteral("My.quillerylibrary"));
    const QList<Case> cases = {
        {"the fixture", [](const QString&) {}, 0, {}},
        {"missing attachments, identifier and deletion.data are fine",
         [](const QString& p) {
             // These four entries are optional: removing them all at once must still leave a valid
             // package.
             QDir(p + QStringLiteral("/Database/Attachments")).removeRecursively();
             QFile::remove(p + QStringLiteral("/Database/attachments.json"));
             QFile::remove(p + QStringLiteral("/Database/deletion.data"));
             QFile::remove(p + QStringLiteral("/identifier"));
         },
         0,
         {}},
        {"no version", [](const QString& p) { QFile::remove(p + QStringLiteral("/version.plist")); }, 123,
         lib + QStringLiteral(" does not contain valid version information.")},
        {"newer version",
         [](const QString& p) {
             writeFile(p + QStringLiteral("/version.plist"),
                       LibraryPackage::versionArchive(QStringLiteral("2.3")));
         },
         126,
         lib + QStringLiteral(
                   " was created using a newer version of Quillery (2.3), which is not compatible with "
                   "your current version (%1).")
                   .arg(Environment::appVersion().asString())},
        {"older version 2.10 is fine",
         [](const QString& p) {
             // 2.10 passes while 2.3 is refused as newer, so the part after the dot is not
             // compared as a whole number; 10 > 3 would make 2.10 the newer of the two.
             writeFile(p + QStringLiteral("/version.plist"),
                       LibraryPackage::versionArchive(QStringLiteral("2.10")));
         },
         0,
         {}},
        {"no Database", [](const QString& p) { QDir(p + QStringLiteral("/Database")).removeRecursively(); },
         125, QStringLiteral("Could not find the Database folder in ") + lib + QLatin1Char('.')},
        {"no shortcuts",
         [](const QString& p) { QFile::remove(p + QStringLiteral("/Database/shortcuts.data")); }, 1311,
         QStringLiteral("Could not find ") + localizedQuoted(QStringLiteral("shortcuts.data")) +
             QStringLiteral(" in ") + lib + QLatin1Char('.')},
        {"no Snippets",
         [](const QString& p) { QDir(p + QStringLiteral("/Database/Snippets")).removeRecursively(); }, 149,
         QStringLiteral("Could not find the Snippets folder in ") + lib + QLatin1Char('.')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and a new copy for each case keep one kind of damage from leaking into the
        // next.
        QTemporaryDir dir;
        const QString package = dir.filePath(QStringLiteral("My.quillerylibrary"));
        copyTree(testsupport::fixturePath(QStringLiteral("library/Fixture.quillerylibrary")), package);
        c.damage(package);
        platform::Error error;
        const bool valid = LibraryValidator::validateFilePackageAtURL(package, &error);
        EXPECT_EQ(valid, c.code == 0);
        // A valid package has no error to compare, so the remaining checks are skipped.
        if (c.code == 0)
            continue;
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.domain(), QStringLiteral("Quillery"));
        EXPECT_EQ(error.localizedDescription(), c.description);
        EXPECT_TRUE(error.localizedRecoverySuggestion().isEmpty());
    }
}

TEST_F(LibraryValidatorTest, RejectsWhatIsNoPackage) {
    QTemporaryDir dir;
    platform::Error error;
    EXPECT_FALSE(LibraryValidator::validateFilePackageAtURL(dir.filePath(QStringLiteral("missing")), &error));
    EXPECT_EQ(error.code(), 119);
    // A path that doesn't exist is reported with the underlying cause attached.
    ASSERT_TRUE(error.underlyingError());

    // The name has the library's extension, but a regular file is still refused: the extension
    // alone doesn't make a package.
    const QString file = dir.filePath(QStringLiteral("file.quillerylibrary"));
    writeFile(file, "plain");
    // The same error object is passed again, and the second failure replaces the first.
    EXPECT_FALSE(LibraryValidator::validateFilePackageAtURL(file, &error));
    EXPECT_EQ(error.code(), 121);
    EXPECT_EQ(error.localizedDescription(), localizedQuoted(QStringLiteral("file.quillerylibrary")) +
                                                QStringLiteral(" is not a file package."));
}

TEST_F(LibraryValidatorTest, AcceptsEverythingWithTheCheckOff) {
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    defaults.setEnableLibraryIntegrityCheck(false);
    // With the check off even a path that doesn't exist is accepted. The error argument may be
    // left out.
    EXPECT_TRUE(LibraryValidator::validateFilePackageAtURL(QStringLiteral("/no/such/place")));
    // The same path now fails, so the setting is read on each call, and it is left on for whatever
    // runs next.
    defaults.setEnableLibraryIntegrityCheck(true);
    EXPECT_FALSE(LibraryValidator::validateFilePackageAtURL(QStringLiteral("/no/such/place")));
}
