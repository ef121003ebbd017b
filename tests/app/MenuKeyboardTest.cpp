// The menu bars reached from the keyboard as on this desktop: Alt and a title's letter open its
// menu, a letter in an open menu chooses its item, F10 opens the first menu, Escape gives the
// keyboard back where it was, and no chord with Alt or Ctrl types its letter into a text field.
#include "platform/appkit/MenuBarKeys.h"
#include "snippetview/QYStandaloneSnippetWindowController.h"
#include "tests/app/WiringSupport.h"

#include <QTest>

// Inside the helpers' namespace: the test files are built together, and other files have
// helpers of the same names.
namespace wiring {

namespace {

using platform::MenuBarKeys;

// The key that types the character (letters and digits).
Qt::Key keyFor(QChar character) {
    return Qt::Key(character.toUpper().unicode());
}

// What is wrong with a menu's mnemonics: one given twice, or an item without one while one of its
// letters is free.
QStringList mnemonicFaults(const QString& where, const QList<QAction*>& items) {
    QStringList faults;
    QHash<QChar, QString> taken;
    for (QAction* item : items) {
        if (item->isSeparator() || !item->isVisible())
            continue;
        const QChar mark = MenuBarKeys::mnemonicOf(item->text()).toUpper();
        if (mark.isNull())
            continue;
        if (taken.contains(mark))
            faults << QStringLiteral("%1: %2 and %3 share %4").arg(where, taken[mark], item->text(), mark);
        taken.insert(mark, item->text());
    }
    for (QAction* item : items) {
        if (item->isSeparator() || !item->isVisible() || !MenuBarKeys::mnemonicOf(item->text()).isNull())
            continue;
        for (const QChar c : MenuBarKeys::shownMenuText(item->text()).section(QLatin1Char('\t'), 0, 0))
            if (c.isLetterOrNumber() && !taken.contains(c.toUpper())) {
                faults << QStringLiteral("%1: %2 has none").arg(where, item->text());
                break;
            }
    }
    return faults;
}

class MenuKeyboard : public WiringFixture {
protected:
    // Presses a key as the window system sends it to the active window: through its shortcuts,
    // the open menu or the focus widget.
    static void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick((popup ? popup : window)->windowHandle(), key, modifiers);
        QCoreApplication::processEvents();
    }
    static QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    // The editor of the window, focused, with its text as loaded.
    QYSyntaxHighlightedTextView* focusedEditor(QYSnippetViewController* controller) {
        if (controller == view()) {
            focusEditor();
        } else {
            controller->window()->activateWindow();
            EXPECT_TRUE(
                testsupport::waitUntil([&] { return QApplication::activeWindow() == controller->window(); }));
            controller->switchFocusToEditor();
        }
        QYSyntaxHighlightedTextView* editor = controller->editor();
        EXPECT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == editor; }));
        return editor;
    }
};

} // namespace

// In the main window and in a snippet window (the same builder makes both bars): Alt and each
// title's letter open its menu with the editor focused and type nothing into it; every item of
// the menus and their submenus has a letter of its own; a letter in the open menu chooses its item;
// Escape closes the menu and what is typed next lands in the editor.
TEST_F(MenuKeyboard, AltAndATitlesLetterOpenItsMenuAndTypeNothing) {
    show(m_code);
    auto* standalone = new QYStandaloneSnippetWindowController();
    standalone->showWindowWithSnippet(m_code, QPoint(40, 40), nullptr);
    QYSnippetViewController* own = standalone->viewController();
    auto* ownBar = own->window()->findChild<QMenuBar*>();
    ASSERT_NE(ownBar, nullptr);

    QStringList faults;
    for (QYSnippetViewController* controller : {view(), own}) {
        QMenuBar* bar = controller == view() ? menuBar() : ownBar;
        QWidget* window = controller->window();
        const QString where =
            controller == view() ? QStringLiteral("main") : QStringLiteral("snippet window");
        // The titles as shown, each with the letter Alt opens it by.
        const std::pair<const char*, char> expected[] = {{"Quillery", 'Q'}, {"File", 'F'},   {"Edit", 'E'},
                                                         {"Snippet", 'S'},  {"View", 'V'},   {"Format", 'O'},
                                                         {"History", 'I'},  {"Window", 'W'}, {"Help", 'H'}};
        QStringList titles;
        QStringList wanted;
        for (QAction* title : bar->actions())
            titles << MenuBarKeys::shownMenuText(title->text());
        for (const auto& [title, letter] : expected)
            wanted << QString::fromLatin1(title);
        // Only the marker is added to the texts.
        EXPECT_EQ(titles, wanted) << where.toStdString();
        faults << mnemonicFaults(where + QStringLiteral(" menu bar"), bar->actions());
        for (const auto& [shown, letterOfTitle] : expected) {
            QMenu* menu = apptest::menuTitled(bar, QString::fromLatin1(shown));
            ASSERT_NE(menu, nullptr) << shown;
            QAction* title = menu->menuAction();
            const QString name = where + QLatin1Char(' ') + QString::fromLatin1(shown);
            QYSyntaxHighlightedTextView* editor = focusedEditor(controller);
            const QString text = editor->toPlainText();
            const QChar letter = QLatin1Char(letterOfTitle);
            if (MenuBarKeys::mnemonicOf(title->text()).toUpper() != letter)
                faults << name + QStringLiteral(": not marked %1").arg(letter);
            press(window, keyFor(letter), Qt::AltModifier);
            if (editor->toPlainText() != text) {
                faults << name + QStringLiteral(": Alt+%1 typed into the editor").arg(letter);
                editor->setPlainText(text);
            }
            if (openMenu() != title->menu()) {
                faults << name + QStringLiteral(": Alt+%1 did not open it").arg(letter);
                while (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
                continue;
            }
            faults << mnemonicFaults(name, title->menu()->actions());
            // Submenus as they are when they open.
            for (QAction* item : title->menu()->actions())
                if (QMenu* submenu = item->menu()) {
                    emit submenu->aboutToShow();
                    faults << mnemonicFaults(name + QStringLiteral(" › ") +
                                                 MenuBarKeys::shownMenuText(item->text()),
                                             submenu->actions());
                    emit submenu->aboutToHide();
                }
            press(window, Qt::Key_Escape);
            if (openMenu())
                faults << name + QStringLiteral(": Escape left a menu open");
            if (QApplication::focusWidget() != editor)
                faults << name + QStringLiteral(": Escape left the focus in %1")
                                     .arg(QApplication::focusWidget()
                                              ? QString::fromLatin1(
                                                    QApplication::focusWidget()->metaObject()->className())
                                              : QStringLiteral("nothing"));
            press(window, Qt::Key_Z);
            if (editor->toPlainText() != QLatin1Char('z') + text)
                faults << name + QStringLiteral(": z after Escape did not land in the editor");
            editor->undo();
        }

        // Alt+E, then Select All's letter: the item is chosen, and the editor's whole text selected.
        QYSyntaxHighlightedTextView* editor = focusedEditor(controller);
        QMenu* edit = apptest::menuTitled(bar, QStringLiteral("Edit"));
        ASSERT_NE(edit, nullptr);
        press(window, Qt::Key_E, Qt::AltModifier);
        QAction* selectAll = nullptr;
        for (QAction* item : edit->actions())
            if (platform::sendsCommand(item, platform::CommandId::SelectAll))
                selectAll = item;
        ASSERT_NE(selectAll, nullptr);
        const QChar letter = MenuBarKeys::mnemonicOf(selectAll->text());
        if (openMenu() != edit || letter.isNull()) {
            faults << where + QStringLiteral(": no Edit menu open with a letter for Select All");
            continue;
        }
        press(window, keyFor(letter));
        EXPECT_EQ(openMenu(), nullptr) << where.toStdString();
        EXPECT_EQ(editor->textCursor().selectedText().size(), editor->toPlainText().size())
            << where.toStdString();
    }
    own->window()->close();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// F10 opens the first menu with its first item chosen, the arrows go on to the next menu, and
// Escape gives the keyboard back to the editor.
TEST_F(MenuKeyboard, F10OpensTheFirstMenu) {
    show(m_code);
    QYSyntaxHighlightedTextView* editor = focusedEditor(view());
    const QString text = editor->toPlainText();
    press(m_window.get(), Qt::Key_F10);
    QMenu* first = menuBar()->actions().first()->menu();
    ASSERT_EQ(openMenu(), first);
    ASSERT_NE(first->activeAction(), nullptr);
    EXPECT_TRUE(first->activeAction()->isEnabled());
    press(m_window.get(), Qt::Key_Right);
    EXPECT_EQ(openMenu(), menuBar()->actions().at(1)->menu());
    press(m_window.get(), Qt::Key_Escape);
    EXPECT_EQ(openMenu(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    press(m_window.get(), Qt::Key_Z);
    EXPECT_EQ(editor->toPlainText(), QLatin1Char('z') + text);
}

// A chord with Alt or Ctrl that no menu or command takes types nothing, in the code editor and in
// its find field; the same keys without the chord type.
TEST_F(MenuKeyboard, ChordsWithAltOrCtrlTypeNothing) {
    show(m_code);
    QYSyntaxHighlightedTextView* editor = focusedEditor(view());
    platform::TextFinder* finder = editor->textFinder();
    ASSERT_NE(finder, nullptr);
    const struct {
        const char* name;
        std::function<QWidget*()> focus;
        std::function<QString()> text;
    } fields[] = {
        {"editor", [&]() -> QWidget* { return focusedEditor(view()); },
         [&] { return editor->toPlainText(); }},
        {"find field",
         [&]() -> QWidget* {
             finder->performAction(platform::TextFinder::ShowFindInterface);
             QLineEdit* field = finder->findBar() ? finder->findBar()->searchField() : nullptr;
             if (field)
                 field->setFocus(Qt::OtherFocusReason);
             return field;
         },
         [&] { return finder->findBar()->searchField()->text(); }},
    };
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } chords[] = {{Qt::Key_Z, Qt::AltModifier},
                  {Qt::Key_J, Qt::AltModifier | Qt::ShiftModifier},
                  {Qt::Key_1, Qt::AltModifier},
                  {Qt::Key_J, Qt::ControlModifier | Qt::AltModifier},
                  {Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier},
                  {Qt::Key_J, Qt::ControlModifier}};
    for (const auto& field : fields) {
        QWidget* target = field.focus();
        ASSERT_NE(target, nullptr) << field.name;
        ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == target; }))
            << field.name;
        for (const auto& chord : chords) {
            const QString before = field.text();
            press(m_window.get(), chord.key, chord.modifiers);
            EXPECT_EQ(field.text(), before)
                << field.name << ": " << QKeySequence(chord.key | chord.modifiers).toString().toStdString();
            EXPECT_EQ(openMenu(), nullptr);
            EXPECT_EQ(QApplication::focusWidget(), target) << field.name;
        }
        const QString before = field.text();
        press(m_window.get(), Qt::Key_J);
        EXPECT_EQ(field.text().size(), before.size() + 1) << field.name << ": a plain key types";
    }
}

// A menu opened with a click and closed with Escape leaves the keyboard where it was: a letter
// typed next lands in the editor, and Down moves in the list instead of opening the menu again.
TEST_F(MenuKeyboard, EscapeGivesTheKeyboardBackToWhereItWas) {
    show(m_code);
    QMenu* format = menuNamed(QStringLiteral("Format"));
    ASSERT_NE(format, nullptr);
    const QPoint title = menuBar()->actionGeometry(format->menuAction()).center();
    const struct {
        const char* focus;
        std::function<QWidget*()> enter;
        Qt::Key key;
        std::function<std::function<QString()>()> expect; // read before the key; what went wrong after
    } rows[] = {
        {"editor", [&]() -> QWidget* { return focusedEditor(view()); }, Qt::Key_Z,
         [&] {
             const QString before = view()->editor()->toPlainText();
             return std::function<QString()>([this, before] {
                 return view()->editor()->toPlainText() == QLatin1Char('z') + before
                            ? QString()
                            : QStringLiteral("z not typed");
             });
         }},
        {"list",
         [&]() -> QWidget* {
             // From the first row, so that Down has a row to go to.
             QYContentListTableView* table = list()->tableView();
             table->selectionModel()->setCurrentIndex(table->model()->index(0, 0),
                                                      QItemSelectionModel::ClearAndSelect);
             settle();
             table->setFocus(Qt::OtherFocusReason);
             return static_cast<QWidget*>(table);
         },
         Qt::Key_Down,
         [&] {
             const QList<int> before = list()->selectedRows();
             return std::function<QString()>([this, before] {
                 const QList<int> now = list()->selectedRows();
                 return !now.isEmpty() && now != before ? QString()
                                                        : QStringLiteral("the selection did not move");
             });
         }},
    };
    for (const auto& row : rows) {
        // Opened by a click on its title, and by Alt and its letter.
        for (const bool byClick : {true, false}) {
            const std::string where = std::string(row.focus) + (byClick ? ", clicked" : ", Alt");
            QWidget* target = row.enter();
            ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == target; }))
                << where;
            const auto check = row.expect();
            if (byClick)
                QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                                  menuBar()->mapTo(m_window.get(), title));
            else
                press(m_window.get(), Qt::Key_O, Qt::AltModifier);
            ASSERT_TRUE(testsupport::waitUntil([&] { return openMenu() == format; })) << where;
            press(m_window.get(), Qt::Key_Escape);
            EXPECT_EQ(openMenu(), nullptr) << where;
            EXPECT_EQ(QApplication::focusWidget(), target) << where;
            EXPECT_FALSE(menuBar()->hasFocus()) << where;
            press(m_window.get(), row.key);
            EXPECT_EQ(openMenu(), nullptr) << where << ": the key opened a menu";
            EXPECT_EQ(check(), QString()) << where;
            while (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            view()->loadSnippet(m_code, 0);
        }
    }
}

} // namespace wiring
