/*
 * Runs the theme pane: a sorted list of themes beside an editor, with an options menu and a mode
 * box below the list. The list rows and the selected row number are the shared state; a reload
 * rebuilds them from the manager's registrar, and a changed selection hands the theme to the
 * editor and posts a notification. Edits stay in the editor's copy until a save writes a snapshot
 * through the manager, so actions such as duplicating or switching modes save first. A reloading
 * flag keeps the selection hooks quiet while the list is being rebuilt. Alerts, file panels, error
 * reports and tracking go through function members that the constructor fills in.
 */
#include "themeeditor/ThemePrefPaneController.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "QuilleryKit/UI/Categories/PanelQuillery.h"
#include "QuilleryKit/UI/Categories/TableViewQuillery.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "services/AnalyticsManager.h"
#include "themeeditor/ThemeEditController.h"
#include "themes/MutableTheme.h"
#include "themes/SystemAppearance.h"
#include "themes/SystemTheme.h"
#include "themes/ThemeManager.h"
#include "themes/ThemeSettings.h"
#include "themes/UserTheme.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The answer rests on the object's class, not on its identifier or name. Saving, removing and
// tracking all take a different path for a built-in theme.
bool isBuiltIn(const Theme& theme) {
    return dynamic_cast<const SystemTheme*>(&theme) != nullptr;
}

QString copyName(const QString& name) {
    return QYLocalizedString("%@ copy").replace(QStringLiteral("%@"), name);
}

// Names between the typographic quotes the messages use.
QString quoted(const QString& name) {
    return QStringLiteral("“") + name + QStringLiteral("”");
}

// The list's order: the name, a space and the identifier, compared code point by code point.
bool themeOrder(const std::shared_ptr<Theme>& a, const std::shared_ptr<Theme>& b) {
    // The comparison takes no account of case or language: "Zebra" comes before "apple", as Z is
    // 90 and a is 97. The identifier settles the order of themes with equal names. Going through
    // UCS-4 keeps characters outside the basic plane after those inside it, which UTF-16
    // surrogates would not.
    const QList<uint> ka = (a->name() + QLatin1Char(' ') + a->identifier()).toUcs4();
    const QList<uint> kb = (b->name() + QLatin1Char(' ') + b->identifier()).toUcs4();
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
}

} // namespace

// ===== The list =====

class ThemePrefPaneController::ListModel : public QAbstractListModel {
public:
    // The model keeps no rows of its own and reads the pane's m_allThemes on each call, so whoever
    // replaces that list has to call reset(), and whoever replaces one entry has to call redraw().
    ListModel(ThemePrefPaneController* pane) : QAbstractListModel(pane), m_pane(pane) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_pane->m_allThemes.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_pane->m_allThemes.size())
            return {};
        const auto& theme = m_pane->m_allThemes[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return theme->name();
        case Qt::AccessibleDescriptionRole:
        case SubtitleRole:
            return m_pane->subtitleForRow(index.row());
        case IdentifierRole:
            return theme->identifier();
        case IsBuiltInRole:
            return isBuiltIn(*theme);
        case Qt::SizeHintRole:
            return QSize(200, RowHeight);
        default:
            return {};
        }
    }
    // Refuses writes although the items are editable: the flag lets the view open its name field,
    // and the delegate passes the text to controlTextDidEndEditing(), which saves the theme.
    bool setData(const QModelIndex&, const QVariant&, int) override { return false; }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
    }
    // A reset also clears the view's selection, which is why reloadThemes() selects a row again
    // afterwards.
    void reset() {
        beginResetModel();
        endResetModel();
    }
    void redraw(int row) {
        // The range check lets callers pass -1, the row number that stands for no selection.
        if (row >= 0 && row < rowCount())
            emit dataChanged(index(row), index(row));
    }

private:
    ThemePrefPaneController* m_pane;
};

// Asks the pane before the user's selection moves, so pending edits are saved to the old row.
class ThemePrefPaneController::SelectionModel : public QItemSelectionModel {
public:
    SelectionModel(QAbstractItemModel* model, ThemePrefPaneController* pane) : QItemSelectionModel(model), m_pane(pane) {}
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override {
        // m_selectedRow still holds the old row here, because it changes only in the
        // selectionChanged handler that the base call below sets off. An empty selection counts as
        // row -1, and selecting the same row again saves nothing.
        if (!m_pane->m_reloading) {
            const int row = selection.indexes().isEmpty() ? -1 : selection.indexes().first().row();
            if (row != m_pane->m_selectedRow)
                m_pane->tableViewShouldSelectRow();
        }
        QItemSelectionModel::select(selection, command);
    }
    using QItemSelectionModel::select;

private:
    ThemePrefPaneController* m_pane;
};

ThemeListTableCellView::ThemeListTableCellView(ThemePrefPaneController* pane) : QStyledItemDelegate(pane), m_pane(pane) {}

void ThemeListTableCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString title = opt.text;
    // With the text removed, the style draws just the background and the selection; the title and
    // subtitle are drawn by hand below.
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QFont titleFont = option.font;
    titleFont.setPointSize(12);
    titleFont.setWeight(index.data(ThemePrefPaneController::IsBuiltInRole).toBool() ? QFont::Normal : QFont::DemiBold);
    const QString subtitle = index.data(ThemePrefPaneController::SubtitleRole).toString();
    const QRect r = option.rect.adjusted(10, 0, -8, 0);
    painter->save();
    painter->setPen(text);
    painter->setFont(titleFont);
    if (subtitle.isEmpty()) {
        painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, title);
    } else {
        // The title sits at the bottom of the upper box and the subtitle at the top of the lower
        // one, so they meet near the middle. In a row 40 high the upper box spans 4 to 22 and the
        // lower one 20 to 36.
        const QRect top(r.left(), r.top() + 4, r.width(), r.height() / 2 - 2);
        const QRect bottom(r.left(), r.top() + r.height() / 2, r.width(), r.height() / 2 - 4);
        painter->drawText(top, Qt::AlignBottom | Qt::AlignLeft, title);
        QFont subtitleFont = option.font;
        subtitleFont.setPointSize(10);
        painter->setFont(subtitleFont);
        // Fading the title's colour rather than using a fixed grey keeps the subtitle readable on
        // both plain and selected rows.
        QColor faded = text;
        faded.setAlphaF(float(SubtitleAlpha));
        painter->setPen(faded);
        painter->drawText(bottom, Qt::AlignTop | Qt::AlignLeft, subtitle);
    }
    painter->restore();
}

QSize ThemeListTableCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), ThemePrefPaneController::RowHeight);
}

QWidget* ThemeListTableCellView::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                              const QModelIndex& index) const {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("ThemeNameField"));
    field->setAccessibleName(QYLocalizedString("Theme Name"));
    field->setProperty("tag", TitleFieldTag);
    // The field remembers which theme it was opened for. controlTextDidEndEditing() compares this
    // with the selected theme, so a name typed for one theme is not given to another if the
    // selection has moved.
    field->setProperty("representedObject", index.data(ThemePrefPaneController::IdentifierRole));
    return field;
}

void ThemeListTableCellView::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* field = qobject_cast<QLineEdit*>(editor)) {
        field->setText(index.data(Qt::EditRole).toString());
        field->selectAll();
    }
}

void ThemeListTableCellView::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const {
    if (auto* field = qobject_cast<QLineEdit*>(editor)) {
        // Finish after the editor has closed, so that redrawing the row does not fight it.
        QPointer<ThemePrefPaneController> pane = m_pane;
        // Text and properties are copied now because the view may have deleted the field by the
        // time the timer fires.
        const QString text = field->text();
        const QVariant tag = field->property("tag");
        const QVariant identifier = field->property("representedObject");
        QTimer::singleShot(0, m_pane, [pane, text, tag, identifier] {
            if (!pane)
                return;
            // controlTextDidEndEditing() reads its input from a line edit, so a temporary one
            // carries the copied values to it.
            QLineEdit stand;
            stand.setText(text);
            stand.setProperty("tag", tag);
            stand.setProperty("representedObject", identifier);
            pane->controlTextDidEndEditing(&stand);
        });
    }
}

// ===== The pane =====

ThemePrefPaneController::ThemePrefPaneController(ThemeManager* manager, std::shared_ptr<ThemeSettings> settings,
                                                 QWidget* parent)
    : QWidget(parent), m_manager(manager ? *manager : Theme::themeManager()),
      m_settings(settings ? std::move(settings) : ThemeSettings::standard()) {
    setObjectName(viewIdentifier());
    m_alertRunner = [](QMessageBox* alert) {
        alert->setWindowModality(Qt::WindowModal);
        alert->exec();
        return AlertQuillery::alertResponse(alert);
    };
    // An empty path means that the user cancelled; importTheme() and exportTheme() stop on it
    // without a message.
    m_panelRunner = [](QFileDialog* panel) {
        panel->setWindowModality(Qt::WindowModal);
        return panel->exec() == QDialog::Accepted ? PanelQuillery::chosenPath(panel) : QString();
    };
    m_errorPresenter = [this](const platform::Error& error) { presentModalForWindow(error, window()); };
    m_eventTracker = [](const QString& name, const QString& description) {
        AnalyticsManager::shared().track(name, description);
    };
    m_themePreviewShown = [] { return SuppressibleAlertDefaults::shared().themePreview(); };
    m_markThemePreviewShown = [] { SuppressibleAlertDefaults::shared().setThemePreview(true); };

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout();
    m_model = new ListModel(this);
    m_tableView = new QListView(this);
    m_tableView->setObjectName(QStringLiteral("ThemeList"));
    m_tableView->setAccessibleName(QYLocalizedString("Themes"));
    m_tableView->setModel(m_model);
    // This has to follow setModel(), which installs a selection model of its own, and come before
    // the connection below, which is made to whichever selection model is in place.
    m_tableView->setSelectionModel(new SelectionModel(m_model, this));
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setItemDelegate(new ThemeListTableCellView(this));
    // Renaming starts with the platform's edit key or with a click on a row that is already
    // selected, besides the menu command.
    m_tableView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_tableView->setUniformItemSizes(true);
    m_tableView->setFixedWidth(230);
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_reloading)
            return;
        const QList<int> rows = TableViewQuillery::selectedRows(m_tableView);
        // The row is stored before the change is handled, since tableViewSelectionDidChange()
        // finds the theme through it.
        m_selectedRow = rows.isEmpty() ? -1 : rows.first();
        tableViewSelectionDidChange();
    });
    left->addWidget(m_tableView, 1);

    auto* bar = new QHBoxLayout();
    m_moreSettingsButton = new QToolButton(this);
    m_moreSettingsButton->setObjectName(QStringLiteral("moreSettingsIconItem"));
    m_moreSettingsButton->setAccessibleName(QYLocalizedString("Theme Options"));
    m_moreSettingsButton->setToolTip(QYLocalizedString("Theme Options"));
    m_moreSettingsButton->setIcon(SymbolImage::icon(QStringLiteral("gearshape.fill"), palette().color(QPalette::WindowText)));
    if (m_moreSettingsButton->icon().isNull())
        m_moreSettingsButton->setText(QStringLiteral("⚙"));
    m_moreSettingsButton->setPopupMode(QToolButton::InstantPopup);
    m_optionsMenu = new QMenu(m_moreSettingsButton);
    m_optionsMenu->setObjectName(QStringLiteral("optionsMenu"));
    // The object name is the command itself: actionNamed(), menuNeedsUpdate() and
    // validateMenuItem() go by it, so changing one means changing those as well.
    auto addItem = [this](const QString& command, const QString& title, int tag = 0) {
        QAction* action = m_optionsMenu->addAction(title);
        action->setObjectName(command);
        action->setProperty("tag", tag);
        return action;
    };
    connect(addItem(QStringLiteral("renameTheme"), QYLocalizedString("Rename")), &QAction::triggered, this,
            &ThemePrefPaneController::renameTheme);
    connect(addItem(QStringLiteral("duplicateTheme"), QYLocalizedString("Duplicate")), &QAction::triggered, this,
            &ThemePrefPaneController::duplicateTheme);
    connect(addItem(QStringLiteral("removeTheme"), QYLocalizedString("Remove")), &QAction::triggered, this,
            &ThemePrefPaneController::removeTheme);
    m_optionsMenu->addSeparator();
    connect(addItem(QStringLiteral("setPreferredTheme"), QYLocalizedString("Set As Light Theme"), LightThemeTag),
            &QAction::triggered, this, [this] { setPreferredTheme(LightThemeTag); });
    QAction* dark = addItem(QStringLiteral("setPreferredTheme"), QYLocalizedString("Set As Dark Theme"), DarkThemeTag);
    // Both preference items carry out the same command. The dark one gets an object name of its
    // own so that it can be found separately, and keeps the shared command in a property that the
    // menu methods read first.
    dark->setObjectName(QStringLiteral("setPreferredDarkTheme"));
    dark->setProperty("command", QStringLiteral("setPreferredTheme"));
    connect(dark, &QAction::triggered, this, [this] { setPreferredTheme(DarkThemeTag); });
    m_optionsMenu->addSeparator();
    m_newThemeMenu = m_optionsMenu->addMenu(QYLocalizedString("New Theme"));
    m_newThemeMenu->setObjectName(QStringLiteral("newThemeMenu"));
    connect(addItem(QStringLiteral("importTheme"), QYLocalizedString("Import…")), &QAction::triggered, this,
            &ThemePrefPaneController::importTheme);
    connect(addItem(QStringLiteral("exportTheme"), QYLocalizedString("Export…")), &QAction::triggered, this,
            &ThemePrefPaneController::exportTheme);
    m_optionsMenu->addSeparator();
    connect(addItem(QStringLiteral("resetAll"), QYLocalizedString("Reset All…")), &QAction::triggered, this,
            &ThemePrefPaneController::resetAll);
    connect(m_optionsMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_optionsMenu); });
    m_moreSettingsButton->setMenu(m_optionsMenu);
    // Called here and again once the themes are loaded; the method clears the submenu first, so
    // repeated calls do not add duplicates.
    makeNewThemeMenuItems();

    m_modePopUpButton = new QComboBox(this);
    m_modePopUpButton->setObjectName(QStringLiteral("modePopUpButton"));
    m_modePopUpButton->setAccessibleName(QYLocalizedString("Theme Mode"));
    m_modePopUpButton->addItem(QYLocalizedString("Follow System Appearance"), FollowSystemTag);
    m_modePopUpButton->addItem(QYLocalizedString("Use Fixed Theme"), FixedThemeTag);
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so
    // updateModePopUp() can correct the box without switching the mode.
    connect(m_modePopUpButton, &QComboBox::activated, this,
            [this](int index) { switchMode(m_modePopUpButton->itemData(index).toInt()); });
    bar->addWidget(m_moreSettingsButton);
    bar->addWidget(m_modePopUpButton, 1);
    left->addLayout(bar);
    layout->addLayout(left);

    auto* right = new QVBoxLayout();
    m_themeEditController = new ThemeEditController(m_manager, this);
    right->addWidget(m_themeEditController->view(), 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_revertButton = new QPushButton(QYLocalizedString("Revert"), this);
    m_revertButton->setObjectName(QStringLiteral("revert"));
    m_applyButton = new QPushButton(QYLocalizedString("Apply"), this);
    m_applyButton->setObjectName(QStringLiteral("apply"));
    buttons->addWidget(m_revertButton);
    buttons->addWidget(m_applyButton);
    right->addLayout(buttons);
    layout->addLayout(right, 1);
    connect(m_revertButton, &QPushButton::clicked, this, &ThemePrefPaneController::revert);
    connect(m_applyButton, &QPushButton::clicked, this, &ThemePrefPaneController::apply);
    auto followChanges = [this](bool changes) {
        m_applyButton->setEnabled(changes);
        m_revertButton->setEnabled(changes);
    };
    connect(m_themeEditController, &ThemeEditController::hasChangesChanged, this, followChanges);
    // No signal has arrived yet, so the buttons are disabled by hand; from then on they follow the
    // editor's unsaved changes.
    followChanges(false);

    updateModePopUp();
    // The system appearance decides the theme in use only while the pane follows it. A fixed theme
    // stays as it is, and before loading there is no list to move in.
    connect(&SystemAppearance::shared(), &SystemAppearance::effectiveAppearanceChanged, this, [this] {
        if (m_loaded && !isFixedMode())
            reloadThemes(std::nullopt);
    });
}

ThemePrefPaneController::~ThemePrefPaneController() = default;

QString ThemePrefPaneController::toolbarItemLabel() const {
    return QYLocalizedString("Theme");
}

QIcon ThemePrefPaneController::toolbarItemImage() const {
    return SymbolImage::icon(QStringLiteral("paintbrush"), palette().color(QPalette::WindowText));
}

void ThemePrefPaneController::setEventTracker(std::function<void(const QString&, const QString&)> tracker) {
    // The pane copies the function first because the next line moves it into the editor.
    m_eventTracker = tracker;
    m_themeEditController->setEventTracker(std::move(tracker));
}

void ThemePrefPaneController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The loading flag keeps a second show event during a load from starting another one. After
    // loading, showing the pane does something only if preferenceWindowWillClose() has emptied the
    // editor.
    if (!m_loaded && !m_loading) {
        loadThemes();
    } else if (m_loaded && !m_themeEditController->managedTheme() && selectedTheme()) {
        // Shown again after the window closed: the selected theme is previewed again.
        m_themeEditController->setTheme(selectedTheme());
        m_manager.postThemeDidChangeNotification(true);
    }
}

void ThemePrefPaneController::loadThemes(std::function<void()> completion) {
    m_loading = true;
    QPointer<ThemePrefPaneController> self = this;
    // The pane may be gone by the time the manager answers, so the callback holds a guarded
    // pointer and tests it before touching a member.
    m_manager.loadAllThemes([self, completion](std::optional<platform::Error> error) {
        if (!self)
            return;
        // An error is reported but does not stop the callback: the pane counts as loaded and lists
        // whatever the registrar holds.
        if (error)
            self->m_errorPresenter(*error);
        self->m_loading = false;
        self->m_loaded = true;
        self->reloadThemes(std::nullopt);
        self->makeNewThemeMenuItems();
        if (completion)
            completion();
    });
}

// The mode has no flag of its own: a stored overriding theme name means fixed, and its absence
// means following the system. Setting or clearing that name is what switches the mode.
bool ThemePrefPaneController::isFixedMode() const {
    return m_settings->string(ThemeSettings::OverridingThemeNameKey).has_value();
}

// Counts as in a window when the pane is visible and embedded in another widget's window, or when
// m_treatsAsInWindow says so. Removing, importing, exporting, reverting and resetting do nothing
// otherwise.
bool ThemePrefPaneController::isInWindow() const {
    return m_treatsAsInWindow || (window() != this && isVisible());
}

bool ThemePrefPaneController::isPreferredLightTheme(const Theme& theme) const {
    // With no stored choice the default light theme is the preferred one, so its row gets the
    // subtitle and is protected from removal too.
    return theme.identifier() ==
           m_settings->string(ThemeSettings::LightThemeNameKey).value_or(ThemeManager::defaultLightThemeIdentifier());
}

bool ThemePrefPaneController::isPreferredDarkTheme(const Theme& theme) const {
    return theme.identifier() ==
           m_settings->string(ThemeSettings::DarkThemeNameKey).value_or(ThemeManager::defaultDarkThemeIdentifier());
}

QString ThemePrefPaneController::subtitleForRow(int row) const {
    if (row < 0 || row >= m_allThemes.size() || isFixedMode())
        return {};
    // Dark is tested first, so a theme preferred for both appearances reads "Preferred Dark". In
    // fixed mode no row has a subtitle, as the preferences are not in use then.
    if (isPreferredDarkTheme(*m_allThemes[row]))
        return QYLocalizedString("Preferred Dark");
    if (isPreferredLightTheme(*m_allThemes[row]))
        return QYLocalizedString("Preferred Light");
    return {};
}

// Returns null when no row is selected or the row lies outside the list, so callers test the
// result before using it.
std::shared_ptr<Theme> ThemePrefPaneController::selectedTheme() const {
    if (m_selectedRow < 0 || m_selectedRow >= m_allThemes.size())
        return nullptr;
    return m_allThemes[m_selectedRow];
}

void ThemePrefPaneController::selectRow(int row) {
    TableViewQuillery::selectRowAndScrollToVisibleAt(m_tableView, row);
}

// The theme the settings call for, regardless of which one the editor is previewing.
// reloadThemes() falls back on it and allows for a null result.
std::shared_ptr<Theme> ThemePrefPaneController::applicationThemeOutsideEditor() {
    if (isFixedMode())
        return m_manager.overridingTheme();
    return SystemAppearance::shared().isDark() ? m_manager.darkTheme() : m_manager.lightTheme();
}

void ThemePrefPaneController::reloadThemes(const std::optional<QString>& selectingIdentifier) {
    // Taken before the list is replaced, because m_selectedRow is an index into the old list.
    const std::shared_ptr<Theme> before = selectedTheme();
    QList<std::shared_ptr<Theme>> themes = m_manager.registrar().values();
    std::sort(themes.begin(), themes.end(), themeOrder);

    // While this is set, neither the selection model nor the selectionChanged handler reacts, so
    // emptying and refilling the list does not save edits or swap the editor's theme.
    m_reloading = true;
    m_allThemes = themes;
    m_model->reset();
    // The row is sought in order: the requested identifier, the theme in use, then the old row
    // number. Each step runs only if the ones before it found nothing.
    int row = -1;
    if (selectingIdentifier)
        for (int i = 0; i < m_allThemes.size() && row < 0; ++i)
            if (m_allThemes[i]->identifier() == *selectingIdentifier)
                row = i;
    if (row < 0) {
        const std::shared_ptr<Theme> inUse = applicationThemeOutsideEditor();
        // The first pass looks for the very object in use, the second for another object with the
        // same identifier.
        for (int i = 0; inUse && i < m_allThemes.size() && row < 0; ++i)
            if (m_allThemes[i] == inUse)
                row = i;
        for (int i = 0; inUse && i < m_allThemes.size() && row < 0; ++i)
            if (m_allThemes[i]->identifier() == inUse->identifier())
                row = i;
    }
    // If the old row is now past the end, the last row is taken: with row 4 selected and four
    // themes left, row becomes 3.
    if (row < 0 && m_selectedRow >= m_allThemes.size())
        row = int(m_allThemes.size()) - 1;
    if (row < 0)
        row = m_selectedRow;
    TableViewQuillery::selectRowAndScrollToVisibleAt(m_tableView, row);
    m_reloading = false;
    // The handler that normally stores the row returned early, so it is stored here. An empty
    // list, or a row outside the list, ends as -1.
    m_selectedRow = row >= 0 && row < m_allThemes.size() ? row : -1;
    // Landing on the same identifier leaves the editor alone, along with any unsaved edits in it,
    // even if the list now holds a different object for that theme.
    const std::shared_ptr<Theme> after = selectedTheme();
    // The selection counts as changed when another theme is selected than before.
    if ((before == nullptr) != (after == nullptr) || (after && before->identifier() != after->identifier()))
        tableViewSelectionDidChange();
}

bool ThemePrefPaneController::tableViewShouldSelectRow() {
    // Runs before the selection moves, while selectedTheme() still gives the theme that the edits
    // belong to.
    if (m_themeEditController->hasChanges())
        saveUserEdits(true);
    return true;
}

void ThemePrefPaneController::tableViewSelectionDidChange() {
    const std::shared_ptr<Theme> selected = selectedTheme();
    if (!selected) {
        m_themeEditController->clearTheme();
        return;
    }
    m_themeEditController->setTheme(selected);
    // In fixed mode selecting a theme is the same as choosing it, so it is stored at once. When
    // following the system, a selection is only a preview and the settings stay as they are.
    if (isFixedMode())
        m_manager.setOverridingThemeName(selected->identifier());
    const bool optionHeld = QGuiApplication::keyboardModifiers() & Qt::AltModifier;
    m_manager.postThemeDidChangeNotification(!optionHeld);
    considerPreviewNotice(selected);
}

void ThemePrefPaneController::considerPreviewNotice(const std::shared_ptr<Theme>& selected) {
    // The notice concerns a selection that is merely a preview: it is left out in fixed mode, for
    // a theme that is already preferred, and once it has been shown.
    if (!isInWindow() || isFixedMode() || isPreferredLightTheme(*selected) || isPreferredDarkTheme(*selected) ||
        m_themePreviewShown())
        return;
    QPointer<QWidget> window = this->window();
    QTimer::singleShot(200, this, [this, window] {
        // Tested again because quick selections can each start a timer, and an earlier one may
        // have shown the notice in the 200 milliseconds between.
        if (m_themePreviewShown())
            return;
        QMessageBox* alert = AlertQuillery::informative(
            QYLocalizedString("Theme Preview"),
            QYLocalizedString("You are now previewing a new theme. To apply it, click on the gear button located below "
                              "the theme list, and choose “Set As Light/Dark Theme”."),
            window.data());
        alert->setAccessibleName(QYLocalizedString("Theme Preview"));
        runAlert(alert);
        m_markThemePreviewShown();
    });
}

void ThemePrefPaneController::updateModePopUp() {
    // The numbers are the positions in which the constructor adds the two modes: following first,
    // fixed second.
    m_modePopUpButton->setCurrentIndex(isFixedMode() ? 1 : 0);
}

void ThemePrefPaneController::redrawSelectedRow() {
    m_model->redraw(m_selectedRow);
}

std::shared_ptr<Theme> ThemePrefPaneController::savedSnapshot(const std::shared_ptr<Theme>& edited) const {
    // The list and the manager keep the theme as saved; the editor keeps editing its own copy, so
    // a later revert has the saved state to go back to.
    return std::make_shared<UserTheme>(edited->themeInfo());
}

// Takes over the alert and schedules its deletion, so callers use only the returned response and
// must not touch the alert afterwards.
int ThemePrefPaneController::runAlert(QMessageBox* alert) {
    const int response = m_alertRunner(alert);
    alert->deleteLater();
    return response;
}

void ThemePrefPaneController::track(const QString& name, const QString& description) {
    if (m_eventTracker)
        m_eventTracker(name, description);
}

QString ThemePrefPaneController::describe(const Theme& theme) const {
    // Only built-in themes are named in tracking; the identifier of any other theme is replaced by
    // one common word.
    return isBuiltIn(theme) ? theme.identifier() : QStringLiteral("UserTheme");
}

// Writes the editor's copy to the manager and puts the saved state into the selected row. Callers
// that reload afterwards, or are leaving the pane, pass false to skip the redraw.
void ThemePrefPaneController::saveUserEdits(bool reloadsRow) {
    const std::shared_ptr<Theme> selected = selectedTheme();
    const std::shared_ptr<MutableTheme> edited = m_themeEditController->managedTheme();
    if (!selected || !edited)
        return;
    track(QStringLiteral("Theme Save User Edits"), describe(*selected));
    // A separate object is saved, so further typing in the editor does not alter what the manager
    // and the list hold.
    const std::shared_ptr<Theme> saved = savedSnapshot(edited);
    platform::Error error;
    // After a failure the list is reloaded keeping the row, so the editor keeps its unsaved copy.
    if (!m_manager.save(saved, &error)) {
        m_errorPresenter(error);
        reloadThemes(selected->identifier());
        return;
    }
    // An edited built-in theme is replaced by a user theme. The new one is saved before the old
    // one is removed, so a failed save leaves the built-in theme in place.
    if (isBuiltIn(*selected)) {
        if (!m_manager.remove(selected, &error)) {
            m_errorPresenter(error);
            reloadThemes(selected->identifier());
            return;
        }
        // The edited copy can carry a different identifier from the built-in theme, so a light or
        // dark preference for the old one is moved over to it.
        m_manager.replacePreferredThemeIdentifier(selected->identifier(), edited->identifier());
    }
    // Reached only after everything above succeeded; on a failure the changes still count as
    // unsaved.
    m_themeEditController->setHasChanges(false);
    m_allThemes[m_selectedRow] = saved;
    if (reloadsRow)
        redrawSelectedRow();
}

void ThemePrefPaneController::switchMode(int tag) {
    const bool followSystem = tag == FollowSystemTag;
    // Choosing the mode that is already set does nothing: with no overriding name stored, the
    // follow tag makes both sides true and the method returns before saving.
    if (followSystem == !isFixedMode())
        return;
    // Saved first because the reload below may select another theme, which would replace the
    // editor's copy.
    if (m_themeEditController->hasChanges())
        saveUserEdits(false);
    if (followSystem) {
        m_manager.setOverridingThemeName(std::nullopt);
        reloadThemes(std::nullopt);
    } else if (const std::shared_ptr<Theme> selected = selectedTheme()) {
        m_manager.setOverridingThemeName(selected->identifier());
        reloadThemes(std::nullopt);
    } else {
        // There is no theme to fix, so the mode stays as it was. The box already shows the user's
        // choice and has to be set back.
        updateModePopUp();
        redrawSelectedRow();
    }
}

void ThemePrefPaneController::setPreferredTheme(int tag) {
    // The save comes before selectedTheme() is read: for an edited built-in theme it puts a user
    // theme in that row, and the preference must name the new identifier.
    if (m_themeEditController->hasChanges())
        saveUserEdits(false);
    if (isFixedMode())
        return;
    const std::shared_ptr<Theme> selected = selectedTheme();
    // A theme that is already preferred for either appearance is left alone, so the light theme
    // cannot be made the dark one as well until another theme takes its place. validateMenuItem()
    // disables the items by the same test.
    if (!selected || isPreferredDarkTheme(*selected) || isPreferredLightTheme(*selected))
        return;
    if (tag == LightThemeTag)
        m_manager.setLightThemeName(selected->identifier());
    else
        m_manager.setDarkThemeName(selected->identifier());
    m_manager.setOverridingThemeName(std::nullopt);
    // Naming the theme keeps it selected; without that, the reload would jump to the theme in use.
    // The reload also redraws the subtitles.
    reloadThemes(selected->identifier());
}

// Cuts a name to 100 characters as a reader counts them, so an accented letter or an emoji built
// from several code points is never split. For "abc" the fourth step finds no boundary and the
// whole name is returned; for 120 plain letters the loop ends at 100 and the first 100 are kept.
QString ThemePrefPaneController::truncatedName(const QString& name) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    qsizetype end = 0;
    while (count < 100) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return name;
        end = next;
        ++count;
    }
    return name.left(end);
}

QString ThemePrefPaneController::exportFileName(const QString& themeName) {
    QString name = themeName;
    // Path separators and control characters become hyphens, so "Day/Night" gives "Day-Night.json"
    // and cannot point into another folder.
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0) || c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    name = name.trimmed();
    // Names that trim to nothing, or that mean a folder, are replaced by a general word, so ".."
    // gives the localized "Theme" with the extension.
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        name = QYLocalizedString("Theme");
    return name + QStringLiteral(".json");
}

void ThemePrefPaneController::renameTheme() {
    if (!selectedTheme())
        return;
    // Only opens the name field in the list; the new name arrives later through the delegate's
    // setModelData() and controlTextDidEndEditing().
    m_tableView->edit(m_model->index(m_selectedRow));
}

void ThemePrefPaneController::controlTextDidEndEditing(QLineEdit* field) {
    const std::shared_ptr<Theme> selected = selectedTheme();
    // Every way out goes through this, so the row is drawn again with the name the list really
    // holds, whether or not the rename went through.
    auto finish = [this] { redrawSelectedRow(); };
    if (!field || !selected || field->property("tag").toInt() != ThemeListTableCellView::TitleFieldTag ||
        field->property("representedObject").toString() != selected->identifier())
        return finish();
    const QString text = field->text();
    // An empty or unchanged name is no rename, so nothing is saved and a built-in theme is not
    // turned into a user theme.
    if (text.isEmpty() || text == selected->name())
        return finish();
    const std::shared_ptr<MutableTheme> edited = m_themeEditController->managedTheme();
    if (!edited)
        return finish();
    // The name goes into the editor's copy, and that whole copy is saved, so a rename also saves
    // any pending colour edits. This is why the change flag is cleared below.
    edited->setName(truncatedName(text));
    const std::shared_ptr<Theme> saved = savedSnapshot(edited);
    platform::Error error;
    if (!m_manager.save(saved, &error)) {
        m_errorPresenter(error);
        return finish();
    }
    // The same order as in saveUserEdits(): save the user theme, remove the built-in one, then
    // move the preference to the new identifier.
    if (isBuiltIn(*selected)) {
        if (!m_manager.remove(selected, &error)) {
            m_errorPresenter(error);
            return finish();
        }
        m_manager.replacePreferredThemeIdentifier(selected->identifier(), edited->identifier());
    }
    m_themeEditController->setHasChanges(false);
    // The theme keeps its row under the new name; the list is sorted again only by the next
    // reloadThemes().
    m_allThemes[m_selectedRow] = saved;
    finish();
}

void ThemePrefPaneController::duplicateTheme() {
    // Saving first puts the edits into the list, so the theme read next, and the copy made from
    // it, include them.
    if (m_themeEditController->hasChanges())
        saveUserEdits(false);
    const std::shared_ptr<Theme> selected = selectedTheme();
    if (!selected)
        return;
    track(QStringLiteral("Theme Duplicate"), describe(*selected));
    const auto copy = savedSnapshot(MutableTheme::initWithDuplicating(*selected, copyName(selected->name())));
    platform::Error error;
    if (!m_manager.save(copy, &error))
        m_errorPresenter(error);
    // Selects the copy. If saving failed and the copy is not in the registrar, the reload falls
    // back on the theme in use.
    reloadThemes(copy->identifier());
}

void ThemePrefPaneController::removeTheme() {
    const std::shared_ptr<Theme> selected = selectedTheme();
    // At least two themes are required, so the last one cannot be removed and there is a neighbour
    // to select.
    if (!selected || m_allThemes.size() < 2 || !isInWindow())
        return;
    // While the system is followed, a preferred theme cannot be removed, and the alert says how to
    // reassign it first. In fixed mode this check is skipped.
    if (!isFixedMode()) {
        QString message, info;
        if (isPreferredLightTheme(*selected)) {
            message = QYLocalizedString("Unable to remove %@ because it is the preferred light theme.");
            info = QYLocalizedString("To reassign, choose a new theme then click on the gear button and select “Set As "
                                     "Light Theme”.");
        } else if (isPreferredDarkTheme(*selected)) {
            message = QYLocalizedString("Unable to remove %@ because it is the preferred dark theme.");
            info = QYLocalizedString("To reassign, choose a new theme then click on the gear button and select “Set As "
                                     "Dark Theme”.");
        }
        if (!message.isEmpty()) {
            runAlert(AlertQuillery::warning(message.replace(QStringLiteral("%@"), quoted(selected->name())), info,
                                            window()));
            return;
        }
    }
    // The neighbour is looked up before the removal, while the row numbers still match, and kept
    // as an object so that it can be found by identifier in the new list.
    const int nextRow = TableViewQuillery::adjacentSelectableRow(m_selectedRow, int(m_allThemes.size()));
    const std::shared_ptr<Theme> next = nextRow >= 0 ? m_allThemes[nextRow] : nullptr;
    QMessageBox* alert = AlertQuillery::reaffirmDestructiveWithMessage(
        QYLocalizedString("Are you sure you want to remove %@?").replace(QStringLiteral("%@"), quoted(selected->name())),
        isBuiltIn(*selected) ? QString() : AlertQuillery::standardCannotUndoText(), QYLocalizedString("Remove"),
        AlertQuillery::cancelButtonTitle(), window());
    if (runAlert(alert) != AlertQuillery::FirstButtonReturn)
        return;
    track(QStringLiteral("Theme Remove"), describe(*selected));
    // The editor lets go of the theme before it is removed. Pending edits are not saved, since
    // they belong to the theme that is going away.
    m_themeEditController->clearTheme();
    platform::Error error;
    if (!m_manager.remove(selected, &error))
        m_errorPresenter(error);
    reloadThemes(next ? std::optional<QString>(next->identifier()) : std::nullopt);
}

void ThemePrefPaneController::makeNewThemeMenuItems() {
    QList<QPair<QString, QString>> items; // title, identifier
    for (const SystemTheme::Class& c : ThemeManager::systemThemeMap())
        items << qMakePair(c.displayName(), c.identifier());
    // Sorted by title, code point by code point as in the theme list, so the menu order does not
    // depend on how the map is ordered.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        const QList<uint> ka = a.first.toUcs4(), kb = b.first.toUcs4();
        return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
    });
    // Clearing the menu deletes the actions it owns and their connections with them.
    m_newThemeMenu->clear();
    for (const auto& [title, identifier] : items) {
        QAction* action = m_newThemeMenu->addAction(title);
        action->setObjectName(QStringLiteral("createNewThemeFromTemplate"));
        action->setData(identifier);
        connect(action, &QAction::triggered, this, [this, action] { createNewThemeFromTemplate(action); });
    }
}

void ThemePrefPaneController::createNewThemeFromTemplate(QAction* sender) {
    const QString identifier = sender ? sender->data().toString() : QString();
    // The identifier has to be a known system theme; otherwise the problem is logged and neither
    // the edits nor the list are touched.
    if (!ThemeManager::systemThemeMap().contains(SystemTheme::Name(identifier))) {
        QY_LOG(error, coreUI,
               QStringLiteral("CreateNewThemeFromTemplate: sender.representedObject is not a SystemTheme.Name!"));
        return;
    }
    if (m_themeEditController->hasChanges())
        saveUserEdits(false);
    track(QStringLiteral("Theme New From Template"), identifier);
    // A built-in theme that was removed is only hidden, so picking it here brings back the
    // original under its own identifier. A visible one is copied below, with "copy" added to its
    // name.
    if (m_settings->stringArray(ThemeSettings::HiddenSystemThemesKey).contains(identifier)) {
        m_manager.unhideSystemTheme(identifier);
        reloadThemes(identifier);
        return;
    }
    // The lookup gives null for an absent identifier, which means that the settings and the
    // registrar disagree; this is logged and nothing is created.
    const std::shared_ptr<Theme> templateTheme = m_manager.registrar().value(identifier);
    if (!templateTheme) {
        QY_LOG(error, coreUI,
               QStringLiteral("Cannot create new theme from template: system theme is not hidden but not in the "
                              "loadedThemes array!"));
        redrawSelectedRow();
        return;
    }
    const auto copy = savedSnapshot(MutableTheme::initWithDuplicating(*templateTheme, copyName(templateTheme->name())));
    platform::Error error;
    if (!m_manager.save(copy, &error))
        m_errorPresenter(error);
    reloadThemes(copy->identifier());
}

void ThemePrefPaneController::importTheme() {
    if (!isInWindow())
        return;
    QFileDialog* panel = PanelQuillery::importPanel(
        {QStringLiteral("json")}, QYLocalizedString("Please choose a previously exported theme (*.json) file to import."),
        window());
    // The panel runs an event loop of its own, during which the pane may be destroyed, so the
    // pointer is tested before any member is used again.
    QPointer<ThemePrefPaneController> self = this;
    const QString path = m_panelRunner(panel);
    panel->deleteLater();
    if (path.isEmpty() || !self)
        return;
    track(QStringLiteral("Theme Import Export"), QStringLiteral("Import"));
    auto fail = [this](const platform::Error& error) {
        m_errorPresenter(error);
        QY_LOG(warning, coreUI, QStringLiteral("Failed to import theme: ") + error.localizedDescription());
    };
    platform::Error error;
    // The file is read before pending edits are saved, so an unreadable file leaves the current
    // theme and its edits as they were.
    const std::optional<ThemeInfo> info = ThemeInfo::readFile(path, &error);
    if (!info)
        return fail(error);
    const UserTheme imported(*info);
    const auto copy = savedSnapshot(MutableTheme::initWithDuplicating(imported, std::nullopt));
    // The reload at the end selects the imported theme, so edits to the current one are saved
    // before that.
    if (m_themeEditController->hasChanges())
        saveUserEdits(false);
    if (!m_manager.save(copy, &error))
        return fail(error);
    reloadThemes(copy->identifier());
}

void ThemePrefPaneController::exportTheme() {
    const std::shared_ptr<Theme> selected = selectedTheme();
    if (!selected || !isInWindow())
        return;
    QFileDialog* panel = PanelQuillery::exportPanel(exportFileName(selected->name()), {QStringLiteral("json")}, window());
    QPointer<ThemePrefPaneController> self = this;
    const QString path = m_panelRunner(panel);
    panel->deleteLater();
    if (path.isEmpty() || !self)
        return;
    track(QStringLiteral("Theme Import Export"), QStringLiteral("Export"));
    platform::Error error;
    // The list's object is written, that is the theme as last saved or loaded; edits still pending
    // in the editor are not in the file.
    if (!selected->themeInfo().writeFile(path, &error)) {
        m_errorPresenter(error);
        QY_LOG(warning, coreUI, QStringLiteral("Failed to export theme: ") + error.localizedDescription());
    }
}

// Pending edits are not saved first, because the reset discards user themes anyway. After an error
// the box and the list are still refreshed, so that they show the state the manager was left in.
void ThemePrefPaneController::resetAll() {
    if (!isInWindow())
        return;
    QMessageBox* alert = AlertQuillery::reaffirmDestructiveWithMessage(
        QYLocalizedString("Are you sure you want to reset everything?"),
        QYLocalizedString("All custom themes will be erased and changes to the default themes will be reverted. %@")
            .replace(QStringLiteral("%@"), AlertQuillery::standardCannotUndoText()),
        QYLocalizedString("Reset All"), AlertQuillery::cancelButtonTitle(), window());
    if (runAlert(alert) != AlertQuillery::FirstButtonReturn)
        return;
    platform::Error error;
    if (!m_manager.resetAll(&error))
        m_errorPresenter(error);
    // The box is brought up to date before the reload, since the overriding name that decides the
    // mode may have changed.
    updateModePopUp();
    reloadThemes(std::nullopt);
}

void ThemePrefPaneController::apply() {
    saveUserEdits(true);
}

void ThemePrefPaneController::revert() {
    const std::shared_ptr<Theme> selected = selectedTheme();
    if (!selected || !isInWindow())
        return;
    QMessageBox* alert = AlertQuillery::reaffirmDestructiveWithMessage(
        QYLocalizedString("Are you sure you want to discard all unsaved changes?"),
        AlertQuillery::standardCannotUndoText(), QYLocalizedString("Discard"), AlertQuillery::cancelButtonTitle(),
        window());
    if (runAlert(alert) != AlertQuillery::FirstButtonReturn)
        return;
    // The list holds the theme as last saved or loaded; an editable one is copied all the same,
    // so the editor never gets back the object it edited.
    if (auto editable = std::dynamic_pointer_cast<MutableTheme>(selected))
        m_themeEditController->setTheme(savedSnapshot(editable));
    else
        m_themeEditController->setTheme(selected);
    // The editor has the saved state again; the notification lets the rest of the application
    // follow it back from the discarded preview.
    m_manager.postThemeDidChangeNotification(false);
}

QAction* ThemePrefPaneController::actionNamed(const QString& command) const {
    // The light item is found under "setPreferredTheme" and the dark one under
    // "setPreferredDarkTheme". An unknown command gives null.
    return m_optionsMenu->findChild<QAction*>(command);
}

void ThemePrefPaneController::menuNeedsUpdate(QMenu* menu) {
    if (menu != m_optionsMenu)
        return;
    const std::shared_ptr<Theme> selected = selectedTheme();
    const QVariant represented = selected ? QVariant(selected->identifier()) : QVariant();
    // Runs before the menu is shown. Items other than rename, duplicate, remove and the two
    // preference items are skipped in this loop, so they keep their titles and data.
    for (QAction* item : m_optionsMenu->actions()) {
        const QString command = item->property("command").isValid() ? item->property("command").toString()
                                                                    : item->objectName();
        QString title;
        if (command == QLatin1String("renameTheme"))
            title = QYLocalizedString("Rename");
        else if (command == QLatin1String("duplicateTheme"))
            title = QYLocalizedString("Duplicate");
        else if (command == QLatin1String("removeTheme"))
            title = QYLocalizedString("Remove");
        else if (command != QLatin1String("setPreferredTheme"))
            continue;
        if (command == QLatin1String("setPreferredTheme")) {
            // Light and dark preferences have no effect in fixed mode, so both items are hidden
            // then.
            item->setVisible(!isFixedMode());
        } else {
            if (selected) {
                const QLocale locale;
                QString quotedName = locale.quoteString(selected->name());
                // The C locale has only straight quotes, so the typographic ones used in the
                // messages take their place. A theme named Dusk gives Rename “Dusk”.
                if (locale.language() == QLocale::C || quotedName == selected->name())
                    quotedName = quoted(selected->name());
                title += QLatin1Char(' ') + quotedName;
                // The ellipsis marks a command that asks before it acts. It is added after the
                // name, giving Remove “Dusk”…, and is left out when nothing is selected.
                if (command == QLatin1String("removeTheme"))
                    title += QStringLiteral("…");
            }
            item->setText(title);
        }
        item->setData(represented);
    }
    // Separators and the New Theme submenu are passed over, so the submenu stays available
    // whatever is selected.
    for (QAction* item : m_optionsMenu->actions())
        if (!item->isSeparator() && !item->menu())
            item->setEnabled(validateMenuItem(item));
}

// Mirrors the conditions under which the commands do something, so an item that would return at
// once is shown disabled.
bool ThemePrefPaneController::validateMenuItem(QAction* item) const {
    if (!item)
        return false;
    const QString command = item->property("command").isValid() ? item->property("command").toString()
                                                                : item->objectName();
    const std::shared_ptr<Theme> selected = selectedTheme();
    if (command.isEmpty())
        return false;
    if (command == QLatin1String("renameTheme") || command == QLatin1String("duplicateTheme"))
        return selected != nullptr;
    if (command == QLatin1String("removeTheme"))
        return selected && m_allThemes.size() > 1;
    // Resetting is offered only when there is something to undo: a hidden built-in theme or at
    // least one user theme.
    if (command == QLatin1String("resetAll"))
        return !m_settings->stringArray(ThemeSettings::HiddenSystemThemesKey).isEmpty() || m_manager.hasUserThemes();
    if (command == QLatin1String("setPreferredTheme"))
        return selected && !isPreferredDarkTheme(*selected) && !isPreferredLightTheme(*selected);
    // Import and export come through here and stay enabled; exportTheme() itself returns when no
    // theme is selected.
    return true;
}

void ThemePrefPaneController::preferenceWindowWillClose() {
    // Before loading, the editor has been given no theme by the list, so there is no preview to
    // end.
    if (!m_loaded)
        return;
    if (m_themeEditController->hasChanges())
        saveUserEdits(false);
    // Empties the editor but leaves the row selected. That pair is what showEvent() looks for when
    // the pane appears again, and it then previews the same theme.
    m_themeEditController->clearTheme();
    // Posted after the editor is emptied, so that listeners turn to the theme the settings call
    // for rather than the one being previewed.
    m_manager.postThemeDidChangeNotification(true);
}
