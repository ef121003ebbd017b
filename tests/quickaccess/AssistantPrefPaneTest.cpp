// The Assistant pane of the preferences window.
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/Preferences/ShortcutRecorder.h"
#include "browser/UI/QYAddSmartGroupWindowController.h"
#include "platform/appkit/SheetQueue.h"
#include "quickaccess/QYAssistantPrefPaneController.h"
#include "tests/common/TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using Pane = QYAssistantPrefPaneController;

namespace {

// Puts the settings into a known state, builds the pane in a window and records what the pane asks
// of the program. The hooks only append to one list, so tests can compare both which calls were
// made and their order.
struct PaneFixture {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    QStringList calls;
    // Read by the hook each time it is called, so a test can grant or withdraw the permission
    // while the pane is open.
    bool trusted = false;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Pane* pane = nullptr;

    PaneFixture() {
        settings.setShowMenubarIcon(true);
        settings.setHideDockIcon(false);
        settings.setAssistantPrimaryAction(1);
        settings.setAssistantSecondaryAction(2);
        settings.setAssistantDefaultSnippetsMode(0);
        // Delivers the changes made above before the pane exists. Otherwise the pane could react
        // to them, and the list of calls would not start empty.
        settle();
        Pane::Hooks hooks;
        hooks.addMenubarIcon = [this] { calls.append("add icon"); };
        hooks.removeMenubarIcon = [this] { calls.append("remove icon"); };
        hooks.applyDockIconPolicy = [this](bool hide) { calls.append(hide ? "hide dock" : "show dock"); };
        hooks.isAppTrustedForAccessibility = [this] { return trusted; };
        hooks.requestAccessibilityAccessIfNeeded = [this] { calls.append("request access"); };
        pane = new Pane(hooks, window.get());
        window->resize(600, 400);
        window->show();
    }
    ~PaneFixture() {
        // The window goes first, so the resets below take place without it.
        window.reset();
        settings.setShowMenubarIcon(true);
        settings.setHideDockIcon(false);
        settings.setAssistantPrimaryAction(1);
        settings.setAssistantSecondaryAction(2);
        settings.setAssistantDefaultSnippetsMode(0);
        settle();
    }
    // Changes to the settings reach the pane through the event loop. Tests call this between a
    // change and the check of its effect.
    static void settle() { testsupport::processEvents(std::chrono::milliseconds(60)); }
    // Null when no sheet is open, so a test can also check that none appeared.
    QDialog* sheet() const { return platform::SheetQueue::currentSheet(window.get()); }
};

} // namespace

TEST(AssistantPrefPane, IdentityAndActionNotes) {
    PaneFixture f;
    EXPECT_EQ(f.pane->viewIdentifier(), "QYAssistantPrefPaneController");
    EXPECT_EQ(f.pane->toolbarItemLabel(), "Assistant");
    EXPECT_FALSE(f.pane->toolbarItemImage().isNull());
    // Both must be false for this to hold: the pane has a fixed size.
    EXPECT_FALSE(f.pane->hasResizableWidth() || f.pane->hasResizableHeight());
    EXPECT_TRUE(f.pane->smartGroupController()->isAssistantPredicateEditor());

    struct Case {
        quint64 primary, secondary;
        QString primaryNote, secondaryNote;
    };
    // The order matters. The last row's code 9 has no note, so its expected primary text is the
    // one left by the row before it.
    const QList<Case> cases{
        {2, 1, "Open selected snippet in main window", "Copy selected snippet to clipboard"},
        {1, 3, "Copy selected snippet to clipboard", "Paste selected snippet to active app"},
        // A code without a note leaves the field as it was.
        {9, 3, "Copy selected snippet to clipboard", "Paste selected snippet to active app"},
    };
    // Two rows use code 3, which pastes; without the permission that would open the alert.
    f.trusted = true;
    for (const auto& c : cases) {
        f.settings.setAssistantPrimaryAction(c.primary);
        f.settings.setAssistantSecondaryAction(c.secondary);
        f.settle();
        EXPECT_EQ(f.pane->primaryAction()->text(), c.primaryNote) << c.primary;
        EXPECT_EQ(f.pane->optionAction()->text(), c.secondaryNote) << c.secondary;
    }
}

TEST(AssistantPrefPane, IconOffTurnsHideDockOffAndDisablesWhatNeedsTheIcon) {
    PaneFixture f;
    f.settings.setAssistantDefaultSnippetsMode(1);
    f.settings.setHideDockIcon(true);
    f.settle();
    EXPECT_TRUE(f.pane->hideDockIconCheckBox()->isChecked());
    EXPECT_TRUE(f.pane->editPredicate()->isEnabled());
    EXPECT_TRUE(f.pane->menubarShortcutRecorder()->isEnabled());
    // Changing the snippets mode calls no hook, so the dock setting alone shows up.
    EXPECT_EQ(f.calls, QStringList{"hide dock"});

    f.calls.clear();
    f.pane->showMenubarIconCheckBox()->click();
    f.settle();
    // The second round is for the follow-up change: turning the icon off makes the pane clear the
    // hide-dock setting, and that change has to be delivered in its turn.
    f.settle();
    EXPECT_FALSE(f.settings.showMenubarIcon());
    EXPECT_FALSE(f.settings.hideDockIcon());
    EXPECT_FALSE(f.pane->hideDockIconCheckBox()->isChecked());
    // The dock icon is brought back because, with both icons hidden, the program would have no
    // visible icon left.
    EXPECT_EQ(f.calls, (QStringList{"remove icon", "show dock"}));
    EXPECT_FALSE(f.pane->menubarShortcutRecorder()->isEnabled());
    EXPECT_FALSE(f.pane->editPredicate()->isEnabled());
    // Only the Edit button is disabled. The chosen mode is kept, which is why Edit can come back
    // later without a new choice.
    EXPECT_TRUE(f.pane->assistantDefaultOptionCustom()->isChecked());

    // Custom mode with the icon hidden: Edit comes back with the icon.
    f.calls.clear();
    f.pane->showMenubarIconCheckBox()->click();
    f.settle();
    // The hide-dock setting is not restored along with the icon: no dock call is recorded.
    EXPECT_EQ(f.calls, QStringList{"add icon"});
    EXPECT_TRUE(f.pane->editPredicate()->isEnabled());
    EXPECT_TRUE(f.pane->menubarShortcutRecorder()->isEnabled());

    // The radio buttons store their tag.
    f.pane->assistantDefaultOptionLatest()->click();
    EXPECT_EQ(f.settings.assistantDefaultSnippetsMode(), 0);
    EXPECT_TRUE(f.pane->assistantDefaultOptionLatest()->isChecked());
    EXPECT_FALSE(f.pane->assistantDefaultOptionCustom()->isChecked());
    // Edit needs both conditions, the icon shown and the custom mode chosen. Here the icon is on,
    // but the mode is now "latest".
    EXPECT_FALSE(f.pane->editPredicate()->isEnabled());
}

TEST(AssistantPrefPane, PasteWithoutTrustAlerts) {
    PaneFixture f;
    f.settings.setAssistantSecondaryAction(3);
    f.settle();
    // Exactly one request: the access is asked for through the hook in addition to the alert.
    EXPECT_EQ(f.calls, QStringList{"request access"});
    QDialog* alert = f.sheet();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->objectName(), "accessibilityAlert");
    // The sheet is known only as a QDialog, so it is converted to reach the message box's texts.
    // The check that follows stops the test if it is something else.
    auto* box = qobject_cast<QMessageBox*>(alert);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Accessibility Access Required");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_TRUE(box->informativeText().startsWith(
        "Quillery requires accessibility permissions in order to paste content into the active app.\n\n"));
    EXPECT_TRUE(box->informativeText().contains("X11"));
    // Closes the alert, so that the later check for no sheet cannot find this one.
    alert->done(0);
    f.settle();

    // With the permission (keys can be posted): neither.
    f.calls.clear();
    f.trusted = true;
    // Takes the secondary action off pasting first, so that the primary action set next is the
    // only one that pastes. This also shows that both settings are watched.
    f.settings.setAssistantSecondaryAction(1);
    f.settle();
    f.settings.setAssistantPrimaryAction(3);
    f.settle();
    EXPECT_TRUE(f.calls.isEmpty());
    EXPECT_EQ(f.sheet(), nullptr);
}

TEST(AssistantPrefPane, PredicateSheetStoresOnlyOnOK) {
    PaneFixture f;
    f.settings.setAssistantDefaultSnippetsCustomPredicateString(QStringLiteral("title CONTAINS 'a'"));
    f.settings.setAssistantDefaultSnippetsSortMethod(3);
    QYAddSmartGroupWindowController* sheet = f.pane->smartGroupController();
    // Passes a text through an editor of the same kind and returns it in the form that editor
    // writes. Comparing such forms ignores differences of notation that the editor introduces by
    // itself.
    const auto format = [](const QString& text) {
        QYAddSmartGroupWindowController probe;
        probe.setAssistantPredicateEditor(true);
        EXPECT_TRUE(probe.setPredicateString(text)) << text.toStdString();
        return probe.predicateString();
    };

    // Cancel: nothing stored, the sheet reset, and the next opening starts from the stored one.
    f.pane->editAssistantDefaultSnippetsPredicate();
    ASSERT_TRUE(sheet->isVisible());
    // Opening the sheet loads both the stored sort method and the stored predicate.
    EXPECT_EQ(sheet->sortMethod(), 3);
    EXPECT_EQ(sheet->predicateString(), format("title CONTAINS 'a'"));
    sheet->setPredicateString(QStringLiteral("title CONTAINS 'b'"));
    sheet->setSortMethod(1);
    sheet->cancel();
    f.settle();
    // Compared with the raw text, not the editor's form: cancelling must leave the stored string
    // untouched, not even rewritten.
    EXPECT_EQ(f.settings.assistantDefaultSnippetsCustomPredicateString(), "title CONTAINS 'a'");
    EXPECT_EQ(f.settings.assistantDefaultSnippetsSortMethod(), 3);
    // Cancelling leaves an empty title rule in the sheet, so the abandoned 'b' cannot turn up at
    // the next opening.
    EXPECT_EQ(sheet->predicateString(), format("title CONTAINS ''"));
    f.pane->editAssistantDefaultSnippetsPredicate();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->predicateString(), format("title CONTAINS 'a'"));

    // OK: the sheet's predicate and sort method are stored.
    sheet->setPredicateString(QStringLiteral("title CONTAINS 'c'"));
    sheet->setSortMethod(2);
    sheet->completeAndAdd();
    f.settle();
    // On OK it is the editor's own form that is stored, so the expected text goes through the
    // probe too.
    EXPECT_EQ(f.settings.assistantDefaultSnippetsCustomPredicateString(), format("title CONTAINS 'c'"));
    EXPECT_EQ(f.settings.assistantDefaultSnippetsSortMethod(), 2);
    // Removes the custom predicate again, since the fixture's destructor does not reset it.
    f.settings.setAssistantDefaultSnippetsCustomPredicateString(std::nullopt);
}
