#pragma once

#include <QFont>
#include <QStyledItemDelegate>

class QYSearchCompletionTableView;

// Draws the rows of the completion list: a group title, a separator line, or a filter's title
// with its snippet count at the right. Also gives the fonts and spacing by which the window
// controller makes the window wide enough for every filter.
class QYSearchCompletionTableCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The model's roles: the row kind, and the count text of a filter row (the title is the
    // display role).
    enum Role { KindRole = Qt::UserRole + 1, CountRole };
    enum Kind { GroupRow = 0, SeperatorRow = 1, ContentRow = 2 };

    static constexpr int GroupRowHeight = 22;
    static constexpr int SeperatorRowHeight = 13;
    static constexpr int ContentRowHeight = 22;

    explicit QYSearchCompletionTableCellView(QYSearchCompletionTableView* tableView);

    // The system font at the system size, for the filter title and for its count.
    static QFont titleAttributes();
    static QFont countAttributes();
    static qreal extraSpacingRequired() { return 24.0; }
    static int heightOfRowKind(int kind);

    // The title and count colours of a filter row, highlighted or not.
    static QColor itemTitleColor(bool highlighted);
    static QColor itemCountColor(bool highlighted);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QYSearchCompletionTableView* m_tableView;
};
