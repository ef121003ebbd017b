#pragma once

#include <QList>

class QAction;
class QMenu;

// The menu items of the editor's formatting commands, made in one place for the two menus that
// carry them: the application's Format menu and the context menu of a Markdown fragment.
//
// Every item carries the command it sends (platform::setCommand); the Markdown items carry their
// command's number as the property "tag". Who receives the command is
// the menu's business: the Format menu sends it to the focused editor, the context menu to its
// own editor.
namespace markdownformatmenu {

// Bold and the other inline markers, the heading submenu, lists and quotes, and the insertions,
// each group after a separator when the menu already holds items. Returns the items that send a
// command (the heading submenu's entries included, the submenu's own item not).
QList<QAction*> addMarkdownFormatItems(QMenu* menu);

// The whole-text and line commands of any editable editor: the indentation conversions, stripping
// trailing whitespace and duplicating the selected lines. Returns the items made.
QList<QAction*> addEditorTextItems(QMenu* menu);

} // namespace markdownformatmenu
