/*
 * Gives a query its identity: equality and hash both go through one identifier, built on first use
 * and then kept, so equal queries hash alike.
 */
#include "search/SearchQuery.h"

#include <QStringList>

#include <algorithm>

SearchQuery::SearchQuery() : m_string(QLatin1String("")) {}

SearchQuery::SearchQuery(const QString& string, const QList<QYSearchConstraint>& constraints)
    : m_string(string), m_constraints(constraints) {}

const QString& SearchQuery::identifier() const {
    if (!m_identifier) {
        QStringList values;
        values.reserve(m_constraints.size());
        for (const QYSearchConstraint& constraint : m_constraints)
            values.append(constraint.constraintUnderlyingValue());
        // Tokens b, a and tokens a, b both end up as ab here.
        std::sort(values.begin(), values.end());
        m_identifier = m_string + values.join(QString());
    }
    return *m_identifier;
}

bool SearchQuery::isEqualToQuery(const SearchQuery& other) const {
    return this == &other || identifier() == other.identifier();
}

size_t SearchQuery::hash() const {
    return qHash(identifier());
}
