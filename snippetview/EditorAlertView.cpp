/*
 * Shows a short message on a rounded panel and fades it through an opacity effect. showWith sets
 * the text, starts the fade-in and arms a single-shot timer; the timeout runs performHide, which
 * fades to 0 and then hides the widget. Both fades go through animateAlpha, which stops the
 * earlier one first so that two never drive the opacity together.
 */
#include "snippetview/EditorAlertView.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

EditorAlertView::EditorAlertView(QWidget* parent) : QWidget(parent) {
    doInit();
}

void EditorAlertView::doInit() {
    if (m_didInit)
        return;
    m_didInit = true;
    setObjectName(QStringLiteral("QYEditorAlertView"));
    // Clicks pass through to the widget underneath while the notice covers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_textLabel = new QLabel(this);
    m_textLabel->setWordWrap(true);
    m_textLabel->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 9);
    layout->addWidget(m_textLabel);
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &EditorAlertView::performHide);
    hide();
}

QString EditorAlertView::text() const {
    return m_textLabel->text();
}

double EditorAlertView::alpha() const {
    return m_opacity->opacity();
}

bool EditorAlertView::isHidePending() const {
    return m_hideTimer->isActive();
}

double EditorAlertView::displayTimeForMessage(const QString& message) {
    // Split at every single space: an empty message is one piece, two spaces make an empty one.
    const qsizetype words = message.split(QLatin1Char(' ')).size();
    // 5 pieces give 1.2 s, raised to 2; 10 give 2.4 s; 25 give 6 s, cut to 5.
    return std::clamp(double(words) * 60.0 / 250.0, 2.0, 5.0);
}

void EditorAlertView::animateAlpha(double to, std::function<void()> completion) {
    // A fade stopped before its end does not emit finished, so its completion is dropped with it.
    if (m_animation)
        m_animation->stop();
    auto* animation = new QPropertyAnimation(m_opacity, "opacity", this);
    animation->setDuration(int(fadeDuration * 1000));
    // With no start value the fade begins at the present opacity: a fade-out interrupted at 0.4
    // rises from 0.4 without a jump.
    animation->setEndValue(to);
    if (completion)
        connect(animation, &QPropertyAnimation::finished, this, std::move(completion));
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void EditorAlertView::showWith(const QString& message) {
    m_textLabel->setText(message);
    adjustSize();
    performShow();
    m_hideTimer->stop();
    m_hideTimer->start(int(displayTimeForMessage(message) * 1000));
}

void EditorAlertView::performShow() {
    show();
    raise();
    animateAlpha(1.0, nullptr);
}

void EditorAlertView::performHide() {
    QPointer<EditorAlertView> self(this);
    animateAlpha(0.0, [self] {
        // A message that arrived during the fade-out raised the alpha again: stay.
        if (self && self->alpha() == 0.0)
            self->hide();
    });
}

void EditorAlertView::reset() {
    // Timer and fade stop first; a running fade would go on writing the opacity set below.
    m_hideTimer->stop();
    if (m_animation)
        m_animation->stop();
    m_opacity->setOpacity(0);
    hide();
}

void EditorAlertView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    QColor background = palette().color(QPalette::Window);
    // This multiplies with the opacity effect, so the panel stays slightly see-through even at
    // alpha 1.
    background.setAlphaF(0.92);
    painter.fillPath(path, background);
}
