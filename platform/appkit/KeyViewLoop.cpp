/*
 * Computes the Tab order from the widgets' current places each time it is asked, so no list is
 * kept that could go stale. A recursive walk collects the visible widgets that take Tab focus, and
 * the moves find the entry holding the focus, step from it with wrap-around and set the focus with
 * a Tab or Backtab reason. The variant with an explicit order uses the caller's list instead of
 * the walk.
 */
#include "platform/appkit/KeyViewLoop.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace platform {
namespace {

// Where the focus of a widget really goes.
QWidget* focusTarget(QWidget* widget) {
    while (widget && widget->focusProxy())
        widget = widget->focusProxy();
    return widget;
}

// The policy and state of the proxy decide, not the widget's own.
bool takesTabFocus(QWidget* widget) {
    QWidget* target = focusTarget(widget);
    return target && (target->focusPolicy() & Qt::TabFocus) && target->isEnabled() && target->isVisible();
}

void collect(QWidget* parent, QList<QWidget*>& views) {
    QList<QWidget*> children;
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && child->isVisible())
            children.append(child);
    }
    // Rows first, then columns: the places in the parent's coordinates.
    std::stable_sort(children.begin(), children.end(), [](const QWidget* a, const QWidget* b) {
        // Rows are exact: a widget at y 11 comes after one at y 10, whatever their x.
        const QPoint p = a->pos();
        const QPoint q = b->pos();
        return p.y() != q.y() ? p.y() < q.y() : p.x() < q.x();
    });
    for (QWidget* child : children) {
        if (takesTabFocus(child)) {
            QWidget* target = focusTarget(child);
            const bool counted = std::any_of(views.cbegin(), views.cend(),
                                             [target](QWidget* view) { return focusTarget(view) == target; });
            if (!counted)
                views.append(child);
        }
        // Runs also for a child that takes no focus itself, so plain containers let their contents
        // through.
        collect(child, views);
    }
}

} // namespace

QList<QWidget*> KeyViewLoop::keyViews(QWidget* window) {
    QList<QWidget*> views;
    if (window)
        collect(window, views);
    return views;
}

QWidget* KeyViewLoop::nextKeyView(QWidget* window, QWidget* focus, bool forward) {
    const QList<QWidget*> views = keyViews(window);
    if (views.isEmpty())
        return nullptr;
    // The key view holding the focus: the focus itself, the view it is the focus of, or the
    // nearest view around it (the page inside a web view).
    qsizetype at = -1;
    for (QWidget* widget = focus; widget && at < 0 && widget != window; widget = widget->parentWidget()) {
        for (qsizetype i = 0; i < views.size() && at < 0; ++i)
            if (views[i] == widget || focusTarget(views[i]) == widget)
                at = i;
    }
    const qsizetype count = views.size();
    if (at < 0)
        return forward ? views.first() : views.last();
    // Going count - 1 steps forward equals one step back without a negative index: from 0 of 4
    // views, (0 + 3) % 4 gives 3.
    return views[(at + (forward ? 1 : count - 1)) % count];
}

bool KeyViewLoop::selectNextKeyView(QWidget* window, bool forward) {
    QWidget* next = nextKeyView(window, window ? window->focusWidget() : nullptr, forward);
    if (!next)
        return false;
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool KeyViewLoop::selectNextKeyView(const QList<QWidget*>& order, QWidget* focus, bool forward) {
    qsizetype at = -1;
    for (QWidget* widget = focus; widget && at < 0; widget = widget->parentWidget())
        for (qsizetype i = 0; i < order.size() && at < 0; ++i)
            if (order[i] && (order[i] == widget || focusTarget(order[i]) == widget))
                at = i;
    if (at < 0)
        return false;
    const qsizetype count = order.size();
    // Stops before a full round, so the entry the search started from is not tried again. Null,
    // hidden or disabled entries and those in another window are passed over.
    for (qsizetype step = 1; step < count; ++step) {
        QWidget* next = order[(at + (forward ? step : count - step)) % count];
        if (next && takesTabFocus(next) && next->window() == focus->window()) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

} // namespace platform
