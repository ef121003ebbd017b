#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

class QTimer;
class QWidget;

namespace platform {

class UserDefaults;

// Keeps a window's frame in the user defaults under "NSWindow Frame <name>", as the text
// "x y width height screenX screenY screenWidth screenHeight" (the window's geometry without its
// frame and the available geometry of its screen, in desktop pixels), followed by the word
// "maximized" while the window is maximised. A maximised (or full-screen) window keeps the frame it
// had before, so that it comes back maximised and returns to that frame when it is restored.
// Every move, resize or change of state is saved shortly after it happens, and once more when the
// window is hidden or goes away.
class WindowFrameAutosave : public QObject {
    Q_OBJECT
public:
    // Watches `window` (and becomes its child).
    WindowFrameAutosave(QWidget* window, const QString& name, UserDefaults& defaults);

    static QString defaultsKey(const QString& name);
    // Whether a frame was ever saved under the name.
    static bool hasSavedFrame(const QString& name, const UserDefaults& defaults);
    // The saved window geometry, nothing when absent or unreadable.
    static std::optional<QRect> savedFrame(const QString& name, const UserDefaults& defaults);
    // Whether the window was maximised when its frame was saved.
    static bool savedMaximized(const QString& name, const UserDefaults& defaults);
    static QString frameString(const QRect& frame, const QRect& screen, bool maximized = false);
    static std::optional<QRect> frameFromString(const QString& text);
    static bool maximizedFromString(const QString& text);

    // Applies the saved frame to the window, and maximises it when it was saved maximised; false
    // when none was saved. A frame that lies wholly off every screen is moved onto the primary
    // one, keeping its size.
    bool restore();
    // Saves the window's present frame now.
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    QString m_name;
    UserDefaults& m_defaults;
    QTimer* m_saveTimer;
    bool m_restoring = false;
    // The last frame the window had while neither maximised nor full screen.
    QRect m_normalFrame;
};

} // namespace platform
