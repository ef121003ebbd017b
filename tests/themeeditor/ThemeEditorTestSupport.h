/*
 * Sets up a theme preference pane that runs without a user: its alert, file panel, error and event
 * callbacks are replaced by lambdas that log the call and, where needed, return a preset answer.
 * The manager, the pane and the test share one settings object, so a value a test writes is the
 * one the others read. Theme files and starting settings go in before makePane, which waits for
 * the load; after that a test drives the pane by theme name.
 */
#pragma once

#include "tests/common/TestSupport.h"
#include "themeeditor/ThemeEditController.h"
#include "themeeditor/ThemeEditorColorWell.h"
#include "themeeditor/ThemePrefPaneController.h"
#include "themes/MutableTheme.h"
#include "themes/SystemAppearance.h"
#include "themes/ThemeManager.h"
#include "themes/ThemeSettings.h"

#include <QDir>
#include <QColorDialog>
#include <QFileDialog>
#include <QListView>
#include <QPushButton>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A Theme pane over a theme manager of its own: themes in a temporary folder, settings in
// memory, alerts answered by `alertAnswer`, panels by `panelPath`, errors and events recorded.
class ThemePaneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        themesPath = dir.filePath(QStringLiteral("Themes"));
        settings = std::make_shared<MemoryThemeSettings>();
        manager = std::make_unique<ThemeManager>(settings);
        manager->setThemesDirectoryProvider([this]() -> std::optional<QString> {
            // Read again on each call, so a test can make the folder unavailable and bring it back
            // while the pane is alive.
            if (themesUnavailable)
                return std::nullopt;
            return themesPath;
        });
        manager->setCustomErrorReporter([](const QString&, const QString&) {});
        SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::Light);
    }
    void TearDown() override {
        // The callbacks write to members declared after the pane, which would be destroyed before
        // it. Dropping the pane here means it goes while those lists still exist.
        pane.reset();
        SystemAppearance::shared().setColorScheme(SystemAppearance::ColorScheme::NoPreference);
    }

    // Makes the pane and waits until its list is loaded.
    void makePane() {
        pane = std::make_unique<ThemePrefPaneController>(manager.get(), settings);
        pane->setTreatsAsInWindow(true);
        pane->setAlertRunner([this](QMessageBox* alert) {
            // The separator is written even when the informative text is empty, so such an entry
            // ends in " | ". Alerts of the edit controller are logged below without it.
            alerts << alert->text() + QStringLiteral(" | ") + alert->informativeText();
            return alertAnswer;
        });
        pane->setPanelRunner([this](QFileDialog* panel) {
            panels << panel->selectedFiles().value(0);
            return panelPath;
        });
        pane->setErrorPresenter([this](const platform::Error& error) { errors << error.localizedDescription(); });
        pane->setEventTracker([this](const QString& name, const QString& description) {
            events << name + QStringLiteral(": ") + description;
        });
        pane->setThemePreviewDefaults([this] { return previewShown; }, [this] { previewShown = true; });
        pane->themeEditController()->setAlertRunner([this](QMessageBox* alert) {
            alerts << alert->text();
            return alertAnswer;
        });
        bool loaded = false;
        pane->loadThemes([&loaded] { loaded = true; });
        // The list arrives through a callback. A failed ASSERT leaves only this helper, not the
        // test that called it.
        ASSERT_TRUE(testsupport::waitUntil([&loaded] { return loaded; }));
    }

    // Rows are indexes into allThemes(). With duplicate names the lowest row wins; -1 means the
    // name is not listed.
    int rowNamed(const QString& name) const {
        const auto themes = pane->allThemes();
        for (int i = 0; i < themes.size(); ++i)
            if (themes[i]->name() == name)
                return i;
        return -1;
    }
    QStringList names() const {
        QStringList list;
        for (const auto& theme : pane->allThemes())
            list << theme->name();
        return list;
    }
    void select(const QString& name) {
        const int row = rowNamed(name);
        ASSERT_GE(row, 0) << name.toStdString();
        pane->selectRow(row);
        ASSERT_EQ(pane->selectedTheme()->name(), name);
    }
    QStringList themeFiles() const {
        return QDir(themesPath).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    }
    // The file is named after the identifier, so two themes may share a name as long as their
    // identifiers differ.
    void writeUserTheme(const QString& name, const QString& identifier) {
        ThemeInfo info;
        info.name = name;
        info.identifier = identifier;
        info.appColors.insert(QStringLiteral("background"), ThemeColor::fromHexValue(0x202020));
        QDir().mkpath(themesPath);
        ASSERT_TRUE(info.writeFile(themesPath + QLatin1Char('/') + identifier + QStringLiteral(".json")));
    }
    // Changes the editor's background well as the user would.
    void editBackground(quint32 rgb) {
        // The handler is given just the well, so the new colour has to be in it before the call.
        auto* well = pane->themeEditController()->backgroundColorWell();
        well->setColor(ThemeColor::fromHexValue(rgb));
        pane->themeEditController()->themeColorWellValueDidChange(well);
    }

    QTemporaryDir dir;
    QString themesPath;
    bool themesUnavailable = false;
    std::shared_ptr<MemoryThemeSettings> settings;
    std::unique_ptr<ThemeManager> manager;
    std::unique_ptr<ThemePrefPaneController> pane;
    // 1000 confirms an alert; tests set 1001 to cancel it.
    int alertAnswer = 1000;
    QString panelPath;
    bool previewShown = false;
    QStringList alerts, panels, errors, events;
};

inline const QString kUUIDPattern = QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
