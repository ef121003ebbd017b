#pragma once

#include "QuilleryKit/Settings/FontDescriptor.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

// Helpers of every text view of the editor family.

// The font a stored font setting stands for; a family the system lacks falls back to a fixed-pitch
// one.
QFont editorFont(const FontDescriptor& descriptor);

// Display columns of the text: its user-perceived characters, a tab counting `tabSize` columns
// wherever it stands. The caret column the status bar shows is this width of the text before the
// caret on its line, plus 1.
qsizetype columnWidthOfString(const QString& string, qsizetype tabSize);

// Fills those of the bands that meet the dirty rectangle, aligned to whole pixels.
void drawCurrentLineHighlightWithRects(QPainter& painter, const QList<QRectF>& rects, const QRectF& dirtyRect,
                                       const QColor& color);
