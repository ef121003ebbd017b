#pragma once

#include "library/QYCategoryNode.h"

#include <QStyledItemDelegate>

class QYSidebarViewController;

// The content of a sidebar row, drawn by the outline's delegate: a section title in small
// capitals, or the node's icon (tinted with the theme's accent when the theme asks for it),
// title and, for tags, the number of snippets carrying it. Colours are read from the current
// theme at draw time, so a theme change needs only a redraw.
class QYOutlineCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The identifiers of the three kinds of cell.
    static inline const QString GroupCell = QStringLiteral("GroupCell");
    static inline const QString TagCell = QStringLiteral("TagCell");
    static inline const QString ImageAndTextCell = QStringLiteral("ImageAndTextCell");

    explicit QYOutlineCellView(QYSidebarViewController* controller, QObject* parent = nullptr);

    // The symbol a node shows: its own (chosen in the icon picker, or a shortcut's target's) when
    // the image set has it, else the one of its kind; none for section headers.
    static QString symbolNameForNode(const QYCategoryNode& node);
    // The text of the count field: the count for tags and tag shortcuts that have one (≥ 0); empty
    // for every other node.
    static QString countText(const QYCategoryNode& node, qint64 count);
    // "GroupCell", "TagCell" or "ImageAndTextCell".
    static QString cellIdentifierForNode(const QYCategoryNode& node);
    // Leading space of a section title: 4 with nested folders in the library, else 2.
    static int groupTitleLeadingSpace(bool hasNestedFolders) { return hasNestedFolders ? 4 : 2; }
    // Room right of a title with no count: the selection box's inset from the row's end and a
    // margin inside the box.
    static constexpr int titleTrailingSpace = 10 + 6;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Inline renaming: the title field of the row becomes editable; ending it (Return or leaving
    // the field) hands the text to controlTextDidEndEditing, Escape keeps the old title.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    enum class RenameOutcome { Unchanged, Refused, DuplicateTag, Renamed };
    // The end of an inline rename of the node to `newTitle`: empty names and nodes that cannot be
    // renamed keep the old title; a tag may not take the name of another tag (ignoring case and
    // accents); otherwise the node takes the title and the controller is told.
    static RenameOutcome controlTextDidEndEditing(const QYCategoryNode::Ptr& node, const QString& newTitle,
                                                  QYSidebarViewController* controller);

private:
    QYSidebarViewController* m_controller;
};
