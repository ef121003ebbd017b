/*
 * Loads the release features from a JSON file and turns them into the rows of the what's-new
 * sheet. The constructor reads the file, passes its bytes to decode and adds the rating row last.
 * decode is strict: one bad entry rejects the whole list, so no partial list comes out. A tint
 * stays a plain name until color() resolves it for a light or dark appearance.
 */
#include "app/whatsnew/WhatsNewViewModel.h"

#include "QuilleryKit/Logging/Logger.h"
#include "app/whatsnew/SystemColors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QColor WhatsNewFeature::color(bool dark, const std::function<QColor()>& accentColor) const {
    // An unknown name falls through to the accent colour instead of failing; without a callback
    // the result is an invalid QColor.
    if (tintColor) {
        if (const std::optional<QColor> named = SystemColors::color(*tintColor, dark))
            return *named;
    }
    return accentColor ? accentColor() : QColor();
}

std::optional<QList<WhatsNewFeature>> WhatsNewViewModel::decode(const QByteArray& json, QString* error) {
    // Writes the text only when the caller passed a place for it; on success that place stays
    // untouched.
    const auto fail = [error](const QString& text) -> std::optional<QList<WhatsNewFeature>> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(parseError.errorString());
    if (!document.isArray())
        return fail(QStringLiteral("Expected to decode Array but found another value."));
    QList<WhatsNewFeature> features;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue value = array.at(i);
        if (!value.isObject())
            return fail(QStringLiteral("Index %1: expected a dictionary.").arg(i));
        const QJsonObject object = value.toObject();
        WhatsNewFeature feature;
        // Each pair ties a key to the member it fills. An array whose first object has only
        // imageName and title stops with: Index 0: no value for the key "details".
        for (const auto& [key, target] : {std::pair{QStringLiteral("imageName"), &feature.imageName},
                                          std::pair{QStringLiteral("title"), &feature.title},
                                          std::pair{QStringLiteral("details"), &feature.details}}) {
            const QJsonValue field = object.value(key);
            if (field.isUndefined())
                return fail(QStringLiteral("Index %1: no value for the key \"%2\".").arg(i).arg(key));
            if (!field.isString())
                return fail(QStringLiteral("Index %1: \"%2\" is not a string.").arg(i).arg(key));
            *target = field.toString();
        }
        const QJsonValue tint = object.value(QStringLiteral("tintColor"));
        // tintColor is optional, and null counts as absent; a null under one of the three keys
        // above fails as not a string.
        if (!tint.isUndefined() && !tint.isNull()) {
            if (!tint.isString())
                return fail(QStringLiteral("Index %1: \"tintColor\" is not a string.").arg(i));
            feature.tintColor = tint.toString();
        }
        features.append(feature);
    }
    return features;
}

WhatsNewViewModel::WhatsNewViewModel(bool showAppRatings, const QString& resourcePath) {
    QFile file(resourcePath);
    if (!file.exists()) {
        QY_LOG(error, core, QStringLiteral("Failed to get url for WhatsNew.json"));
        return;
    }
    QString error;
    std::optional<QList<WhatsNewFeature>> features;
    if (!file.open(QIODevice::ReadOnly))
        error = file.errorString();
    else
        features = decode(file.readAll(), &error);
    // Returning here leaves rows empty, without even the rating row.
    if (!features) {
        QY_LOG(error, core, QStringLiteral("Failed to load whats new content: ") + error);
        return;
    }
    for (const WhatsNewFeature& feature : *features)
        rows.append(feature);
    if (showAppRatings)
        rows.append(RateRow{});
}
