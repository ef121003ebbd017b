/*
 * Shared helpers for text views: building a font from a setting, measuring text in columns, and
 * filling highlight bands.
 */
#include "editor/TextView/TextViewAdditions.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTextBoundaryFinder>

QFont editorFont(const FontDescriptor& descriptor) {
    QFont font(descriptor.name);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    if (descriptor.pointSize > 0)
        font.setPointSizeF(descriptor.pointSize);
    return font;
}

qsizetype columnWidthOfString(const QString& string, qsizetype tabSize) {
    qsizetype characters = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    // toNextBoundary() returns -1 at the end, so empty text counts 0.
    while (finder.toNextBoundary() > 0)
        ++characters;
    const qsizetype tabs = string.count(u'\t');
    // Each tab was already counted once as a character: "a", tab, "b" with a tab size of 4 is 3 +
    // 3 = 6 columns.
    return characters + tabs * (tabSize - 1);
}

void drawCurrentLineHighlightWithRects(QPainter& painter, const QList<QRectF>& rects, const QRectF& dirtyRect,
                                       const QColor& color) {
    QList<QRectF> kept;
    for (const QRectF& rect : rects) {
        // The band is rounded outward, so fractional edges leave no half-covered pixels.
        if (rect.intersects(dirtyRect))
            kept.append(QRectF(rect.toAlignedRect()));
    }
    if (kept.isEmpty())
        return;
    painter.save();
    for (const QRectF& rect : kept)
        painter.fillRect(rect, color);
    painter.restore();
}
