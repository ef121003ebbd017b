// The smart-group sheet and its rows, and the icon picker.
#include "QuilleryKit/UI/Views/PopoverHelpButton.h"
#include "QuilleryKit/UI/Views/VibrantSearchField.h"
#include "browser/QYSidebarViewController.h"
#include "browser/UI/ChangeIconViewModel.h"
#include "browser/UI/ChangeIconWindowController.h"
#include "browser/UI/QYAddSmartGroupWindowController.h"
#include "browser/UI/QYPredicateEditor.h"
#include "tests/browser/BrowserTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QSpinBox>

#include <gtest/gtest.h>

using platform::Predicate;
using Relative = QYDateRelativeRowTemplate;

namespace {

// Parses with the key paths the rows offer. A failure is recorded without stopping the test, and
// the caller gets a default Predicate, so look for this message first when later expectations fail
// too. Callers take predicateFormat() of the result, which keeps expected strings independent of
// how the test spells them.
Predicate parse(const QString& format) {
    Predicate::ParseError error;
    const auto predicate = Predicate::fromFormat(format, QYPredicateEditorRows::keyPaths(), &error);
    EXPECT_TRUE(predicate) << format.toStdString() << ": " << error.toString().toStdString();
    return predicate.value_or(Predicate());
}

} // namespace

TEST(SmartGroupRowsTest, RelativeDatesUseEachUnitsFactorBothWays) {
    // 2 days ↔ 172802 s, and every unit by its factor.
    EXPECT_EQ(Relative::timeIntervalFromBase(2, 2), 172802);
    // The index is the unit number the row's pop-up uses, so 2 means days. A day counts as 86401
    // seconds here, which is why 2 days give 172802 and not 172800.
    const double factors[] = {61, 3601, 86401, 604801, 2627425, 31536001};
    for (int unit = 0; unit < 6; ++unit) {
        EXPECT_EQ(Relative::timeIntervalFromBase(unit, 3), 3 * factors[unit]) << unit;
        // Both outputs start at -1, a value no correct answer has, so a call that writes nothing
        // fails the checks below.
        qint64 count = -1;
        int found = -1;
        Relative::getBase(&count, &found, 3 * factors[unit]);
        EXPECT_EQ(count, 3) << unit;
        EXPECT_EQ(found, unit);
    }
    // Unit 6 lies just past the last factor and yields 0 instead of reading beyond the table.
    EXPECT_EQ(Relative::timeIntervalFromBase(6, 3), 0);
    qint64 count = 7;
    int unit = 1;
    Relative::getBase(&count, &unit, 0); // 0 of the largest unit
    EXPECT_EQ(count, 0);
    EXPECT_EQ(unit, 5);
    Relative::getBase(&count, &unit, 90000); // no factor divides: untouched
    EXPECT_EQ(count, 0);
    // The count pointer may be null. Nothing is compared here: the call only has to return.
    Relative::getBase(nullptr, &unit, 61);
    // What the row shows for such an interval: the nearest whole count of the largest unit that
    // fits, never "0 minutes".
    EXPECT_EQ(Relative::displayedBase(90000), qMakePair(qint64(1), 2));
    // An exact multiple is shown as it is: 2 × 86401 = 172802. The 90000 above is about 1.04 days
    // and so rounds to 1.
    EXPECT_EQ(Relative::displayedBase(172802), qMakePair(qint64(2), 2));
}

TEST(SmartGroupRowsTest, EveryRowTemplateRoundTripsThroughTheSheet) {
    // One sheet takes all the cases in turn, so each new predicate must fully replace the rows of
    // the one before it.
    QYAddSmartGroupWindowController sheet;
    const QString cases[] = {
        "title CONTAINS[cd] \"swift\"",
        "localizedCategory BEGINSWITH[cd] \"Work\"",
        "isGist == \"Yes\"",
        "githubUsername ENDSWITH[cd] \"cat\"",
        "ANY tags.title ==[cd] \"ios\"",
        "ANY parts.content CONTAINS[cd] \"import\"",
        "tagsCount >= 2",
        "dateCreated < CAST(722000000.000000, \"NSDate\")",
        "canonicalDateModified > CAST(CAST(now(), \"NSNumber\") - 172802, \"NSDate\")",
        "dateCreated < CAST(CAST(now(), \"NSNumber\") - 90000, \"NSDate\")",
        "title CONTAINS[cd] \"a\" AND NOT (partsCount == 1 OR attachmentsCount != 0)",
    };
    for (const QString& text : cases) {
        // The sheet writes its predicate in the canonical spelling, so the case is brought to that
        // form first. Comparing with the raw text would also test spacing and number formats.
        const QString canonical = parse(text).predicateFormat();
        EXPECT_TRUE(sheet.setPredicateString(canonical)) << text.toStdString();
        EXPECT_EQ(sheet.predicateString(), canonical) << text.toStdString();
        EXPECT_TRUE(sheet.parseNote().isEmpty());
    }
}

TEST(SmartGroupRowsTest, ARelativeDateRowShowsCountAndUnitAndWritesWhatTheUserChose) {
    QYAddSmartGroupWindowController sheet;
    ASSERT_TRUE(sheet.setPredicateString(
        parse("dateCreated > CAST(CAST(now(), \"NSNumber\") - 172802, \"NSDate\")").predicateFormat()));
    // value(0) gives null for an empty list, so a missing row ends the test at the assertion
    // instead of being dereferenced.
    QYPredicateEditor::ConditionRow* row = sheet.predicateEditor()->conditionRows().value(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->countField()->value(), 2);
    EXPECT_EQ(row->unitPopUp()->currentIndex(), 2);
    EXPECT_EQ(row->operatorPopUp()->currentText(), "is in the last");

    // An interval no factor divides shows 1 day and is kept as stored until the row changes.
    const QString odd =
        parse("dateCreated < CAST(CAST(now(), \"NSNumber\") - 90000, \"NSDate\")").predicateFormat();
    ASSERT_TRUE(sheet.setPredicateString(odd));
    // The row is fetched again because the sheet has taken another predicate since; the earlier
    // pointer is not relied on.
    row = sheet.predicateEditor()->conditionRows().value(0);
    EXPECT_EQ(row->countField()->value(), 1);
    EXPECT_EQ(row->operatorPopUp()->currentText(), "is not in the last");
    EXPECT_EQ(sheet.predicateString(), odd);
    // Only the count changes. The unit stays at the days the row displayed, so the stored 90000
    // gives way to 3 × 86401 = 259203, and the operator remains "<".
    row->countField()->setValue(3);
    EXPECT_EQ(sheet.predicateString(), "dateCreated < CAST(CAST(now(), \"NSNumber\") - 259203, \"NSDate\")");

    // Building a row by hand: Date created, is in the last, 2, days.
    row->chooseKeyPath("canonicalDateModified");
    // "matches" is the operator's key, not its title. For a date it reads "is in the last" and is
    // written as ">" against now minus the interval, since a recent date is later than that
    // moment.
    row->chooseOperator("matches");
    row->countField()->setValue(2);
    row->unitPopUp()->setCurrentIndex(2);
    EXPECT_EQ(sheet.predicateString(),
              "canonicalDateModified > CAST(CAST(now(), \"NSNumber\") - 172802, \"NSDate\")");
}

TEST(SmartGroupSheetTest, ResetNameOkAndAStringThatDoesNotParse) {
    QYAddSmartGroupWindowController sheet;
    sheet.resetPredicateAndTitle();
    EXPECT_EQ(sheet.predicateString(), parse("title CONTAINS ''").predicateFormat());
    // After a reset the name is null, not merely empty, and OK stays disabled until there is a
    // name or the sheet is in assistant mode.
    EXPECT_TRUE(sheet.predicateName().isNull());
    EXPECT_FALSE(sheet.okButtonEnabled());
    sheet.setAssistantPredicateEditor(true);
    EXPECT_TRUE(sheet.okButtonEnabled());
    // Assistant mode is switched off again so that the rest of the test runs on the ordinary
    // sheet.
    sheet.setAssistantPredicateEditor(false);

    // A stored string outside the grammar (or no row can show) opens reset, with a note.
    for (const QString& stored : {QString("SUBQUERY(parts, $p, $p.note == 'x').@count > 0"),
                                  QString("folderUUID == \"F1\""), QString("title CONTAINS[cd]")}) {
        // A refusal is more than a false return: the sheet falls back to the default condition, so
        // it never shows rows left from an earlier predicate.
        EXPECT_FALSE(sheet.setPredicateString(stored)) << stored.toStdString();
        EXPECT_FALSE(sheet.parseNote().isEmpty());
        EXPECT_EQ(sheet.predicateString(), parse("title CONTAINS ''").predicateFormat());
    }

    // The typed name goes with OK even while the field is being edited.
    sheet.smartGroupNameField()->setText("Recent");
    sheet.completeAndAdd();
    EXPECT_EQ(sheet.result(), 1);
    EXPECT_EQ(sheet.predicateName(), "Recent");
    EXPECT_TRUE(QYPredicateEditorRows::isOneValueTransformer(1));
    EXPECT_FALSE(QYPredicateEditorRows::isOneValueTransformer(2));
    EXPECT_FALSE(QYPredicateEditorRows::isOneValueTransformer(QVariant()));
}

TEST(SmartGroupSheetTest, TheHelpButtonExplainsSmartGroupsButNotTheAssistantsList) {
    QYAddSmartGroupWindowController sheet;
    // A child widget reports isVisible() only while its window is shown, so the checks on the
    // button need this call.
    sheet.show();
    PopoverHelpButton* help = sheet.helpButton();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_FALSE(help->helpText().isEmpty());
    help->click();
    ASSERT_NE(help->popover(), nullptr);
    EXPECT_TRUE(help->popover()->isVisible());
    help->popover()->hide();
    sheet.setAssistantPredicateEditor(true);
    EXPECT_FALSE(help->isVisible());
}

TEST(SmartGroupSheetTest, OkRefusesAConditionTooLongToReadBack) {
    QYAddSmartGroupWindowController sheet;
    ASSERT_TRUE(sheet.setPredicateString(
        parse("title CONTAINS[cd] \"a\" AND title CONTAINS[cd] \"b\"").predicateFormat()));
    const auto rows = sheet.predicateEditor()->conditionRows();
    ASSERT_EQ(rows.size(), 2);
    // Each field holds what a field can; quotes are escaped when written, so the two together
    // make a text longer than the reader takes.
    const auto type = [](QLineEdit* field, const QString& text) {
        // setText() does not emit textEdited, so the signal is sent by hand to make the row see
        // the change as typing.
        field->setText(text);
        emit field->textEdited(text);
    };
    for (auto* row : rows)
        type(row->textField(), QString(row->textField()->maxLength(), QLatin1Char('"')));
    sheet.smartGroupNameField()->setText("Quotes");
    sheet.completeAndAdd();
    // Refusing leaves the result at 0 and the rows in place, which lets the same row pointers be
    // edited again below.
    EXPECT_EQ(sheet.result(), 0);
    EXPECT_TRUE(sheet.parseNote().contains("too long")) << sheet.parseNote().toStdString();

    // Shortened, it is taken.
    type(rows.first()->textField(), "x");
    // A thousand quotes still need escaping, so passing here shows that the length caused the
    // refusal, not the quotes themselves.
    type(rows.last()->textField(), QString(1000, QLatin1Char('"')));
    sheet.completeAndAdd();
    EXPECT_EQ(sheet.result(), 1);
}

TEST(SmartGroupSheetTest, CancellingAnUnreadableGroupKeepsItsStoredString) {
    browsertest::FixtureStore fixture;
    QYSidebarViewController sidebar;
    sidebar.setCrashedInLastSessionProvider([] { return false; });
    sidebar.show();
    sidebar.loadContent();
    const auto group = sidebar.categoryNodeWithUUID(browsertest::SmartGroup, false);
    group->setPredicateString("SUBQUERY(parts, $p, $p.note == 'x').@count > 0");
    QAction edit;
    // The action carries the node as its data; editSmartGroup() and duplicate() are both handed
    // this same action.
    edit.setData(QVariant::fromValue(group));
    sidebar.editSmartGroup(&edit);
    // editSmartGroup() returns while the sheet is still open, so the test can drive the controller
    // directly.
    ASSERT_TRUE(sidebar.smartGroupController());
    EXPECT_FALSE(sidebar.smartGroupController()->parseNote().isEmpty());
    sidebar.editSmartGroup(&edit); // one sheet at a time
    sidebar.smartGroupController()->cancel();
    // Pending events are run before the group is read, so that work queued by closing the sheet
    // cannot change it afterwards.
    testsupport::processEvents();
    EXPECT_EQ(group->predicateString(), "SUBQUERY(parts, $p, $p.note == 'x').@count > 0");

    // OK stores what the sheet shows, and a duplicate keeps the predicate.
    sidebar.editSmartGroup(&edit);
    // The new sheet is waited for, and the assertion guards the call through the controller on the
    // next line.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sidebar.smartGroupController() != nullptr; }));
    sidebar.smartGroupController()->completeAndAdd();
    testsupport::processEvents();
    // The stored string could not be shown, so the sheet opened with the default condition, and OK
    // overwrites the string with it. Only cancelling preserves the original.
    EXPECT_EQ(group->predicateString(), parse("title CONTAINS ''").predicateFormat());
    sidebar.duplicate(&edit);
    ASSERT_EQ(sidebar.smartGroupsNode()->childNodes().size(), 2);
    EXPECT_EQ(sidebar.smartGroupsNode()->childNodes()[1]->title(), "Swift gists copy");
    EXPECT_EQ(sidebar.smartGroupsNode()->childNodes()[1]->predicateString(), group->predicateString());
}

TEST(SmartGroupRowsTest, SeparatorsFollowTheirIndexesAndSkipThoseBeyondThePopup) {
    const QStringList ops{"is", "is not", "begins with", "ends with", "contains"};
    // An index names the item the separator follows, counted in the original list: 1 puts an empty
    // string after "is not" and 3 puts one after "ends with", unaffected by the separator already
    // inserted.
    EXPECT_EQ(QYPredicateEditorRowTemplate::separatedItems(ops, {1, 3}),
              QStringList({"is", "is not", "", "begins with", "ends with", "", "contains"}));
    // The indexes need not be sorted. 9 is past the five items and is dropped, while 0 still puts
    // a separator after "is".
    EXPECT_EQ(QYPredicateEditorRowTemplate::separatedItems(ops, {9, 0}),
              QStringList({"is", "", "is not", "begins with", "ends with", "contains"}));
    const QVariantMap dictionary = QYPredicateEditorRows::formattingDictionaryFromLocalizations(
        QYPredicateEditorRows::keyPathDisplayNames());
    EXPECT_EQ(dictionary.value("%[dateCreated]@ %[is less than]@ %@").toString(),
              "%[Date created]@ %[is earlier than]@ %@");
    EXPECT_EQ(dictionary.value("%[dateCreated]@ %[matches]@ %@ %[days]@").toString(),
              "%[Date created]@ %[is in the last]@ %@ %[days]@");
    // A relative date needs its unit, so the operator has no entry in the form without one.
    EXPECT_FALSE(dictionary.contains("%[dateCreated]@ %[matches]@ %@"));
}

TEST(ChangeIconTest, TheCatalogueIsFilteredByNameAndThePickerEndsWithItsCodes) {
    const QByteArray json = R"({"version": 1, "compatibility": "1", "symbols": {
        "objects": ["folder", "doc", "missing.symbol"], "weather": ["cloud", "sun.max"], "home": []}})";
    // The callback decides whether a symbol name can be used; names it rejects are left out of
    // their section.
    const ChangeIconSymbolsRepository repository = ChangeIconSymbolsRepository::fromJSON(
        json, [](const QString& name) { return name != "missing.symbol"; });
    using S = ChangeIconSymbolsRepository::Section;
    EXPECT_EQ(repository.symbols().value(S::objects), QStringList({"folder", "doc"}));
    // A section listed with no symbols is kept in the repository, unlike one the JSON does not
    // mention. The model below then leaves such an empty section out of what it shows.
    EXPECT_TRUE(repository.symbols().contains(S::home));
    EXPECT_FALSE(repository.symbols().contains(S::math));
    EXPECT_TRUE(
        ChangeIconSymbolsRepository::fromJSON("{\"symbols\": {}}", [](const QString&) { return true; })
            .symbols()
            .isEmpty());

    ChangeIconViewModel model(repository);
    model.reload(false);
    EXPECT_EQ(model.shownSections(), QList<S>({S::objects, S::weather}));
    // The search takes effect at once, without another reload(), and sections with no match
    // disappear.
    model.setSearchString("clo");
    EXPECT_EQ(model.shownSections(), QList<S>({S::weather}));
    EXPECT_EQ(model.shownSymbols(), QStringList({"cloud"}));
    model.setSearchString("Clo"); // as typed, case-sensitive
    EXPECT_TRUE(model.shownSymbols().isEmpty());

    // The bundled catalogue: sixteen sections, all drawable.
    EXPECT_EQ(ChangeIconSymbolsRepository::shared().symbols().size(), 16);

    ChangeIconWindowController picker;
    picker.setSelectedSymbolName(QString("folder"));
    picker.dismissWindow();
    // Presetting a symbol does not count as a choice, so dismissing at this point is a cancel.
    EXPECT_EQ(picker.result(), ChangeIconWindowController::CancelledReturnCode);
    // Rows count the section headers as well as the symbols, so the row is looked up and not
    // computed from the symbol's position.
    const int row = picker.viewModel()->rowForSymbol("tag");
    ASSERT_GE(row, 0);
    picker.didSelectItemAtRow(row);
    picker.didSelectItemAtRow(0); // a header picks nothing
    // Selecting the header keeps the earlier pick, so dismissing now returns 1 and not the cancel
    // code.
    EXPECT_EQ(picker.selectedSymbolName(), QString("tag"));
    picker.dismissWindow();
    EXPECT_EQ(picker.result(), 1);
}
