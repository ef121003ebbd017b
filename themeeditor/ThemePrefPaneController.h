#pragma once

#include "QuilleryKit/UI/Preferences/PreferencePane.h"
#include "platform/foundation/Error.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QListView;
class QMenu;
class QMessageBox;
class QPushButton;
class QToolButton;
class Theme;
class ThemeEditController;
class ThemeManager;
class ThemeSettings;
class ThemePrefPaneController;

// A row of the theme list: the name (semibold for the user's own themes) and, while following
// the desktop's appearance, "Preferred Dark" or "Preferred Light" under it. Editing the name opens
// a field with the tag 1001 that carries the theme's identifier; ending it hands the field to the
// pane (rename).
class ThemeListTableCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int TitleFieldTag = 1001;
    static constexpr double SubtitleAlpha = 0.8;
    explicit ThemeListTableCellView(ThemePrefPaneController* pane);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    ThemePrefPaneController* m_pane;
};

// The Theme pane of the preferences window: the list of every theme the manager holds, the choice
// between following the desktop's appearance (a preferred light and dark theme) and one fixed
// theme, the gear menu with the theme commands, and the embedded editor, which always edits a
// copy of the selected theme; while the pane shows a theme that copy is the application's current
// theme, so selecting a row previews it everywhere.
class ThemePrefPaneController : public QWidget, public PreferencePane {
    Q_OBJECT
public:
    // Tags of the mode pop-up's items and of the Set As Light Theme item.
    static constexpr int FollowSystemTag = 1001;
    static constexpr int FixedThemeTag = 1002;
    static constexpr int LightThemeTag = 1001;
    static constexpr int DarkThemeTag = 1002;
    static constexpr int RowHeight = 42;
    enum Role { IdentifierRole = Qt::UserRole + 1, SubtitleRole, IsBuiltInRole };

    // Without arguments: the application's theme manager and settings.
    explicit ThemePrefPaneController(ThemeManager* manager = nullptr, std::shared_ptr<ThemeSettings> settings = nullptr,
                                     QWidget* parent = nullptr);
    ~ThemePrefPaneController() override;

    QString viewIdentifier() const override { return QStringLiteral("ThemePrefPaneController"); }
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;
    void preferenceWindowWillClose() override;
    QWidget* paneWidget() override { return this; }
    QSize sizeHint() const override { return QSize(760, 520); }

    // Loads the themes (on a background queue) and fills the list: what showing the pane does the
    // first time. `completion` runs after the list was filled.
    void loadThemes(std::function<void()> completion = {});
    bool hasLoaded() const { return m_loaded; }

    std::shared_ptr<Theme> selectedTheme() const;
    QList<std::shared_ptr<Theme>> allThemes() const { return m_allThemes; }
    void reloadThemes(const std::optional<QString>& selectingIdentifier);
    void saveUserEdits(bool reloadsRow);
    bool isPreferredLightTheme(const Theme& theme) const;
    bool isPreferredDarkTheme(const Theme& theme) const;
    // The subtitle of the row ("Preferred Dark", "Preferred Light", or empty).
    QString subtitleForRow(int row) const;

    // Selection as the user makes it: pending edits are saved first.
    void selectRow(int row);

    // Actions.
    void switchMode(int tag);
    void setPreferredTheme(int tag);
    void renameTheme();
    // Ends a rename with the field's text; the field must carry the tag and the identifier.
    void controlTextDidEndEditing(QLineEdit* field);
    void duplicateTheme();
    void removeTheme();
    void createNewThemeFromTemplate(QAction* sender);
    void importTheme();
    void exportTheme();
    void resetAll();
    void apply();
    void revert();

    // The gear menu: titles and enabling for the current selection.
    void menuNeedsUpdate(QMenu* menu);
    bool validateMenuItem(QAction* item) const;
    QMenu* optionsMenu() const { return m_optionsMenu; }
    QMenu* newThemeMenu() const { return m_newThemeMenu; }
    void makeNewThemeMenuItems();
    QAction* actionNamed(const QString& command) const;

    ThemeEditController* themeEditController() const { return m_themeEditController; }
    QListView* tableView() const { return m_tableView; }
    QComboBox* modePopUpButton() const { return m_modePopUpButton; }
    QPushButton* applyButton() const { return m_applyButton; }
    QPushButton* revertButton() const { return m_revertButton; }

    // The first 100 characters of a name, never half of one.
    static QString truncatedName(const QString& name);
    // The file name proposed for an export: the name as one file-name component, then ".json".
    static QString exportFileName(const QString& themeName);

    // How alerts, panels, errors, usage events and the once-only preview notice are handled;
    // tests answer them at once.
    void setAlertRunner(std::function<int(QMessageBox*)> runner) { m_alertRunner = std::move(runner); }
    void setPanelRunner(std::function<QString(QFileDialog*)> runner) { m_panelRunner = std::move(runner); }
    void setErrorPresenter(std::function<void(const platform::Error&)> presenter) {
        m_errorPresenter = std::move(presenter);
    }
    void setEventTracker(std::function<void(const QString&, const QString&)> tracker);
    void setThemePreviewDefaults(std::function<bool()> shown, std::function<void()> markShown) {
        m_themePreviewShown = std::move(shown);
        m_markThemePreviewShown = std::move(markShown);
    }
    // Whether the preview notice counts the pane as in a window (tests say so without one).
    void setTreatsAsInWindow(bool inWindow) { m_treatsAsInWindow = inWindow; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    class ListModel;
    class SelectionModel;
    friend class ThemeListTableCellView;
    bool isFixedMode() const;
    bool isInWindow() const;
    QString describe(const Theme& theme) const;
    void tableViewSelectionDidChange();
    bool tableViewShouldSelectRow();
    void considerPreviewNotice(const std::shared_ptr<Theme>& selected);
    void updateModePopUp();
    void redrawSelectedRow();
    std::shared_ptr<Theme> savedSnapshot(const std::shared_ptr<Theme>& edited) const;
    int runAlert(QMessageBox* alert);
    void track(const QString& name, const QString& description);
    std::shared_ptr<Theme> applicationThemeOutsideEditor();

    ThemeManager& m_manager;
    std::shared_ptr<ThemeSettings> m_settings;
    ThemeEditController* m_themeEditController = nullptr;
    QListView* m_tableView = nullptr;
    ListModel* m_model = nullptr;
    QToolButton* m_moreSettingsButton = nullptr;
    QMenu* m_optionsMenu = nullptr;
    QMenu* m_newThemeMenu = nullptr;
    QComboBox* m_modePopUpButton = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_revertButton = nullptr;
    QList<std::shared_ptr<Theme>> m_allThemes;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_reloading = false;
    bool m_treatsAsInWindow = false;
    int m_selectedRow = -1;

    std::function<int(QMessageBox*)> m_alertRunner;
    std::function<QString(QFileDialog*)> m_panelRunner;
    std::function<void(const platform::Error&)> m_errorPresenter;
    std::function<void(const QString&, const QString&)> m_eventTracker;
    std::function<bool()> m_themePreviewShown;
    std::function<void()> m_markThemePreviewShown;
};
