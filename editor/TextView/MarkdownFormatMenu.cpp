/*
 * Fills a menu with text-formatting commands and returns the new actions. Both builders go through
 * one helper that stores a command id on the action, and nothing is connected to a receiver here.
 * All Markdown items share a single command and are told apart by a number in a property, while
 * the plain text items each have a command of their own. A null menu gives an empty list.
 */
#include "editor/TextView/MarkdownFormatMenu.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "platform/appkit/Command.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace markdownformatmenu {
namespace {

using platform::CommandId;

// The menu owns the action it creates, so callers hold plain pointers that die with the menu. With
// null keys the item gets no shortcut.
QAction* commandItem(QMenu* menu, const QString& title, CommandId command, const char* keys = nullptr) {
    QAction* item = menu->addAction(title);
    platform::setCommand(item, command);
    if (keys)
        item->setShortcut(QKeySequence(QString::fromLatin1(keys)));
    return item;
}

// The command is the same for all of these items, so the tag is what tells them apart and must
// stay unique among them.
QAction* formatItem(QMenu* menu, const QString& title, int tag, const char* keys = nullptr) {
    QAction* item = commandItem(menu, title, CommandId::PerformMarkdownFormatAction, keys);
    item->setProperty("tag", tag);
    return item;
}

// Adds nothing to an empty menu or after a separator, so groups can ask for one freely without a
// leading or doubled line.
void separateFromWhatCameBefore(QMenu* menu) {
    if (!menu->actions().isEmpty() && !menu->actions().constLast()->isSeparator())
        menu->addSeparator();
}

} // namespace

QList<QAction*> addMarkdownFormatItems(QMenu* menu) {
    QList<QAction*> items;
    if (!menu)
        return items;
    // The title is the key looked up for translation, and null keys mean no shortcut.
    struct Entry {
        int tag;
        const char* title;
        const char* keys;
    };
    // The markers that wrap the selection (or the word at the caret).
    static const Entry inlineMarkers[] = {
        {1, "Strong", "Ctrl+B"},      {2, "Emphasize", "Ctrl+I"},   {7, "Inline Code", nullptr},
        {8, "Mark", nullptr},         {9, "Line-through", nullptr}, {10, "Subscript", nullptr},
        {11, "Superscript", nullptr},
    };
    // The markers in front of each selected line.
    static const Entry lineMarkers[] = {
        {5, "Unordered List", nullptr},
        {4, "Ordered List", nullptr},
        {3, "Task List", nullptr},
        {6, "Blockquote", nullptr},
    };
    // Blocks and references; the first four ask for their parts in a sheet.
    static const Entry insertions[] = {
        {1001, "Insert Link…", nullptr},
        {1002, "Insert Image…", nullptr},
        {1004, "Insert Footnote…", nullptr},
        {1003, "Insert Table…", nullptr},
        {1005, "Insert Table of Content", nullptr},
        {1006, "Insert Horizontal Rule", nullptr},
        {1007, "Insert Math Formula", nullptr},
    };
    // Taking the table by reference to its array type keeps its length, so tables of different
    // sizes share this one loop.
    const auto addGroup = [&](QMenu* into, const auto& entries) {
        separateFromWhatCameBefore(into);
        for (const Entry& entry : entries)
            items.append(formatItem(into, QYLocalizedString(entry.title, "Markdown format menu item"),
                                    entry.tag, entry.keys));
    };
    addGroup(menu, inlineMarkers);
    // The submenu's own entry becomes the last action, so the next addGroup puts a separator after
    // it as well.
    separateFromWhatCameBefore(menu);
    QMenu* headings = menu->addMenu(QYLocalizedString("Heading", "Markdown format menu item"));
    headings->setObjectName(QStringLiteral("MarkdownHeadingMenu"));
    // The number goes in after translation, so a translated title can put it anywhere. Level 3
    // gives "Heading 3" with tag 103.
    for (int level = 1; level <= 6; ++level)
        items.append(formatItem(headings,
                                QYLocalizedString("Heading %ld", "Markdown format menu item")
                                    .replace(QStringLiteral("%ld"), QString::number(level)),
                                100 + level));
    addGroup(menu, lineMarkers);
    addGroup(menu, insertions);
    return items;
}

QList<QAction*> addEditorTextItems(QMenu* menu) {
    QList<QAction*> items;
    if (!menu)
        return items;
    separateFromWhatCameBefore(menu);
    // These items carry no tag, since the command alone says what to do.
    items.append(commandItem(menu, QYLocalizedString("Convert Indentation to Spaces", "Format menu item"),
                             CommandId::ConvertIndentationToSpaces));
    items.append(commandItem(menu, QYLocalizedString("Convert Indentation to Tabs", "Format menu item"),
                             CommandId::ConvertIndentationToTabs));
    items.append(commandItem(menu, QYLocalizedString("Strip Trailing Whitespace", "Format menu item"),
                             CommandId::StripTrailingWhitespace));
    items.append(commandItem(menu, QYLocalizedString("Duplicate Selected Lines", "Format menu item"),
                             CommandId::DuplicateSelectedLines));
    return items;
}

} // namespace markdownformatmenu
