/*
 * Exercises the theme editing pane, its advanced sheet and its colour wells by playing the user's
 * part: a widget is put into a state, its handler is called by hand, and the outcome is read from
 * the managed theme, a palette or the saved file. The pane tests start from a user theme written
 * to disk and selected. Edits land in the theme held in memory, and the saved file is checked
 * after pane->apply(). The colour well test needs no pane, but it uses the process-wide appearance
 * and colour dialog, so it resets the scheme and closes the dialog when done.
 */
#include "tests/themeeditor/ThemeEditorTestSupport.h"

#include "themeeditor/ThemeEditAdvancedWindowController.h"
#include "themeeditor/ThemeEditOutlineCellView.h"
#include "themes/LexicalClass.h"
#include "themes/UserTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTreeView>

namespace {

// Used both to write the theme and to build its file name in savedInfo(), so the two must stay the
// same.
const QString kId = QStringLiteral("0A000000-0000-4000-8000-000000000000");

class ThemeEditControllerTest : public ThemePaneFixture {
protected:
    // The order matters: the theme is written before the pane is built and can then be selected by
    // name. The counter is connected last, so announcements raised by building the pane and
    // selecting the theme are not counted.
    void SetUp() override {
        ThemePaneFixture::SetUp();
        writeUserTheme(QStringLiteral("Mine"), kId);
        makePane();
        select(QStringLiteral("Mine"));
        editor = pane->themeEditController();
        QObject::connect(manager.get(), &ThemeManager::ApplicationThemeDidChangeNotification, manager.get(),
                         [this] { ++announcements; });
    }
    // Reads the file again on every call, so it shows what was really saved and not what the
    // editor holds. The result is dereferenced directly, so the file must exist and be readable.
    ThemeInfo savedInfo() const {
        return *ThemeInfo::readFile(themesPath + QLatin1Char('/') + kId + QStringLiteral(".json"));
    }
    // Borrowed from the pane and set in SetUp() once the pane exists; not owned here.
    ThemeEditController* editor = nullptr;
    // Theme change announcements since the end of SetUp(). Tests compare exact totals, so an added
    // edit shifts the later expectations.
    int announcements = 0;
};

} // namespace

TEST_F(ThemeEditControllerTest, OwnColourBoxWritesAndRemovesTheEntry) {
    ThemeEditOutlineCellView* cell = editor->cellForKey(QStringLiteral("Keyword"));
    ASSERT_NE(cell, nullptr);
    // Taken before the box is ticked: the new entry must start from the colour already on show, so
    // ticking alone leaves the look unchanged.
    const ThemeColor shown = editor->managedTheme()->colorForLexicalClass(QStringLiteral("Keyword"));
    EXPECT_FALSE(cell->checkbox()->isChecked());
    EXPECT_TRUE(cell->colorWell()->isHidden());
    EXPECT_EQ(cell->title()->toolTip(), QStringLiteral("Keyword"));

    // Setting the box and calling the handler must together announce once; the exact count below
    // would catch a double announcement.
    cell->checkbox()->setChecked(true);
    editor->syntaxCheckboxValueDidChange(cell->checkbox());
    EXPECT_EQ(editor->managedTheme()->themeInfo().syntaxColors.value(QStringLiteral("Keyword")), shown);
    EXPECT_FALSE(cell->colorWell()->isHidden());
    EXPECT_TRUE(editor->hasChanges());
    EXPECT_EQ(announcements, 1);

    // A child inherits the new colour; its own well refuses a colour while it has none of its own.
    cell->colorWell()->setColor(ThemeColor::fromHexValue(0xabcdef));
    // The colour goes into the entry for Keyword. Keyword.Type has no entry, so its lookup falls
    // back to the parent and gives 0xabcdef as well.
    editor->syntaxColorWellValueDidChange(cell->colorWell());
    EXPECT_EQ(editor->managedTheme()->colorForLexicalClass(QStringLiteral("Keyword.Type")),
              ThemeColor::fromHexValue(0xabcdef));
    ThemeEditOutlineCellView* child = editor->cellForKey(QStringLiteral("Keyword.Type"));
    ASSERT_NE(child, nullptr);
    // The title is drawn in the resolved colour, inherited or not: 0xabcdef splits into red 0xab,
    // green 0xcd and blue 0xef.
    EXPECT_EQ(child->title()->palette().color(QPalette::WindowText), QColor(0xab, 0xcd, 0xef));
    child->colorWell()->setColor(ThemeColor::fromHexValue(0x010101));
    // The handler puts the well back to the inherited 0xabcdef, so the rejected 0x010101 is
    // neither shown nor stored.
    editor->syntaxColorWellValueDidChange(child->colorWell());
    EXPECT_EQ(child->colorWell()->color(), ThemeColor::fromHexValue(0xabcdef));
    EXPECT_FALSE(editor->managedTheme()->themeInfo().syntaxColors.contains(QStringLiteral("Keyword.Type")));

    // The file is read after both applies, so the entry's arrival and its removal are each proved
    // on disk and not just in memory.
    pane->apply();
    EXPECT_TRUE(savedInfo().syntaxColors.contains(QStringLiteral("Keyword")));
    cell->checkbox()->setChecked(false);
    editor->syntaxCheckboxValueDidChange(cell->checkbox());
    pane->apply();
    EXPECT_FALSE(savedInfo().syntaxColors.contains(QStringLiteral("Keyword")));
}

TEST_F(ThemeEditControllerTest, MainWellsAndOptions) {
    // Set straight on the theme so that the background edit has a fixed style to undo. With the
    // style back at automatic, the light 0xfafafa makes isDark() false.
    editor->managedTheme()->setStyle(ThemeStyle::dark);
    editBackground(0xfafafa);
    EXPECT_EQ(editor->managedTheme()->style(), ThemeStyle::automatic);
    EXPECT_FALSE(editor->managedTheme()->isDark());
    EXPECT_EQ(editor->outlineView()->palette().color(QPalette::Base),
              editor->managedTheme()->editorBackgroundColor().toQColor());
    EXPECT_FALSE(editor->backgroundColorWell()->allowsTransparency());
    EXPECT_TRUE(editor->currentLineColorWell()->allowsTransparency());

    auto* well = editor->selectionColorWell();
    well->setColor(ThemeColor::fromHexValue(0x336699));
    editor->themeColorWellValueDidChange(well);
    EXPECT_EQ(editor->managedTheme()->selectedTextBackgroundColor(), ThemeColor::fromHexValue(0x336699));

    // This sets the option on the editor, not on the theme. The handler takes no argument and
    // carries the editor's value over to the theme.
    editor->setAllowsSidebarVibrancy(true);
    editor->themeOptionCheckboxValueDidChange();
    EXPECT_TRUE(editor->managedTheme()->allowsSidebarVibrancy());
    // One announcement each for the background, the selection colour and the sidebar option.
    EXPECT_EQ(announcements, 3);

    // Without a theme nothing is edited.
    editor->clearTheme();
    // The earlier edits were not applied, yet hasChanges() is false below: clearing the theme
    // drops the pending state, and this edit must not bring it back.
    editBackground(0x000000);
    EXPECT_EQ(announcements, 3);
    EXPECT_FALSE(editor->hasChanges());
}

TEST_F(ThemeEditControllerTest, ExpandedRowsAreKeptByKey) {
    editor->view();
    // Key and index convert both ways. An unknown key gives an invalid index, so a remembered key
    // with no matching row can be detected.
    const QModelIndex keyword = editor->itemForPersistentObject(QStringLiteral("Keyword"));
    ASSERT_TRUE(keyword.isValid());
    EXPECT_EQ(editor->persistentObjectForItem(keyword), QStringLiteral("Keyword"));
    EXPECT_FALSE(editor->itemForPersistentObject(QStringLiteral("No.Such.Type")).isValid());
    // The double action toggles: this call expands the row and the later one with the same index
    // collapses it. Reusing the index after the switch to another theme relies on the switch
    // leaving the outline's rows in place.
    editor->outlineViewDoubleAction(keyword);
    EXPECT_EQ(editor->expandedKeys(), QStringList{QStringLiteral("Keyword")});
    select(QStringLiteral("Dusk"));
    EXPECT_EQ(editor->expandedKeys(), QStringList{QStringLiteral("Keyword")});
    editor->outlineViewDoubleAction(keyword);
    // An invalid index, as from a double click outside the rows, must be accepted and expand
    // nothing.
    editor->outlineViewDoubleAction(QModelIndex());
    EXPECT_TRUE(editor->expandedKeys().isEmpty());
}

TEST_F(ThemeEditControllerTest, AdvancedSheetAbortRestoresTheBackupAndSaveKeepsTheEdits) {
    // Kept for an identity check: aborting puts a different theme object in place instead of
    // undoing the edits on this one, so code that holds the old theme must fetch it again.
    const auto original = editor->managedTheme();
    // The runner takes the place of showing the dialog: it gets the sheet, makes the edits and
    // returns the response that decides between restoring and keeping. The cast below is unchecked
    // and relies on the sheet being the advanced controller.
    editor->setSheetRunner([](QDialog* sheet) {
        auto* advanced = static_cast<ThemeEditAdvancedWindowController*>(sheet);
        advanced->themeStylePopUpButton()->setCurrentIndex(2);
        advanced->themeStyleMenuDidChange();
        return ThemeEditAdvancedWindowController::AbortResponse;
    });
    editor->showAdvancedSettings();
    EXPECT_NE(editor->managedTheme(), original);
    EXPECT_EQ(editor->managedTheme()->style(), ThemeStyle::automatic);
    // The manager and the editor must both move to the restored object, or later edits would go to
    // a theme that is not the current one.
    EXPECT_EQ(manager->currentTheme(), editor->managedTheme());
    EXPECT_FALSE(editor->hasChanges());

    // Re-choosing the style already set counts as a change.
    editor->setSheetRunner([](QDialog* sheet) {
        auto* advanced = static_cast<ThemeEditAdvancedWindowController*>(sheet);
        advanced->themeStyleMenuDidChange();
        return ThemeEditAdvancedWindowController::OkResponse;
    });
    QStringList recorded;
    // Installed after the aborted run, so the single recorded event belongs to the confirmed one.
    editor->setEventTracker([&](const QString& name, const QString&) { recorded << name; });
    editor->showAdvancedSettings();
    EXPECT_TRUE(editor->hasChanges());
    EXPECT_EQ(recorded, QStringList{QStringLiteral("Theme Apply Advanced Edits")});
}

TEST_F(ThemeEditControllerTest, AdvancedRowsTitlesAndColumns) {
    ThemeEditAdvancedWindowController* advanced = editor->advancedController();
    // The controller is used directly, without running the sheet. It shares the editor's theme,
    // which is why edits made in its table can be checked through editor->managedTheme() further
    // down.
    advanced->setTheme(editor->managedTheme());
    // Identifiers are the keys for data() and selectTab(), while the labels checked next are the
    // visible text; both follow tab order.
    EXPECT_EQ(advanced->tabIdentifiers(), (QStringList{"general", "sidebar", "snippetsList", "editor", "assistant",
                                                       "options"}));
    QStringList labels;
    for (int i = 0; i < advanced->tabView()->count(); ++i)
        labels << advanced->tabView()->tabText(i);
    EXPECT_EQ(labels, (QStringList{"General", "Sidebar", "Snippets List", "Editor", "Assistant", "Options"}));

    // Rows per tab: colours (C) and headers (H).
    const QPair<const char*, const char*> shapes[] = {
        {"general", "CCCCCCC"},           {"sidebar", "CC"},
        {"snippetsList", "CCHCCCCCC"},    {"editor", "CCCCCCCHCCCCCCHCCCCCHCCC"},
        {"assistant", "CCCCHCC"},         {"options", "OOOO"},
    };
    // Turns a tab's rows into one letter each, with O for options, and compares the string.
    // "CCHCCCCCC" means two colours, a header and six more colours. C is the fallback, so a new
    // kind of row would count as a colour until it gets its own case.
    for (const auto& [tab, shape] : shapes) {
        QString got;
        for (const ThemeEditAdvancedItem& item : advanced->data().value(QString::fromLatin1(tab)))
            got += isGroupItem(item) ? QLatin1Char('H')
                   : std::holds_alternative<ThemeEditAdvancedOptionItem>(item) ? QLatin1Char('O')
                                                                                : QLatin1Char('C');
        EXPECT_EQ(got, QString::fromLatin1(shape)) << tab;
    }
    // The three names must match the three H letters in the editor shape above, in the same order.
    QStringList groups;
    for (const auto& item : advanced->data().value(QStringLiteral("editor")))
        if (isGroupItem(item))
            groups << displayName(item);
    EXPECT_EQ(groups, (QStringList{"Tags", "Fragment Tabs", "Toolbar"}));

    using D = ThemeDefinition;
    // Titles are not a plain split of the definition's name: "Segment" becomes "tab" in one and
    // stays "segment" in another, and qualifiers move into brackets at the end.
    const QPair<D, const char*> titles[] = {
        {D::mouseOverInactiveSegmentBackground, "Inactive segment background (mouse-over)"},
        {D::activeSegmentText, "Active tab text"},
        {D::assistantSelectionUnemphasized, "Assistant selection (unemphasized)"},
        {D::toolbarStandaloneBackground, "Toolbar background (standalone window)"},
        {D::controlAccent, "Control accent"},
    };
    for (const auto& [definition, title] : titles)
        EXPECT_EQ(ThemeEditAdvancedDefinitionItem{definition}.displayName(), QString::fromUtf8(title));

    // Option rows need no second column, so it is hidden and the first one grows by 70, from 311
    // to 381. Going from options to sidebar also proves that the hidden column comes back.
    QHeaderView* header = advanced->tableView()->horizontalHeader();
    advanced->selectTab(QStringLiteral("options"));
    EXPECT_EQ(header->sectionSize(0), 381);
    EXPECT_TRUE(advanced->tableView()->isColumnHidden(1));
    EXPECT_EQ(advanced->columnTitle(ThemeEditAdvancedWindowController::SettingColumn),
              QStringLiteral("User Interface Option"));
    advanced->selectTab(QStringLiteral("sidebar"));
    EXPECT_EQ(header->sectionSize(0), 311);
    EXPECT_FALSE(advanced->tableView()->isColumnHidden(1));
    EXPECT_EQ(advanced->columnTitle(ThemeEditAdvancedWindowController::ValueColumn), QStringLiteral("Color"));

    // A use box stores the colour shown, and unchecking removes the entry.
    auto* use = advanced->cellWidget(0, ThemeEditAdvancedWindowController::UseColumn)->findChild<QCheckBox*>();
    ASSERT_NE(use, nullptr);
    EXPECT_FALSE(use->isChecked());
    const ThemeColor shown = editor->managedTheme()->color(D::sidebarBackground);
    use->setChecked(true);
    advanced->themeOverrideCheckboxValueDidChange(use);
    EXPECT_EQ(editor->managedTheme()->themeInfo().appColors.value(QStringLiteral("sidebarBackground")), shown);
    use->setChecked(false);
    advanced->themeOverrideCheckboxValueDidChange(use);
    EXPECT_FALSE(editor->managedTheme()->themeInfo().appColors.contains(QStringLiteral("sidebarBackground")));
    // The entry is gone again, as at the start, yet this still counts as a change: the flag
    // records that edits were made and does not compare the theme with its first state.
    EXPECT_TRUE(advanced->hasChanges());

    // Hints follow the selection.
    advanced->tableView()->selectRow(0);
    EXPECT_TRUE(advanced->hintLabel()->text().startsWith(QStringLiteral("Background color for the sidebar")));
    // Setting a theme, even the same one, starts a new editing session and clears the flag.
    advanced->setTheme(editor->managedTheme());
    EXPECT_FALSE(advanced->hasChanges());
}

TEST(ThemeEditorColorWell, CompactRingsLeaveTheSwatchInside) {
    // The scheme is shared by the whole process, so it is fixed here for known colours and set to
    // NoPreference once the ring checks are done.
    SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::Light);
    ThemeEditorColorWell well;
    well.resize(40, 20);
    EXPECT_EQ(well.swatchRect().height(), 20 - 10); // plain well, inset 5
    well.setUseMiniStyle(true);
    // An inset of 5 on each side of the 40 by 20 well leaves 40 - 10 = 30 by 20 - 10 = 10.
    EXPECT_EQ(well.swatchRect(), QRectF(5, 5, 30, 10));
    // Ring colours are held by the well and renewed here. A change of scheme alone leaves the old
    // ones in place, as the appearance name below shows.
    well.refreshColorsForAppearance();
    EXPECT_EQ(well.borderOuterBorderColor(), QColor::fromRgbF(0.69f, 0.69f, 0.69f));
    SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::Dark);
    EXPECT_EQ(well.colorAppearanceName(), QStringLiteral("aqua")); // only on the next drawing
    well.refreshColorsForAppearance();
    EXPECT_EQ(well.borderOuterBorderColor(), QColor::fromRgbF(50 / 255.0f, 50 / 255.0f, 50 / 255.0f));
    SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::NoPreference);

    // The colour is taken only on confirmation; an opaque well drops the alpha.
    int changes = 0;
    QObject::connect(&well, &ThemeEditorColorWell::valueChanged, [&] { ++changes; });
    // Must come before activate(), which sets up the shared dialog's alpha option for the well
    // being opened.
    well.setAllowsTransparency(false);
    well.activate();
    EXPECT_TRUE(well.isActive());
    EXPECT_FALSE(ThemeEditorColorWell::sharedColorDialog()->testOption(QColorDialog::ShowAlphaChannel));
    // Choosing a colour in the dialog is only a preview, so no signal is sent until accept(). The
    // alpha of 100 then becomes 255 because this well is opaque.
    ThemeEditorColorWell::sharedColorDialog()->setCurrentColor(QColor(1, 2, 3, 100));
    EXPECT_EQ(changes, 0);
    ThemeEditorColorWell::sharedColorDialog()->accept();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(well.color().toQColor().alpha(), 255);
    EXPECT_FALSE(well.isActive());
    // A second well, with transparency left at its default, must get the alpha option back; the
    // first well's setting may not linger in the shared dialog.
    ThemeEditorColorWell other;
    other.activate();
    EXPECT_TRUE(ThemeEditorColorWell::sharedColorDialog()->testOption(QColorDialog::ShowAlphaChannel));
    // Ends the session before the local well goes out of scope.
    ThemeEditorColorWell::sharedColorDialog()->reject();
}

// A theme's desktop colours are shown as the theme draws them: a dark theme whose background is
// the desktop's control background reads dark in the editor, even when it is chosen straight
// after a light theme on a light desktop, before the windows have taken the dark look.
TEST_F(ThemeEditControllerTest, ADarkThemeBuiltOnDesktopColoursIsShownDarkWhateverCameBefore) {
    // The same checks run after two different themes, so colours left over from the previous
    // selection would show up as a failure.
    for (const QString& before : {QStringLiteral("Material Light"), QStringLiteral("Monokai")}) {
        select(before);
        select(QStringLiteral("Mojave Dark"));
        // Stops here if the theme is not dark, since the limits below mean nothing otherwise.
        // Lightness runs from 0 to 1, and limits are used instead of exact values because desktop
        // colours vary: backgrounds stay under 0.3, text above 0.7.
        ASSERT_TRUE(editor->managedTheme()->isDark());
        EXPECT_LT(editor->outlineView()->palette().color(QPalette::Base).lightnessF(), 0.3) << before.toStdString();
        EXPECT_LT(editor->colorsBox()->palette().color(QPalette::Window).lightnessF(), 0.3) << before.toStdString();
        EXPECT_GT(editor->colorsBox()->palette().color(QPalette::WindowText).lightnessF(), 0.7) << before.toStdString();
        // Outline titles carry their own palette, so they are checked apart from the box around
        // the wells.
        ThemeEditOutlineCellView* plain = editor->cellForKey(QStringLiteral("Generic"));
        ASSERT_NE(plain, nullptr);
        EXPECT_GT(plain->title()->palette().color(QPalette::WindowText).lightnessF(), 0.7) << before.toStdString();
    }
}
