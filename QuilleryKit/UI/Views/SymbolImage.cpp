/*
 * Turns symbol names into tinted pixmaps and icons. The name-to-SVG map is read from a resource on
 * first use and kept for the whole run. pixmap() looks up the SVG, puts the tint into its text,
 * renders it and keeps the result in a cache; icon() builds on it for several sizes.
 */
#include "QuilleryKit/UI/Views/SymbolImage.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSvgRenderer>

namespace {

const QHash<QString, QByteArray>& symbolMap() {
    static const QHash<QString, QByteArray> map = [] {
        QHash<QString, QByteArray> result;
        QFile file(QStringLiteral(":/SymbolImages.json"));
        // A resource that cannot be opened leaves an empty map for good, because the static is set
        // up only once. Every name is then unknown.
        if (!file.open(QIODevice::ReadOnly))
            return result;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        // A value that is not a string becomes an empty text: hasSymbol() answers true for its
        // name, yet pixmap() gives a null image.
        for (auto it = object.begin(); it != object.end(); ++it)
            result.insert(it.key(), it.value().toString().toUtf8());
        return result;
    }();
    return map;
}

} // namespace

namespace SymbolImage {

bool hasSymbol(const QString& name) {
    return symbolMap().contains(name);
}

QStringList symbolNames() {
    QStringList names = symbolMap().keys();
    names.sort();
    return names;
}

QByteArray svgData(const QString& name) {
    return symbolMap().value(name);
}

QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    QByteArray svg = svgData(name);
    if (svg.isEmpty() || size <= 0)
        return {};
    // Everything that changes the drawing belongs in the key. The colour is written with its
    // alpha, so a disabled shade does not get the normal one's image.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(name)
                            .arg(size)
                            .arg(color.name(QColor::HexArgb))
                            .arg(devicePixelRatio);
    static QHash<QString, QPixmap> cache;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // The drawings paint with "currentColor": the tint is the colour they are given.
    svg.replace("currentColor", color.name(QColor::HexRgb).toUtf8());
    QSvgRenderer renderer(svg);
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        // The SVG text received the colour without its alpha, so the alpha is applied here as
        // painter opacity.
        painter.setOpacity(color.alphaF());
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    // Set after painting, so that the drawing above works in raw pixels. Size 14 at ratio 1.5
    // gives a 21-pixel image that still measures 14 units.
    result.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, result);
    return result;
}

QIcon icon(const QString& name, const QColor& color) {
    if (!hasSymbol(name))
        return {};
    QIcon result;
    QColor disabled = color;
    disabled.setAlphaF(color.alphaF() * 0.4);
    for (int size : {16, 24, 32, 48}) {
        result.addPixmap(pixmap(name, size, color), QIcon::Normal);
        result.addPixmap(pixmap(name, size, disabled), QIcon::Disabled);
    }
    return result;
}

} // namespace SymbolImage
