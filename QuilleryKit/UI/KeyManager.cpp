/*
 * Turns a virtual key code into an X keysym, then into the keycode the current X keyboard mapping
 * gives it, and posts the press through the X Test extension. performKey finishes its checks on
 * the display and the key before it sends the first event, so a failure there leaves nothing
 * pressed. Failures are logged and not reported to the caller.
 */
#include "QuilleryKit/UI/KeyManager.h"

#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Logging/Logger.h"

#include <QGuiApplication>

#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Virtual key codes of the design's keyboard layout (ANSI) and the X key symbols they stand for.
KeySym keySymForKeyCode(quint16 code) {
    struct Entry {
        quint16 code;
        KeySym sym;
    };
    static const Entry table[] = {
        {0x00, XK_a},         {0x01, XK_s},         {0x02, XK_d},
        {0x03, XK_f},         {0x04, XK_h},         {0x05, XK_g},
        {0x06, XK_z},         {0x07, XK_x},         {0x08, XK_c},
        {0x09, XK_v},         {0x0B, XK_b},         {0x0C, XK_q},
        {0x0D, XK_w},         {0x0E, XK_e},         {0x0F, XK_r},
        {0x10, XK_y},         {0x11, XK_t},         {0x12, XK_1},
        {0x13, XK_2},         {0x14, XK_3},         {0x15, XK_4},
        {0x16, XK_6},         {0x17, XK_5},         {0x18, XK_equal},
        {0x19, XK_9},         {0x1A, XK_7},         {0x1B, XK_minus},
        {0x1C, XK_8},         {0x1D, XK_0},         {0x1E, XK_bracketright},
        {0x1F, XK_o},         {0x20, XK_u},         {0x21, XK_bracketleft},
        {0x22, XK_i},         {0x23, XK_p},         {0x24, XK_Return},
        {0x25, XK_l},         {0x26, XK_j},         {0x27, XK_apostrophe},
        {0x28, XK_k},         {0x29, XK_semicolon}, {0x2A, XK_backslash},
        {0x2B, XK_comma},     {0x2C, XK_slash},     {0x2D, XK_n},
        {0x2E, XK_m},         {0x2F, XK_period},    {0x30, XK_Tab},
        {0x31, XK_space},     {0x32, XK_grave},     {0x33, XK_BackSpace},
        {0x35, XK_Escape},    {0x37, XK_Control_L}, {0x38, XK_Shift_L},
        {0x39, XK_Caps_Lock}, {0x3A, XK_Alt_L},     {0x3B, XK_Control_L},
        {0x3C, XK_Shift_R},   {0x3D, XK_Alt_R},     {0x3E, XK_Control_R},
        {0x72, XK_Insert},    {0x73, XK_Home},      {0x74, XK_Page_Up},
        {0x75, XK_Delete},    {0x77, XK_End},       {0x79, XK_Page_Down},
        {0x7B, XK_Left},      {0x7C, XK_Right},     {0x7D, XK_Down},
        {0x7E, XK_Up},
    };
    // A code absent from the table, such as 0x0A, gives NoSymbol, which performKey logs as a
    // failure.
    for (const Entry& entry : table)
        if (entry.code == code)
            return entry.sym;
    return NoSymbol;
}

// Null before the application object exists, and on a platform plugin other than X11, where Qt
// offers no such interface.
Display* x11Display() {
    auto* app = qGuiApp;
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

void logFailure() {
    QY_LOG(error, core, QStringLiteral("Failed to create event or event source!"));
}

} // namespace

void KeyManager::performKey(quint16 keyCode, std::optional<quint64> flags) {
    // Missing trust only logs a warning; the press is still attempted.
    if (!Environment::isAppTrustedForAccessibility())
        QY_LOG(warning, core, QStringLiteral("App is not trusted for accessibility!"));

    Display* display = x11Display();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        logFailure();
        return;
    }
    const KeySym sym = keySymForKeyCode(keyCode);
    // X keycodes start at 8, so 0 is free to mean that no key on the current mapping yields the
    // symbol.
    const KeyCode key = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (key == 0) {
        logFailure();
        return;
    }

    std::vector<KeyCode> modifiers;
    const quint64 mask = flags.value_or(0);
    const auto addModifier = [&](KeySym modifier) {
        const KeyCode code = XKeysymToKeycode(display, modifier);
        // A modifier without a keycode is left out and the key is still sent; the duplicate check
        // keeps one physical key from being pressed twice.
        if (code != 0 && std::find(modifiers.begin(), modifiers.end(), code) == modifiers.end())
            modifiers.push_back(code);
    };
    if (mask & (MaskCommand | MaskControl))
        addModifier(XK_Control_L);
    if (mask & MaskAlternate)
        addModifier(XK_Alt_L);
    if (mask & MaskShift)
        addModifier(XK_Shift_L);

    // Modifiers go down before the key, so that its press is seen with them. For key code 9 with
    // MaskCommand the order is Ctrl down, V down, Ctrl up, V up.
    for (KeyCode modifier : modifiers)
        XTestFakeKeyEvent(display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    // Xlib buffers requests; without the flush the events could wait for later traffic on this
    // connection.
    XFlush(display);
}
