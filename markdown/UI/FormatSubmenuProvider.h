#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QPlainTextEdit;

// Fills the Format menu's two Markdown submenus each time one opens: fenced code blocks for the
// user's active languages (those with aliases), and the diagram kinds followed by the diagrams
// help item. Items name their command ("insertMarkdownCodeBlock", "insertMermaidDiagram") and go
// to whoever has the focus; their data is the language identifier or the diagram kind.
class FormatSubmenuProvider : public QObject {
    Q_OBJECT
public:
    FormatSubmenuProvider(QMenu* codeBlockMenu, QMenu* diagramMenu, QObject* parent = nullptr);

    void menuNeedsUpdate(QMenu* menu);

private:
    QPointer<QMenu> m_codeBlockMenu;
    QPointer<QMenu> m_diagramMenu;
};

// The diagram command of the Markdown editor: inserts the skeleton of the kind the menu item
// carries in place of the selection, as one undo step, and puts the caret on the empty line
// inside it. A sender that carries no diagram kind inserts nothing (and logs why).
namespace mermaiddiagram {
bool insertMermaidDiagram(QPlainTextEdit* textView, QObject* sender);
}
