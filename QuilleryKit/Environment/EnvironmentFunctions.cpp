#include "QuilleryKit/Environment/EnvironmentFunctions.h"

#include <QDebug>
#include <QJsonDocument>

namespace {
constexpr char16_t kObjectReplacementCharacter = u'\uFFFC';
}

QString stringFromObject(const QVariant& object) {
    if (!object.isValid() || object.isNull())
        return QStringLiteral("(null)");
    if (object.typeId() == QMetaType::QString)
        return object.toString();
    // Flags read as the numbers the platform's number objects describe themselves with.
    if (object.typeId() == QMetaType::Bool)
        return object.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Collections read best as JSON; scalars (numbers, dates, URLs...) have their own text form.
    switch (object.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return QString::fromUtf8(QJsonDocument::fromVariant(object).toJson(QJsonDocument::Indented))
            .trimmed();
    default:
        break;
    }
    if (object.canConvert<QString>())
        return object.toString();
    // Anything else is described the way Qt's debug stream describes it.
    QString description;
    if (object.canConvert<QObject*>())
        QDebug(&description).nospace().noquote() << object.value<QObject*>();
    else
        QDebug(&description).nospace().noquote() << object;
    return description;
}

QString normalizedPlainText(const QString& string) {
    QString result = string;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(u'\r', u'\n');
    result.remove(QChar(kObjectReplacementCharacter));
    return result;
}

bool needsPlainTextNormalization(const QString& string) {
    return string.contains(u'\r') || string.contains(QChar(kObjectReplacementCharacter));
}

QString assistantActionName(unsigned code) {
    switch (code) {
    case 1:
        return QStringLiteral("CopyToClipboard");
    case 2:
        return QStringLiteral("OpenInMainWindow");
    default:
        return QStringLiteral("PasteToKeyApp");
    }
}
