#pragma once

#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <optional>
#include <type_traits>

// List helpers. "Nothing" is an empty optional; every function leaves its list unchanged.

// With fewer than two elements the first one (nothing for an empty list); otherwise an element
// at a uniformly distributed random index.
template <class T> std::optional<T> randomObject(const QList<T>& list) {
    if (list.isEmpty())
        return std::nullopt;
    if (list.size() < 2)
        return list.first();
    return list.at(qsizetype(QRandomGenerator::global()->bounded(quint64(list.size()))));
}

// The first n elements, or all of them when there are fewer.
template <class T> QList<T> availablePrefixArray(const QList<T>& list, qsizetype n) {
    return list.first(std::clamp<qsizetype>(n, 0, list.size()));
}

template <class T> bool hasValidIndex(const QList<T>& list, qsizetype index) {
    return !list.isEmpty() && index >= 0 && index <= list.size() - 1;
}

template <class T> std::optional<T> safeIndex(const QList<T>& list, qsizetype index) {
    if (!hasValidIndex(list, index))
        return std::nullopt;
    return list.at(index);
}

// A copy without every element equal to the object.
template <class T>
QList<T> arrayByRemovingObject(const QList<T>& list, const std::type_identity_t<T>& object) {
    QList<T> copy = list;
    copy.removeAll(object);
    return copy;
}

// The indexes, ascending, of the elements that the collection contains. Any collection with a
// contains() member will do (QSet, QList, std::set).
template <class T, class Collection>
QList<qsizetype> indexesOfObjects(const QList<T>& list, const Collection& collection) {
    QList<qsizetype> indexes;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (collection.contains(list.at(i)))
            indexes.append(i);
    }
    return indexes;
}

// The elements, in order, for which the predicate answers true; it is called with each element
// and its index.
template <class T, class Predicate> QList<T> filteredArray(const QList<T>& list, Predicate&& predicate) {
    QList<T> kept;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (predicate(list.at(i), i))
            kept.append(list.at(i));
    }
    return kept;
}
