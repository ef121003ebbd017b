#include "snippetview/Controls/QYSplitView.h"

#include "themes/Theme.h"

#include <QPainter>

namespace {

// The divider in the divider colour. With a one-pixel handle the splitter widens the handle's grab
// area beyond the line and masks the drawing to the line itself.
class QYSplitViewHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(contentsRect(), QYSplitView::dividerColor());
    }
};

} // namespace

QYSplitView::QYSplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
    setObjectName(QStringLiteral("QYSplitView"));
    setHandleWidth(dividerThickness);
}

QColor QYSplitView::dividerColor() {
    return Theme::current()->sectionDividerColor().toQColor();
}

QSplitterHandle* QYSplitView::createHandle() {
    return new QYSplitViewHandle(orientation(), this);
}
