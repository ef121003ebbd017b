// The editor view's menu validation, its context menu, and the links it shows beside its text.

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "platform/appkit/TextFinder.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/Formatters/CodeFormatter.h"
#include "editor/LinkChecking/LinkCheckingOperation.h"
#include "editor/TextView/MarkdownFormatMenu.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "themes/Theme.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>

using platform::CommandId;
using platform::Range;

// ---- Validation ----

namespace {

// The find command a menu item names: its tag, Find… without one.
int editorFindActionTag(const QObject* sender) {
    // A missing sender and a sender without a tag both leave the variant invalid, so both mean
    // Find…. A tag of 0 is still valid and is passed on as 0.
    const QVariant tag = sender ? sender->property("tag") : QVariant();
    return tag.isValid() ? tag.toInt() : int(platform::TextFinder::ShowFindInterface);
}

} // namespace

void QYSyntaxHighlightedTextView::performFindPanelAction(QObject* sender) {
    // canPerformCommand refuses the find command when there is no finder, so the beep answers
    // calls that come here without validation, such as one from performCommand.
    if (m_textFinder)
        m_textFinder->performAction(editorFindActionTag(sender));
    else
        beep();
}

bool QYSyntaxHighlightedTextView::validateMenuItem(QAction* action) const {
    // A null action is refused, while an action that carries no command is accepted, because there
    // is nothing here to judge it by. The action itself is handed on so that the find command can
    // read its tag.
    if (!action)
        return false;
    const std::optional<CommandId> command = platform::commandOf(action);
    return !command || canPerformCommand(*command, action);
}

bool QYSyntaxHighlightedTextView::respondsToCommand(CommandId command) const {
    // The answer depends on the command alone, not on the state of the view; whether it can run
    // right now is for canPerformCommand to say. The shared text field commands are accepted
    // first, and the switch adds the editor's own. A new editor command needs a case here, one in
    // performCommand and, if it changes text, one in the read-only list of canPerformCommand.
    if (platform::isTextFieldCommand(command))
        return true;
    switch (command) {
    case CommandId::PasteAndPreserveFormatting:
    case CommandId::ToggleComment:
    case CommandId::FormatCode:
    case CommandId::PerformFindPanelAction:
    case CommandId::PerformMarkdownFormatAction:
    case CommandId::InsertMarkdownCodeBlock:
    case CommandId::ShiftLeft:
    case CommandId::ShiftRight:
    case CommandId::ConvertIndentationToSpaces:
    case CommandId::ConvertIndentationToTabs:
    case CommandId::StripTrailingWhitespace:
    case CommandId::DuplicateSelectedLines:
        return true;
    default:
        return false;
    }
}

bool QYSyntaxHighlightedTextView::validateCommand(CommandId command, QAction* item) {
    return canPerformCommand(command, item);
}

bool QYSyntaxHighlightedTextView::canPerformCommand(CommandId command, const QAction* item) const {
    // The check runs in two passes. This switch turns down the listed text-changing commands in a
    // read-only view; the next one applies the test that belongs to the single command. FormatCode
    // in a read-only view stops here with false, but in an editable view it breaks out and the
    // formatter is asked about the language. Copy and SelectAll are not listed, so they stay
    // available in both.
    switch (command) {
    case CommandId::ShiftLeft:
    case CommandId::ShiftRight:
    case CommandId::Cut:
    case CommandId::Paste:
    case CommandId::PasteAndPreserveFormatting:
    case CommandId::Delete:
    case CommandId::DuplicateSelectedLines:
    case CommandId::ConvertIndentationToSpaces:
    case CommandId::ConvertIndentationToTabs:
    case CommandId::StripTrailingWhitespace:
    case CommandId::PerformMarkdownFormatAction:
    case CommandId::InsertMarkdownCodeBlock:
    case CommandId::ToggleComment:
    case CommandId::FormatCode:
        if (isReadOnly())
            return false;
        break;
    default:
        break;
    }
    switch (command) {
    case CommandId::PerformFindPanelAction:
        // The item's tag selects the find action to validate, so two find items in one menu can be
        // enabled independently of each other.
        return m_textFinder && m_textFinder->validateAction(editorFindActionTag(item));
    case CommandId::ToggleComment:
        return canToggleComment();
    case CommandId::FormatCode:
        // Paste asks the same question with true for its automatic formatting, so the two answers
        // may differ for one language.
        return CodeFormatter::supportsFormatMode(languageIdentifier(), false);
    case CommandId::PerformMarkdownFormatAction:
    case CommandId::InsertMarkdownCodeBlock:
        // The language is dereferenced without a test, so the view must have one by the time these
        // commands are validated.
        return language()->isMarkdown();
    default:
        return true;
    }
}

void QYSyntaxHighlightedTextView::performCommand(CommandId command, QAction* sender) {
    // Nothing here consults canPerformCommand, so a caller that wants refused commands left alone
    // must validate first. A command without a case does nothing.
    switch (command) {
    case CommandId::Undo:
    case CommandId::Redo:
    case CommandId::Cut:
    case CommandId::Delete:
    case CommandId::SelectAll:
        // These need nothing special from the editor. Copy and Paste have cases of their own
        // because copying keeps colours and pasting may involve the delegate and the formatter.
        platform::performTextFieldCommand(this, command);
        break;
    case CommandId::Copy:
        copy(sender);
        break;
    case CommandId::Paste:
        paste(sender);
        break;
    case CommandId::PasteAndPreserveFormatting:
        pasteAndPreserveFormatting(sender);
        break;
    case CommandId::ToggleComment:
        toggleComment(sender);
        break;
    case CommandId::FormatCode:
        formatCode(sender);
        break;
    case CommandId::PerformFindPanelAction:
        performFindPanelAction(sender);
        break;
    case CommandId::PerformMarkdownFormatAction:
        performMarkdownFormatAction(sender);
        break;
    case CommandId::InsertMarkdownCodeBlock:
        insertMarkdownCodeBlock(sender);
        break;
    case CommandId::ShiftLeft:
        shiftLeft(sender);
        break;
    case CommandId::ShiftRight:
        shiftRight(sender);
        break;
    case CommandId::ConvertIndentationToSpaces:
        convertIndentationToSpaces(sender);
        break;
    case CommandId::ConvertIndentationToTabs:
        convertIndentationToTabs(sender);
        break;
    case CommandId::StripTrailingWhitespace:
        stripTrailingWhitespace(sender);
        break;
    case CommandId::DuplicateSelectedLines:
        duplicateSelectedLines(sender);
        break;
    default:
        break;
    }
}

// ---- Context menu ----

QMenu* QYSyntaxHighlightedTextView::textViewMenu(QMenu* menu) const {
    if (!menu)
        return menu;
    static const QStringList unwanted{QStringLiteral("Layout Orientation"),
                                      QStringLiteral("Spelling and Grammar"), QStringLiteral("Substitutions"),
                                      QStringLiteral("Font")};
    // actions() returns a copy of the list, so taking actions off the menu does not disturb the
    // loop.
    for (QAction* action : menu->actions()) {
        // Titles may hold a mnemonic marker, so "&Font" has to lose its ampersand before it equals
        // "Font".
        if (unwanted.contains(QString(action->text()).remove(u'&')))
            menu->removeAction(action);
    }
    if (m_textViewRole != QYTextViewRoleSnippetEditor || !language()->isMarkdown())
        return menu;
    // The list is read again after the removals, so that the index found below fits the menu as it
    // now stands.
    const QList<QAction*> actions = menu->actions();
    // Qt gives its standard paste action this object name, which stays the same when the title is
    // translated. A menu without that action is returned with no submenus added.
    const auto paste = std::find_if(actions.begin(), actions.end(), [](const QAction* action) {
        return action->objectName() == QLatin1String("edit-paste");
    });
    if (paste == actions.end())
        return menu;
    const qsizetype index = paste - actions.begin();

    QList<QYLanguage::Ptr> languages;
    for (const QString& identifier : QYUserDefaults::standardUserDefaults().activeLanguages()) {
        const QYLanguage::Ptr language = QYLanguage::languageWithIdentifier(identifier);
        // The comparison drops an identifier for which the lookup answers with a different
        // language. Null languages go here as well, which the sort below relies on when it
        // dereferences both sides.
        if (language && language->identifier() == identifier && !language->aliases().isEmpty())
            languages.append(language);
    }
    std::sort(languages.begin(), languages.end(), [](const QYLanguage::Ptr& a, const QYLanguage::Ptr& b) {
        return a->displayName().compare(b->displayName(), Qt::CaseInsensitive) < 0;
    });
    const QString title = tr("Insert Markdown Code Block");
    auto* submenu = new QMenu(title, menu);
    submenu->setObjectName(QStringLiteral("insertMarkdownCodeBlockMenu"));
    // This method is const, but the handlers below call methods that change the text. The view is
    // also the context object of the connections, so they end when it is destroyed.
    auto* view = const_cast<QYSyntaxHighlightedTextView*>(this);
    for (const QYLanguage::Ptr& language : languages) {
        QAction* item = submenu->addAction(language->displayName());
        platform::setCommand(item, CommandId::InsertMarkdownCodeBlock);
        // The handler passes the item itself as the sender, so the chosen language travels with it
        // as data.
        item->setData(language->identifier());
        connect(item, &QAction::triggered, view, [view, item] { view->insertMarkdownCodeBlock(item); });
    }
    QAction* entry = submenu->menuAction();
    entry->setText(title);
    // With Cut, Copy, Paste, Delete the paste index is 2 and this is Delete. If Paste comes last
    // it is null, and insertAction then appends at the end.
    QAction* before = index + 1 < actions.size() ? actions.at(index + 1) : nullptr;
    menu->insertAction(before, entry);
    // The separator goes in front of the new entry. As the format submenu is later inserted before
    // the same action, the order becomes Paste, separator, code block submenu, format submenu, and
    // then whatever followed Paste.
    menu->insertSeparator(entry);

    // The Markdown formatting commands, the same as the Format menu's, for this editor.
    auto* format = new QMenu(QYLocalizedString("Format", "Editor context menu item"), menu);
    format->setObjectName(QStringLiteral("MarkdownFormatMenu"));
    for (QAction* item : markdownformatmenu::addMarkdownFormatItems(format)) {
        // Qt treats a key shared by two active actions as ambiguous and triggers neither. The
        // narrow context keeps these duplicates from competing with the Format menu.
        item->setShortcutContext(Qt::WidgetShortcut);
        item->setEnabled(validateMenuItem(item));
        connect(item, &QAction::triggered, view, [view, item] { view->performMarkdownFormatAction(item); });
    }
    menu->insertAction(before, format->menuAction());
    return menu;
}

void QYSyntaxHighlightedTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = textViewMenu(createStandardContextMenu(event->pos()));
    // The menu's Copy and Paste are the editor's own, as the keys are.
    for (QAction* action : menu->actions()) {
        const QString name = action->objectName();
        if (name != QLatin1String("edit-copy") && name != QLatin1String("edit-paste"))
            continue;
        // Qt has already connected these actions to its own copy and paste. Without the disconnect
        // both handlers would run on one click.
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        if (name == QLatin1String("edit-copy"))
            connect(action, &QAction::triggered, this, [this] { copy(); });
        else
            connect(action, &QAction::triggered, this, [this] { paste(); });
    }
    // popup returns while the menu is still open, so it cannot be deleted here. Closing it deletes
    // it, along with the submenus that have it as parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- Links ----

void QYSyntaxHighlightedTextView::applyLinkCheckingResult(const LinkCheckingResult& result) {
    // An empty result leaves the known links in place; it does not clear them.
    if (result.links.isEmpty())
        return;
    const qsizetype length = string().size();
    for (const LinkCheckingResult::Link& link : result.links) {
        // Only web and mail addresses become links: a scan of imported text must not turn a
        // file path or a custom scheme into something a click would launch.
        if (!LinkCheckingOperation::isOpenableURL(link.url) || link.range.location < 0 ||
            link.range.length <= 0 || link.range.end() > length)
            continue;
        // A later link over the same text replaces what was there.
        m_linkRanges.removeIf([&](const std::pair<Range, QUrl>& existing) {
            // Ranges are half open. An existing link over 5 to 10 survives a new one over 10 to
            // 15, since they only touch, but is removed by one over 9 to 12.
            return existing.first.location < link.range.end() && link.range.location < existing.first.end();
        });
        m_linkRanges.append({link.range, link.url});
    }
    std::sort(m_linkRanges.begin(), m_linkRanges.end(),
              [](const auto& a, const auto& b) { return a.first.location < b.first.location; });
    updateExtraSelections();
}

void QYSyntaxHighlightedTextView::updateExtraSelections() {
    // setExtraSelections replaces the whole set, so the links and the bracket mark have to be
    // rebuilt together. Setting one of them alone would erase the other.
    QList<QTextEdit::ExtraSelection> selections;
    if (!m_linkRanges.isEmpty())
        selections = linkSelections(Theme::current()->linkTextAttributes());
    // characterCount includes the final paragraph separator, so one less is the text length. For
    // "ab" it is 3, and the indexes 0 and 1 pass. The test matters because text can be deleted
    // while a mark is still waiting for its timer.
    if (m_bracketIndicatorIndex && *m_bracketIndicatorIndex < document()->characterCount() - 1) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(document());
        mark.cursor.setPosition(int(*m_bracketIndicatorIndex));
        mark.cursor.setPosition(int(*m_bracketIndicatorIndex + 1), QTextCursor::KeepAnchor);
        // The flash of a find result: a yellow box that the eye catches without reading it.
        mark.format.setBackground(QColor(255, 222, 0));
        mark.format.setForeground(QColor(Qt::black));
        selections.append(mark);
    }
    setExtraSelections(selections);
}

Qt::CursorShape QYSyntaxHighlightedTextView::linkCursorShape() const {
    // A theme that names no cursor for links gets the pointing hand.
    return Theme::current()->linkTextAttributes().cursor.value_or(Qt::PointingHandCursor);
}
