/*
 * Translates Qt key and mouse events into virtual key codes and modifier flags, and answers
 * questions about them. Key matching, digit lookup and the alphanumeric test all go through
 * virtualKeyCode, so they agree on what a key is. The tables are indexed by digit or letter and
 * hold the code: virtualKeyCode reads them forwards, numberKey searches them backwards. Nothing is
 * stored between calls.
 */
#include "QuilleryKit/UI/Categories/EventQuillery.h"

#include <QInputEvent>
#include <QKeyEvent>

#include <array>

namespace EventQuillery {
namespace {

// Main-block digits 0 to 9 and keypad digits 0 to 9.
constexpr std::array<int, 10> kDigitCodes = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
// The codes are not consecutive: 7 is 89 and 8 is 91, so a digit cannot be computed by subtracting
// 82.
constexpr std::array<int, 10> kKeypadCodes = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
// Letters a to z.
constexpr std::array<int, 26> kLetterCodes = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                              45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};

// Checks the type before the cast, and returns null for a null event or another type.
// ShortcutOverride is accepted here but not by isKeyEvent.
const QKeyEvent* keyEvent(const QEvent* event) {
    if (!event || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease &&
                   event->type() != QEvent::ShortcutOverride))
        return nullptr;
    return static_cast<const QKeyEvent*>(event);
}

// The table must follow Qt's key order from `first` on: Key_C is 2 past Key_A, and entry 2 of the
// letters is 8.
int codeInTable(int key, int first, const auto& table) {
    const int index = key - first;
    return index >= 0 && index < int(table.size()) ? table[index] : -1;
}

} // namespace

quint64 safeModifiers(const QEvent* event) {
    if (!event)
        return 0;
    // Only types whose class derives from QInputEvent may be listed, since the cast below relies
    // on it.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        break;
    default:
        return 0;
    }
    const Qt::KeyboardModifiers modifiers = static_cast<const QInputEvent*>(event)->modifiers();
    // Ctrl+Shift gives 0x100000 | 0x20000 = 0x120000. The keypad modifier is dropped, so keypad
    // keys compare like others.
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= Shift;
    if (modifiers & Qt::MetaModifier)
        flags |= Control;
    if (modifiers & Qt::AltModifier)
        flags |= Option;
    if (modifiers & Qt::ControlModifier)
        flags |= Command;
    return flags;
}

bool isKeyEvent(const QEvent* event) {
    return event && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease);
}

bool isRepeatingKeyEvent(const QEvent* event) {
    // The type test has to come first, as it makes the cast valid.
    return isKeyEvent(event) && static_cast<const QKeyEvent*>(event)->isAutoRepeat();
}

bool hasExclusiveModifierFlags(const QEvent* event, quint64 flags) {
    // Bits of `flags` outside the significant ones are ignored. An event without modifiers, or a
    // null one, matches 0.
    return safeModifiers(event) == (flags & SignificantModifiers);
}

bool hasModifierKey(const QEvent* event) {
    return safeModifiers(event) != 0;
}

bool exclusivelyMatchKey(const QEvent* event, int keyCode, quint64 flags) {
    const QKeyEvent* key = keyEvent(event);
    // Unknown keys also have the code -1, so without the test for a negative keyCode, passing -1
    // would match each of them.
    return key && keyCode >= 0 && virtualKeyCode(key) == keyCode && hasExclusiveModifierFlags(event, flags);
}

int numberKey(const QEvent* event, bool allowsKeypad) {
    const QKeyEvent* key = keyEvent(event);
    if (!key)
        return -1;
    // No table holds a negative code, so an unknown key falls through to -1. Keypad 5 has code 87,
    // found at index 5 of the keypad table only when that is allowed.
    const int code = virtualKeyCode(key);
    for (int digit = 0; digit < 10; ++digit) {
        if (kDigitCodes[digit] == code)
            return digit;
    }
    if (allowsKeypad) {
        for (int digit = 0; digit < 10; ++digit) {
            if (kKeypadCodes[digit] == code)
                return digit;
        }
    }
    return -1;
}

bool isAlphanumericKeyEvent(const QEvent* event) {
    const QKeyEvent* key = keyEvent(event);
    if (!key)
        return false;
    const int code = virtualKeyCode(key);
    if (code < 0)
        return false;
    for (const auto* table : {kDigitCodes.data(), kKeypadCodes.data()}) {
        for (int i = 0; i < 10; ++i) {
            if (table[i] == code)
                return true;
        }
    }
    for (int letter : kLetterCodes) {
        if (letter == code)
            return true;
    }
    return false;
}

int virtualKeyCode(const QKeyEvent* event) {
    if (!event)
        return -1;
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Qt uses the same key values for both sets of digits; only the keypad modifier tells them
        // apart.
        const auto& table = (event->modifiers() & Qt::KeypadModifier) ? kKeypadCodes : kDigitCodes;
        return codeInTable(key, Qt::Key_0, table);
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return codeInTable(key, Qt::Key_A, kLetterCodes);
    switch (key) {
    case Qt::Key_Return:
        return 36;
    case Qt::Key_Enter:
        return 76;
    // Qt reports Shift+Tab as Backtab; sharing the code lets it match as 48 with Shift.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 48;
    case Qt::Key_Space:
        return 49;
    case Qt::Key_Backspace:
        return 51;
    case Qt::Key_Escape:
        return 53;
    case Qt::Key_Home:
        return 115;
    case Qt::Key_PageUp:
        return 116;
    case Qt::Key_Delete:
        return 117;
    case Qt::Key_End:
        return 119;
    case Qt::Key_PageDown:
        return 121;
    case Qt::Key_Left:
        return 123;
    case Qt::Key_Right:
        return 124;
    case Qt::Key_Down:
        return 125;
    case Qt::Key_Up:
        return 126;
    // Keys such as F1 or punctuation end here, so exclusivelyMatchKey cannot match them.
    default:
        return -1;
    }
}

} // namespace EventQuillery
