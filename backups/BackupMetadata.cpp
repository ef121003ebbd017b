/*
 * Turns a backup's record into compact JSON and back. Reading goes in stages: the bytes must parse
 * to an object, the five keys must be present and not null, then the values are checked one after
 * another and stored in the result. The first failure ends the read, fills the caller's error if
 * one was passed and returns nothing, so a half-read record never reaches the caller. Writing and
 * reading share one pair of date conversions with millisecond precision.
 */
#include "backups/BackupMetadata.h"

#include "platform/foundation/FileWrapper.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QTimeZone>

#include <cmath>

namespace {

// A function-local static is built on the first call, so the date does not depend on the
// initialization order of other files' globals.
const QDateTime& referenceDate() {
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

platform::Error corruptError(const QString& debugDescription) {
    // The platform's "data corrupted" decoding error.
    return platform::Error(
        platform::Error::CocoaDomain, 4864,
        {{platform::Error::LocalizedDescriptionKey,
          QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")},
         {QStringLiteral("NSDebugDescription"), debugDescription}});
}

platform::Error missingKeyError(const QString& key) {
    return platform::Error(platform::Error::CocoaDomain, 4865,
                           {{platform::Error::LocalizedDescriptionKey,
                             QStringLiteral("The data couldn’t be read because it is missing.")},
                            {QStringLiteral("NSDebugDescription"),
                             QStringLiteral("No value associated with key \"%1\".").arg(key)}});
}

// Callers may pass a null error when they don't need the reason. The false result is a convenience
// that decode() ignores, as it returns an optional.
bool fail(platform::Error* error, const platform::Error& value) {
    if (error)
        *error = value;
    return false;
}

} // namespace

double BackupMetadata::secondsSinceReferenceDate(const QDateTime& date) {
    // Dividing by 1000.0 keeps the fraction: 1500 ms after the reference date gives 1.5. Earlier
    // dates give negative numbers.
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime BackupMetadata::dateFromSecondsSinceReferenceDate(double seconds) {
    // Rounds instead of truncating, so a product that lands just below a whole millisecond, such
    // as 1000.9999, becomes 1001 and not 1000.
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

QByteArray BackupMetadata::encodedJSON() const {
    QJsonObject object;
    object.insert(QStringLiteral("filename"), filename);
    object.insert(QStringLiteral("snippetsCount"), snippetsCount);
    object.insert(QStringLiteral("dateCreated"), secondsSinceReferenceDate(dateCreated));
    object.insert(QStringLiteral("source"), rawValue(source));
    object.insert(QStringLiteral("hash"), hash);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<BackupMetadata> BackupMetadata::decode(const QByteArray& json, platform::Error* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // An array such as [1] parses without error, so the object test is separate and supplies its
    // own text, the parser having none to report.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        fail(error, corruptError(parseError.error != QJsonParseError::NoError
                                     ? parseError.errorString()
                                     : QStringLiteral("Expected a dictionary.")));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    for (const char* key : {"filename", "snippetsCount", "dateCreated", "source", "hash"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        // An absent key reads as undefined. An explicit null is treated the same way, so both give
        // the missing-key error and not a type mismatch.
        if (value.isUndefined() || value.isNull()) {
            fail(error, missingKeyError(QLatin1String(key)));
            return std::nullopt;
        }
    }
    // Returns std::nullopt so that each check below can fill the error and leave decode() in one
    // statement.
    const auto typeMismatch = [error](const char* key, const char* expected) {
        fail(error, corruptError(QStringLiteral("Expected to decode %1 for key \"%2\".")
                                     .arg(QLatin1String(expected), QLatin1String(key))));
        return std::nullopt;
    };

    BackupMetadata meta;
    const QJsonValue filename = object.value(QLatin1String("filename"));
    if (!filename.isString())
        return typeMismatch("filename", "String");
    meta.filename = filename.toString();
    if (!platform::FileWrapper::isSafeFilename(meta.filename)) {
        fail(error, corruptError(QStringLiteral("The file name \"%1\" is not a single file-name component.")
                                     .arg(meta.filename)));
        return std::nullopt;
    }

    const QJsonValue count = object.value(QLatin1String("snippetsCount"));
    const double countValue = count.toDouble();
    if (!count.isDouble() || std::floor(countValue) != countValue || std::fabs(countValue) > 9.0e15)
        return typeMismatch("snippetsCount", "Int64");
    meta.snippetsCount = qint64(countValue);

    const QJsonValue date = object.value(QLatin1String("dateCreated"));
    // The conversion rounds to an integer, which has no defined result for infinity or NaN.
    if (!date.isDouble() || !std::isfinite(date.toDouble()))
        return typeMismatch("dateCreated", "Double");
    meta.dateCreated = dateFromSecondsSinceReferenceDate(date.toDouble());

    const QJsonValue source = object.value(QLatin1String("source"));
    if (!source.isString())
        return typeMismatch("source", "String");
    const std::optional<BackupSource> parsedSource = backupSourceFromRawValue(source.toString());
    if (!parsedSource) {
        fail(error, corruptError(QStringLiteral("Cannot initialize BackupSource from invalid String value %1")
                                     .arg(source.toString())));
        return std::nullopt;
    }
    meta.source = *parsedSource;

    const QJsonValue hash = object.value(QLatin1String("hash"));
    if (!hash.isString())
        return typeMismatch("hash", "String");
    meta.hash = hash.toString();
    return meta;
}

QMap<QString, QString> BackupMetadata::reportProperties() const {
    return {
        {QStringLiteral("filename"), filename},
        {QStringLiteral("snippetsCount"), QString::number(snippetsCount)},
        {QStringLiteral("dateCreated"), dateCreated.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("source"), rawValue(source)},
        {QStringLiteral("hash"), hash},
    };
}
