/*
 * Shows and hides the completion pop-up without activating it, and announces each step by signals.
 * open() makes the window visible at full opacity, while fadeOut() animates the opacity to zero
 * and ends in closeWindow(). The fading flag ties these together: it makes the window inactive as
 * soon as a fade starts, and open() clears it to cancel the close.
 */
#include "search/UI/QYSearchCompletionWindow.h"

#include "QuilleryKit/Environment/Environment.h"

#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>

QYSearchCompletionWindow::QYSearchCompletionWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("QYSearchCompletionWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

void QYSearchCompletionWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Round the corners without relying on a compositor for transparency.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void QYSearchCompletionWindow::open() {
    m_isFadingOut = false;
    if (m_fade)
        m_fade->stop();
    // A fade that was stopped or has finished leaves the opacity where it ended, so it is restored
    // before showing.
    setWindowOpacity(1.0);
    emit QYSearchCompletionWindowWillOpenNotification(this);
    show();
    raise();
}

void QYSearchCompletionWindow::closeWindow() {
    m_isFadingOut = false;
    if (m_fade)
        m_fade->stop();
    // A window already hidden skips the will-close signal, but did-close is still sent.
    if (isVisible()) {
        emit windowWillClose(this);
        hide();
    }
    emit QYSearchCompletionWindowDidCloseNotification(this);
}

void QYSearchCompletionWindow::fadeOut() {
    if (!isVisible() || m_isFadingOut)
        return;
    m_isFadingOut = true;
    const double duration = Environment::windowFadeOutDuration();
    if (duration <= 0) {
        closeWindow();
        return;
    }
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    // The duration is in seconds and the animation takes milliseconds: 0.25 becomes 250.
    fade->setDuration(int(duration * 1000));
    fade->setEasingCurve(QEasingCurve::InQuad);
    fade->setEndValue(0.0);
    QPointer<QYSearchCompletionWindow> self(this);
    connect(fade, &QPropertyAnimation::finished, this, [self] {
        // An open() during the fade cleared the flag: the window stays.
        if (self && self->m_isFadingOut)
            self->closeWindow();
    });
    m_fade = fade;
    // The animation deletes itself once stopped; m_fade is a QPointer and then turns null, which
    // the tests in open() and closeWindow() rely on.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
