#pragma once

#include "library/QYSnippet.h"

#include <QStyledItemDelegate>

// The content of a snippet-list row, drawn by the list's delegate: title (with room for the
// orange pin mark of a pinned snippet), folder, date and a badge (the gist mark with the owner in
// its tool tip, else a paperclip for attachments). Two layouts: the regular one (57 points high)
// and the compact one (36). The row's separator and selection are drawn first.
class QYContentListTableCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    static inline const QString ContentListCellView = QStringLiteral("ContentListCellView");
    static inline const QString SimplifiedContentListCellView =
        QStringLiteral("SimplifiedContentListCellView");
    static constexpr int RowHeight = 57;
    static constexpr int CompactRowHeight = 36;

    // What a cell shows for a snippet.
    struct Content {
        QString title;
        QString category;
        QString date;
        QString dateToolTip;
        QString badgeSymbol; // "GitHub_Mark", "paperclip" or empty
        QString badgeToolTip;
        bool showsPin = false;
        // Leading space of the title: regular 16 with a pin else 0; compact 20 with a pin else 4.
        int titleLeadingSpace = 0;
        // Trailing space of the title: 20 with a badge, else 0.
        int titleTrailingSpace = 0;
    };
    static Content contentForSnippet(const QYSnippet& snippet, bool compact);

    explicit QYContentListTableCellView(QObject* parent = nullptr);
    void setCompact(bool compact) { m_compact = compact; }
    bool isCompact() const { return m_compact; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    bool m_compact = false;
};
