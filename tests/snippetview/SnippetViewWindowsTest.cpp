/*
 * Exercises standalone snippet windows, the preview popover and the preview windows torn off from
 * it, mostly by driving real widgets and reading back their state. Windows are opened through a
 * static call that returns a cascade point, so the tests find each one again by its snippet among
 * the visible top-level widgets. Closed windows are destroyed through deferred deletion, which the
 * tests deliver themselves before they check that an object is gone. Providers, openers and the
 * model environment are shared by the whole process, so a test that replaces one puts it back. The
 * last test starts this same program again on its own X display.
 */
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "library/ModelEnvironment.h"
#include "library/QYLanguage.h"
#include "markdown/UI/QYMarkdownView.h"
#include "platform/appkit/Command.h"
#include "snippetview/Controls/QYSnippetTitleField.h"
#include "snippetview/Preview/SnippetPreviewDetachedWindow.h"
#include "snippetview/Preview/SnippetPreviewPopoverManager.h"
#include "snippetview/Preview/SnippetPreviewViewController.h"
#include "snippetview/QYPartSelectorView.h"
#include "snippetview/QYSnippetViewController.h"
#include "snippetview/QYStandaloneSnippetWindow.h"
#include "snippetview/QYStandaloneSnippetWindowController.h"
#include "tests/snippetview/SnippetViewTestSupport.h"
#include "themes/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

using namespace snippetviewtest;

namespace {

// Hidden windows are left out, so one that was closed but still awaits its deletion is not found
// again by a later lookup.
QList<QYStandaloneSnippetWindow*> standaloneWindows() {
    QList<QYStandaloneSnippetWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QYStandaloneSnippetWindow*>(widget); window && window->isVisible())
            windows.append(window);
    return windows;
}

void closeAllStandaloneWindows() {
    // The loop runs over a list gathered beforehand, so closing a window cannot disturb the
    // iteration.
    for (QYStandaloneSnippetWindow* window : standaloneWindows())
        window->close();
    // No event loop is running here to carry out deleteLater, so the pending deletions are
    // delivered by hand. Without this, closed windows would live on into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Compares the shared pointers, so a different snippet with the same title does not match. Returns
// null when no visible window shows the snippet; callers assert on that before they use the
// result.
QYStandaloneSnippetWindow* windowShowing(const QYSnippet::Ptr& snippet) {
    for (QYStandaloneSnippetWindow* window : standaloneWindows())
        if (window->snippet() == snippet)
            return window;
    return nullptr;
}

// Whether some of the widget shows in its window: its rectangle, cut by each parent's in turn, is
// not empty.
bool isInSight(const QWidget* widget) {
    // The area starts in the widget's own coordinates. Each step moves it by the position in the
    // parent and cuts it there: a 50 wide widget at x 80 in a parent 100 wide keeps 20 pixels, and
    // at x 100 keeps none, which ends the walk.
    QRect area = widget->rect();
    for (const QWidget* w = widget; !w->isWindow() && !area.isEmpty(); w = w->parentWidget())
        area = area.translated(w->pos()).intersected(w->parentWidget()->rect());
    return widget->isVisible() && !area.isEmpty();
}

// Registers the default settings before each test and closes whatever windows it left open
// afterwards, even when an assertion ended it early.
class StandaloneWindowTest : public ::testing::Test {
protected:
    void SetUp() override { registerDefaultUserDefaults(); }
    void TearDown() override { closeAllStandaloneWindows(); }
};

} // namespace

TEST_F(StandaloneWindowTest, SeveralWindowsCascadeOneStepApartAndStayOnScreen) {
    const QList<QYSnippet::Ptr> snippets{makeSnippet(QStringLiteral("A"), 1),
                                         makeSnippet(QStringLiteral("B"), 1),
                                         makeSnippet(QStringLiteral("C"), 1)};
    // The test screen is small: the start leaves room for three steps.
    QPoint cascade(10, 10);
    // Each call returns the point for the next window, so the result has to be fed back in;
    // passing the same start again would not test the cascade.
    for (const QYSnippet::Ptr& snippet : snippets)
        cascade = QYStandaloneSnippetWindow::openNewWindowForSnippet(snippet, cascade, nullptr);
    const int step = QYStandaloneSnippetWindow::cascadeStep();
    for (int index = 0; index < snippets.size(); ++index) {
        QYStandaloneSnippetWindow* window = windowShowing(snippets[index]);
        ASSERT_TRUE(window) << index;
        // The first window stands at the start itself and the shift begins with the second:
        // positions are 10, 10 + step and 10 + 2 * step on both axes.
        EXPECT_EQ(window->pos(), QPoint(10 + index * step, 10 + index * step));
        EXPECT_EQ(window->windowTitle(), snippets[index]->title());
        EXPECT_FALSE(QYStandaloneSnippetWindow::canBecomeMainWindow());
    }
    // The point returned last belongs to a fourth window that is not opened, hence three steps for
    // three windows.
    EXPECT_EQ(cascade, QPoint(10 + 3 * step, 10 + 3 * step));

    // A point past the screen's corner keeps the window inside the available area.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QYSnippet::Ptr far = makeSnippet(QStringLiteral("Far"), 1);
    // The requested corner lies 50 pixels beyond the bottom right of the available area, so the
    // window can only pass by being moved back in.
    QYStandaloneSnippetWindow::openNewWindowForSnippet(far, available.bottomRight() + QPoint(50, 50),
                                                       nullptr);
    QYStandaloneSnippetWindow* window = windowShowing(far);
    ASSERT_TRUE(window);
    EXPECT_TRUE(available.contains(window->geometry()))
        << window->geometry().x() << "," << window->geometry().y() << " " << window->width() << "x"
        << window->height() << " in " << available.width() << "x" << available.height();
}

TEST_F(StandaloneWindowTest, ASingleWindowOpensWhollyOnTheMainWindowsScreen) {
    // The main window's snippet view, whose size a new window takes, is larger than the screen.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow main;
    // The view is the central widget, so enlarging the main window past the screen enlarges the
    // view as well.
    main.setCentralWidget(new QYSnippetViewController(&main, false));
    main.resize(available.size() + QSize(300, 300));
    main.show();
    // Lets the layout and the show take effect first, because the size of the view is what the new
    // window starts from.
    testsupport::processEvents();
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Big"), 1);
    // A null point is passed in place of a cascade position, so the window has to find its own
    // place.
    QYStandaloneSnippetWindow::openNewWindowForSnippet(snippet, QPoint(), nullptr);
    QYStandaloneSnippetWindow* window = windowShowing(snippet);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->screen(), main.screen());
    // The frame is tested here and not just the content, so a title bar beyond the screen's edge
    // would fail too.
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
}

TEST_F(StandaloneWindowTest, TypingAtOnceLandsInTheEditorOrNamesAnUntitledSnippet) {
    // Keys go where the application's focus is once the window is up, as typed by a person.
    const auto typeAtOnce = [](const QString& text) {
        testsupport::processEvents();
        ASSERT_TRUE(QApplication::focusWidget());
        type(QApplication::focusWidget(), text);
    };

    const QYSnippet::Ptr titled = makeSnippet(QStringLiteral("Titled"), 1);
    QYStandaloneSnippetWindow::openNewWindowForSnippet(titled, QPoint(), nullptr);
    QYStandaloneSnippetWindow* window = windowShowing(titled);
    ASSERT_TRUE(window);
    QYSnippetViewController* view = window->windowController()->viewController();
    EXPECT_TRUE(view->isStandalone());
    // A window's own focus widget is known without the window being active, so this checks the
    // choice of field apart from the application's focus.
    EXPECT_EQ(window->focusWidget(), view->editor());
    typeAtOnce(QStringLiteral("xy"));
    EXPECT_TRUE(view->editor()->toPlainText().contains(QStringLiteral("xy")))
        << view->editor()->toPlainText().toStdString();
    // The title must be untouched, which shows that the keys went to the editor alone.
    EXPECT_EQ(titled->title(), QStringLiteral("Titled"));

    // An untitled snippet: the title field takes the keys, and Return names the snippet and
    // hands the keyboard to the editor.
    for (const QString& title : {QString(), QYLocalizedString("untitled snippet")}) {
        SCOPED_TRACE(title.toStdString());
        const QYSnippet::Ptr untitled = makeSnippet(title, 1);
        // Taken before the window opens, to prove later that neither the typed name nor the Return
        // reached the editor's text.
        const QString content = untitled->parts().first()->content();
        QYStandaloneSnippetWindow::openNewWindowForSnippet(untitled, QPoint(), nullptr);
        QYStandaloneSnippetWindow* other = windowShowing(untitled);
        ASSERT_TRUE(other);
        QYSnippetViewController* otherView = other->windowController()->viewController();
        EXPECT_EQ(other->focusWidget(), otherView->titleField());
        typeAtOnce(QStringLiteral("Named"));
        // The field holds exactly the typed word, so for the placeholder title typing has replaced
        // the old text instead of adding to it.
        EXPECT_EQ(otherView->titleField()->text(), QStringLiteral("Named"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(otherView->titleField(), &enter);
        EXPECT_EQ(untitled->title(), QStringLiteral("Named"));
        EXPECT_EQ(other->focusWidget(), otherView->editor());
        // A Return passed on to the editor after the focus moved would add a line break and fail
        // here.
        EXPECT_EQ(otherView->editor()->toPlainText(), content);
    }
}

// A one-fragment Markdown snippet in its own window: Shift+Tab in the editor (on an indented line
// too) leaves it at once and changes no text, and Tab from the title to the editor and Shift+Tab as
// often walk the same stops both ways, each one in sight.
TEST_F(StandaloneWindowTest, TabAndShiftTabWalkTheSameStopsBothWays) {
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Notes"), 1);
    snippet->parts().first()->setLanguage(QYLanguage::markdownLanguage());
    snippet->parts().first()->setContent(QStringLiteral("# Title\n\tindented\n"));
    QYStandaloneSnippetWindow::openNewWindowForSnippet(snippet, QPoint(), nullptr);
    QYStandaloneSnippetWindow* window = windowShowing(snippet);
    ASSERT_TRUE(window);
    QYSnippetViewController* view = window->windowController()->viewController();
    QYSyntaxHighlightedTextView* editor = view->editor();
    // Focus may arrive some time after the window is shown, and key clicks before that would test
    // the wrong start.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == editor; }));
    QTextCursor cursor = editor->textCursor();
    // In this text "indented" begins at position 9, after the seven characters of "# Title", the
    // line break and the tab. The cursor thus stands on the line where an editor could take
    // Shift+Tab as a request to remove the indent.
    cursor.setPosition(int(editor->toPlainText().indexOf(QStringLiteral("indented"))));
    editor->setTextCursor(cursor);
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the test sends that and not
    // Key_Tab.
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("# Title\n\tindented\n"));

    view->titleField()->setFocus(Qt::OtherFocusReason);
    QList<QWidget*> stops{view->titleField()};
    // The limit of 20 stops ends the walk when Tab runs in a circle that misses the editor; the
    // assertion on the last stop then fails with the path in its message.
    while (stops.last() != editor && stops.size() < 20) {
        QTest::keyClick(stops.last(), Qt::Key_Tab);
        stops.append(QApplication::focusWidget());
    }
    // The class names in order, such as a title field followed by an editor, go into the trace so
    // that a failure shows where the walk went.
    QStringList names;
    for (QWidget* stop : stops)
        names.append(QString::fromLatin1(stop ? stop->metaObject()->className() : "none"));
    SCOPED_TRACE(names.join(QStringLiteral(" > ")).toStdString());
    ASSERT_EQ(stops.last(), editor);
    for (QWidget* stop : stops)
        EXPECT_TRUE(isInSight(stop)) << stop->metaObject()->className() << " is out of sight";
    QList<QWidget*> back{editor};
    // Going back takes one step fewer than there are stops, since the editor is already in the
    // list. With four stops, three presses must lead to the title, and the reversed list must
    // equal the way there.
    for (qsizetype step = 1; step < stops.size(); ++step) {
        QTest::keyClick(back.last(), Qt::Key_Backtab, Qt::ShiftModifier);
        back.append(QApplication::focusWidget());
    }
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, stops);
    // Walking through the title field must not rename the snippet.
    EXPECT_EQ(snippet->title(), QStringLiteral("Notes"));
}

TEST_F(StandaloneWindowTest, PinningChangesOnlyTheLevelAndKeepsGeometryAndFocus) {
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Pinned"), 1);
    QYStandaloneSnippetWindow::openNewWindowForSnippet(snippet, QPoint(120, 130), nullptr);
    QYStandaloneSnippetWindow* window = windowShowing(snippet);
    ASSERT_TRUE(window);
    QYStandaloneSnippetWindowController* controller = window->windowController();
    // Geometry and focus are taken once before the first switch, so a small drift that adds up
    // over several switches would show as well.
    const QRect geometry = window->geometry();
    QWidget* focus = window->focusWidget();
    // On, off and on again covers both directions and a second pinning after a release.
    for (const bool pinned : {true, false, true}) {
        controller->setStaysOnTop(pinned);
        EXPECT_EQ(controller->staysOnTop(), pinned);
        EXPECT_EQ(controller->windowLevel(), pinned ? 3 : 0);
        EXPECT_EQ(controller->windowCollectionBehavior(), 0x824u);
        EXPECT_EQ(bool(window->windowFlags() & Qt::WindowStaysOnTopHint), pinned);
        EXPECT_EQ(window->geometry(), geometry);
        // Qt hides a window when its flags are set through setWindowFlags, so a switch of the hint
        // has to leave the window shown again.
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->focusWidget(), focus);
    }
}

TEST_F(StandaloneWindowTest, ClosingReleasesTheControllerAndRemovalClosesTheWindow) {
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Closing"), 1);
    QYStandaloneSnippetWindow::openNewWindowForSnippet(snippet, QPoint(), nullptr);
    // The guarded pointers turn null when their objects are destroyed, which is how the test can
    // look at them after the close.
    QPointer<QYStandaloneSnippetWindow> window = windowShowing(snippet);
    ASSERT_TRUE(window);
    QPointer<QObject> controller = window->strongWindowController();
    ASSERT_TRUE(controller);
    window->close();
    // Closing only schedules the deletion; once the pending ones are delivered, both the window
    // and its controller must be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(controller);
    EXPECT_FALSE(window);

    // Removing the snippet elsewhere closes its window.
    QYStandaloneSnippetWindow::openNewWindowForSnippet(snippet, QPoint(), nullptr);
    window = windowShowing(snippet);
    ASSERT_TRUE(window);
    QYMulticastDelegateHandler::globalHandler().noteSnippetsRemoved({snippet}, nullptr);
    // Either outcome counts as closed: the window may already be destroyed, or only hidden and
    // waiting for its deletion. The null check comes first so that a destroyed window is not
    // asked.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !window || !window->isVisible(); }));
}

TEST_F(StandaloneWindowTest, TabTitleEditorShowsTheThemeSelectionOnAClearField) {
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Tabs"), 2);
    QYStandaloneSnippetWindow::openNewWindowForSnippet(snippet, QPoint(), nullptr);
    QYStandaloneSnippetWindow* window = windowShowing(snippet);
    ASSERT_TRUE(window);
    QYPartSelectorView* selector = window->windowController()->viewController()->partSelectorView();
    QLineEdit* editor = selector->fieldEditor();
    // An alpha of 0 makes the field's own background fully transparent, so what lies behind the
    // editor shows through.
    EXPECT_EQ(editor->palette().color(QPalette::Base).alpha(), 0);
    const ThemeTextAttributes selected = Theme::current()->selectedTextAttributes();
    // The theme's selection attributes may have no background colour; the general selected text
    // colour is expected in that case.
    const QColor expected = selected.backgroundColor
                                ? selected.backgroundColor->toQColor()
                                : Theme::current()->selectedTextBackgroundColor().toQColor();
    EXPECT_EQ(editor->palette().color(QPalette::Highlight), expected);
    // Any other field keeps its own look.
    QLineEdit other;
    const QPalette before = other.palette();
    // The hook is handed a line edit that does not belong to the tab selector and must leave its
    // palette as it was.
    window->windowController()->windowWillReturnFieldEditor(&other, &other);
    EXPECT_EQ(other.palette(), before);
}

// The title's field is tall enough for its font, descenders included, in a standalone window as in
// the main window.
TEST_F(StandaloneWindowTest, TheTitleFieldHoldsItsWholeLine) {
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Typography gjpqy"), 1);
    QYStandaloneSnippetWindow::openNewWindowForSnippet(snippet, QPoint(), nullptr);
    QYStandaloneSnippetWindow* window = windowShowing(snippet);
    ASSERT_TRUE(window);
    QYSnippetViewController main;
    // The same measure is applied to both kinds of view, and the main one is checked without ever
    // being shown, so its height cannot depend on a visible layout.
    for (QYSnippetViewController* controller : {window->windowController()->viewController(), &main}) {
        QLineEdit* title = controller->titleField();
        // The field keeps a pixel above and below its line.
        EXPECT_GE(title->height(), title->fontMetrics().height() + 2) << title->font().pointSizeF();
    }
}

TEST_F(StandaloneWindowTest, TheMainViewsOpenCommandIsForTheMainWindowOnly) {
    QYSnippetViewController main;
    // An empty handler takes what the view wants stored, so the test needs no library behind it.
    main.setSnippetStoreHandler([](const QYSnippetList&) {});
    main.show();
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("From main"), 1);
    select({snippet});
    // Opening and validating depend on the displayed snippet, so the test waits until the
    // selection sent over the bus has arrived in the view.
    ASSERT_TRUE(testsupport::waitUntil([&] { return main.displayedSnippet() == snippet; }));
    QAction open;
    platform::setCommand(&open, platform::CommandId::OpenInNewWindow);
    QAction pin;
    platform::setCommand(&pin, platform::CommandId::TogglePinWindowToTop);
    // The two commands are complementary: the main view offers opening but no pinning, and the
    // standalone view checked below offers pinning but no opening.
    EXPECT_TRUE(main.validateMenuItem(&open));
    EXPECT_FALSE(main.validateMenuItem(&pin));
    main.openInNewWindow();
    QYStandaloneSnippetWindow* window = windowShowing(snippet);
    ASSERT_TRUE(window);
    QYSnippetViewController* standalone = window->windowController()->viewController();
    EXPECT_FALSE(standalone->validateMenuItem(&open));
    EXPECT_TRUE(standalone->validateMenuItem(&pin));
    // Goes through the view's own action and not the controller's setter, so the way from view to
    // controller is covered as well.
    standalone->togglePinWindowToTop();
    EXPECT_TRUE(window->windowController()->staysOnTop());
}

// ===== Preview popover =====

TEST(SnippetPreviewPopover, SideFollowsTheSettingAndTheRoom) {
    struct Case {
        quint64 setting;
        std::optional<int> room;
        int side;
    };
    const Case cases[] = {
        {2, 450, 450}, {2, 700, 500}, {2, 350, 500}, {2, std::nullopt, 400},
        {1, 350, 350}, {1, 200, 400}, {1, 900, 400}, {3, 550, 550},
        {3, 450, 600}, {3, 800, 600}, {0, 450, 450}, {7, 700, 500}, // any other value counts as 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnippetPreviewPopoverManager::popoverSide(c.setting, c.room), c.side)
            << "setting " << c.setting << " room " << c.room.value_or(-1);
}

// For the first row the popover starts at the right edge, 100 + 300 = 400, and ends at 810, inside
// 1440. It is centred on the row: QRect's integer centre is 314, and 314 - 200 gives 114. In the
// second case the right side would end at 1710, so it goes left to 1000 - 410 = 590.
TEST(SnippetPreviewPopover, StandsRightOfTheRowFirstAndInsideTheScreen) {
    const QRect screen(0, 0, 1440, 900);
    const QSize size(410, 400);
    struct Case {
        QRect anchor;
        QPoint origin;
        SnippetPreviewPopover::Edge edge;
    };
    // The third and fourth rows test the vertical limits: centring gives -176, which becomes 0,
    // and 674, which becomes 900 - 400 = 500. The last row has room on neither side, so x is held
    // at 1440 - 410 = 1030.
    const Case cases[] = {
        {QRect(100, 300, 300, 30), QPoint(400, 114), SnippetPreviewPopover::Edge::Right},
        {QRect(1000, 300, 300, 30), QPoint(590, 114), SnippetPreviewPopover::Edge::Left},
        {QRect(100, 10, 300, 30), QPoint(400, 0), SnippetPreviewPopover::Edge::Right},
        {QRect(100, 860, 300, 30), QPoint(400, 500), SnippetPreviewPopover::Edge::Right},
        // No room on either side: kept inside the screen on the right.
        {QRect(200, 300, 1100, 30), QPoint(1030, 114), SnippetPreviewPopover::Edge::Right},
    };
    for (const Case& c : cases) {
        SnippetPreviewPopover::Edge edge;
        EXPECT_EQ(SnippetPreviewPopoverManager::popoverOrigin(c.anchor, size, screen, &edge), c.origin);
        EXPECT_EQ(edge, c.edge);
    }
}

namespace {

// The event carries no text, so the code under test can go only by type, key code and modifiers.
QKeyEvent key(QEvent::Type type, int code, Qt::KeyboardModifiers modifiers) {
    return QKeyEvent(type, code, modifiers);
}

} // namespace

TEST(SnippetPreviewPopover, FragmentKeysChooseAndWrap) {
    registerDefaultUserDefaults();
    SnippetPreviewViewController one;
    const QYSnippet::Ptr single = makeSnippet(QStringLiteral("One"), 1);
    one.setSnippet(single);
    one.snippetDidChange();
    // A single fragment needs no tabs: their height is 0, and even Ctrl+1, which names an existing
    // fragment, is left unhandled.
    EXPECT_EQ(one.fragmentsTabHeight(), 0);
    QKeyEvent ctrl1 = key(QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier);
    EXPECT_FALSE(one.handleFragmentKey(&ctrl1));

    SnippetPreviewViewController three;
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Three"), 3);
    three.setSnippet(snippet);
    // Setting the snippet is followed by this call before anything is read, as with the single
    // fragment above.
    three.snippetDidChange();
    EXPECT_EQ(three.fragmentsTabHeight(), SnippetPreviewViewController::kFragmentsTabHeight + 1);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool handled;
        qint64 index;
    };
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The rows build on each other, as the index left by one is the start of the next. Ctrl+3
    // selects index 2, the two refused keys keep it, the closing brace wraps to 0 and the opening
    // brace wraps back to 2. The keypad's 2 gives 1, which the last two refused keys leave alone.
    const Case cases[] = {
        {Qt::Key_3, Qt::ControlModifier, true, 2},
        {Qt::Key_4, Qt::ControlModifier, false, 2},
        {Qt::Key_0, Qt::ControlModifier, false, 2},
        {Qt::Key_BraceRight, ctrlShift, true, 0}, // after the last, the first
        {Qt::Key_BraceLeft, ctrlShift, true, 2},  // before the first, the last
        {Qt::Key_2, Qt::ControlModifier | Qt::KeypadModifier, true, 1},
        {Qt::Key_1, ctrlShift, false, 1},
        {Qt::Key_1, Qt::NoModifier, false, 1},
    };
    for (const Case& c : cases) {
        QKeyEvent event = key(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(three.handleFragmentKey(&event), c.handled) << c.key;
        EXPECT_EQ(three.currentFragmentIndex(), c.index) << c.key;
    }
    // The text must follow the index, so the view ends on the content of the second fragment.
    EXPECT_EQ(three.textView()->toPlainText(), snippet->fragmentAtIndex(1)->content());

    // Left and Backspace released here ask to close the standard popover; other keys do not.
    int closeRequests = 0;
    QObject::connect(&three, &SnippetPreviewViewController::standardPopoverCloseRequested,
                     [&] { ++closeRequests; });
    // Four keys are released and two of them count, so the expected total is 2; Right and A must
    // not add to it.
    for (const int code : {Qt::Key_Left, Qt::Key_Backspace, Qt::Key_Right, Qt::Key_A}) {
        QKeyEvent up = key(QEvent::KeyRelease, code, Qt::NoModifier);
        three.keyUp(&up);
    }
    EXPECT_EQ(closeRequests, 2);
}

TEST(SnippetPreviewPopover, ShowsAnnouncesAndTearsOffOnce) {
    registerDefaultUserDefaults();
    QWidget panel;
    panel.setGeometry(100, 100, 300, 400);
    panel.show();
    SnippetPreviewPopoverManager manager;
    // A fixed room makes the size predictable: 450 becomes both the width and the height of the
    // content checked below.
    manager.setRoomProvider([] { return std::optional<int>(450); });
    int shows = 0;
    int closes = 0;
    QObject::connect(&manager, &SnippetPreviewPopoverManager::QYStandardPopoverWillShowNotification,
                     [&] { ++shows; });
    QObject::connect(&manager, &SnippetPreviewPopoverManager::QYStandardPopoverWillCloseOrDetachNotification,
                     [&] { ++closes; });
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Peek"), 2);
    manager.showPreviewForSnippet(snippet, QRect(0, 10, 300, 30), &panel);
    ASSERT_TRUE(manager.isStandardPopoverShown());
    EXPECT_EQ(shows, 1);
    // Kept to tell reuse from replacement: after a plain close the same object must come back, but
    // after tearing off a different one.
    SnippetPreviewPopover* first = manager.standardPopover();
    EXPECT_EQ(first->contentSize(), QSize(450, 450));
    EXPECT_TRUE(first->windowFlags() & Qt::Popup);
    EXPECT_EQ(manager.shownSnippet(), snippet);

    manager.closeStandardPopover();
    EXPECT_FALSE(manager.isStandardPopoverShown());
    EXPECT_EQ(closes, 1);
    manager.showPreviewForSnippet(snippet, QRect(0, 10, 300, 30), &panel);
    EXPECT_EQ(manager.standardPopover(), first) << "the popover is made once and reused";
    EXPECT_EQ(shows, 2);

    // Detaching takes the popover away from the manager, which then has no standard popover, and
    // passes the snippet on to a tool window that stays on top. The guarded pointer lets the test
    // see that window's end later.
    QPointer<SnippetPreviewDetachedWindow> detached = manager.detachPopover(first, false);
    ASSERT_TRUE(detached);
    // The count goes from 1 to 2 and not to 3: the popover's disappearance while it is torn off
    // must not be announced a second time as a close.
    EXPECT_EQ(closes, 2) << "tearing off announces once";
    EXPECT_FALSE(manager.standardPopover());
    EXPECT_EQ(detached->uuid(), snippet->UUID());
    EXPECT_EQ(detached->windowTitle(), QStringLiteral("Peek"));
    EXPECT_TRUE(detached->windowFlags() & Qt::Tool);
    EXPECT_TRUE(detached->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(detached->viewController()->willDetach());

    // The next preview builds a new popover; closing the torn-off window announces nothing.
    manager.showPreviewForSnippet(snippet, QRect(0, 10, 300, 30), &panel);
    EXPECT_TRUE(manager.standardPopover());
    EXPECT_NE(manager.standardPopover(), first);
    manager.closeStandardPopover();
    // Read after the new popover's own close, so any later difference could only come from the
    // torn-off window.
    const int closesBefore = closes;
    // With reduced motion there is no fade to wait for, so delivering the pending deletions right
    // after the button is enough.
    SnippetPreviewDetachedWindow::setReducedMotionProvider([] { return true; });
    detached->viewController()->closeButtonPushed();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(detached);
    EXPECT_EQ(closes, closesBefore);
    // The provider is static and would otherwise stay in force for the tests that follow.
    SnippetPreviewDetachedWindow::setReducedMotionProvider(nullptr);
    EXPECT_FALSE(manager.popoverShouldDetach(nullptr));
}

namespace {

// Holds a shown preview window for a snippet of two fragments. The window goes away by closing, so
// the fixture keeps only a guarded pointer and does not delete it directly. If a test already
// closed it, the destructor skips the close and just delivers pending deletions.
struct DetachedFixture {
    DetachedFixture() {
        registerDefaultUserDefaults();
        snippet = makeSnippet(QStringLiteral("Followed"), 2);
        window = new SnippetPreviewDetachedWindow(new SnippetPreviewViewController(), snippet, 400, 300);
        window->show();
    }
    ~DetachedFixture() {
        if (window)
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QYSnippet::Ptr snippet;
    QPointer<SnippetPreviewDetachedWindow> window;
};

} // namespace

TEST(SnippetPreviewDetachedWindow, FollowsTitleAndRefreshesContentOnlyWhenKey) {
    DetachedFixture fixture;
    SnippetPreviewDetachedWindow* window = fixture.window;
    SnippetPreviewViewController* preview = window->viewController();
    fixture.snippet->setTitle(QStringLiteral("Renamed"));
    // The handlers are called directly and not through the bus, so the result can be checked on
    // the next line.
    window->snippetTitleDidChange(QYEventSender(), fixture.snippet);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Renamed"));
    EXPECT_EQ(preview->title(), QStringLiteral("Renamed"));

    // A change while another window is key waits until this one becomes key.
    QKeyEvent ctrl2(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier);
    // Moves to the second fragment first, so that the refresh has a position to lose: one that
    // fell back to the start would show index 0.
    ASSERT_TRUE(preview->handleFragmentKey(&ctrl2));
    fixture.snippet->fragmentAtIndex(1)->setContent(QStringLiteral("changed = True\n"));
    window->snippetContentDidChange(QYEventSender(), fixture.snippet);
    // Whether the window is active depends on the platform the tests run on. If it is not, the old
    // text must stay until the window becomes key; if it is, the refresh has already happened.
    // Both ways meet at the checks that follow.
    if (!window->isActiveWindow()) {
        EXPECT_TRUE(preview->snippetNeedsUpdate());
        EXPECT_NE(preview->textView()->toPlainText(), QStringLiteral("changed = True\n"));
        preview->windowDidBecomeKey();
    }
    EXPECT_FALSE(preview->snippetNeedsUpdate());
    EXPECT_EQ(preview->currentFragmentIndex(), 1) << "the shown fragment is kept";
    EXPECT_EQ(preview->textView()->toPlainText(), QStringLiteral("changed = True\n"));

    // With the shown fragment gone, the first one shows.
    QList<QYSnippetPart::Ptr> parts = fixture.snippet->parts();
    // Index 1 was shown and one part remains, so the index is now past the end and has to return
    // to 0.
    parts.removeLast();
    fixture.snippet->setParts(parts);
    preview->refreshSnippetContent();
    EXPECT_EQ(preview->currentFragmentIndex(), 0);
    EXPECT_EQ(preview->textView()->toPlainText(), parts.first()->content());
}

TEST(SnippetPreviewDetachedWindow, ClosesOnRemovalAndReloadFadingUnlessMotionIsReduced) {
    // Runs all four pairs of motion setting and cause, each with a new fixture, because a window
    // that is closing cannot be used again.
    for (const bool reduced : {true, false}) {
        // Captures the flag by value, because the provider is kept beyond this statement.
        SnippetPreviewDetachedWindow::setReducedMotionProvider([reduced] { return reduced; });
        for (const bool removal : {true, false}) {
            DetachedFixture fixture;
            // Another snippet's removal changes nothing.
            fixture.window->snippetsDidRemove(QYEventSender(), {makeSnippet(QStringLiteral("Other"), 1)});
            EXPECT_FALSE(fixture.window->isClosing());
            if (removal)
                fixture.window->snippetsDidRemove(QYEventSender(), {fixture.snippet});
            else
                fixture.window->applicationDidReloadLibrary(QYEventSender());
            // Tests for null first, since the window may already be gone by now.
            EXPECT_TRUE(!fixture.window || fixture.window->isClosing());
            if (reduced) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                EXPECT_FALSE(fixture.window) << "at once with reduced motion";
            } else {
                EXPECT_TRUE(fixture.window) << "still fading";
                // The wait delivers deferred deletions on each pass, so it ends soon after the
                // fade has finished and the window has asked for its deletion.
                EXPECT_TRUE(testsupport::waitUntil([&] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return !fixture.window;
                }));
            }
        }
    }
    SnippetPreviewDetachedWindow::setReducedMotionProvider(nullptr);
}

TEST(SnippetPreviewPopover, ActionsShowOpenCopyAndClose) {
    registerDefaultUserDefaults();
    SnippetPreviewViewController preview;
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Acting"), 2);
    preview.setSnippet(snippet);
    preview.snippetDidChange();
    int closeRequests = 0;
    QObject::connect(&preview, &SnippetPreviewViewController::closeRequested, [&] { ++closeRequests; });

    QStringList opened;
    // The opener is static and refers to a local list, so it is removed again before the list goes
    // out of scope.
    SnippetPreviewViewController::setMainWindowOpener(
        [&](const QString& snippetUUID, const QString& fragmentUUID) {
            opened << snippetUUID << fragmentUUID;
        });
    QKeyEvent ctrl2(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(preview.handleFragmentKey(&ctrl2));
    preview.showInMainWindow();
    // Both identifiers are passed on, with the fragment being the one chosen by Ctrl+2 and not the
    // first.
    EXPECT_EQ(opened, (QStringList{snippet->UUID(), snippet->fragmentAtIndex(1)->UUID()}));
    SnippetPreviewViewController::setMainWindowOpener(nullptr);

    // Stands in for the model environment and notes what would reach the clipboard. The overridden
    // methods are const, so the results are written through pointers to the test's own variables,
    // which must be set before the recorder is installed.
    struct CopyRecorder : ModelEnvironment {
        void copyPlainTextToClipboard(const QString& text) const override { copied->append(text); }
        void showSnippetCopiedAlert() const override { ++*alerts; }
        QStringList* copied = nullptr;
        int* alerts = nullptr;
    };
    QStringList copied;
    int alerts = 0;
    auto recorder = std::make_shared<CopyRecorder>();
    recorder->copied = &copied;
    recorder->alerts = &alerts;
    // The former environment is held here and put back right after the copy, before the recorder's
    // targets go out of scope.
    const std::shared_ptr<ModelEnvironment> previous = ModelEnvironment::current();
    ModelEnvironment::install(recorder);
    preview.copyToClipboard();
    ModelEnvironment::install(previous);
    // One entry is expected: the shown fragment's text alone, not the text of the whole snippet.
    EXPECT_EQ(copied, QStringList{snippet->fragmentAtIndex(1)->content()});
    EXPECT_EQ(alerts, 1) << "copying shows the copied notice";

    preview.openInNewWindow();
    EXPECT_EQ(closeRequests, 1) << "the preview's window closes after opening the snippet";
    QYStandaloneSnippetWindow* window = windowShowing(snippet);
    ASSERT_TRUE(window);
    // This test has no fixture to close windows after it, so it closes the one it opened and
    // delivers the deletion itself.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    preview.closeButtonPushed();
    EXPECT_EQ(closeRequests, 2);

    // Without a snippet every action does nothing.
    SnippetPreviewViewController empty;
    empty.snippetDidChange();
    // Connected to the same counter, so a request from the empty preview would raise it above 2.
    QObject::connect(&empty, &SnippetPreviewViewController::closeRequested, [&] { ++closeRequests; });
    empty.openInNewWindow();
    empty.copyToClipboard();
    EXPECT_EQ(closeRequests, 2);
    EXPECT_EQ(empty.fragmentsTabHeight(), 0);
}

// On an X display with a window manager, as people have them: a standalone window opened beside
// a zoomed main window lies, title bar included, wholly on the screen (the window manager frames
// it only after it is shown); and, with the web engine drawing through OpenGL, the window's first
// preview leaves its native window in place (it was replaced: the window went black while the new
// one started, and a zoomed window forgot its state). The test runs itself on a display of its
// own: offscreen windows are framed at once, and there is no OpenGL.
TEST(StandaloneWindowOnADisplay, OpensWhollyOnScreenAndKeepsItsNativeWindowAtTheFirstPreview) {
    // The variable is set only for the child process started further down. The child runs the real
    // checks in this branch and returns, so it does not start another child.
    if (qEnvironmentVariableIsSet("QUILLERY_TEST_ON_DISPLAY")) {
        registerDefaultUserDefaults();
        // A window counts as framed once it is exposed and its outer rectangle differs from its
        // inner one. The handle is tested first because a widget has none before its native window
        // exists.
        const auto framed = [](QWidget& window) {
            return testsupport::waitUntil([&] {
                return window.windowHandle() && window.windowHandle()->isExposed() &&
                       window.frameGeometry() != window.geometry();
            });
        };
        QMainWindow main;
        main.setCentralWidget(new QYSnippetViewController(&main, false));
        main.showMaximized();
        ASSERT_TRUE(framed(main));
        // Being framed does not yet mean being zoomed, since the window manager grants that state
        // in its own time.
        ASSERT_TRUE(testsupport::waitUntil([&] { return main.isMaximized(); }));
        const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Beside"), 1);
        QYStandaloneSnippetWindow::openNewWindowForSnippet(snippet, QPoint(), nullptr);
        QYStandaloneSnippetWindow* window = windowShowing(snippet);
        ASSERT_TRUE(window);
        ASSERT_TRUE(framed(*window));
        // Gives a move that follows the framing a chance to take effect before the position is
        // measured.
        testsupport::processEvents();
        const QRect available = window->screen()->availableGeometry();
        EXPECT_TRUE(available.contains(window->frameGeometry()))
            << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();

        // The native identifier is noted before the web view joins the layout; the same value
        // afterwards means that the window was not recreated.
        const WId before = window->winId();
        auto* preview = new QYMarkdownView(QString(), window);
        window->layout()->addWidget(preview);
        bool shown = false;
        preview->setHTML(QStringLiteral("<h1>Shown</h1>"), false, [&] { shown = true; });
        // Waits for the callback of the content, so the comparison is made after the preview has
        // really loaded and not just after it was added.
        ASSERT_TRUE(testsupport::waitUntil([&] { return shown; }));
        testsupport::processEvents();
        EXPECT_EQ(window->winId(), before);
        EXPECT_TRUE(window->windowHandle()->isExposed());
        // Closes the window, with the preview inside it, while the main window still exists; this
        // test has no fixture to do it.
        closeAllStandaloneWindows();
        return;
    }
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    // Both programs are needed: without a window manager no frame would be added, and the wait for
    // it could not succeed.
    if (xvfb.isEmpty() || openbox.isEmpty())
        GTEST_SKIP() << "Xvfb or openbox is not installed";
    QProcess server;
    // Runs on every way out, a failed assertion included. It is declared after the process and so
    // runs before the process object is destroyed.
    auto stopServer = qScopeGuard([&] {
        server.kill();
        server.waitForFinished(10000);
    });
    QString serverError;
    const QString display = testsupport::startXServer(server, serverError);
    ASSERT_FALSE(display.isEmpty()) << serverError.toStdString();

    QProcess windowManager;
    QProcessEnvironment managerEnvironment = QProcessEnvironment::systemEnvironment();
    // The display is set in the children's environments only, so this process keeps the platform
    // it was started with.
    managerEnvironment.insert(QStringLiteral("DISPLAY"), display);
    windowManager.setProcessEnvironment(managerEnvironment);
    windowManager.start(openbox, {});
    // Declared after the server's guard and so run before it: the window manager is stopped while
    // its display still exists.
    auto stopManager = qScopeGuard([&] {
        windowManager.kill();
        windowManager.waitForFinished(10000);
    });
    ASSERT_TRUE(windowManager.waitForStarted());

    QProcess test;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLERY_TEST_ON_DISPLAY"), QStringLiteral("1"));
    // Forces the X11 platform plugin, because an inherited offscreen setting would bring back
    // windows that are framed at once.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    // The engine's GPU use stays on, as in the program.
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox"));
    // An inherited choice of Qt Quick backend could switch the drawing away from OpenGL, which is
    // the case to be tested.
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    test.setProcessEnvironment(environment);
    // Joins both output channels, so that messages of the child from either one appear when a
    // check below fails.
    test.setProcessChannelMode(QProcess::MergedChannels);
    // The filter limits the child to this suite, which holds one test, and that is where the count
    // in the expected summary comes from.
    test.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=StandaloneWindowOnADisplay.*")});
    ASSERT_TRUE(test.waitForFinished(testsupport::longWaitMs));
    const QString output = QString::fromUtf8(test.readAll());
    EXPECT_EQ(test.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough, as GoogleTest also returns it when the test was skipped or
    // the filter matched nothing; the summary proves that one test ran and passed.
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test."))) << output.toStdString();
}
