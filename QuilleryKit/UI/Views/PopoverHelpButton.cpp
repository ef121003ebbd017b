/*
 * Shows a help text in a popup placed against one edge of the button, then reports the event
 * through a hook shared by all these buttons. A click leads to showHelpPopover(), which makes the
 * popup on first use and works out its place again on each show.
 */
#include "QuilleryKit/UI/Views/PopoverHelpButton.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace {
PopoverHelpButton::EventTracker& tracker() {
    static PopoverHelpButton::EventTracker hook;
    return hook;
}
} // namespace

PopoverHelpButton::PopoverHelpButton(QWidget* parent) : QToolButton(parent) {
    setText(QStringLiteral("?"));
    setAutoRaise(false);
    connect(this, &QToolButton::clicked, this, &PopoverHelpButton::showHelpPopover);
}

void PopoverHelpButton::setEventTracker(EventTracker hook) {
    tracker() = std::move(hook);
}

// The help text and width are read here, so the popup shows them as they were at the first show.
// The button is its parent and destroys it.
QFrame* PopoverHelpButton::makePopover() {
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(10, 8, 10, 8);
    auto* label = new QLabel(m_helpText, popover);
    label->setWordWrap(true);
    label->setFixedWidth(int(m_width));
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    return popover;
}

void PopoverHelpButton::showHelpPopover() {
    if (!m_popover)
        m_popover = makePopover();
    m_popover->adjustSize();
    const QSize size = m_popover->sizeHint();
    QPoint origin;
    // Positions are in the button's coordinates, where y grows downwards. For a 20 × 20 button and
    // a 270 × 60 popup, MaxX gives (20, -20), MaxY (-125, -60) and the default (-125, 20). The
    // default takes MinY and any number outside the enum.
    switch (m_edge) {
    case MinX:
        origin = QPoint(-size.width(), (height() - size.height()) / 2);
        break;
    case MaxX:
        origin = QPoint(width(), (height() - size.height()) / 2);
        break;
    case MaxY:
        origin = QPoint((width() - size.width()) / 2, -size.height());
        break;
    default:
        origin = QPoint((width() - size.width()) / 2, height());
        break;
    }
    m_popover->move(mapToGlobal(origin));
    m_popover->show();
    if (!m_eventName.isEmpty() && tracker())
        tracker()(QStringLiteral("Show Help Popover"), m_eventName);
}
