/*
 * Watches a window for moves, resizes and state changes and writes its frame to the defaults as
 * one line of text, which can later be read back and applied. Events reach eventFilter, which
 * starts a short timer; the timer runs save, and a hide, a close or quitting runs it early if the
 * timer is still pending. restore works the other way, under a flag that keeps its own changes
 * from starting the timer. Both share the last frame taken while the window did not cover the
 * screen.
 */
#include "platform/appkit/WindowFrameAutosave.h"

#include "platform/appkit/Application.h"
#include "platform/foundation/UserDefaults.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace platform {

WindowFrameAutosave::WindowFrameAutosave(QWidget* window, const QString& name, UserDefaults& defaults)
    : QObject(window), m_window(window), m_name(name), m_defaults(defaults), m_saveTimer(new QTimer(this)) {
    m_saveTimer->setSingleShot(true);
    // Each start() begins the 250 ms again, so a drag with events 20 ms apart leads to one write,
    // after the last of them.
    m_saveTimer->setInterval(250);
    connect(m_saveTimer, &QTimer::timeout, this, &WindowFrameAutosave::save);
    window->installEventFilter(this);
    // A change made just before quitting is saved too.
    connect(&Application::shared(), &Application::willTerminate, this, [this] {
        if (m_saveTimer->isActive())
            save();
    });
}

QString WindowFrameAutosave::defaultsKey(const QString& name) {
    return QStringLiteral("NSWindow Frame ") + name;
}

bool WindowFrameAutosave::hasSavedFrame(const QString& name, const UserDefaults& defaults) {
    return defaults.objectForKey(defaultsKey(name)).isValid();
}

std::optional<QRect> WindowFrameAutosave::savedFrame(const QString& name, const UserDefaults& defaults) {
    const std::optional<QString> text = defaults.stringForKey(defaultsKey(name));
    return text ? frameFromString(*text) : std::nullopt;
}

bool WindowFrameAutosave::savedMaximized(const QString& name, const UserDefaults& defaults) {
    const std::optional<QString> text = defaults.stringForKey(defaultsKey(name));
    return text && maximizedFromString(*text);
}

QString WindowFrameAutosave::frameString(const QRect& frame, const QRect& screen, bool maximized) {
    QString text = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                       .arg(frame.x())
                       .arg(frame.y())
                       .arg(frame.width())
                       .arg(frame.height())
                       .arg(screen.x())
                       .arg(screen.y())
                       .arg(screen.width())
                       .arg(screen.height());
    if (maximized)
        text += QStringLiteral(" maximized");
    return text;
}

bool WindowFrameAutosave::maximizedFromString(const QString& text) {
    // Eight numbers and the word make nine parts, as in "10 20 800 600 0 0 1920 1080 maximized";
    // any other count reads as not maximised.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return parts.size() == 9 && parts.last() == QLatin1String("maximized");
}

std::optional<QRect> WindowFrameAutosave::frameFromString(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The first four numbers are enough; the screen's four are not read back.
    if (parts.size() < 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Negative positions pass, since a screen left of or above the primary one has them.
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

bool WindowFrameAutosave::restore() {
    std::optional<QRect> frame = savedFrame(m_name, m_defaults);
    if (!frame)
        return false;
    bool onScreen = false;
    // A slight overlap is enough to leave the frame alone: if 0,0 1920x1080 is the only available
    // area, a frame at 1900,100 stays and one at 2000,100 is moved to 0,0.
    for (QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(*frame);
    if (!onScreen) {
        if (QScreen* primary = QGuiApplication::primaryScreen())
            frame->moveTopLeft(primary->availableGeometry().topLeft());
    }
    // These setters can send events to the filter before they return; without the flag those would
    // schedule a save of what was just read.
    m_restoring = true;
    m_window->setGeometry(*frame);
    // The frame is kept as the one to return to; the window system lays the window over the
    // screen when it first shows it.
    if (savedMaximized(m_name, m_defaults))
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowFullScreen) | Qt::WindowMaximized);
    m_restoring = false;
    // Without this, a save while the window is still maximised would have no earlier frame to
    // write.
    m_normalFrame = *frame;
    return true;
}

void WindowFrameAutosave::save() {
    m_saveTimer->stop();
    const Qt::WindowStates state = m_window->windowState();
    // A maximised or full-screen window covers the screen: what is kept is the frame it had
    // before, the one it returns to.
    const bool covering = state & (Qt::WindowMaximized | Qt::WindowFullScreen);
    // A minimised window leaves the remembered frame as it was.
    if (!covering && !(state & Qt::WindowMinimized))
        m_normalFrame = m_window->geometry();
    QRect frame = m_normalFrame;
    // A default QRect is invalid, so this runs when no normal frame has been recorded yet.
    if (!frame.isValid())
        frame = covering ? m_window->normalGeometry() : m_window->geometry();
    // Returning here keeps whatever was saved before.
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    QScreen* screen = m_window->screen();
    const QRect screenFrame = screen ? screen->availableGeometry() : QRect();
    m_defaults.setString(frameString(frame, screenFrame, state.testFlag(Qt::WindowMaximized)),
                         defaultsKey(m_name));
}

bool WindowFrameAutosave::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && !m_restoring) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            // Changes made before the window is shown do not start a save.
            if (m_window->isVisible())
                m_saveTimer->start();
            break;
        case QEvent::Hide:
        case QEvent::Close:
            if (m_saveTimer->isActive())
                save();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform
