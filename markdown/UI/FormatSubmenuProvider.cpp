/*
 * Rebuilds the two Markdown submenus whenever one is about to open, and carries out the diagram
 * command. Each command item holds its payload in the action's data; insertMermaidDiagram() reads
 * it back from the sender, so the type stored when the menu is built must be the type checked
 * there.
 */
#include "markdown/UI/FormatSubmenuProvider.h"

#include "QuilleryKit/AppShell/ExternalPage.h"
#include "QuilleryKit/AppShell/ExternalURLLauncher.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/UndoActionNames.h"
#include "library/QYLanguage.h"
#include "markdown/MermaidDiagramType.h"
#include "platform/appkit/Command.h"
#include "services/AnalyticsManager.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>

namespace {

// The menu owns the action, so clear() deletes it on the next rebuild. The payload is kept both as
// data, which insertMermaidDiagram() reads, and as a property.
QAction* commandItem(QMenu* menu, const QString& title, platform::CommandId command, const QVariant& data) {
    QAction* item = menu->addAction(title);
    platform::setCommand(item, command);
    item->setData(data);
    item->setProperty("representedObject", data);
    return item;
}

} // namespace

FormatSubmenuProvider::FormatSubmenuProvider(QMenu* codeBlockMenu, QMenu* diagramMenu, QObject* parent)
    : QObject(parent), m_codeBlockMenu(codeBlockMenu), m_diagramMenu(diagramMenu) {
    for (QMenu* menu : {codeBlockMenu, diagramMenu}) {
        // The guard turns null if the menu is destroyed, and using this as context ends the
        // connection with the provider.
        QPointer<QMenu> guard(menu);
        connect(menu, &QMenu::aboutToShow, this, [this, guard] {
            if (guard)
                menuNeedsUpdate(guard);
        });
    }
}

void FormatSubmenuProvider::menuNeedsUpdate(QMenu* menu) {
    if (menu != m_codeBlockMenu && menu != m_diagramMenu) {
        QY_LOG(warning, coreUI, QStringLiteral("Unknown menu %1!").arg(menu ? menu->title() : QString()));
        if (menu)
            menu->clear();
        return;
    }
    menu->clear();
    if (menu == m_codeBlockMenu) {
        QList<QYLanguage::Ptr> languages;
        for (const QString& identifier : QYUserDefaults::standardUserDefaults().activeLanguages())
            if (QYLanguage::Ptr language = QYLanguage::languageWithIdentifier(identifier))
                languages.append(language);
        // Ignores case, and the stable sort keeps languages with equal names in the order of the
        // settings.
        std::stable_sort(languages.begin(), languages.end(), [](const QYLanguage::Ptr& a, const QYLanguage::Ptr& b) {
            return a->displayName().toLower() < b->displayName().toLower();
        });
        for (const QYLanguage::Ptr& language : languages) {
            if (language->aliases().isEmpty())
                continue;
            commandItem(menu, language->displayName(), platform::CommandId::InsertMarkdownCodeBlock, language->identifier());
        }
        return;
    }
    // The cast to int matters: the diagram command accepts no other type in the data.
    for (MermaidDiagramType type : mermaiddiagram::menuTypes())
        commandItem(menu, mermaiddiagram::localizedName(type), platform::CommandId::InsertMermaidDiagram, int(type));
    menu->addSeparator();
    QAction* help = menu->addAction(QYLocalizedString("Diagrams Help", "Help menu item title for diagrams"));
    help->setProperty(ExternalURLLauncher::TagProperty, ExternalPage(ExternalPage::HelpArticleDiagrams).rawValue());
    // The action is its own context, so the connection goes when clear() deletes it.
    connect(help, &QAction::triggered, help, [help] { ExternalURLLauncher::shared().openWithTag(help); });
}

bool mermaiddiagram::insertMermaidDiagram(QPlainTextEdit* textView, QObject* sender) {
    auto* item = qobject_cast<QAction*>(sender);
    const QVariant data = item ? item->data() : QVariant();
    // The type is compared exactly because toInt() would also convert a numeric string; a code
    // block item's string identifier is thus refused.
    const std::optional<MermaidDiagramType> type =
        (data.isValid() && data.typeId() == QMetaType::Int) ? fromRawValue(data.toInt()) : std::nullopt;
    if (!item || !type || !textView || !textView->document()->isUndoRedoEnabled()) {
        QY_LOG(warning, coreUI, QStringLiteral("insertMermaidDiagram(_:): invalid sender or undo manager!"));
        return false;
    }
    AnalyticsManager::shared().track(AnalyticsName::MarkdownFormatAction, QStringLiteral("Insert Mermaid Diagram"),
                                     {{QStringLiteral("Mermaid Diagram"), keyword(*type)}});
    const QString block = blockText(*type);
    {
        // The inner scope closes the undo group before the caret is moved.
        UndoGroup group(textView, QYLocalizedString("Insert Mermaid Diagram", "Undo action name"));
        if (auto* editor = qobject_cast<QYSyntaxHighlightedTextView*>(textView))
            editor->insertText(block);
        else
            textView->textCursor().insertText(block);
    }
    QTextCursor cursor = textView->textCursor();
    // Counts back from the end of the inserted text, so this number and the ending of blockText()
    // must change together. textCursor() returns a copy, which is why it is set again below.
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::MoveAnchor, 5);
    textView->setTextCursor(cursor);
    return true;
}
