/*
 * Tests how the snippet view divides itself between the editor and the Markdown preview: which of
 * them is visible, zoom limits, scrolling in step, finding text and inserting diagrams. Tests with
 * a controller write their settings to the shared user defaults first, then create the controller,
 * select a snippet and wait until it is displayed. Loading, rendering and scrolling finish later
 * in the event loop, so their results are polled with waitUntil() rather than read directly.
 * Because the defaults outlive a test, those that use the preview leave it switched off at the
 * end, then destroy the controller and let pending events run.
 */
#include "platform/appkit/Command.h"
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "markdown/MermaidDiagramType.h"
#include "markdown/UI/FormatSubmenuProvider.h"
#include "markdown/UI/QYMarkdownView.h"
#include "markdown/UI/QYScrollCoordinator.h"
#include "snippetview/QYSnippetViewController.h"
#include "tests/snippetview/SnippetViewTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QToolButton>

using State = QYSnippetViewController::PreviewerState;
using namespace std::chrono_literals;

// The rule is a static function of the stored state and the two collapsed flags, so it needs no
// window. A state holds whether the previewer is enabled and its mode, 1 for side by side and 0
// for preview only.
TEST(PreviewSplit, DividerRules) {
    struct Case {
        const char* name;
        State state;
        bool editorCollapsed;
        bool previewCollapsed;
        // No value means that the move changes nothing and there is nothing to store.
        std::optional<State> expected;
    };
    // Opening a closed preview gives mode 1 even if mode 0 was stored, since the editor is still
    // visible at that moment. Shutting the preview only clears the first field and keeps mode 1,
    // so the next opening is side by side again. Shutting the editor leaves the previewer on and
    // changes the mode to 0. The last three rows already agree with what is on screen, so they
    // yield no value.
    const Case cases[] = {
        {"editor only, preview dragged open", {false, 0}, false, false, State{true, 1}},
        {"side by side, preview dragged shut", {true, 1}, false, true, State{false, 1}},
        {"side by side, editor dragged shut", {true, 1}, true, false, State{true, 0}},
        {"preview only, editor dragged open", {true, 0}, false, false, State{true, 1}},
        {"preview only, untouched", {true, 0}, true, false, std::nullopt},
        {"side by side, nothing collapsed", {true, 1}, false, false, std::nullopt},
        {"editor only, preview still shut", {false, 1}, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QYSnippetViewController::previewerStateAfterDividerMove(c.state, c.editorCollapsed, c.previewCollapsed),
                  c.expected);
    }
}

namespace {

// The text goes into the first part, and the language of that part is what makes the preview
// available; plain snippets leave the preview button disabled.
QYSnippet::Ptr markdownSnippet(const QString& text) {
    QYSnippet::Ptr snippet = snippetviewtest::makeSnippet(QStringLiteral("Notes"), 1);
    snippet->parts()[0]->setContent(text);
    snippet->parts()[0]->setLanguage(QYLanguage::languageWithIdentifier(QYLanguage::MarkdownIdentifier));
    return snippet;
}

// A key as the keyboard gives it: the shortcut check, then the press and the release.
void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The events are sent straight to the widget and handled before sendEvent() returns, so the
    // widget's own handlers have run when this function ends. Work they put off, such as scrolling
    // the other side, has not.
    for (const QEvent::Type type : {QEvent::ShortcutOverride, QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, modifiers);
        QApplication::sendEvent(widget, &event);
    }
}

// Builds a menu item as the controller sees it: the command tells it what is asked for, and the
// "tag" property carries a number such as the preview mode. The selector has to name a known
// command, since the lookup is dereferenced unchecked. The item has no parent, so the caller owns
// it.
QAction* modeItem(const char* selector, int tag) {
    auto* item = new QAction(QString::fromLatin1(selector));
    platform::setCommand(item, *platform::commandNamed(QLatin1StringView(selector)));
    item->setProperty("tag", tag);
    return item;
}

// A snippet view that shows the preview beside the editor, the two scrolling in step both ways.
std::unique_ptr<QYSnippetViewController> showSplitInStepBothWays() {
    // The settings are written before the controller is created, so that it starts with them. They
    // outlast it, so callers switch the previewer off when they are done.
    registerDefaultUserDefaults();
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    defaults.setEnablesPreviewer(true);
    defaults.setPreviewerMode(1);
    defaults.setEnablesScrollSync(true);
    defaults.setEnablesTwoWayScrollSync(true);
    auto controller = std::make_unique<QYSnippetViewController>();
    controller->resize(1000, 600);
    controller->show();
    return controller;
}

} // namespace

TEST(PreviewSplit, ModesOfAMarkdownFragment) {
    registerDefaultUserDefaults();
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    // The preview starts closed but with side by side as its stored mode, so the first
    // togglePreview() must show both halves.
    defaults.setEnablesPreviewer(false);
    defaults.setPreviewerMode(1);
    auto controller = std::make_unique<QYSnippetViewController>();
    controller->resize(900, 500);
    controller->show();

    // Code in another language: editor only, the preview button off and disabled.
    const QYSnippet::Ptr python = snippetviewtest::makeSnippet(QStringLiteral("Code"), 1);
    snippetviewtest::select({python});
    // Selecting only starts the change. The view reaches the new snippet later in the event loop,
    // and checks made before that would see the old one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == python; }));
    EXPECT_TRUE(controller->isEditorVisible());
    EXPECT_FALSE(controller->isPreviewerVisible());
    EXPECT_FALSE(controller->previewButton()->isEnabled());
    EXPECT_EQ(controller->markdownView(), nullptr); // no web view until one is needed

    const QYSnippet::Ptr notes = markdownSnippet(QStringLiteral("# Hello\n\nText.\n"));
    snippetviewtest::select({notes});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == notes; }));
    EXPECT_TRUE(controller->previewButton()->isEnabled());
    // A Markdown snippet makes the button usable but does not open the preview by itself while the
    // setting is off.
    EXPECT_FALSE(controller->isPreviewerVisible());

    controller->togglePreview();
    EXPECT_TRUE(defaults.enablesPreviewer());
    EXPECT_TRUE(controller->isPreviewerVisible());
    EXPECT_TRUE(controller->isEditorVisible());
    EXPECT_FALSE(controller->isStatusBarHidden());
    ASSERT_TRUE(controller->markdownView());
    EXPECT_TRUE(testsupport::waitUntil([&] {
        // The content is optional and may be empty while the page loads, so an absent value counts
        // as empty text and the wait goes on.
        return controller->markdownView()->content().value_or(QString()).contains(QLatin1String("Hello"));
    }));

    // Preview only: the status bar goes away; side by side brings it back.
    std::unique_ptr<QAction> only(modeItem("updateMarkdownPreviewModeAndStartPreviewIfNecessary", 0));
    // Validated before it is triggered, the order in which a menu does it. Tag 0 asks for preview
    // only.
    controller->validateMenuItem(only.get());
    controller->updateMarkdownPreviewModeAndStartPreviewIfNecessary(only.get());
    EXPECT_FALSE(controller->isEditorVisible());
    EXPECT_TRUE(controller->isStatusBarHidden());
    // A hidden status bar must also report no height, or layout that relies on the number would
    // keep room for it.
    EXPECT_EQ(controller->statusBarHeight(), 0);
    EXPECT_EQ(defaults.previewerMode(), 0);
    std::unique_ptr<QAction> both(modeItem("updateMarkdownPreviewMode", 1));
    controller->validateMenuItem(both.get());
    controller->updateMarkdownPreviewMode(both.get());
    EXPECT_TRUE(controller->isEditorVisible());
    EXPECT_FALSE(controller->isStatusBarHidden());
    EXPECT_EQ(controller->statusBarHeight(), 28);
    // A sender without a number changes nothing.
    QAction bare(QStringLiteral("bare"));
    // This action has no "tag" property, which must not be mistaken for mode 0, preview only.
    controller->updateMarkdownPreviewMode(&bare);
    EXPECT_EQ(controller->previewerMode(), 1);

    // Dragging the preview shut turns the previewer off and is remembered.
    auto* split = controller->findChild<QSplitter*>();
    ASSERT_TRUE(split);
    // The first size is the editor's. QSplitter reports a move only when the user drags the
    // divider, not for setSizes(), so the controller is told by hand on the next line.
    split->setSizes({900, 0});
    controller->splitViewDidResizeSubviews();
    EXPECT_FALSE(controller->previewerEnabled());
    EXPECT_FALSE(defaults.enablesPreviewer());
    EXPECT_FALSE(controller->isPreviewerVisible());

    // Destroying the controller can leave work in the event queue; it is run here so that it does
    // not reach into the next test.
    controller.reset();
    testsupport::processEvents(50ms);
}

// In preview-only mode the preview takes the zoom items: each stops at its end of the preview's
// range. Scrolling both ways refines scrolling in step and is off while that is off.
TEST(PreviewSplit, ZoomItemsStopAtTheLimitsAndTwoWayScrollingNeedsScrollingInStep) {
    registerDefaultUserDefaults();
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    defaults.setEnablesPreviewer(true);
    defaults.setPreviewerMode(0);
    defaults.setEnablesScrollSync(true);
    auto controller = std::make_unique<QYSnippetViewController>();
    controller->resize(900, 500);
    controller->show();
    const QYSnippet::Ptr notes = markdownSnippet(QStringLiteral("# Zoom\n\nText.\n"));
    snippetviewtest::select({notes});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == notes; }));
    ASSERT_TRUE(controller->isPreviewerVisible());
    ASSERT_FALSE(controller->isEditorVisible());
    QYMarkdownView* preview = controller->markdownView();
    ASSERT_TRUE(preview);

    // For zoomEditor the tag gives the direction: 3 makes the text larger, 4 makes it smaller.
    std::unique_ptr<QAction> bigger(modeItem("zoomEditor", 3));
    std::unique_ptr<QAction> smaller(modeItem("zoomEditor", 4));
    EXPECT_TRUE(controller->validateMenuItem(bigger.get()));
    EXPECT_TRUE(controller->validateMenuItem(smaller.get()));
    // The limit of 30 steps keeps the loop finite if zooming never reaches its end; the assertion
    // after it tells the two outcomes apart.
    for (int step = 0; step < 30 && preview->canZoomIn(); ++step)
        preview->zoomIn(nullptr);
    ASSERT_FALSE(preview->canZoomIn());
    EXPECT_FALSE(controller->validateMenuItem(bigger.get()));
    EXPECT_TRUE(controller->validateMenuItem(smaller.get()));
    // Going to the other end reverses which item is disabled, so neither is merely switched off
    // for good.
    for (int step = 0; step < 30 && preview->canZoomOut(); ++step)
        preview->zoomOut(nullptr);
    ASSERT_FALSE(preview->canZoomOut());
    EXPECT_TRUE(controller->validateMenuItem(bigger.get()));
    EXPECT_FALSE(controller->validateMenuItem(smaller.get()));
    preview->resetZoom(nullptr);

    std::unique_ptr<QAction> inStep(modeItem("toggleSyncScroll", 0));
    std::unique_ptr<QAction> bothWays(modeItem("toggleTwoWaySyncScroll", 0));
    ASSERT_TRUE(controller->syncScrollEnabled());
    EXPECT_TRUE(controller->validateMenuItem(bothWays.get()));
    controller->toggleSyncScroll();
    // The item that was just switched off must stay available, or scrolling in step could not be
    // turned on again from the menu.
    EXPECT_TRUE(controller->validateMenuItem(inStep.get()));
    EXPECT_FALSE(controller->validateMenuItem(bothWays.get()));
    // The second toggle also puts the stored setting back to on.
    controller->toggleSyncScroll();
    EXPECT_TRUE(controller->validateMenuItem(bothWays.get()));

    defaults.setEnablesPreviewer(false);
    defaults.setPreviewerMode(1);
    controller.reset();
    testsupport::processEvents(50ms);
}

// A long paste at the end of a note: the preview shows it (in parts, while the rest is rendered)
// and ends up where the editor shows the caret, not at its top.
TEST(PreviewSplit, ALongPasteKeepsThePreviewAtTheCaret) {
    registerDefaultUserDefaults();
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    defaults.setEnablesPreviewer(true);
    defaults.setPreviewerMode(1);
    defaults.setEnablesScrollSync(true);
    auto controller = std::make_unique<QYSnippetViewController>();
    controller->resize(1000, 600);
    controller->show();
    const QYSnippet::Ptr notes = markdownSnippet(QStringLiteral("# Notes\n\nBefore the paste.\n"));
    snippetviewtest::select({notes});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == notes; }));
    QYMarkdownView* preview = controller->markdownView();
    ASSERT_TRUE(preview);
    // Waits for the first rendering, so that the paste updates a page already shown and does not
    // become part of its first load.
    ASSERT_TRUE(testsupport::waitUntil([&] { return preview->content().value_or(QString()).contains(QLatin1String("Before")); }));

    QString pasted;
    int sections = 0;
    // Adds whole sections until the text has at least 49152 characters, so `sections` ends up as
    // the number of the last one. arg() replaces all the %1 marks of a section at once.
    while (pasted.size() < 48 * 1024)
        pasted += QStringLiteral("\n## Pasted %1\n\nParagraph %1 with *emphasis* and `code`.\n\n- item %1\n- another\n\n"
                                 "```python\ndef f%1(x):\n    return x * %1\n```\n")
                      .arg(++sections);
    QYSyntaxHighlightedTextView* editor = controller->editorView();
    QTextCursor cursor = editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    editor->setTextCursor(cursor);
    // The text goes in as a single edit, and the caret is then brought into view, as it would be
    // after a paste by hand.
    editor->insertPlainText(pasted);
    editor->ensureCursorVisible();
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor->verticalScrollBar()->value() > 0; })); // at the caret

    // In the Markdown source a line break follows the heading's number; a "<" follows it only in
    // the rendered HTML. Waiting for the last section's number thus means that the end of the
    // paste has been rendered.
    ASSERT_TRUE(testsupport::waitUntil([&] { return preview->content().value_or(QString()).contains(QStringLiteral("Pasted %1<").arg(sections)); }));
    // The map is absent until the coordinator has built it, so the preview's position is judged
    // only after that.
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->scrollCoordinator()->scrollMap().has_value(); }));
    // The preview's top is past the first nine tenths of its document, as the editor's is.
    const auto atTheEnd = [&] {
        // All three numbers come from one reading, so they belong together. With a document of
        // 20000 and a viewport of 600, scrollY has to exceed 0.9 * 19400 = 17460. The height check
        // is needed for short pages: 500 against 600 gives a limit of -90, which even a scrollY of
        // 0 would exceed.
        const QYMarkdownView::PageGeometry page = preview->pageGeometry();
        return page.documentHeight > page.viewportHeight && page.scrollY > 0.9 * (page.documentHeight - page.viewportHeight);
    };
    EXPECT_TRUE(testsupport::waitUntil(atTheEnd))
        << preview->pageGeometry().scrollY << " of " << preview->pageGeometry().documentHeight;

    defaults.setEnablesPreviewer(false);
    controller.reset();
    testsupport::processEvents(50ms);
}

// The preview follows the editor's jumps by keys, even when they come while the editor's text is
// being measured anew (the reader had moved the preview and then changed much of the text); a
// find in the preview takes the editor to what it found.
TEST(PreviewSplit, ThePreviewFollowsKeyboardJumpsAndTheEditorAFindInThePreview) {
    auto controller = showSplitInStepBothWays();
    QString text;
    for (int section = 1; section <= 400; ++section)
        text += QStringLiteral("## Heading %1\n\nParagraph %1 with *emphasis*.\n\n- item %1\n- another\n\n")
                    .arg(section);
    const QYSnippet::Ptr notes = markdownSnippet(text);
    snippetviewtest::select({notes});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == notes; }));
    QYMarkdownView* preview = controller->markdownView();
    QYSyntaxHighlightedTextView* editor = controller->editorView();
    ASSERT_TRUE(preview && editor);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return controller->scrollCoordinator()->scrollMap().has_value(); }));
    // The 400 sections each have a heading, a paragraph and a list, 1200 blocks even if a list
    // counts once. More than 1000 elements therefore shows that the page is far beyond its first
    // part.
    ASSERT_TRUE(testsupport::waitUntil([&] { return preview->pageGeometry().elements.size() > 1000; }));
    const auto scrollY = [&] { return preview->pageGeometry().scrollY; };
    const auto atTheEnd = [&] {
        const QYMarkdownView::PageGeometry page = preview->pageGeometry();
        return page.documentHeight > page.viewportHeight &&
               page.scrollY > 0.9 * (page.documentHeight - page.viewportHeight);
    };
    // The heading of the section at the top of the editor.
    const auto editorSection = [&] {
        // Starts at the text block in the editor's top left corner and walks back to the nearest
        // heading. "## Heading " has 11 characters, so "## Heading 300" yields 300. Above the
        // first heading the answer is 0.
        for (QTextBlock block = editor->cursorForPosition(QPoint(0, 0)).block(); block.isValid();
             block = block.previous())
            if (block.text().startsWith(QLatin1String("## Heading ")))
                return block.text().mid(11).toInt();
        return 0;
    };
    // A web view may pass its keyboard focus on to an inner widget, and keys have to be sent to
    // that one to reach the page. Without such a proxy, the view itself takes them.
    QWidget* page = preview->documentView()->focusProxy() ? preview->documentView()->focusProxy()
                                                          : preview->documentView();

    // The reader takes the preview (a key in it); the editor then gets a long edit, and the jump
    // by keys comes before the editor's text is measured again.
    editor->setFocus();
    pressKey(editor, Qt::Key_End, Qt::ControlModifier);
    // The preview has to arrive at the end first; otherwise the later check for scrollY 0 could
    // pass without the preview having moved.
    ASSERT_TRUE(testsupport::waitUntil(atTheEnd)) << scrollY();
    pressKey(page, Qt::Key_Down);
    QTextCursor cursor = editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    editor->setTextCursor(cursor);
    editor->insertPlainText(QStringLiteral(
        "\n\nA last paragraph, long enough to have the editor's text measured again at once.\n"));
    // There is deliberately no wait between the edit and this key. Letting the event loop run here
    // would give the editor time to be measured, and the case under test would be gone.
    pressKey(editor, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_TRUE(testsupport::waitUntil([&] { return scrollY() == 0; })) << scrollY();
    // Once more to both ends, now with time to settle between the jumps, to show that the preview
    // keeps following after the hurried one.
    pressKey(editor, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(testsupport::waitUntil(atTheEnd)) << scrollY();
    pressKey(editor, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_TRUE(testsupport::waitUntil([&] { return scrollY() == 0; })) << scrollY();
    // The edit called for a new scroll map; the find below needs it to carry the preview's
    // position over to the editor.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return controller->scrollCoordinator()->scrollMap().has_value(); }));

    // A find in the preview: the editor shows the section the preview shows it in.
    controller->activateWindow();
    page->setFocus();
    // The window system may grant activation and focus only later, and the find key is meant for
    // the page, so it is held back until the page really has the focus.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == page; }));
    pressKey(page, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* field = controller->findChild<QLineEdit*>(QStringLiteral("searchField"));
    // Stops the test if the key did not open the search field, before anything is typed into it.
    ASSERT_TRUE(field && field->isVisible());
    // The full text occurs once, in section 300. A shorter one such as "Paragraph 30" would
    // already be found in section 30.
    snippetviewtest::type(field, QStringLiteral("Paragraph 300 "));
    // The heading of the section at the top of the preview.
    const auto previewSection = [&] {
        int section = -1;
        // The script answers through the callback at some later time, so -1 marks "no answer yet";
        // the script itself returns 0 if no heading has reached the top. Headings are in page
        // order, so the loop stops at the first one more than 2 pixels below the upper edge and
        // keeps the one before it. slice(8) skips "Heading " and leaves the number.
        preview->evaluateJavaScript(
            QStringLiteral("(function () { var found = 0; var all = document.querySelectorAll('h2');"
                           " for (var i = 0; i < all.length; i++) {"
                           "  if (all[i].getBoundingClientRect().top > 2) break;"
                           "  found = parseInt(all[i].textContent.slice(8)); }"
                           " return found; })()"),
            [&](const QVariant& value) { section = value.toInt(); });
        testsupport::waitUntil([&] { return section >= 0; });
        return section;
    };
    // The match may land anywhere in the visible part of the page, so the section at the preview's
    // top can be a few before 300. The editor has to agree with that section to within one, as the
    // two sides differ in line heights. Both values are read afresh on each try, because both may
    // still be moving.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        const int shown = previewSection();
        return shown >= 290 && shown <= 300 && std::abs(editorSection() - shown) <= 1;
    })) << editorSection()
        << " and " << previewSection();
    QYUserDefaults::standardUserDefaults().setEnablesPreviewer(false);
    controller.reset();
    testsupport::processEvents(50ms);
}

// A long note with footnotes (gathered after its last block): the editor follows the preview
// into them, to the end of its text; End in the preview reaches the very end at once, though the
// parts there were never laid out, and takes the editor to the end of the text; Home takes both
// back to the start.
TEST(PreviewSplit, EndAndHomeInThePreviewTakeTheEditorToTheEndsOfTheText) {
    auto controller = showSplitInStepBothWays();
    QString text;
    QString notes;
    for (int section = 1; section <= 80; ++section) {
        // The references go into the sections and the definitions into a second string that is
        // appended as a whole, so all 80 notes stand after the last section in the source too.
        text += QStringLiteral("## Heading %1\n\nParagraph %1 with a note.[^%1]\n\n- item %1\n- another\n\n").arg(section);
        notes += QStringLiteral("[^%1]: Note %1, a line of its own at the end of the page.\n").arg(section);
    }
    const QYSnippet::Ptr snippet = markdownSnippet(text + notes);
    snippetviewtest::select({snippet});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == snippet; }));
    QYMarkdownView* preview = controller->markdownView();
    QYSyntaxHighlightedTextView* editor = controller->editorView();
    ASSERT_TRUE(preview && editor);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return controller->scrollCoordinator()->scrollMap().has_value(); }));
    // Three blocks in each of 80 sections make 240, so more than 200 elements means that most of
    // the page is there.
    ASSERT_TRUE(testsupport::waitUntil([&] { return preview->pageGeometry().elements.size() > 200; }));
    QScrollBar* bar = editor->verticalScrollBar();
    // Turns the callback into a return value by running the event loop until the answer arrives.
    // If none comes in time, the result is an invalid QVariant, which toBool() reads as false, so
    // a polling check simply tries again.
    const auto eval = [&](const QString& script) {
        QVariant result;
        bool done = false;
        preview->evaluateJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        testsupport::waitUntil([&] { return done; });
        return result;
    };
    QWidget* page = preview->documentView()->focusProxy() ? preview->documentView()->focusProxy()
                                                          : preview->documentView();
    controller->activateWindow();
    page->setFocus();
    pressKey(page, Qt::Key_Down); // the reader takes the preview

    // Reads both sides, so the checks that use it fail if only the preview goes back and the
    // editor stays behind.
    const auto atTheStart = [&] { return preview->pageGeometry().scrollY == 0 && bar->value() == bar->minimum(); };
    ASSERT_TRUE(atTheStart());

    // End: the page's very end, with the last footnote in view, and the editor's end.
    eval(QStringLiteral("window.__scrolls = 0; addEventListener('scroll', function () { window.__scrolls++; }); 0"));
    pressKey(page, Qt::Key_End);
    // The counter proves that a scroll event came after the key. The 1 pixel of slack allows for
    // fractional positions. Checking that the last footnote's lower edge is inside the window
    // guards against a page height that was only estimated: the end must show the real last note.
    const QString atTheEnd = QStringLiteral(
        "window.__scrolls > 0 && scrollY + innerHeight >= document.documentElement.scrollHeight - 1 &&"
        " document.querySelector('.footnote li:last-child').getBoundingClientRect().bottom <= innerHeight");
    EXPECT_TRUE(testsupport::waitUntil([&] { return eval(atTheEnd).toBool(); }))
        << eval(QStringLiteral("scrollY + ' ' + innerHeight + ' ' + document.documentElement.scrollHeight")).toString().toStdString();
    // The editor is checked at the maximum of its scroll bar, not merely near it, since the end of
    // the page stands for the end of the text.
    EXPECT_TRUE(testsupport::waitUntil([&] { return bar->value() == bar->maximum(); }))
        << bar->value() << " of " << bar->maximum();
    pressKey(page, Qt::Key_Home);
    EXPECT_TRUE(testsupport::waitUntil(atTheStart)) << preview->pageGeometry().scrollY << ", " << bar->value();

    // Into the footnotes: the editor shows the end of the text.
    eval(QStringLiteral("document.querySelector('.footnote li:nth-child(40)').scrollIntoView(); 0"));
    // Note 40 is only halfway through the list of 80, yet the editor must already be at its very
    // end: the notes are matched to the end of the text, not line by line.
    EXPECT_TRUE(testsupport::waitUntil([&] { return bar->value() == bar->maximum(); }))
        << bar->value() << " of " << bar->maximum();
    pressKey(page, Qt::Key_Home);
    EXPECT_TRUE(testsupport::waitUntil(atTheStart)) << preview->pageGeometry().scrollY << ", " << bar->value();

    QYUserDefaults::standardUserDefaults().setEnablesPreviewer(false);
    controller.reset();
    testsupport::processEvents(50ms);
}

TEST(FormatMenu, DiagramItemsAndInsertion) {
    QMenu codeBlocks, diagrams, other;
    // The provider is given both menus and fills one of them when menuNeedsUpdate() is called for
    // it. A menu it was not given, like `other` below, has to stay empty.
    FormatSubmenuProvider provider(&codeBlocks, &diagrams);
    provider.menuNeedsUpdate(&diagrams);
    QStringList titles;
    for (QAction* item : diagrams.actions())
        titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
    // Eight kinds of diagram in alphabetical order, then a separator and the help item. Separators
    // have no text and are recorded as "-" to make their place visible.
    EXPECT_EQ(titles, (QStringList{"Class Diagram", "Entity Relationship Diagram", "Flowchart", "Gantt Chart", "Pie Chart",
                                   "Requirement Diagram", "Sequence Diagram", "State Diagram", "-", "Diagrams Help"}));
    EXPECT_EQ(diagrams.actions().first()->objectName(), QStringLiteral("insertMermaidDiagram"));
    EXPECT_EQ(diagrams.actions().last()->property("tag").toInt(), 1007);
    provider.menuNeedsUpdate(&other);
    EXPECT_TRUE(other.actions().isEmpty());

    QYSyntaxHighlightedTextView editor;
    editor.setPlainText(QStringLiteral("before SELECTED after"));
    QTextCursor cursor = editor.textCursor();
    // "before " has 7 characters and "SELECTED" has 8, so the selection runs from 7 to 15. The
    // second call keeps the anchor; without it the caret would just move.
    cursor.setPosition(7);
    cursor.setPosition(15, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
    QAction pie;
    // The kind of diagram travels as an integer in the action's data, which insertMermaidDiagram()
    // reads from its sender.
    pie.setData(int(MermaidDiagramType::pie));
    ASSERT_TRUE(mermaiddiagram::insertMermaidDiagram(&editor, &pie));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("before \n```diagram\npie\n\n```\n after"));
    // The inserted text has 21 characters: a line break, 10 for the opening fence, a line break,
    // "pie", two line breaks, three backticks and a last line break. Going back over the final 5
    // puts the caret at 23, straight after the line break that follows "pie".
    EXPECT_EQ(editor.textCursor().position(), 7 + 21 - 5); // on the empty line inside the block
    // Replacing the selection and adding the block must form one undo step; a single undo brings
    // back the selected word as well.
    editor.undo();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("before SELECTED after"));

    // Anything but a diagram kind inserts nothing.
    QAction language;
    // This action carries a string, as an entry for a code language would, so it must not be taken
    // for a diagram kind. A missing sender is refused in the same way, and the text stays as it
    // was.
    language.setData(QStringLiteral("PythonLexer"));
    EXPECT_FALSE(mermaiddiagram::insertMermaidDiagram(&editor, &language));
    EXPECT_FALSE(mermaiddiagram::insertMermaidDiagram(&editor, nullptr));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("before SELECTED after"));
}
