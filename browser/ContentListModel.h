#pragma once

#include "library/QYSnippet.h"

#include <QAbstractListModel>
#include <QList>

// The rows of the snippet list: row i shows displayedSnippets[i]. Changes reach the view as the
// smallest set of row removals and insertions (elements compared by identity: the library store
// holds one object per snippet), as single moves, or as a reload.
class ContentListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Above this many separate runs of changed rows a change is told as a reload: one reload
    // costs less than thousands of small updates.
    static constexpr int MaximumDifferenceRuns = 256;

    explicit ContentListModel(QObject* parent = nullptr);

    const QList<QYSnippet::Ptr>& snippets() const { return m_snippets; }
    QYSnippet::Ptr snippetAt(int row) const {
        return row >= 0 && row < m_snippets.size() ? m_snippets[row] : nullptr;
    }
    // The row of the snippet (by UUID); -1 when it is not listed.
    int rowOfSnippet(const QYSnippet& snippet) const;

    // Replaces the rows and reloads the view.
    void reloadWithSnippets(const QList<QYSnippet::Ptr>& snippets);
    // Replaces the rows by the difference from the current ones. Answers whether the view got
    // a reload instead: always while the remote switch
    // alwaysReloadInsteadOfCalculatingDifferences is on.
    bool animateDifferenceTo(const QList<QYSnippet::Ptr>& snippets);
    void removeRowsAtIndexes(QList<int> rows);
    void moveRow(int from, int to);
    // Redraws the rows.
    void rowsChanged(const QList<int>& rows);
    void allRowsChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override {
        return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    }

private:
    QList<QYSnippet::Ptr> m_snippets;
};
