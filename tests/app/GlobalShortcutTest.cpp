/*
 * Checks how a stored key code and modifier mask become an X keysym and X modifier bits, and how
 * the shared monitor behaves when no X display is available to grab keys.
 */
#include "platform/appkit/GlobalShortcutMonitor.h"

#include <gtest/gtest.h>

#include <xcb/xproto.h>

using platform::GlobalShortcut;

TEST(GlobalShortcut, StoredShortcutsMapToXKeysAndModifiers) {
    const struct {
        QVariant stored;
        bool valid;
        quint32 keysym;
        quint16 modifiers;
    } cases[] = {
        // Command-Option-M: Ctrl+Alt+M.
        {QVariantMap{{"keyCode", 46}, {"modifierFlags", 0x180000}}, true, 'm',
         XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1},
        // Shift-Control-Space: Shift+Super+Space; Caps Lock and other flags are dropped.
        {QVariantMap{{"keyCode", 49}, {"modifierFlags", 0x60000 | 0x10000}}, true, ' ',
         XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4},
        {QVariantMap{{"keyCode", 122}, {"modifierFlags", 0}}, true, 0xffbe, 0},
        // A key the table does not know, a missing member, no dictionary at all.
        {QVariantMap{{"keyCode", 999}, {"modifierFlags", 0x100000}}, false, 0, 0},
        {QVariantMap{{"keyCode", 46}}, false, 0, 0},
        {QVariant(QStringLiteral("Ctrl+Alt+M")), false, 0, 0},
        {QVariant(), false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        const std::optional<GlobalShortcut> shortcut = GlobalShortcut::fromDictionary(c.stored);
        // Ends the whole test on a mismatch, so later cases do not run.
        ASSERT_EQ(shortcut.has_value(), c.valid);
        // Rejected input has nothing to convert, so the zeros in those rows are never compared.
        if (!shortcut)
            continue;
        EXPECT_EQ(shortcut->keysym(), c.keysym);
        EXPECT_EQ(shortcut->xModifiers(), c.modifiers);
        // Compares optionals, so a round trip that yields no shortcut fails too.
        EXPECT_EQ(GlobalShortcut::fromDictionary(shortcut->toDictionary()), shortcut);
    }
}

TEST(GlobalShortcutMonitor, WithoutAnXDisplayNothingIsGrabbedAndNothingFires) {
    platform::GlobalShortcutMonitor& monitor = platform::GlobalShortcutMonitor::shared();
    int fired = 0;
    // Binding reports failure, yet the next line expects the shortcut to stay recorded under its
    // name.
    EXPECT_FALSE(monitor.bind(QStringLiteral("test"), GlobalShortcut{46, 0x180000}, [&] { ++fired; }));
    EXPECT_EQ(monitor.shortcutForName(QStringLiteral("test")), (GlobalShortcut{46, 0x180000}));
    // These modifiers are what 0x180000 maps to, so a modifier mismatch cannot explain the
    // refusal.
    EXPECT_FALSE(monitor.handleKeyPress(58, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    EXPECT_FALSE(monitor.handleKeyRelease(58));
    EXPECT_EQ(fired, 0);
    // The monitor is shared and the callback refers to a local counter, so the binding must not
    // outlive this test.
    monitor.unbind(QStringLiteral("test"));
    EXPECT_FALSE(monitor.shortcutForName(QStringLiteral("test")).has_value());
}
