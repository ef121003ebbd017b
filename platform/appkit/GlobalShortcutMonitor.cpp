/*
 * Turns key grabs on the X root window into named actions. bind() resolves a stored shortcut to X
 * key codes and a modifier mask, grabs them and files the binding under its name. The native event
 * filter then sees the key events: a matching press records the name and the key code, and the
 * release of that key looks the name up again and runs its action. The X connection is looked for
 * once, when the shared monitor is created; without it bindings are still stored but nothing is
 * grabbed.
 */
#include "platform/appkit/GlobalShortcutMonitor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>
#include <utility>

// The threshold is warnings, so a refused grab is logged by default while the info messages on
// binding and release need the category switched on.
Q_LOGGING_CATEGORY(lcGlobalShortcut, "quillery.shortcuts", QtWarningMsg)

namespace platform {
namespace {

// Virtual key codes of the ANSI layout and the X keysyms of the same keys.
struct KeyEntry {
    int code;
    quint32 keysym;
};
// Letters stand as their unshifted keysyms, since Shift travels in the modifier mask. No entry has
// keysym 0, which leaves 0 free to mean that a code was not found.
constexpr std::array kKeys = std::to_array<KeyEntry>({
    {0, 'a'},      {11, 'b'},     {8, 'c'},      {2, 'd'},      {14, 'e'},     {3, 'f'},      {5, 'g'},
    {4, 'h'},      {34, 'i'},     {38, 'j'},     {40, 'k'},     {37, 'l'},     {46, 'm'},     {45, 'n'},
    {31, 'o'},     {35, 'p'},     {12, 'q'},     {15, 'r'},     {1, 's'},      {17, 't'},     {32, 'u'},
    {9, 'v'},      {13, 'w'},     {7, 'x'},      {16, 'y'},     {6, 'z'},      {29, '0'},     {18, '1'},
    {19, '2'},     {20, '3'},     {21, '4'},     {23, '5'},     {22, '6'},     {26, '7'},     {28, '8'},
    {25, '9'},     {27, '-'},     {24, '='},     {33, '['},     {30, ']'},     {41, ';'},     {39, '\''},
    {43, ','},     {47, '.'},     {44, '/'},     {42, '\\'},    {50, '`'},     {49, ' '},     {36, 0xff0d},
    {48, 0xff09},  {51, 0xff08},  {53, 0xff1b},  {117, 0xffff}, {115, 0xff50}, {119, 0xff57}, {116, 0xff55},
    {121, 0xff56}, {123, 0xff51}, {124, 0xff53}, {125, 0xff54}, {126, 0xff52}, {122, 0xffbe}, {120, 0xffbf},
    {99, 0xffc0},  {118, 0xffc1}, {96, 0xffc2},  {97, 0xffc3},  {98, 0xffc4},  {100, 0xffc5}, {101, 0xffc6},
    {109, 0xffc7}, {103, 0xffc8}, {111, 0xffc9}, {82, 0xffb0},  {83, 0xffb1},  {84, 0xffb2},  {85, 0xffb3},
    {86, 0xffb4},  {87, 0xffb5},  {88, 0xffb6},  {89, 0xffb7},  {91, 0xffb8},  {92, 0xffb9},
});

constexpr quint64 kShift = 0x20000;
constexpr quint64 kControl = 0x40000;
constexpr quint64 kOption = 0x80000;
constexpr quint64 kCommand = 0x100000;

// Caps Lock and Num Lock (Mod2 on every common layout) do not change a shortcut.
constexpr quint16 kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Masks the state of a key event before it is compared: Ctrl with Num Lock arrives as 0x14 and is
// reduced to 0x04.
constexpr quint16 kSignificantXModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

// Both entries must be present and convert to numbers, and the code must be in the table; a value
// that is not a map reads as an empty one and gives nothing.
std::optional<GlobalShortcut> GlobalShortcut::fromDictionary(const QVariant& value) {
    const QVariantMap map = value.toMap();
    if (!map.contains(QStringLiteral("keyCode")) || !map.contains(QStringLiteral("modifierFlags")))
        return std::nullopt;
    bool codeOk = false;
    bool flagsOk = false;
    GlobalShortcut shortcut;
    shortcut.keyCode = map.value(QStringLiteral("keyCode")).toInt(&codeOk);
    shortcut.modifierFlags = map.value(QStringLiteral("modifierFlags")).toULongLong(&flagsOk);
    if (!codeOk || !flagsOk || shortcut.keysym() == 0)
        return std::nullopt;
    return shortcut;
}

QVariantMap GlobalShortcut::toDictionary() const {
    return {{QStringLiteral("keyCode"), keyCode},
            {QStringLiteral("modifierFlags"), qulonglong(modifierFlags)}};
}

quint32 GlobalShortcut::keysym() const {
    for (const KeyEntry& entry : kKeys) {
        if (entry.code == keyCode)
            return entry.keysym;
    }
    return 0;
}

// Flags other than these four are dropped. Command with Shift, 0x120000, gives Control and Shift,
// 0x05.
quint16 GlobalShortcut::xModifiers() const {
    quint16 mask = 0;
    if (modifierFlags & kShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifierFlags & kCommand)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifierFlags & kOption)
        mask |= XCB_MOD_MASK_1;
    if (modifierFlags & kControl)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// The first call must come after the QGuiApplication exists, because the constructor looks for the
// X connection only once. The monitor is never deleted, so its destructor does not run at exit.
GlobalShortcutMonitor& GlobalShortcutMonitor::shared() {
    static GlobalShortcutMonitor* monitor = new GlobalShortcutMonitor();
    return *monitor;
}

GlobalShortcutMonitor::GlobalShortcutMonitor() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    auto* connection = x11->connection();
    m_connection = connection;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    m_keySymbols = xcb_key_symbols_alloc(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

GlobalShortcutMonitor::~GlobalShortcutMonitor() {
    if (m_keySymbols)
        xcb_key_symbols_free(static_cast<xcb_key_symbols_t*>(m_keySymbols));
}

// Records in xKeyCodes only the key codes whose four lock variants were all granted, since
// ungrab() works from that list. One keysym may sit on several keys, and one granted key is enough
// for true.
bool GlobalShortcutMonitor::grab(Binding& binding) {
    binding.xKeyCodes.clear();
    if (!m_connection)
        return false;
    auto* connection = static_cast<xcb_connection_t*>(m_connection);
    xcb_keycode_t* codes =
        xcb_key_symbols_get_keycode(static_cast<xcb_key_symbols_t*>(m_keySymbols), binding.shortcut.keysym());
    if (!codes)
        return false;
    bool grabbed = false;
    for (xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code) {
        bool allGrabbed = true;
        // X matches the modifiers of a grab exactly, so Ctrl+M needs a grab of its own for each
        // lock state: 0x04, 0x06, 0x14 and 0x16.
        for (quint16 lock : kLockMasks) {
            const xcb_void_cookie_t cookie =
                xcb_grab_key_checked(connection, 1, m_root, binding.shortcut.xModifiers() | lock, *code,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
                allGrabbed = false;
                std::free(error);
            }
        }
        if (allGrabbed) {
            binding.xKeyCodes.append(*code);
            grabbed = true;
        } else {
            qCWarning(lcGlobalShortcut, "Failed to grab global shortcut key code %d with modifiers 0x%llx",
                      binding.shortcut.keyCode,
                      static_cast<unsigned long long>(binding.shortcut.modifierFlags));
            // Gives back the variants that were granted, so that no half-grabbed key is left.
            for (quint16 lock : kLockMasks)
                xcb_ungrab_key(connection, *code, m_root, binding.shortcut.xModifiers() | lock);
        }
    }
    std::free(codes);
    xcb_flush(connection);
    return grabbed;
}

void GlobalShortcutMonitor::ungrab(const Binding& binding) {
    if (!m_connection)
        return;
    auto* connection = static_cast<xcb_connection_t*>(m_connection);
    for (quint8 code : binding.xKeyCodes) {
        for (quint16 lock : kLockMasks)
            xcb_ungrab_key(connection, code, m_root, binding.shortcut.xModifiers() | lock);
    }
    xcb_flush(connection);
}

bool GlobalShortcutMonitor::bind(const QString& name, std::optional<GlobalShortcut> shortcut,
                                 std::function<void()> action) {
    // The old binding goes first, so a name never holds two shortcuts; with no shortcut given the
    // call ends as a plain unbind.
    unbind(name);
    if (!shortcut)
        return false;
    Binding binding{*shortcut, {}, std::move(action)};
    const bool grabbed = grab(binding);
    qCInfo(lcGlobalShortcut, "%s: key code %d, modifiers 0x%llx, %s", qPrintable(name), shortcut->keyCode,
           static_cast<unsigned long long>(shortcut->modifierFlags), grabbed ? "grabbed" : "not grabbed");
    // Stored even when the grab failed, so shortcutForName() answers with the shortcut although
    // its key will not fire.
    m_bindings.insert(name, std::move(binding));
    return grabbed;
}

void GlobalShortcutMonitor::unbind(const QString& name) {
    const auto it = m_bindings.find(name);
    if (it == m_bindings.end())
        return;
    // Copied out and erased before the search below, which would otherwise find the binding itself
    // and never ungrab.
    const Binding binding = it.value();
    m_bindings.erase(it);
    // Another name may hold the same key: it keeps its grab.
    for (const Binding& other : std::as_const(m_bindings)) {
        if (other.shortcut == binding.shortcut)
            return;
    }
    ungrab(binding);
}

std::optional<GlobalShortcut> GlobalShortcutMonitor::shortcutForName(const QString& name) const {
    const auto it = m_bindings.find(name);
    return it == m_bindings.end() ? std::nullopt : std::optional<GlobalShortcut>(it->shortcut);
}

bool GlobalShortcutMonitor::handleKeyPress(quint8 xKeyCode, quint16 xState) {
    const quint16 modifiers = xState & kSignificantXModifiers;
    for (auto it = m_bindings.cbegin(); it != m_bindings.cend(); ++it) {
        // The modifiers must be equal, not just included: Ctrl+Shift+M does not arm Ctrl+M. If two
        // names share a shortcut, only the one reached first in the hash is armed.
        if (it->xKeyCodes.contains(xKeyCode) && it->shortcut.xModifiers() == modifiers) {
            m_pressedName = it.key();
            m_pressedKeyCode = xKeyCode;
            return true;
        }
    }
    return false;
}

bool GlobalShortcutMonitor::handleKeyRelease(quint8 xKeyCode) {
    // The modifiers may be up before the key is: the press decided which shortcut it is.
    if (m_pressedName.isEmpty() || xKeyCode != m_pressedKeyCode)
        return false;
    // Disarms before the action runs, so one press runs it at most once. A binding removed while
    // the key was down ends here without an action.
    const QString name = std::exchange(m_pressedName, QString());
    const auto it = m_bindings.constFind(name);
    if (it == m_bindings.cend())
        return true;
    qCInfo(lcGlobalShortcut, "shortcut released: %s", qPrintable(name));
    // The action may rebind (and so replace) the binding it came from.
    const std::function<void()> action = it->action;
    if (action)
        action();
    return true;
}

bool GlobalShortcutMonitor::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || m_bindings.isEmpty())
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client and is not part of the type.
    const quint8 type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (type == XCB_KEY_PRESS) {
        // Only the grab on the root window makes a press a shortcut; the press belongs to it and
        // nobody else should see it.
        return key->event == m_root && handleKeyPress(key->detail, key->state);
    }
    return handleKeyRelease(key->detail);
}

} // namespace platform
