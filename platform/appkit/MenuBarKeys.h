#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace platform {

// The menu bar as this desktop reaches it from the keyboard:
//  - every title and item carries an Alt mnemonic (the underlined letter), unique within its menu:
//    Alt+F opens File, and a letter typed in an open menu chooses its item. Marks are given again
//    each time a menu opens, after its owner has filled and retitled it, so items made or renamed
//    on the way get theirs too;
//  - F10 opens the first menu;
//  - Escape in one of its menus closes it and gives the keyboard back to the widget that had it
//    before the menu opened, not to the menu bar;
//  - a key chord with Alt or Ctrl never types its letter into a text view (line edits, plain and
//    rich text edits of any window): a chord that nothing takes does nothing.
//
// Main thread only.
class MenuBarKeys : public QObject {
    Q_OBJECT
public:
    // Sets all this up for a filled menu bar (once per bar; menus added later are not covered).
    static void install(QMenuBar* menuBar);

    // Marks one letter or digit of each visible item's text as its mnemonic, none twice: an item's
    // preferred character when it has one (preferMnemonic), else the first free initial of its
    // words, else its first free letter or digit. An item left without a free character gets
    // none. Texts change only by the marker; the key shown after a tab is left alone.
    static void assignMnemonics(const QList<QAction*>& items);
    // The character the item's mnemonic should be when its text has it and it is free.
    static void preferMnemonic(QAction* item, QChar character);

    // A text to show as it stands in a menu: an ampersand in it is not a mnemonic marker.
    static QString literalMenuText(const QString& text);
    // A menu text as shown, without its marker ("Hi&story" gives "History").
    static QString shownMenuText(const QString& text);
    // The character a menu text marks, or a null character.
    static QChar mnemonicOf(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit MenuBarKeys(QMenuBar* menuBar);
    void openFirstMenu();
    void closedWithEscape(QWidget* focusBefore);

    QPointer<QMenuBar> m_menuBar;
    bool m_forwarding = false;
};

} // namespace platform
