/*
 * Builds the three kinds of list row: each function starts from a default item and sets what marks
 * its kind, so a row with neither flag set counts as a selectable filter.
 */
#include "search/UI/QYSearchCompletionMenuItem.h"

QYSearchCompletionMenuItem QYSearchCompletionMenuItem::seperatorItem() {
    QYSearchCompletionMenuItem item;
    item.m_seperatorItem = true;
    return item;
}

QYSearchCompletionMenuItem QYSearchCompletionMenuItem::groupItemWithTitle(const QString& title) {
    QYSearchCompletionMenuItem item;
    item.m_groupItem = true;
    item.m_stringValue = title;
    return item;
}

QYSearchCompletionMenuItem
QYSearchCompletionMenuItem::itemWithSearchConstraint(const QYSearchConstraint& constraint) {
    QYSearchCompletionMenuItem item;
    item.m_constraint = constraint;
    return item;
}
