/*
 * Paints the panel's decoration from two paths that its owner sets, and draws nothing until both
 * are present.
 */
#include "quickaccess/MenubarPanelBorderOverlayView.h"

#include "themes/Theme.h"

#include <QPainter>

MenubarPanelBorderOverlayView::MenubarPanelBorderOverlayView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void MenubarPanelBorderOverlayView::paintEvent(QPaintEvent*) {
    if (!fullPath || !bottomPath)
        return;
    const std::shared_ptr<Theme> theme = Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(*bottomPath, theme->assistantToolbarBackgroundColor().toQColor());
    if (theme->isDark()) {
        QColor white(Qt::white);
        white.setAlphaF(0.15);
        // The pen is centred on the path, so half of its width falls inside the outline and half
        // outside.
        painter.strokePath(*fullPath, QPen(white, 1.0));
    }
}
