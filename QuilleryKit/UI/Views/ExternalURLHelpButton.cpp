/*
 * Turns a left press and its release into a request to open a help page. The press starts
 * tracking, the release ends it, and the button then hands itself to the shared launcher, carrying
 * its tag as a dynamic property.
 */
#include "QuilleryKit/UI/Views/ExternalURLHelpButton.h"

#include "QuilleryKit/AppShell/ExternalURLLauncher.h"

#include <QMouseEvent>

ExternalURLHelpButton::ExternalURLHelpButton(QWidget* parent) : QToolButton(parent) {
    setText(QStringLiteral("?"));
    setProperty(ExternalURLLauncher::HelpBezelProperty, true);
}

void ExternalURLHelpButton::setTag(int tag) {
    setProperty(ExternalURLLauncher::TagProperty, tag);
}

// A button whose tag was never set answers 0, because an invalid QVariant converts to 0.
int ExternalURLHelpButton::tag() const {
    return property(ExternalURLLauncher::TagProperty).toInt();
}

void ExternalURLHelpButton::mousePressEvent(QMouseEvent* event) {
    // The base class runs first because it sets the down state that isDown() reads.
    QToolButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_tracking = isDown();
}

void ExternalURLHelpButton::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the button lifts it, but the click still counts once its tracking ends.
    const bool tracked = m_tracking && event->button() == Qt::LeftButton;
    if (event->button() == Qt::LeftButton)
        m_tracking = false;
    QToolButton::mouseReleaseEvent(event);
    if (tracked)
        ExternalURLLauncher::shared().openWithTag(this);
}
