#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <limits>

class QLineEdit;
class QMenu;
class QYPartSelectorDelegate;

// The strip of fragment tabs above the editor: one row, one column per fragment, painted like a
// segmented control. The active fragment's segment is painted in the active colours, the one under
// the pointer is lit, a click switches fragments, a double click renames in place and a right
// click opens the fragments' context menu. It holds no fragment data: everything comes from its
// delegate.
class QYPartSelectorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumColumnWidth = 120;
    static constexpr int intercellSpacing = 3;
    static constexpr int defaultRowHeight = 27;

    explicit QYPartSelectorView(QWidget* parent = nullptr);

    QYPartSelectorDelegate* partSelectorDelegate() const { return m_delegate; }
    void setPartSelectorDelegate(QYPartSelectorDelegate* delegate) { m_delegate = delegate; }

    // The number of fragments may have changed: columns are added or removed (an unchanged count
    // changes nothing, widths included) and shared out evenly.
    void noteNumberOfPartsChanged();
    void distributeColumnsApproximately();
    void updateStyles() { update(); }
    // Scrolls the strip (inside its scroll area) so that the column is wholly visible.
    void scrollColumnToVisible(qint64 column);
    void beginEditingPartAtIndex(qint64 index);
    void abortEditing();
    bool isEditing() const;
    QLineEdit* fieldEditor() const { return m_editor; }

    qint64 numberOfColumns() const { return m_columnWidths.size(); }
    QList<int> columnWidths() const { return m_columnWidths; }
    QRect rectOfColumn(qint64 column) const;
    qint64 columnAtPoint(const QPoint& point) const;
    // The column the context menu was opened on; -1 when none.
    qint64 clickedColumn() const { return m_clickedColumn; }
    qint64 columnWithMouseOver() const { return m_columnWithMouseOver; }
    void setColumnWithMouseOver(qint64 column);
    double rowHeight() const;
    // The width the columns share: the visible width of the strip.
    int visibleWidth() const;

    QColor activeSegmentBackgroundColor() const { return m_activeBackground; }
    void setActiveSegmentBackgroundColor(const QColor& color) { m_activeBackground = color; }
    QColor inactiveSegmentBackgroundColor() const { return m_inactiveBackground; }
    void setInactiveSegmentBackgroundColor(const QColor& color) { m_inactiveBackground = color; }
    QColor mouseOverInactiveSegmentBackgroundColor() const { return m_mouseOverBackground; }
    void setMouseOverInactiveSegmentBackgroundColor(const QColor& color) { m_mouseOverBackground = color; }
    QColor activeSegmentTextColor() const { return m_activeText; }
    void setActiveSegmentTextColor(const QColor& color);
    QColor inactiveSegmentTextColor() const { return m_inactiveText; }
    void setInactiveSegmentTextColor(const QColor& color);

    // The widths of `count` columns sharing `width`: each gets width / count less the spacing, at
    // least the minimum; the last takes whatever remains.
    static QList<int> distributedColumnWidths(int width, qint64 count, int spacing = intercellSpacing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void endEditing(bool commit);

    QYPartSelectorDelegate* m_delegate = nullptr;
    QList<int> m_columnWidths;
    QPointer<QMenu> m_menu;
    bool m_menuAsked = false;
    QLineEdit* m_editor = nullptr;
    qint64 m_editingColumn = -1;
    qint64 m_clickedColumn = -1;
    qint64 m_columnWithMouseOver = std::numeric_limits<qint64>::max();
    QColor m_activeBackground = Qt::white;
    QColor m_inactiveBackground = Qt::white;
    QColor m_mouseOverBackground;
    QColor m_activeText = Qt::black;
    QColor m_inactiveText = Qt::black;
};
