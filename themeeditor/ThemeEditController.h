#pragma once

#include "themes/ThemeColor.h"
#include "themes/ThemeProvider.h"

#include <QHash>
#include <QModelIndex>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class LexicalClass;
class MutableTheme;
class QCheckBox;
class QDialog;
class QFrame;
class QMessageBox;
class QPushButton;
class QTreeView;
class QWidget;
class Theme;
class ThemeEditAdvancedWindowController;
class ThemeEditOutlineCellView;
class ThemeEditorColorWell;
class ThemeManager;

// The theme editor embedded in the Theme pane. It holds an editable copy of the theme selected in
// the pane (the managed theme) and changes it in place: four wells for the main colours, the
// token-type list with an own-colour check box and a well per row, two option check boxes and the
// button that opens the advanced sheet. Every accepted edit is announced as a theme change, and
// as the theme manager's edit controller it makes the managed theme the application's current
// theme, so every window previews the edits live. Saving is the pane's work: `hasChanges` tells
// it there is something to save.
class ThemeEditController : public ThemeProvider {
    Q_OBJECT
public:
    explicit ThemeEditController(ThemeManager& manager, QObject* parent = nullptr);
    ~ThemeEditController() override;

    // The editor's controls, built on first use; the editor then becomes the manager's edit
    // controller.
    QWidget* view();

    std::shared_ptr<MutableTheme> managedTheme() const override { return m_managedTheme; }
    // Edits the editable form of the theme (Theme::toMutable) from now on; no changes.
    void setTheme(const std::shared_ptr<Theme>& theme);
    // No theme: disabled, no changes.
    void clearTheme();
    void updateBackgroundColors(const std::shared_ptr<Theme>& theme);

    bool isEnabled() const { return m_isEnabled; }
    bool hasChanges() const { return m_hasChanges; }
    void setHasChanges(bool changes);
    bool allowsSidebarVibrancy() const { return m_allowsSidebarVibrancy; }
    bool allowsSidebarIconTinting() const { return m_allowsSidebarIconTinting; }
    void setAllowsSidebarVibrancy(bool allows);
    void setAllowsSidebarIconTinting(bool allows);

    // The actions of the controls.
    void themeColorWellValueDidChange(ThemeEditorColorWell* sender);
    void syntaxCheckboxValueDidChange(QCheckBox* sender);
    void syntaxColorWellValueDidChange(ThemeEditorColorWell* sender);
    void themeOptionCheckboxValueDidChange();
    void showAdvancedSettings();
    void outlineViewDoubleAction(const QModelIndex& clicked);

    // Whether the colour can be stored in a theme; refuses with a log line and, in a window, the
    // "Unsupported Color" alert.
    bool validateColor(const ThemeColor& color);

    // The token-type tree the list shows.
    LexicalClass* rootLexicalClass();
    ThemeEditAdvancedWindowController* advancedController();

    // Rows are remembered by their token type: a row's key, and the row of a key (none when no
    // token type has it).
    QString persistentObjectForItem(const QModelIndex& index) const;
    QModelIndex itemForPersistentObject(const QString& key);
    QStringList expandedKeys() const;

    // The controls, for the pane's layout and for tests.
    ThemeEditorColorWell* backgroundColorWell() const { return m_backgroundColorWell; }
    ThemeEditorColorWell* foregroundColorWell() const { return m_foregroundColorWell; }
    ThemeEditorColorWell* currentLineColorWell() const { return m_currentLineColorWell; }
    ThemeEditorColorWell* selectionColorWell() const { return m_selectionColorWell; }
    QTreeView* outlineView() const { return m_outlineView; }
    QFrame* colorsBox() const { return m_colorsBox; }
    // The cell of a token type's row (made on first request), or nullptr.
    ThemeEditOutlineCellView* cellForKey(const QString& key);
    // The current-line colour the selected row is filled with, or none.
    std::optional<QColor> rowHighlightColor() const;

    // How alerts and the advanced sheet run; tests answer them at once.
    void setAlertRunner(std::function<int(QMessageBox*)> runner) { m_alertRunner = std::move(runner); }
    void setSheetRunner(std::function<int(QDialog*)> runner) { m_sheetRunner = std::move(runner); }
    void setEventTracker(std::function<void(const QString&, const QString&)> tracker) {
        m_eventTracker = std::move(tracker);
    }

signals:
    void hasChangesChanged(bool hasChanges);
    void isEnabledChanged(bool isEnabled);

private:
    class OutlineModel;
    class OutlineView;
    void setIsEnabled(bool enabled);
    void loadThemeValues(const std::shared_ptr<Theme>& theme);
    void reloadList();
    void configureCell(ThemeEditOutlineCellView* cell, LexicalClass* lexicalClass);
    void makeCells(const QModelIndex& parent);
    void announceChange();
    ThemeColor effectiveColor(LexicalClass* lexicalClass) const;
    bool hasOwnColor(LexicalClass* lexicalClass) const;

    ThemeManager& m_manager;
    QPointer<QWidget> m_view;
    QFrame* m_colorsBox = nullptr;
    QTreeView* m_outlineView = nullptr;
    OutlineModel* m_model = nullptr;
    ThemeEditorColorWell* m_backgroundColorWell = nullptr;
    ThemeEditorColorWell* m_foregroundColorWell = nullptr;
    ThemeEditorColorWell* m_currentLineColorWell = nullptr;
    ThemeEditorColorWell* m_selectionColorWell = nullptr;
    QCheckBox* m_vibrancyCheckbox = nullptr;
    QCheckBox* m_tintingCheckbox = nullptr;
    QPushButton* m_advancedButton = nullptr;
    QHash<LexicalClass*, ThemeEditOutlineCellView*> m_cells;

    bool m_isEnabled = false;
    bool m_allowsSidebarVibrancy = false;
    bool m_allowsSidebarIconTinting = false;
    bool m_hasChanges = false;
    std::unique_ptr<LexicalClass> m_rootLexicalClass;
    // Shown as a sheet it becomes a child of the window, which may delete it first.
    QPointer<ThemeEditAdvancedWindowController> m_advancedController;
    std::shared_ptr<MutableTheme> m_managedTheme;

    std::function<int(QMessageBox*)> m_alertRunner;
    std::function<int(QDialog*)> m_sheetRunner;
    std::function<void(const QString&, const QString&)> m_eventTracker;
};
