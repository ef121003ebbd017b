#include "browser/SnippetSortDescriptors.h"

#include "QuilleryKit/Settings/QYUserDefaults.h"

#include <algorithm>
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

void SnippetSortDescriptors::sort(QList<QYSnippet::Ptr>& snippets) const {
    const qint64 method = effectiveMethod();
    const bool asc = ascending();
    std::vector<Entry> entries;
    entries.reserve(snippets.size());
    for (const QYSnippet::Ptr& snippet : snippets) {
        Entry entry{snippet, snippet->pinned(), 0, 0, snippet->UUID()};
        if (method == SortByDateCreated)
            entry.date = snippet->dateCreated().toMSecsSinceEpoch();
        else if (method == SortByDateModified)
            entry.date = snippet->canonicalDateModified().toMSecsSinceEpoch();
        entries.push_back(std::move(entry));
    }
    if (method == SortByName) {
        // Titles are compared once per pair of neighbours in title order, then by rank.
        std::vector<int> order(entries.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::vector<QString> titles;
        titles.reserve(entries.size());
        for (const Entry& entry : entries)
            titles.push_back(entry.snippet->title());
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return localizedStandardCompare(titles[a], titles[b]) < 0; });
        int rank = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            if (i > 0 && localizedStandardCompare(titles[order[i - 1]], titles[order[i]]) != 0)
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
