#include "search/KeywordFilter.h"

#include "platform/foundation/PredicateStringMatcher.h"
#include "search/SnippetPredicateSubject.h"

#include <algorithm>
#include <optional>

using platform::Predicate;
using platform::PredicateStringMatcher;

namespace {

const Predicate::Options kMatchCase = Predicate::Option::DiacriticInsensitive;
const Predicate::Options kIgnoreCase =
    Predicate::Option::CaseInsensitive | Predicate::Option::DiacriticInsensitive;

} // namespace

KeywordFilter::KeywordFilter() : KeywordFilter(nullptr, nullptr) {}

KeywordFilter::KeywordFilter(std::shared_ptr<TermVocabulary> caselessTitleVocabulary,
                             std::shared_ptr<TermVocabulary> caselessTextVocabulary) {
    // The terms of a text with case are mostly those without it but for their case: the tables
    // with case keep theirs as case variants of the caseless table's terms.
    // Made here, a caseless vocabulary is shared all the same: the tables may be filled side by side.
    if (!caselessTitleVocabulary)
        caselessTitleVocabulary = std::make_shared<TermVocabulary>(true);
    if (!caselessTextVocabulary)
        caselessTextVocabulary = std::make_shared<TermVocabulary>(true);
    m_indexes.emplace_back(kMatchCase, std::make_shared<TermVocabulary>(caselessTitleVocabulary)); // title
    m_indexes.emplace_back(kIgnoreCase, std::move(caselessTitleVocabulary));                     // title, caseless
    m_indexes.emplace_back(kMatchCase, std::make_shared<TermVocabulary>(caselessTextVocabulary));   // text
    // The texts of the default search (caseless, full text) are kept for checking candidates.
    m_indexes.emplace_back(kIgnoreCase, std::move(caselessTextVocabulary), true); // text, caseless
}

QList<std::shared_ptr<TermVocabulary>> KeywordFilter::vocabularies() const {
    QList<std::shared_ptr<TermVocabulary>> result;
    for (const KeywordIndex& table : m_indexes)
        result.append(table.vocabulary());
    return result;
}

std::shared_ptr<KeywordFilter>
KeywordFilter::withDocuments(const std::vector<QYSearchDocument>& documents,
                             std::shared_ptr<TermVocabulary> caselessTitleVocabulary,
                             std::shared_ptr<TermVocabulary> caselessTextVocabulary) {
    auto filter = std::make_shared<KeywordFilter>(std::move(caselessTitleVocabulary),
                                                  std::move(caselessTextVocabulary));
    filter->m_slots.reserve(documents.size());
    filter->m_live = SlotSet(documents.size());
    for (const QYSearchDocument& document : documents) {
        const Slot slot = Slot(filter->m_slots.size());
        filter->m_slots.push_back(SlotEntry{document.snippet, document.UUID});
        // A snippet listed twice is indexed once, under its last slot.
        if (document.snippet) {
            if (const auto earlier = filter->slotOf(document.snippet.get())) {
                filter->m_live.remove(*earlier);
                filter->unmapSnippet(*earlier);
            }
            filter->m_live.insert(slot);
            filter->mapSnippet(slot);
        }
    }
    filter->m_live.forEach([&](std::size_t slot) { filter->mapUUID(filter->m_slots[slot].UUID, Slot(slot)); });
    return filter;
}

void KeywordFilter::mapSnippet(Slot slot) {
    m_slotOf.insert(slot, slotSnippetHash(slot), [this](std::uint32_t s) { return slotSnippetHash(s); });
}

void KeywordFilter::unmapSnippet(Slot slot) {
    m_slotOf.erase(slot, slotSnippetHash(slot), [this](std::uint32_t s) { return slotSnippetHash(s); });
}

void KeywordFilter::mapUUID(const QString& UUID, Slot slot) {
    if (slotForUUID(UUID) >= 0)
        ++m_duplicateUUIDs;
    else
        m_slotOfUUID.insert(slot, qHash(UUID), [this](std::uint32_t s) { return slotUUIDHash(s); });
}

void KeywordFilter::remapAll() {
    m_slotOf.reset(std::size_t(m_live.count()));
    m_slotOfUUID.reset(std::size_t(m_live.count()));
    m_duplicateUUIDs = 0;
    m_live.forEach([&](std::size_t slot) {
        mapSnippet(Slot(slot));
        mapUUID(m_slots[slot].UUID, Slot(slot));
    });
}

void KeywordFilter::unmapUUID(const QString& UUID, Slot slot) {
    const std::int64_t mapped = slotForUUID(UUID);
    if (mapped < 0)
        return;
    if (mapped != std::int64_t(slot)) {
        --m_duplicateUUIDs;
        return;
    }
    const auto hashOf = [this](std::uint32_t s) { return slotUUIDHash(s); };
    m_slotOfUUID.erase(slot, qHash(UUID), hashOf);
    if (m_duplicateUUIDs == 0)
        return;
    // Another indexed snippet has this UUID: it takes the entry.
    std::optional<Slot> other;
    m_live.forEach([&](std::size_t s) {
        if (!other && s != slot && m_slots[s].UUID == UUID)
            other = Slot(s);
    });
    if (other) {
        m_slotOfUUID.insert(*other, qHash(UUID), hashOf);
        --m_duplicateUUIDs;
    }
}

SlotSet KeywordFilter::find(std::size_t table, const QString& pattern, bool* exact, TermMatchMemo* memo) {
    for (auto it = m_findCache.begin(); it != m_findCache.end(); ++it) {
        if (it->table == table && it->pattern == pattern && it->answer.size() == m_slots.size()) {
            std::rotate(it, it + 1, m_findCache.end());
            *exact = m_findCache.back().exact;
            return m_findCache.back().answer;
        }
    }
    SlotSet found = m_indexes[table].find(pattern, m_slots.size(), exact, memo);
    if (m_findCache.size() >= kCachedFinds)
        m_findCache.erase(m_findCache.begin());
    m_findCache.push_back(CachedFind{table, pattern, found, *exact});
    return found;
}

bool KeywordFilter::narrows(const QString& longer, const QString& pattern) {
    if (!longer.startsWith(pattern))
        return false;
    if (longer.size() == pattern.size())
        return true;
    const QChar next = longer.at(pattern.size());
    return !next.isSurrogate() && !next.isMark();
}

KeywordIndex& KeywordFilter::index(bool fullText, bool caseless) {
    return m_indexes[std::size_t(fullText) * 2 + std::size_t(caseless)];
}

CodedText KeywordFilter::setDocument(const QYSearchDocument& document) {
    if (!document.snippet)
        return {};
    // Where the snippet stands in the cached library list, so that it keeps its place there.
    std::int64_t position = -1;
    if (const auto slot = slotOf(document.snippet.get())) {
        if (m_positionsValid && *slot < m_slotPositions.size())
            position = m_slotPositions[*slot];
        removeDocument(document.snippet.get());
    }
    forgetAnswers();
    const Slot slot = Slot(m_slots.size());
    m_slots.push_back(SlotEntry{document.snippet, document.UUID});
    m_live.resize(m_slots.size());
    m_live.insert(slot);
    mapSnippet(slot);
    mapUUID(document.UUID, slot);
    for (bool caseless : {false, true}) {
        index(false, caseless).addDocument(slot, document.title);
        index(true, caseless).addDocument(slot, document.stringRepresentation);
    }
    if (m_positionsValid) {
        m_slotPositions.resize(m_slots.size(), -1);
        if (position >= 0) {
            m_positionSlots[std::size_t(position)] = slot;
            m_slotPositions[slot] = position;
        } else {
            // A snippet new to the tables may stand anywhere in the cached list: look again.
            m_positionsValid = false;
        }
    }
    return index(true, true).keptText(slot);
}

void KeywordFilter::removeDocument(const QYSnippet* snippet) {
    const std::optional<Slot> found = slotOf(snippet);
    if (!found)
        return;
    const Slot slot = *found;
    forgetAnswers();
    unmapSnippet(slot);
    // (Before the slot leaves the live ones: another slot of its UUID is looked for among those.)
    m_live.remove(slot);
    unmapUUID(m_slots[slot].UUID, slot);
    for (KeywordIndex& table : m_indexes)
        table.forgetText(slot);
    if (m_positionsValid && slot < m_slotPositions.size() && m_slotPositions[slot] >= 0) {
        // The position now waits for its new slot (setDocument) or stays unindexed.
        m_positionSlots[std::size_t(m_slotPositions[slot])] = -1;
        m_slotPositions[slot] = -1;
        m_positionsInSlotOrder = false;
    }
    m_slots[slot] = SlotEntry();
    compactIfWorthIt();
}

void KeywordFilter::compactIfWorthIt() {
    const std::size_t live = std::size_t(m_slotOf.size());
    const std::size_t dead = m_slots.size() - live;
    if (dead < 1024 || dead < live / 2)
        return;
    std::vector<std::int64_t> remap(m_slots.size(), -1);
    std::vector<SlotEntry> entries;
    entries.reserve(live);
    for (std::size_t old = 0; old < m_slots.size(); ++old) {
        if (!m_live.contains(old))
            continue;
        remap[old] = std::int64_t(entries.size());
        entries.push_back(std::move(m_slots[old]));
    }
    forgetAnswers();
    for (KeywordIndex& table : m_indexes)
        table.compact(remap);
    m_slots.swap(entries);
    ++m_slotNumbering;
    m_live = SlotSet(m_slots.size(), true);
    remapAll();
    m_positionsValid = false;
}

void KeywordFilter::updatePositions(const QList<QYSnippet::Ptr>& library) {
    // The same list object (its data shared with our copy) has the same snippets in the same order.
    if (m_positionsValid && library.constData() == m_positionsLibrary.constData() &&
        library.size() == m_positionsLibrary.size())
        return;
    m_positionsLibrary = library;
    m_positionSlots.assign(std::size_t(library.size()), -1);
    m_slotPositions.assign(m_slots.size(), -1);
    m_positionsInSlotOrder = true;
    std::int64_t lastSlot = -1;
    for (qsizetype position = 0; position < library.size(); ++position) {
        if (const auto slot = slotOf(library.at(position).get())) {
            m_positionSlots[std::size_t(position)] = *slot;
            m_slotPositions[*slot] = position;
            m_positionsInSlotOrder = m_positionsInSlotOrder && std::int64_t(*slot) > lastSlot;
            lastSlot = std::int64_t(*slot);
        } else {
            m_positionsInSlotOrder = false;
        }
    }
    m_positionsValid = true;
}

void KeywordFilter::filter(const QList<QYSnippet::Ptr>& library, const QStringList& words, bool fullText,
                           Predicate::Options options, const QList<Predicate>& predicates,
                           std::vector<Match>& out, TermMatchMemo* memo,
                           const QSet<const QYSnippet*>* unindexed) {
    out.clear();
    const bool caseless = options.testFlag(Predicate::Option::CaseInsensitive);
    const std::size_t tableNumber = std::size_t(fullText) * 2 + std::size_t(caseless);
    const KeywordIndex& table = m_indexes[tableNumber];

    // The slots whose indexed terms hold every word; words the table cannot decide alone leave
    // candidates to check on the text. When every word of the last filter is the beginning of one
    // of these words, only its answer can match.
    QStringList patterns;
    for (const QString& word : words)
        patterns.append(PredicateStringMatcher::fold(word, options));
    // The last answer (and the places of its words in the texts) holds for this table while the
    // slots and texts are the same.
    const LastAnswer* last = m_lastAnswer && m_lastAnswer->table == tableNumber &&
                                     m_lastAnswer->options == options &&
                                     m_lastAnswer->matching.size() == m_slots.size()
                                 ? &*m_lastAnswer
                                 : nullptr;
    const bool narrowsLast =
        last && std::all_of(last->patterns.begin(), last->patterns.end(), [&](const QString& lastPattern) {
            return std::any_of(patterns.begin(), patterns.end(),
                               [&](const QString& pattern) { return narrows(pattern, lastPattern); });
        });
    SlotSet matching = narrowsLast ? last->matching : m_live;
    std::vector<std::pair<QString, Places>> checkedFrom;
    QList<std::pair<QString, SlotSet>> undecided;
    // Words whose pieces are all shorter than three units (`__n`, `a.b`) narrow little, and their
    // terms may carry a large share of all postings: they come last, and once the other words have
    // left few candidates they are checked on those candidates' text instead of looked up.
    struct Word {
        QString original;
        QString pattern;
        bool weak;
    };
    std::vector<Word> ordered;
    for (qsizetype w = 0; w < words.size(); ++w) {
        // A word given twice (`sk_ int sk_`) is looked for once, and checked once in each text.
        if (!patterns.at(w).isEmpty() && patterns.indexOf(patterns.at(w)) < w)
            continue;
        Word entry{words.at(w), patterns.at(w), false};
        if (entry.pattern.size() > 1) {
            const QList<QStringView> pieces = table.segmenter().pieces(entry.pattern);
            entry.weak =
                std::all_of(pieces.begin(), pieces.end(), [](QStringView piece) { return piece.size() < 3; });
        }
        ordered.push_back(std::move(entry));
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Word& a, const Word& b) { return !a.weak && b.weak; });
    for (const Word& entry : ordered) {
        const QString& word = entry.original;
        const QString& pattern = entry.pattern;
        if (pattern.isEmpty()) {
            // A word that folds away (a lone combining mark under [d]) is contained in every text,
            // as the predicate decides; an empty word is contained in nothing.
            if (!word.isEmpty())
                continue;
            matching = SlotSet(m_slots.size());
            break;
        }
        // (Only where a text is cheap to check: kept, or a title; and for a word inside one term,
        // only where the candidates' texts are shorter than its postings: `sk` after a word found
        // in three thousand long headers is found at once, `in` read in those texts.)
        auto checkingCostsLess = [&] {
            if (!table.keepsTexts())
                return true;
            const std::optional<double> postings = table.postingBytes(pattern, memo);
            return !postings || *postings >= table.keptTextBytes(matching);
        };
        if (entry.weak && (table.keepsTexts() || !fullText) && matching.count() * 16 < m_slots.size() &&
            checkingCostsLess()) {
            undecided.append({pattern, SlotSet()}); // no candidates of its own: every one is checked
            continue;
        }
        bool exact = true;
        SlotSet found = find(tableNumber, pattern, &exact, memo);
        if (exact)
            matching.intersect(found);
        else
            undecided.append({pattern, std::move(found)});
        if (matching.isEmpty())
            break;
    }
    if (!undecided.isEmpty() && !matching.isEmpty()) {
        // A candidate is checked for the word that the fewest candidates hold first: most fail
        // there, and are not read for the others.
        std::vector<std::pair<std::size_t, qsizetype>> rarestFirst;
        for (qsizetype k = 0; k < undecided.size(); ++k) {
            const SlotSet& candidates = undecided.at(k).second;
            rarestFirst.emplace_back(candidates.size() == matching.size() ? candidates.count() : SIZE_MAX, k);
        }
        std::stable_sort(rarestFirst.begin(), rarestFirst.end());
        {
            QList<std::pair<QString, SlotSet>> ordered;
            for (const auto& [count, k] : rarestFirst)
                ordered.append(std::move(undecided[k]));
            undecided = std::move(ordered);
        }
        std::vector<KeywordIndex::KeptPattern> keptPatterns;
        // Where each pattern's check of a text may begin: the places of a shorter pattern it
        // begins with, from the last filter (read in slot order, as the candidates are).
        struct Resume {
            const Places* places = nullptr;
            std::size_t next = 0;
        };
        std::vector<Resume> resume;
        for (const auto& [pattern, candidates] : std::as_const(undecided)) {
            if (candidates.size() == matching.size())
                matching.intersect(candidates);
            keptPatterns.push_back(table.keptTextPattern(pattern, memo));
            Resume from;
            if (last) {
                for (const auto& [shorter, places] : last->checkedFrom) {
                    if (narrows(pattern, shorter)) {
                        from.places = &places;
                        break;
                    }
                }
            }
            resume.push_back(from);
            checkedFrom.emplace_back(pattern, Places());
        }
        std::vector<std::uint32_t> foundAt(keptPatterns.size(), 0);
        std::optional<QYSearchDocument::TagTitles> tagTitles;
        SlotSet checked(m_slots.size());
        // Whether the kept text of the slot holds every pattern; nothing when one of them needs
        // the snippet's text.
        auto checkKept = [&](Slot slot) -> std::optional<bool> {
            for (std::size_t k = 0; k < keptPatterns.size(); ++k) {
                std::uint32_t from = 0;
                if (Resume& r = resume[k]; r.places) {
                    const auto& places = *r.places;
                    while (r.next < places.size() && places[r.next].first < slot)
                        ++r.next;
                    if (r.next < places.size() && places[r.next].first == slot)
                        from = places[r.next].second;
                }
                const std::optional<bool> contains =
                    table.keptTextContains(slot, keptPatterns[k], from, &foundAt[k]);
                if (!contains)
                    return std::nullopt;
                if (!*contains)
                    return false;
            }
            return true;
        };
        // A slot whose kept text cannot answer: its snippet's text, folded now.
        auto checkOnSnippet = [&](Slot slot) {
            const QYSnippet::Ptr& snippet = m_slots[slot].snippet;
            QString text;
            if (fullText) {
                if (!tagTitles)
                    tagTitles = QYSearchDocument::currentTagTitles();
                text = QYSearchDocument::fromSnippet(snippet, *tagTitles).stringRepresentation;
            } else {
                text = snippet->title();
            }
            const QString folded = PredicateStringMatcher::fold(text, options);
            for (const auto& entry : std::as_const(undecided)) {
                if (!PredicateStringMatcher::matchFolded(Predicate::Operator::Contains, folded, entry.first))
                    return false;
            }
            return true;
        };
        std::vector<Slot> candidates;
        candidates.reserve(matching.count());
        matching.forEach([&](std::size_t slot) { candidates.push_back(Slot(slot)); });
        // Where each candidate's kept text lies is asked for some candidates ahead of its check,
        // and the start of the text half as far ahead, once its place has come. Those that need
        // their snippet are read after.
        std::vector<Slot> unanswered;
        constexpr std::size_t kAhead = 16;
        const std::size_t count = candidates.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (i + kAhead < count)
                table.prefetchTextPlace(candidates[i + kAhead]);
            if (i + kAhead / 2 < count)
                table.prefetchText(candidates[i + kAhead / 2]);
            const std::optional<bool> contains = checkKept(candidates[i]);
            if (!contains) {
                unanswered.push_back(candidates[i]);
            } else if (*contains) {
                checked.insert(candidates[i]);
                for (std::size_t k = 0; k < foundAt.size(); ++k)
                    checkedFrom[k].second.emplace_back(candidates[i], foundAt[k]);
            }
        }
        for (const Slot slot : unanswered) {
            if (checkOnSnippet(slot))
                checked.insert(slot);
        }
        matching = std::move(checked);
    }

    // (Only words that each narrow the answer: an empty one, contained in nothing, does not.)
    if (std::all_of(patterns.begin(), patterns.end(), [](const QString& pattern) { return !pattern.isEmpty(); }))
        m_lastAnswer = LastAnswer{tableNumber, options, patterns, matching, std::move(checkedFrom)};
    else
        m_lastAnswer.reset();

    updatePositions(library);
    if (m_positionsInSlotOrder && !unindexed) {
        // In library order as the slots are: read from the matching slots alone (a slot no
        // longer in the list has no position).
        matching.forEach([&](std::size_t slot) {
            if (const std::int64_t position = m_slotPositions[slot]; position >= 0)
                out.push_back(Match{qsizetype(position), std::int64_t(slot)});
        });
        return;
    }
    for (qsizetype position = 0; position < library.size(); ++position) {
        const std::int64_t slot = m_positionSlots[std::size_t(position)];
        const QYSnippet::Ptr& snippet = library.at(position);
        if (slot >= 0 && !(unindexed && unindexed->contains(snippet.get()))) {
            if (matching.contains(std::size_t(slot)))
                out.push_back(Match{position, slot});
            continue;
        }
        if (!snippet)
            continue;
        const SnippetPredicateSubject subject(*snippet);
        bool passes = true;
        for (const Predicate& predicate : predicates) {
            if (!predicate.evaluate(subject)) {
                passes = false;
                break;
            }
        }
        if (passes)
            out.push_back(Match{position, -1});
    }
}

std::size_t KeywordFilter::keptTextMemory() const {
    std::size_t bytes = 0;
    for (const KeywordIndex& table : m_indexes)
        bytes += table.keptTextMemory();
    return bytes;
}

std::size_t KeywordFilter::memoryUsage() const {
    std::size_t bytes = m_slots.capacity() * sizeof(SlotEntry) + m_slotOf.memoryUsage() + m_slotOfUUID.memoryUsage();
    // A UUID string shared with its snippet (as indexed ones are) is the library's memory, not ours.
    for (const SlotEntry& entry : m_slots) {
        if (entry.UUID.isDetached())
            bytes += std::size_t(entry.UUID.capacity()) * sizeof(QChar);
    }
    for (const KeywordIndex& table : m_indexes)
        bytes += table.memoryUsage();
    bytes += m_findCache.size() * (m_slots.size() / 8 + sizeof(CachedFind));
    if (m_lastAnswer) {
        bytes += m_slots.size() / 8 + sizeof(LastAnswer);
        for (const auto& [pattern, places] : m_lastAnswer->checkedFrom)
            bytes += places.capacity() * sizeof(places.front());
    }
    return bytes;
}
