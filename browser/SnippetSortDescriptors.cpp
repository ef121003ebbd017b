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

QString SnippetSortDescriptors::localizedStandardSortKey(const QString& text) {
    // A run of digits becomes '0' (every digit compares with any other character as '0' does:
    // no other character lies between the ASCII digits), the count of its significant digits,
    // then those digits: runs compare by value, as the comparison has it.
    QString key;
    key.reserve(text.size() + 4);
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        if (text[i].isDigit()) {
            qsizetype end = i;
            while (end < size && text[end].isDigit())
                ++end;
            qsizetype first = i;
            while (first + 1 < end && text[first] == u'0')
                ++first;
            key.append(QLatin1Char('0'));
            key.append(QChar(char16_t(std::min<qsizetype>(end - first, 0xFFFF))));
            key.append(QStringView(text).mid(first, end - first));
            i = end;
            continue;
        }
        key.append(text[i].toCaseFolded());
        ++i;
    }
    return key;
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
