/*
 * Checks the alert builders through a table of cases that three tests walk: one for looks and
 * button order, one for Return and one for Escape. Each case builds a fresh message box, and keys
 * are sent to it as events, so no test waits for a user. The later tests cover subclassed alerts,
 * the colours of destructive buttons, the look taken from a window, and the debug alert.
 */
#include "QuilleryKit/UI/Categories/AlertQuillery.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using namespace AlertQuillery;

namespace {

using Key = KeyEquivalent;

// What one button should be; the destructive mark is off unless a case sets it.
struct ExpectedButton {
    QString title;
    Key key;
    bool destructive = false;
};

// One builder call and the alert it should give. build returns a new box that the caller owns, and
// the tests put it in a unique_ptr. The buttons are listed in the order they should be added.
struct BuilderCase {
    const char* name;
    std::function<QMessageBox*()> build;
    QMessageBox::Icon style;
    QList<ExpectedButton> buttons;
};

// The four texts all differ, so a builder that mixes up its arguments fails the comparisons.
const QString kM = QStringLiteral("Message"), kI = QStringLiteral("Info");
const QString kA = QStringLiteral("First"), kB = QStringLiteral("Second");

// In every case the first button has Return. Only the two reaffirm builders give the second button
// Escape; the other two-button alerts leave it without a key. A case added here is picked up by
// all three tests that loop over the table.
QList<BuilderCase> builderCases() {
    return {
        {"informative",
         [] { return informative(kM, kI); },
         QMessageBox::Information,
         {{QStringLiteral("OK"), Key::Return}}},
        {"warning",
         [] { return warning(kM, kI); },
         QMessageBox::Warning,
         {{QStringLiteral("OK"), Key::Return}}},
        {"informativeWithMessage",
         [] { return informativeWithMessage(kM, kI, kA); },
         QMessageBox::Information,
         {{kA, Key::Return}}},
        {"informative two buttons",
         [] { return informative(kM, kI, kA, kB); },
         QMessageBox::Information,
         {{kA, Key::Return}, {kB, Key::None}}},
        {"warning two buttons",
         [] { return warning(kM, kI, kA, kB); },
         QMessageBox::Warning,
         {{kA, Key::Return}, {kB, Key::None}}},
        {"criticalWithMessage",
         [] { return criticalWithMessage(kM, kI, kA, kB); },
         QMessageBox::Critical,
         {{kA, Key::Return}, {kB, Key::None}}},
        {"reaffirmWithMessage",
         [] { return reaffirmWithMessage(kM, kI, kA, kB); },
         QMessageBox::Warning,
         {{kA, Key::Return}, {kB, Key::Escape}}},
        {"reaffirmDestructiveWithMessage",
         [] { return reaffirmDestructiveWithMessage(kM, kI, kA, kB); },
         QMessageBox::Warning,
         {{kA, Key::Return, true}, {kB, Key::Escape}}},
    };
}

// sendEvent() delivers straight to the target and returns when the event has been handled, so
// neither focus nor an active window is needed. A key press that the target ignores goes on to its
// parent, which is how a press on a button can reach the alert.
void press(QWidget* target, Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

class SubclassedAlert : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
};

} // namespace

TEST(AlertQuillery, StandardTexts) {
    EXPECT_EQ(okButtonTitle(), QStringLiteral("OK"));
    EXPECT_EQ(cancelButtonTitle(), QStringLiteral("Cancel"));
    EXPECT_EQ(deleteButtonTitle(), QStringLiteral("Delete"));
    EXPECT_EQ(dismissButtonTitle(), QStringLiteral("Dismiss"));
    EXPECT_EQ(standardCannotUndoText(), QStringLiteral("You can’t undo this action."));
}

TEST(AlertQuillery, BuildersSetStyleButtonOrderKeysAndDestructiveMark) {
    for (const BuilderCase& c : builderCases()) {
        std::unique_ptr<QMessageBox> alert(c.build());
        EXPECT_EQ(alert->icon(), c.style) << c.name;
        EXPECT_EQ(alert->text(), kM) << c.name;
        EXPECT_EQ(alert->informativeText(), kI) << c.name;
        EXPECT_FALSE(alert->isVisible()) << c.name;
        const QList<QAbstractButton*> buttons = alertButtons(alert.get());
        // Must stop the test on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(buttons.size(), c.buttons.size()) << c.name;
        EXPECT_EQ(alert->buttons(), buttons) << c.name << ": Qt must keep the order they were added in";
        for (int i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->text(), c.buttons[i].title) << c.name << " #" << i;
            EXPECT_EQ(keyEquivalent(buttons[i]), c.buttons[i].key) << c.name << " #" << i;
            EXPECT_EQ(hasDestructiveAction(buttons[i]), c.buttons[i].destructive) << c.name << " #" << i;
        }
        // The cast gives both sides the same pointer type for the comparison.
        EXPECT_EQ(static_cast<QAbstractButton*>(alert->defaultButton()), buttons.first()) << c.name;
    }
}

TEST(AlertQuillery, ReturnPicksTheFirstButtonWhereverTheFocusIs) {
    for (const BuilderCase& c : builderCases()) {
        std::unique_ptr<QMessageBox> alert(c.build());
        // In the one-button cases the last button is also the first, so it is the two-button cases
        // that show whether Return is passed on to the first.
        const QList<QAbstractButton*> buttons = alertButtons(alert.get());
        // Return on the last button: a focused button must not take Return for itself.
        press(buttons.last(), Qt::Key_Return);
        EXPECT_EQ(alert->clickedButton(), buttons.first()) << c.name;
        EXPECT_EQ(alertResponse(alert.get()), FirstButtonReturn) << c.name;
    }
}

TEST(AlertQuillery, EscapeReachesOnlyAButtonThatOwnsIt) {
    for (const BuilderCase& c : builderCases()) {
        std::unique_ptr<QMessageBox> alert(c.build());
        alert->show(); // Qt picks its own Escape button when the box is shown
        const QList<QAbstractButton*> buttons = alertButtons(alert.get());
        press(alert.get(), Qt::Key_Escape);
        // The table decides which outcome is expected: a last button with Escape is clicked and
        // closes the alert, as in the reaffirm cases.
        if (c.buttons.last().key == Key::Escape) {
            EXPECT_EQ(alert->clickedButton(), buttons.last()) << c.name;
            EXPECT_EQ(alertResponse(alert.get()), SecondButtonReturn) << c.name;
            EXPECT_FALSE(alert->isVisible()) << c.name;
        } else {
            // With no owner for Escape the key does nothing: no button is clicked, the response
            // stays 0 and the alert stays up.
            EXPECT_EQ(alert->clickedButton(), nullptr) << c.name;
            EXPECT_EQ(alertResponse(alert.get()), 0) << c.name;
            EXPECT_TRUE(alert->isVisible()) << c.name;
        }
        alert->hide();
    }
}

TEST(AlertQuillery, BuildersMakeTheRequestedSubclassAndAddButtonAppends) {
    QWidget parent;
    // A unique_ptr of the subclass accepts the result only if the builder returns that type, not a
    // plain QMessageBox pointer.
    std::unique_ptr<SubclassedAlert> alert(reaffirmWithMessage<SubclassedAlert>(kM, kI, kA, kB, &parent));
    alert->setParent(nullptr); // owned here, not by the parent
    static_assert(std::is_same_v<decltype(alert.get()), SubclassedAlert*>);

    // addButton() hands back the alert it was given. The builder made two buttons, so the new one
    // must be at index 2.
    EXPECT_EQ(addButton(alert.get(), QStringLiteral("Third"), Key::None, true), alert.get());
    const QList<QAbstractButton*> buttons = alertButtons(alert.get());
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[2]->text(), QStringLiteral("Third"));
    EXPECT_TRUE(hasDestructiveAction(buttons[2]));
    EXPECT_EQ(keyEquivalent(buttons[2]), Key::None);
    buttons[2]->click();
    // The response follows the button's position, also for a button added after the builder has
    // finished.
    EXPECT_EQ(alertResponse(alert.get()), ThirdButtonReturn);
}

namespace {
// The contrast ratio of two colours as the web's accessibility guidelines define it (1 to 21).
double contrast(const QColor& a, const QColor& b) {
    // The three weights add up to 1, so black gives 0 and white gives 1.
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    const double first = luminance(a), second = luminance(b);
    // The lighter colour is always on top, so the order of the arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}
} // namespace

// The red title of a destructive button reads on the button in a light and a dark look, whether
// the look is there when the alert is made or comes while it is up.
TEST(AlertQuillery, ADestructiveTitleReadsOnLightAndDarkButtons) {
    // The two looks differ only in the button's background and text, the two colours that
    // readable() compares.
    QPalette light = QApplication::palette();
    light.setColor(QPalette::Button, QColor(0xef, 0xef, 0xef));
    light.setColor(QPalette::ButtonText, Qt::black);
    QPalette dark = light;
    dark.setColor(QPalette::Button, QColor(0x2b, 0x2b, 0x2d));
    dark.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    // Reads the palette of the first button itself, which in these alerts is the destructive one
    // and may differ from the alert's palette.
    const auto readable = [](const QMessageBox& alert) {
        const QPalette palette = alertButtons(&alert).first()->palette();
        return contrast(palette.color(QPalette::ButtonText), palette.color(QPalette::Button));
    };

    const QPalette application = QApplication::palette();
    // The application is dark only while the alert is built, and its own palette is put back
    // before any check can end the test early. The alert is then given the dark look again, since
    // restoring the application's palette can reach it too.
    QApplication::setPalette(dark);
    std::unique_ptr<QMessageBox> madeDark(reaffirmDestructiveWithMessage(kM, kI, kA, kB));
    QApplication::setPalette(application);
    ASSERT_TRUE(hasDestructiveAction(alertButtons(madeDark.get()).first()));
    madeDark->setPalette(dark);
    EXPECT_GE(readable(*madeDark), 4.5);

    std::unique_ptr<QMessageBox> alert(reaffirmDestructiveWithMessage(kM, kI, kA, kB));
    // Going back to light at the end shows that a title colour suited to the dark look is not kept
    // when the look changes again.
    for (const QPalette& look : {light, dark, light}) {
        alert->setPalette(look);
        EXPECT_GE(readable(*alert), 4.5) << look.color(QPalette::Button).name().toStdString();
    }
}

// An alert on a window is that window's sheet: it takes the window's look, which a previewed
// theme can set apart from the application's (a dark theme previewed on a light desktop darkens
// the main and preferences windows only), and follows the window when its look changes.
TEST(AlertQuillery, AnAlertOnAWindowTakesThatWindowsLook) {
    QPalette dark = QApplication::palette();
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Button, QColor(0x2b, 0x2b, 0x2d));
    QWidget window;
    window.setPalette(dark);
    // The window's colours are expected right after building, before the alert is shown.
    std::unique_ptr<QMessageBox> alert(informative(kM, kI, &window));
    EXPECT_EQ(alert->palette().color(QPalette::Window), dark.color(QPalette::Window));
    EXPECT_EQ(alert->palette().color(QPalette::WindowText), dark.color(QPalette::WindowText));

    // An empty palette takes away the window's own colours, so it falls back to the application's.
    // The alert must follow without being touched itself.
    window.setPalette(QPalette());
    EXPECT_EQ(alert->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));

    // Without a window, the application's look.
    std::unique_ptr<QMessageBox> alone(informative(kM, kI));
    EXPECT_EQ(alone->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
}

TEST(AlertQuillery, DebugAlertEvaluatesNothing) {
    // Each callback sets the flag before returning an empty text, so calling either one would
    // show.
    bool evaluated = false;
    presentDebugAlert([&] { return evaluated = true, QString(); },
                      [&] { return evaluated = true, QString(); });
    EXPECT_FALSE(evaluated);
}
