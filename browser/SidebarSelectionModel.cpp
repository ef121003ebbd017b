#include "browser/SidebarSelectionModel.h"

#include <QSet>

SidebarSelectionModel::SidebarSelectionModel(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(model, parent) {}

void SidebarSelectionModel::select(const QItemSelection& selection,
                                   QItemSelectionModel::SelectionFlags command) {
    // Clearing the whole selection is never a proposal: it empties the outline's selection.
    if (!m_rule || m_applying || command == QItemSelectionModel::NoUpdate ||
        (selection.isEmpty() && command == QItemSelectionModel::Clear)) {
        QItemSelectionModel::select(selection, command);
        return;
    }
    // What the selection would become.
    QList<QPersistentModelIndex> proposed;
    if (!(command & QItemSelectionModel::Clear))
        for (const QModelIndex& index : selectedRows())
            proposed.append(index);
    for (const QModelIndex& index : selection.indexes()) {
        if (index.column() != 0)
            continue;
        const bool present = proposed.contains(index);
        if (command & QItemSelectionModel::Toggle) {
            if (present)
                proposed.removeAll(index);
            else
                proposed.append(index);
        } else if (command & QItemSelectionModel::Deselect) {
            proposed.removeAll(index);
        } else if ((command & QItemSelectionModel::Select) && !present) {
            proposed.append(index);
        }
    }
    QModelIndexList ordered;
    for (const QPersistentModelIndex& index : proposed)
        ordered.append(index);
    // Outline order: by the position of each row among all visible rows is the view's business;
    // here parents come before children and siblings by row, which is the same order.
    std::sort(ordered.begin(), ordered.end(), [](const QModelIndex& a, const QModelIndex& b) {
        QList<int> pa, pb;
        for (QModelIndex i = a; i.isValid(); i = i.parent())
            pa.prepend(i.row());
        for (QModelIndex i = b; i.isValid(); i = i.parent())
            pb.prepend(i.row());
        return pa < pb;
    });
    const QModelIndexList kept = m_rule(ordered);
    QItemSelection result;
    for (const QModelIndex& index : kept)
        result.select(index, index);
    // Nothing changes when the rule keeps the current selection.
    QSet<QPersistentModelIndex> current;
    for (const QModelIndex& index : selectedRows())
        current.insert(index);
    QSet<QPersistentModelIndex> next;
    for (const QModelIndex& index : kept)
        next.insert(index);
    if (current == next)
        return;
    m_applying = true;
    QItemSelectionModel::select(result, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_applying = false;
}
