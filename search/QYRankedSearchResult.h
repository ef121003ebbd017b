/*
 * Pairs a snippet UUID with its score in a small value whose setters can change either; the score
 * is a float, narrower than QYRankCollection's double.
 */
#pragma once

#include <QString>

// One ranked snippet: its UUID and its relevance.
class QYRankedSearchResult {
public:
    QYRankedSearchResult(const QString& identifier, float relevance)
        : m_identifier(identifier), m_relevance(relevance) {}

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    float relevance() const { return m_relevance; }
    void setRelevance(float relevance) { m_relevance = relevance; }

private:
    QString m_identifier;
    float m_relevance = 0;
};
