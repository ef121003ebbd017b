#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// URL query strings to and from dictionaries.
//
// Parsing splits the text at every "&" and each piece at every "="; only pieces with exactly one
// "=" count (an empty key or value is fine), nothing is trimmed and "+" stays a plus sign. Key and
// value are percent-decoded. A pair whose key cannot be decoded contributes nothing: there is no
// key to file it under. A pair whose value cannot be decoded is likewise skipped in the form with
// duplicated keys, while the single-value form treats it as "no value" and so drops whatever it
// had collected for that key.

// Every key with its last decodable value.
QMap<QString, QString> dictionaryWithQueryString(const QString& query);

// Every key with all of its values in order of appearance; the form the URL-scheme handler uses.
QMap<QString, QStringList> dictionaryWithQueryStringAllowingDuplicatedKeys(const QString& query);

// "key=value" pieces joined by "&", in key order; keys are taken as they are and values are
// percent-encoded with URLEncodedString.
QString queryStringValue(const QMap<QString, QString>& dictionary);
