/*
 * Holds the snippets of the content list and tells the attached views about each change. A new
 * list arrives either as a full reset or through animateDifferenceTo, which turns it into removed
 * and inserted runs of rows and falls back to a reset when there are too many. Changes to the rows
 * happen between Qt's begin and end calls, because views keep their own row state and must see
 * every step in order. Changed content with unchanged rows is announced separately.
 */
#include "browser/ContentListModel.h"

#include "QuilleryKit/UI/Categories/TableViewQuillery.h"
#include "browser/SnippetPasteboardItems.h"
#include "services/RemoteDefaults.h"

#include <QMimeData>

ContentListModel::ContentListModel(QObject* parent) : QAbstractListModel(parent) {}

// Accepts the same object or another one with the same UUID, and returns the first such row, or
// -1. The search is linear.
int ContentListModel::rowOfSnippet(const QYSnippet& snippet) const {
    const QString UUID = snippet.UUID();
    for (int i = 0; i < m_snippets.size(); ++i)
        if (m_snippets[i].get() == &snippet || m_snippets[i]->UUID() == UUID)
            return i;
    return -1;
}

void ContentListModel::reloadWithSnippets(const QList<QYSnippet::Ptr>& snippets) {
    // Views drop their selection and saved indexes on a reset; callers that need the selection
    // must restore it.
    beginResetModel();
    m_snippets = snippets;
    endResetModel();
}

namespace {

// Rows are compared by object address. An edited snippet is therefore the same row and needs
// rowsChanged, while a new object with an old UUID counts as a removal and an insertion.
QList<const void*> identities(const QList<QYSnippet::Ptr>& snippets) {
    QList<const void*> result;
    result.reserve(snippets.size());
    for (const QYSnippet::Ptr& snippet : snippets)
        result.append(snippet.get());
    return result;
}

// Ascending rows as (first, last) runs.
QList<QPair<int, int>> runs(const QList<int>& rows) {
    // Rows 2, 3, 4, 7 become (2, 4) and (7, 7), so each run needs one notification.
    QList<QPair<int, int>> result;
    for (int row : rows) {
        if (!result.isEmpty() && result.last().second + 1 == row)
            result.last().second = row;
        else
            result.append({row, row});
    }
    return result;
}

} // namespace

// Returns true if the model was reset and false if the views could follow row by row, including
// when nothing changed.
bool ContentListModel::animateDifferenceTo(const QList<QYSnippet::Ptr>& snippets) {
    // The maker can switch the row animations off from afar, should they misbehave somewhere.
    if (RemoteDefaults::shared().alwaysReloadInsteadOfCalculatingDifferences()) {
        reloadWithSnippets(snippets);
        return true;
    }
    const TableViewQuillery::RowDifference difference =
        TableViewQuillery::rowDifference(identities(m_snippets), identities(snippets));
    if (difference.isEmpty()) {
        m_snippets = snippets;
        return false;
    }
    const QList<QPair<int, int>> removals = runs(difference.removals);
    const QList<QPair<int, int>> insertions = runs(difference.insertions);
    // The limit counts runs, not rows: 5,000 adjacent new rows are a single run.
    if (removals.size() + insertions.size() > MaximumDifferenceRuns) {
        reloadWithSnippets(snippets);
        return true;
    }
    // Removals carry row numbers of the old list. Going from the last run to the first keeps the
    // numbers of the runs still to come valid.
    for (auto it = removals.crbegin(); it != removals.crend(); ++it) {
        beginRemoveRows({}, it->first, it->second);
        m_snippets.remove(it->first, it->second - it->first + 1);
        endRemoveRows();
    }
    // Insertions carry row numbers of the new list and go in ascending order, so everything above
    // a run is already in place. From A, B, C to A, X, C: removing row 1 leaves A, C, and X then
    // goes in at row 1.
    for (const auto& run : insertions) {
        beginInsertRows({}, run.first, run.second);
        for (int row = run.first; row <= run.second; ++row)
            m_snippets.insert(row, snippets[row]);
        endInsertRows();
    }
    m_snippets = snippets; // the same elements, shared with the caller's list
    return false;
}

void ContentListModel::removeRowsAtIndexes(QList<int> rows) {
    // The runs need ascending rows without repeats: a row given twice would form two runs and take
    // the next snippet with it.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const QList<QPair<int, int>> removals = runs(rows);
    for (auto it = removals.crbegin(); it != removals.crend(); ++it) {
        // A run reaching outside the list is skipped whole, not trimmed.
        if (it->first < 0 || it->second >= m_snippets.size())
            continue;
        beginRemoveRows({}, it->first, it->second);
        m_snippets.remove(it->first, it->second - it->first + 1);
        endRemoveRows();
    }
}

void ContentListModel::moveRow(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= m_snippets.size() || to >= m_snippets.size())
        return;
    // Qt counts the destination before the move.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // Here `to` is the final row, unlike Qt's destination above. Moving row 1 to 3 in A, B, C, D
    // announces 4 and gives A, C, D, B.
    m_snippets.move(from, to);
    endMoveRows();
}

void ContentListModel::rowsChanged(const QList<int>& rows) {
    for (int row : rows)
        if (row >= 0 && row < m_snippets.size())
            emit dataChanged(index(row), index(row));
}

void ContentListModel::allRowsChanged() {
    if (!m_snippets.isEmpty())
        emit dataChanged(index(0), index(int(m_snippets.size()) - 1));
}

int ContentListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: by Qt's convention a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_snippets.size());
}

QVariant ContentListModel::data(const QModelIndex& index, int role) const {
    const QYSnippet::Ptr snippet = snippetAt(index.row());
    if (!snippet)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return snippet->title();
    return {};
}

Qt::ItemFlags ContentListModel::flags(const QModelIndex& index) const {
    // Rows can be dragged but do not accept drops.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled
                           : Qt::NoItemFlags;
}

QStringList ContentListModel::mimeTypes() const {
    return {QYSnippet::PasteboardType};
}

QMimeData* ContentListModel::mimeData(const QModelIndexList& indexes) const {
    // Every dragged snippet goes on the pasteboard (the sidebar moves or tags them all), the first
    // one's content as plain text for other applications.
    auto* data = new QMimeData();
    QList<QYSnippet::Ptr> snippets;
    for (const QModelIndex& index : indexes)
        if (const QYSnippet::Ptr snippet = snippetAt(index.row()))
            snippets.append(snippet);
    SnippetPasteboardItems::writeSnippets(*data, snippets);
    // The plain text comes from the first index passed in, which need not be the topmost row. It
    // is left out when that snippet has no fragment.
    if (!snippets.isEmpty())
        if (const QYSnippetPart::Ptr part = snippets.first()->fragmentAtIndex(0))
            data->setText(part->content());
    return data;
}
