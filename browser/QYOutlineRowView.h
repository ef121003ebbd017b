#pragma once

#include <QRectF>

class QPainter;

// How a sidebar row shows its selection: the standard rounded shape (inset 10, radius 5, merged
// with selected neighbours) in the theme's emphasized colour while the outline has the focus in
// the key window, else in the sidebar's unemphasized selection colour.
class QYOutlineRowView {
public:
    static void drawSelection(QPainter* painter, const QRectF& rowRect, bool previousRowSelected,
                              bool nextRowSelected, bool emphasized);
};
