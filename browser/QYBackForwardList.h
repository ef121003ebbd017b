#pragma once

#include "browser/QYHistoryItem.h"

#include <QList>

#include <functional>

// A bounded back/forward list of unique items, like a browser's: the items before the current one
// (the last of the back stack is the nearest), the current item, and the items after it (the last
// of the forward stack is the nearest). Adding an item that is already listed moves it to the
// current place; adding beyond the capacity drops the oldest back item.
class QYBackForwardList {
public:
    static constexpr quint64 DefaultCapacity = 100;

    explicit QYBackForwardList(quint64 capacity = DefaultCapacity) : m_capacity(capacity) {}

    bool canGoBack() const { return !m_backStack.isEmpty(); }
    bool canGoForward() const { return !m_forwardStack.isEmpty(); }
    QYHistoryItem::Ptr backItem() const { return m_backStack.isEmpty() ? nullptr : m_backStack.last(); }
    QYHistoryItem::Ptr currentItem() const { return m_currentItem; }
    QYHistoryItem::Ptr forwardItem() const {
        return m_forwardStack.isEmpty() ? nullptr : m_forwardStack.last();
    }
    quint64 capacity() const { return m_capacity; }
    qsizetype count() const { return m_backStack.size() + m_forwardStack.size() + (m_currentItem ? 1 : 0); }
    qsizetype backListCount() const { return m_backStack.size(); }
    qsizetype forwardListCount() const { return m_forwardStack.size(); }
    bool isEmpty() const { return count() == 0; }
    // Whether an item equal to one listed replaces it rather than standing twice.
    virtual bool uniqueItems() const { return true; }
    virtual ~QYBackForwardList() = default;

    // The item (or none) becomes current; the former current item goes back.
    void addItem(const QYHistoryItem::Ptr& item);
    // Callers check canGoBack / canGoForward first.
    void goBack();
    void goForward();
    // Steps back or forward until the item is current; false (and nothing changes) when no equal
    // item is listed.
    bool gotoItem(const QYHistoryItem::Ptr& item);
    // Up to `limit` back items, nearest first (all for a negative limit).
    QList<QYHistoryItem::Ptr> backListWithLimit(qsizetype limit) const;
    // The `limit` nearest forward items, in stack order (farthest first).
    QList<QYHistoryItem::Ptr> forwardListWithLimit(qsizetype limit) const;
    // 0 the current item, −k the k-th back, +k the k-th forward.
    QYHistoryItem::Ptr itemAtIndex(qsizetype index) const;
    bool containsItem(const QYHistoryItem::Ptr& item) const;
    void removeItemsEqualTo(const QYHistoryItem::Ptr& item);
    // Removes every listed item that passes the test, wherever it stands (compared by identity,
    // so that dead items, which equal nothing, can be removed too).
    void removeItemsPassingTest(const std::function<bool(const QYHistoryItem::Ptr&)>& test);
    void removeAllItems();

    const QList<QYHistoryItem::Ptr>& backStack() const { return m_backStack; }
    const QList<QYHistoryItem::Ptr>& forwardStack() const { return m_forwardStack; }

private:
    static bool listContains(const QList<QYHistoryItem::Ptr>& list, const QYHistoryItem::Ptr& item);

    QList<QYHistoryItem::Ptr> m_backStack;
    QList<QYHistoryItem::Ptr> m_forwardStack;
    quint64 m_capacity;
    QYHistoryItem::Ptr m_currentItem;
};
