#pragma once

#include "search/QYSearchConstraint.h"

#include <QString>

#include <optional>

// One row of the search completion list: a group title (or the "No filter result" line), a
// separator between groups, or a filter the user can pick.
class QYSearchCompletionMenuItem {
public:
    static QYSearchCompletionMenuItem seperatorItem();
    static QYSearchCompletionMenuItem groupItemWithTitle(const QString& title);
    static QYSearchCompletionMenuItem itemWithSearchConstraint(const QYSearchConstraint& constraint);

    // The name is the design's own spelling.
    bool isSeperatorItem() const { return m_seperatorItem; }
    bool isGroupItem() const { return m_groupItem; }
    // Neither a title nor a separator: a filter that can be highlighted and picked.
    bool isSelectable() const { return !m_seperatorItem && !m_groupItem; }
    QString stringValue() const { return m_stringValue; }
    const std::optional<QYSearchConstraint>& representedConstraint() const { return m_constraint; }

private:
    bool m_seperatorItem = false;
    bool m_groupItem = false;
    QString m_stringValue;
    std::optional<QYSearchConstraint> m_constraint;
};
