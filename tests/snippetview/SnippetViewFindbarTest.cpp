/*
 * Drives the find bars of the snippet editor, the Markdown preview and the read-only code view
 * through real widgets, then reads back matches, focus, text and menu state. The keyboard tests
 * share a fixture that shows a controller, selects a Markdown snippet and waits for an active
 * window, because keys are sent to whatever widget holds the focus. Selection, searching, page
 * loading and window activation finish later than the calls that start them, so the tests poll
 * with waitUntil before relying on a result. The tests of the preview's bar alone replace the
 * controller with a recording delegate. The tests that change the theme hold a guard object that
 * puts the earlier one back.
 */
#include "platform/appkit/Command.h"
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/QYThemeCompliantScrollView.h"
#include "platform/appkit/TextFinder.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"
#include "markdown/UI/QYMarkdownFindbarView.h"
#include "markdown/UI/QYMarkdownView.h"
#include "snippetview/Preview/QYPreviewFindController.h"
#include "snippetview/Preview/SnippetPreviewViewController.h"
#include "snippetview/QYSnippetViewController.h"
#include "tests/snippetview/SnippetViewTestSupport.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace snippetviewtest;

namespace {

// Stands in for the controller as the bar's delegate. Finds are kept in the order they arrive,
// each with its direction, so a test can compare the whole sequence and notice a surplus or
// missing call.
class RecordingOwner : public QObject, public QYMarkdownFindbarViewDelegate {
public:
    void findbarViewFind(QYMarkdownFindbarView*, const QString& text, bool backwards) override {
        finds.append({text, backwards});
    }
    void findbarViewDidFinish(QYMarkdownFindbarView*) override { ++finished; }
    QList<std::pair<QString, bool>> finds;
    int finished = 0;
};

// Sends the key straight to the field, so it works on a bar that was never shown and has no focus.
// sendEvent returns after the event is handled, which lets the event live on the stack.
void pressEscape(QWidget* field) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
}

void showController(QYSnippetViewController& controller) {
    // An empty handler drops whatever the controller hands over to be stored, so edits made by a
    // test go no further.
    controller.setSnippetStoreHandler([](const QYSnippetList&) {});
    controller.resize(700, 500);
    controller.show();
}

QYSnippet::Ptr makeMarkdownSnippet(const QString& title) {
    const QYSnippet::Ptr snippet = makeSnippet(title, 1, 3);
    // The language is what makes the snippet eligible for the preview; makeSnippet's own choice is
    // replaced on the first part, the one part asked for here.
    snippet->parts().first()->setLanguage(QYLanguage::languageWithIdentifier(QStringLiteral("MarkdownLexer")));
    return snippet;
}

// Fixes the theme for a test and gives back the one in force before.
class FixedTheme {
public:
    // The earlier override is optional: an empty value means no theme was forced, and the
    // destructor passes that same empty value back rather than naming a theme.
    FixedTheme() : m_previous(Theme::themeManager().overridingThemeName()) {}
    ~FixedTheme() { apply(m_previous); }
    void use(const QString& identifier) { apply(identifier); }

private:
    static void apply(const std::optional<QString>& identifier) {
        // The name is set before the notification goes out, so that observers asking for the
        // current theme while handling it get the new one.
        Theme::themeManager().setOverridingThemeName(identifier);
        Theme::themeManager().postThemeDidChangeNotification(false);
    }
    std::optional<QString> m_previous;
};

// A snippet view in an active window, its editor or its preview holding the focus, and its find
// bars worked by keys alone.
class FindBarKeys : public ::testing::Test {
protected:
    // Must equal what makeSnippet produces for one part with three lines. The match positions the
    // tests expect, 0 to 2, come from the three occurrences of "print" here.
    static constexpr const char* Text = "print(0, 0)\nprint(0, 1)\nprint(0, 2)\n";

    void SetUp() override {
        registerDefaultUserDefaults();
        showController(controller);
        snippet = makeMarkdownSnippet(QStringLiteral("Keys"));
        select({snippet});
        // A failed assertion in SetUp skips the test body, so no test sends keys while the snippet
        // is still on its way or the window is inactive.
        ASSERT_TRUE(testsupport::waitUntil([&] { return controller.displayedSnippet() == snippet; }));
        controller.activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return controller.isActiveWindow(); }));
    }
    void TearDown() override {
        // Runs after a test that stopped early too, so the preview is closed before the controller
        // is destroyed, wherever the test gave up.
        if (controller.isPreviewerVisible())
            controller.togglePreview();
    }
    static QWidget* focus() { return QApplication::focusWidget(); }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // A fatal failure here ends this helper alone; the calling test goes on to its next line.
        // The check keeps keyClick from being given a null widget when nothing has the focus.
        ASSERT_TRUE(focus());
        QTest::keyClick(focus(), key, modifiers);
    }
    // Tab (or Shift+Tab) until the focus is on `target`, a few times at most.
    static bool tabTo(QWidget* target, bool forward = true) {
        // Twelve steps are two rounds of the editor bar's six stops, so a target that is missing
        // from the ring ends the loop instead of hanging it. A target already focused takes no
        // step, and a lost focus stops the loop at once.
        for (int step = 0; step < 12 && focus() && focus() != target; ++step)
            QTest::keyClick(focus(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                            forward ? Qt::NoModifier : Qt::ShiftModifier);
        return focus() == target;
    }
    // The focus may sit on a child inside the view rather than on the view itself, as can happen
    // with an embedded page, so descendants count as well.
    bool holdsFocus(QWidget* view) const { return focus() && (focus() == view || view->isAncestorOf(focus())); }
    QString text() const { return controller.editor()->toPlainText(); }

    QYSnippetViewController controller;
    QYSnippet::Ptr snippet;
};

// Names the focused widget for failure messages, falling back to its class when it has no object
// name, and accepts null because the focus may be nowhere.
QString focusName(QWidget* widget) {
    if (!widget)
        return QStringLiteral("nothing");
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

} // namespace

// Both find bars follow the same keys: Tab and Shift+Tab go round the bar's own controls and never
// into the text; Space and Return press the focused button; Escape on a button, or Return on Done,
// closes the bar and gives the focus back to what was searched.
TEST_F(FindBarKeys, BothBarsGoRoundTheirControlsAndPressTheFocusedButton) {
    // Holds what differs between the two bars, so that a single check routine can run the same key
    // sequence on both. The functions hide how each bar reports that it is open and that a search
    // step took place.
    struct Bar {
        const char* name;
        QWidget* textView = nullptr; // the view the bar searches
        QWidget* bar = nullptr;
        QList<QWidget*> order;       // Tab's stops from the field, with text in it
        QWidget *previous = nullptr, *next = nullptr, *done = nullptr;
        std::function<bool()> isOpen;
        std::function<void(bool backwards)> expectStep;
    };
    QWidget* const editor = controller.editor();
    const auto openEditorBar = [&] {
        Bar bar{"editor"};
        bar.textView = editor;
        // The shortcut goes to the focused widget, so the editor must have the focus before Ctrl+F
        // is pressed; otherwise another view would receive it.
        editor->setFocus(Qt::OtherFocusReason);
        press(Qt::Key_F, Qt::ControlModifier);
        platform::TextFinderBar* finderBar = controller.editor()->textFinder()->findBar();
        // Leaves bar.bar null and isOpen empty. The first assertion in check tests the pointer
        // before it calls isOpen, so the empty function is not invoked there.
        if (!finderBar)
            return bar;
        bar.bar = finderBar;
        // The options button is the last stop, so one Shift+Tab from the search field wraps round
        // to it.
        bar.order = {finderBar->searchField(), finderBar->previousButton(), finderBar->nextButton(),
                     finderBar->replaceToggle(), finderBar->doneButton(), finderBar->optionsButton()};
        bar.previous = finderBar->previousButton();
        bar.next = finderBar->nextButton();
        bar.done = finderBar->doneButton();
        bar.isOpen = [this] { return controller.editor()->textFinder()->isFindBarVisible(); };
        bar.expectStep = [this](bool backwards) {
            platform::TextFinder* finder = controller.editor()->textFinder();
            EXPECT_TRUE(testsupport::waitUntil([&] { return finder->isSearchComplete(); }));
            // Three matches make the wrap visible: typing selects match 0, Previous goes from 0
            // round to 2, and Next goes from 2 round to 0. The index is read after the search
            // completes, since it may not be settled before.
            EXPECT_EQ(finder->currentMatchIndex(), backwards ? 2 : 0) << (backwards ? "backwards" : "forwards");
        };
        return bar;
    };
    const auto openPreviewBar = [&] {
        Bar bar{"preview"};
        // This opener runs twice in check, and the second time the preview is already showing; an
        // unconditional toggle would hide it.
        if (!controller.isPreviewerVisible())
            controller.togglePreview();
        QYMarkdownView* preview = controller.markdownView();
        bar.textView = preview;
        // The page takes the focus once it is there.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            // The focus request is repeated on every poll, because one made before the page is
            // ready may not take hold.
            preview->setFocus(Qt::OtherFocusReason);
            return holdsFocus(preview);
        }));
        press(Qt::Key_F, Qt::ControlModifier);
        QYMarkdownFindbarView* findbar = controller.previewFindController()->findbar();
        bar.bar = findbar;
        // Segment 0 searches backwards and segment 1 forwards; the delegate test below pins the
        // same pairing.
        bar.previous = findbar->segmentButton(0);
        bar.next = findbar->segmentButton(1);
        bar.done = findbar->findChild<QWidget*>(QStringLiteral("doneButton"));
        bar.order = {findbar->searchField(), bar.previous, bar.next, bar.done};
        bar.isOpen = [this] { return controller.previewFindController()->isFindbarVisible(); };
        // The count is carried inside the mutable lambda from call to call. At -1 the first call
        // just records how many searches the typing caused, say n; the call after Space then
        // expects n + 1 and the one after Return n + 2. This shows that each press searches
        // exactly once. Opening the bar again starts a new lambda at -1.
        bar.expectStep = [this, count = -1](bool backwards) mutable {
            QYPreviewFindController* finder = controller.previewFindController();
            if (count >= 0)
                EXPECT_EQ(finder->searchCount(), count + 1);
            count = finder->searchCount();
            EXPECT_EQ(finder->lastSearch(), QStringLiteral("print"));
            EXPECT_EQ(finder->lastSearchBackwards(), backwards);
        };
        return bar;
    };

    // Each bar in turn; a failure with one still tries the other.
    const auto check = [&](const std::function<Bar()>& open) {
        Bar bar = open();
        SCOPED_TRACE(bar.name);
        ASSERT_TRUE(bar.bar && bar.isOpen());
        ASSERT_EQ(focus(), bar.order.first());
        QTest::keyClicks(focus(), QStringLiteral("print"));

        // Round the bar both ways.
        QList<QWidget*> forwards{focus()}, backwards{focus()};
        // The list starts with the field and gains one entry per Tab, so the editor bar's six
        // stops give seven entries, with the field at both ends.
        for (qsizetype step = 0; step < bar.order.size(); ++step) {
            press(Qt::Key_Tab);
            forwards.append(focus());
        }
        // Prepending stores the Shift+Tab walk in Tab order. If it retraces the same stops, the
        // list equals the forward one without being reversed.
        for (qsizetype step = 0; step < bar.order.size(); ++step) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            backwards.prepend(focus());
        }
        QStringList names;
        for (QWidget* widget : forwards)
            names.append(focusName(widget));
        // A stop outside the bar, such as the text view, would show up as a foreign entry, and the
        // joined names tell which widget it was.
        EXPECT_EQ(forwards, bar.order + QList<QWidget*>{bar.order.first()}) << names.join(" > ").toStdString();
        EXPECT_EQ(backwards, forwards);

        // Space and Return press the focused button.
        bar.expectStep(false);
        // By now the focus has been round the bar twice, and the step just checked shows that
        // passing over the buttons did not press them.
        ASSERT_TRUE(tabTo(bar.previous));
        press(Qt::Key_Space);
        bar.expectStep(true);
        ASSERT_TRUE(tabTo(bar.next));
        press(Qt::Key_Return);
        bar.expectStep(false);
        EXPECT_TRUE(bar.isOpen());

        // Escape on a button closes the bar, and so does Return on Done.
        press(Qt::Key_Escape);
        EXPECT_FALSE(bar.isOpen());
        EXPECT_TRUE(holdsFocus(bar.textView)) << focusName(focus()).toStdString();
        // Assigning the result of a second open replaces the pointers and functions as well, so
        // nothing collected before the close is used afterwards.
        bar = open();
        ASSERT_TRUE(bar.isOpen());
        // Going backwards reaches Done from the other end of the ring: one step from the field in
        // the preview's bar, two in the editor's, where the options button lies between.
        ASSERT_TRUE(tabTo(bar.done, false));
        press(Qt::Key_Return);
        EXPECT_FALSE(bar.isOpen());
        EXPECT_TRUE(holdsFocus(bar.textView)) << focusName(focus()).toStdString();
        // A Space, Return or letter that slipped through to the editor would have changed the
        // text.
        EXPECT_EQ(text(), QString::fromLatin1(Text));
    };
    check(openEditorBar);
    check(openPreviewBar);
}

// Replacing by keys alone: the field, the replacement, then Replace and All, each pressed with
// the focus on it; the options menu opens from its button, and the text takes no key meant for a
// button.
TEST_F(FindBarKeys, ReplaceAllAndTheOptionsAreReachedByKeys) {
    QYSyntaxHighlightedTextView* editor = controller.editor();
    ASSERT_EQ(text(), QString::fromLatin1(Text));
    editor->setFocus(Qt::OtherFocusReason);
    // Ctrl+H opens the bar with its replacement row, which changes the Tab order: the replacement
    // field now follows the search field.
    press(Qt::Key_H, Qt::ControlModifier);
    platform::TextFinder* finder = editor->textFinder();
    ASSERT_TRUE(finder->isFindBarVisible());
    platform::TextFinderBar* bar = finder->findBar();
    ASSERT_EQ(focus(), bar->searchField());
    QTest::keyClicks(focus(), QStringLiteral("print"));
    press(Qt::Key_Tab);
    ASSERT_EQ(focus(), bar->replaceField());
    QTest::keyClicks(focus(), QStringLiteral("PRINT"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focus(), bar->replaceButton()) << focusName(focus()).toStdString();
    // Replace acts on the current match, so the search for "print" must have finished before the
    // button is pressed.
    ASSERT_TRUE(testsupport::waitUntil([&] { return finder->isSearchComplete(); }));

    // Space on Replace replaces the current match and goes on to the next.
    press(Qt::Key_Space);
    // Just the first line changes, which shows that the press replaced one match and that the
    // space itself was not typed into the text.
    EXPECT_EQ(text(), QStringLiteral("PRINT(0, 0)\nprint(0, 1)\nprint(0, 2)\n"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focus(), bar->replaceAllButton()) << focusName(focus()).toStdString();
    press(Qt::Key_Return);
    EXPECT_EQ(text(), QStringLiteral("PRINT(0, 0)\nPRINT(0, 1)\nPRINT(0, 2)\n"));
    // The undo name shows that the whole replacement was recorded as a Replace All action.
    EXPECT_EQ(editor->undoActionName(), QStringLiteral("Replace All"));

    // The options: Shift+Tab from the field, Space opens the menu, the arrows and Return choose.
    ASSERT_TRUE(tabTo(bar->searchField()));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focus(), bar->optionsButton()) << focusName(focus()).toStdString();
    QAction* const fullWord = bar->matchTypeAction(platform::TextFindOptions::MatchType::FullWord);
    bool menuShown = false;
    // The menu has to be worked while the key press below is still being handled, since menuShown
    // is checked as soon as that call returns. The timer is therefore set beforehand and fires
    // from the menu's own event loop. With no popup it leaves menuShown false, and the test fails
    // there.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        menuShown = true;
        // Arrow presses stop at the wanted action wherever it stands in the menu, and eight at
        // most keep a missing action from looping forever. Return then chooses the highlighted
        // action and closes the menu, which lets the outer key press return.
        for (int step = 0; step < 8 && menu->activeAction() != fullWord; ++step)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    press(Qt::Key_Space);
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(finder->options().matchType, platform::TextFindOptions::MatchType::FullWord);
    // The test platform leaves no window active once a popup has closed; a desktop gives the
    // activation back to the window.
    controller.activateWindow();
    // While no window is active the application reports no focus widget, so the focus cannot be
    // checked until activation is back.
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.isActiveWindow(); }));
    EXPECT_EQ(focus(), bar->optionsButton()) << focusName(focus()).toStdString();

    // Escape from a button closes the bar; the text keeps what the buttons did, nothing more.
    press(Qt::Key_Escape);
    EXPECT_FALSE(finder->isFindBarVisible());
    EXPECT_EQ(focus(), editor);
    EXPECT_EQ(text(), QStringLiteral("PRINT(0, 0)\nPRINT(0, 1)\nPRINT(0, 2)\n"));
}

TEST(QYMarkdownFindbarView, TypingFindsForwardsAndButtonsChooseTheDirection) {
    QYMarkdownFindbarView bar;
    // Declared after the bar and so destroyed before it: the bar's own destructor runs when its
    // delegate is already gone.
    RecordingOwner owner;
    bar.setDelegate(&owner);
    EXPECT_FALSE(bar.isSegmentedControlEnabled());
    bar.searchField()->setText(QStringLiteral("needle"));
    EXPECT_TRUE(bar.isSegmentedControlEnabled());
    bar.segmentButton(0)->click();
    bar.segmentButton(1)->click();
    // The segments are 0 and 1. An index outside them sends no find, which is why three entries
    // are expected after four actions: one for the text, one per click, none for 7.
    bar.performSegmentedControlAction(7);
    const QList<std::pair<QString, bool>> expected{
        {QStringLiteral("needle"), false}, {QStringLiteral("needle"), true}, {QStringLiteral("needle"), false}};
    EXPECT_EQ(owner.finds, expected);

    // Clearing by hand sends one more find with the empty text and disables the control.
    bar.searchField()->clear();
    EXPECT_EQ(owner.finds.size(), 4);
    EXPECT_EQ(owner.finds.last(), std::make_pair(QString(), false));
    EXPECT_FALSE(bar.isSegmentedControlEnabled());
}

TEST(QYMarkdownFindbarView, EscapeClearsTextFirstAndThenCloses) {
    QYMarkdownFindbarView bar;
    RecordingOwner owner;
    bar.setDelegate(&owner);
    bar.searchField()->setText(QStringLiteral("x"));
    // False means the bar leaves the command to the field while there is text. Asking must not
    // clear the text either: if it did, the Escape below would meet an empty field and finish the
    // bar, and the count would be 1 instead of 0.
    EXPECT_FALSE(bar.doCommandBySelector(platform::TextCommand::CancelOperation));
    pressEscape(bar.searchField());
    EXPECT_TRUE(bar.searchField()->text().isEmpty());
    EXPECT_FALSE(bar.isSegmentedControlEnabled());
    EXPECT_EQ(owner.finished, 0);
    pressEscape(bar.searchField());
    EXPECT_EQ(owner.finished, 1);
    EXPECT_FALSE(bar.doCommandBySelector(platform::TextCommand::InsertNewline));
    // Calling done directly reports to the delegate once more, so the count goes from 1 to 2.
    bar.done();
    EXPECT_EQ(owner.finished, 2);
}

TEST(QYMarkdownFindbarView, ABarWhoseOwnerWentIgnoresEverything) {
    QYMarkdownFindbarView bar;
    {
        // The inner scope destroys the owner while the bar lives on, and the bar must then report
        // a null delegate instead of keeping the old pointer.
        RecordingOwner owner;
        bar.setDelegate(&owner);
    }
    EXPECT_EQ(bar.delegate(), nullptr);
    bar.searchField()->setText(QStringLiteral("x")); // nothing to crash on
    bar.performSegmentedControlAction(1);
    bar.done();
    bar.searchField()->clear();
    // With the field empty the bar still claims the cancel command as handled, although there is
    // no owner left to tell; with text in the field it would decline.
    EXPECT_TRUE(bar.doCommandBySelector(platform::TextCommand::CancelOperation));
}

TEST(PreviewFind, FindOpensTheBarAboveAVisiblePreviewAndDoneClosesIt) {
    registerDefaultUserDefaults();
    QYSnippetViewController controller;
    showController(controller);
    const QYSnippet::Ptr snippet = makeMarkdownSnippet(QStringLiteral("Doc"));
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.displayedSnippet() == snippet; }));
    QAction find;
    platform::setCommand(&find, platform::CommandId::PerformFindPanelAction);
    // Starts from a hidden preview whatever the defaults say, because the menu item must be
    // disabled in that state and enabled after the toggle.
    if (controller.isPreviewerVisible())
        controller.togglePreview();
    EXPECT_FALSE(controller.validateMenuItem(&find));

    controller.togglePreview();
    ASSERT_TRUE(controller.isPreviewerVisible());
    EXPECT_TRUE(controller.validateMenuItem(&find));
    controller.performFindPanelAction();
    QYPreviewFindController* finder = controller.previewFindController();
    ASSERT_TRUE(finder);
    EXPECT_TRUE(finder->isFindbarVisible());
    EXPECT_LT(finder->findbar()->geometry().top(), controller.markdownView()->geometry().top());
    // One line above the page, not a panel over it.
    testsupport::processEvents();
    // A height equal to the size hint means the layout gives spare space to the page and does not
    // stretch the bar.
    EXPECT_EQ(finder->findbar()->height(), finder->findbar()->sizeHint().height());
    type(finder->findbar()->searchField(), QStringLiteral("ab"));
    EXPECT_EQ(finder->lastSearch(), QStringLiteral("ab"));
    // Each typed letter starts its own search, "a" and then "ab", hence two.
    EXPECT_EQ(finder->searchCount(), 2);
    finder->findbar()->done();
    EXPECT_FALSE(finder->isFindbarVisible());

    // The bar counts what the page found; another snippet closes it.
    controller.performFindPanelAction();
    finder->findbar()->searchField()->setText(QStringLiteral("print"));
    // The total must be 3, one per line of the snippet, but any current match is accepted because
    // repeated searches may move it on.
    const QRegularExpression count(QStringLiteral("^[123] of 3$"));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        // The page may still be loading: ask again until it has the text.
        if (!count.match(finder->findbar()->statusLabel()->text()).hasMatch())
            finder->findbar()->searchFieldDidChange();
        testsupport::processEvents();
        return count.match(finder->findbar()->statusLabel()->text()).hasMatch();
    })) << finder->findbar()->statusLabel()->text().toStdString();
    const QYSnippet::Ptr other = makeMarkdownSnippet(QStringLiteral("Other"));
    select({other});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.displayedSnippet() == other; }));
    EXPECT_FALSE(finder->isFindbarVisible());
    controller.togglePreview();
}

// The preview shown follows a change of theme at once, in the colours of its text, not only when
// another snippet is shown.
TEST(PreviewTheme, AShownPreviewFollowsAThemeChange) {
    registerDefaultUserDefaults();
    // Declared before the controller, so the controller is destroyed first and the theme is
    // restored when that view no longer exists.
    FixedTheme theme;
    theme.use(QStringLiteral("systemMaterialLight"));
    QYSnippetViewController controller;
    showController(controller);
    const QYSnippet::Ptr snippet = makeMarkdownSnippet(QStringLiteral("Doc"));
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.displayedSnippet() == snippet; }));
    if (!controller.isPreviewerVisible())
        controller.togglePreview();
    QYMarkdownView* view = controller.markdownView();
    ASSERT_TRUE(view);
    // Turns the page's asynchronous answer into a return value by waiting for the callback. A page
    // without elements yields an empty string, which matches no colour, so the callers simply poll
    // again.
    const auto textColour = [&] {
        QString colour;
        bool done = false;
        view->evaluateJavaScript(QStringLiteral("document.body.firstElementChild ?"
                                                " getComputedStyle(document.body.firstElementChild).color : ''"),
                                 [&](const QVariant& value) {
                                     colour = value.toString();
                                     done = true;
                                 });
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; }));
        return colour;
    };
    const auto rgb = [](const QColor& c) {
        // Spells the colour the way computed styles report an opaque one, for example "rgb(255,
        // 128, 0)", commas and spaces included, because the comparison is between strings.
        return QStringLiteral("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
    };
    const QString light = rgb(Theme::current()->foregroundColor().toQColor());
    // The first theme must be visible in the page before any change; otherwise a late first load
    // in the new colours could pass for a live update.
    ASSERT_TRUE(testsupport::waitUntil([&] { return textColour() == light; })) << textColour().toStdString();

    for (const char* identifier : {"systemMonokai", "systemMaterialLight", "systemDusk"}) {
        theme.use(QString::fromLatin1(identifier));
        // Read after the switch, because Theme::current() has to be the new theme by then. Every
        // identifier in the list differs from the theme in force before it, so each round is a
        // real change.
        const QString expected = rgb(Theme::current()->foregroundColor().toQColor());
        EXPECT_TRUE(testsupport::waitUntil([&] { return textColour() == expected; }))
            << identifier << ": " << textColour().toStdString() << " for " << expected.toStdString();
    }
    EXPECT_EQ(controller.displayedSnippet(), snippet);
}

TEST(EditorFindBar, FollowsTheThemeAndReusesItsBackground) {
    registerDefaultUserDefaults();
    FixedTheme theme;
    theme.use(QStringLiteral("systemMaterialLight")); // no tinted bar
    QYSnippetViewController controller;
    showController(controller);
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Code"), 1, 3);
    select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.displayedSnippet() == snippet; }));

    // Edit > Find > Find… in the editor opens the editor's bar, not the preview's.
    QAction find;
    platform::setCommand(&find, platform::CommandId::PerformFindPanelAction);
    // The action's tag chooses the find operation, and both validation and execution are given
    // this same action.
    find.setProperty("tag", int(platform::TextFinder::ShowFindInterface));
    EXPECT_TRUE(controller.editorView()->validateMenuItem(&find));
    EXPECT_FALSE(controller.validateMenuItem(&find)); // the preview is hidden
    controller.editorView()->performFindPanelAction(&find);
    QYThemeCompliantScrollView* frame = controller.editViewScrollView();
    ASSERT_TRUE(frame->isFindBarVisible());
    QWidget* box = frame->findBarBackgroundBox();
    ASSERT_TRUE(box);
    // Grabs what is actually painted and samples a point slightly inside the corner, so the test
    // compares drawn colour rather than a stored setting.
    const auto boxColour = [&] { return box->grab().toImage().pixel(2, 2); };
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(frame->findBar()->effectView()->isVisibleTo(frame->findBar()));
    EXPECT_EQ(boxColour(), Theme::current()->editorBackgroundColor().toQColor().rgb());

    // A theme with a tinted bar shows the standard background; switching back reuses the box.
    theme.use(QStringLiteral("systemMojaveDark"));
    EXPECT_FALSE(box->isVisibleTo(frame->findBar()));
    EXPECT_TRUE(frame->findBar()->effectView()->isVisibleTo(frame->findBar()));
    theme.use(QStringLiteral("systemDusk"));
    // The same pointer after two theme changes shows that the box was hidden and shown again, not
    // rebuilt, which also keeps the pointer held by this test valid.
    EXPECT_EQ(frame->findBarBackgroundBox(), box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(boxColour(), Theme::current()->editorBackgroundColor().toQColor().rgb());

    // The assistant's frames take the assistant's background.
    frame->setUseAssistantTheme(true);
    // The flag is set first so that this update picks the background with the assistant's theme
    // already chosen.
    frame->themeDidUpdate();
    EXPECT_EQ(boxColour(), Theme::current()->assistantBackgroundColor().toQColor().rgb());
}

TEST(PreviewCodeFind, TheReadOnlyCodeViewFindsButNeverReplaces) {
    registerDefaultUserDefaults();
    SnippetPreviewViewController preview;
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Read"), 1, 4);
    preview.setSnippet(snippet);
    preview.snippetDidChange();
    preview.resize(500, 400);
    preview.show();
    QYSyntaxHighlightedTextView* code = preview.textView();
    // Takes the search word from the text itself, up to the first space, so at least one match is
    // certain: a line such as "print(0, 0)" gives "print(0,".
    const QString word = code->string().section(QLatin1Char(' '), 0, 0).trimmed();
    ASSERT_FALSE(word.isEmpty());
    QAction item;
    platform::setCommand(&item, platform::CommandId::PerformFindPanelAction);
    // One action is retagged for each query, so every answer concerns the same view and differs by
    // operation alone.
    const auto enabled = [&](int tag) {
        item.setProperty("tag", tag);
        return code->validateMenuItem(&item);
    };
    EXPECT_TRUE(enabled(platform::TextFinder::ShowFindInterface));
    EXPECT_FALSE(enabled(platform::TextFinder::ShowReplaceInterface));
    QKeyEvent findKey(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
    QApplication::sendEvent(code, &findKey);
    platform::TextFinder* finder = code->textFinder();
    ASSERT_TRUE(finder->isFindBarVisible());
    EXPECT_FALSE(finder->findBar()->replaceToggle()->isVisibleTo(finder->findBar()));
    finder->findBar()->searchField()->setText(word);
    ASSERT_TRUE(testsupport::waitUntil([&] { return finder->isSearchComplete(); }));
    EXPECT_FALSE(finder->matches().empty());
    // Asked once matches exist, so Replace All is refused because the view is read-only and not
    // because there is nothing to replace.
    EXPECT_FALSE(enabled(platform::TextFinder::ReplaceAll));
}
