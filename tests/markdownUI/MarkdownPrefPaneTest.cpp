/*
 * Drives the Markdown theme preferences pane without showing a dialog and checks the theme list,
 * the stored theme name, the button states and the CSS files on disk. The fixture builds a chain
 * of store, defaults, theme manager and pane in a temporary folder, and replaces alerts, file
 * panels, error messages and beeps with lambdas that read or write fixture fields. A test sets
 * those fields, calls the pane as the window would, and reads the result back through the pane,
 * the defaults, the manager or the folder. Changes stay pending until apply() or closing the
 * window writes them, and revert() drops them.
 */
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "markdown/UI/Preferences/QYMarkdownPrefPaneController.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// QUILLERY_SOURCE_DIR has to expand to a string literal, because it is joined to the rest of the
// path at compile time. The themes are therefore read from the source tree, not from an installed
// copy.
const QString kBundle = QStringLiteral(QUILLERY_SOURCE_DIR "/resources/Markdown Themes");

class MarkdownPrefPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: each object is built on the ones made before it.
        store = std::make_unique<platform::UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        defaults = std::make_unique<QYUserDefaults>(*store);
        manager = std::make_unique<QYMarkdownThemeManager>(
            QYMarkdownThemeManager::Options{folder(), kBundle, defaults.get(), [](const QString&) {}});
        pane = std::make_unique<QYMarkdownPrefPaneController>(manager.get(), defaults.get());
        // The lambdas capture the fixture and read its fields when they are called, so a test can
        // change alertAnswer or panelPath between two steps. An answer of 1000 lets a reset go
        // ahead, 1001 stops it.
        pane->setAlertRunner([this](QMessageBox* alert) {
            alerts << alert->text();
            return alertAnswer;
        });
        pane->setPanelRunner([this](QFileDialog*) { return panelPath; });
        pane->setErrorPresenter([this](const platform::Error& error) { errors << error.code(); });
        pane->setBeeper([this] { ++beeps; });
        pane->setPreviewStylesheetReloader([this] { ++previewReloads; });
    }
    QString folder() const { return dir.filePath(QStringLiteral("Markdown Themes")); }
    QStringList names() const {
        QStringList list;
        for (const auto& theme : pane->markdownThemes())
            list << theme->themeName();
        return list;
    }
    int indexOf(const QString& name) const { return int(names().indexOf(name)); }
    // Takes the first selected index unchecked, so call it only while the list has a selected
    // theme.
    QString selectedName() const { return pane->markdownThemes()[pane->markdownThemeSelectionIndexSet().first()]->themeName(); }
    // Plays an inline edit of the list: the new name is offered first, and the end of editing is
    // reported only if the pane accepts it. A refused name thus never reaches
    // controlTextDidEndEditing().
    void rename(const QString& name) {
        QLineEdit field;
        field.setProperty("tag", 1001);
        if (pane->renameMarkdownTheme(pane->markdownThemeSelectionIndexSet().first(), name))
            pane->controlTextDidEndEditing(&field);
    }
    // A folder that does not exist yet gives an empty list, not a failure.
    QStringList filesOnDisk() const {
        return QDir(folder()).entryList({QStringLiteral("*.css")}, QDir::Files, QDir::Name);
    }

    // Members are destroyed in reverse order, so the pane goes first and this folder is deleted
    // last, after everything that may still use files in it.
    QTemporaryDir dir;
    std::unique_ptr<platform::UserDefaults> store;
    std::unique_ptr<QYUserDefaults> defaults;
    std::unique_ptr<QYMarkdownThemeManager> manager;
    std::unique_ptr<QYMarkdownPrefPaneController> pane;
    QStringList alerts;
    QList<qint64> errors;
    int alertAnswer = 1000;
    QString panelPath;
    int beeps = 0;
    int previewReloads = 0;
};

} // namespace

TEST_F(MarkdownPrefPaneTest, NewNamesAreUnique) {
    EXPECT_EQ(selectedName(), QStringLiteral("Bootstrap 3"));
    EXPECT_FALSE(pane->applyButton()->isEnabled());
    for (int i = 0; i < 3; ++i)
        pane->addMarkdownTheme();
    // New themes go to the end of the list, and the first repeat of a name gets the number 2, not
    // 1.
    EXPECT_EQ(names().mid(names().size() - 3), (QStringList{"untitled", "untitled 2", "untitled 3"}));
    EXPECT_EQ(selectedName(), QStringLiteral("untitled 3"));
    EXPECT_EQ(defaults->markdownThemeName(), QStringLiteral("untitled 3"));
    EXPECT_EQ(pane->markdownThemeTextView()->toPlainText(), QStringLiteral("/* Add your own CSS styles... */\n"));
    EXPECT_TRUE(pane->applyButton()->isEnabled());

    // Duplicating selects the copy, so the original is selected again before the second round;
    // otherwise the copy itself would be duplicated.
    pane->setMarkdownThemeSelectionIndexSet({indexOf(QStringLiteral("Bootstrap 3"))});
    pane->duplicateMarkdownTheme();
    pane->setMarkdownThemeSelectionIndexSet({indexOf(QStringLiteral("Bootstrap 3"))});
    pane->duplicateMarkdownTheme();
    EXPECT_EQ(selectedName(), QStringLiteral("Bootstrap 3 copy 2"));

    // A selection of two rows is ignored.
    pane->setMarkdownThemeSelectionIndexSet({0, 1});
    EXPECT_EQ(selectedName(), QStringLiteral("Bootstrap 3 copy 2"));

    const QString sepia = dir.filePath(QStringLiteral("Sepia.css"));
    QFile file(sepia);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("body { color: #704214; } /* ü */\n");
    file.close();
    panelPath = sepia;
    pane->importMarkdownTheme();
    // Importing the same file a second time must not replace the first theme; it becomes "Sepia
    // 2", and its content keeps the non-ASCII letter.
    pane->importMarkdownTheme();
    EXPECT_EQ(selectedName(), QStringLiteral("Sepia 2"));
    EXPECT_EQ(pane->markdownThemes()[indexOf(QStringLiteral("Sepia 2"))]->themeContent(),
              QStringLiteral("body { color: #704214; } /* ü */\n"));

    // Opening for writing empties the file, and panelPath still points to it. The byte 0xff cannot
    // occur in UTF-8, so the next import has to fail.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xff\xfe broken");
    file.close();
    const int before = int(names().size());
    pane->importMarkdownTheme();
    // Comparing the whole list also shows that the steps before this one reported no error.
    EXPECT_EQ(errors, QList<qint64>{223});
    EXPECT_EQ(names().size(), before);
}

TEST_F(MarkdownPrefPaneTest, RenamesThatCannotBeFileNamesAreRefused) {
    pane->addMarkdownTheme();
    // An empty name, one already taken, two with a path separator and one that would make a hidden
    // file.
    const QString cases[] = {QString(), QStringLiteral("Bootstrap 3"), QStringLiteral("../evil"), QStringLiteral("a/b"),
                             QStringLiteral(".hidden")};
    for (const QString& name : cases) {
        rename(name);
        EXPECT_EQ(selectedName(), QStringLiteral("untitled")) << name.toStdString();
    }
    // One beep for each of the five refused names.
    EXPECT_EQ(beeps, 5);
    rename(QStringLiteral("Mine"));
    EXPECT_EQ(selectedName(), QStringLiteral("Mine"));
    EXPECT_EQ(defaults->markdownThemeName(), QStringLiteral("Mine"));
    pane->apply();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(filesOnDisk().contains(QStringLiteral("Mine.css")));
    // The refused rename to a taken name must not have cost the shipped theme its file.
    EXPECT_EQ(filesOnDisk().count(QStringLiteral("Bootstrap 3.css")), 1);
    EXPECT_FALSE(pane->applyButton()->isEnabled());
}

TEST_F(MarkdownPrefPaneTest, EditingRemovingAndRevert) {
    pane->apply(); // the shipped themes on disk
    const QStringList shipped = names();
    // The last row is chosen so that its removal forces the selection to move up: with n themes,
    // from index n - 1 to n - 2.
    pane->setMarkdownThemeSelectionIndexSet({int(shipped.size()) - 1});
    const QString last = selectedName();
    pane->markdownThemeTextView()->setPlainText(QStringLiteral("body { background: red; }"));
    // An edit in the text view reaches the manager's theme at once, before any Apply.
    EXPECT_EQ(manager->availableThemes().last()->themeContent(), QStringLiteral("body { background: red; }"));
    EXPECT_GE(previewReloads, 1);
    EXPECT_TRUE(pane->revertButton()->isEnabled());

    pane->removeMarkdownTheme();
    EXPECT_EQ(selectedName(), shipped[shipped.size() - 2]);
    EXPECT_EQ(filesOnDisk().size(), shipped.size()); // removed only at Apply

    pane->revert();
    EXPECT_EQ(names(), shipped);
    EXPECT_EQ(selectedName(), last); // the theme current before the first change
    EXPECT_NE(manager->availableThemes().last()->themeContent(), QStringLiteral("body { background: red; }"));
    EXPECT_FALSE(pane->applyButton()->isEnabled());

    pane->setMarkdownThemeSelectionIndexSet({indexOf(last)});
    pane->removeMarkdownTheme();
    pane->preferenceWindowWillClose(); // applies
    EXPECT_FALSE(filesOnDisk().contains(last + QStringLiteral(".css")));
}

TEST_F(MarkdownPrefPaneTest, RemovingTheOnlyThemeEmptiesTheEditorAndResetRestoresTheShippedThemes) {
    // Ends only because each removal leaves another theme selected while there is one; if that
    // stopped, this loop would run forever.
    while (!pane->markdownThemes().isEmpty())
        pane->removeMarkdownTheme();
    EXPECT_TRUE(pane->markdownThemeTextView()->toPlainText().isEmpty());
    pane->removeMarkdownTheme(); // nothing to remove: nothing happens
    pane->duplicateMarkdownTheme();
    pane->exportMarkdownTheme();
    EXPECT_TRUE(pane->markdownThemes().isEmpty());

    alertAnswer = 1001;
    pane->resetAllMarkdownTheme();
    EXPECT_TRUE(pane->markdownThemes().isEmpty());
    // Only the answer differs from the refused attempt above, so the themes come back because of
    // the confirmation.
    alertAnswer = 1000;
    pane->resetAllMarkdownTheme();
    EXPECT_EQ(alerts.last(), QStringLiteral("Are you sure you want to reset everything?"));
    EXPECT_FALSE(pane->markdownThemes().isEmpty());
    EXPECT_EQ(selectedName(), QStringLiteral("Bootstrap 3"));
    EXPECT_FALSE(pane->applyButton()->isEnabled());
}

TEST_F(MarkdownPrefPaneTest, ExportWritesTheCssAndReportsFailure) {
    panelPath = dir.filePath(QStringLiteral("out.css"));
    pane->exportMarkdownTheme();
    QFile file(panelPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // No theme is selected by hand here, so the file is compared with the first theme in the list.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), pane->markdownThemes()[0]->themeContent());
    // The parent folders do not exist and the export is not expected to create them, so writing
    // fails with 222.
    panelPath = dir.filePath(QStringLiteral("no/such/folder/out.css"));
    pane->exportMarkdownTheme();
    EXPECT_EQ(errors, QList<qint64>{222});
}
