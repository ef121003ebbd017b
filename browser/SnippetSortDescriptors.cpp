#include "browser/SnippetSortDescriptors.h"

#include "browser/ParallelPasses.h"
#include "browser/SnippetPrefetch.h"

#include "QuilleryKit/UI/Categories/PointerIndex.h"

#include "QuilleryKit/Settings/QYUserDefaults.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>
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

namespace {

// Writes the sort key of `size` units at `in` to `out`, which has room for `size` units plus two
// per run of digits (at most 2 * size + 1); returns the key's length.
// A run of digits becomes '0' (every digit compares with any other character as '0' does:
// no other character lies between the ASCII digits), the count of its significant digits,
// then those digits: runs compare by value, as the comparison has it.
qsizetype writeSortKey(const QChar* in, qsizetype size, QChar* out) {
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
    return length;
}

} // namespace

QString SnippetSortDescriptors::localizedStandardSortKey(const QString& text) {
    const QChar* in = text.constData();
    const qsizetype size = text.size();
    // Each run of digits adds at most two characters; the key is written in place.
    qsizetype runs = 0;
    for (qsizetype i = 0; i < size; ++i)
        if (isDigitAt(in, i) && (i == 0 || !isDigitAt(in, i - 1)))
            ++runs;
    QString key(size + 2 * runs, Qt::Uninitialized);
    key.resize(writeSortKey(in, size, key.data()));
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
    SortKeys() = default;
    SortKeys(SortKeys&&) noexcept = default;
    SortKeys& operator=(SortKeys&&) noexcept = default;
    SortKeys(const SortKeys&) = delete; // the key may be a view into this object's own text
    SortKeys& operator=(const SortKeys&) = delete;

    qint64 date = 0;
    QString title;
    // The title's sort key: its own text (see ownTitleKey), or in the kept order's key text (see
    // KeyText).
    QStringView titleKey;
    bool pinned = false;
    bool hasUUID = false; // the UUID is read when first needed (only ties need it)

    const QString& UUID() const {
        static const QString none;
        return rare ? rare->UUID : none;
    }
    void setUUID(const QString& UUID) {
        rareData().UUID = UUID;
        hasUUID = true;
    }
    // The key becomes a text of its own.
    void ownTitleKey(QString key) {
        rareData().ownTitleKey = std::move(key);
        titleKey = rare->ownTitleKey;
    }
    bool ownsTitleKey() const { return rare && titleKey.data() == rare->ownTitleKey.constData(); }

private:
    // What few keys have (an own key text, read one at a time) or need (a UUID), apart: the keys
    // of a long list stay small.
    struct Rare {
        QString ownTitleKey;
        QString UUID;
    };
    std::unique_ptr<Rare> rare;
    Rare& rareData() {
        if (!rare)
            rare = std::make_unique<Rare>();
        return *rare;
    }
};

// `withUUID` false: the UUID is left for later (it is read under the snippet's lock).
SortKeys sortKeysOf(const QYSnippet& snippet, qint64 method, qint64 absent, bool withUUID = true) {
    SortKeys keys;
    keys.pinned = snippet.pinned();
    if (withUUID) {
        keys.setUUID(snippet.UUID());
    }
    if (method == SnippetSortDescriptors::SortByName) {
        keys.title = snippet.title();
        keys.ownTitleKey(SnippetSortDescriptors::localizedStandardSortKey(keys.title));
    } else {
        keys.date = dateKeyOf(snippet, method, absent);
    }
    return keys;
}

// The text of many title keys, written one after the other into blocks that never move: one
// allocation per block instead of one per key. Keys read for a rebuild live here.
struct KeyText {
    std::vector<std::unique_ptr<QChar[]>> blocks;
    QChar* free = nullptr;
    qsizetype room = 0;

    QStringView add(QStringView title) {
        const qsizetype most = 2 * title.size() + 1;
        if (most > room) {
            room = std::max<qsizetype>(most, qsizetype(1) << 16);
            blocks.push_back(std::make_unique_for_overwrite<QChar[]>(size_t(room)));
            free = blocks.back().get();
        }
        const qsizetype length = writeSortKey(title.data(), title.size(), free);
        const QStringView key(free, length);
        free += length;
        room -= length;
        return key;
    }
};

// The keys of a rebuild: the title key goes into the piece's key text. The UUID is left for later.
SortKeys sortKeysInto(const QYSnippet& snippet, qint64 method, qint64 absent, KeyText& text) {
    if (method != SnippetSortDescriptors::SortByName)
        return sortKeysOf(snippet, method, absent, false);
    SortKeys keys;
    keys.pinned = snippet.pinned();
    keys.title = snippet.title();
    keys.titleKey = text.add(keys.title);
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

// Below zero when a sorts before b by every key but the UUID, zero when they are alike so far.
int compareKeys(const SortKeys& a, const SortKeys& b, qint64 method, bool ascending) {
    if (a.pinned != b.pinned)
        return a.pinned ? -1 : 1;
    int c = 0;
    if (method == SnippetSortDescriptors::SortByName) {
        c = QStringView(a.titleKey).compare(QStringView(b.titleKey));
        if (c == 0)
            c = QStringView(a.title).compare(QStringView(b.title));
    } else if (a.date != b.date) {
        c = a.date < b.date ? -1 : 1;
    }
    c = c < 0 ? -1 : c > 0 ? 1 : 0;
    return ascending ? c : -c;
}

// Both UUIDs must have been read when the other keys are alike.
bool sortsBefore(const SortKeys& a, const SortKeys& b, qint64 method, bool ascending) {
    if (const int c = compareKeys(a, b, method, ascending))
        return c < 0;
    const int c = QString::compare(a.UUID(), b.UUID());
    return ascending ? c < 0 : c > 0;
}

// A date key and where its snippet lives, for sorting many dates at once.
struct DateSortKey {
    qint64 date;
    quint32 slot;
};

// A title key and where its snippet lives, for sorting many titles at once: one cache line.
// Its first code units are copied beside it: the passes over the first units then read no text
// (titles often begin alike for more than a word).
constexpr qsizetype TitleHeadUnits = 24;
struct alignas(64) TitleSortKey {
    char16_t head[TitleHeadUnits]; // the key's first units, 0 past its end
    const QChar* text;
    quint32 size; // of the key (longer keys are sorted otherwise)
    quint32 slot;

    static constexpr qsizetype LongestKey = 0xFFFFFFFF;
    static TitleSortKey of(QStringView titleKey, quint32 slot) {
        TitleSortKey key{{}, titleKey.data(), quint32(titleKey.size()), slot};
        std::copy_n(titleKey.utf16(), std::min(titleKey.size(), TitleHeadUnits), key.head);
        return key;
    }
    QStringView titleKey() const { return QStringView(text, qsizetype(size)); }

    // The first unit where the heads differ (TitleHeadUnits when they are alike), four at a time.
    qsizetype headDifference(const TitleSortKey& other) const {
        for (qsizetype at = 0; at < TitleHeadUnits; at += 4) {
            quint64 mine, others;
            std::memcpy(&mine, head + at, sizeof(mine));
            std::memcpy(&others, other.head + at, sizeof(others));
            if (const quint64 differing = mine ^ others) {
                if constexpr (std::endian::native == std::endian::little)
                    return at + std::countr_zero(differing) / 16;
                else
                    return at + std::countl_zero(differing) / 16;
            }
        }
        return TitleHeadUnits;
    }
    // <0, 0 or >0 as QStringView::compare orders the keys, both alike in their first `depth`
    // units; the units beside the keys are read first.
    int compareFrom(const TitleSortKey& other, qsizetype depth) const {
        const qsizetype shorter = std::min(size, other.size);
        const qsizetype at = headDifference(other);
        if (at < shorter && at < TitleHeadUnits)
            return head[at] < other.head[at] ? -1 : 1;
        if (shorter <= TitleHeadUnits) // alike up to where one ends
            return size == other.size ? 0 : size < other.size ? -1 : 1;
        const qsizetype from = std::max(depth, TitleHeadUnits);
        return titleKey().sliced(from).compare(other.titleKey().sliced(from));
    }
};
static_assert(sizeof(TitleSortKey) == 64);
static_assert(TitleHeadUnits % 4 == 0);

// The key's code units at depth, depth + 1 and depth + 2, each plus one (0 past the end, so a key
// sorts before the keys it begins), 21 bits apiece: ordered as QStringView::compare orders them.
inline quint64 chunkAt(const TitleSortKey& key, qsizetype depth) {
    quint64 chunk = 0;
    const qsizetype size = key.size;
    if (depth + 3 <= TitleHeadUnits) {
        for (qsizetype i = depth; i < depth + 3; ++i)
            chunk = (chunk << 21) | (i < size ? quint64(key.head[i]) + 1 : 0);
        return chunk;
    }
    for (qsizetype i = depth; i < depth + 3; ++i)
        chunk = (chunk << 21) | (i < size ? quint64(key.text[i].unicode()) + 1 : 0);
    return chunk;
}

// A key being sorted: where it lies among the keys sorted, its slot, and three of its code units.
struct TitleSortPosition {
    quint64 chunk;
    quint32 index;
    quint32 slot;
};

// Sorts positions by their chunks: by comparison when few, else by radix over the bytes in
// which the chunks differ (usually a few: the units of one script, alike in their high bits),
// through `buffer`, which has room for as many positions.
void sortByChunk(TitleSortPosition* positions, TitleSortPosition* buffer, qsizetype count) {
    if (count < 256) {
        std::sort(positions, positions + count,
                  [](const TitleSortPosition& a, const TitleSortPosition& b) { return a.chunk < b.chunk; });
        return;
    }
    quint64 all = ~quint64(0), any = 0;
    for (qsizetype i = 0; i < count; ++i) {
        all &= positions[i].chunk;
        any |= positions[i].chunk;
    }
    const quint64 differing = all ^ any;
    TitleSortPosition* from = positions;
    TitleSortPosition* to = buffer;
    for (int shift = 0; shift < 64; shift += 8) {
        if (((differing >> shift) & 0xFF) == 0)
            continue;
        qsizetype counts[256] = {};
        for (qsizetype i = 0; i < count; ++i)
            ++counts[(from[i].chunk >> shift) & 0xFF];
        qsizetype sum = 0;
        for (qsizetype& c : counts)
            sum += std::exchange(c, sum);
        for (qsizetype i = 0; i < count; ++i)
            to[counts[(from[i].chunk >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != positions)
        std::copy(from, from + count, positions);
}

// Sorts the positions of keys that share their first `depth` code units by the rest of their
// keys, in code-unit order, as QStringView::compare does: three code units at a time are packed
// into an integer and sorted by it, then each run of equal units by the next three. Titles often
// begin alike; this reads a shared beginning once per key instead of on every comparison, and
// moves small positions instead of the keys. Each run of equal keys (more than one) is handed to
// `sortTies` once it is found.
template <typename SortTies>
void sortTitleKeys(const TitleSortKey* keys, TitleSortPosition* positions, TitleSortPosition* buffer, qsizetype count,
                   qsizetype depth, const SortTies& sortTies) {
    while (count > 1) {
        if (count <= 16) {
            for (qsizetype i = 1; i < count; ++i) {
                const TitleSortPosition moving = positions[i];
                const TitleSortKey& key = keys[moving.index];
                qsizetype j = i;
                while (j > 0 && key.compareFrom(keys[positions[j - 1].index], depth) < 0) {
                    positions[j] = positions[j - 1];
                    --j;
                }
                positions[j] = moving;
            }
            for (qsizetype run = 0; run < count;) {
                qsizetype end = run + 1;
                while (end < count && keys[positions[end].index].compareFrom(keys[positions[run].index], depth) == 0)
                    ++end;
                if (end - run > 1)
                    sortTies(positions + run, end - run);
                run = end;
            }
            return;
        }
        bool alike = true;
        for (qsizetype i = 0; i < count; ++i) {
            positions[i].chunk = chunkAt(keys[positions[i].index], depth);
            alike = alike && positions[i].chunk == positions[0].chunk;
        }
        if (alike) { // a shared beginning: on to the next units, unless every key ended
            if ((positions[0].chunk & 0x1FFFFF) == 0) {
                sortTies(positions, count);
                return;
            }
            depth += 3;
            continue;
        }
        sortByChunk(positions, buffer, count);
        for (qsizetype run = 0; run < count;) {
            qsizetype end = run + 1;
            while (end < count && positions[end].chunk == positions[run].chunk)
                ++end;
            // Keys that ended within these units are equal; the others continue.
            if (end - run > 1) {
                if ((positions[run].chunk & 0x1FFFFF) != 0)
                    sortTitleKeys(keys, positions + run, buffer + run, end - run, depth + 3, sortTies);
                else
                    sortTies(positions + run, end - run);
            }
            run = end;
        }
        return;
    }
}

// An allocator that leaves elements made without arguments unconstructed (`resize`, the sized
// constructor): a long array is then constructed in pieces on several threads, each writing its
// own elements once (and touching its own fresh pages), instead of first set to empty on one.
// Whoever sizes an array so must construct every element before anything else reads or destroys it.
template <typename T>
struct UnconstructedByDefault : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnconstructedByDefault<U>;
    };
    UnconstructedByDefault() = default;
    template <typename U>
    UnconstructedByDefault(const UnconstructedByDefault<U>&) noexcept {}
    template <typename U>
    void construct(U*) noexcept {}
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// The title sort's large scratch arrays, kept between sorts and shared by every kept order (they
// sort under one lock): a sort after another method was chosen, or after the kept orders were
// dropped, finds them mapped already instead of paying for fresh pages.
struct TitleSortScratch {
    std::vector<TitleSortKey> keys;
    std::vector<TitleSortPosition> positions, positionsBuffer;
    std::vector<quint8> bucketOf;
};
TitleSortScratch& titleSortScratch() {
    static TitleSortScratch scratch;
    return scratch;
}

// Lists below this size are sorted directly; larger ones through the kept order.
constexpr qsizetype KeptOrderMinimumSize = 2000;

// The order of every snippet sorted lately under one method and direction, kept between
// refreshes: a refresh of 100,000 rows then checks each snippet's keys against the kept ones
// and places it by its rank, instead of comparing keys a million times. Snippets whose keys
// changed are moved alone; new ones are inserted; many changes at once sort everything again.
// Passes that read every snippet are split among a few threads (ParallelPasses); each piece
// writes its own part of the results, joined in list order, so the outcome is that of one pass.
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
        slotOf.resize(size_t(snippets.size()));
        // A list sorted lately (All Snippets again) needs no look-ups.
        const auto recent = std::find_if(m_recentLists.begin(), m_recentLists.end(), [&](const RecentList& list) {
            return list.snippets.size() == size_t(snippets.size()) &&
                   std::equal(list.snippets.begin(), list.snippets.end(), snippets.cbegin(),
                              [](const QYSnippet* a, const QYSnippet::Ptr& b) { return a == b.get(); });
        });
        const bool sameList = recent != m_recentLists.end();
        std::vector<qsizetype> changed;
        std::vector<qsizetype> missingRows; // rows of the input
        // Nothing kept: every snippet is new, no look-up can find it; everything is sorted.
        const bool nothingKept = m_items.empty();
        if (!nothingKept) {
            const int pieces = ParallelPasses::piecesFor(snippets.size(), MinimumPerPiece);
            std::vector<KeyCheck> checks(static_cast<size_t>(pieces));
            ParallelPasses::run(pieces, [&](int piece) {
                checkKeys(snippets, sameList ? &*recent : nullptr,
                          ParallelPasses::pieceBegin(snippets.size(), piece, pieces),
                          ParallelPasses::pieceBegin(snippets.size(), piece + 1, pieces), checks[size_t(piece)]);
            });
            for (const KeyCheck& check : checks) {
                changed.insert(changed.end(), check.changed.begin(), check.changed.end());
                missingRows.insert(missingRows.end(), check.missingRows.begin(), check.missingRows.end());
            }
        }
        const qsizetype updates = qsizetype(changed.size() + missingRows.size());
        bool rebuilt = false;
        bool twice = false;
        if (nothingKept || updates > 0) {
            const bool many = nothingKept || updates > std::max<qsizetype>(64, snippets.size() / 16) ||
                              m_items.size() + missingRows.size() > 2 * m_order.size() + 1024;
            if (many) {
                twice = rebuild(snippets, slotOf);
                m_recentLists.clear(); // slots renumbered
                rebuilt = true;
            } else { // slots stay: remembered lists still hold
                QList<QYSnippet::Ptr> missing;
                for (const qsizetype row : missingRows)
                    missing.append(snippets.at(row));
                repair(changed, missing);
                for (const qsizetype row : missingRows)
                    slotOf[size_t(row)] = m_slots.value(snippets.at(row).get());
            }
        }

        if (!sameList || rebuilt) {
            m_scratchSnippets.resize(size_t(snippets.size()));
            for (qsizetype i = 0; i < snippets.size(); ++i)
                m_scratchSnippets[size_t(i)] = snippets.at(i).get();
            m_scratchSlots = slotOf;
            remember(m_scratchSnippets, m_scratchSlots);
        }

        // The rank of each row of the input among the rows (the kept order may hold more snippets).
        const qsizetype count = snippets.size();
        std::vector<qsizetype>& rowRank = m_rowRank;
        rowRank.resize(size_t(count));
        bool inOrder = true;
        if (rebuilt && !twice) {
            qsizetype placed = 0;
            // Each row took the slot of its own index: the order's slots below the row count are
            // the rows in order.
            for (const qsizetype slot : m_order) {
                if (slot >= count)
                    continue;
                inOrder = inOrder && slot == placed;
                rowRank[size_t(slot)] = placed++;
            }
        } else {
            // Each row's rank in the kept order, marked taken (a rank taken twice is a snippet
            // listed twice); its rank among the rows is the count of taken ranks before it.
            std::vector<quint64>& taken = m_takenRanks;
            taken.assign(m_order.size() / 64 + 1, 0);
            for (qsizetype i = 0; i < count; ++i) {
                const qsizetype slot = slotOf[size_t(i)];
                const qsizetype rank = slot < 0 ? -1 : m_ranks[size_t(slot)];
                if (rank < 0)
                    return false;
                quint64& word = taken[size_t(rank) / 64];
                const quint64 bit = quint64(1) << (rank % 64);
                if (word & bit)
                    return false;
                word |= bit;
                rowRank[size_t(i)] = rank;
            }
            if (count < qsizetype(m_order.size())) { // ranks of snippets not listed here are left out
                std::vector<qsizetype>& takenBefore = m_takenBefore;
                takenBefore.resize(taken.size());
                for (size_t w = 0, sum = 0; w < taken.size(); ++w) {
                    takenBefore[w] = qsizetype(sum);
                    sum += size_t(std::popcount(taken[w]));
                }
                for (qsizetype i = 0; i < count; ++i) {
                    const qsizetype rank = rowRank[size_t(i)];
                    rowRank[size_t(i)] = takenBefore[size_t(rank) / 64] +
                                         std::popcount(taken[size_t(rank) / 64] & ((quint64(1) << (rank % 64)) - 1));
                }
            }
            for (qsizetype i = 0; i < count && inOrder; ++i)
                inOrder = rowRank[size_t(i)] == i;
        }
        // The sorted list is remembered too: the list shows it, and re-sorts what it shows when a
        // snippet changes.
        m_scratchSnippets.resize(size_t(count));
        m_scratchSlots.resize(size_t(count));
        if (inOrder) { // sorted already: the list stays as it is
            for (qsizetype i = 0; i < count; ++i) {
                m_scratchSnippets[size_t(i)] = snippets.at(i).get();
                m_scratchSlots[size_t(i)] = slotOf[size_t(i)];
            }
        } else {
            // Copying a snippet pointer writes its shared count, beside the snippet: the rows are
            // read in their own order (where a list held elsewhere too, the library's, has those
            // counts one after another in memory), in pieces, each written to its place. A list
            // held here alone gives its pointers up instead.
            const int pieces = ParallelPasses::piecesFor(count, MinimumPerPiece);
            QYSnippet::Ptr* own = snippets.isDetached() ? snippets.data() : nullptr;
            const QYSnippet::Ptr* source = snippets.constData();
            QList<QYSnippet::Ptr> result(count);
            QYSnippet::Ptr* target = result.data();
            ParallelPasses::run(pieces, [&](int piece) {
                const qsizetype end = ParallelPasses::pieceBegin(count, piece + 1, pieces);
                for (qsizetype i = ParallelPasses::pieceBegin(count, piece, pieces); i < end; ++i) {
                    const qsizetype rank = rowRank[size_t(i)];
                    m_scratchSnippets[size_t(rank)] = source[i].get();
                    m_scratchSlots[size_t(rank)] = slotOf[size_t(i)];
                    if (own) {
                        target[rank] = std::move(own[i]);
                    } else {
                        if (i + SnippetPrefetch::Distance < end)
                            SnippetPrefetch::counts(source[i + SnippetPrefetch::Distance].get());
                        target[rank] = source[i];
                    }
                }
            });
            snippets = std::move(result);
        }

        const bool known = std::any_of(m_recentLists.begin(), m_recentLists.end(), [&](const RecentList& list) {
            return list.snippets == m_scratchSnippets;
        });
        if (!known)
            remember(m_scratchSnippets, m_scratchSlots);
        return true;
    }

private:
    // Passes over fewer snippets than this apiece are not split.
    static constexpr qsizetype MinimumPerPiece = 8192;

    struct Item {
        std::weak_ptr<QYSnippet> snippet;
        const QYSnippet* address = nullptr; // of the snippet while it lives
        SortKeys keys;
        bool listed = false; // in m_order
    };
    using Items = std::vector<Item, UnconstructedByDefault<Item>>;
    static_assert(sizeof(Item) <= 96);
    struct RecentList {
        std::vector<const QYSnippet*> snippets;
        std::vector<qsizetype> slotIndexes;
    };
    // What one piece of the key check found, in list order.
    struct KeyCheck {
        std::vector<qsizetype> changed;     // slots
        std::vector<qsizetype> missingRows; // rows of the input
    };

    // Finds the slot of each snippet of rows [begin, end) (into m_slotOf; -1 for snippets not
    // kept) and whether its keys still hold. Reads the kept order only.
    void checkKeys(const QList<QYSnippet::Ptr>& snippets, const RecentList* recent, qsizetype begin,
                   qsizetype end, KeyCheck& check) {
        for (qsizetype i = begin; i < end; ++i) {
            SnippetPrefetch::ahead(snippets, i);
            const QYSnippet::Ptr& snippet = snippets.at(i);
            if (recent) {
                const qsizetype slot = recent->slotIndexes[size_t(i)];
                if (slot >= 0 && !m_items[size_t(slot)].snippet.expired()) {
                    if (!sortKeysHold(m_items[size_t(slot)].keys, *snippet, m_method, m_absent))
                        check.changed.push_back(slot);
                    m_slotOf[size_t(i)] = slot;
                    continue;
                }
            }
            const qsizetype slot = m_slots.value(snippet.get());
            if (slot == PointerIndex::None || m_items[size_t(slot)].snippet.expired()) {
                // Unknown, or a new snippet where a deleted one used to live.
                check.missingRows.push_back(i);
                m_slotOf[size_t(i)] = -1;
                continue;
            }
            if (!sortKeysHold(m_items[size_t(slot)].keys, *snippet, m_method, m_absent))
                check.changed.push_back(slot);
            m_slotOf[size_t(i)] = slot;
        }
    }

    // Reads the item's UUID if not read yet; false when its snippet went before that.
    bool readUUID(size_t slot) {
        Item& item = m_items[slot];
        if (item.keys.hasUUID)
            return true;
        const QYSnippet::Ptr snippet = item.snippet.lock();
        if (!snippet)
            return false;
        item.keys.setUUID(snippet->UUID());
        return true;
    }
    // The UUID of an item whose snippet lives (or whose UUID was read).
    const QString& UUIDOf(size_t slot) {
        readUUID(slot);
        return m_items[slot].keys.UUID();
    }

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
    // Answers whether the list holds a snippet twice (its rows then share a slot).
    bool rebuild(const QList<QYSnippet::Ptr>& snippets, std::vector<qsizetype>& slotOf) {
        const qsizetype count = snippets.size();
        // Constructed below, each item by the piece that reads its keys.
        Items items(static_cast<size_t>(count));
        PointerIndex slotsBySnippet;
        bool twice = false;
        // The given snippets take the first slots, in list order: their keys are read in pieces
        // while one more task, taken first, files their addresses.
        const int pieces = ParallelPasses::piecesFor(count, MinimumPerPiece);
        std::vector<KeyText> keyTexts(size_t(pieces) + 1);
        ParallelPasses::run(pieces + 1, [&](int task) {
            if (task == 0) {
                slotsBySnippet.reset(count + qsizetype(m_items.size()));
                for (qsizetype i = 0; i < count && !twice; ++i)
                    twice = slotsBySnippet.insert(snippets.at(i).get(), i) != PointerIndex::None;
                return;
            }
            const qsizetype end = ParallelPasses::pieceBegin(count, task, pieces);
            for (qsizetype i = ParallelPasses::pieceBegin(count, task - 1, pieces); i < end; ++i) {
                SnippetPrefetch::ahead(snippets, i);
                const QYSnippet::Ptr& snippet = snippets.at(i);
                ::new (static_cast<void*>(&items[size_t(i)]))
                    Item{snippet, snippet.get(), sortKeysInto(*snippet, m_method, m_absent, keyTexts[size_t(task)]), true};
            }
        });
        if (twice) { // a snippet listed twice keeps its first slot
            items.clear();
            slotsBySnippet.reset(count + qsizetype(m_items.size()));
            for (qsizetype i = 0; i < count; ++i) {
                const QYSnippet::Ptr& snippet = snippets.at(i);
                const qsizetype known = slotsBySnippet.insert(snippet.get(), qsizetype(items.size()));
                if (known == PointerIndex::None)
                    items.push_back({snippet, snippet.get(), sortKeysOf(*snippet, m_method, m_absent, false), true});
            }
        }
        slotOf.resize(size_t(count));
        for (qsizetype i = 0; i < count; ++i)
            slotOf[size_t(i)] = twice ? slotsBySnippet.value(snippets.at(i).get()) : i;
        for (Item& item : m_items) {
            // A kept address the list holds is that snippet (alive, so its address is its own).
            if (slotsBySnippet.contains(item.address))
                continue;
            const QYSnippet::Ptr snippet = item.snippet.lock();
            if (!snippet)
                continue;
            // Read now: the snippet may be gone by the time a tie needs it.
            if (!item.keys.hasUUID)
                item.keys.setUUID(snippet->UUID());
            // Its key text is let go below.
            if (!item.keys.titleKey.isNull() && !item.keys.ownsTitleKey())
                item.keys.ownTitleKey(item.keys.titleKey.toString());
            slotsBySnippet.insert(snippet.get(), qsizetype(items.size()));
            item.listed = true;
            items.push_back(std::move(item));
        }
        m_items = std::move(items);
        m_keyText.clear();
        for (KeyText& text : keyTexts)
            std::move(text.blocks.begin(), text.blocks.end(), std::back_inserter(m_keyText));
        m_slots = std::move(slotsBySnippet);
        sortAllItems();
        renumber();
        return twice;
    }

    // Sorts the date keys of one group (all pinned or all not), in the order itemBefore() gives:
    // a radix sort of one integer per key, the date's distance from the group's first date above
    // the slot, by the distance's digits only (the sort keeps the order of equal dates, which is
    // decided by UUID afterwards). False when the dates lie too far apart for one integer: keys
    // untouched.
    bool radixSortByDate(DateSortKey* keys, size_t count) {
        if (count < 2)
            return true;
        qint64 low = keys[0].date, high = keys[0].date;
        for (size_t i = 1; i < count; ++i) {
            low = std::min(low, keys[i].date);
            high = std::max(high, keys[i].date);
        }
        const int slotBits = std::bit_width(quint64(m_items.size()));
        const int dateBits = std::bit_width(quint64(high) - quint64(low));
        if (slotBits + dateBits > 64)
            return false;
        std::vector<quint64>& packed = m_radixKeys;
        std::vector<quint64>& buffer = m_radixBuffer;
        packed.resize(count);
        buffer.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const quint64 distance = m_ascending ? quint64(keys[i].date) - quint64(low) : quint64(high) - quint64(keys[i].date);
            packed[i] = distance << slotBits | keys[i].slot;
        }
        // As few passes as the distances need, of digits at most 13 bits wide.
        constexpr int MostDigitBits = 13;
        const int passes = (dateBits + MostDigitBits - 1) / MostDigitBits;
        const int digitBits = passes == 0 ? 0 : (dateBits + passes - 1) / passes;
        const size_t digits = size_t(1) << digitBits;
        std::vector<size_t> counts(digits);
        for (int shift = slotBits; shift < slotBits + dateBits; shift += digitBits) {
            std::fill(counts.begin(), counts.end(), 0);
            for (const quint64 key : packed)
                ++counts[(key >> shift) & (digits - 1)];
            if (counts[(packed[0] >> shift) & (digits - 1)] == count)
                continue; // every key has this digit
            size_t sum = 0;
            for (size_t& c : counts)
                sum += std::exchange(c, sum);
            for (const quint64 key : packed)
                buffer[counts[(key >> shift) & (digits - 1)]++] = key;
            packed.swap(buffer);
        }
        const quint64 slotMask = slotBits == 64 ? ~quint64(0) : (quint64(1) << slotBits) - 1;
        for (size_t i = 0; i < count; ++i) {
            const quint64 distance = slotBits == 64 ? 0 : packed[i] >> slotBits;
            keys[i] = {m_ascending ? qint64(quint64(low) + distance) : qint64(quint64(high) - distance),
                       quint32(packed[i] & slotMask)};
        }
        // Equal dates: by UUID.
        for (size_t run = 0; run < count;) {
            size_t end = run + 1;
            while (end < count && keys[end].date == keys[run].date)
                ++end;
            if (end - run > 1)
                std::sort(keys + run, keys + end, [&](const DateSortKey& a, const DateSortKey& b) {
                    const int c = QString::compare(UUIDOf(a.slot), UUIDOf(b.slot));
                    return m_ascending ? c < 0 : c > 0;
                });
            run = end;
        }
        return true;
    }

    // m_order from scratch: every item's keys copied into one compact array and sorted there,
    // in the order itemBefore() gives.
    void sortAllItems() {
        const size_t count = m_items.size();
        m_order.resize(count);
        const auto UUIDOrder = [&](qsizetype a, qsizetype b) {
            const int c = QString::compare(UUIDOf(size_t(a)), UUIDOf(size_t(b)));
            return m_ascending ? c < 0 : c > 0;
        };
        if (m_method == SnippetSortDescriptors::SortByName) {
            sortAllTitles();
            return;
        }
        // Pinned ones first, then each group by date; equal dates by UUID.
        // The keys are gathered in pieces: each piece counts its pinned items, then writes each
        // group's keys after those of the pieces before it.
        std::vector<DateSortKey> keys(count);
        const int pieces = ParallelPasses::piecesFor(qsizetype(count), MinimumPerPiece);
        std::vector<size_t> pinnedIn(size_t(pieces) + 1);
        const auto pieceBegin = [&](int piece) { return size_t(ParallelPasses::pieceBegin(qsizetype(count), piece, pieces)); };
        ParallelPasses::run(pieces, [&](int piece) {
            size_t found = 0;
            for (size_t i = pieceBegin(piece), end = pieceBegin(piece + 1); i < end; ++i)
                found += m_items[i].keys.pinned ? 1 : 0;
            pinnedIn[size_t(piece) + 1] = found;
        });
        for (int piece = 0; piece < pieces; ++piece)
            pinnedIn[size_t(piece) + 1] += pinnedIn[size_t(piece)];
        const size_t pinned = pinnedIn[size_t(pieces)];
        ParallelPasses::run(pieces, [&](int piece) {
            const size_t begin = pieceBegin(piece);
            size_t nextPinned = pinnedIn[size_t(piece)];
            size_t nextUnpinned = pinned + begin - pinnedIn[size_t(piece)];
            for (size_t i = begin, end = pieceBegin(piece + 1); i < end; ++i) {
                const SortKeys& itemKeys = m_items[i].keys;
                keys[itemKeys.pinned ? nextPinned++ : nextUnpinned++] = {itemKeys.date, quint32(i)};
            }
        });
        const auto byDate = [&](const DateSortKey& a, const DateSortKey& b) {
            if (a.date != b.date)
                return m_ascending ? a.date < b.date : a.date > b.date;
            return UUIDOrder(a.slot, b.slot);
        };
        for (const auto& [first, last] : {std::pair<size_t, size_t>(0, pinned), std::pair<size_t, size_t>(pinned, count)})
            if (!radixSortByDate(keys.data() + first, last - first))
                std::sort(keys.begin() + std::ptrdiff_t(first), keys.begin() + std::ptrdiff_t(last), byDate);
        for (size_t i = 0; i < count; ++i)
            m_order[i] = keys[i].slot;
    }

    // m_order from scratch by title: pinned ones first; each group by key ascending, equal keys by
    // the exact title and the UUID; a descending order is that order reversed. Long groups are
    // split into buckets by a sample of keys (each bucket's keys all come before the next
    // bucket's): one pass finds each item's bucket, one writes its compact key there, and the
    // buckets are sorted side by side, through the keys' positions, each slot written straight to
    // its rank.
    void sortAllTitles() {
        const size_t count = m_items.size();
        const auto equalKeysOrder = [&](quint32 a, quint32 b) {
            const int c = QStringView(m_items[a].keys.title).compare(m_items[b].keys.title);
            if (c != 0)
                return c < 0;
            return QString::compare(UUIDOf(a), UUIDOf(b)) < 0;
        };
        const auto keyBefore = [&](const TitleSortKey& a, const TitleSortKey& b) {
            const int c = a.compareFrom(b, 0);
            return c != 0 ? c < 0 : equalKeysOrder(a.slot, b.slot);
        };
        const auto keyOf = [&](size_t slot) { return TitleSortKey::of(m_items[slot].keys.titleKey, quint32(slot)); };

        // Buckets of each group (0 pinned, 1 not), from a sample of every item: as many per group
        // as its share of the sample calls for, split by keys of the group's sample.
        constexpr size_t SamplesPerBucket = 64;
        const int pieces = ParallelPasses::piecesFor(qsizetype(count), MinimumPerPiece);
        const size_t sampled = pieces > 1 ? std::min(count, size_t(pieces) * SamplesPerBucket) : 0;
        std::vector<TitleSortKey> samples[2];
        for (size_t k = 0; k < sampled; ++k) {
            const size_t slot = k * count / sampled;
            samples[m_items[slot].keys.pinned ? 0 : 1].push_back(keyOf(slot));
        }
        std::vector<TitleSortKey> splitters[2]; // a key goes after every splitter of its group not after it
        int firstBucket[3] = {0, 0, 0};
        for (int group = 0; group < 2; ++group) {
            std::vector<TitleSortKey>& sample = samples[group];
            const qsizetype estimate = sampled == 0 ? 0 : qsizetype(count * sample.size() / sampled);
            const int buckets = std::min(ParallelPasses::piecesFor(estimate, MinimumPerPiece),
                                         std::max(1, int(sample.size() / (SamplesPerBucket / 2))));
            if (buckets > 1) {
                std::sort(sample.begin(), sample.end(), keyBefore);
                for (int b = 1; b < buckets; ++b)
                    splitters[group].push_back(sample[size_t(b) * sample.size() / size_t(buckets)]);
                // Read before the pieces compare with them: each piece reads only its own keys'
                // UUIDs then.
                for (const TitleSortKey& splitter : splitters[group])
                    UUIDOf(splitter.slot);
            }
            firstBucket[group + 1] = firstBucket[group] + buckets;
        }
        const int buckets = firstBucket[2];

        TitleSortScratch& scratch = titleSortScratch();
        std::vector<quint8>& bucketOf = scratch.bucketOf;
        bucketOf.resize(count);
        // counts[piece][bucket], then where each piece writes its keys of each bucket.
        std::vector<std::vector<size_t>> counts(static_cast<size_t>(pieces), std::vector<size_t>(static_cast<size_t>(buckets)));
        const auto pieceBegin = [&](int piece) { return size_t(ParallelPasses::pieceBegin(qsizetype(count), piece, pieces)); };
        std::atomic<bool> tooLong = false;
        ParallelPasses::run(pieces, [&](int piece) {
            std::vector<size_t> found(static_cast<size_t>(buckets)); // counted apart from the other pieces
            for (size_t i = pieceBegin(piece), end = pieceBegin(piece + 1); i < end; ++i) {
                if (m_items[i].keys.titleKey.size() > TitleSortKey::LongestKey)
                    tooLong = true;
                const int group = m_items[i].keys.pinned ? 0 : 1;
                int bucket = firstBucket[group];
                if (!splitters[group].empty()) {
                    const auto at = std::upper_bound(splitters[group].begin(), splitters[group].end(), keyOf(i), keyBefore);
                    bucket += int(at - splitters[group].begin());
                }
                bucketOf[i] = quint8(bucket);
                ++found[size_t(bucket)];
            }
            counts[size_t(piece)] = std::move(found);
        });
        if (tooLong) { // a title of billions of characters: keys compared whole
            for (size_t i = 0; i < count; ++i)
                m_order[i] = qsizetype(i);
            std::sort(m_order.begin(), m_order.end(), [&](qsizetype a, qsizetype b) {
                if (const int c = compareKeys(m_items[size_t(a)].keys, m_items[size_t(b)].keys, m_method, m_ascending))
                    return c < 0;
                return m_ascending ? equalKeysOrder(quint32(a), quint32(b)) : equalKeysOrder(quint32(b), quint32(a));
            });
            return;
        }
        std::vector<size_t> bucketBegin(size_t(buckets) + 1);
        for (int b = 0; b < buckets; ++b) {
            size_t next = bucketBegin[size_t(b)];
            for (int piece = 0; piece < pieces; ++piece)
                next += std::exchange(counts[size_t(piece)][size_t(b)], next);
            bucketBegin[size_t(b) + 1] = next;
        }
        std::vector<TitleSortKey>& keys = scratch.keys;
        keys.resize(count); // every key is written below
        ParallelPasses::run(pieces, [&](int piece) {
            std::vector<size_t> next = counts[size_t(piece)];
            for (size_t i = pieceBegin(piece), end = pieceBegin(piece + 1); i < end; ++i)
                keys[next[bucketOf[i]]++] = keyOf(i);
        });

        std::vector<TitleSortPosition>& positions = scratch.positions;
        std::vector<TitleSortPosition>& positionsBuffer = scratch.positionsBuffer;
        positions.resize(count); // every position is written below
        positionsBuffer.resize(count);
        const size_t pinned = bucketBegin[size_t(firstBucket[1])];
        ParallelPasses::run(buckets, [&](int b) {
            const size_t begin = bucketBegin[size_t(b)];
            const qsizetype n = qsizetype(bucketBegin[size_t(b) + 1] - begin);
            const TitleSortKey* bucket = keys.data() + begin;
            TitleSortPosition* order = positions.data() + begin;
            for (qsizetype k = 0; k < n; ++k)
                order[k] = {0, quint32(k), bucket[k].slot};
            sortTitleKeys(bucket, order, positionsBuffer.data() + begin, n, 0, [&](TitleSortPosition* ties, qsizetype tied) {
                std::sort(ties, ties + tied, [&](const TitleSortPosition& x, const TitleSortPosition& y) {
                    return equalKeysOrder(x.slot, y.slot);
                });
            });
            // The group's ranks: reversed within the group when descending.
            const size_t first = b < firstBucket[1] ? 0 : pinned;
            const size_t last = b < firstBucket[1] ? pinned : count;
            for (qsizetype k = 0; k < n; ++k) {
                const size_t rank = begin + size_t(k);
                m_order[m_ascending ? rank : first + (last - 1 - rank)] = order[k].slot;
            }
        });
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
            const qsizetype found = m_slots.value(snippet.get());
            if (found != PointerIndex::None) {
                Item& old = m_items[size_t(found)];
                if (!old.snippet.expired())
                    continue; // listed twice in the input
                old.listed = false; // a deleted snippet's place, taken by a new one
                old.snippet.reset();
            }
            m_slots.assign(snippet.get(), qsizetype(m_items.size()));
            moved.push_back(qsizetype(m_items.size()));
            m_items.push_back({snippet, snippet.get(), sortKeysOf(*snippet, m_method, m_absent), false});
        }
        // Drop what left the order (moved items and dead places), then insert the moved ones.
        std::erase_if(m_order, [&](qsizetype slot) { return !m_items[size_t(slot)].listed; });
        for (const qsizetype slot : moved) {
            if (!readUUID(size_t(slot)))
                continue; // gone: no list holds it
            // The items alike in every other key are compared by UUID: read theirs, and drop
            // those whose snippets went before it was read (no list holds them).
            const auto [alike, alikeEnd] = std::equal_range(m_order.begin(), m_order.end(), slot, [&](qsizetype a, qsizetype b) {
                return compareKeys(m_items[size_t(a)].keys, m_items[size_t(b)].keys, m_method, m_ascending) < 0;
            });
            const auto kept = std::remove_if(alike, alikeEnd, [&](qsizetype other) {
                if (readUUID(size_t(other)))
                    return false;
                m_items[size_t(other)].listed = false;
                return true;
            });
            m_order.erase(kept, alikeEnd);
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
    Items m_items;                              // by slot
    std::vector<std::unique_ptr<QChar[]>> m_keyText; // title keys read by the last rebuild
    PointerIndex m_slots;                       // slot of each snippet
    std::vector<qsizetype> m_order;             // slotOf, sorted
    std::vector<qsizetype> m_slotOf, m_rowRank, m_takenBefore;
    std::vector<quint64> m_takenRanks; // scratch of sort()
    std::vector<qsizetype> m_ranks;             // rank in m_order per slot (-1: not listed)
    std::vector<quint64> m_radixKeys, m_radixBuffer; // scratch of radixSortByDate()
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
