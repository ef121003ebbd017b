/*
 * Runs the dialog that edits a theme's colours, options and style. A tab's raw value looks up its
 * rows in a table built once, and reloadRows fills the view with cell widgets for them. The
 * controls in those cells carry their row number, from which the handlers find the item again,
 * write to the shared theme at once, set m_hasChanges and notify through the manager. setTheme
 * must supply a theme before rows appear. Save and cancel copy or restore nothing in the theme; on
 * a sheet they end the dialog with different result codes.
 */
#include "themeeditor/ThemeEditAdvancedWindowController.h"

#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "themeeditor/ThemeEditorColorWell.h"
#include "themes/MutableTheme.h"
#include "themes/ThemeManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace {

// The order must match the titles list in the constructor. setTheme also uses a position in this
// list as the combo box index, so "dark" (2) has to be the third entry there.
const QStringList kStyleIdentifiers = {QStringLiteral("automatic"), QStringLiteral("light"), QStringLiteral("dark"),
                                       QStringLiteral("adaptive")};

// "snippetsList" → "Snippets List".
QString tabLabel(const QString& rawValue) {
    QStringList words = decamelized(rawValue).split(QLatin1Char(' '));
    for (QString& word : words)
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    return words.join(QLatin1Char(' '));
}

} // namespace

ThemeEditAdvancedTableCellView::ThemeEditAdvancedTableCellView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 4, 1);
}

ThemeEditAdvancedWindowController::ThemeEditAdvancedWindowController(ThemeManager& manager, QWidget* parent)
    : QDialog(parent), m_manager(manager) {
    setObjectName(QStringLiteral("ThemeEditAdvancedWindowController"));
    setWindowTitle(QYLocalizedString("Advanced Theme Settings"));
    // Both alerts, for an unsupported colour and for discarding changes, run through this
    // callable. It blocks until the alert is answered and returns the response code that cancel
    // compares with FirstButtonReturn; the caller still has to delete the alert.
    m_alertRunner = [](QMessageBox* alert) {
        alert->setWindowModality(Qt::WindowModal);
        alert->exec();
        return AlertQuillery::alertResponse(alert);
    };

    auto* layout = new QVBoxLayout(this);
    m_tabBar = new QTabBar(this);
    m_tabBar->setObjectName(QStringLiteral("tabView"));
    m_tabBar->setExpanding(false);
    layout->addWidget(m_tabBar, 0, Qt::AlignHCenter);

    m_model = new QStandardItemModel(0, 3, this);
    m_model->setHorizontalHeaderLabels({QYLocalizedString("User Interface Component"), QYLocalizedString("Use"),
                                        QYLocalizedString("Color")});
    m_tableView = new QTableView(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setAccessibleName(QYLocalizedString("Theme Settings"));
    m_tableView->setModel(m_model);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setDefaultSectionSize(26);
    m_tableView->setShowGrid(false);
    m_tableView->horizontalHeader()->setSectionResizeMode(SettingColumn, QHeaderView::Fixed);
    m_tableView->horizontalHeader()->setSectionResizeMode(UseColumn, QHeaderView::Fixed);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setColumnWidth(SettingColumn, int(settingsColumnDefaultWidth));
    m_tableView->setColumnWidth(UseColumn, 40);
    layout->addWidget(m_tableView, 1);
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ThemeEditAdvancedWindowController::selectionDidChange);

    m_hintLabel = new QLabel(this);
    m_hintLabel->setObjectName(QStringLiteral("hintLabel"));
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setMinimumHeight(40);
    m_hintLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(m_hintLabel);

    auto* bottom = new QHBoxLayout();
    auto* styleLabel = new QLabel(QYLocalizedString("Style:"), this);
    m_stylePopUp = new QComboBox(this);
    m_stylePopUp->setObjectName(QStringLiteral("themeStylePopUpButton"));
    m_stylePopUp->setAccessibleName(QYLocalizedString("Style"));
    styleLabel->setBuddy(m_stylePopUp);
    const QStringList titles = {QYLocalizedString("Automatic"), QYLocalizedString("Light"), QYLocalizedString("Dark"),
                                QYLocalizedString("Adaptive")};
    // The raw identifier goes in as item data, so the handler reads that and not the translated
    // title.
    for (int i = 0; i < kStyleIdentifiers.size(); ++i)
        m_stylePopUp->addItem(titles[i], kStyleIdentifiers[i]);
    // activated is sent for a user's choice only, so setTheme can change the index without marking
    // the theme as changed.
    connect(m_stylePopUp, &QComboBox::activated, this, &ThemeEditAdvancedWindowController::themeStyleMenuDidChange);
    auto* cancelButton = new QPushButton(AlertQuillery::cancelButtonTitle(), this);
    auto* saveButton = new QPushButton(QYLocalizedString("Save"), this);
    saveButton->setDefault(true);
    connect(cancelButton, &QPushButton::clicked, this, &ThemeEditAdvancedWindowController::cancel);
    connect(saveButton, &QPushButton::clicked, this, &ThemeEditAdvancedWindowController::save);
    bottom->addWidget(styleLabel);
    bottom->addWidget(m_stylePopUp);
    bottom->addStretch(1);
    bottom->addWidget(cancelButton);
    bottom->addWidget(saveButton);
    layout->addLayout(bottom);
    resize(620, 560);

    // Window loaded: one tab per category; the first is selected before the tabs count as ready,
    // so the initial column set-up stays until the user changes tabs.
    for (ThemeSettingsCategory category : allThemeSettingsCategories()) {
        const int index = m_tabBar->addTab(tabLabel(rawValue(category)));
        m_tabBar->setTabData(index, rawValue(category));
    }
    // The bar selects its first tab while it is being added, so connecting after the loop keeps
    // that from reaching tabDidChange.
    connect(m_tabBar, &QTabBar::currentChanged, this, &ThemeEditAdvancedWindowController::tabDidChange);
    m_tabBar->setCurrentIndex(0);
    m_isTabViewReady = true;
    m_hintLabel->setText(noHintMessage());
}

ThemeEditAdvancedWindowController::~ThemeEditAdvancedWindowController() = default;

QString ThemeEditAdvancedWindowController::noHintMessage() const {
    return QYLocalizedString("Select an item to see description.", "Theme editor placeholder hint message");
}

// Builds the rows on the first call and keeps them. A separate flag records this, not an emptiness
// check, so an empty result would not be built again.
const QHash<QString, QList<ThemeEditAdvancedItem>>& ThemeEditAdvancedWindowController::data() {
    if (!m_hasData) {
        m_data = makeThemeEditAdvancedData();
        m_hasData = true;
    }
    return m_data;
}

QStringList ThemeEditAdvancedWindowController::tabIdentifiers() const {
    QStringList identifiers;
    for (int i = 0; i < m_tabBar->count(); ++i)
        identifiers << m_tabBar->tabData(i).toString();
    return identifiers;
}

// An unknown identifier leaves the current tab alone. Choosing another tab emits currentChanged
// and so reloads the rows through tabDidChange; choosing the current one emits nothing.
void ThemeEditAdvancedWindowController::selectTab(const QString& identifier) {
    const int index = tabIdentifiers().indexOf(identifier);
    if (index >= 0)
        m_tabBar->setCurrentIndex(index);
}

QString ThemeEditAdvancedWindowController::selectedTabIdentifier() const {
    return m_tabBar->currentIndex() < 0 ? QString() : m_tabBar->tabData(m_tabBar->currentIndex()).toString();
}

QList<ThemeEditAdvancedItem> ThemeEditAdvancedWindowController::rows() const {
    const QString identifier = selectedTabIdentifier();
    // data() fills its cache on first use and so is not const; the cast lets this const method
    // share it. A category without rows gives an empty list, and the result does not depend on a
    // theme being set.
    auto* self = const_cast<ThemeEditAdvancedWindowController*>(this);
    return self->data().value(identifier);
}

QString ThemeEditAdvancedWindowController::columnTitle(Column column) const {
    return m_model->headerData(column, Qt::Horizontal).toString();
}

// Keeps a pointer to the caller's own object, so edits show up there at once. With a null theme
// the table is emptied and the style falls back to automatic.
void ThemeEditAdvancedWindowController::setTheme(const std::shared_ptr<MutableTheme>& theme) {
    m_theme = theme;
    const QString style = theme ? rawValue(theme->style()) : QStringLiteral("automatic");
    // indexOf gives -1 for a style outside the list, and max turns that into 0, the automatic
    // entry.
    m_stylePopUp->setCurrentIndex(std::max(0, int(kStyleIdentifiers.indexOf(style))));
    m_hasChanges = false;
    reloadRows();
}

void ThemeEditAdvancedWindowController::tabDidChange(int) {
    if (!m_isTabViewReady)
        return;
    QHeaderView* header = m_tableView->horizontalHeader();
    if (selectedTabIdentifier() == rawValue(ThemeSettingsCategory::options)) {
        // An option's one checkbox sits in the value column, so the Use column would be blank on
        // this tab.
        m_tableView->setColumnHidden(UseColumn, true);
        m_model->setHeaderData(SettingColumn, Qt::Horizontal,
                               QYLocalizedString("User Interface Option", "Theme advanced editor table column title"));
        m_model->setHeaderData(ValueColumn, Qt::Horizontal,
                               QYLocalizedString("Enabled", "Theme advanced editor table column title"));
        header->setMaximumSectionSize(int(settingsColumnExtendedWidth));
        m_tableView->setColumnWidth(SettingColumn, int(settingsColumnExtendedWidth));
        header->setMinimumSectionSize(std::min(header->minimumSectionSize(), int(settingsColumnExtendedWidth)));
    } else {
        m_tableView->setColumnHidden(UseColumn, false);
        m_model->setHeaderData(SettingColumn, Qt::Horizontal,
                               QYLocalizedString("User Interface Component", "Theme advanced editor table column title"));
        m_model->setHeaderData(ValueColumn, Qt::Horizontal,
                               QYLocalizedString("Color", "Theme advanced editor table column title"));
        m_tableView->setColumnWidth(SettingColumn, int(settingsColumnDefaultWidth));
    }
    reloadRows();
    m_hintLabel->setText(noHintMessage());
}

void ThemeEditAdvancedWindowController::reloadRows() {
    // Spans belong to row numbers, not to items: a header at row 5 of the last tab would leave row
    // 5 of the next one merged.
    m_tableView->clearSpans();
    const QList<ThemeEditAdvancedItem> items = m_theme ? rows() : QList<ThemeEditAdvancedItem>();
    // Going through zero drops the old items and the selection even when the new list has as many
    // rows.
    m_model->setRowCount(0);
    m_model->setRowCount(int(items.size()));
    for (int row = 0; row < items.size(); ++row) {
        // The cells are widgets; the item only names the row for assistive technology.
        auto* title = new QStandardItem();
        title->setData(displayName(items[row]), Qt::AccessibleTextRole);
        title->setEditable(false);
        if (isGroupItem(items[row])) {
            // Leaving out the selectable flag keeps a header from being picked and asked for a
            // hint.
            title->setFlags(Qt::ItemIsEnabled);
            QFont font = title->font();
            font.setBold(true);
            title->setFont(font);
        }
        m_model->setItem(row, SettingColumn, title);
        if (isGroupItem(items[row]))
            m_tableView->setSpan(row, 0, 1, 3);
        reloadRow(row);
    }
}

// Rebuilds the row's three cells from the current theme. The view takes ownership of the widgets,
// and a null from makeCell leaves that cell without one.
void ThemeEditAdvancedWindowController::reloadRow(int row) {
    for (Column column : {SettingColumn, UseColumn, ValueColumn}) {
        const QModelIndex index = m_model->index(row, column);
        if (QWidget* old = m_tableView->indexWidget(index))
            old->deleteLater();
        m_tableView->setIndexWidget(index, makeCell(row, column));
    }
}

QWidget* ThemeEditAdvancedWindowController::cellWidget(int row, Column column) const {
    return m_tableView->indexWidget(m_model->index(row, column));
}

// Picks the control from the kind of row and the column: a label for the title, a checkbox and a
// colour well for a colour, one checkbox for an option, a single bold label for a header. Returns
// null for a row out of range, without a theme, and for a header's other columns.
QWidget* ThemeEditAdvancedWindowController::makeCell(int row, Column column) {
    const QList<ThemeEditAdvancedItem> items = rows();
    if (row < 0 || row >= items.size() || !m_theme)
        return nullptr;
    const ThemeEditAdvancedItem& item = items[row];
    if (isGroupItem(item)) {
        if (column != SettingColumn)
            return nullptr;
        auto* cell = new ThemeEditAdvancedTableCellView();
        cell->setObjectName(QStringLiteral("groupCell"));
        cell->titleField = new QLabel(displayName(item), cell);
        QFont font = cell->titleField->font();
        font.setBold(true);
        cell->titleField->setFont(font);
        cell->layout()->addWidget(cell->titleField);
        return cell;
    }
    auto* cell = new ThemeEditAdvancedTableCellView();
    if (column == SettingColumn) {
        cell->setObjectName(QStringLiteral("textCell"));
        cell->titleField = new QLabel(displayName(item), cell);
        cell->layout()->addWidget(cell->titleField);
        return cell;
    }
    const auto* definition = std::get_if<ThemeEditAdvancedDefinitionItem>(&item);
    const auto* option = std::get_if<ThemeEditAdvancedOptionItem>(&item);
    if (column == UseColumn && definition) {
        cell->setObjectName(QStringLiteral("checkboxCell"));
        cell->checkbox = new QCheckBox(cell);
        cell->checkbox->setAccessibleName(displayName(item));
        // A colour counts as the theme's own when its raw value is a key in appColors; the colour
        // well below uses the same test.
        cell->checkbox->setChecked(m_theme->themeInfo().appColors.contains(rawValue(definition->definition)));
        // The handler turns this number back into an item through rows(), so it holds only while
        // the tab that built the cell is current.
        cell->checkbox->setProperty("representedObject", row);
        connect(cell->checkbox, &QCheckBox::clicked, this,
                [this, box = cell->checkbox] { themeOverrideCheckboxValueDidChange(box); });
        cell->layout()->addWidget(cell->checkbox);
        return cell;
    }
    if (column == ValueColumn && definition) {
        cell->setObjectName(QStringLiteral("colorWellCell"));
        const bool own = m_theme->themeInfo().appColors.contains(rawValue(definition->definition));
        cell->colorWell = new ThemeEditorColorWell(cell);
        cell->colorWell->setAccessibleName(displayName(item));
        cell->colorWell->setFixedSize(40, 20);
        cell->colorWell->setUseMiniStyle(true);
        cell->colorWell->setAllowsTransparency(true);
        // The colour is set before the connection below is made, so filling the cell isn't taken
        // for an edit. A colour the theme doesn't set gets a hidden, disabled well without a
        // connection.
        cell->colorWell->setColor(own ? m_theme->color(definition->definition) : ThemeColor::clearColor());
        cell->colorWell->setHidden(!own);
        cell->colorWell->setEnabled(own);
        cell->colorWell->setRepresentedObject(row);
        if (own)
            connect(cell->colorWell, &ThemeEditorColorWell::valueChanged, this,
                    [this, well = cell->colorWell] { themeColorWellValueDidChange(well); });
        cell->layout()->addWidget(cell->colorWell);
        static_cast<QHBoxLayout*>(cell->layout())->addStretch(1);
        return cell;
    }
    if (column == ValueColumn && option) {
        cell->setObjectName(QStringLiteral("checkboxCell"));
        cell->checkbox = new QCheckBox(cell);
        cell->checkbox->setAccessibleName(displayName(item));
        const auto value = m_theme->themeInfo().options.constFind(rawValue(option->option));
        // A missing option, or one that isn't a bool, shows as unchecked. The end test comes first
        // so that an end iterator is not dereferenced.
        cell->checkbox->setChecked(value != m_theme->themeInfo().options.constEnd() && value->isBool() &&
                                   value->boolValue());
        cell->checkbox->setProperty("representedObject", row);
        connect(cell->checkbox, &QCheckBox::clicked, this,
                [this, box = cell->checkbox] { themeOptionCheckboxValueDidChange(box); });
        cell->layout()->addWidget(cell->checkbox);
        return cell;
    }
    // Left for an option in the Use column, which gets a blank cell.
    return cell;
}

void ThemeEditAdvancedWindowController::selectionDidChange() {
    const QModelIndexList selected = m_tableView->selectionModel()->selectedRows();
    const QList<ThemeEditAdvancedItem> items = rows();
    // The row is checked against the current tab's list before it serves as an index. Items
    // without a hint show the same placeholder as no selection.
    if (selected.isEmpty() || selected.first().row() >= items.size()) {
        m_hintLabel->setText(noHintMessage());
        return;
    }
    m_hintLabel->setText(hint(items[selected.first().row()]).value_or(noHintMessage()));
}

void ThemeEditAdvancedWindowController::announceChange() {
    m_manager.postThemeDidChangeNotification(false);
}

namespace {

// The item of type `Item` a control stands for: `represented` is its row among `items`.
template <typename Item>
std::optional<Item> representedItem(const QList<ThemeEditAdvancedItem>& items, const QVariant& represented,
                                    int* row = nullptr) {
    // Gives nothing for a value that is no number, a row outside the list or a row of another
    // kind; *row is then left unwritten.
    bool ok = false;
    const int index = represented.toInt(&ok);
    if (!ok || index < 0 || index >= items.size())
        return std::nullopt;
    const auto* item = std::get_if<Item>(&items[index]);
    if (!item)
        return std::nullopt;
    if (row)
        *row = index;
    // Returned as a copy because the callers pass the temporary list from rows(), which is gone
    // when their statement ends.
    return *item;
}

} // namespace

void ThemeEditAdvancedWindowController::themeColorWellValueDidChange(ThemeEditorColorWell* sender) {
    const auto definition =
        representedItem<ThemeEditAdvancedDefinitionItem>(rows(), sender ? sender->representedObject() : QVariant());
    if (!definition || !m_theme)
        return;
    const ThemeColor color = sender->color();
    // A refused colour never reaches the theme: the well goes back to the theme's value,
    // m_hasChanges keeps its state and no notification is posted.
    if (!MutableTheme::supportsColor(color)) {
        QY_LOG(warning, coreUI,
               QStringLiteral("User selected color is not supported: %1 %2").arg(int(color.type())).arg(color.description()));
        QMessageBox* alert = AlertQuillery::informative(QYLocalizedString("Unsupported Color"),
                                                        QYLocalizedString("Sorry, the selected color is not supported."),
                                                        this);
        m_alertRunner(alert);
        alert->deleteLater();
        sender->setColor(m_theme->color(definition->definition));
        return;
    }
    m_theme->setColor(color, definition->definition);
    m_hasChanges = true;
    announceChange();
}

void ThemeEditAdvancedWindowController::themeOverrideCheckboxValueDidChange(QCheckBox* sender) {
    int row = -1;
    const auto definition = representedItem<ThemeEditAdvancedDefinitionItem>(
        rows(), sender ? sender->property("representedObject") : QVariant(), &row);
    if (!definition || !m_theme)
        return;
    // Checking stores the colour the theme reports now as its own, which gives the user a starting
    // value to edit; unchecking passes nullopt in place of a colour.
    if (sender->isChecked())
        m_theme->setColor(m_theme->color(definition->definition), definition->definition);
    else
        m_theme->setColor(std::nullopt, definition->definition);
    m_hasChanges = true;
    // The reload replaces the checkbox whose click is being handled, so it waits for the event
    // loop. It is needed because makeCell decides whether the well is visible and connected:
    // checking row 4 stores the colour, notifies the listeners, and only then gives row 4 a
    // working well. The timer is dropped if the window is destroyed first.
    if (row < m_model->rowCount())
        QTimer::singleShot(0, this, [this, row] { reloadRow(row); });
    announceChange();
}

void ThemeEditAdvancedWindowController::themeOptionCheckboxValueDidChange(QCheckBox* sender) {
    const auto option = representedItem<ThemeEditAdvancedOptionItem>(
        rows(), sender ? sender->property("representedObject") : QVariant());
    if (!option || !m_theme)
        return;
    // Unchecking writes false instead of removing the option. The row needs no reload, as its only
    // control already shows the new state.
    m_theme->setOption(sender->isChecked(), option->option);
    m_hasChanges = true;
    announceChange();
}

void ThemeEditAdvancedWindowController::themeStyleMenuDidChange() {
    const auto style = themeStyleFromRawValue(m_stylePopUp->currentData().toString());
    if (!style || !m_theme)
        return;
    m_theme->setStyle(*style);
    m_hasChanges = true;
    announceChange();
}

bool ThemeEditAdvancedWindowController::isSheet() const {
    return parentWidget() != nullptr && isVisible();
}

void ThemeEditAdvancedWindowController::save() {
    if (isSheet())
        done(OkResponse);
    else
        close();
}

// Only a sheet asks for confirmation. An answer other than the first button leaves it open with
// the edits in place.
void ThemeEditAdvancedWindowController::cancel() {
    if (!isSheet()) {
        close();
        return;
    }
    QMessageBox* alert = AlertQuillery::reaffirmDestructiveWithMessage(
        QYLocalizedString("Are you sure you want to discard all changes?", "Alert message"),
        QYLocalizedString("All the customizations made in the advanced section will be reverted.",
                          "Alert informative text"),
        QYLocalizedString("Discard", "Alert destructive button title"), AlertQuillery::cancelButtonTitle(), this);
    const int response = m_alertRunner(alert);
    alert->deleteLater();
    // Deferred so that done runs after this call has returned. When the request came from a close
    // event through reject(), the dialog is still visible at that point, so QDialog ignores the
    // event and the timer then ends it with AbortResponse.
    if (response == AlertQuillery::FirstButtonReturn)
        QTimer::singleShot(0, this, [this] { done(AbortResponse); });
}

// QDialog calls this for Escape and from its close event, so on a sheet both lead to the same
// question as the Cancel button. The base method is not called, which leaves done() to end the
// sheet.
void ThemeEditAdvancedWindowController::reject() {
    cancel();
}
