#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// Symbol images by name. The program names its icons the way its design does ("folder", "tag",
// "pin.fill", "AppMenubar"); the bundled map resource turns each name into an SVG drawn in one
// colour, so an icon can be tinted like a template image. Names that come from library data are
// only ever keys of the map, never file paths: an unknown name simply has no image.
//
// Main thread (pixmaps are cached there).
namespace SymbolImage {

// Whether the map has an image of that name.
bool hasSymbol(const QString& name);
// Every name of the map, sorted.
QStringList symbolNames();
// The SVG text of the name; empty for an unknown name.
QByteArray svgData(const QString& name);
// The image drawn `size` device-independent pixels square in `color`, at the device pixel ratio
// given; a null pixmap for an unknown name.
QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// An icon of the image in `color` (normal state) and a lighter shade of it (disabled state); a null
// icon for an unknown name.
QIcon icon(const QString& name, const QColor& color);

} // namespace SymbolImage
