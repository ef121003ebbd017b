#pragma once

#include "library/QYSnippet.h"

#include <QAbstractTableModel>

// The rows of the assistant's list: one snippet per row, one column. Shows the title as display
// text; the cell draws the rest from the snippet.
class QYMenubarSnippetListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setSnippets(const QList<QYSnippet::Ptr>& snippets);
    const QList<QYSnippet::Ptr>& snippets() const { return m_snippets; }
    // Null for a row out of range.
    QYSnippet::Ptr snippetAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<QYSnippet::Ptr> m_snippets;
};
