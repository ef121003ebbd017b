#include "themes/UI/WindowAppearance.h"
#include "themes/SystemAppearance.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"
#include "themes/ThemeSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

double luminance(const QColor& color) {
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// The contrast ratio of a colour drawn over an opaque background (1 to 21).
double contrast(const QColor& foreground, const QColor& background) {
    const double a = foreground.alphaF();
    const QColor drawn = QColor::fromRgbF(a * foreground.redF() + (1 - a) * background.redF(),
                                          a * foreground.greenF() + (1 - a) * background.greenF(),
                                          a * foreground.blueF() + (1 - a) * background.blueF());
    const double l1 = luminance(drawn);
    const double l2 = luminance(background);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

class WindowAppearanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A light desktop that states no preference: its palette decides.
        SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::NoPreference);
        ASSERT_FALSE(SystemAppearance::shared().isDark());
        desktop = QApplication::palette();
        manager = std::make_unique<ThemeManager>(std::make_shared<MemoryThemeSettings>());
        WindowAppearance::install(*manager);
    }
    void TearDown() override {
        manager->setOverridingThemeName(std::nullopt);
        manager->postThemeDidChangeNotification(false);
        manager.reset();
        SystemAppearance::shared().setWindowAppearance(std::nullopt);
        SystemAppearance::shared().setApplicationPaletteIsOwn(false);
        QApplication::setPalette(desktop);
    }

    void fixTheme(const QString& identifier) {
        manager->setOverridingThemeName(identifier);
        manager->postThemeDidChangeNotification(false);
    }

    QPalette desktop;
    std::unique_ptr<ThemeManager> manager;
};

} // namespace

TEST_F(WindowAppearanceTest, AFixedDarkThemeDarkensWindowsWithoutColoursOfTheirOwn) {
    // A sheet or dialog that sets no colours, like the smart group editor or the backups browser.
    QDialog dialog;
    QPushButton button(QStringLiteral("Add"), &dialog);
    dialog.show();
    EXPECT_EQ(dialog.palette().color(QPalette::Window), desktop.color(QPalette::Window));

    bool darkWhenNoticed = false;
    QObject context;
    QObject::connect(manager.get(), &ThemeManager::ApplicationThemeDidChangeNotification, &context,
                     [&] { darkWhenNoticed = dialog.palette().color(QPalette::Window).lightnessF() < 0.5; });
    int desktopChanges = 0;
    QObject::connect(&SystemAppearance::shared(), &SystemAppearance::effectiveAppearanceChanged, &context,
                     [&] { ++desktopChanges; });

    fixTheme(QStringLiteral("systemMojaveDark"));
    ASSERT_TRUE(manager->currentTheme()->isDark());
    EXPECT_TRUE(darkWhenNoticed) << "the listeners must already find the new look";
    const QPalette dark = dialog.palette();
    EXPECT_LT(dark.color(QPalette::Window).lightnessF(), 0.5);
    EXPECT_GE(contrast(dark.color(QPalette::WindowText), dark.color(QPalette::Window)), 7.0);
    EXPECT_GE(
        contrast(button.palette().color(QPalette::ButtonText), button.palette().color(QPalette::Button)),
        7.0);
    EXPECT_LT(button.palette().color(QPalette::Button).lightnessF(), 0.5);

    // The program's own palette says nothing of the desktop, which is still light: the theme
    // choice does not flip over, and nothing is announced as a desktop change.
    EXPECT_FALSE(SystemAppearance::shared().isDark());
    EXPECT_EQ(desktopChanges, 0);

    // Back to following the light desktop: its own palette again.
    manager->setOverridingThemeName(std::nullopt);
    manager->postThemeDidChangeNotification(false);
    EXPECT_FALSE(manager->currentTheme()->isDark());
    EXPECT_EQ(dialog.palette().color(QPalette::Window), desktop.color(QPalette::Window));
    EXPECT_EQ(dialog.palette().color(QPalette::WindowText), desktop.color(QPalette::WindowText));
}

TEST_F(WindowAppearanceTest, SystemColoursOfAFixedDarkThemeResolveDarkOnALightDesktop) {
    using Getter = std::function<ThemeColor(const Theme&)>;
    struct Case {
        const char* what;
        Getter foreground;
        Getter background;
        double minimum;
    };
    // Each foreground is a system colour unless the theme sets it; the minimum is what that colour
    // is meant to give over the background (the invisibles are faint on purpose).
    const Case cases[] = {
        {"snippet title (label)", [](const Theme& t) { return t.snippetTitleColor(); },
         [](const Theme& t) { return t.editorBackgroundColor(); }, 7.0},
        // The tag background is a faint veil over the editor's.
        {"tag title (secondary label)", [](const Theme& t) { return t.tagTitleColor(); },
         [](const Theme& t) { return t.editorBackgroundColor(); }, 3.0},
        {"invisibles (tertiary label)", [](const Theme& t) { return t.invisibleCharacterColor(); },
         [](const Theme& t) { return t.editorBackgroundColor(); }, 1.5},
    };
    for (const QString& identifier :
         {QStringLiteral("systemMojaveDark"), QStringLiteral("systemMaterialLight")}) {
        fixTheme(identifier);
        const std::shared_ptr<Theme> theme = manager->currentTheme();
        for (const Case& c : cases) {
            const QColor background = c.background(*theme).toQColor();
            // Some backgrounds are system colours too: they take the theme's look as well.
            EXPECT_EQ(background.lightnessF() < 0.5, theme->isDark()) << c.what << " in " << identifier.toStdString();
            const double ratio = contrast(c.foreground(*theme).toQColor(), background);
            EXPECT_GE(ratio, c.minimum) << c.what << " in " << identifier.toStdString();
        }
    }
}

TEST_F(WindowAppearanceTest, UncheckedBoxesKeepAVisibleOutlineInADarkWindow) {
    fixTheme(QStringLiteral("systemMojaveDark"));
    // Neither box has a text, so whatever stands out from the background is the box itself.
    QCheckBox box;
    box.resize(box.sizeHint());
    box.show();
    QListWidget list; // the language list of the Languages pane
    list.resize(60, 40);
    auto* item = new QListWidgetItem(&list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    list.show();
    const struct {
        const char* what;
        QWidget* widget;
        QColor background;
    } cases[] = {
        {"check box", &box, box.palette().color(QPalette::Window)},
        {"list item", list.viewport(), list.palette().color(QPalette::Base)},
    };
    for (const auto& c : cases) {
        ASSERT_LT(c.background.lightnessF(), 0.5) << c.what;
        const QImage image = c.widget->grab().toImage();
        double strongest = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                strongest = std::max(strongest, contrast(image.pixelColor(x, y), c.background));
        EXPECT_GE(strongest, 3.0) << c.what;
    }
}
