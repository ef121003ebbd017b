#include "exchange/AnyEncoder.h"

#include "platform/foundation/PropertyList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

std::optional<QByteArray> JSONEncoder::encode(const ExportedLibrary& library, platform::Error* error) const {
    const QVariant tree = exchangecoding::encode(library, exchangecoding::DateForm::InternetText);
    return QJsonDocument(QJsonObject::fromVariantMap(tree.toMap())).toJson(QJsonDocument::Indented);
}

std::optional<QByteArray> PropertyListEncoder::encode(const ExportedLibrary& library,
                                                      platform::Error* error) const {
    const QVariant tree = exchangecoding::encode(library, exchangecoding::DateForm::Native);
    QString message;
    QByteArray data = platform::PropertyList::toData(tree, platform::PropertyList::Format::Xml, &message);
    if (data.isEmpty()) {
        if (error) {
            *error = platform::Error(platform::Error::CocoaDomain, 4866,
                                     {{platform::Error::LocalizedDescriptionKey,
                                       QStringLiteral("The data couldn’t be written because it isn’t in the "
                                                      "correct format.")},
                                      {QStringLiteral("NSDebugDescription"), message}});
        }
        return std::nullopt;
    }
    return data;
}

std::optional<ExportedLibrary> decodeExportedLibraryFromJSON(const QByteArray& data, platform::Error* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error) {
            *error = platform::Error(
                platform::Error::CocoaDomain, 3840,
                {{platform::Error::LocalizedDescriptionKey,
                  QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")},
                 {QStringLiteral("NSDebugDescription"), QStringLiteral("%1 around character %2.")
                                                            .arg(parseError.errorString())
                                                            .arg(parseError.offset)}});
        }
        return std::nullopt;
    }
    // A top-level array or scalar fails the same way a wrong type inside does.
    const QVariant tree = document.isObject()  ? QVariant(document.object().toVariantMap())
                          : document.isArray() ? QVariant(document.array().toVariantList())
                                               : QVariant();
    return exchangecoding::decode(tree, exchangecoding::DateForm::InternetText, error);
}
