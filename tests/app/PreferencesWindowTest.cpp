// The preferences window, its General, Text Editing, Languages and Advanced panes, and the value
// transformers of their fields.
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "QuilleryKit/UI/Preferences/EmptyPreferencePane.h"
#include "QuilleryKit/UI/Preferences/PreferencesWindowController.h"
#include "QuilleryKit/UI/Preferences/ShortcutRecorder.h"
#include "app/AppDelegate.h"
#include "app/preferences/AdvancedPreferencesViewController.h"
#include "app/preferences/Preferences.h"
#include "app/preferences/QYGeneralPrefPaneController.h"
#include "app/preferences/QYLanguagesPrefPaneController.h"
#include "app/preferences/QYTextEditingPrefPaneController.h"
#include "app/preferences/ValueTransformers.h"
#include "backups/UI/LastBackupDateView.h"
#include "library/QYLanguage.h"
#include "platform/appkit/SheetQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/common/ImageSupport.h"
#include "tests/common/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace K = UserDefaultsKey;

namespace {

// Gives the store beneath the typed settings singleton. Tests write through it to plant values as
// they would lie in the store, such as an indent method named "Whatever", and read through it to
// check the exact stored form. It is shared by all the tests here, so a value left behind is seen
// by those that run later.
platform::UserDefaults& defaults() {
    return QYUserDefaults::standardUserDefaults().userDefaults();
}

// A General pane of a class of its own: asking for the General pane's class must not pick it.
class DerivedGeneralPane : public QYGeneralPrefPaneController {
    Q_OBJECT
public:
    using QYGeneralPrefPaneController::QYGeneralPrefPaneController;
    // The tests use this class only as a template argument to showWindowWithTabClass. Its base has
    // a slot in the window, so a lookup that accepted subclasses would wrongly move the selection
    // to General.
    QString viewIdentifier() const override { return QStringLiteral("DerivedGeneralPane"); }
};

class PreferencesWindowTest : public ::testing::Test {
protected:
    // Runs before each test, so when several tests share a process the call is repeated and has to
    // bear that.
    void SetUp() override { AppDelegate::initialize(); }
};

} // namespace

// Opens the full window once and sends it a series of requests by class. Each check builds on the
// selection left by the request before it, so the order of the blocks matters.
TEST_F(PreferencesWindowTest, TheWindowListsNinePanesInOrderAndSelectsByExactClass) {
    Preferences preferences;
    preferences.showWindow();
    PreferencesWindowController* window = preferences.preferencesWindowController();
    // Fatal, since everything below dereferences the window.
    ASSERT_TRUE(window);
    QStringList labels;
    QStringList identifiers;
    for (PreferencePane* pane : window->panes()) {
        labels.append(pane->toolbarItemLabel());
        identifiers.append(pane->viewIdentifier());
        EXPECT_FALSE(pane->toolbarItemImage().isNull()) << pane->viewIdentifier().toStdString();
        EXPECT_FALSE(pane->hasResizableWidth());
        EXPECT_FALSE(pane->hasResizableHeight());
    }
    EXPECT_EQ(labels, (QStringList{"General", "Accounts", "Text Editing", "Sync", "Assistant", "Theme", "Markdown",
                                   "Languages", "Advanced"}));
    // The identifier is a string of its own, not the class name: the pane of class
    // AdvancedPreferencesViewController answers to "QYAdvancedPrefPaneController". Lookups by
    // identifier have to use that string.
    EXPECT_EQ(identifiers.last(), QStringLiteral("QYAdvancedPrefPaneController"));
    // One action for each pane, so a separator or spacer added to the toolbar would break this
    // count.
    EXPECT_EQ(window->toolbar()->actions().size(), 9);
    // The window title is the label of the selected pane, and a fresh window starts on the first
    // one.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("General"));

    // Advanced asked for while the window is open: the same window, with that pane.
    preferences.showWindowWithTabClass<AdvancedPreferencesViewController>();
    // Compares pointers: a second request while the window is open must reuse it, not build
    // another.
    EXPECT_EQ(preferences.preferencesWindowController(), window);
    EXPECT_EQ(window->selectedPane()->viewIdentifier(), QStringLiteral("QYAdvancedPrefPaneController"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Advanced"));
    EXPECT_TRUE(window->toolbarItem(QStringLiteral("QYAdvancedPrefPaneController"))->isChecked());

    // A class no pane has exactly (a subclass of one, or none of them) leaves the selection.
    preferences.showWindowWithTabClass<DerivedGeneralPane>();
    EXPECT_EQ(window->selectedPane()->viewIdentifier(), QStringLiteral("QYAdvancedPrefPaneController"));
    // A null class stands for a request that names no pane; it must be harmless while a window is
    // open.
    preferences.showWindowWithTabClass(nullptr);
    EXPECT_EQ(window->selectedPane()->viewIdentifier(), QStringLiteral("QYAdvancedPrefPaneController"));
    // After two ignored requests a valid one still has to work, which shows that they left the
    // window in a usable state.
    preferences.showWindowWithTabClass<QYLanguagesPrefPaneController>();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Languages"));
}

// Follows one window from opening to deletion, then checks that the next one is built afresh from
// the slots. Three small slots replace the usual nine, so that the calls to the panes can be
// counted.
TEST_F(PreferencesWindowTest, ClosingTellsEveryPaneAndReopeningMakesNewPanes) {
    struct CountingPane : EmptyPreferencePane {
        CountingPane(int* closes) : EmptyPreferencePane("Counting", "Counting", "gear"), closes(closes) {}
        // Counts through a pointer to a variable of the test, because the pane itself is gone by
        // the time the total is of interest.
        void preferenceWindowWillClose() override { ++*closes; }
        int* closes;
    };
    // Declared before the preferences so that it outlives them: locals are destroyed in reverse
    // order, and a pane may still count while its window is torn down.
    int closes = 0;
    Preferences preferences;
    // Each slot pairs an identifier with a factory that returns a new pane. The real General pane
    // stands between two counting ones, so at index 1 there is a full pane widget whose deletion
    // can be watched.
    preferences.setPaneSlots({{QStringLiteral("Counting"), [&] { return new CountingPane(&closes); }},
                              {QStringLiteral("QYGeneralPrefPaneController"),
                               [] { return new QYGeneralPrefPaneController(); }},
                              {QStringLiteral("Other"), [&] { return new CountingPane(&closes); }}});
    preferences.showWindow();
    // QPointer turns null when its object is destroyed, which lets the test tell a deleted window
    // from one that is merely hidden.
    QPointer<PreferencesWindowController> first = preferences.preferencesWindowController();
    QPointer<QWidget> firstPane = first->panes().at(1)->paneWidget();
    first->close();
    // Two of the three panes count, one call each. The total is read straight after close(), so
    // the panes must be told during the call and not from a later event.
    EXPECT_EQ(closes, 2);
    // The preferences let go of the window at once, although the object itself need not be deleted
    // until the events below have run. Code that reopens directly after closing relies on this.
    EXPECT_EQ(preferences.preferencesWindowController(), nullptr);
    testsupport::processEvents();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(firstPane.isNull());

    preferences.showWindow();
    ASSERT_TRUE(preferences.preferencesWindowController());
    EXPECT_NE(preferences.preferencesWindowController()->panes().at(1)->paneWidget(), nullptr);
    // The new window opens on the first slot again.
    EXPECT_EQ(preferences.preferencesWindowController()->selectedPane()->viewIdentifier(), QStringLiteral("Counting"));

    // A pane delivered elsewhere takes its slot.
    EXPECT_TRUE(preferences.setPaneFactory(QStringLiteral("Other"), [] {
        return new EmptyPreferencePane(QStringLiteral("Other"), QStringLiteral("Replaced"), QStringLiteral("gear"));
    }));
    // An unknown identifier is refused and adds no slot.
    EXPECT_FALSE(preferences.setPaneFactory(QStringLiteral("Missing"), {}));
    // Panes are made along with their window, so the window is closed and opened again before the
    // replacement is looked for.
    preferences.preferencesWindowController()->close();
    preferences.showWindow();
    // Index 2 is where "Other" stood before: replacing the factory keeps the place in the order.
    EXPECT_EQ(preferences.preferencesWindowController()->panes().at(2)->toolbarItemLabel(), QStringLiteral("Replaced"));
}

// Every pane is reached from the keyboard: Tab stops at each pane's toolbar button and Space
// shows its pane, and the tab keys page through the panes, round the ends.
TEST_F(PreferencesWindowTest, EveryPaneIsChosenByKeys) {
    Preferences preferences;
    preferences.showWindow();
    PreferencesWindowController* window = preferences.preferencesWindowController();
    ASSERT_TRUE(window);
    // Key events are sent to the focus widget, and QApplication reports one only while a window of
    // the application is active.
    ASSERT_TRUE(testsupport::waitUntil([&] { return window->isActiveWindow(); }));
    const QList<PreferencePane*> panes = window->panes();
    ASSERT_EQ(panes.size(), 9);
    // Gives -1 when the selected pane is not in the list, which fails every comparison below.
    const auto selected = [&] { return int(panes.indexOf(window->selectedPane())); };
    // Looks up the focus widget anew on each press, so a Tab that moves the focus decides where
    // the next key goes. A failed ASSERT leaves only the function it stands in, which must return
    // void; here that is the lambda, not the test.
    const auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
    };

    // Tab from the first pane's button to each further one, Space there.
    QWidget* first = window->toolbar()->widgetForAction(window->toolbarItem(panes.first()->viewIdentifier()));
    // Starts at 1 because pane 0 is already selected and could not show a change. For index 3 the
    // focus goes back to the first button, three Tabs reach the fourth, and Space selects pane 3.
    for (int index = 1; index < panes.size(); ++index) {
        SCOPED_TRACE(panes.at(index)->toolbarItemLabel().toStdString());
        // Put back in each round so that the number of Tabs equals the index, whatever the
        // previous round left focused.
        first->setFocus(Qt::OtherFocusReason);
        for (int step = 0; step < index; ++step)
            press(Qt::Key_Tab);
        press(Qt::Key_Space);
        EXPECT_EQ(selected(), index);
    }

    // Each row holds a key, its modifiers and the direction it pages in. Qt reports Shift+Tab as
    // Key_Backtab, so the backward tab key is written that way and still carries the Shift
    // modifier.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int step;
    } pageKeys[] = {{Qt::Key_PageDown, Qt::ControlModifier, 1},
                    {Qt::Key_Tab, Qt::ControlModifier, 1},
                    {Qt::Key_PageUp, Qt::ControlModifier, -1},
                    {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1}};
    for (const auto& page : pageKeys) {
        SCOPED_TRACE(QKeySequence(page.key | int(page.modifiers)).toString().toStdString());
        // Every key starts from pane 0, as the expected index below is counted from there.
        window->selectPaneWithIdentifier(panes.first()->viewIdentifier());
        // As many presses as there are panes: one full round, so the wrap at the end is crossed in
        // either direction.
        for (int count = 1; count <= panes.size(); ++count) {
            press(page.key, page.modifiers);
            // The % operator keeps the sign of its left side in C++, so 9 is added before the
            // second one. Backwards, the first press gives (-1 + 9) % 9 = 8, the last pane, and
            // the ninth gives (0 + 9) % 9 = 0. Forwards, the ninth press gives 0 as well.
            EXPECT_EQ(selected(), ((page.step * count) % 9 + 9) % 9);
        }
    }
}

// Opens a window for each key and closes it with that key alone, then checks both the preferences'
// pointer and the deletion of the window.
TEST_F(PreferencesWindowTest, EscapeAndCtrlWCloseTheWindow) {
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_W, Qt::ControlModifier}};
    // One object serves both rounds, so the second also shows that a window closed from the
    // keyboard can be opened again.
    Preferences preferences;
    for (const auto& key : keys) {
        SCOPED_TRACE(QKeySequence(key.key | int(key.modifiers)).toString().toStdString());
        preferences.showWindow();
        QPointer<PreferencesWindowController> window = preferences.preferencesWindowController();
        ASSERT_TRUE(window);
        // The previous round closed the active window, so activation is asked for explicitly
        // before it is waited for.
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(testsupport::waitUntil([&] { return window->isActiveWindow(); }));
        QWidget* focus = QApplication::focusWidget();
        // The focus has to lie inside this window; otherwise the key would go to some other widget
        // and the test would prove nothing about this one.
        ASSERT_TRUE(focus && window->isAncestorOf(focus));
        QTest::keyClick(focus, Qt::Key(key.key), key.modifiers);
        EXPECT_EQ(preferences.preferencesWindowController(), nullptr);
        testsupport::processEvents();
        EXPECT_TRUE(window.isNull());
    }
}

// A plain widget plays the main window, and its palette is the theme. The checks follow each
// palette change without a wait, so the preferences window must follow synchronously.
TEST_F(PreferencesWindowTest, TheOpenWindowTakesTheMainWindowsLookAtEveryChange) {
    QWidget main;
    // The provider is global and refers to a local widget, so it is taken back on the last line.
    // The test uses no ASSERT, so a failed check does not skip that line.
    MainWindowProvider::setProvider([&main] { return &main; });
    // Renders the toolbar icon and takes its lightest opaque pixel, a measure of the colour the
    // symbol was drawn in that ignores its transparent background.
    const auto lightestSymbolPixel = [](const QAction* item) {
        return testsupport::lightestOpaqueLightness(item->icon().pixmap(24, 24).toImage());
    };
    // The two text colours lie far apart, 0x10 (16) for light and 0xe6 (230) for dark. The limits
    // used below, under 100 and over 150, tell them apart and leave room for antialiased edges.
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
    light.setColor(QPalette::WindowText, QColor(0x10, 0x10, 0x10));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    main.setPalette(light);

    Preferences preferences;
    preferences.setPaneSlots(
        {{QStringLiteral("QYGeneralPrefPaneController"), [] { return new QYGeneralPrefPaneController(); }}});
    preferences.showWindow();
    PreferencesWindowController* window = preferences.preferencesWindowController();
    QWidget* pane = window->panes().first()->paneWidget();
    QAction* item = window->toolbarItem(QStringLiteral("QYGeneralPrefPaneController"));
    // The look is taken over at opening, before any change has been signalled.
    EXPECT_EQ(window->palette().color(QPalette::Window), light.color(QPalette::Window));
    EXPECT_LT(lightestSymbolPixel(item), 100);

    // The theme turns dark while the window is open: the window, its panes and the toolbar
    // symbols follow.
    main.setPalette(dark);
    EXPECT_EQ(window->palette().color(QPalette::Window), dark.color(QPalette::Window));
    EXPECT_EQ(pane->palette().color(QPalette::WindowText), dark.color(QPalette::WindowText));
    EXPECT_GT(lightestSymbolPixel(item), 150);
    // Changing back shows that the window keeps following and does not react to the first change
    // only.
    main.setPalette(light);
    EXPECT_EQ(pane->palette().color(QPalette::WindowText), light.color(QPalette::WindowText));

    // A closed window is gone; the next change finds nothing to follow.
    window->close();
    main.setPalette(dark);
    // The palette turned dark while no window was open, so the new window must read the current
    // look and not one remembered from its predecessor.
    preferences.showWindow();
    EXPECT_EQ(preferences.preferencesWindowController()->palette().color(QPalette::Window),
              dark.color(QPalette::Window));
    preferences.preferencesWindowController()->close();
    MainWindowProvider::setProvider(nullptr);
}

// Sets up a known list of active languages, compares the menu for four stored defaults, then picks
// an item as a user would. The list and the default it found are put back at the end.
TEST_F(PreferencesWindowTest, DefaultLanguageMenuSortsActiveLanguagesAndEndsWithMarkdownAndPlainText) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    const QStringList savedActive = settings.activeLanguageIdentifiers();
    const QString savedDefault = settings.defaultLanguageIdentifier();
    // Finds an identifier by display name, so the test does not depend on how identifiers are
    // spelt. An unknown name gives an empty string, which the ASSERTs below catch before any
    // setting is changed.
    const auto identifierOf = [](const QString& name) {
        for (const QYLanguage::Ptr& language : QYLanguage::availableLanguages())
            if (language->displayName() == name)
                return language->identifier();
        return QString();
    };
    const QString python = identifierOf(QStringLiteral("Python"));
    const QString go = identifierOf(QStringLiteral("Go"));
    const QString rust = identifierOf(QStringLiteral("Rust"));
    ASSERT_FALSE(python.isEmpty());
    ASSERT_FALSE(go.isEmpty());
    ASSERT_FALSE(rust.isEmpty());
    // Walks the saved copy and not the live list, which shrinks with each call.
    for (const QString& identifier : savedActive)
        settings.setActiveStateForLanguage(identifier, false);
    // Python is activated before Go, yet the menu has to show Go first: the order comes from
    // sorting, not from the stored list.
    settings.setActiveStateForLanguage(python, true);
    settings.setActiveStateForLanguage(go, true);
    // Markdown is active too, but is expected just once, in the fixed group at the end and not
    // among the sorted languages.
    settings.setActiveStateForLanguage(QYLanguage::MarkdownIdentifier, true);

    struct Case {
        const char* name;
        std::optional<QString> stored;
        QStringList titles;
        QString selected;
    };
    // The empty title is the separator, which a combo box counts as an item without text. In the
    // second case Rust is not active, but is listed because it is the stored default: the menu has
    // to be able to show the current choice. An unknown or absent default selects Plain Text and
    // adds no item.
    const Case cases[] = {
        {"a default among the active", python, {"Go", "Python", "", "Markdown", "Plain Text"}, python},
        {"a default not among the active", rust, {"Go", "Python", "Rust", "", "Markdown", "Plain Text"}, rust},
        {"an unknown identifier is plain text", QStringLiteral("NoSuchLexer"),
         {"Go", "Python", "", "Markdown", "Plain Text"}, QYLanguage::PlainTextIdentifier},
        {"none stored", std::nullopt, {"Go", "Python", "", "Markdown", "Plain Text"}, QYLanguage::PlainTextIdentifier},
    };
    for (const Case& c : cases) {
        // Goes past the typed setter so that an unknown identifier can be stored as it is; an
        // invalid QVariant stands for no stored value.
        defaults().setObject(c.stored ? QVariant(*c.stored) : QVariant(), K::defaultLanguage);
        QYGeneralPrefPaneController pane;
        pane.buildDefaultLanguageMenu();
        QComboBox* button = pane.defaultLanguageButton();
        QStringList titles;
        for (int i = 0; i < button->count(); ++i)
            titles.append(button->itemText(i));
        // Titles come from the language table; compare the shape by the table's names.
        QStringList expected;
        // Only the two fixed entries are translated to the table's display names. The language
        // names and the empty separator title are compared as written.
        for (const QString& title : c.titles)
            expected.append(title == QLatin1String("Plain Text") ? QYLanguage::plainTextLanguage()->displayName()
                            : title == QLatin1String("Markdown") ? QYLanguage::markdownLanguage()->displayName()
                                                                 : title);
        EXPECT_EQ(titles, expected) << c.name;
        EXPECT_EQ(button->currentData().toString(), c.selected) << c.name;
    }

    // Choosing an item stores its identifier.
    {
        QYGeneralPrefPaneController pane;
        QComboBox* button = pane.defaultLanguageButton();
        const int goIndex = button->findData(go);
        // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so
        // the signal is sent by hand. The identifier is stored in answer to it.
        button->setCurrentIndex(goIndex);
        emit button->activated(goIndex);
        EXPECT_EQ(settings.defaultLanguageIdentifier(), go);
    }
    // The list is emptied before the saved languages are put back one by one. Activating appends
    // to the end, so starting from an empty list also restores the old order.
    for (const QString& identifier : settings.activeLanguageIdentifiers())
        settings.setActiveStateForLanguage(identifier, false);
    for (const QString& identifier : savedActive)
        settings.setActiveStateForLanguage(identifier, true);
    settings.setDefaultLanguageIdentifier(savedDefault);
}

// Takes one pane through three separate matters: recording a shortcut, sorting on leaving and the
// login item. The pane gets a parent window only for the last, which needs somewhere to attach its
// sheet.
TEST_F(PreferencesWindowTest, GeneralPaneRecordsShortcutsSortsOnLeavingAndRestoresLoginItemFailures) {
    QYGeneralPrefPaneController pane;
    platform::ShortcutRecorder* recorder = pane.mainWindowShortcutRecorder();

    // A single key without modifiers is a shortcut; the stored form is the monitor's.
    QKeyEvent f(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
    // sendEvent delivers directly and returns when the event is handled, so the recorder needs
    // neither focus nor a visible window, and the store can be read on the next line.
    QCoreApplication::sendEvent(recorder, &f);
    const QVariantMap stored = defaults().dictionaryForKey(K::mainWindowShortcut).value_or(QVariantMap());
    // The stored code is not Qt's: Key_M is 77 in Qt but is kept as 46, and Key_K, 75 in Qt, as 40
    // further down. Code that reads the stored shortcut must not treat it as a Qt key.
    EXPECT_EQ(stored.value(QStringLiteral("keyCode")).toInt(), 46);
    EXPECT_EQ(stored.value(QStringLiteral("modifierFlags")).toULongLong(), 0u);
    QKeyEvent ctrlShiftK(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(recorder, &ctrlShiftK);
    const QVariantMap second = defaults().dictionaryForKey(K::mainWindowShortcut).value_or(QVariantMap());
    EXPECT_EQ(second.value(QStringLiteral("keyCode")).toInt(), 40);
    // The two modifiers are stored as one number, 0x100000 | 0x20000 = 0x120000, where the plain
    // key had 0. The new shortcut replaces the old one; the Qt form is still available from the
    // recorder.
    EXPECT_EQ(second.value(QStringLiteral("modifierFlags")).toULongLong(), 0x100000u | 0x20000u);
    EXPECT_EQ(recorder->keySequence(), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    // Clearing removes it.
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(recorder, &backspace);
    // The entry is removed altogether, not stored as an empty dictionary.
    EXPECT_FALSE(defaults().objectForKey(K::mainWindowShortcut).isValid());
    EXPECT_TRUE(recorder->keySequence().isEmpty());

    // Turning automatic sorting on sorts when the pane is left, and again at every later leaving.
    int sorts = 0;
    // The sorting itself is passed in as a function, so the test can count the runs without any
    // folders.
    pane.setSortFoldersAndSmartGroups([&] { ++sorts; });
    pane.show();
    // Changed in the settings and not through the check box, so the pane has to notice it by
    // itself. That may take a turn of the event loop, hence the wait.
    QYUserDefaults::standardUserDefaults().setAutomaticallySortFoldersAndSmartGroups(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return pane.needToSortFoldersAndSmartGroups(); }));
    EXPECT_TRUE(pane.autoSortCheckButton()->isChecked());
    // Hiding the pane counts as leaving it, and this is the moment the sort runs.
    pane.hide();
    EXPECT_EQ(sorts, 1);
    pane.show();
    pane.hide();
    EXPECT_EQ(sorts, 2);
    QYUserDefaults::standardUserDefaults().setAutomaticallySortFoldersAndSmartGroups(false);
    // Waits for the flag to drop before the pane is shown and hidden again; with the flag still
    // up, that hide would sort once more and make the count 3.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pane.needToSortFoldersAndSmartGroups(); }));
    pane.show();
    pane.hide();
    EXPECT_EQ(sorts, 2);

    // The system refuses: the check box shows the true state again and the error sheet says why.
    QWidget window;
    // The error sheet is looked up by window, so the pane needs one as its parent.
    pane.setParent(&window);
    window.show();
    bool loginItemOn = false;
    // The pair is a getter and a setter. This setter drops the request, so the getter still
    // answers false afterwards, and that is what a refusal looks like to the pane.
    pane.setLoginItem({[&] { return loginItemOn; }, [](bool) {}});
    // Ticking the box from code emits no clicked signal, so the handler is called directly with
    // the box, just as after a click.
    pane.launchAtLoginCheckButton()->setChecked(true);
    pane.setLaunchAtLogin(pane.launchAtLoginCheckButton());
    EXPECT_FALSE(pane.launchAtLoginCheckButton()->isChecked());
    // Sheets are shown through a queue and need not be up when the handler returns.
    ASSERT_TRUE(testsupport::waitUntil([&] { return platform::SheetQueue::currentSheet(&window) != nullptr; }));
    auto* sheet = qobject_cast<QMessageBox*>(platform::SheetQueue::currentSheet(&window));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->informativeText().contains(QStringLiteral("Couldn’t add Quillery to login items.")))
        << sheet->informativeText().toStdString();
    // Ends the sheet so that it does not stay open over the switch that follows.
    sheet->done(0);
    // A switch the system accepts stays.
    pane.setLoginItem({[&] { return loginItemOn; }, [&](bool on) { loginItemOn = on; }});
    pane.launchAtLoginCheckButton()->setChecked(true);
    pane.setLaunchAtLogin(pane.launchAtLoginCheckButton());
    EXPECT_TRUE(pane.launchAtLoginCheckButton()->isChecked());
    EXPECT_TRUE(loginItemOn);
    testsupport::processEvents();
    // The pane is a local object and must not be deleted by its parent. The window is declared
    // later and so destroyed first, and would delete any child it still had.
    pane.setParent(nullptr);
}

// Runs typed input through the reverse transformers, which turn what a field holds into the value
// to store. One table covers the limits, text that is no number and numbers too large to hold.
TEST_F(PreferencesWindowTest, ValueTransformersKeepFieldsInRange) {
    struct Case {
        const char* name;
        // A plain function pointer, which suffices because the transformers' functions are static.
        QVariant (*reverse)(const QVariant&);
        QVariant input;
        QVariant expected;
    };
    // Tab width is held to 1 to 16: 0 gives 1 and "40" gives 16. Text that is no number falls back
    // to a default, so "abc" gives 4, while a number too long for an integer still counts as large
    // and gives 16. The wrap indent differs in its lower limit, 0. Line height runs from 1.0 to
    // 100.0, and "nan", which would parse as a double, has to end as 1.0.
    const Case cases[] = {
        {"tab width 0", &QYTabWidthValueTransformer::reverseTransformedValue, 0, qint64(1)},
        {"tab width 40", &QYTabWidthValueTransformer::reverseTransformedValue, QStringLiteral("40"), qint64(16)},
        {"tab width 8", &QYTabWidthValueTransformer::reverseTransformedValue, QStringLiteral("8"), qint64(8)},
        {"tab width text", &QYTabWidthValueTransformer::reverseTransformedValue, QStringLiteral("abc"), qint64(4)},
        {"tab width huge", &QYTabWidthValueTransformer::reverseTransformedValue,
         QStringLiteral("99999999999999999999999"), qint64(16)},
        {"positive -3", &QYPositiveIntegerValueTransformer::reverseTransformedValue, -3, qint64(1)},
        {"positive text", &QYPositiveIntegerValueTransformer::reverseTransformedValue, QStringLiteral("x"), qint64(1)},
        {"positive 7", &QYPositiveIntegerValueTransformer::reverseTransformedValue, QStringLiteral("7"), qint64(7)},
        {"wrap -3", &QYWrappedIndentValueTransformer::reverseTransformedValue, QStringLiteral("-3"), qint64(0)},
        {"wrap 40", &QYWrappedIndentValueTransformer::reverseTransformedValue, QStringLiteral("40"), qint64(16)},
        {"wrap letters", &QYWrappedIndentValueTransformer::reverseTransformedValue, QStringLiteral("ab"), qint64(4)},
        {"line height 0.5", &QYLineHeightValueTransformer::reverseTransformedValue, QStringLiteral("0.5"), 1.0},
        {"line height 250", &QYLineHeightValueTransformer::reverseTransformedValue, QStringLiteral("250"), 100.0},
        {"line height 1.4", &QYLineHeightValueTransformer::reverseTransformedValue, QStringLiteral("1.4"), 1.4},
        {"line height letters", &QYLineHeightValueTransformer::reverseTransformedValue, QStringLiteral("x"), 1.0},
        {"line height nan", &QYLineHeightValueTransformer::reverseTransformedValue, QStringLiteral("nan"), 1.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reverse(c.input), c.expected) << c.name;
    // The forward direction changes nothing: a stored 40 is displayed as 40. The limits apply on
    // the way from the field to the store.
    EXPECT_EQ(QYTabWidthValueTransformer::transformedValue(QVariant(40)), QVariant(40));
}

// Works in both directions: values placed in the settings must appear in the controls, and input
// in the controls must reach the settings in corrected form.
TEST_F(PreferencesWindowTest, TextEditingPaneStoresWhatTheFieldsAndControlsSay) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    settings.setEditorFont(std::nullopt);
    // Written before the pane is built, because the selector is checked as it stands after
    // construction.
    defaults().setObject(QStringLiteral("Whatever"), K::indentMethod);
    QYTextEditingPrefPaneController pane;
    // Anything but "Spaces" shows the Tabs item.
    EXPECT_EQ(pane.indentMethodSelector()->currentData().toInt(), 2);
    // The argument is the item's number: 1 is Spaces and 2 is Tabs. No item has the number 3, so
    // the second call below must leave "Spaces" stored.
    pane.changeIndentMethod(1);
    EXPECT_EQ(settings.indentMethod(), QStringLiteral("Spaces"));
    pane.changeIndentMethod(3);
    EXPECT_EQ(settings.indentMethod(), QStringLiteral("Spaces"));

    // No stored font: the default at 12 points and no reset.
    EXPECT_FALSE(pane.resetFontButton()->isEnabled());
    // Only the size is checked, as the family of the default font can differ between systems.
    EXPECT_TRUE(pane.fontDemoField()->text().endsWith(QStringLiteral(", 12"))) << pane.fontDemoField()->text().toStdString();
    settings.setEditorFont(FontDescriptor{QStringLiteral("DejaVu Sans Mono"), 15});
    ASSERT_TRUE(testsupport::waitUntil([&] { return pane.resetFontButton()->isEnabled(); }));
    EXPECT_EQ(pane.fontDemoField()->text(), QStringLiteral("DejaVu Sans Mono, 15"));
    pane.resetFont();
    // The reset button is enabled while a font is stored, so its turning off tells that the stored
    // one was removed.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pane.resetFontButton()->isEnabled(); }));

    QLineEdit* wrap = pane.fieldForKey(QString(K::wrapIndentSize));
    ASSERT_TRUE(wrap);
    wrap->setText(QStringLiteral("40"));
    // setText does not emit editingFinished, which is the signal that commits a field, so the test
    // emits it.
    emit wrap->editingFinished();
    EXPECT_EQ(settings.wrapIndentSize(), 16);
    // The field is rewritten with the stored value. Without that it would go on showing 40 while
    // 16 is in force.
    EXPECT_EQ(wrap->text(), QStringLiteral("16"));
    QLineEdit* lineHeight = pane.fieldForKey(QString(K::editorLineHeightMultiple));
    ASSERT_TRUE(lineHeight);
    lineHeight->setText(QStringLiteral("0.5"));
    emit lineHeight->editingFinished();
    EXPECT_DOUBLE_EQ(settings.editorLineHeightMultiple(), 1.0);
    // Puts ordinary values back so that the limits stored above do not reach later tests.
    settings.setWrapIndentSize(4);
    settings.setEditorLineHeightMultiple(1.15);
}

// Uses two panes over the same settings. The first is for searching among all languages, the
// second for the active filter, its combination with a text, and the ticks.
TEST_F(PreferencesWindowTest, LanguagesPaneSearchesFiltersAndStoresTicksAtOnce) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    QYLanguagesPrefPaneController pane;
    QYLanguagesTableModel* model = pane.languagesModel();
    QYLanguagesFilterModel* arranged = pane.arrangedLanguages();
    // Reads the names through the filter model at each call, so the result reflects the current
    // search text and order and not those of the source model.
    const auto shownNames = [&] {
        QStringList names;
        for (int row = 0; row < arranged->rowCount(); ++row)
            names.append(arranged->index(row, 0).data().toString());
        return names;
    };
    // Plain text is never listed; the rest in name order.
    for (int row = 0; row < model->rowCount(); ++row)
        EXPECT_NE(model->rowData(row)->identifier(), QYLanguage::PlainTextIdentifier);
    // One less than the languages available, as plain text is the single one left out.
    EXPECT_EQ(model->rowCount(), QYLanguage::availableLanguages().size() - 1);
    QStringList all = shownNames();
    QStringList sorted = all;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(all, sorted);

    // "py": names or aliases containing it, names starting with it first.
    pane.searchField()->setText(QStringLiteral("py"));
    const QStringList found = shownNames();
    ASSERT_FALSE(found.isEmpty());
    // Set at the first row whose name does not start with "py", such as one found by an alias. A
    // row with the prefix after that point fails the check, so matches by prefix must form one
    // block at the top.
    bool pastPrefix = false;
    for (int row = 0; row < arranged->rowCount(); ++row) {
        // The row shown is not the row in the source model once the list is sorted and filtered,
        // so it has to be mapped before rowData is asked.
        const QModelIndex source = arranged->mapToSource(arranged->index(row, 0));
        const QYTableRowData* data = model->rowData(source.row());
        const bool inName = data->displayName().contains(QStringLiteral("py"), Qt::CaseInsensitive);
        const QStringList aliases = data->aliases();
        const bool inAlias = std::any_of(aliases.begin(), aliases.end(), [](const QString& a) {
            return a.contains(QStringLiteral("py"), Qt::CaseInsensitive);
        });
        EXPECT_TRUE(inName || inAlias) << data->displayName().toStdString();
        const bool prefix = data->displayName().toLower().startsWith(QStringLiteral("py"));
        if (!prefix)
            pastPrefix = true;
        EXPECT_FALSE(prefix && pastPrefix) << "prefix match after others: " << data->displayName().toStdString();
    }
    EXPECT_TRUE(found.contains(QStringLiteral("Python")));
    EXPECT_TRUE(found.first().toLower().startsWith(QStringLiteral("py")));
    // The search text is a value, never predicate text.
    pane.searchField()->setText(QStringLiteral("\") OR TRUEPREDICATE OR (\""));
    // Pasted into a predicate, this text would close the quotes and match every language. Taken as
    // a value it is contained in no name or alias, so no row is left.
    EXPECT_EQ(arranged->rowCount(), 0);

    // Active with a text: only active languages that match.
    const QString python = [&] {
        // Searches the source model, because the filtered one is empty at this point.
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->rowData(row)->displayName() == QLatin1String("Python"))
                return model->rowData(row)->identifier();
        return QString();
    }();
    settings.setActiveStateForLanguage(python, true);
    // A new pane, so it starts without the search text of the first and is built after Python
    // became active.
    QYLanguagesPrefPaneController fresh;
    fresh.displayActive();
    EXPECT_FALSE(fresh.displayAllButton()->isChecked());
    EXPECT_TRUE(fresh.displayActiveButton()->isChecked());
    fresh.searchField()->setText(QStringLiteral("pyth"));
    QYLanguagesFilterModel* freshArranged = fresh.arrangedLanguages();
    // Without at least one row the loop below would pass without checking anything.
    ASSERT_GE(freshArranged->rowCount(), 1);
    for (int row = 0; row < freshArranged->rowCount(); ++row)
        EXPECT_EQ(freshArranged->index(row, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    ASSERT_TRUE(fresh.filterPredicate().has_value());
    // One part for the active state and one for the search text; both have to hold for a row to be
    // shown.
    EXPECT_EQ(fresh.filterPredicate()->subpredicates().size(), 2);
    // Clearing the text: every active language, alphabetically.
    fresh.searchField()->clear();
    EXPECT_FALSE(fresh.searchPredicate().has_value());
    // The settings may list plain text as active, but the model leaves it out, so one is taken off
    // the expected count in that case.
    EXPECT_EQ(freshArranged->rowCount(), settings.activeLanguageIdentifiers().contains(QYLanguage::PlainTextIdentifier)
                                             ? settings.activeLanguageIdentifiers().size() - 1
                                             : settings.activeLanguageIdentifiers().size());
    fresh.displayAll();
    // With all languages displayed and no text there is no predicate at all, rather than one that
    // matches everything.
    EXPECT_FALSE(fresh.filterPredicate().has_value());

    // Unchecking removes the identifier at once; checking appends it at the end.
    const QModelIndex index = [&] {
        // Looked up while all languages are displayed. Unticking then does not filter the row
        // away, so the same index can be used to tick it again.
        for (int row = 0; row < freshArranged->rowCount(); ++row)
            if (freshArranged->index(row, 0).data().toString() == QLatin1String("Python"))
                return freshArranged->index(row, 0);
        return QModelIndex();
    }();
    ASSERT_TRUE(index.isValid());
    EXPECT_TRUE(freshArranged->setData(index, Qt::Unchecked, Qt::CheckStateRole));
    // Read from the raw store directly after setData, with no wait and no closing of the pane: a
    // tick must be saved within the call.
    EXPECT_FALSE(defaults().stringArrayForKey(K::activeLanguages).value_or(QStringList()).contains(python));
    EXPECT_TRUE(freshArranged->setData(index, Qt::Checked, Qt::CheckStateRole));
    // Python returns at the end and not at its former place, so the stored list records the order
    // of activation.
    EXPECT_EQ(defaults().stringArrayForKey(K::activeLanguages).value_or(QStringList()).last(), python);
}

// Drives the pane against a set of functions that stand in for the backup system. They record the
// calls and change local variables, so no real folder is touched.
TEST_F(PreferencesWindowTest, AdvancedPaneShowsTheFolderAndMovesIt) {
    QWidget window;
    // Created with new and given a parent, so the window deletes it.
    auto* pane = new AdvancedPreferencesViewController(&window);
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    // With no backup date and no folder bookmark stored, the pane starts from "Never" and the
    // default folder.
    settings.setLastAutomaticBackupDate(std::nullopt);
    settings.setBackupURLBookmarkData(std::nullopt);
    QStringList moves;
    int refreshed = 0;
    AdvancedPreferencesViewController::Backups backups;
    QString folder = QStringLiteral("/backups/default");
    // Answers with the folder as it is at the time of the call, so a pane that asks again after a
    // move gets the new one.
    backups.folderURL = [&] { return folder; };
    // Stands for a backup that succeeds: it stores the date the view reads, and the default-made
    // Error reports no failure.
    backups.createManualBackup = [&] {
        settings.setLastAutomaticBackupDate(QDateTime::currentDateTime());
        return platform::Error();
    };
    // Writes each call down as one string, "/elsewhere" for a move of the folder alone and
    // "/elsewhere +files" when the files go along. An empty path means a return to the default
    // folder.
    backups.moveBackupDirectory = [&](const QString& to, bool moveFiles) {
        moves.append(to + (moveFiles ? QStringLiteral(" +files") : QString()));
        folder = to.isEmpty() ? QStringLiteral("/backups/default") : to;
        return platform::Error();
    };
    backups.refreshBackupFiles = [&] { ++refreshed; };
    int browsers = 0;
    // The dialog belongs to the parent it is given; the counter shows how many were really made.
    backups.makeBrowser = [&](QWidget* parent) {
        ++browsers;
        return new QDialog(parent);
    };
    pane->setBackups(backups);
    window.show();

    // The backups' own date view, refreshed once a backup was made.
    EXPECT_EQ(pane->lastBackupDateView()->text(), QStringLiteral("Never"));
    // There is nothing to reset while the folder is the default one.
    EXPECT_FALSE(pane->resetToDefaultButton()->isEnabled());
    pane->backUpNow();
    // The view holds the very date the backup stored, and words it relative to now.
    EXPECT_EQ(pane->lastBackupDateView()->date(), settings.lastAutomaticBackupDate());
    EXPECT_TRUE(pane->lastBackupDateView()->text().endsWith(QStringLiteral(" ago")));

    // Calls the step that follows the choice of a folder, so no file dialog opens. With false the
    // files stay behind, and the recorded entry has no " +files".
    pane->performMoveBackupFolder(QStringLiteral("/elsewhere"), false);
    EXPECT_EQ(moves, QStringList{QStringLiteral("/elsewhere")});
    // Exactly one refresh, which belongs to the move; the backup made before it did not ask for
    // one.
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(pane->pathControl()->text(), QStringLiteral("/elsewhere"));

    pane->browseBackups();
    QDialog* browser = pane->browseWindowController();
    // Asked for a second time while the browser exists, the pane has to keep the same dialog and
    // not call makeBrowser again.
    pane->browseBackups();
    EXPECT_EQ(pane->browseWindowController(), browser);
    EXPECT_EQ(browsers, 1);
    browser->close();

    // Clears the date the simulated backup left in the shared settings.
    settings.setLastAutomaticBackupDate(std::nullopt);
}

#include "PreferencesWindowTest.moc"
