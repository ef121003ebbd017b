#pragma once

#include <QList>

class QWidget;

namespace platform {

// The key-view loop a window recalculates by itself: the widgets Tab visits, in the order of their
// places in the window. The children of a widget come in rows, top to bottom, and left to right
// within a row; each child is followed by what lies inside it before its next sibling. So panes
// side by side are visited one after the other, each from its top to its bottom. Shift+Tab visits
// the same loop backwards.
//
// Main thread.
class KeyViewLoop {
public:
    // The widgets of the window that take the focus by Tab now: shown, enabled, tab-focusable;
    // a widget whose focus goes to another (its focus proxy) counts once.
    static QList<QWidget*> keyViews(QWidget* window);

    // The key view after (or before) the one that holds `focus`, going round the loop; null when
    // the window has none. A focus outside every key view starts at the loop's first (last) one.
    static QWidget* nextKeyView(QWidget* window, QWidget* focus, bool forward);

    // Moves the focus of the window to the next (previous) key view. False when there is none.
    static bool selectNextKeyView(QWidget* window, bool forward);

    // A loop of its own, for a bar whose controls Tab visits in a set order and round, never
    // leaving the bar: moves the focus from the control of `order` that holds it (or lies around
    // it) to the next (previous) one that takes the focus by Tab now. False when the focus is in
    // none of them, or none other can take it.
    static bool selectNextKeyView(const QList<QWidget*>& order, QWidget* focus, bool forward);
};

} // namespace platform
