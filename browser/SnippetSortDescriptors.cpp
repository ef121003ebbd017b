#include "browser/SnippetSortDescriptors.h"

#include "browser/SnippetPrefetch.h"

#include "QuilleryKit/Settings/QYUserDefaults.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

SnippetSortDescriptors SnippetSortDescriptors::fromSettings() {
    const QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    return SnippetSortDescriptors(defaults.snippetsSortMethod(), defaults.snippetsSortOrder());
}

namespace {

struct Entry {
    QYSnippet::Ptr snippet;
    bool pinned;
    qint64 date;
    int titleRank; // position of the title in collation order (title sort only)
    QString UUID;
};

} // namespace

int SnippetSortDescriptors::localizedStandardCompare(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            qsizetype si = i, sj = j; // leading zeros do not count
            while (si + 1 < ei && a[si] == u'0')
                ++si;
            while (sj + 1 < ej && b[sj] == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (; si < ei; ++si, ++sj)
                if (a[si] != b[sj])
                    return a[si] < b[sj] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return QString::compare(a, b);
}

namespace {

bool isDigitAt(const QChar* text, qsizetype i) {
    const char16_t c = text[i].unicode();
    return c < 0x80 ? c >= u'0' && c <= u'9' : text[i].isDigit();
}

QChar caseFolded(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u >= u'A' && u <= u'Z' ? QChar(char16_t(u + (u'a' - u'A'))) : c;
    return c.toCaseFolded();
}

} // namespace

QString SnippetSortDescriptors::localizedStandardSortKey(const QString& text) {
    // A run of digits becomes '0' (every digit compares with any other character as '0' does:
    // no other character lies between the ASCII digits), the count of its significant digits,
    // then those digits: runs compare by value, as the comparison has it.
    const QChar* in = text.constData();
    const qsizetype size = text.size();
    // Each run of digits adds at most two characters; the key is written in place.
    qsizetype runs = 0;
    for (qsizetype i = 0; i < size; ++i)
        if (isDigitAt(in, i) && (i == 0 || !isDigitAt(in, i - 1)))
            ++runs;
    QString key(size + 2 * runs, Qt::Uninitialized);
    QChar* out = key.data();
    qsizetype length = 0;
    for (qsizetype i = 0; i < size;) {
        if (isDigitAt(in, i)) {
            qsizetype end = i;
            while (end < size && isDigitAt(in, end))
                ++end;
            qsizetype first = i;
            while (first + 1 < end && in[first] == u'0')
                ++first;
            out[length++] = QLatin1Char('0');
            out[length++] = QChar(char16_t(std::min<qsizetype>(end - first, 0xFFFF)));
            for (qsizetype j = first; j < end; ++j)
                out[length++] = in[j];
            i = end;
            continue;
        }
        out[length++] = caseFolded(in[i]);
        ++i;
    }
    key.resize(length);
    return key;
}

namespace {

// A snippet's date key: milliseconds since 1970, read without building QDateTimes. An absent
// date sorts where an invalid QDateTime's milliseconds put it (`absent`, which depends on the
// time zone: computed once per sort).
qint64 dateKeyOf(const QYSnippet& snippet, qint64 method, qint64 absent) {
    const qint64 msecs = method == SnippetSortDescriptors::SortByDateCreated ? snippet.dateCreatedMSecs()
                                                                             : snippet.canonicalDateModifiedMSecs();
    return msecs == QYSnippetPart::NoDateMSecs ? absent : msecs;
}

qint64 absentDateKey() {
    return QDateTime().toMSecsSinceEpoch();
}

// The keys a snippet sorts by under one method, read once.
struct SortKeys {
    bool pinned = false;
    qint64 date = 0;
    QString title;
    QString titleKey;
    QString UUID;
};

SortKeys sortKeysOf(const QYSnippet& snippet, qint64 method, qint64 absent) {
    SortKeys keys;
    keys.pinned = snippet.pinned();
    keys.UUID = snippet.UUID();
    if (method == SnippetSortDescriptors::SortByName) {
        keys.title = snippet.title();
        keys.titleKey = SnippetSortDescriptors::localizedStandardSortKey(keys.title);
    } else {
        keys.date = dateKeyOf(snippet, method, absent);
    }
    return keys;
}

// Whether the snippet still sorts by these keys (its UUID never changes).
bool sortKeysHold(const SortKeys& keys, const QYSnippet& snippet, qint64 method, qint64 absent) {
    if (keys.pinned != snippet.pinned())
        return false;
    if (method == SnippetSortDescriptors::SortByName) {
        const QString title = snippet.title();
        return title.isSharedWith(keys.title) || title == keys.title;
    }
    return keys.date == dateKeyOf(snippet, method, absent);
}

bool sortsBefore(const SortKeys& a, const SortKeys& b, qint64 method, bool ascending) {
    if (a.pinned != b.pinned)
        return a.pinned;
    if (method == SnippetSortDescriptors::SortByName) {
        int c = QStringView(a.titleKey).compare(QStringView(b.titleKey));
        if (c == 0)
            c = QStringView(a.title).compare(QStringView(b.title));
        if (c != 0)
            return ascending ? c < 0 : c > 0;
    } else if (a.date != b.date) {
        return ascending ? a.date < b.date : a.date > b.date;
    }
    const int c = QString::compare(a.UUID, b.UUID);
    return ascending ? c < 0 : c > 0;
}

// A title key and where its snippet lives, for sorting many titles at once.
struct TitleSortKey {
    QStringView titleKey;
    qsizetype slot;
    quint64 chunk; // three code units of the key (see chunkAt), while sorting
    bool pinned;
};

// The key's code units at depth, depth + 1 and depth + 2, each plus one (0 past the end, so a key
// sorts before the keys it begins), 21 bits apiece: ordered as QStringView::compare orders them.
inline quint64 chunkAt(const TitleSortKey& key, qsizetype depth) {
    quint64 chunk = 0;
    const qsizetype size = key.titleKey.size();
    for (qsizetype i = depth; i < depth + 3; ++i)
        chunk = (chunk << 21) | (i < size ? quint64(key.titleKey[i].unicode()) + 1 : 0);
    return chunk;
}

// Sorts keys that share their first `depth` code units by the rest, in code-unit order, as
// QStringView::compare does: three code units at a time are packed into an integer and sorted
// by it, then each run of equal units by the next three. Titles often begin alike; this reads a
// shared beginning once per key instead of on every comparison.
void sortTitleKeys(TitleSortKey* keys, qsizetype count, qsizetype depth) {
    while (count > 1) {
        if (count <= 16) {
            for (qsizetype i = 1; i < count; ++i)
                for (qsizetype j = i;
                     j > 0 && keys[j].titleKey.sliced(depth).compare(keys[j - 1].titleKey.sliced(depth)) < 0; --j)
                    std::swap(keys[j], keys[j - 1]);
            return;
        }
        bool alike = true;
        for (qsizetype i = 0; i < count; ++i) {
            keys[i].chunk = chunkAt(keys[i], depth);
            alike = alike && keys[i].chunk == keys[0].chunk;
        }
        if (alike) { // a shared beginning: on to the next units, unless every key ended
            if ((keys[0].chunk & 0x1FFFFF) == 0)
                return;
            depth += 3;
            continue;
        }
        std::sort(keys, keys + count, [](const TitleSortKey& a, const TitleSortKey& b) { return a.chunk < b.chunk; });
        for (qsizetype run = 0; run < count;) {
            qsizetype end = run + 1;
            while (end < count && keys[end].chunk == keys[run].chunk)
                ++end;
            // Keys that ended within these units are equal; the others continue.
            if (end - run > 1 && (keys[run].chunk & 0x1FFFFF) != 0)
                sortTitleKeys(keys + run, end - run, depth + 3);
            run = end;
        }
        return;
    }
}

// Lists below this size are sorted directly; larger ones through the kept order.
constexpr qsizetype KeptOrderMinimumSize = 2000;

// The order of every snippet sorted lately under one method and direction, kept between
// refreshes: a refresh of 100,000 rows then checks each snippet's keys against the kept ones
// and places it by its rank, instead of comparing keys a million times. Snippets whose keys
// changed are moved alone; new ones are inserted; many changes at once sort everything again.
class KeptOrder {
public:
    KeptOrder(qint64 method, bool ascending) : m_method(method), m_ascending(ascending) {}

    qint64 method() const { return m_method; }
    bool ascending() const { return m_ascending; }

    // Sorts the list; false (list untouched) when it holds a snippet twice.
    bool sort(QList<QYSnippet::Ptr>& snippets, qint64 absent) {
        m_absent = absent;
        // Scratch buffers kept between sorts: fresh ones of this size cost page faults each time.
        std::vector<qsizetype>& slotOf = m_slotOf;
        slotOf.clear();
        slotOf.reserve(size_t(snippets.size()));
        std::vector<qsizetype> changed;
        QList<QYSnippet::Ptr> missing;
        // A list sorted lately (All Snippets again) needs no look-ups.
        const auto recent = std::find_if(m_recentLists.begin(), m_recentLists.end(), [&](const RecentList& list) {
            return list.snippets.size() == size_t(snippets.size()) &&
                   std::equal(list.snippets.begin(), list.snippets.end(), snippets.cbegin(),
                              [](const QYSnippet* a, const QYSnippet::Ptr& b) { return a == b.get(); });
        });
        const bool sameList = recent != m_recentLists.end();
        for (qsizetype i = 0; i < snippets.size(); ++i) {
            SnippetPrefetch::ahead(snippets, i);
            const QYSnippet::Ptr& snippet = snippets.at(i);
            if (sameList) {
                const qsizetype slot = recent->slotIndexes[size_t(i)];
                if (slot >= 0 && !m_items[size_t(slot)].snippet.expired()) {
                    if (!sortKeysHold(m_items[size_t(slot)].keys, *snippet, m_method, m_absent))
                        changed.push_back(slot);
                    slotOf.push_back(slot);
                    continue;
                }
            }
            const auto found = m_slots.constFind(snippet.get());
            if (found == m_slots.cend() || m_items[found.value()].snippet.expired()) {
                // Unknown, or a new snippet where a deleted one used to live.
                missing.append(snippet);
                slotOf.push_back(-1);
                continue;
            }
            const qsizetype slot = found.value();
            if (!sortKeysHold(m_items[slot].keys, *snippet, m_method, m_absent))
                changed.push_back(slot);
            slotOf.push_back(slot);
        }
        const qsizetype updates = qsizetype(changed.size()) + missing.size();
        bool rebuilt = false;
        if (updates > 0) {
            const bool many = updates > std::max<qsizetype>(64, snippets.size() / 16) ||
                              m_items.size() + size_t(missing.size()) > 2 * m_order.size() + 1024;
            if (many) {
                rebuild(snippets, slotOf);
                m_recentLists.clear(); // slots renumbered
                rebuilt = true;
            } else { // slots stay: remembered lists still hold
                repair(changed, missing);
                for (qsizetype i = 0; i < snippets.size(); ++i)
                    slotOf[size_t(i)] = m_slots.value(snippets[i].get(), -1);
            }
        }

        if (!sameList || rebuilt) {
            m_scratchSnippets.resize(size_t(snippets.size()));
            for (qsizetype i = 0; i < snippets.size(); ++i)
                m_scratchSnippets[size_t(i)] = snippets.at(i).get();
            m_scratchSlots = slotOf;
            remember(m_scratchSnippets, m_scratchSlots);
        }

        // Each snippet goes to its rank; reading the ranks in order gives the list.
        std::vector<qsizetype>& inputAtRank = m_inputAtRank;
        inputAtRank.assign(m_order.size(), -1);
        for (qsizetype i = 0; i < snippets.size(); ++i) {
            const qsizetype slot = slotOf[size_t(i)];
            const qsizetype rank = slot < 0 ? -1 : m_ranks[size_t(slot)];
            if (rank < 0 || inputAtRank[size_t(rank)] >= 0)
                return false;
            inputAtRank[size_t(rank)] = i;
        }
        // The sorted list is remembered too: the list shows it, and re-sorts what it shows when a
        // snippet changes.
        QList<QYSnippet::Ptr> result;
        result.reserve(snippets.size());
        m_scratchSnippets.clear();
        m_scratchSlots.clear();
        for (qsizetype rank = 0; rank < qsizetype(inputAtRank.size()); ++rank) {
            const qsizetype input = inputAtRank[size_t(rank)];
            if (input < 0)
                continue;
            m_scratchSnippets.push_back(snippets.at(input).get());
            m_scratchSlots.push_back(m_order[size_t(rank)]);
            result.append(std::move(snippets[input]));
        }
        snippets = std::move(result);
        const bool known = std::any_of(m_recentLists.begin(), m_recentLists.end(), [&](const RecentList& list) {
            return list.snippets == m_scratchSnippets;
        });
        if (!known)
            remember(m_scratchSnippets, m_scratchSlots);
        return true;
    }

private:
    struct Item {
        std::weak_ptr<QYSnippet> snippet;
        SortKeys keys;
        bool listed = false; // in m_order
    };

    bool itemBefore(qsizetype a, qsizetype b) const {
        return sortsBefore(m_items[size_t(a)].keys, m_items[size_t(b)].keys, m_method, m_ascending);
    }

    void renumber() {
        m_ranks.assign(m_items.size(), -1);
        for (qsizetype rank = 0; rank < qsizetype(m_order.size()); ++rank)
            m_ranks[size_t(m_order[size_t(rank)])] = rank;
    }

    // Everything sorted again: the given snippets with fresh keys, and the kept ones still alive.
    // `slotOf` receives each given snippet's slot.
    void rebuild(const QList<QYSnippet::Ptr>& snippets, std::vector<qsizetype>& slotOf) {
        std::vector<Item> items;
        QHash<const QYSnippet*, qsizetype> slotsBySnippet;
        items.reserve(size_t(snippets.size()));
        slotsBySnippet.reserve(snippets.size());
        slotOf.resize(size_t(snippets.size()));
        for (qsizetype i = 0; i < snippets.size(); ++i) {
            const QYSnippet::Ptr& snippet = snippets.at(i);
            const qsizetype known = slotsBySnippet.size();
            qsizetype& slot = slotsBySnippet[snippet.get()]; // one look-up: found or added
            if (slotsBySnippet.size() != known) {
                slot = qsizetype(items.size());
                items.push_back({snippet, sortKeysOf(*snippet, m_method, m_absent), true});
            }
            slotOf[size_t(i)] = slot;
        }
        for (Item& item : m_items) {
            const QYSnippet::Ptr snippet = item.snippet.lock();
            if (!snippet || slotsBySnippet.contains(snippet.get()))
                continue;
            slotsBySnippet.insert(snippet.get(), qsizetype(items.size()));
            item.listed = true;
            items.push_back(std::move(item));
        }
        m_items = std::move(items);
        m_slots = std::move(slotsBySnippet);
        sortAllItems();
        renumber();
    }

    // m_order from scratch: every item's keys copied into one compact array and sorted there,
    // in the order itemBefore() gives.
    void sortAllItems() {
        const size_t count = m_items.size();
        m_order.resize(count);
        const auto UUIDOrder = [&](qsizetype a, qsizetype b) {
            const int c = QString::compare(m_items[size_t(a)].keys.UUID, m_items[size_t(b)].keys.UUID);
            return m_ascending ? c < 0 : c > 0;
        };
        if (m_method == SnippetSortDescriptors::SortByName) {
            std::vector<TitleSortKey> keys(count);
            for (size_t i = 0; i < count; ++i)
                keys[i] = {m_items[i].keys.titleKey, qsizetype(i), 0, m_items[i].keys.pinned};
            // Pinned ones first; each group by key ascending, equal keys by the exact title and
            // the UUID; a descending order is that order reversed.
            const auto unpinned = std::partition(keys.begin(), keys.end(), [](const TitleSortKey& key) { return key.pinned; });
            const auto equalKeysOrder = [&](const TitleSortKey& a, const TitleSortKey& b) {
                const int c = QStringView(m_items[size_t(a.slot)].keys.title).compare(m_items[size_t(b.slot)].keys.title);
                if (c != 0)
                    return c < 0;
                return QString::compare(m_items[size_t(a.slot)].keys.UUID, m_items[size_t(b.slot)].keys.UUID) < 0;
            };
            for (const auto& [first, last] : {std::pair(keys.begin(), unpinned), std::pair(unpinned, keys.end())}) {
                sortTitleKeys(&*first, last - first, 0);
                for (auto run = first; run != last;) {
                    auto end = std::next(run);
                    while (end != last && end->titleKey == run->titleKey)
                        ++end;
                    if (end - run > 1)
                        std::sort(run, end, equalKeysOrder);
                    run = end;
                }
                if (!m_ascending)
                    std::reverse(first, last);
            }
            for (size_t i = 0; i < count; ++i)
                m_order[i] = keys[i].slot;
            return;
        }
        // Pinned ones first, then each group by date; equal dates by UUID.
        struct Key {
            qint64 date;
            quint32 slot;
        };
        std::vector<Key> keys(count);
        size_t pinned = 0;
        for (size_t i = 0; i < count; ++i)
            if (m_items[i].keys.pinned)
                keys[pinned++] = {m_items[i].keys.date, quint32(i)};
        for (size_t i = 0, unpinned = pinned; i < count; ++i)
            if (!m_items[i].keys.pinned)
                keys[unpinned++] = {m_items[i].keys.date, quint32(i)};
        const auto byDate = [&](const Key& a, const Key& b) {
            if (a.date != b.date)
                return m_ascending ? a.date < b.date : a.date > b.date;
            return UUIDOrder(a.slot, b.slot);
        };
        std::sort(keys.begin(), keys.begin() + std::ptrdiff_t(pinned), byDate);
        std::sort(keys.begin() + std::ptrdiff_t(pinned), keys.end(), byDate);
        for (size_t i = 0; i < count; ++i)
            m_order[i] = keys[i].slot;
    }

    // A few snippets changed their keys or are new: each is taken out and put back in its place.
    void repair(const std::vector<qsizetype>& changed, const QList<QYSnippet::Ptr>& missing) {
        std::vector<qsizetype> moved;
        for (const qsizetype slot : changed) {
            Item& item = m_items[size_t(slot)];
            if (!item.listed)
                continue;
            if (const QYSnippet::Ptr snippet = item.snippet.lock())
                item.keys = sortKeysOf(*snippet, m_method, m_absent);
            item.listed = false;
            moved.push_back(slot);
        }
        for (const QYSnippet::Ptr& snippet : missing) {
            const auto found = m_slots.constFind(snippet.get());
            if (found != m_slots.cend() && found.value() >= 0) {
                Item& old = m_items[size_t(found.value())];
                if (!old.snippet.expired())
                    continue; // listed twice in the input
                old.listed = false; // a deleted snippet's place, taken by a new one
                old.snippet.reset();
            }
            m_slots.insert(snippet.get(), qsizetype(m_items.size()));
            moved.push_back(qsizetype(m_items.size()));
            m_items.push_back({snippet, sortKeysOf(*snippet, m_method, m_absent), false});
        }
        // Drop what left the order (moved items and dead places), then insert the moved ones.
        std::erase_if(m_order, [&](qsizetype slot) { return !m_items[size_t(slot)].listed; });
        for (const qsizetype slot : moved) {
            const auto at = std::upper_bound(m_order.begin(), m_order.end(), slot,
                                             [&](qsizetype a, qsizetype b) { return itemBefore(a, b); });
            m_order.insert(at, slot);
            m_items[size_t(slot)].listed = true;
        }
        renumber();
    }

    qint64 m_method;
    bool m_ascending;
    qint64 m_absent = 0; // the date key of snippets without one, during a sort
    std::vector<Item> m_items;                  // by slot
    QHash<const QYSnippet*, qsizetype> m_slots; // slot of each snippet
    std::vector<qsizetype> m_order;             // slotOf, sorted
    std::vector<qsizetype> m_slotOf, m_inputAtRank; // scratch of sort()
    std::vector<qsizetype> m_ranks;             // rank in m_order per slot (-1: not listed)
    struct RecentList {
        std::vector<const QYSnippet*> snippets;
        std::vector<qsizetype> slotIndexes;
    };
    // Two lists per category shown lately: as gathered and as sorted.
    static constexpr size_t RecentListsKept = 4;
    std::vector<RecentList> m_recentLists; // lists sorted lately, with their slots
    std::vector<const QYSnippet*> m_scratchSnippets; // a list to remember, being filled
    std::vector<qsizetype> m_scratchSlots;

    // Keeps the list. Its buffers are taken; the caller's get those of the list forgotten, if
    // any, so that their storage is used again.
    void remember(std::vector<const QYSnippet*>& snippets, std::vector<qsizetype>& slotIndexes) {
        RecentList list;
        if (m_recentLists.size() == RecentListsKept) {
            list = std::move(m_recentLists.front());
            m_recentLists.erase(m_recentLists.begin());
        }
        std::swap(list.snippets, snippets);
        std::swap(list.slotIndexes, slotIndexes);
        m_recentLists.push_back(std::move(list));
    }
};

std::mutex keptOrdersMutex;
std::vector<std::unique_ptr<KeptOrder>> keptOrders; // one per method and direction used

} // namespace

void SnippetSortDescriptors::discardKeptOrders() {
    std::lock_guard lock(keptOrdersMutex);
    keptOrders.clear();
}

void SnippetSortDescriptors::sort(QList<QYSnippet::Ptr>& snippets) const {
    const qint64 method = effectiveMethod();
    const bool asc = ascending();
    const qint64 absent = method == SortByName ? 0 : absentDateKey();
    if (snippets.size() >= KeptOrderMinimumSize) {
        std::lock_guard lock(keptOrdersMutex);
        auto kept = std::find_if(keptOrders.begin(), keptOrders.end(), [&](const auto& order) {
            return order->method() == method && order->ascending() == asc;
        });
        if (kept == keptOrders.end())
            kept = keptOrders.insert(keptOrders.end(), std::make_unique<KeptOrder>(method, asc));
        if ((*kept)->sort(snippets, absent))
            return;
    }
    std::vector<Entry> entries;
    entries.reserve(snippets.size());
    for (const QYSnippet::Ptr& snippet : snippets) {
        Entry entry{snippet, snippet->pinned(), 0, 0, snippet->UUID()};
        if (method != SortByName)
            entry.date = dateKeyOf(*snippet, method, absent);
        entries.push_back(std::move(entry));
    }
    if (method == SortByName) {
        // Titles are ranked once, by their keys (the exact text breaking ties), then compared by
        // rank.
        std::vector<int> order(entries.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::vector<QString> titles;
        std::vector<QString> keys;
        titles.reserve(entries.size());
        keys.reserve(entries.size());
        for (const Entry& entry : entries) {
            titles.push_back(entry.snippet->title());
            keys.push_back(localizedStandardSortKey(titles.back()));
        }
        const auto compare = [&](int a, int b) {
            const int c = QStringView(keys[a]).compare(QStringView(keys[b]));
            return c != 0 ? c : QStringView(titles[a]).compare(QStringView(titles[b]));
        };
        std::sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
        int rank = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            if (i > 0 && compare(order[i - 1], order[i]) != 0)
                ++rank;
            entries[order[i]].titleRank = rank;
        }
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        if (method == SortByName) {
            if (a.titleRank != b.titleRank)
                return asc ? a.titleRank < b.titleRank : a.titleRank > b.titleRank;
        } else if (a.date != b.date) {
            return asc ? a.date < b.date : a.date > b.date;
        }
        const int c = QString::compare(a.UUID, b.UUID);
        return asc ? c < 0 : c > 0;
    });
    for (qsizetype i = 0; i < snippets.size(); ++i)
        snippets[i] = std::move(entries[i].snippet);
}
