#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// One request of the program's URL scheme ("quillery:"), cut into its parts the way the
// handler reads it: the head before a single "?" and the query after it; the head's first
// "quillery:" (any case) removed wherever it stands, slashes trimmed at both ends, the rest cut
// at every "/". A request with two or more "?" has no query.
struct URLSchemeRequest {
    // The head names the scheme; a request without it is ignored.
    bool isValid = false;
    QStringList pathComponents;
    // Every key with its values in order; pairs that do not decode are left out.
    QMap<QString, QStringList> query;

    static URLSchemeRequest parse(const QString& request);

    // The first path component in lower case; empty when there is none.
    QString verb() const;
    bool hasQueryPairs() const { return !query.isEmpty(); }
    // The last value of the key; empty when there is none.
    QString lastValue(const QString& key) const;
};

// The links the program writes for a snippet: with the fragment when the snippet has several,
// else the snippet alone with a trailing "/".
QString snippetLink(const QString& snippetUUID, const QString& fragmentUUID, bool hasMultipleParts);
