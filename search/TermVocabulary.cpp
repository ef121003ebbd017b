#include "search/TermVocabulary.h"

#include <QHashFunctions>

#include <algorithm>

TermVocabulary::TermVocabulary() : m_table(64, 0) {}

std::size_t TermVocabulary::hashOf(QStringView term) const {
    return qHash(term, 0x9e3779b9u);
}

std::size_t TermVocabulary::termLength(TermID id) const {
    const std::size_t end = id + 1 < m_offsets.size() ? m_offsets[id + 1] : std::size_t(m_buffer.size());
    return end - m_offsets[id] - 1; // minus the NUL
}

QStringView TermVocabulary::term(TermID id) const {
    return QStringView(m_buffer).mid(m_offsets[id], qsizetype(termLength(id)));
}

std::optional<TermVocabulary::TermID> TermVocabulary::find(QStringView term) const {
    const std::size_t mask = m_table.size() - 1;
    for (std::size_t i = hashOf(term) & mask;; i = (i + 1) & mask) {
        const std::uint32_t entry = m_table[i];
        if (entry == 0)
            return std::nullopt;
        if (this->term(entry - 1) == term)
            return entry - 1;
    }
}

void TermVocabulary::grow() {
    std::vector<std::uint32_t> table(m_table.size() * 2, 0);
    const std::size_t mask = table.size() - 1;
    for (TermID id = 0; id < m_offsets.size(); ++id) {
        std::size_t i = hashOf(term(id)) & mask;
        while (table[i] != 0)
            i = (i + 1) & mask;
        table[i] = id + 1;
    }
    m_table.swap(table);
}

TermVocabulary::TermID TermVocabulary::intern(QStringView term) {
    const std::size_t mask = m_table.size() - 1;
    std::size_t i = hashOf(term) & mask;
    for (;; i = (i + 1) & mask) {
        const std::uint32_t entry = m_table[i];
        if (entry == 0)
            break;
        if (this->term(entry - 1) == term)
            return entry - 1;
    }
    const TermID id = TermID(m_offsets.size());
    m_offsets.push_back(std::uint32_t(m_buffer.size()));
    m_buffer.append(term);
    m_buffer.append(QChar(0));
    bool ascii = true;
    for (const QChar c : term)
        ascii = ascii && c.unicode() < 0x80;
    m_ascii.push_back(ascii);
    m_table[i] = id + 1;
    // Keep the table at most half full so that probes stay short.
    if (m_offsets.size() * 2 > m_table.size())
        grow();
    return id;
}

void TermVocabulary::termsContaining(QStringView piece, std::vector<TermID>& out) const {
    if (piece.isEmpty()) {
        for (TermID id = 0; id < m_offsets.size(); ++id)
            out.push_back(id);
        return;
    }
    const QStringView buffer(m_buffer);
    qsizetype from = 0;
    while (from < buffer.size()) {
        const qsizetype at = buffer.indexOf(piece, from);
        if (at < 0)
            break;
        // The term holding the match: the last one starting at or before it.
        const auto next = std::upper_bound(m_offsets.begin(), m_offsets.end(), std::uint32_t(at));
        const TermID id = TermID((next - m_offsets.begin()) - 1);
        out.push_back(id);
        // One hit per term is enough; go on with the next term.
        from = next == m_offsets.end() ? buffer.size() : qsizetype(*next);
    }
}

std::size_t TermVocabulary::memoryUsage() const {
    return std::size_t(m_buffer.capacity()) * sizeof(QChar) + m_offsets.capacity() * sizeof(std::uint32_t) +
           m_ascii.capacity() / 8 + m_table.capacity() * sizeof(std::uint32_t);
}
