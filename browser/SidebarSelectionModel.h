#pragma once

#include <QItemSelectionModel>

#include <functional>

// The outline's selection model: every proposed change of the selection is first turned into the
// rows it would select, handed to the rule (the sidebar's, which keeps nodes of one type only),
// and the rows the rule answers become the selection. One proposal changes the selection once.
class SidebarSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    // Proposed rows (top-level and nested alike, in outline order) → the rows to select.
    using Rule = std::function<QModelIndexList(const QModelIndexList& proposed)>;

    explicit SidebarSelectionModel(QAbstractItemModel* model, QObject* parent = nullptr);
    void setRule(Rule rule) { m_rule = std::move(rule); }

    using QItemSelectionModel::select;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;

private:
    Rule m_rule;
    bool m_applying = false;
};
