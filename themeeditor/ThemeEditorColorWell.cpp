/*
 * Paints a button that shows a colour, in a framed or a compact ringed style, and has the buttons
 * share one colour dialog. A click records the button as the active one and opens the dialog for
 * it; a confirmed colour goes to whichever button is active at that moment, which stores it and
 * signals the change. The dialog and the active button sit in guarded static pointers, so either
 * can be destroyed without leaving a dangling reference. Both ring and frame colours depend on
 * that active state, so a change of it is followed by a repaint.
 */
#include "themeeditor/ThemeEditorColorWell.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "themes/SystemAppearance.h"

#include <QColorDialog>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleOptionFrame>

namespace {

// activate() gives the dialog a window as parent, so it dies with that window. The guarded pointer
// then turns null and sharedColorDialog() makes a new dialog on the next use.
QPointer<QColorDialog>& sharedDialog() {
    static QPointer<QColorDialog> dialog;
    return dialog;
}

QPointer<ThemeEditorColorWell>& activeWell() {
    static QPointer<ThemeEditorColorWell> well;
    return well;
}

QColor gray(double white) {
    return QColor::fromRgbF(float(white), float(white), float(white), 1.0f);
}

// A checkerboard under translucent colours, so that transparency shows.
void fillSwatch(QPainter& painter, const QRectF& rect, const QColor& color) {
    if (color.isValid() && color.alphaF() < 1.0) {
        painter.fillRect(rect, Qt::white);
        const qreal cell = 4;
        // Cells whose column and row numbers add up to an even number turn grey: offset (0, 0)
        // gives 0 and is grey, (4, 0) gives 1 and stays white, (4, 4) gives 2 and is grey.
        // Clipping keeps the last cells inside the swatch.
        for (qreal y = rect.top(); y < rect.bottom(); y += cell)
            for (qreal x = rect.left(); x < rect.right(); x += cell)
                if (int((x - rect.left()) / cell + (y - rect.top()) / cell) % 2 == 0)
                    painter.fillRect(QRectF(x, y, cell, cell).intersected(rect), QColor(0xcc, 0xcc, 0xcc));
    }
    if (color.isValid())
        painter.fillRect(rect, color);
}

} // namespace

ThemeEditorColorWell::ThemeEditorColorWell(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &ThemeEditorColorWell::activate);
}

ThemeEditorColorWell::~ThemeEditorColorWell() = default;

// No valueChanged() comes from here, so an editor can load a colour without it passing for the
// user's choice.
void ThemeEditorColorWell::setColor(const ThemeColor& color) {
    m_color = color;
    const QColor shown = color.toQColor();
    setToolTip(color.hexadecimalString().value_or(color.description()));
    setAccessibleDescription(shown.isValid() ? shown.name(QColor::HexArgb) : QString());
    update();
}

void ThemeEditorColorWell::setUseMiniStyle(bool mini) {
    m_useMiniStyle = mini;
    update();
}

void ThemeEditorColorWell::setBorderWidth(double width) {
    m_borderWidth = width;
    update();
}

void ThemeEditorColorWell::refreshColorsForAppearance() {
    // The look of the window the well is drawn in: a dark theme's, even on a light desktop.
    const bool dark = SystemAppearance::shared().isWindowAppearanceDark();
    const QString name = dark ? QStringLiteral("darkAqua") : QStringLiteral("aqua");
    // The name is empty until the first call, so that call computes the colours; later calls
    // return here until the appearance changes.
    if (name == m_appearanceName)
        return;
    if (dark) {
        m_outer = gray(50 / 255.0);
        m_fillTop = gray(21 / 255.0);
        m_fillBottom = gray(28 / 255.0);
        m_fillActive = gray(96 / 255.0);
        m_inner = gray(118 / 255.0);
    } else {
        m_outer = gray(0.69);
        m_fillTop = gray(0.89);
        m_fillBottom = gray(0.97);
        m_fillActive = gray(0.70);
        m_inner = gray(0.54);
    }
    m_appearanceName = name;
}

QRectF ThemeEditorColorWell::swatchRect() const {
    const QRectF bounds = QRectF(rect());
    if (m_useMiniStyle) {
        // Outer ring, fill ring and inner ring add up as in paintEvent(), and the two must stay in
        // step. With the default width of 3 the inset is 5, so a 40 by 20 well has a 30 by 10
        // swatch.
        const qreal inset = 1 + m_borderWidth + 1;
        return bounds.adjusted(inset, inset, -inset, -inset);
    }
    return bounds.adjusted(5, 5, -5, -5);
}

bool ThemeEditorColorWell::isActive() const {
    return activeWell() == this && sharedDialog() && sharedDialog()->isVisible();
}

QColorDialog* ThemeEditorColorWell::sharedColorDialog() {
    QPointer<QColorDialog>& dialog = sharedDialog();
    if (!dialog) {
        dialog = new QColorDialog();
        dialog->setObjectName(QStringLiteral("ThemeEditorColorDialog"));
        dialog->setWindowTitle(QYLocalizedString("Colors"));
        dialog->setAccessibleName(QYLocalizedString("Colors"));
        // The dialog is the context of both connections: they are made once with it and end with
        // it, while the target well is looked up each time.
        QObject::connect(dialog, &QColorDialog::colorSelected, dialog, [](const QColor& color) {
            if (ThemeEditorColorWell* well = activeWell())
                well->takeColorFromDialog(color);
        });
        QObject::connect(dialog, &QDialog::finished, dialog, [] {
            if (ThemeEditorColorWell* well = activeWell()) {
                activeWell() = nullptr;
                well->update();
            }
        });
    }
    return dialog;
}

void ThemeEditorColorWell::activate() {
    QColorDialog* dialog = sharedColorDialog();
    // update() only schedules a paint, so the earlier well is drawn after the next statement has
    // made it inactive.
    if (activeWell() && activeWell() != this)
        activeWell()->update();
    activeWell() = this;
    // The opacity control follows the well; the dialog reports a colour only on confirmation.
    dialog->setOption(QColorDialog::ShowAlphaChannel, m_allowsTransparency);
    const QColor current = m_color.toQColor();
    if (current.isValid())
        dialog->setCurrentColor(current);
    // Window modality blocks the parent window, so the dialog has to belong to the window of this
    // well. Changing the parent hides a widget, and open() below shows it again.
    if (dialog->parentWidget() != window()) {
        const bool wasVisible = dialog->isVisible();
        dialog->setParent(window(), Qt::Dialog);
        if (wasVisible)
            dialog->hide();
    }
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    update();
}

void ThemeEditorColorWell::takeColorFromDialog(const QColor& color) {
    QColor chosen = color;
    // The dialog's alpha is overridden here as well, so a well without transparency stores an
    // opaque colour whatever it is handed.
    if (!m_allowsTransparency)
        chosen.setAlphaF(1.0f);
    setColor(ThemeColor::fromQColor(chosen));
    emit valueChanged();
}

QSize ThemeEditorColorWell::sizeHint() const {
    return m_useMiniStyle ? QSize(40, 20) : QSize(52, 26);
}

void ThemeEditorColorWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds = QRectF(rect());
    if (m_useMiniStyle) {
        // Checking on every paint is enough to follow an appearance change, with no connection to
        // a signal.
        refreshColorsForAppearance();
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.fillRect(bounds, m_outer);
        const QRectF r1 = bounds.adjusted(1, 1, -1, -1);
        if (isActive()) {
            painter.fillRect(r1, m_fillActive);
        } else {
            QLinearGradient gradient(r1.topLeft(), r1.bottomLeft());
            gradient.setColorAt(0, m_fillTop);
            gradient.setColorAt(1, m_fillBottom);
            painter.fillRect(r1, gradient);
        }
        const QRectF r2 = r1.adjusted(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
        painter.fillRect(r2, m_inner);
        fillSwatch(painter, r2.adjusted(1, 1, -1, -1), m_color.toQColor());
        return;
    }
    // The plain well: a raised frame with the swatch inset in it.
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.state |= isDown() || isActive() ? QStyle::State_Sunken : QStyle::State_Raised;
    frame.lineWidth = 1;
    frame.frameShape = QFrame::StyledPanel;
    style()->drawPrimitive(QStyle::PE_FrameButtonBevel, &frame, &painter, this);
    painter.setPen(palette().color(QPalette::Mid));
    fillSwatch(painter, swatchRect(), m_color.toQColor());
    // A one-pixel pen draws the right and bottom lines just outside the rectangle's size, hence
    // the one pixel less on both sides.
    painter.drawRect(swatchRect().adjusted(0, 0, -1, -1));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawRect(bounds.adjusted(1, 1, -2, -2));
    }
}
