#pragma once

#include <QtGlobal>

#include <optional>

// Posts synthetic key presses to whatever window has the keyboard focus.
//
// Key codes and modifier flags are the design's virtual key codes and event-flag masks (9 is V,
// 56 is Shift; the Command mask 0x100000), so callers keep the numbers they were written with. On
// Linux the Command and Control masks both press Ctrl, Option presses Alt. Events are sent through
// the X Test extension; without an X11 display (Wayland, offscreen) nothing can be posted and an
// error is logged.
class KeyManager {
public:
    enum Flag : quint64 {
        MaskShift = 0x20000,
        MaskControl = 0x40000,
        MaskAlternate = 0x80000,
        MaskCommand = 0x100000,
    };

    KeyManager() = delete;

    // A key-down and a key-up of the key. The modifiers of `flags` are held for the key-down only.
    static void performKey(quint16 keyCode, std::optional<quint64> flags = std::nullopt);
};
