#include "search/KeywordIndex.h"

#include "platform/foundation/PredicateStringMatcher.h"

#include <QByteArrayView>

#include <algorithm>

using platform::Predicate;
using platform::PredicateStringMatcher;

namespace {

bool isAscii(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

KeywordIndex::KeywordIndex(Predicate::Options options) : m_options(options) {}

void KeywordIndex::addDocument(Slot slot, const QString& text) {
    addFoldedDocument(slot, PredicateStringMatcher::fold(text, m_options));
}

void KeywordIndex::addFoldedDocument(Slot slot, const QString& foldedText) {
    if (m_texts.size() <= slot)
        m_texts.resize(std::size_t(slot) + 1);
    Text& text = m_texts[slot];
    if (isAscii(foldedText)) {
        text.ascii = foldedText.toLatin1();
        text.unicode.clear();
    } else {
        text.ascii.clear();
        text.unicode = foldedText;
    }
    text.present = true;

    std::vector<TermVocabulary::TermID> terms;
    m_segmenter.forEachTerm(foldedText, [&](QStringView term) { terms.push_back(m_vocabulary.intern(term)); });
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    if (m_postings.size() < m_vocabulary.size())
        m_postings.resize(m_vocabulary.size());
    for (const TermVocabulary::TermID term : terms)
        m_postings[term].push_back(slot);
}

void KeywordIndex::removeDocument(Slot slot) {
    if (slot < m_texts.size())
        m_texts[slot] = Text();
}

void KeywordIndex::orPostings(TermVocabulary::TermID term, SlotSet& out) const {
    if (term >= m_postings.size())
        return;
    for (const Slot slot : m_postings[term]) {
        if (slot < out.size())
            out.insert(slot);
    }
}

bool KeywordIndex::textContains(Slot slot, const QString& pattern, const QByteArray& asciiPattern) const {
    if (slot >= m_texts.size() || !m_texts[slot].present)
        return false;
    const Text& text = m_texts[slot];
    if (text.unicode.isNull()) {
        // ASCII text holds no combining marks, so any occurrence ends on a character boundary.
        return !asciiPattern.isNull() && QByteArrayView(text.ascii).indexOf(asciiPattern) >= 0;
    }
    return PredicateStringMatcher::matchFolded(Predicate::Operator::Contains, text.unicode, pattern);
}

SlotSet KeywordIndex::find(const QString& pattern, std::size_t slotCount) const {
    SlotSet result(slotCount);
    if (pattern.isEmpty())
        return result;
    const bool patternAscii = isAscii(pattern);
    const QList<QStringView> pieces = m_segmenter.pieces(pattern);
    std::vector<TermVocabulary::TermID> terms;

    if (pieces.size() == 1) {
        // No separator: the pattern matches inside single terms, and a term decides alone.
        m_vocabulary.termsContaining(pattern, terms);
        for (const TermVocabulary::TermID term : terms) {
            const bool matches =
                (patternAscii && m_vocabulary.isAscii(term)) ||
                PredicateStringMatcher::matchFolded(Predicate::Operator::Contains,
                                                    m_vocabulary.term(term).toString(), pattern);
            if (matches)
                orPostings(term, result);
        }
        return result;
    }

    // Candidates: documents that hold every piece in the position the pattern gives it.
    SlotSet candidates(slotCount, true);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QStringView piece = pieces.at(i);
        if (piece.isEmpty())
            continue;
        SlotSet holders(slotCount);
        if (i == 0 || i == pieces.size() - 1) {
            terms.clear();
            m_vocabulary.termsContaining(piece, terms);
            for (const TermVocabulary::TermID term : terms) {
                const QStringView text = m_vocabulary.term(term);
                if (i == 0 ? text.endsWith(piece) : text.startsWith(piece))
                    orPostings(term, holders);
            }
        } else if (const auto term = m_vocabulary.find(piece)) {
            orPostings(*term, holders);
        }
        candidates.intersect(holders);
        if (candidates.isEmpty())
            return result;
    }
    const QByteArray asciiPattern = patternAscii ? pattern.toLatin1() : QByteArray();
    candidates.forEach([&](std::size_t slot) {
        if (textContains(Slot(slot), pattern, asciiPattern))
            result.insert(slot);
    });
    return result;
}

void KeywordIndex::compact(const std::vector<std::int64_t>& remap) {
    std::vector<Text> texts;
    for (std::size_t old = 0; old < m_texts.size() && old < remap.size(); ++old) {
        if (remap[old] < 0)
            continue;
        const std::size_t slot = std::size_t(remap[old]);
        if (texts.size() <= slot)
            texts.resize(slot + 1);
        texts[slot] = std::move(m_texts[old]);
    }
    m_texts.swap(texts);
    for (std::vector<Slot>& posting : m_postings) {
        std::size_t kept = 0;
        for (const Slot old : posting) {
            if (old < remap.size() && remap[old] >= 0)
                posting[kept++] = Slot(remap[old]);
        }
        posting.resize(kept);
        posting.shrink_to_fit();
    }
}

std::size_t KeywordIndex::memoryUsage() const {
    std::size_t bytes = m_vocabulary.memoryUsage() + m_texts.capacity() * sizeof(Text) +
                        m_postings.capacity() * sizeof(std::vector<Slot>);
    for (const Text& text : m_texts)
        bytes += std::size_t(text.ascii.capacity()) + std::size_t(text.unicode.capacity()) * sizeof(QChar);
    for (const std::vector<Slot>& posting : m_postings)
        bytes += posting.capacity() * sizeof(Slot);
    return bytes;
}
