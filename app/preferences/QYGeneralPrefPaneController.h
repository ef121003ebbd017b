#pragma once

#include "QuilleryKit/UI/Preferences/PreferencePane.h"
#include "platform/foundation/UserDefaults.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGridLayout;
namespace platform {
class ShortcutRecorder;
}

// The General pane: starting at login, the shortcut that brings the main window forward, the
// default language of new snippets, the sidebar, and sorting folders and smart groups.
class QYGeneralPrefPaneController : public QWidget, public PreferencePane {
    Q_OBJECT
public:
    // Reads and writes whether the program starts at login (LaunchdUtil unless replaced).
    struct LoginItem {
        std::function<bool()> isOn;
        std::function<void(bool)> set;
    };

    explicit QYGeneralPrefPaneController(QWidget* parent = nullptr);
    ~QYGeneralPrefPaneController() override;

    QString viewIdentifier() const override { return QStringLiteral("QYGeneralPrefPaneController"); }
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;
    QWidget* paneWidget() override { return this; }

    QCheckBox* launchAtLoginCheckButton() const { return m_launchAtLoginCheckButton; }
    platform::ShortcutRecorder* mainWindowShortcutRecorder() const { return m_mainWindowShortcutRecorder; }
    QComboBox* defaultLanguageButton() const { return m_defaultLanguageButton; }
    QCheckBox* autoSortCheckButton() const { return m_autoSortCheckButton; }
    bool needToSortFoldersAndSmartGroups() const { return m_needToSortFoldersAndSmartGroups; }

    // Refills the default-language menu: the active languages and the default language by
    // name, then a separator, Markdown and plain text; the default language selected.
    void buildDefaultLanguageMenu();

    void setLoginItem(LoginItem loginItem);
    // Asked when the pane is left with automatic sorting on (the sidebar unless replaced).
    void setSortFoldersAndSmartGroups(std::function<void()> sort) { m_sort = std::move(sort); }

    Q_INVOKABLE void setLaunchAtLogin(QObject* sender = nullptr);
    Q_INVOKABLE void toggleShowSidebar(QObject* sender = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void autoSortSettingDidChange();

    QGridLayout* m_gridView = nullptr;
    QCheckBox* m_launchAtLoginCheckButton = nullptr;
    platform::ShortcutRecorder* m_mainWindowShortcutRecorder = nullptr;
    QComboBox* m_defaultLanguageButton = nullptr;
    QCheckBox* m_showSidebarCheckButton = nullptr;
    QCheckBox* m_autoSortCheckButton = nullptr;
    bool m_needToSortFoldersAndSmartGroups = false;
    LoginItem m_loginItem;
    std::function<void()> m_sort;
    platform::UserDefaults::Observation m_autoSortObservation;
    platform::UserDefaults::Observation m_shortcutObservation;
    platform::UserDefaults::Observation m_sidebarObservation;
};
