/*
 * Compares and hashes URLs by scheme, host, path, port and query. Both functions read the
 * components through the same helpers, and a change to what counts as equal in one has to be made
 * in the other, or equivalent URLs would hash differently.
 */
#include "QuilleryKit/Categories/URLEquivalence.h"

#include <QHash>
#include <QString>

#include <optional>

namespace {

// The components compared, with "missing" kept apart from "empty" where the URL tells them apart.
std::optional<QString> scheme(const QUrl& url) {
    return url.scheme().isEmpty() ? std::nullopt : std::optional(url.scheme());
}
std::optional<QString> host(const QUrl& url) {
    return url.host().isEmpty() ? std::nullopt : std::optional(url.host(QUrl::FullyEncoded));
}
QString path(const QUrl& url) {
    return url.path(QUrl::FullyEncoded);
}
std::optional<QString> query(const QUrl& url) {
    return url.hasQuery() ? std::optional(url.query(QUrl::FullyEncoded)) : std::nullopt;
}

bool equalIgnoringCase(const std::optional<QString>& a, const std::optional<QString>& b) {
    // Past this line both values are present, so dereferencing them is allowed.
    if (!a || !b)
        return !a && !b;
    return a->compare(*b, Qt::CaseInsensitive) == 0;
}

// What a missing component contributes to the hashed text, the same in every URL.
const QString kMissing = QStringLiteral("(null)");

} // namespace

bool isEquivalentToURL(const QUrl& url, const QUrl& other) {
    if (url == other)
        return true;
    return equalIgnoringCase(scheme(url), scheme(other)) && equalIgnoringCase(host(url), host(other)) &&
           path(url) == path(other) && url.port() == other.port() && query(url) == query(other);
}

size_t equivalentHash(const QUrl& url) {
    const int port = url.port();
    const QString text = scheme(url).value_or(kMissing).toLower() + host(url).value_or(kMissing).toLower() +
                         path(url) + (port >= 0 ? QString::number(port) : kMissing) +
                         query(url).value_or(kMissing);
    return qHash(text);
}
