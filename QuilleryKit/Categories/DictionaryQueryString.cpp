/*
 * Turns URL query text into maps and a map back into text. Both parsers share one splitter and
 * differ in the callback they hand it, which decides what a failed decode does to the map. Pieces
 * are split before they are decoded, so a percent-encoded "&" or "=" stays part of its key or
 * value.
 */
#include "QuilleryKit/Categories/DictionaryQueryString.h"

#include "QuilleryKit/Categories/StringQuilleryKit.h"

#include <optional>

namespace {

struct QueryPair {
    std::optional<QString> key;
    std::optional<QString> value;
};

// The pieces of a query that have the shape "key=value", decoded.
template <class Visit> void forEachQueryPair(const QString& query, Visit&& visit) {
    const QStringList pieces = query.split(u'&');
    for (const QString& piece : pieces) {
        const QStringList parts = piece.split(u'=');
        // "a=" gives two parts and so an empty value, while "a" gives one and "a=b=c" three.
        if (parts.size() != 2)
            continue;
        visit(QueryPair{URLDecodedString(parts.at(0)), URLDecodedString(parts.at(1))});
    }
}

} // namespace

QMap<QString, QString> dictionaryWithQueryString(const QString& query) {
    QMap<QString, QString> dictionary;
    forEachQueryPair(query, [&](const QueryPair& pair) {
        if (!pair.key)
            return;
        // After "a=1", an undecodable value for "a" leaves the key absent, until a later decodable
        // one inserts it again.
        if (pair.value)
            dictionary.insert(*pair.key, *pair.value);
        else
            dictionary.remove(*pair.key);
    });
    return dictionary;
}

QMap<QString, QStringList> dictionaryWithQueryStringAllowingDuplicatedKeys(const QString& query) {
    QMap<QString, QStringList> dictionary;
    forEachQueryPair(query, [&](const QueryPair& pair) {
        if (pair.key && pair.value)
            dictionary[*pair.key].append(*pair.value);
    });
    return dictionary;
}

QString queryStringValue(const QMap<QString, QString>& dictionary) {
    QStringList pieces;
    pieces.reserve(dictionary.size());
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        pieces.append(it.key() + u'=' + URLEncodedString(it.value()));
    return pieces.join(u'&');
}
