#pragma once

#include <QSplitter>

// A split view whose dividers are drawn in the current theme's section divider colour (the main
// window's split between the sidebar, the snippet list and the snippet view).
class QYSplitView : public QSplitter {
    Q_OBJECT
public:
    static constexpr int dividerThickness = 1;
    explicit QYSplitView(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    static QColor dividerColor();

protected:
    QSplitterHandle* createHandle() override;
};
