#pragma once

#include "search/QYSearchConstraint.h"

#include <QList>
#include <QString>

#include <optional>

// What the token search field reports: the typed text and the filter tokens. Two queries are the
// same search when their identifiers are equal: the text followed by the tokens' underlying
// values sorted and run together, so the order of the tokens never matters.
class SearchQuery {
public:
    // The empty text and no tokens.
    SearchQuery();
    SearchQuery(const QString& string, const QList<QYSearchConstraint>& constraints);

    QString string() const { return m_string; }
    QList<QYSearchConstraint> constraints() const { return m_constraints; }

    bool isEqualToQuery(const SearchQuery& other) const;
    friend bool operator==(const SearchQuery& a, const SearchQuery& b) { return a.isEqualToQuery(b); }
    size_t hash() const;

private:
    // Computed on first use, then kept.
    const QString& identifier() const;

    QString m_string;
    QList<QYSearchConstraint> m_constraints;
    mutable std::optional<QString> m_identifier;
};

inline size_t qHash(const SearchQuery& query, size_t seed = 0) {
    return query.hash() ^ seed;
}
