#pragma once

#include <QString>

// Pastes text into whichever window has the keyboard: the text goes to the clipboard and then a
// synthetic Ctrl+V key press is posted (the design's Command-V, key code 9 with flags 0x100008).
// Posting needs an X11 display with the X Test extension; elsewhere the clipboard still holds
// the text and a line is logged.
class QYPasteManager {
public:
    static constexpr quint16 VKeyCode = 9;
    static constexpr quint64 CommandFlags = 0x100008;

    QYPasteManager() = delete;

    // Returns at once; after the delay (in seconds), on the main thread, replaces the clipboard's
    // content by the text alone and posts the key press. Pastes run in the order requested.
    static void pasteStringToForegroundApp(const QString& string, double delaySeconds);
    // The paste itself, at once.
    static void pasteString(const QString& string);
};
