#pragma once

#include <QHash>
#include <QString>
#include <algorithm>

// The relevance scores of one ranking, by snippet UUID.
class QYRankCollection {
public:
    // The stored score, or -1 for a UUID without one.
    double relevanceForIdentifier(const QString& identifier) const {
        const auto it = m_relevances.constFind(identifier);
        return it == m_relevances.constEnd() ? -1.0 : it.value();
    }
    // Stores the score; a UUID that has one keeps the larger of the two.
    void setRelevance(double relevance, const QString& identifier) {
        const auto it = m_relevances.find(identifier);
        if (it == m_relevances.end())
            m_relevances.insert(identifier, relevance);
        else
            it.value() = double(float(std::max(it.value(), relevance)));
    }

    qsizetype count() const { return m_relevances.size(); }
    bool isEmpty() const { return m_relevances.isEmpty(); }
    const QHash<QString, double>& relevances() const { return m_relevances; }

private:
    QHash<QString, double> m_relevances;
};
