// The main window's menu bar walked with the focus in each pane, with the Markdown preview alone and
// with a sheet attached: the items whose effect follows the focus act on the focused pane, the ones
// that cannot act there are disabled, and a sheet keeps every item off the snippet under it.
#include "platform/appkit/SheetQueue.h"
#include "snippetview/Preview/QYPreviewFindController.h"
#include "tests/app/WiringSupport.h"

#include <QTest>

#include <array>

// Inside the helpers' namespace: the test files are built together, and other files have
// helpers of the same names.
namespace wiring {

namespace {

enum Focus { InList, InSidebar, InEditor, InPreview, PreviewOnly, FocusCount };
const char* const focusNames[FocusCount] = {"list", "sidebar", "editor", "preview", "preview only"};

class FocusedMenuWiring : public WiringFixture {
protected:
    // Puts the window in the focus state: the code snippet shown for the list, sidebar and editor;
    // the Markdown note beside its preview, or its preview alone, for the others.
    void enter(Focus focus) {
        QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
        if (!settings.showSidebar())
            m_delegate->toggleSidebar(nullptr);
        settings.setUseSoftWrap(false);
        if (QApplication::activeWindow() != m_window.get())
            activateMainWindow();
        const bool markdown = focus == InPreview || focus == PreviewOnly;
        freshen();
        show(markdown ? m_markdown : m_code);
        // Afresh: a selection or text an item before left goes, and the preview's find bar.
        view()->loadSnippet(markdown ? m_markdown : m_code, 0);
        if (view()->previewFindController() && view()->previewFindController()->isFindbarVisible())
            view()->previewFindController()->closeFindbar();
        if (platform::TextFinder* finder = view()->editor()->textFinder())
            finder->performAction(platform::TextFinder::HideFindInterface);
        view()->editor()->moveCursor(QTextCursor::Start);
        if (markdown) {
            QAction mode;
            mode.setProperty("representedObject", focus == PreviewOnly ? 0 : 1);
            view()->updateMarkdownPreviewModeAndStartPreviewIfNecessary(&mode);
            ASSERT_TRUE(testsupport::waitUntil([this] { return view()->isPreviewerVisible() && view()->markdownView(); }));
        }
        QWidget* target = nullptr;
        switch (focus) {
        case InList:
            target = list()->tableView();
            break;
        case InSidebar: {
            const QList<QYCategoryNode::Ptr> folders = sidebar()->foldersNode()->childNodes();
            ASSERT_FALSE(folders.isEmpty());
            sidebar()->outlineView()->selectItem(folders.first());
            settle();
            target = sidebar()->outlineView();
            break;
        }
        case InEditor:
            target = view()->editor();
            break;
        case InPreview:
        case PreviewOnly:
            target = view()->markdownView();
            break;
        default:
            break;
        }
        if (focus == InPreview || focus == PreviewOnly)
            m_delegate->moveFocusToPreviewer(nullptr);
        else
            target->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(testsupport::waitUntil([target] {
            QWidget* f = QApplication::focusWidget();
            return f && (f == target || target->isAncestorOf(f));
        })) << "focus not in the pane";
    }
    // The command items of the menu bar as validated while their menus are shown (closed menus
    // leave their items on, for the keys to be validated when pressed).
    struct Shown {
        QString path;
        QPointer<QAction> item;
        bool enabled;
    };
    QList<Shown> commandItems() {
        QList<Shown> found;
        for (QAction* top : menuBar()->actions())
            if (top->menu())
                withItems(shownMenu(shownText(top), top->menu()), [&](const QList<Item>& items) {
                    for (const Item& item : items)
                        if (platform::commandOf(item.action))
                            found.append({item.path, item.action, item.action->isEnabled()});
                });
        return found;
    }
    // What the preview's page answers to the script, waited for; none when it does not answer.
    std::optional<QString> pageAnswer(const QString& script) {
        auto answer = std::make_shared<std::optional<QString>>();
        view()->markdownView()->evaluateJavaScript(
            script, [answer](const QVariant& value) { *answer = value.toString(); });
        testsupport::waitUntil([answer] { return answer->has_value(); });
        return *answer;
    }
};

} // namespace

// A cell of the focus table: the item off, or on with what choosing it must change there (the
// menu-bar table's row when `shared`).
struct Cell {
    bool enabled = false;
    Effect effect;
    bool shared = false;
};
const Cell Off{};
const Cell Same{true, {}, true};
Cell On(Effect effect) { return {true, std::move(effect), false}; }
using Cells = std::array<Cell, FocusCount>;

// The items whose effect follows the focus, in each focus state, chosen by their keys at the
// focused pane and by a click; the other items are the menu-bar walk's and must have a row there.
TEST_F(FocusedMenuWiring, ItemsActOnTheFocusedPaneOrAreOff) {
    MenuBarEffects shared(*this);
    int listAlerts = 0;
    list()->setAlertRunner([&](QMessageBox*) {
        ++listAlerts;
        return 1001;
    });
    int sidebarAlerts = 0;
    sidebar()->setModalAlertRunner([&](QMessageBox*) {
        ++sidebarAlerts;
        return 1001;
    });
    const Effect previewText = [this](QAction*) -> Outcome {
        // The page's text selected, then copied by the item.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        // The page draws the note once it is loaded: selected when there is text to select.
        const auto selectPage = [this] {
            const std::optional<QString> selected = pageAnswer(QStringLiteral(
                "window.getSelection().selectAllChildren(document.body); window.getSelection().toString()"));
            return selected && !selected->isEmpty();
        };
        if (!testsupport::waitUntil(selectPage))
            return [] { return QStringLiteral("nothing selected in the preview"); };
        return [] {
            return testsupport::waitUntil([] { return QApplication::clipboard()->text().contains(QStringLiteral("Title")); })
                       ? QString()
                       : QStringLiteral("clipboard holds \"%1\"").arg(QApplication::clipboard()->text());
        };
    };
    // Nothing selected in the page before, its whole text after.
    const Effect previewAllSelected = [this](QAction*) -> Outcome {
        const auto selection = [this](const QString& script) {
            return pageAnswer(script).value_or(QStringLiteral("(no answer)"));
        };
        if (!selection(
                 QStringLiteral("window.getSelection().removeAllRanges(); window.getSelection().toString()"))
                 .isEmpty())
            return [] { return QStringLiteral("a selection stayed in the preview"); };
        // The note drawn in the page first (a busy machine takes its time), and the page told it
        // has the focus, a moment after the view has it.
        testsupport::waitUntil(
            [&] {
                return selection(QStringLiteral("document.body.innerText"))
                    .contains(QStringLiteral("Some text."));
            },
            std::chrono::seconds(30));
        testsupport::waitUntil([&] {
            return selection(QStringLiteral("String(document.hasFocus())")) == QLatin1String("true");
        });
        return [selection] {
            const auto all = [&] {
                const QString text = selection(QStringLiteral("window.getSelection().toString()"));
                return text.contains(QStringLiteral("Title")) && text.contains(QStringLiteral("Some text."));
            };
            if (testsupport::waitUntil(all))
                return QString();
            QWidget* focus = QApplication::focusWidget();
            return QStringLiteral("the page's text is not all selected: \"%1\" (focus in %2)")
                .arg(selection(QStringLiteral("window.getSelection().toString()")),
                     focus ? QString::fromLatin1(focus->metaObject()->className())
                           : QStringLiteral("nothing"));
        };
    };
    const Effect previewFindBar = changes(
        [this] { return view()->previewFindController() && view()->previewFindController()->isFindbarVisible(); },
        "preview find bar");
    // Only the editor performs these: off wherever else the focus is.
    const Cells editorOnly{Off, Off, Same, Off, Off};
    const std::map<QString, Cells> table{
        {"copy",
         {On(clipboardIs([this](const QString& text) { return text.contains(QStringLiteral("zebracorn")); })),
          Off, Same, On(previewText), On(previewText)}},
        {"delete",
         {On(changes([&] { return listAlerts; }, "list's confirmation")),
          On(changes([&] { return sidebarAlerts; }, "sidebar's confirmation")), Same, Off, Off}},
        {"cut", editorOnly},
        {"paste", editorOnly},
        {"pasteAndPreserveFormatting", editorOnly},
        // The preview selects its whole page.
        {"selectAll", {Off, Off, Same, On(previewAllSelected), On(previewAllSelected)}},
        {"undo", editorOnly},
        {"redo", editorOnly},
        {"toggleComment", editorOnly},
        {"shiftLeft", editorOnly},
        {"shiftRight", editorOnly},
        {"convertIndentationToSpaces", editorOnly},
        {"convertIndentationToTabs", editorOnly},
        {"stripTrailingWhitespace", editorOnly},
        {"duplicateSelectedLines", editorOnly},
        {"performFindPanelAction#12", editorOnly},
        // Find… opens the preview's own bar where the preview shows.
        {"performFindPanelAction#1", {Off, Off, Same, On(previewFindBar), On(previewFindBar)}},
        // The setting and the editor's mode, wherever the focus.
        {"toggleWrap", {Same, Same, Same, Same, Same}},
        // With a folder chosen in the sidebar no snippet is shown: the editor's pane stays, empty,
        // and the item has nothing to focus.
        {"moveFocusToEditor", {Same, {true, {}, false}, Same, Same, Off}},
        {"moveFocusToPreviewer", {Off, Off, Off, Same, Same}},
    };
    const auto cellOf = [&](const QAction* item, Focus focus) -> const Cell* {
        const QString name = selectorOf(item);
        auto found = table.find(name + QLatin1Char('#') + QString::number(tagOf(item)));
        if (found == table.end())
            found = table.find(name);
        return found == table.end() ? nullptr : &found->second[focus];
    };

    QStringList missing;
    QStringList failed;
    for (int f = 0; f < FocusCount; ++f) {
        const Focus focus = Focus(f);
        const QString where = QString::fromLatin1(focusNames[focus]) + QStringLiteral(": ");
        enter(focus);
        ASSERT_FALSE(HasFatalFailure()) << focusNames[focus];
        QStringList paths;
        for (const auto& [path, item, enabled] : commandItems()) {
            if (!cellOf(item, focus) && !shared.effectOf(item))
                missing.append(where + path);
            else if (cellOf(item, focus))
                paths.append(path);
        }
        // Each item by its key and by a click: a key may reach the pane by another way than the
        // item does (a widget's own handling), and either way must work.
        for (const QString& path : paths)
            for (const bool byKey : {true, false}) {
                enter(focus);
                ASSERT_FALSE(HasFatalFailure()) << path.toStdString();
                QPointer<QAction> item;
                bool enabled = false;
                for (const Shown& shown : commandItems())
                    if (shown.path == path) {
                        item = shown.item;
                        enabled = shown.enabled;
                    }
                if (!item || (byKey && keyOf(item).isEmpty()))
                    continue;
                const Cell& cell = *cellOf(item, focus);
                if (enabled != cell.enabled) {
                    if (byKey || keyOf(item).isEmpty())
                        failed.append(where + path + (enabled ? QStringLiteral(": enabled") : QStringLiteral(": disabled")));
                    break;
                }
                const Effect* effect = cell.shared ? shared.effectOf(item) : &cell.effect;
                if (!cell.enabled || !effect || !*effect)
                    break;
                const Outcome outcome = (*effect)(item);
                QString how = QStringLiteral("clicked");
                if (byKey)
                    how = choose(item, m_window.get());
                else
                    item->trigger();
                settle();
                const QString wrong = outcome();
                if (!wrong.isEmpty())
                    failed.append(QStringLiteral("%1%2 (%3): %4").arg(where, path, how, wrong));
                for (QWidget* other : QApplication::topLevelWidgets())
                    if (other->isVisible() && other != m_window.get() && !qobject_cast<QMenu*>(other))
                        other->close();
            }
    }
    EXPECT_TRUE(missing.isEmpty()) << "items without a row:\n" << missing.join(u'\n').toStdString();
    EXPECT_TRUE(failed.isEmpty()) << failed.join(u'\n').toStdString();
}

// With a sheet on the main window (the import window here) the window's menus cannot be opened
// with the mouse, and no item's key pressed in the sheet reaches the snippet under it.
TEST_F(FocusedMenuWiring, ASheetKeepsTheItemsOffTheSnippetUnderIt) {
    show(m_code);
    focusEditor();
    const auto snapshot = [this] {
        QStringList state{m_code->title(), QString::number(m_code->pinned()), m_code->folderUUID()};
        for (const QYSnippetPart::Ptr& part : m_code->parts())
            state << part->title() << part->content() << part->language()->identifier();
        state << QString::number(view()->displayedPartIndex()) << view()->editor()->toPlainText();
        return state;
    };
    const QStringList before = snapshot();
    const qsizetype snippets = m_library->store().snippets().size();
    QList<std::pair<QString, QKeySequence>> keys;
    for (const auto& [path, item, enabled] : commandItems())
        if (item && !keyOf(item).isEmpty() && !platform::sendsCommand(item, platform::CommandId::Terminate))
            keys.append({path, keyOf(item)});
    ASSERT_GT(keys.size(), 30);

    m_delegate->openImportWindow(nullptr);
    QDialog* sheet = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (sheet = platform::SheetQueue::currentSheet(m_window.get())); }));
    // The sheet is the key window, as the window manager makes it.
    sheet->activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == sheet; }));

    QStringList failed;
    for (QAction* top : menuBar()->actions()) {
        if (!top->menu())
            continue;
        // Through the window system, where a window under a modal sheet takes no clicks.
        const QPoint at = menuBar()->mapTo(m_window.get(), menuBar()->actionGeometry(top).center());
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, at);
        testsupport::processEvents(std::chrono::milliseconds(20));
        if (QWidget* popup = QApplication::activePopupWidget()) {
            failed.append(top->text() + QStringLiteral(": opens under the sheet"));
            popup->close();
        }
    }
    for (const auto& [path, key] : keys) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : sheet;
        if (target->window() != sheet) {
            failed.append(path + QStringLiteral(": the focus left the sheet"));
            break;
        }
        QTest::keyClick(target, key[0].key(), key[0].keyboardModifiers());
        settle();
        if (snapshot() != before || m_library->store().snippets().size() != snippets)
            failed.append(QStringLiteral("%1 (%2): changed the snippet under the sheet")
                              .arg(path, key.toString(QKeySequence::PortableText)));
        if (platform::SheetQueue::currentSheet(m_window.get()) != sheet) {
            failed.append(path + QStringLiteral(": the sheet went"));
            break;
        }
        // Windows a key opened over the sheet (none should) go before the next.
        for (QWidget* other : QApplication::topLevelWidgets())
            if (other->isVisible() && other != m_window.get() && other != sheet && !qobject_cast<QMenu*>(other)) {
                failed.append(path + QStringLiteral(": opened ") + QString::fromLatin1(other->metaObject()->className()));
                other->close();
            }
    }
    sheet->reject();
    EXPECT_TRUE(failed.isEmpty()) << failed.join(u'\n').toStdString();
}

} // namespace wiring
