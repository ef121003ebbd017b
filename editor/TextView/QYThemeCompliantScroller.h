#pragma once

#include <QScrollBar>

#include <memory>

class Theme;

// The editor's scroll bar in the theme's colours: its slot takes the colour of the document
// behind it, and on a dark theme its knob is a light rounded bar. Linux has no overlay scroll
// bars to prefer, so it is always drawn in the legacy style.
class QYThemeCompliantScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit QYThemeCompliantScroller(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The theme drawn with: usedTheme() when set, else the current theme.
    std::shared_ptr<Theme> usedTheme() const { return m_usedTheme; }
    void setUsedTheme(std::shared_ptr<Theme> theme);
    std::shared_ptr<Theme> effectiveTheme() const;

    // The knob of a dark theme, from the knob's rectangle.
    static QRectF darkKnobRect(const QRectF& knob);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor slotColor() const;

    std::shared_ptr<Theme> m_usedTheme;
};
