#pragma once

#include <QPainterPath>
#include <QWidget>

#include <optional>

// The rounded body of the completion window. On a dark theme a faint white outline sets the
// window off from the dark window below it.
class QYSearchCompletionBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit QYSearchCompletionBackgroundView(QWidget* parent = nullptr);

    // The outline: the bounds inset by half a point, with the window's corner radius. Made on
    // first use after each resize.
    QPainterPath path();
    // Whether the outline is drawn (the current theme is dark).
    static bool drawsOutline();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<QPainterPath> m_path;
    QSize m_pathSize;
};
