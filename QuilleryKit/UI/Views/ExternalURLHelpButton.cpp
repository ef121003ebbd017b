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

int ExternalURLHelpButton::tag() const {
    return property(ExternalURLLauncher::TagProperty).toInt();
}

void ExternalURLHelpButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool pressed = isDown();
    QToolButton::mouseReleaseEvent(event);
    if (pressed && event->button() == Qt::LeftButton)
        ExternalURLLauncher::shared().openWithTag(this);
}
