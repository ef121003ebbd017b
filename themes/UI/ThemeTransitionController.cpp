/*
 * Plays the fade in three passes. The first makes an overlay with a snapshot for each visible
 * candidate window, the second shows the overlays at zero opacity, and the third makes them opaque
 * and starts their fades in one parallel group. All snapshots are thus taken before any overlay of
 * the same run is shown, so none is captured in another's picture. When the group finishes, its
 * overlays leave m_transitionWindows and are deleted. install() connects this to the manager
 * through a callback.
 */
#include "themes/UI/ThemeTransitionController.h"

#include "QuilleryKit/Environment/ReducedMotion.h"
#include "themes/SystemAppearance.h"
#include "themes/ThemeManager.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHash>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWindow>

namespace {

QEasingCurve easeInEaseOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The curve starts at (0, 0); the last point is its end, which must be (1, 1) for the
    // animation to reach its end value.
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

ThemeTransitionController::ThemeTransitionController(QObject* parent) : QObject(parent) {}

ThemeTransitionController* ThemeTransitionController::install(ThemeManager& manager) {
    auto* controller = new ThemeTransitionController(&manager);
    // The manager keeps the callback, so the callback holds a guarded pointer and does nothing
    // once the controller is destroyed.
    QPointer<ThemeTransitionController> guard(controller);
    manager.setTransitionPlayer([guard] {
        if (guard)
            guard->playThemeTransition();
    });
    return controller;
}

// Matches by class name through the meta-object, so subclasses count too, and renaming either
// class means changing its string here.
bool ThemeTransitionController::isTransitionCandidate(const QWidget* window) {
    return window && window->isWindow() &&
           (window->inherits("MainAppWindow") || window->inherits("QYStandaloneSnippetWindow"));
}

QSet<QWidget*> ThemeTransitionController::themeTransitionWindows() const {
    return m_transitionWindows;
}

QWidget* ThemeTransitionController::makeTransitionWindow(QWidget* window) {
    auto* transition =
        new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                 Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    transition->setObjectName(QStringLiteral("ThemeTransitionWindow"));
    transition->setAttribute(Qt::WA_TranslucentBackground);
    transition->setAttribute(Qt::WA_ShowWithoutActivating);
    transition->setAttribute(Qt::WA_TransparentForMouseEvents);
    transition->setGeometry(window->geometry());

    // What the window system shows for that window now: the old theme, since the listeners have
    // only asked for a repaint so far.
    QPixmap snapshot;
    // Without a screen, or when the grab yields a null pixmap, no label is added and the overlay
    // stays empty.
    if (QScreen* screen = window->screen())
        snapshot = screen->grabWindow(window->winId());
    if (!snapshot.isNull()) {
        auto* image = new QLabel(transition);
        image->setPixmap(snapshot);
        // Sized in logical units: a 1600×1200 pixel grab at a device pixel ratio of 2 fills
        // 800×600.
        image->setGeometry(QRect(QPoint(0, 0), snapshot.deviceIndependentSize().toSize()));
    }
    return transition;
}

void ThemeTransitionController::playThemeTransition() {
    // The portal's live answer first; the desktop's stored settings otherwise.
    if (SystemAppearance::shared().reduceMotion() || desktopPrefersReducedMotion())
        return;

    QHash<WId, QWidget*> byWindow;
    QList<QWidget*> run;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // internalWinId() is 0 for a widget without a native window and, unlike winId(), does not
        // create one.
        if (!isTransitionCandidate(window) || !window->isVisible() || window->internalWinId() == 0)
            continue;
        QWidget* transition = makeTransitionWindow(window);
        byWindow.insert(window->internalWinId(), transition);
        run.append(transition);
        m_transitionWindows.insert(transition);
    }
    if (run.isEmpty())
        return;

    // Goes through window ids rather than pointers, so a window destroyed since the first pass is
    // noticed instead of dereferenced.
    for (auto it = byWindow.constBegin(); it != byWindow.constEnd(); ++it) {
        QWidget* transition = it.value();
        transition->setWindowOpacity(0);
        QWidget* window = QWidget::find(it.key());
        if (!window)
            continue; // gone meanwhile: its transition window is animated and removed unseen
        // Called for its side effect: it creates the native window, without which windowHandle()
        // would be null and no transient parent could be set.
        transition->winId();
        if (transition->windowHandle() && window->windowHandle())
            transition->windowHandle()->setTransientParent(window->windowHandle());
        transition->show();
        transition->raise();
    }

    auto* group = new QParallelAnimationGroup(this);
    for (QWidget* transition : run) {
        transition->setWindowOpacity(1);
        auto* fade = new QPropertyAnimation(transition, "windowOpacity", group);
        fade->setDuration(kDurationMilliseconds);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setEasingCurve(easeInEaseOut());
        group->addAnimation(fade);
    }
    // The list is captured by value, so each run cleans up just its own overlays, even if another
    // transition starts before this one ends.
    connect(group, &QParallelAnimationGroup::finished, this, [this, group, run] {
        for (QWidget* transition : run) {
            m_transitionWindows.remove(transition);
            transition->hide();
            transition->deleteLater();
        }
        group->deleteLater();
    });
    group->start();
}
