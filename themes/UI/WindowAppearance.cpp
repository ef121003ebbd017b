#include "themes/UI/WindowAppearance.h"

#include "themes/SystemAppearance.h"
#include "themes/ThemeManager.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleOption>

namespace {

// The application's style, with one change for dark windows: the style draws the outlines of check
// boxes and radio buttons a shade darker than the window, which on a dark window leaves an
// unchecked box all but invisible. There they take a shade lighter than the window instead.
class WindowAppearanceStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if ((element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) && option &&
            option->palette.color(QPalette::Window).lightnessF() < 0.5) {
            // The outline is the window colour's darker(140) shade: give the indicator a window
            // colour whose darker shade is this light grey.
            const QColor outline(0x8c, 0x8c, 0x90);
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                QStyleOptionButton copy(*button);
                copy.palette.setColor(QPalette::Window, outline.lighter(140));
                QProxyStyle::drawPrimitive(element, &copy, painter, widget);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

QPalette WindowAppearance::palette(bool dark) {
    if (!dark)
        return QApplication::style()->standardPalette();
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2d);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor text(0xe6, 0xe6, 0xe6);
    const QColor disabled(0x80, 0x80, 0x80);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x65, 0xca));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    palette.setColor(QPalette::Link, QColor(0x41, 0x9c, 0xff));
    palette.setColor(QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xf0));
    // Every role is set, since a palette starts as a copy of the application's, which may be light.
    palette.setColor(QPalette::Light, QColor(0x5a, 0x5a, 0x5e));
    palette.setColor(QPalette::Midlight, QColor(0x46, 0x46, 0x4a));
    palette.setColor(QPalette::Mid, QColor(0x3a, 0x3a, 0x3d));
    palette.setColor(QPalette::Dark, QColor(0x16, 0x16, 0x18));
    palette.setColor(QPalette::Shadow, Qt::black);
    return palette;
}

void WindowAppearance::apply(bool dark) {
    SystemAppearance& appearance = SystemAppearance::shared();
    appearance.setWindowAppearance(dark);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (dark == appearance.isDesktopPaletteDark()) {
        // The desktop's palette has the look: follow it (and its changes) again.
        appearance.setApplicationPaletteIsOwn(false);
        QApplication::setPalette(QPalette());
    } else {
        appearance.setApplicationPaletteIsOwn(true);
        QApplication::setPalette(palette(dark));
    }
    // The windows learn of the new palette through posted events; deliver them now, so that the
    // listeners of the theme change already find every window in the new look.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
}

void WindowAppearance::install(ThemeManager& manager) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) &&
        !dynamic_cast<WindowAppearanceStyle*>(QApplication::style()))
        QApplication::setStyle(new WindowAppearanceStyle(QApplication::style()->name()));
    manager.setAppearanceApplier([](bool dark) { apply(dark); });
    manager.applyCurrentAppearance();
}
