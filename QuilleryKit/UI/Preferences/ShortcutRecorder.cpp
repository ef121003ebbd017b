/*
 * Turns a key press into a shortcut value, and a stored value back into a shown key sequence.
 * keyPressEvent translates the event to a key code and flags and hands the dictionary to commit,
 * which stores it, updates the field and emits objectValueChanged. setObjectValue also stores and
 * shows a value but emits nothing, so loading a setting does not look like a user's change.
 */
#include "QuilleryKit/UI/Preferences/ShortcutRecorder.h"

#include "QuilleryKit/UI/Categories/EventQuillery.h"
#include "platform/appkit/GlobalShortcutMonitor.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace platform {
namespace {

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt ||
           key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R ||
           key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R || key == Qt::Key_CapsLock ||
           key == Qt::Key_NumLock || key == Qt::Key_unknown;
}

// The design's key code of a key the monitor can grab: the common keys by their Qt key, the rest
// (punctuation, function keys) by the X keysym the event carries.
int keyCodeOfEvent(const QKeyEvent* event) {
    const int code = EventQuillery::virtualKeyCode(event);
    if (code >= 0)
        return code;
    quint32 keysym = event->nativeVirtualKey();
    // Shift or Caps Lock can deliver a capital's keysym; 'A' (0x41) becomes 'a' (0x61), so that
    // the search compares small letters.
    if (keysym >= 'A' && keysym <= 'Z')
        keysym += 'a' - 'A';
    if (keysym == 0)
        return -1;
    // Reverse lookup: each code is tried through GlobalShortcut's own mapping, and the lowest
    // match wins.
    for (int candidate = 0; candidate < 128; ++candidate) {
        if (GlobalShortcut{candidate, 0}.keysym() == keysym)
            return candidate;
    }
    return -1;
}

int qtKeyForKeysym(quint32 keysym) {
    // Qt numbers letter keys by their capitals, so 0x61 becomes 0x41, Qt::Key_A; other printable
    // ASCII keeps its value.
    if (keysym >= 0x20 && keysym <= 0x7e)
        return keysym >= 'a' && keysym <= 'z' ? int(keysym - 'a' + 'A') : int(keysym);
    if (keysym >= 0xffbe && keysym <= 0xffc9)
        return Qt::Key_F1 + int(keysym - 0xffbe);
    // Keypad digits become plain digit keys: 0xffb5 gives Qt::Key_5.
    if (keysym >= 0xffb0 && keysym <= 0xffb9)
        return Qt::Key_0 + int(keysym - 0xffb0);
    switch (keysym) {
    case 0xff0d: return Qt::Key_Return;
    case 0xff09: return Qt::Key_Tab;
    case 0xff08: return Qt::Key_Backspace;
    case 0xff1b: return Qt::Key_Escape;
    case 0xffff: return Qt::Key_Delete;
    case 0xff50: return Qt::Key_Home;
    case 0xff57: return Qt::Key_End;
    case 0xff55: return Qt::Key_PageUp;
    case 0xff56: return Qt::Key_PageDown;
    case 0xff51: return Qt::Key_Left;
    case 0xff53: return Qt::Key_Right;
    case 0xff54: return Qt::Key_Down;
    case 0xff52: return Qt::Key_Up;
    default: return 0;
    }
}

} // namespace

ShortcutRecorder::ShortcutRecorder(QWidget* parent) : QKeySequenceEdit(parent) {
    setClearButtonEnabled(true);
    // The clear button empties the sequence without a key press.
    connect(this, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence& sequence) {
        // The m_value check keeps a field that empties with nothing stored from announcing a
        // change.
        if (sequence.isEmpty() && m_value.isValid())
            commit(QVariant());
    });
}

QKeySequence ShortcutRecorder::keySequenceForValue(const QVariant& value) {
    const std::optional<GlobalShortcut> shortcut = GlobalShortcut::fromDictionary(value);
    if (!shortcut)
        return {};
    const int key = qtKeyForKeysym(shortcut->keysym());
    if (key == 0)
        return {};
    // Command is Ctrl, Option is Alt and Control is the Super key here.
    Qt::KeyboardModifiers modifiers;
    if (shortcut->modifierFlags & EventQuillery::Shift)
        modifiers |= Qt::ShiftModifier;
    if (shortcut->modifierFlags & EventQuillery::Command)
        modifiers |= Qt::ControlModifier;
    if (shortcut->modifierFlags & EventQuillery::Option)
        modifiers |= Qt::AltModifier;
    if (shortcut->modifierFlags & EventQuillery::Control)
        modifiers |= Qt::MetaModifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

void ShortcutRecorder::setObjectValue(const QVariant& value) {
    m_value = GlobalShortcut::fromDictionary(value) ? value : QVariant();
    const QSignalBlocker blocker(this);
    setKeySequence(keySequenceForValue(m_value));
}

void ShortcutRecorder::commit(const QVariant& value) {
    m_value = value;
    {
        // A valid shortcut whose keysym has no Qt key shows an empty sequence; unblocked, the
        // constructor's handler could take that for a clear and drop the value just stored.
        const QSignalBlocker blocker(this);
        setKeySequence(keySequenceForValue(value));
    }
    emit objectValueChanged(value);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event) {
    // A modifier alone completes no shortcut, so it is swallowed and the old value stays.
    if (isModifierKey(event->key())) {
        event->accept();
        return;
    }
    const quint64 flags = EventQuillery::safeModifiers(event);
    // Only the unmodified keys clear; with a modifier they go on to be recorded like others.
    if (flags == 0 && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        commit(QVariant());
        event->accept();
        return;
    }
    const int code = keyCodeOfEvent(event);
    if (code < 0) {
        event->accept();
        return;
    }
    const GlobalShortcut shortcut{code, flags};
    // A code that GlobalShortcut has no keysym for is refused before anything is stored.
    if (shortcut.keysym() == 0) {
        event->accept();
        return;
    }
    commit(shortcut.toDictionary());
    // Gives up the focus so that the next key press does not overwrite the shortcut just recorded.
    clearFocus();
    event->accept();
}

} // namespace platform
