#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

// The distinct terms of an index, each with a dense id in the order the terms were first seen.
//
// Besides exact look-up it finds the terms that contain a piece of text, which is what wildcard
// and substring queries need: all terms live in one buffer, separated by a NUL, so a single scan
// of the buffer visits every term. Terms never contain NUL (it separates terms in every text we
// index), so a match of a piece without NUL never runs from one term into the next.
//
// Terms are never removed; an index that drops documents keeps their terms until it is rebuilt.
class TermVocabulary {
public:
    using TermID = std::uint32_t;

    TermVocabulary();

    // The id of the term, adding it when new. The term must not be empty or contain NUL.
    TermID intern(QStringView term);
    std::optional<TermID> find(QStringView term) const;

    std::size_t size() const { return m_offsets.size(); }
    QStringView term(TermID id) const;
    // Whether the term is pure ASCII (lets matchers skip Unicode work).
    bool isAscii(TermID id) const { return m_ascii[id]; }

    // Appends to `out`, in ascending order and each once, the ids of the terms that contain
    // `piece`. An empty piece is contained in every term.
    void termsContaining(QStringView piece, std::vector<TermID>& out) const;

    // Bytes held, for memory figures.
    std::size_t memoryUsage() const;

private:
    std::size_t termLength(TermID id) const;
    std::size_t hashOf(QStringView term) const;
    void grow();

    // Every term followed by a NUL.
    QString m_buffer;
    std::vector<std::uint32_t> m_offsets;
    std::vector<bool> m_ascii;
    // Open addressing: term id + 1, 0 for an empty slot; the size is a power of two.
    std::vector<std::uint32_t> m_table;
};
