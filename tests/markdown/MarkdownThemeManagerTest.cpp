/*
 * Runs the theme manager on real files in a temporary folder, with its own defaults store for each
 * test. A test first puts theme files in place, then loads through the manager, and compares the
 * folder, the theme names and the migration summaries that the manager reports through a callback.
 * Whether the theme folder exists before the first load decides if a migration takes place. The
 * last test needs none of this and checks the Mermaid diagram types.
 */
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "markdown/MermaidDiagramType.h"
#include "markdown/Themes/QYMarkdownThemeManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString bundle = QStringLiteral(QUILLERY_SOURCE_DIR "/resources/Markdown Themes");
const QString v1 = QStringLiteral(QUILLERY_FIXTURES_DIR "/markdown/v1-themes");

// Member order matters: `defaults` is built on `*store`, and the store's file lies in `dir`, so
// destruction in reverse order takes down each user before what it uses.
struct ThemeFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<platform::UserDefaults> store;
    std::unique_ptr<QYUserDefaults> defaults;
    QStringList events;

    void SetUp() override {
        store = std::make_unique<platform::UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        defaults = std::make_unique<QYUserDefaults>(*store);
    }
    QString folder() const { return dir.filePath(QStringLiteral("Support/Markdown Themes")); }
    // Each call makes a new manager over the same folder and defaults. Its callback captures the
    // fixture, so it must not outlive the test.
    QYMarkdownThemeManager manager() {
        return QYMarkdownThemeManager({folder(), bundle, defaults.get(), [this](const QString& d) { events << d; }});
    }
    // Creates the theme folder too, which turns the next load into a migration. A failed assertion
    // leaves only this helper, not the test that called it. The file is closed on return, so its
    // bytes are written out before a manager reads them.
    void write(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(folder());
        QFile file(folder() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // `QFile::copy` does not overwrite, so the name must not be in the folder yet.
    void copyV1(const QString& name) {
        QDir().mkpath(folder());
        ASSERT_TRUE(QFile::copy(v1 + QLatin1Char('/') + name, folder() + QLatin1Char('/') + name));
    }
    // A file that cannot be opened reads as empty, just like a file without content.
    QByteArray read(const QString& name) const {
        QFile file(folder() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray bundled(const QString& name) const {
        QFile file(bundle + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList files() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }
};

QStringList names(const QList<QYMarkdownTheme::Ptr>& themes) {
    QStringList list;
    for (const auto& theme : themes)
        list << theme->themeName();
    return list;
}

} // namespace

// The folder does not exist yet, so there is nothing to migrate: the themes are copied, the
// migration is marked as done, and no summary is reported.
TEST_F(ThemeFixture, FirstLoadCopiesTheBundledThemesWithoutMigrating) {
    QYMarkdownThemeManager m = manager();
    EXPECT_EQ(names(m.availableThemes()),
              (QStringList{"Bootstrap 3", "GitHub", "New York", "Vector"}));
    EXPECT_TRUE(m.didCompleteV1ThemesMigration());
    EXPECT_TRUE(events.isEmpty());
    ASSERT_TRUE(m.currentTheme());
    EXPECT_EQ(m.currentTheme()->themeName(), QStringLiteral("Bootstrap 3"));
    defaults->setMarkdownThemeName(QStringLiteral("Gone"));
    // A stored name that matches no theme gives no current theme, with no fallback to the first
    // one.
    EXPECT_FALSE(m.currentTheme());
}

TEST_F(ThemeFixture, MigrationUpdatesUnchangedAndCopiesBesideEdited) {
    copyV1(QStringLiteral("GitHub.css"));
    write(QStringLiteral("Vector.css"), "/* mine */");
    write(QStringLiteral("Bootstrap 3.css"), "/* mine too */");
    write(QStringLiteral("New York.css"), "/* my own */");
    // Neither of these two counts as a theme: the extension must be ".css" in lower case, so both
    // are missing from the names below.
    write(QStringLiteral("notes.txt"), "x");
    write(QStringLiteral("Loud.CSS"), "x");
    QYMarkdownThemeManager m = manager();
    const QList<QYMarkdownTheme::Ptr> themes = m.loadThemes();
    // GitHub still has its old bytes and is updated; Vector and Bootstrap 3 were edited and get a
    // copy beside them; New York stays as it is without a copy and counts as the failure.
    EXPECT_EQ(events, QStringList{QStringLiteral("Update 1, Copy 2, Fail 1")});
    EXPECT_EQ(read(QStringLiteral("GitHub.css")), bundled(QStringLiteral("GitHub.css")));
    EXPECT_EQ(read(QStringLiteral("Vector.css")), QByteArray("/* mine */"));
    EXPECT_EQ(read(QStringLiteral("Vector (2.0).css")), bundled(QStringLiteral("Vector.css")));
    EXPECT_EQ(read(QStringLiteral("Bootstrap 3 (2.0).css")), bundled(QStringLiteral("Bootstrap 3.css")));
    EXPECT_EQ(read(QStringLiteral("New York.css")), QByteArray("/* my own */"));
    // The copies come before their originals, as they do when whole file names are compared: the
    // space in "Vector (2.0).css" sorts before the dot in "Vector.css".
    EXPECT_EQ(names(themes), (QStringList{"Bootstrap 3 (2.0)", "Bootstrap 3", "GitHub", "New York", "Vector (2.0)", "Vector"}));
    EXPECT_TRUE(m.didCompleteV1ThemesMigration());
    // Once done, never again.
    m.loadThemes();
    EXPECT_EQ(events.size(), 1);
}

// An old theme counts as unchanged only when its bytes are those that shipped: a copy that gained
// a byte order mark is the user's and stays.
TEST_F(ThemeFixture, MigrationComparesTheFileBytes) {
    QFile shipped(v1 + QStringLiteral("/GitHub.css"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray marked = "\xEF\xBB\xBF" + shipped.readAll();
    write(QStringLiteral("GitHub.css"), marked);
    QYMarkdownThemeManager m = manager();
    m.loadThemes();
    EXPECT_EQ(read(QStringLiteral("GitHub.css")), marked);
    EXPECT_EQ(read(QStringLiteral("GitHub (2.0).css")), bundled(QStringLiteral("GitHub.css")));
    // The four copies are GitHub (2.0) and the three bundled themes that the folder lacked.
    EXPECT_EQ(events, QStringList{QStringLiteral("Update 0, Copy 4, Fail 0")});
}

TEST_F(ThemeFixture, MigrationOfEmptyFolderAndOfTakenCopyName) {
    // An empty folder that exists is not a first load: the migration runs and reports its four
    // copies.
    QDir().mkpath(folder());
    QYMarkdownThemeManager m = manager();
    m.loadThemes();
    EXPECT_EQ(events, QStringList{QStringLiteral("Update 0, Copy 4, Fail 0")});

    QDir(folder()).removeRecursively();
    // Clears the completion mark directly in the store, so that the same manager migrates a second
    // time.
    store->setBool(false, QStringLiteral("QYMarkdownThemeDidCompleteV1Migration"));
    write(QStringLiteral("GitHub.css"), "/* edited */");
    write(QStringLiteral("GitHub (2.0).css"), "/* already here */");
    events.clear();
    m.loadThemes();
    // GitHub was edited, but the name for its copy is taken, which is the one failure; the three
    // missing themes are copied.
    EXPECT_EQ(events, QStringList{QStringLiteral("Update 0, Copy 3, Fail 1")});
    EXPECT_EQ(read(QStringLiteral("GitHub (2.0).css")), QByteArray("/* already here */"));
}

TEST_F(ThemeFixture, CommitReplacesTheFolderAndRefusesNamesThatAreNoFileName) {
    QYMarkdownThemeManager m = manager();
    // Fills the folder with the bundled themes first, so the commit has files to remove.
    m.availableThemes();
    // Two themes share the name A. The later one wins, leaving two files for three themes.
    m.setAvailableThemes({std::make_shared<QYMarkdownTheme>(QStringLiteral("A"), QStringLiteral("a {}")),
                          std::make_shared<QYMarkdownTheme>(QStringLiteral("B"), QStringLiteral("b {}")),
                          std::make_shared<QYMarkdownTheme>(QStringLiteral("A"), QStringLiteral("a2 {}"))});
    platform::Error error;
    ASSERT_TRUE(m.commitChanges(&error));
    EXPECT_EQ(files(), (QStringList{"A.css", "B.css"}));
    EXPECT_EQ(read(QStringLiteral("A.css")), QByteArray("a2 {}"));
    EXPECT_FALSE(QFileInfo::exists(m.stagingDirectory()));

    // Each bad name comes after a valid theme, so C.css missing from the folder shows that a
    // commit takes effect as a whole or not at all.
    for (const QString& bad : {QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral(".hidden"), QString()}) {
        SCOPED_TRACE(bad.toStdString());
        m.setAvailableThemes({std::make_shared<QYMarkdownTheme>(QStringLiteral("C"), QStringLiteral("c {}")),
                              std::make_shared<QYMarkdownTheme>(bad, QStringLiteral("x {}"))});
        EXPECT_FALSE(m.commitChanges(&error));
        EXPECT_EQ(error.code(), 219);
        // The committed themes are untouched and nothing escaped the staging folder.
        EXPECT_EQ(files(), (QStringList{"A.css", "B.css"}));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Support/escape.css"))));
    }
    // A later commit clears the staging folder left behind.
    m.setAvailableThemes({std::make_shared<QYMarkdownTheme>(QStringLiteral("C"), QStringLiteral("c {}"))});
    EXPECT_TRUE(m.commitChanges(&error));
    EXPECT_EQ(files(), QStringList{"C.css"});

    // The empty list is never committed, so reverting brings back C from the last commit.
    m.setAvailableThemes({});
    m.revertChanges();
    EXPECT_EQ(names(m.availableThemes()), QStringList{"C"});
    EXPECT_TRUE(m.resetAllThemes(&error));
    EXPECT_EQ(names(m.availableThemes()), (QStringList{"Bootstrap 3", "GitHub", "New York", "Vector"}));
}

TEST(MermaidDiagramType, KindsKeywordsAndMenu) {
    EXPECT_EQ(mermaiddiagram::allTypes().size(), 10);
    EXPECT_EQ(mermaiddiagram::keyword(MermaidDiagramType::flow), QStringLiteral("graph"));
    EXPECT_EQ(mermaiddiagram::keyword(MermaidDiagramType::git), QStringLiteral("gitGraph"));
    EXPECT_EQ(mermaiddiagram::keyword(MermaidDiagramType::userJourney), QStringLiteral("journey"));
    QStringList menu;
    for (MermaidDiagramType type : mermaiddiagram::menuTypes())
        menu << mermaiddiagram::localizedName(type);
    // Eight names for ten types, in alphabetical order: not every type is offered in the menu.
    EXPECT_EQ(menu, (QStringList{"Class Diagram", "Entity Relationship Diagram", "Flowchart", "Gantt Chart", "Pie Chart",
                                 "Requirement Diagram", "Sequence Diagram", "State Diagram"}));
    EXPECT_EQ(mermaiddiagram::blockText(MermaidDiagramType::pie), QStringLiteral("\n```diagram\npie\n\n```\n"));
    // The line feed, the ten characters of the opening fence and its line feed make 12; "pie"
    // brings it to 15, two line feeds to 17, the closing fence to 20 and the last line feed to 21.
    EXPECT_EQ(mermaiddiagram::blockText(MermaidDiagramType::pie).size(), 21);
    EXPECT_FALSE(mermaiddiagram::fromRawValue(10));
    EXPECT_FALSE(mermaiddiagram::fromRawValue(-1));
}
