#pragma once

#include <QColor>
#include <QRectF>

#include <functional>

class QPainter;

// The drawing of the toolbar buttons: a rounded fill behind the button while the pointer is over
// it (or while a button marked for it is on), faint white on a dark theme and faint black on a
// light one, a little stronger while pressed; and the small arrow of buttons that open a menu
// when held.
//
// Whether the current theme is dark is asked of a provider the application sets at launch (the
// theme manager lives above this library); without one the theme counts as light.
namespace ToolbarButtonCell {

inline constexpr double defaultCornerRadius = 6.0;

void setDarkThemeProvider(std::function<bool()> provider);
bool isDarkTheme();

// The fill for the theme and the pressed state.
QColor bezelColor(bool dark, bool highlighted);
void drawBezel(QPainter& painter, const QRectF& frame, bool highlighted, double cornerRadius);

} // namespace ToolbarButtonCell

namespace ToolbarDelayedPulldownButtonCell {

// The tint of the hover arrow for the theme.
QColor arrowColor(bool dark);
// Where the 6 × 6 arrow goes in a frame: (width − 8, height − 10) from its origin.
QRectF arrowRect(const QRectF& frame);
// Draws the bezel and, while the pointer is over an enabled button, the arrow.
void drawBezel(QPainter& painter, const QRectF& frame, bool highlighted, double cornerRadius,
               bool mouseInArea, bool enabled);

} // namespace ToolbarDelayedPulldownButtonCell
