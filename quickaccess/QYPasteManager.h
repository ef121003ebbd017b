#pragma once

#include <QString>

// Pastes text into whichever window has the keyboard: the text goes to the clipboard and to the
// primary selection, and then a synthetic Shift+Insert key press is posted. Ctrl+V pastes in text
// fields but not in terminals (there it is a control character); Shift+Insert pastes in both
// families: GTK and Qt text fields take the clipboard, X terminals such as xterm the primary
// selection, so both hold the text. Posting needs an X11 display with the X Test extension;
// elsewhere the clipboard still holds the text and a line is logged.
class QYPasteManager {
public:
    // The Insert key (the design keyboard's Help/Insert key, 0x72) with the left Shift key held:
    // the Shift mask 0x20000 with the left Shift key's device bit 0x2.
    static constexpr quint16 InsertKeyCode = 0x72;
    static constexpr quint64 ShiftFlags = 0x20002;

    QYPasteManager() = delete;

    // Returns at once; after the delay (in seconds), on the main thread, replaces the clipboard's
    // and the primary selection's content by the text alone and posts the key press. Pastes run in the order
    // requested.
    static void pasteStringToForegroundApp(const QString& string, double delaySeconds);
    // The paste itself, at once.
    static void pasteString(const QString& string);
};
