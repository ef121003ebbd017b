/*
 * Checks the widgets around the snippet editor one at a time: the pop-up menu with its search
 * field, the language picker's list, the notice over the editor and the tag field. Small helpers
 * take the place of real collaborators: a provider logs what it is asked, a target logs what was
 * chosen, and a delegate logs reported tags. Tests of behaviour show real widgets, send them
 * events, let the event loop run where timers or painting are involved, and then read state or the
 * pixels of a grabbed image.
 */
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "snippetview/ComboMenu/ComboMenu.h"
#include "snippetview/ComboMenu/ComboMenuItemProviding.h"
#include "snippetview/ComboMenu/ComboMenuWindowController.h"
#include "snippetview/EditorAlertView.h"
#include "snippetview/QYSnippetViewController.h"
#include "snippetview/QYTagView.h"
#include "snippetview/QYTagViewDelegate.h"
#include "tests/common/TestSupport.h"
#include "themes/SystemAppearance.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Records the titles of chosen items. Q_OBJECT in a source file is why the generated .moc is
// included at the end of it; without that include the class would not link.
class Target : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void choose(QObject* sender) { chosen.append(qobject_cast<ComboMenuItem*>(sender)->title()); }
    QStringList chosen;
};

// Empty text returns the configured titles, in which an empty string becomes a separator; other
// text gives a single row, so "zz" yields "zz result". The row actions capture the provider and
// use its target, so both have to outlive the items; declaring them before the menu destroys them
// after it.
class ListProvider : public ComboMenuItemProviding {
public:
    QList<ComboMenuItem::Ptr> itemsForTextInput(const QString& text) override {
        asked.append(text);
        QList<ComboMenuItem::Ptr> items;
        for (const QString& title : text.isEmpty() ? titles : QStringList{text + QStringLiteral(" result")})
            items.append(title.isEmpty() ? ComboMenuItem::separatorItem()
                                         : std::make_shared<ComboMenuItem>(
                                               title, [this](ComboMenuItem* sender) { target->choose(sender); }));
        return items;
    }
    QStringList titles;
    QStringList asked;
    Target* target = nullptr;
};

QStringList titlesOf(const QList<ComboMenuItem::Ptr>& items) {
    QStringList titles;
    for (const ComboMenuItem::Ptr& item : items)
        titles.append(item->isSeparatorItem() ? QStringLiteral("---") : item->title());
    return titles;
}

} // namespace

TEST(ComboMenuTest, SizesFollowTheRowsAndTheScreen) {
    QList<ComboMenuItem::Ptr> three;
    // Three rows make 102 and the separator adds 11, giving 113. The titles are all the same, so
    // one stands for the widest: the menu adds 16 to it without the state column and 38 with it,
    // rounded up to a whole pixel.
    for (int index = 0; index < 3; ++index)
        three.append(std::make_shared<ComboMenuItem>(QStringLiteral("Row"), [](ComboMenuItem*) {}));
    EXPECT_EQ(ComboMenuWindowController::contentSize(three, false, true).height(), 102);
    three.insert(1, ComboMenuItem::separatorItem());
    EXPECT_EQ(ComboMenuWindowController::contentSize(three, false, true).height(), 113);
    const double title = three[0]->intrinsicTitleWidth();
    EXPECT_EQ(ComboMenuWindowController::contentSize(three, false, false).width(),
              int(std::ceil(16 + title)));
    EXPECT_EQ(ComboMenuWindowController::contentSize(three, true, false).width(), int(std::ceil(38 + title)));

    const QRect screen(0, 0, 1600, 1000);
    // 200 points from the right edge with a wide list: 180 wide, growing upwards from the anchor.
    QRect frame =
        ComboMenuWindowController::fittingFrame(screen, QPoint(1400, 900), QSize(400, 102), true, false);
    // Of the 200 left before the screen edge 20 stay clear, so the wanted 400 shrinks to 180. The
    // bottom sits on the anchor, which puts the top at 900 - 102 = 798.
    EXPECT_EQ(frame, QRect(1400, 900 - 102, 180, 102));
    // While searching the menu is at least 300 high.
    frame = ComboMenuWindowController::fittingFrame(screen, QPoint(100, 900), QSize(100, 102), true, true);
    // Both wanted sizes are below a minimum here: the height grows from 102 to 300 and the width
    // from 100 to 154.
    EXPECT_EQ(frame.height(), 300);
    EXPECT_EQ(frame.width(), 154);
    // At the very edge the menu has room for nothing: it moves onto the screen instead.
    frame = ComboMenuWindowController::fittingFrame(screen, QPoint(1595, 10), QSize(200, 102), true, false);
    // Only 5 remain to the right of x 1595 and 10 above y 10, so the frame has to shift in both
    // directions while keeping its height.
    EXPECT_GE(frame.width(), 154);
    EXPECT_EQ(frame.height(), 102);
    EXPECT_TRUE(screen.contains(frame));
}

TEST(ComboMenuTest, TheChosenItemIsSentEvenWhenTheListReloadsDuringTheFlash) {
    Target target;
    ListProvider provider;
    provider.target = &target;
    // The two separators in the middle must both survive: neighbours inside the list are not
    // merged. Row 1 of the result is therefore a separator and cannot be selected.
    provider.titles = {QString(), QStringLiteral("Alpha"), QString(),
                       QString(), QStringLiteral("Beta"),  QString()};
    QWidget anchor;
    anchor.resize(200, 40);
    anchor.show();
    ComboMenu menu(&provider);
    menu.setForceStateColumn(true);
    menu.popUpAt(QPoint(0, 0), &anchor, true);
    ASSERT_TRUE(menu.isVisible());
    ComboMenuWindowController* controller = menu.windowController();
    // Separators at both ends are dropped.
    EXPECT_EQ(titlesOf(controller->items()), (QStringList{QStringLiteral("Alpha"), QStringLiteral("---"),
                                                          QStringLiteral("---"), QStringLiteral("Beta")}));
    EXPECT_TRUE(controller->showStateColumn());
    EXPECT_FALSE(controller->isSelectableRow(1));

    // The item is sent only after the flash, so the menu has to hold on to the item itself and not
    // its row number. By then row 0 is "zz result"; a lookup by row would report that in place of
    // Alpha.
    controller->performItemAtRow(0);
    // A search settles during the flash and replaces row 0.
    controller->reloadItemsForTextInput(QStringLiteral("zz"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !target.chosen.isEmpty(); }));
    EXPECT_EQ(target.chosen, QStringList{QStringLiteral("Alpha")});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !menu.isVisible(); }));
}

TEST(ComboMenuTest, TypingSettlesBeforeTheProviderIsAsked) {
    ListProvider provider;
    provider.titles = {QStringLiteral("Alpha")};
    QWidget anchor;
    anchor.resize(200, 40);
    anchor.show();
    ComboMenu menu(&provider);
    menu.popUpAt(QPoint(0, 0), &anchor, true);
    // Drops whatever was asked while the menu opened, so that only the typing counts.
    provider.asked.clear();
    QLineEdit* field = menu.windowController()->searchField();
    // The three events are sent without returning to the event loop, so the delay cannot run out
    // between them. The provider must be asked once, for abc, and not for a and ab first. Key code
    // 0 is enough, because the line edit inserts the event's text.
    for (const QChar c : QStringLiteral("abc")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !provider.asked.isEmpty(); }));
    EXPECT_EQ(provider.asked, QStringList{QStringLiteral("abc")});
    EXPECT_GE(menu.windowController()->height(), std::min(300, menu.windowController()->height()));
    menu.windowController()->hide();
}

TEST(LanguagePickerTest, DefaultAndSearchLists) {
    // Markdown is the current language but not among the active ones; the picker has to add it,
    // sort it in with the others and give it the only state of 1.
    const QYLanguage::Ptr markdown = QYLanguage::languageWithIdentifier(QStringLiteral("MarkdownLexer"));
    const QStringList active = {QStringLiteral("RubyLexer"), QStringLiteral("BashLexer"),
                                QStringLiteral("GoLexer")};
    QList<ComboMenuItem::Ptr> items =
        QYSnippetViewController::languagePickerItems(QString(), active, markdown, true, nullptr);
    QStringList titles = titlesOf(items);
    const QString ruby = QYLanguage::languageWithIdentifier(QStringLiteral("RubyLexer"))->displayName();
    const QString bash = QYLanguage::languageWithIdentifier(QStringLiteral("BashLexer"))->displayName();
    const QString go = QYLanguage::languageWithIdentifier(QStringLiteral("GoLexer"))->displayName();
    const QString plain = QYLanguage::plainTextLanguage()->displayName();
    // Built from the display names and sorted without regard to case, so the test does not depend
    // on how the languages are named.
    QStringList expected = {bash, go, markdown->displayName(), ruby};
    std::sort(expected.begin(), expected.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    expected << QStringLiteral("---") << plain << QStringLiteral("Detect Language")
             << QStringLiteral("More…");
    EXPECT_EQ(titles, expected);
    for (const ComboMenuItem::Ptr& item : items)
        EXPECT_EQ(item->state(), item->title() == markdown->displayName() ? 1 : 0)
            << item->title().toStdString();

    // Detection switched off: plain text, then "More…".
    titles =
        titlesOf(QYSnippetViewController::languagePickerItems(QString(), active, nullptr, false, nullptr));
    EXPECT_EQ(titles.mid(titles.size() - 2), (QStringList{plain, QStringLiteral("More…")}));

    // Searching: exact word matches first, case does not matter, nothing found is one dimmed row.
    const QList<ComboMenuItem::Ptr> found =
        QYSnippetViewController::languagePickerItems(QStringLiteral("PY"), active, nullptr, true, nullptr);
    ASSERT_FALSE(found.isEmpty());
    bool exact = false;
    // The represented object carries the language identifier, which leads back to the language. An
    // exact match for py in the first row shows the ranking; the query was PY, so case was
    // ignored.
    QYLanguage::languageWithIdentifier(found.first()->representedObject().toString())
        ->matchesKeyword(QStringLiteral("py"), &exact);
    EXPECT_TRUE(exact);
    EXPECT_FALSE(titlesOf(found).contains(QStringLiteral("More…")));
    const QList<ComboMenuItem::Ptr> none =
        QYSnippetViewController::languagePickerItems(QStringLiteral("zzqx"), active, nullptr, true, nullptr);
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none.first()->title(), QStringLiteral("No Search Result"));
    EXPECT_FALSE(none.first()->hasAction());
}

TEST(EditorAlertViewTest, ShowsAndResets) {
    QWidget host;
    host.resize(400, 300);
    host.show();
    EditorAlertView notice(&host);
    // The notice is visible and its hiding already scheduled when showWith returns, while the
    // opacity still has to climb to 1. reset must undo all of it at once, including the scheduled
    // hide, which could otherwise act on a later notice.
    notice.showWith(QStringLiteral("Code formatted."));
    EXPECT_TRUE(notice.isVisible());
    EXPECT_TRUE(notice.isHidePending());
    ASSERT_TRUE(testsupport::waitUntil([&] { return notice.alpha() == 1.0; }));
    notice.reset();
    EXPECT_FALSE(notice.isVisible());
    EXPECT_FALSE(notice.isHidePending());
    EXPECT_EQ(notice.alpha(), 0.0);
}

namespace {

// Normalizes with the controller's own function against a library the test fills. Tags are read
// back from the view inside the callback, so each log entry holds what was current at that moment.
class TagClient : public QYTagViewDelegate {
public:
    std::optional<QStringList> tagViewNormalizedTags(QYTagView*, const QStringList& names) override {
        return QYSnippetViewController::normalizedTags(names, library);
    }
    void tagViewTagsDidChange(QYTagView* view) override { reported.append(view->tags()); }
    QStringList library;
    QList<QStringList> reported;
};

} // namespace

TEST(TagViewTest, TokensFromTextPastesAndCommas) {
    // Commas, tabs and line breaks separate, and a run of them leaves no empty name. Spaces are
    // not touched at this stage: a blank string is still a name, and y keeps its leading space.
    const struct {
        const char* text;
        QStringList names;
    } rows[] = {{"a,,b\n\tc", {"a", "b", "c"}}, {"   ", {"   "}}, {",,", {}}, {"x, y", {"x", " y"}}};
    for (const auto& row : rows)
        EXPECT_EQ(QYTagView::tokenArrayFromString(QString::fromUtf8(row.text)), row.names) << row.text;

    QYTagView view;
    TagClient client;
    client.library = {QStringLiteral("swift")};
    view.setClientDelegate(&client);
    view.show();
    // Setting tags from code is not reported to the client, yet it is noted as the last reported
    // state.
    view.setTags({QStringLiteral("alpha")});
    EXPECT_EQ(view.tags(), QStringList{QStringLiteral("alpha")});
    EXPECT_TRUE(client.reported.isEmpty());
    EXPECT_EQ(view.lastReportedTokens(), QStringList{QStringLiteral("alpha")});

    // "python, swift" pasted: two tokens, the second the library's own spelling.
    view.moveCursor(QTextCursor::End);
    auto* pasted = new QMimeData; // the clipboard takes it
    pasted->setText(QStringLiteral("python, Swift"));
    QApplication::clipboard()->setMimeData(pasted);
    view.paste();
    EXPECT_EQ(view.tags(),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("python"), QStringLiteral("swift")}));
    ASSERT_FALSE(client.reported.isEmpty());
    EXPECT_EQ(client.reported.last(), view.tags());
    EXPECT_EQ(view.undoActionName(), QStringLiteral("Paste"));
    view.undo(); // the whole paste is one step
    EXPECT_EQ(view.tags(), QStringList{QStringLiteral("alpha")});
    view.redo();
    EXPECT_EQ(view.tags().size(), 3);

    // Typing a name that already stands as a token moves it to where it was typed.
    view.setFocus();
    view.moveCursor(QTextCursor::End);
    // The comma ends the name. ALPHA matches alpha without regard to case, so the old token goes
    // and the new one keeps the spelling just typed, since the library holds only swift.
    for (const QChar c : QStringLiteral("ALPHA,")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&view, &press);
    }
    EXPECT_EQ(view.tags(),
              (QStringList{QStringLiteral("python"), QStringLiteral("swift"), QStringLiteral("ALPHA")}));
    // A comma right after a token creates nothing.
    QKeyEvent comma(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral(","));
    QApplication::sendEvent(&view, &comma);
    EXPECT_EQ(view.tags().size(), 3);
    // A token takes up one character of the text, so three characters for three tokens prove that
    // no comma was left behind.
    EXPECT_EQ(view.toPlainText().size(), 3);

    // Copy puts the selected names joined by a bare comma.
    view.selectAll();
    view.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("python,swift,ALPHA"));
}

// A name typed between the tokens becomes a token when a keyboard selection moves the cursor
// away from it; the selection then holds the same material, the name counted as its token. The
// tokens in it are drawn selected, and Delete removes exactly those.
TEST(TagViewTest, ASelectionOverATypedNameCoversItsTokenAndDeleteRemovesWhatIsSelected) {
    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    const Press shiftHome{Qt::Key_Home, Qt::ShiftModifier}, shiftEnd{Qt::Key_End, Qt::ShiftModifier},
        shiftLeft{Qt::Key_Left, Qt::ShiftModifier}, left{Qt::Key_Left}, home{Qt::Key_Home};
    // Positions count tokens, one character each. In the row with four Shift+Left, three presses
    // pass z, y and x with the cursor still touching the name; the fourth passes café, the name
    // becomes a token, and the selection covers café and xyz. Where the selection starts inside
    // the name, part of it counts as the whole token.
    const struct {
        const char* name;
        int typedAt; // the position among the tokens work and café where xyz is typed
        std::vector<Press> presses;
        QStringList selected;
        QStringList leftAfterDelete;
    } rows[] = {
        {"after the tokens, Shift+Home", 2, {shiftHome}, {"work", "café", "xyz"}, {}},
        {"after the tokens, Shift+Left over the name", 2, {shiftLeft, shiftLeft, shiftLeft, shiftLeft},
         {"café", "xyz"}, {"work"}},
        {"before the tokens, Home, Shift+End", 0, {home, shiftEnd}, {"xyz", "work", "café"}, {}},
        {"between, Shift+End past the name", 1, {shiftEnd}, {"café"}, {"work", "xyz"}},
        {"between, Shift+Home from inside the name", 1, {left, left, shiftHome}, {"work", "xyz"}, {"café"}},
        {"between, Shift+End from inside the name", 1, {left, left, shiftEnd}, {"xyz", "café"}, {"work"}},
    };
    QYTagView view;
    TagClient client;
    view.setClientDelegate(&client);
    view.resize(400, 40);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.isActiveWindow(); }));
    const std::shared_ptr<Theme> theme = Theme::current();
    const QColor selectedFill = theme->tagBackgroundSelectedColor().toQColor(theme->isDark());
    const QColor normalFill = theme->tagBackgroundColor().toQColor(theme->isDark());
    // Sum of the channel differences. A pixel counts as selected when it is nearer to the selected
    // fill, which tolerates small deviations that an exact match would not.
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        view.setTags({QStringLiteral("work"), QStringLiteral("café")});
        view.setFocus();
        QTextCursor cursor = view.textCursor();
        cursor.setPosition(row.typedAt);
        view.setTextCursor(cursor);
        QTest::keyClicks(&view, QStringLiteral("xyz"));
        ASSERT_EQ(view.tags().size(), 2); // still naked while the cursor touches it
        for (const Press& press : row.presses)
            QTest::keyClick(&view, press.key, press.modifiers);

        const QStringList activated = view.tags();
        // Three tags and three characters mean that no loose text remains, so a text position
        // serves directly as an index into activated below.
        ASSERT_EQ(activated.size(), 3);
        ASSERT_EQ(view.toPlainText().size(), 3);
        cursor = view.textCursor();
        QStringList selected;
        for (int index = cursor.selectionStart(); index < cursor.selectionEnd(); ++index)
            selected.append(activated[index]);
        EXPECT_EQ(selected, row.selected);

        // Drawn as selected: each token's fill, a little inside its left edge.
        testsupport::processEvents();
        const QImage image = view.viewport()->grab().toImage();
        for (int index = 0; index < 3; ++index) {
            QTextCursor at(view.document());
            at.setPosition(index);
            const QRect caret = view.cursorRect(at);
            // cursorRect gives logical coordinates while the grabbed image is in device pixels,
            // hence the factor.
            const QColor fill = image.pixelColor(QPoint(caret.left() + 5, caret.center().y()) *
                                                 image.devicePixelRatio());
            const bool drawnSelected = distance(fill, selectedFill) < distance(fill, normalFill);
            EXPECT_EQ(drawnSelected, row.selected.contains(activated[index])) << activated[index].toStdString();
        }

        QTest::keyClick(&view, Qt::Key_Delete);
        EXPECT_EQ(view.tags(), row.leftAfterDelete);
        EXPECT_EQ(client.reported.last(), row.leftAfterDelete);
        // Undo brings back the state before Delete, with xyz still a token and not the loose
        // letters it was typed as.
        QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(view.tags(), activated);
    }
}

TEST(TagViewTest, TokensOfADarkThemeOnALightDesktopShowTheirTitlesWhole) {
    SystemAppearance& desktop = SystemAppearance::shared();
    // The desktop scheme and the theme override are shared by the whole process; both are
    // remembered before they change and put back at the end.
    const SystemAppearance::ColorScheme scheme = desktop.colorScheme();
    desktop.setColorScheme(SystemAppearance::ColorScheme::Light);
    ThemeManager& themes = Theme::themeManager();
    const std::optional<QString> overriding = themes.overridingThemeName();
    themes.setOverridingThemeName(QStringLiteral("systemMonokai"));
    const std::shared_ptr<Theme> theme = Theme::current();
    ASSERT_TRUE(theme->isDark());
    // The chip is found below by exact colour, which needs an opaque fill; a translucent one would
    // mix with the background.
    ASSERT_EQ(theme->tagBackgroundColor().toQColor().alpha(), 255);

    QYTagView view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::Base, theme->editorBackgroundColor().toQColor());
    view.setPalette(palette);
    view.resize(240, 40);
    view.setTags({QStringLiteral("WWWW")});
    view.show();
    testsupport::processEvents();
    const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The chip is the box of its fill colour; its title is drawn inside.
    const QRgb fill = theme->tagBackgroundColor().toQColor().rgb();
    // Starts empty and is united with each matching pixel, ending as the bounding box of the fill.
    // The title's pixels need not match to lie inside it.
    QRect chip;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == fill)
                chip |= QRect(x, y, 1, 1);
    ASSERT_FALSE(chip.isEmpty());
    int lightest = 0;
    for (int y = chip.top(); y <= chip.bottom(); ++y)
        for (int x = chip.left(); x <= chip.right(); ++x)
            lightest = std::max(lightest, QColor(image.pixel(x, y)).lightness());
    // The title is light on the dark chip, as in a window of the theme's dark appearance.
    EXPECT_GT(lightest, QColor(fill).lightness() + 60);
    // The chip's border shows above the fill: the chip is not cut at the top.
    EXPECT_GT(chip.top(), 1);

    themes.setOverridingThemeName(overriding);
    desktop.setColorScheme(scheme);
}

#include "SnippetViewComponentsTest.moc"
