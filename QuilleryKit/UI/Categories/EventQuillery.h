#pragma once

#include <QtGlobal>

class QEvent;
class QKeyEvent;

// Key events in the design's terms: its virtual key codes (those of the ANSI layout, 36 is
// Return, 0 is A) and its modifier flags. On Linux Ctrl plays the Command key, Alt the Option key
// and the Super (Meta) key the Control key.
namespace EventQuillery {

enum ModifierFlag : quint64 {
    Shift = 0x20000,
    Control = 0x40000,
    Option = 0x80000,
    Command = 0x100000,
};
// Shift, Control, Option and Command; Caps Lock, the function key and the keypad are not among
// them.
inline constexpr quint64 SignificantModifiers = 0x1e0000;

// The significant modifiers of a key or mouse event; 0 for other events.
quint64 safeModifiers(const QEvent* event);
bool isKeyEvent(const QEvent* event);
bool isRepeatingKeyEvent(const QEvent* event);
// The significant modifiers are exactly `flags`.
bool hasExclusiveModifierFlags(const QEvent* event, quint64 flags);
bool hasModifierKey(const QEvent* event);
// A key event of that virtual key code whose significant modifiers are exactly `flags`; a
// negative code never matches.
bool exclusivelyMatchKey(const QEvent* event, int keyCode, quint64 flags = 0);
// The digit of a main-block digit key, or of a keypad digit when the keypad is allowed; -1
// otherwise. Modifiers are not looked at.
int numberKey(const QEvent* event, bool allowsKeypad);
// One of the ten main-block digits, the ten keypad digits or the 26 letters.
bool isAlphanumericKeyEvent(const QEvent* event);

// The design's virtual key code of the key, -1 for keys outside its table. Keypad digits give
// the keypad codes (82 to 92).
int virtualKeyCode(const QKeyEvent* event);

} // namespace EventQuillery
