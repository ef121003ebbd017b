/*
 * Keeps one setting, whether the program's windows stay out of the task bar, and passes it to the
 * X11 window manager. setSkipsTaskbar() records it, installs an event filter the first time and
 * sends a request for each visible top-level window; the filter does so for windows shown later.
 * Without an xcb connection the setting is only recorded.
 */
#include "quickaccess/TaskbarPresence.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

namespace {

bool g_skip = false;

xcb_connection_t* connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // Waits for the server's answer. The caller owns the reply and has to free it; a failed
    // request gives a null reply and so XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return result;
}

// Asks the window manager to add or remove the state of a mapped window (EWMH).
void applyTo(QWidget* widget, bool skip) {
    xcb_connection_t* c = connection();
    // Asking for windowHandle() first keeps winId() below from creating a native window where
    // there is none.
    if (!c || !widget || !widget->isWindow() || !widget->isVisible() || !widget->windowHandle())
        return;
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(widget->winId());
    event.type = state;
    event.data.data32[0] = skip ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
    event.data.data32[1] = skipTaskbar;
    // data32[2] stays zero from the initialisation: there is no second state to change.
    event.data.data32[3] = 1; // from an application
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The event names the window concerned but goes to the root window, where the window manager
    // listens with these masks.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // xcb buffers requests; without the flush this one could wait unsent.
    xcb_flush(c);
}

// Windows shown while the entries are hidden ask for the same once they are mapped.
class ShowWatcher : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (g_skip && event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(object);
            if (widget && widget->isWindow()) {
                QPointer<QWidget> guard(widget);
                // During the show event the window is not mapped yet, so the request waits for the
                // event loop. With the widget as context, the call is dropped if the widget goes
                // first.
                QTimer::singleShot(0, widget, [guard] { applyTo(guard, true); });
            }
        }
        // The filter only watches; true would keep the event from its widget.
        return false;
    }
};

} // namespace

namespace TaskbarPresence {

void setSkipsTaskbar(bool skip) {
    static ShowWatcher* watcher = nullptr;
    // Recorded before the connection is checked, so skipsTaskbar() gives the last value on other
    // platforms too.
    g_skip = skip;
    if (!connection())
        return;
    // Installed once and left in place; while g_skip is false it does nothing.
    if (!watcher) {
        watcher = new ShowWatcher();
        qApp->installEventFilter(watcher);
    }
    for (QWidget* widget : QApplication::topLevelWidgets())
        applyTo(widget, skip);
}

bool skipsTaskbar() {
    return g_skip;
}

} // namespace TaskbarPresence
