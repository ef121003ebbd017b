#include "editor/Formatters/JavaScriptBasedCodeFormatter.h"

#include <QJsonArray>
#include <QJsonDocument>

QString jsonEscapedStringLiteral(const QString& text) {
    // A one-element array serialised compactly is `["…"]`: the literal is what lies between the
    // first two and the last two characters.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    const QString serialised = QString::fromUtf8(json);
    if (serialised.size() < 4 || !serialised.startsWith(QLatin1String("[\""))
        || !serialised.endsWith(QLatin1String("\"]")))
        return text;
    return serialised.mid(2, serialised.size() - 4);
}
