#pragma once

#include <QLinearGradient>
#include <QWidget>

#include <optional>

// The faint shade along the sidebar's edge: transparent at its left edge, black at alpha 0.02 at
// its right edge. Shown for light themes only. Lets mouse events through.
class SidebarShadowView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarShadowView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QLinearGradient> m_gradient; // made on first use
};
