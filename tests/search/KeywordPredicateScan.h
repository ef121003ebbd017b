#pragma once

// The plain predicate scan that the keyword filter must agree with: the keyword's predicates
// ("<key path> CONTAINS[<options>] <word>") evaluated on every snippet, in library order. Built
// here from the predicate format alone, not from the engine's helpers, so that it stays an
// independent answer. Shared by the exactness tests and the search benchmark's exactness check.

#include "library/QYSnippet.h"
#include "platform/foundation/Predicate.h"
#include "platform/foundation/PredicateSubject.h"
#include "search/SnippetPredicateSubject.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

namespace searchtest {

// A snippet's answers to the two key paths of the keyword filter, read once (reading the text
// representation is what makes a scan slow).
class SnippetTexts : public platform::PredicateSubject {
public:
    explicit SnippetTexts(const QYSnippet& snippet)
        : m_title(snippet.valueForKeyPath(QStringLiteral("title"))),
          m_text(snippet.valueForKeyPath(QStringLiteral("stringRepresentation"))) {}
    QVariant valueForKeyPath(const QString& keyPath) const override {
        return keyPath == QLatin1String("title") ? m_title : m_text;
    }

private:
    QVariant m_title;
    QVariant m_text;
};

inline std::vector<SnippetTexts> snippetTexts(const QList<QYSnippet::Ptr>& snippets) {
    std::vector<SnippetTexts> texts;
    texts.reserve(std::size_t(snippets.size()));
    for (const QYSnippet::Ptr& snippet : snippets)
        texts.emplace_back(*snippet);
    return texts;
}

// Every word of the keyword contained (each word between single spaces with fuzzy, else the
// whole keyword); null when a predicate does not parse. An empty keyword (or one of empty words)
// gives the predicate of no words, which every snippet passes.
inline std::optional<platform::Predicate> keywordPredicate(const QString& keyword, bool fullText, bool fuzzy,
                                                           bool matchesCase) {
    using platform::Predicate;
    const QStringList words = fuzzy ? keyword.split(QLatin1Char(' ')) : QStringList{keyword};
    const QString format =
        QStringLiteral("%1 CONTAINS[%2] %@")
            .arg(fullText ? QStringLiteral("stringRepresentation") : QStringLiteral("title"),
                 matchesCase ? QStringLiteral("d") : QStringLiteral("cd"));
    QList<Predicate> predicates;
    for (const QString& word : words) {
        if (word.isEmpty())
            continue;
        const auto predicate = Predicate::fromFormat(format, {word}, SnippetPredicateSubject::keyPaths());
        if (!predicate)
            return std::nullopt;
        predicates.append(*predicate);
    }
    return Predicate::andPredicate(predicates);
}

// The snippets (texts[i] read from snippets[i]) that pass the keyword's predicate, in library
// order; null when a predicate does not parse.
inline std::optional<QList<QYSnippet::Ptr>> predicateScan(const QList<QYSnippet::Ptr>& snippets,
                                                          const std::vector<SnippetTexts>& texts,
                                                          const QString& keyword, bool fullText, bool fuzzy,
                                                          bool matchesCase) {
    if (keyword.isEmpty())
        return snippets;
    const auto all = keywordPredicate(keyword, fullText, fuzzy, matchesCase);
    if (!all)
        return std::nullopt;
    QList<QYSnippet::Ptr> result;
    for (qsizetype i = 0; i < snippets.size(); ++i) {
        if (all->evaluate(texts[std::size_t(i)]))
            result.append(snippets.at(i));
    }
    return result;
}

} // namespace searchtest
