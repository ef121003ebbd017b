/*
 * Gives the splitter handles that are one flat area in the theme's divider color.
 */
#include "snippetview/Controls/QYSnippetEditorSplitView.h"

#include "themes/Theme.h"

#include <QPainter>

namespace {

class ThemedSplitterHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The color is asked for at each paint, so a changed theme shows at the next repaint.
        painter.fillRect(rect(), QYSnippetEditorSplitView::dividerColor());
    }
};

} // namespace

QYSnippetEditorSplitView::QYSnippetEditorSplitView(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("QYSnippetEditorSplitView"));
    setHandleWidth(dividerThickness);
    // Dragging the divider cannot shrink a pane to nothing.
    setChildrenCollapsible(false);
}

QColor QYSnippetEditorSplitView::dividerColor() {
    return Theme::current()->subsectionDividerColor().toQColor();
}

// QSplitter calls this when it needs a handle; the splitter, as parent, owns it.
QSplitterHandle* QYSnippetEditorSplitView::createHandle() {
    return new ThemedSplitterHandle(orientation(), this);
}
