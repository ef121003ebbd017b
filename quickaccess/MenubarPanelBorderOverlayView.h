#pragma once

#include <QPainterPath>
#include <QWidget>

#include <optional>

// Drawn over the panel's body and under its controls: the toolbar band at the bottom, and on a
// dark theme a faint white outline around the body and its arrow. Lets the mouse through.
class MenubarPanelBorderOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit MenubarPanelBorderOverlayView(QWidget* parent = nullptr);

    std::optional<QPainterPath> fullPath;
    std::optional<QPainterPath> bottomPath;

protected:
    void paintEvent(QPaintEvent* event) override;
};
