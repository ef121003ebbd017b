#pragma once

#include <QStyledItemDelegate>

class QYMenubarSnippetListModel;
class QYMenubarTableView;

// Draws one row of the assistant's list: the rounded selection (emphasized while neither a
// preview nor the search completion is open), the pin of a pinned snippet in orange, the title
// (20 points in for a pinned snippet, 4 otherwise), and in the regular size the folder and the
// date on a second line; in the compact size the date follows the title.
class QYMenubarTableCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    QYMenubarTableCellView(const QYMenubarSnippetListModel& model, QYMenubarTableView& table);

    static constexpr int CompactRowHeight = 32;
    static constexpr int RegularRowHeight = 48;
    void setCompact(bool compact) { m_compact = compact; }
    bool compact() const { return m_compact; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const QYMenubarSnippetListModel& m_model;
    QYMenubarTableView& m_table;
    bool m_compact = false;
};
