#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <utility>

class MenubarPanelBorderOverlayView;

// The panel's content view: a rounded body with a small pointed arrow at the status item, filled
// with the theme's assistant background. The arrow sits on the top edge, or on the bottom edge
// when the panel opens above a tray at the bottom of the screen.
//
// Main thread.
class QYMenubarPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr double ArrowHeight = 5;
    static constexpr double ArrowCurveHeight = 8;
    static constexpr double CornerRadius = 14;
    static constexpr double BottomBandHeight = 28;
    // The band between the window's edge and the body's edge that the arrow takes.
    static constexpr double ArrowMargin = ArrowHeight + ArrowCurveHeight;

    explicit QYMenubarPanelView(QWidget* parent = nullptr);

    double arrowPosition() const { return m_arrowPosition; }
    // Stores the tip's x and drops the outline, only when it changes.
    void setArrowPosition(double position);
    bool arrowAtBottom() const { return m_arrowAtBottom; }
    void setArrowAtBottom(bool bottom);
    void invalidatePath() { m_bodyPath.reset(); }
    bool hasBodyPath() const { return m_bodyPath.has_value(); }

    // The full outline and the bottom band in `rect`, inset by one device pixel (1 / pixelRatio).
    // With the arrow at the bottom the outline is mirrored top to bottom and the band is the
    // body's lowest 28 points above the arrow.
    static std::pair<QPainterPath, QPainterPath> calculatePaths(const QRectF& rect, double arrowPosition,
                                                                double pixelRatio, bool arrowAtBottom = false);
    std::pair<QPainterPath, QPainterPath> calculatePathsInRect(const QRectF& rect) const;

    // Applies the theme: no wallpaper tint here; the outline is drawn again.
    void setUpUserInterface();
    MenubarPanelBorderOverlayView* overlayView() const { return m_overlayView; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<QPainterPath> m_bodyPath;
    MenubarPanelBorderOverlayView* m_overlayView = nullptr;
    double m_arrowPosition = 0;
    bool m_arrowAtBottom = false;
};
