#pragma once

#include "library/QYSnippet.h"

#include <QList>

// The order of the snippet list: pinned snippets first (whatever the order setting), then the
// sort method's key (1 date modified, 2 date created, 3 title compared like file names: case
// ignored, digits by value; any other method sorts like 1), then the UUID as the final tie-break,
// so that equal keys give the same order on every refresh. The key and the tie-break descend when
// the order setting is 11 and ascend for any other value.
class SnippetSortDescriptors {
public:
    enum Method : qint64 { SortByDateModified = 1, SortByDateCreated = 2, SortByName = 3 };
    static constexpr qint64 Descending = 11;
    static constexpr qint64 Ascending = 12;

    SnippetSortDescriptors() = default;
    SnippetSortDescriptors(qint64 method, qint64 order) : m_method(method), m_order(order) {}
    // From "User SnippetsSortMethod" and "User SnippetsSortOrder".
    static SnippetSortDescriptors fromSettings();

    qint64 method() const { return m_method; }
    qint64 order() const { return m_order; }
    bool ascending() const { return m_order != Descending; }
    // The effective key: 2 and 3 as stored, everything else 1.
    qint64 effectiveMethod() const {
        return m_method == SortByDateCreated || m_method == SortByName ? m_method : SortByDateModified;
    }

    // Compares like file names in a file viewer: case ignored, runs of digits by their value
    // ("tag2" before "tag10"), then the exact text as a tie-break. <0, 0 or >0.
    static int localizedStandardCompare(const QString& a, const QString& b);
    // A text whose plain code-unit order is that comparison's order before its tie-break, so a
    // long list compares each title's key instead of folding both titles on every comparison.
    // (Runs of digits of any script compare with other characters as ASCII digits do.)
    static QString localizedStandardSortKey(const QString& text);

    // Sorts the list in place; each snippet's keys are read once.
    void sort(QList<QYSnippet::Ptr>& snippets) const;
    QList<QYSnippet::Ptr> sorted(QList<QYSnippet::Ptr> snippets) const {
        sort(snippets);
        return snippets;
    }
    // Long lists are sorted through the order kept from their last sort; this forgets every kept
    // order, so the next sort starts from scratch as the first one after launch does.
    static void discardKeptOrders();

private:
    qint64 m_method = SortByDateModified;
    qint64 m_order = Descending;
};
