#include "app/URLSchemeRequest.h"

#include "QuilleryKit/Categories/DictionaryQueryString.h"

URLSchemeRequest URLSchemeRequest::parse(const QString& request) {
    URLSchemeRequest result;
    const QStringList pieces = request.split(QLatin1Char('?'));
    QString head = pieces.value(0);
    static const QString scheme = QStringLiteral("quillery:");
    const int schemeIndex = head.indexOf(scheme, 0, Qt::CaseInsensitive);
    // Also taken for an empty request, whose only piece is empty.
    if (schemeIndex < 0)
        return result;
    result.isValid = true;
    head.remove(schemeIndex, scheme.size());
    qsizetype start = 0;
    qsizetype end = head.size();
    while (start < end && head.at(start) == QLatin1Char('/'))
        ++start;
    while (end > start && head.at(end - 1) == QLatin1Char('/'))
        --end;
    // Only the outer slashes go: "a//b" keeps an empty component in the middle.
    const QString path = head.mid(start, end - start);
    // Splitting an empty string would give one empty component instead of none.
    if (!path.isEmpty())
        result.pathComponents = path.split(QLatin1Char('/'));
    if (pieces.size() == 2)
        result.query = dictionaryWithQueryStringAllowingDuplicatedKeys(pieces.at(1));
    return result;
}

QString URLSchemeRequest::verb() const {
    return pathComponents.isEmpty() ? QString() : pathComponents.first().toLower();
}

QString URLSchemeRequest::lastValue(const QString& key) const {
    const QStringList values = query.value(key);
    return values.isEmpty() ? QString() : values.last();
}

QString snippetLink(const QString& snippetUUID, const QString& fragmentUUID, bool hasMultipleParts) {
    if (hasMultipleParts)
        return QStringLiteral("quillery://snippet/%1/%2").arg(snippetUUID, fragmentUUID);
    // parse trims the trailing slash, so this link reads back as two components, the longer form
    // as three.
    return QStringLiteral("quillery://snippet/%1/").arg(snippetUUID);
}
