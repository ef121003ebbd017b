#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace platform {

// A keyboard shortcut in its stored form: the design's virtual key code (the ANSI layout's: 0 is
// A, 46 is M) and its modifier flags (Shift 0x20000, Control 0x40000, Option 0x80000, Command
// 0x100000). On Linux Command is Ctrl, Option is Alt and Control is the Super key.
struct GlobalShortcut {
    int keyCode = -1;
    quint64 modifierFlags = 0;

    // {"keyCode": …, "modifierFlags": …}; nothing for another value or a key we cannot type.
    static std::optional<GlobalShortcut> fromDictionary(const QVariant& value);
    QVariantMap toDictionary() const;

    // The X keysym of the key code; 0 for a code outside the table.
    quint32 keysym() const;
    // The X modifier mask of the flags.
    quint16 xModifiers() const;

    friend bool operator==(const GlobalShortcut&, const GlobalShortcut&) = default;
};

// Shortcuts that work whichever program has the keyboard: each is a key grab on the X root
// window (also with Caps Lock and Num Lock on), and its action runs when the key is released.
// A grab the X server refuses (another program holds that key) is logged and left out.
//
// Without an X11 display (Wayland, offscreen tests) nothing is grabbed and binding answers false.
//
// Main thread.
class GlobalShortcutMonitor : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static GlobalShortcutMonitor& shared();
    ~GlobalShortcutMonitor() override;

    // Binds the name to the shortcut, replacing what the name had; none unbinds it. True when
    // the key is grabbed.
    bool bind(const QString& name, std::optional<GlobalShortcut> shortcut, std::function<void()> action);
    void unbind(const QString& name);
    std::optional<GlobalShortcut> shortcutForName(const QString& name) const;

    // The X event handler's two steps (tests call them directly): a press with the modifiers of
    // a bound shortcut arms it (true when one matched); the release of that key runs its action
    // (true when it did), whatever modifiers are still down by then.
    bool handleKeyPress(quint8 xKeyCode, quint16 xState);
    bool handleKeyRelease(quint8 xKeyCode);
    // The X key codes the named shortcut was grabbed with (tests).
    QList<quint8> grabbedKeyCodes(const QString& name) const { return m_bindings.value(name).xKeyCodes; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    GlobalShortcutMonitor();
    struct Binding {
        GlobalShortcut shortcut;
        QList<quint8> xKeyCodes;
        std::function<void()> action;
    };
    bool grab(Binding& binding);
    void ungrab(const Binding& binding);

    QHash<QString, Binding> m_bindings;
    QString m_pressedName;
    quint8 m_pressedKeyCode = 0;
    void* m_connection = nullptr;
    quint32 m_root = 0;
    void* m_keySymbols = nullptr;
};

} // namespace platform
