/*
 * Keeps a history as two stacks around a current item. Both stacks hold their nearest item last,
 * so a step either way takes the end of one and pushes the former current item onto the other.
 * Lookups go by isEqual, while removal also matches by identity. The current item can be null
 * while the stacks still hold items, so it is tested before each push.
 */
#include "browser/QYBackForwardList.h"

bool QYBackForwardList::listContains(const QList<QYHistoryItem::Ptr>& list, const QYHistoryItem::Ptr& item) {
    for (const QYHistoryItem::Ptr& entry : list)
        if (entry->isEqual(item.get()))
            return true;
    return false;
}

void QYBackForwardList::addItem(const QYHistoryItem::Ptr& item) {
    // This also clears the current item when it equals the new one, which keeps it from being
    // pushed back as a duplicate below.
    if (uniqueItems())
        removeItemsEqualTo(item);
    if (m_currentItem)
        m_backStack.append(m_currentItem);
    m_currentItem = item;
    // A null item leaves nothing current but keeps the forward items.
    if (item)
        m_forwardStack.clear();
    // With capacity 3, back [A, B] and current C, adding D makes four items, so A is dropped.
    if (quint64(count()) > m_capacity && !m_backStack.isEmpty())
        m_backStack.removeFirst();
}

void QYBackForwardList::goBack() {
    const QYHistoryItem::Ptr item = m_backStack.takeLast();
    if (m_currentItem)
        m_forwardStack.append(m_currentItem);
    m_currentItem = item;
}

void QYBackForwardList::goForward() {
    const QYHistoryItem::Ptr item = m_forwardStack.takeLast();
    if (m_currentItem)
        m_backStack.append(m_currentItem);
    m_currentItem = item;
}

bool QYBackForwardList::gotoItem(const QYHistoryItem::Ptr& item) {
    if (m_currentItem && m_currentItem->isEqual(item.get()))
        return true;
    if (listContains(m_backStack, item)) {
        // Ends because listContains has just found an equal item; without that check goBack would
        // run the stack empty.
        while (!(m_currentItem && m_currentItem->isEqual(item.get())))
            goBack();
        return true;
    }
    if (listContains(m_forwardStack, item)) {
        while (!(m_currentItem && m_currentItem->isEqual(item.get())))
            goForward();
        return true;
    }
    return false;
}

QList<QYHistoryItem::Ptr> QYBackForwardList::backListWithLimit(qsizetype limit) const {
    QList<QYHistoryItem::Ptr> result(m_backStack.crbegin(), m_backStack.crend());
    if (limit >= 0 && result.size() > limit)
        result.resize(limit);
    return result;
}

QList<QYHistoryItem::Ptr> QYBackForwardList::forwardListWithLimit(qsizetype limit) const {
    if (limit < 0 || limit >= m_forwardStack.size())
        return m_forwardStack;
    // Forward [Z, Y, X] with limit 2 gives [Y, X]; limit 0 gives an empty list.
    return m_forwardStack.mid(m_forwardStack.size() - limit);
}

QYHistoryItem::Ptr QYBackForwardList::itemAtIndex(qsizetype index) const {
    if (index == 0)
        return m_currentItem;
    // Back [A, B] at index -1 reads position 1, which is B.
    if (index < 0 && -index <= m_backStack.size())
        return m_backStack[m_backStack.size() + index];
    if (index > 0 && index <= m_forwardStack.size())
        return m_forwardStack[m_forwardStack.size() - index];
    return nullptr;
}

bool QYBackForwardList::containsItem(const QYHistoryItem::Ptr& item) const {
    return (m_currentItem && m_currentItem->isEqual(item.get())) || listContains(m_backStack, item) ||
           listContains(m_forwardStack, item);
}

void QYBackForwardList::removeItemsEqualTo(const QYHistoryItem::Ptr& item) {
    if (!item)
        return;
    removeItemsPassingTest(
        [&](const QYHistoryItem::Ptr& candidate) { return item->isEqual(candidate.get()); });
}

void QYBackForwardList::removeItemsPassingTest(const std::function<bool(const QYHistoryItem::Ptr&)>& test) {
    // A copy, because both stacks shrink inside the loop.
    QList<QYHistoryItem::Ptr> snapshot = m_forwardStack + m_backStack;
    for (const QYHistoryItem::Ptr& item : snapshot) {
        if (!test(item))
            continue;
        // The item itself by identity (a dead item equals nothing, not even itself), and every
        // item equal to it.
        auto matches = [&](const QYHistoryItem::Ptr& entry) {
            return entry == item || entry->isEqual(item.get());
        };
        m_forwardStack.removeIf(matches);
        m_backStack.removeIf(matches);
    }
    // No neighbour moves up: the list is left without a current item.
    if (m_currentItem && test(m_currentItem))
        m_currentItem = nullptr;
}

void QYBackForwardList::removeAllItems() {
    m_currentItem = nullptr;
    m_backStack.clear();
    m_forwardStack.clear();
}
