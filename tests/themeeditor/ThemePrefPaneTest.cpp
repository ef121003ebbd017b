/*
 * Drives the theme pane through its public commands and checks what they leave behind: the list
 * and selection, the settings keys, the JSON files on disk and the logged alerts, errors and
 * events. Two modes shape most cases. Without an overriding theme in the settings the pane follows
 * the desktop and its preferred light and dark themes; with one, that theme is fixed. Built-in
 * themes have no file, so changing one writes a user theme and hides the original, while removing
 * one only hides it.
 */
#include "tests/themeeditor/ThemeEditorTestSupport.h"

#include "themes/SystemTheme.h"
#include "themes/UserTheme.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>

namespace {

// Used both as identifiers and as file names without the extension, which lets a test open a
// theme's file directly.
const QString kA = QStringLiteral("0A000000-0000-4000-8000-000000000000");
const QString kB = QStringLiteral("0B000000-0000-4000-8000-000000000000");

class ThemePrefPaneTest : public ThemePaneFixture {
protected:
    // Imitates the end of an edit in the list. The field carries the identifier of the theme it
    // was opened for, and the pane compares that with the theme it is about to rename, so both
    // properties must be set before the call.
    void rename(const QString& text) {
        QLineEdit field;
        field.setText(text);
        field.setProperty("tag", 1001);
        field.setProperty("representedObject", pane->selectedTheme()->identifier());
        pane->controlTextDidEndEditing(&field);
    }
    // Reads the stored setting and not the pane's list, so it shows what would survive a reload.
    QStringList hidden() const { return settings->stringArray(ThemeSettings::HiddenSystemThemesKey); }
};

} // namespace

TEST_F(ThemePrefPaneTest, ListsThemesByCodePointOrderOfNameAndIdentifier) {
    writeUserTheme(QStringLiteral("abc"), kA);
    writeUserTheme(QStringLiteral("Zed"), kB);
    const QString twinA = QStringLiteral("1A000000-0000-4000-8000-000000000000");
    // The twin with the higher identifier is written first, so the expected order below cannot
    // come from the order of writing.
    writeUserTheme(QStringLiteral("Twin"), QStringLiteral("1B000000-0000-4000-8000-000000000000"));
    writeUserTheme(QStringLiteral("Twin"), twinA);
    makePane();
    const QStringList all = names();
    // 13 built-in themes plus the four files written above.
    EXPECT_EQ(all.size(), 13 + 4);
    // Upper case sorts before lower case: Z is U+005A and a is U+0061. An order that ignores case
    // would put abc first.
    EXPECT_LT(all.indexOf(QStringLiteral("Zed")), all.indexOf(QStringLiteral("abc")));
    EXPECT_EQ(all.first(), QStringLiteral("CodeRunner"));
    const int twin = rowNamed(QStringLiteral("Twin"));
    // Equal names are ordered by identifier, 1A before 1B. rowNamed returns the first of the two,
    // so the other twin must be in the next row.
    EXPECT_EQ(pane->allThemes()[twin]->identifier(), twinA);
    EXPECT_EQ(pane->allThemes()[twin + 1]->name(), QStringLiteral("Twin"));
    // Following a light desktop, the preferred light theme is selected and edited.
    EXPECT_EQ(pane->selectedTheme()->identifier(), QStringLiteral("systemMaterialLight"));
    EXPECT_TRUE(pane->themeEditController()->isEnabled());
}

TEST_F(ThemePrefPaneTest, SubtitlesNameThePreferredThemesOnlyWhileFollowingTheSystem) {
    makePane();
    const int light = rowNamed(QStringLiteral("Material Light"));
    const int dark = rowNamed(QStringLiteral("Mojave Dark"));
    EXPECT_EQ(pane->subtitleForRow(light), QStringLiteral("Preferred Light"));
    EXPECT_EQ(pane->subtitleForRow(dark), QStringLiteral("Preferred Dark"));
    EXPECT_EQ(pane->subtitleForRow(rowNamed(QStringLiteral("Dusk"))), QString());

    // One theme both light and dark reads "Preferred Dark" and cannot be set as either.
    settings->setValue(ThemeSettings::LightThemeNameKey, QStringLiteral("systemDusk"));
    // With both keys on one theme the two subtitles compete for the same row, and the dark one is
    // expected to win.
    settings->setValue(ThemeSettings::DarkThemeNameKey, QStringLiteral("systemDusk"));
    EXPECT_EQ(pane->subtitleForRow(rowNamed(QStringLiteral("Dusk"))), QStringLiteral("Preferred Dark"));
    select(QStringLiteral("Dusk"));
    // Action states are brought up to date by this call, so it has to come after the selection and
    // before the checks.
    pane->menuNeedsUpdate(pane->optionsMenu());
    EXPECT_FALSE(pane->actionNamed(QStringLiteral("setPreferredTheme"))->isEnabled());

    // Storing an overriding theme is enough to switch to fixed mode. The preferred themes then
    // play no part, so no row has a subtitle and both commands that assign them disappear.
    settings->setValue(ThemeSettings::OverridingThemeNameKey, QStringLiteral("systemDusk"));
    for (int row = 0; row < pane->allThemes().size(); ++row)
        EXPECT_EQ(pane->subtitleForRow(row), QString());
    pane->menuNeedsUpdate(pane->optionsMenu());
    EXPECT_FALSE(pane->actionNamed(QStringLiteral("setPreferredTheme"))->isVisible());
    EXPECT_FALSE(pane->actionNamed(QStringLiteral("setPreferredDarkTheme"))->isVisible());
}

TEST_F(ThemePrefPaneTest, GearMenuTitlesAndEnabling) {
    makePane();
    select(QStringLiteral("Dusk"));
    // Titles and states depend on the selection at the time of the update, so the menu is
    // refreshed again after each change below.
    pane->menuNeedsUpdate(pane->optionsMenu());
    EXPECT_EQ(pane->actionNamed(QStringLiteral("renameTheme"))->text(), QStringLiteral("Rename “Dusk”"));
    EXPECT_EQ(pane->actionNamed(QStringLiteral("duplicateTheme"))->text(), QStringLiteral("Duplicate “Dusk”"));
    EXPECT_EQ(pane->actionNamed(QStringLiteral("removeTheme"))->text(), QStringLiteral("Remove “Dusk”…"));
    // The action carries the identifier as data, because the name in its title need not be unique.
    EXPECT_EQ(pane->actionNamed(QStringLiteral("removeTheme"))->data().toString(), QStringLiteral("systemDusk"));
    EXPECT_TRUE(pane->actionNamed(QStringLiteral("removeTheme"))->isEnabled());
    EXPECT_TRUE(pane->actionNamed(QStringLiteral("setPreferredTheme"))->isEnabled());
    // Nothing hidden and no user theme: nothing to reset.
    EXPECT_FALSE(pane->actionNamed(QStringLiteral("resetAll"))->isEnabled());

    // With no selection the titles lose the quoted name and the commands that need a theme are
    // disabled. Import stays enabled, since it needs none.
    pane->tableView()->clearSelection();
    ASSERT_EQ(pane->selectedTheme(), nullptr);
    pane->menuNeedsUpdate(pane->optionsMenu());
    EXPECT_EQ(pane->actionNamed(QStringLiteral("removeTheme"))->text(), QStringLiteral("Remove"));
    for (const char* command : {"renameTheme", "duplicateTheme", "removeTheme", "setPreferredTheme"})
        EXPECT_FALSE(pane->actionNamed(QString::fromLatin1(command))->isEnabled()) << command;
    EXPECT_TRUE(pane->actionNamed(QStringLiteral("importTheme"))->isEnabled());
    EXPECT_FALSE(pane->themeEditController()->isEnabled());

    // One hidden built-in gives Reset All something to restore, even though the loaded list has
    // not changed.
    settings->setValue(ThemeSettings::HiddenSystemThemesKey, QStringList{QStringLiteral("systemXcode")});
    pane->menuNeedsUpdate(pane->optionsMenu());
    EXPECT_TRUE(pane->actionNamed(QStringLiteral("resetAll"))->isEnabled());
}

TEST_F(ThemePrefPaneTest, ModePopUp) {
    makePane();
    select(QStringLiteral("Dusk"));
    // Choosing the mode already in effect must not write the key, or the pane would leave the
    // following mode.
    pane->switchMode(ThemePrefPaneController::FollowSystemTag); // already in effect
    EXPECT_FALSE(settings->contains(ThemeSettings::OverridingThemeNameKey));

    // Entering fixed mode stores the theme selected at that moment and keeps it selected.
    pane->switchMode(ThemePrefPaneController::FixedThemeTag);
    EXPECT_EQ(settings->string(ThemeSettings::OverridingThemeNameKey), QStringLiteral("systemDusk"));
    EXPECT_EQ(pane->selectedTheme()->name(), QStringLiteral("Dusk"));
    // In fixed mode every selection becomes the fixed theme.
    select(QStringLiteral("Monokai"));
    EXPECT_EQ(settings->string(ThemeSettings::OverridingThemeNameKey), QStringLiteral("systemMonokai"));

    // Going back removes the key altogether instead of storing an empty value. The selection then
    // jumps from Monokai to the preferred theme for the light desktop set up by the fixture.
    pane->switchMode(ThemePrefPaneController::FollowSystemTag);
    EXPECT_FALSE(settings->contains(ThemeSettings::OverridingThemeNameKey));
    EXPECT_EQ(pane->selectedTheme()->identifier(), QStringLiteral("systemMaterialLight"));

    // Fixed mode with nothing selected snaps back to following the system.
    pane->tableView()->clearSelection();
    // The pop-up is moved to the fixed entry by hand, as a click would do, so that the return to
    // index 0 is the work of switchMode.
    pane->modePopUpButton()->setCurrentIndex(1);
    pane->switchMode(ThemePrefPaneController::FixedThemeTag);
    EXPECT_EQ(pane->modePopUpButton()->currentIndex(), 0);
    EXPECT_FALSE(settings->contains(ThemeSettings::OverridingThemeNameKey));
}

TEST_F(ThemePrefPaneTest, PreviewNoticeIsShownOnceForAThemeThatIsNotPreferred) {
    makePane();
    // This is the preferred dark theme, so no notice is due although the desktop is light. The
    // wait of 300 ms is longer than the 0.2 second delay, otherwise an empty list would prove
    // nothing.
    select(QStringLiteral("Mojave Dark"));
    testsupport::processEvents(std::chrono::milliseconds(300));
    EXPECT_TRUE(alerts.isEmpty());
    select(QStringLiteral("Dusk"));
    EXPECT_TRUE(alerts.isEmpty()); // 0.2 seconds later
    ASSERT_TRUE(testsupport::waitUntil([this] { return !alerts.isEmpty(); }));
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Theme Preview | You are now previewing")));
    // The notice has to be remembered through the second preview callback; the first one then
    // keeps it from coming up again for Monokai.
    EXPECT_TRUE(previewShown);
    select(QStringLiteral("Monokai"));
    testsupport::processEvents(std::chrono::milliseconds(300));
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(ThemePrefPaneTest, NewThemeMenuRestoresAHiddenBuiltInAndCopiesAVisibleOne) {
    // Hidden before the pane exists, so the first load already leaves Dusk out.
    settings->setValue(ThemeSettings::HiddenSystemThemesKey, QStringList{QStringLiteral("systemDusk")});
    makePane();
    EXPECT_EQ(rowNamed(QStringLiteral("Dusk")), -1);
    QStringList titles;
    // The menu offers all 13 built-ins, hidden ones included, which is what makes it a way to
    // bring one back.
    for (QAction* action : pane->newThemeMenu()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"CodeRunner", "Dusk", "Material Light", "Mojave Dark", "Monokai", "One Dark",
                                   "Solarized Dark", "Solarized Light", "Spacegray", "Tomorrow", "Tomorrow Night",
                                   "Tomorrow Night 80s", "Xcode"}));
    auto item = [&](const QString& title) {
        for (QAction* action : pane->newThemeMenu()->actions())
            if (action->text() == title)
                return action;
        // The cast gives both return statements the same type, which the lambda's deduced return
        // type requires.
        return static_cast<QAction*>(nullptr);
    };
    // A hidden built-in is shown again under its own identifier, so no copy is made and no file
    // appears.
    pane->createNewThemeFromTemplate(item(QStringLiteral("Dusk")));
    EXPECT_EQ(pane->selectedTheme()->identifier(), QStringLiteral("systemDusk"));
    EXPECT_TRUE(hidden().isEmpty());
    EXPECT_TRUE(themeFiles().isEmpty());

    // Monokai is visible already, so the same command makes a user theme with a fresh identifier
    // and writes it to a file of that name.
    pane->createNewThemeFromTemplate(item(QStringLiteral("Monokai")));
    EXPECT_EQ(pane->selectedTheme()->name(), QStringLiteral("Monokai copy"));
    EXPECT_TRUE(QRegularExpression(kUUIDPattern).match(pane->selectedTheme()->identifier()).hasMatch());
    EXPECT_EQ(themeFiles(), QStringList{pane->selectedTheme()->identifier() + QStringLiteral(".json")});
    EXPECT_TRUE(events.contains(QStringLiteral("Theme New From Template: systemMonokai")));

    // Data that names no built-in theme must not lead to a file. The one counted below is the
    // Monokai copy.
    QAction bogus;
    bogus.setData(QStringLiteral("../../etc"));
    pane->createNewThemeFromTemplate(&bogus);
    EXPECT_EQ(themeFiles().size(), 1);
}

TEST_F(ThemePrefPaneTest, DuplicatingTwiceMakesTwoCopiesOfOneName) {
    makePane();
    select(QStringLiteral("Dusk"));
    pane->duplicateTheme();
    const QString first = pane->selectedTheme()->identifier();
    EXPECT_EQ(pane->selectedTheme()->name(), QStringLiteral("Dusk copy"));
    // Duplicating moves the selection to the copy, so the original has to be selected again. Names
    // are compared whole, so "Dusk" does not find "Dusk copy".
    select(QStringLiteral("Dusk"));
    pane->duplicateTheme();
    // The second copy gets no number. The two are told apart by identifier, and with that by file
    // name.
    EXPECT_EQ(pane->selectedTheme()->name(), QStringLiteral("Dusk copy"));
    EXPECT_NE(pane->selectedTheme()->identifier(), first);
    EXPECT_EQ(names().count(QStringLiteral("Dusk copy")), 2);
    EXPECT_EQ(themeFiles().size(), 2);
    EXPECT_EQ(events.count(QStringLiteral("Theme Duplicate: systemDusk")), 2);
}

TEST_F(ThemePrefPaneTest, RenameCases) {
    writeUserTheme(QStringLiteral("Mine"), kA);
    makePane();
    select(QStringLiteral("Mine"));
    struct Case {
        QString text;
        QString stored;
    };
    // One code point but two UTF-16 units. After 99 letters, a cut at 100 units would split the
    // pair; the expected name keeps the first face whole and drops the second, giving 100 code
    // points in 101 units.
    const QString face = QString::fromUcs4(U"\U0001F600");
    const Case cases[] = {
        {QString(), QStringLiteral("Mine")},                              // empty: kept
        {QStringLiteral("Mine"), QStringLiteral("Mine")},                 // same: kept
        {QString(150, QLatin1Char('x')), QString(100, QLatin1Char('x'))}, // cut to 100
        {QString(99, QLatin1Char('y')) + face + face, QString(99, QLatin1Char('y')) + face}, // no half character
        {QStringLiteral("Renamed"), QStringLiteral("Renamed")},
    };
    // The cases run in order on one theme, so each starts from the name the last one left. The two
    // that expect "Mine" must come before the first real rename.
    for (const Case& c : cases) {
        rename(c.text);
        EXPECT_EQ(pane->selectedTheme()->name(), c.stored) << c.text.toStdString();
        // Read back from disk, because the pane's own object would show the new name even if it
        // had not been saved.
        EXPECT_EQ(UserTheme::initWithContentsOf(themesPath + QLatin1Char('/') + kA + QStringLiteral(".json"))->name(),
                  c.stored == QStringLiteral("Mine") ? QStringLiteral("Mine") : c.stored);
    }
    // A field for another theme is ignored.
    QLineEdit other;
    // This field claims to belong to kB while kA is selected, as when the selection moves before
    // an edit ends. The name from the last case must stay.
    other.setText(QStringLiteral("Nope"));
    other.setProperty("tag", 1001);
    other.setProperty("representedObject", kB);
    pane->controlTextDidEndEditing(&other);
    EXPECT_EQ(pane->selectedTheme()->name(), QStringLiteral("Renamed"));
}

TEST_F(ThemePrefPaneTest, RenamingOrSavingABuiltInMakesAUserThemeInItsPlace) {
    // All three keys point to Dusk, so the test can see that each of them is moved to the theme
    // that replaces it.
    settings->setValue(ThemeSettings::OverridingThemeNameKey, QStringLiteral("systemDusk"));
    settings->setValue(ThemeSettings::LightThemeNameKey, QStringLiteral("systemDusk"));
    settings->setValue(ThemeSettings::DarkThemeNameKey, QStringLiteral("systemDusk"));
    makePane();
    ASSERT_EQ(pane->selectedTheme()->identifier(), QStringLiteral("systemDusk"));
    editBackground(0x111111);
    EXPECT_TRUE(pane->applyButton()->isEnabled());
    pane->apply();
    // The replacement keeps the name Dusk but has an identifier of its own. A key still holding
    // systemDusk would refer to a theme that is now hidden.
    const QString id = pane->selectedTheme()->identifier();
    EXPECT_TRUE(QRegularExpression(kUUIDPattern).match(id).hasMatch());
    EXPECT_EQ(pane->selectedTheme()->name(), QStringLiteral("Dusk"));
    EXPECT_EQ(hidden(), QStringList{QStringLiteral("systemDusk")});
    for (const QString& key : {ThemeSettings::OverridingThemeNameKey, ThemeSettings::LightThemeNameKey,
                               ThemeSettings::DarkThemeNameKey})
        EXPECT_EQ(settings->string(key), id) << key.toStdString();
    EXPECT_EQ(themeFiles(), QStringList{id + QStringLiteral(".json")});
    EXPECT_FALSE(pane->applyButton()->isEnabled());
    // The event is logged with the identifier of the built-in that was edited, not with that of
    // the new user theme.
    EXPECT_EQ(events.last(), QStringLiteral("Theme Save User Edits: systemDusk"));

    // Renaming a built-in does the same under the new name.
    select(QStringLiteral("Monokai"));
    settings->setValue(ThemeSettings::OverridingThemeNameKey, QStringLiteral("systemMonokai"));
    rename(QStringLiteral("My Monokai"));
    EXPECT_EQ(pane->selectedTheme()->name(), QStringLiteral("My Monokai"));
    EXPECT_TRUE(hidden().contains(QStringLiteral("systemMonokai")));
    EXPECT_EQ(settings->string(ThemeSettings::OverridingThemeNameKey), pane->selectedTheme()->identifier());
}

TEST_F(ThemePrefPaneTest, AFailedSaveKeepsTheEdits) {
    makePane();
    select(QStringLiteral("Dusk"));
    editBackground(0x123456);
    // The directory provider now returns nothing, so there is no place to write the file.
    themesUnavailable = true;
    pane->apply();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(pane->themeEditController()->hasChanges());
    EXPECT_EQ(pane->themeEditController()->managedTheme()->backgroundColor(), ThemeColor::fromHexValue(0x123456));
    // The built-in may be hidden only once its replacement is stored. Hiding it first would lose
    // the theme from the list when the save fails.
    EXPECT_TRUE(hidden().isEmpty());
    // The provider is asked again, so the same edits go through on the second attempt without
    // being made anew.
    themesUnavailable = false;
    pane->apply();
    EXPECT_FALSE(pane->themeEditController()->hasChanges());
}

TEST_F(ThemePrefPaneTest, SelectingAnotherRowSavesPendingEditsSilently) {
    writeUserTheme(QStringLiteral("Mine"), kA);
    makePane();
    select(QStringLiteral("Mine"));
    editBackground(0x0000ff);
    select(QStringLiteral("Dusk"));
    // The preview notice for Dusk may or may not have come up by now, so an alert as such is
    // allowed; only a question about discarding is ruled out.
    EXPECT_TRUE(alerts.isEmpty() || !alerts.first().contains(QStringLiteral("discard")));
    const auto saved = UserTheme::initWithContentsOf(themesPath + QLatin1Char('/') + kA + QStringLiteral(".json"));
    EXPECT_EQ(saved->backgroundColor(), ThemeColor::fromHexValue(0x0000ff));
    // The list must hold the new colour as well as the file, or selecting the theme again would
    // bring back the old one.
    EXPECT_EQ(pane->allThemes()[rowNamed(QStringLiteral("Mine"))]->backgroundColor(), ThemeColor::fromHexValue(0x0000ff));
}

TEST_F(ThemePrefPaneTest, RevertAfterASaveGoesBackToTheSavedTheme) {
    writeUserTheme(QStringLiteral("Mine"), kA);
    makePane();
    select(QStringLiteral("Mine"));
    // Green is saved by apply, red by the rename, and blue is never saved. Reverting must
    // therefore end at red, the colour of the last save of either kind.
    editBackground(0x00ff00);
    pane->apply();
    editBackground(0xff0000);
    rename(QStringLiteral("Mine 2")); // saves everything, colour included
    editBackground(0x0000ff);
    alertAnswer = 1001; // Cancel
    pane->revert();
    EXPECT_EQ(pane->themeEditController()->managedTheme()->backgroundColor(), ThemeColor::fromHexValue(0x0000ff));
    alertAnswer = 1000; // Discard
    // Reverting puts a different object in place instead of changing the edited one. The manager
    // must switch to that object too, or it would go on showing the discarded colours.
    const auto before = pane->themeEditController()->managedTheme();
    pane->revert();
    const auto after = pane->themeEditController()->managedTheme();
    EXPECT_NE(after, before);
    EXPECT_EQ(after->backgroundColor(), ThemeColor::fromHexValue(0xff0000));
    EXPECT_EQ(after->name(), QStringLiteral("Mine 2"));
    EXPECT_FALSE(pane->themeEditController()->hasChanges());
    EXPECT_EQ(manager->currentTheme(), after);
}

TEST_F(ThemePrefPaneTest, RemoveCases) {
    // The name sorts after every built-in, the last of which is Xcode, so this theme has the last
    // row.
    writeUserTheme(QStringLiteral("Zzz last"), kA);
    makePane();
    // The preferred themes are refused while following the system.
    select(QStringLiteral("Material Light"));
    pane->removeTheme();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.last(), QStringLiteral("Unable to remove “Material Light” because it is the preferred light "
                                            "theme. | To reassign, choose a new theme then click on the gear button "
                                            "and select “Set As Light Theme”."));
    select(QStringLiteral("Mojave Dark"));
    pane->removeTheme();
    EXPECT_TRUE(alerts.last().startsWith(QStringLiteral("Unable to remove “Mojave Dark” because it is the preferred dark")));
    // A refused theme stays in the list, even though the alert was answered with the confirming
    // value.
    EXPECT_GE(rowNamed(QStringLiteral("Mojave Dark")), 0);

    // A built-in is hidden after a confirmation without information; the next row is selected.
    select(QStringLiteral("Dusk"));
    // Taken before the removal, since the rows below move up by one afterwards.
    const QString after = pane->allThemes()[rowNamed(QStringLiteral("Dusk")) + 1]->name();
    pane->removeTheme();
    EXPECT_EQ(alerts.last(), QStringLiteral("Are you sure you want to remove “Dusk”? | "));
    EXPECT_EQ(rowNamed(QStringLiteral("Dusk")), -1);
    // Only the setting changes here. That can be reversed, which is why the question carries no
    // warning, unlike the one for a user theme below.
    EXPECT_EQ(hidden(), QStringList{QStringLiteral("systemDusk")});
    EXPECT_EQ(pane->selectedTheme()->name(), after);
    EXPECT_TRUE(pane->themeEditController()->isEnabled());

    // The last row: its file goes, the row before it is selected.
    select(QStringLiteral("Zzz last"));
    // The last row has no successor, so the selection falls back to the one above it, at index
    // size - 2.
    const QString before = pane->allThemes()[pane->allThemes().size() - 2]->name();
    pane->removeTheme();
    EXPECT_EQ(alerts.last(), QStringLiteral("Are you sure you want to remove “Zzz last”? | You can’t undo this action."));
    EXPECT_TRUE(themeFiles().isEmpty());
    EXPECT_EQ(pane->selectedTheme()->name(), before);

    // Cancelled: nothing happens. In fixed mode a preferred theme may go.
    alertAnswer = 1001;
    select(QStringLiteral("Monokai"));
    pane->removeTheme();
    EXPECT_GE(rowNamed(QStringLiteral("Monokai")), 0);
    alertAnswer = 1000;
    select(QStringLiteral("Material Light"));
    // Material Light becomes the fixed theme. It was refused at the start of the test, and the
    // change of mode alone makes its removal possible.
    pane->switchMode(ThemePrefPaneController::FixedThemeTag);
    pane->removeTheme();
    EXPECT_EQ(rowNamed(QStringLiteral("Material Light")), -1);
}

TEST_F(ThemePrefPaneTest, RemoveIsRefusedForTheOnlyTheme) {
    QStringList all;
    // Collects the other 12 built-ins for the hidden list, so that Dusk is the one theme left.
    for (const SystemTheme::Class& c : ThemeManager::systemThemeClasses())
        if (c.identifier() != QStringLiteral("systemDusk"))
            all << c.identifier();
    settings->setValue(ThemeSettings::HiddenSystemThemesKey, all);
    // Fixed mode keeps the rule for preferred themes out of play, so the refusal can only be due
    // to Dusk being the last one.
    settings->setValue(ThemeSettings::OverridingThemeNameKey, QStringLiteral("systemDusk"));
    makePane();
    ASSERT_EQ(names(), QStringList{QStringLiteral("Dusk")});
    pane->menuNeedsUpdate(pane->optionsMenu());
    EXPECT_FALSE(pane->actionNamed(QStringLiteral("removeTheme"))->isEnabled());
    // Called directly, past the disabled action: the command has to refuse by itself, and without
    // an alert.
    pane->removeTheme();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(names(), QStringList{QStringLiteral("Dusk")});
}

TEST_F(ThemePrefPaneTest, ImportTwiceAndAFileThatIsNoTheme) {
    makePane();
    select(QStringLiteral("Dusk"));
    // The export goes beside the Themes folder and not into it, so themeFiles() counts imports
    // alone.
    panelPath = dir.filePath(QStringLiteral("Dusk.json"));
    pane->exportTheme();
    EXPECT_TRUE(panels.last().endsWith(QStringLiteral("Dusk.json")));
    ASSERT_TRUE(QFile::exists(panelPath));
    EXPECT_EQ(events.last(), QStringLiteral("Theme Import Export: Export"));

    // An import never takes over the identifier in the file. The same file read twice gives two
    // themes, and with the built-in that makes three named Dusk.
    pane->importTheme();
    const QString first = pane->selectedTheme()->identifier();
    pane->importTheme();
    EXPECT_NE(pane->selectedTheme()->identifier(), first);
    EXPECT_EQ(names().count(QStringLiteral("Dusk")), 3);
    EXPECT_EQ(themeFiles().size(), 2);
    const auto imported = pane->selectedTheme();
    // The identifier is the one permitted difference, so it is copied into the exported data
    // before the two JSON texts are compared.
    EXPECT_EQ(imported->themeInfo().toJSON(), [&] {
        ThemeInfo exported = *ThemeInfo::readFile(dir.filePath(QStringLiteral("Dusk.json")));
        exported.identifier = imported->identifier();
        return exported.toJSON();
    }());

    QFile bad(dir.filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(R"({"name":"x","identifier":"y","appColors":{},"syntaxColors":{}})"); // no options
    bad.close();
    panelPath = bad.fileName();
    pane->importTheme();
    // The file is valid JSON but lacks a required part. It is reported once and nothing is stored.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(themeFiles().size(), 2);

    // An empty path stands for a closed panel, and the import ends without writing anything.
    panelPath.clear(); // cancelled
    pane->importTheme();
    EXPECT_EQ(themeFiles().size(), 2);
}

TEST_F(ThemePrefPaneTest, ExportNamesAreOneFileNameComponent) {
    // A slash becomes a dash, so "../../x" turns into "..-..-x" and stays a single component.
    // Names of just two dots or just spaces leave nothing usable and become "Theme".
    const QPair<QString, QString> cases[] = {
        {QStringLiteral("Dusk"), QStringLiteral("Dusk.json")},
        {QStringLiteral("../../x"), QStringLiteral("..-..-x.json")},
        {QStringLiteral(".."), QStringLiteral("Theme.json")},
        {QStringLiteral("  "), QStringLiteral("Theme.json")},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(ThemePrefPaneController::exportFileName(name), file) << name.toStdString();
}

TEST_F(ThemePrefPaneTest, ResetAllLeavesTheBuiltInsAndFollowsTheSystem) {
    writeUserTheme(QStringLiteral("Mine"), kA);
    // One built-in hidden and one user theme added: 13 - 1 + 1 = 13. The count is the same before
    // and after the reset, so the checks for Xcode and for the files are what tell the two states
    // apart.
    settings->setValue(ThemeSettings::HiddenSystemThemesKey, QStringList{QStringLiteral("systemXcode")});
    makePane();
    select(QStringLiteral("Mine"));
    pane->switchMode(ThemePrefPaneController::FixedThemeTag);
    alertAnswer = 1001;
    pane->resetAll();
    EXPECT_EQ(names().size(), 13);
    alertAnswer = 1000;
    pane->resetAll();
    EXPECT_EQ(alerts.last(), QStringLiteral("Are you sure you want to reset everything? | All custom themes will be "
                                            "erased and changes to the default themes will be reverted. You can’t "
                                            "undo this action."));
    EXPECT_EQ(names().size(), 13);
    EXPECT_GE(rowNamed(QStringLiteral("Xcode")), 0);
    EXPECT_TRUE(themeFiles().isEmpty());
    // Fixed mode was on before, so the reset must also drop the overriding theme, after which the
    // preferred light theme is selected.
    EXPECT_EQ(pane->modePopUpButton()->currentIndex(), 0);
    EXPECT_EQ(pane->selectedTheme()->identifier(), QStringLiteral("systemMaterialLight"));
}

TEST_F(ThemePrefPaneTest, ClosingTheWindowSavesAndClearsTheEditor) {
    makePane();
    select(QStringLiteral("Dusk"));
    editBackground(0x222222);
    // During editing the manager's current theme is the very object in the editor, although the
    // settings still prefer Material Light. That is how the edits show at once.
    EXPECT_EQ(manager->currentTheme(), pane->themeEditController()->managedTheme());
    // Closing stores the pending edit of the built-in as one user theme, then empties the editor
    // and ends the preview, so the manager falls back to the preferred theme.
    pane->preferenceWindowWillClose();
    EXPECT_EQ(themeFiles().size(), 1);
    EXPECT_EQ(pane->themeEditController()->managedTheme(), nullptr);
    EXPECT_EQ(manager->currentTheme()->identifier(), QStringLiteral("systemMaterialLight"));
}
