/*
 * Draws a search field with its own rounded background and two child buttons: an icon at the left
 * that lights up while there is text, and a clear button at the right that shows only then.
 * updateButtons() derives both buttons and the right text margin from the text, so they change
 * together. Edits by the user and clearField() also call m_controlTextDidChange; a setText() from
 * the program only updates the buttons. doInit() has to create the buttons first, because the
 * update and layout methods use them unchecked.
 */
#include "QuilleryKit/UI/Views/VibrantSearchField.h"

#include "QuilleryKit/UI/Views/SymbolImage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFrame>
#include <QToolButton>

namespace {

constexpr int ButtonSize = 18;
constexpr int ButtonEdgeInset = 4;
const QString FilterSymbol = QStringLiteral("line.horizontal.3.decrease.circle");
const QString LitFilterSymbol = QStringLiteral("line.horizontal.3.decrease.circle.fill");
const QString ClearSymbol = QStringLiteral("xmark.circle.fill");

// Lightness runs from 0 to 255, so the middle decides: a window grey of 127 counts as dark, 128 as
// light.
bool isDarkAppearance(const QWidget* widget) {
    return widget->palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

VibrantSearchField::VibrantSearchField(QWidget* parent) : QLineEdit(parent) {
    doInit();
}

void VibrantSearchField::doInit() {
    // A second run would add another pair of buttons and connect the signals twice.
    if (m_didInit)
        return;
    m_didInit = true;
    m_clearButton = new QToolButton(this);
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_clearButton->setIcon(SymbolImage::icon(ClearSymbol, palette().color(QPalette::PlaceholderText)));
    m_clearButton->setCursor(Qt::ArrowCursor);
    connect(m_clearButton, &QToolButton::clicked, this, [this] { clearField(m_clearButton); });

    m_statusIndicator = new QToolButton(this);
    m_statusIndicator->setObjectName(QStringLiteral("statusIndicator"));
    m_statusIndicator->setCheckable(true);
    m_statusIndicator->setText(QString());
    updateLitImage();

    for (QToolButton* button : {m_statusIndicator, m_clearButton}) {
        button->setAutoRaise(true);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        button->setFixedSize(ButtonSize, ButtonSize);
        button->setIconSize(QSize(14, 14));
        // Without focus of its own, a click on the clear button leaves the keyboard in the field.
        button->setFocusPolicy(Qt::NoFocus);
    }
    // The icon only shows the state; it is not a control.
    m_statusIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);

    QFont font = this->font();
    font.setPixelSize(12); // the system font of size 12 (the design's points are pixels here)
    setFont(font);
    setFrame(false);
    // The field draws its own background; the line edit draws none.
    QPalette own = palette();
    own.setColor(QPalette::Base, Qt::transparent);
    setPalette(own);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setTextMargins(CursorLeftInset, 0, CursorRightInsetWithClearButton, 0);
    setMinimumHeight(22);
    // textEdited comes only from the user's edits, so the callback stays silent when the program
    // sets the text. The buttons are updated first, so the callback finds them matching the text.
    connect(this, &QLineEdit::textEdited, this, [this] {
        updateButtons();
        if (m_controlTextDidChange)
            m_controlTextDidChange(this);
    });
    // textChanged also covers setText(). An edit therefore updates the buttons twice, which does
    // no harm as both runs set the same values.
    connect(this, &QLineEdit::textChanged, this, [this] { updateButtons(); });
    updateButtons();
    layoutButtons();
}

void VibrantSearchField::setTintColor(const std::optional<QColor>& color) {
    m_tintColor = color;
    updateLitImage();
}

void VibrantSearchField::updateLitImage() {
    // Without a tint the application's highlight colour lights the icon. It is read when the icon
    // is built, not at each paint.
    const QColor lit = m_tintColor.value_or(QApplication::palette().color(QPalette::Highlight));
    const QColor off = palette().color(QPalette::PlaceholderText);
    QIcon icon;
    const QPixmap offImage = SymbolImage::pixmap(FilterSymbol, 14, off, devicePixelRatioF());
    const QPixmap onImage = SymbolImage::pixmap(LitFilterSymbol, 14, lit, devicePixelRatioF());
    // The cell does not dim its image while the button is disabled: both states draw the same.
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        // The checked state set by updateButtons() picks between the two images: Off for an empty
        // field, On for one with text.
        icon.addPixmap(offImage, mode, QIcon::Off);
        icon.addPixmap(onImage, mode, QIcon::On);
    }
    m_statusIndicator->setIcon(icon);
    m_statusIndicator->setEnabled(false);
}

void VibrantSearchField::updateButtons() {
    const bool hasText = !text().isEmpty();
    m_clearButton->setEnabled(hasText);
    m_clearButton->setVisible(hasText);
    m_statusIndicator->setChecked(hasText);
    // While the clear button is hidden, the text gets a right margin that reserves no room for it.
    setTextMargins(CursorLeftInset, 0, hasText ? CursorRightInsetWithClearButton : TextRightInset, 0);
}

void VibrantSearchField::clearField(QObject*) {
    setText(QString());
    updateButtons();
    // setText() does not emit textEdited, so the callback is called by hand here. It runs even if
    // the field was already empty.
    if (m_controlTextDidChange)
        m_controlTextDidChange(this);
}

void VibrantSearchField::layoutButtons() {
    // A field of 200 × 22 puts the icon at (4, 2) and the clear button at (178, 2). The right-hand
    // place depends on the width, so each resize has to run this again.
    const int y = (height() - ButtonSize) / 2;
    m_statusIndicator->move(ButtonEdgeInset, y);
    m_clearButton->move(width() - ButtonEdgeInset - ButtonSize, y);
}

void VibrantSearchField::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    layoutButtons();
}

void VibrantSearchField::keyPressEvent(QKeyEvent* event) {
    // Escape is the clear button's key equivalent.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_clearButton->isVisible())
            clearField(m_clearButton);
        else
            event->ignore(); // nothing to clear: Escape goes on to the window
        return;
    }
    // Escape with a modifier also comes here; plain Escape never reaches the line edit.
    QLineEdit::keyPressEvent(event);
}

void VibrantSearchField::changeEvent(QEvent* event) {
    // The background depends on whether the window is active.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange)
        update();
    QLineEdit::changeEvent(event);
}

// An inactive window gets no fill. In an active one, a light field goes from faint black (alpha 10
// of 255) when idle to strong white (204) when focused or filled; a dark one goes from nothing to
// faint white (10).
QColor VibrantSearchField::backgroundColor() const {
    if (!window() || !window()->isActiveWindow())
        return Qt::transparent;
    const bool inUse = hasFocus() || !text().isEmpty();
    const bool dark = isDarkAppearance(this);
    if (inUse)
        return dark ? QColor(255, 255, 255, qRound(0.04 * 255)) : QColor(255, 255, 255, qRound(0.8 * 255));
    return dark ? QColor(Qt::transparent) : QColor(0, 0, 0, qRound(0.04 * 255));
}

void VibrantSearchField::paintEvent(QPaintEvent* event) {
    {
        // The block ends this painter before the base class opens its own on the same widget; two
        // may not be active at once. The background has to come first, or it would cover the text.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = rect();
        QPainterPath background;
        background.addRoundedRect(frame.adjusted(1.0, 1.0, -1.0, -1.0), CornerRadius, CornerRadius);
        painter.fillPath(background, backgroundColor());
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.1); // the quaternary label colour
        painter.setPen(QPen(border, 1.0));
        // The half-unit inset centres the one-unit line within the outermost row of units, so none
        // of it is cut off at the edge.
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), CornerRadius, CornerRadius);
    }
    // The text and the placeholder, without a frame or focus ring.
    QLineEdit::paintEvent(event);
}
