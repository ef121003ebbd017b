#pragma once

#include "themeeditor/ThemeEditAdvancedItem.h"

#include <QDialog>

#include <functional>
#include <memory>

class MutableTheme;
class QCheckBox;
class QComboBox;
class QLabel;
class QMessageBox;
class QStandardItemModel;
class QTabBar;
class QTableView;
class ThemeEditorColorWell;
class ThemeManager;
class QWidget;

// One cell of the advanced editor's table: a title, a colour well or a check box.
class ThemeEditAdvancedTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit ThemeEditAdvancedTableCellView(QWidget* parent = nullptr);
    QLabel* titleField = nullptr;
    ThemeEditorColorWell* colorWell = nullptr;
    QCheckBox* checkbox = nullptr;
};

// The advanced theme editor, a sheet over the Theme pane: every interface colour of the theme,
// its Boolean options and its style, one tab per settings category. Each colour row says whether
// the theme gives the colour a value of its own (the use box) and edits it; the sheet edits the
// theme it is given in place and announces every change, so windows preview it live. Save ends
// the sheet with OkResponse, Cancel (after "Discard") with AbortResponse.
class ThemeEditAdvancedWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr int OkResponse = 1;
    static constexpr int AbortResponse = -1001;
    static constexpr double settingsColumnDefaultWidth = 311.0;
    static constexpr double settingsColumnExtendedWidth = 381.0;
    enum Column { SettingColumn, UseColumn, ValueColumn };

    explicit ThemeEditAdvancedWindowController(ThemeManager& manager, QWidget* parent = nullptr);
    ~ThemeEditAdvancedWindowController() override;

    std::shared_ptr<MutableTheme> theme() const { return m_theme; }
    // Selects the theme's style in the pop-up, clears hasChanges and reloads the rows.
    void setTheme(const std::shared_ptr<MutableTheme>& theme);
    bool hasChanges() const { return m_hasChanges; }

    // The rows of every tab by the category's raw value, built on first use.
    const QHash<QString, QList<ThemeEditAdvancedItem>>& data();
    QString noHintMessage() const;

    // The tabs by identifier, and the rows of the selected one.
    QStringList tabIdentifiers() const;
    void selectTab(const QString& identifier);
    QString selectedTabIdentifier() const;
    QList<ThemeEditAdvancedItem> rows() const;

    // The actions; `row` is what the control stands for.
    void themeColorWellValueDidChange(ThemeEditorColorWell* sender);
    void themeOverrideCheckboxValueDidChange(QCheckBox* sender);
    void themeOptionCheckboxValueDidChange(QCheckBox* sender);
    void themeStyleMenuDidChange();
    void save();
    void cancel();
    // Escape asks like Cancel.
    void reject() override;

    // The controls, for tests.
    QTableView* tableView() const { return m_tableView; }
    QLabel* hintLabel() const { return m_hintLabel; }
    QComboBox* themeStylePopUpButton() const { return m_stylePopUp; }
    QTabBar* tabView() const { return m_tabBar; }
    QWidget* cellWidget(int row, Column column) const;
    QString columnTitle(Column column) const;

    void setAlertRunner(std::function<int(QMessageBox*)> runner) { m_alertRunner = std::move(runner); }

private:
    void tabDidChange(int index);
    void reloadRows();
    void reloadRow(int row);
    QWidget* makeCell(int row, Column column);
    void selectionDidChange();
    void announceChange();
    bool isSheet() const;

    ThemeManager& m_manager;
    QTabBar* m_tabBar = nullptr;
    QTableView* m_tableView = nullptr;
    QStandardItemModel* m_model = nullptr;
    QLabel* m_hintLabel = nullptr;
    QComboBox* m_stylePopUp = nullptr;
    bool m_isTabViewReady = false;
    bool m_hasData = false;
    QHash<QString, QList<ThemeEditAdvancedItem>> m_data;
    std::shared_ptr<MutableTheme> m_theme;
    bool m_hasChanges = false;
    std::function<int(QMessageBox*)> m_alertRunner;
};
