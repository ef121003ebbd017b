/*
 * Feeds snippets to a view: setSnippets swaps the whole list inside a model reset, and data
 * fetches each row through snippetAt, whose range check turns an invalid index into an empty
 * QVariant.
 */
#include "quickaccess/QYMenubarSnippetListModel.h"

void QYMenubarSnippetListModel::setSnippets(const QList<QYSnippet::Ptr>& snippets) {
    beginResetModel();
    m_snippets = snippets;
    endResetModel();
}

QYSnippet::Ptr QYMenubarSnippetListModel::snippetAt(int row) const {
    return row >= 0 && row < m_snippets.size() ? m_snippets.at(row) : nullptr;
}

int QYMenubarSnippetListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent yields 0.
    return parent.isValid() ? 0 : int(m_snippets.size());
}

int QYMenubarSnippetListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant QYMenubarSnippetListModel::data(const QModelIndex& index, int role) const {
    const QYSnippet::Ptr snippet = snippetAt(index.row());
    if (!snippet)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return snippet->title();
    return QVariant();
}
