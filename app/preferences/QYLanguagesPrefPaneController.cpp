/*
 * Shows the known languages in a checkable table and lets the user narrow it by text or by active
 * state. The pane builds one row object per language and hands the rows to a table model, which a
 * sorting and filtering proxy wraps for the view. Ticking a box goes through the table model to
 * the row, which stores the new state in the settings. Search text and the All/Active switch each
 * set their own predicate; the pane joins the two, gives the result to the proxy and sorts again.
 */
#include "app/preferences/QYLanguagesPrefPaneController.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "library/QYLanguage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using platform::Predicate;

// ---- Rows

QYTableRowData::QYTableRowData(const QString& displayName, const QString& identifier, const QStringList& aliases,
                               bool active)
    : m_displayName(displayName), m_identifier(identifier), m_aliases(aliases), m_active(active) {}

// The row's own flag changes first, so the table shows the new state even when the identifier no
// longer resolves to a language. In that case nothing is written to the settings.
void QYTableRowData::setActive(bool active) {
    m_active = active;
    if (QYLanguage::Ptr language = QYLanguage::languageWithIdentifier(m_identifier))
        QYUserDefaults::standardUserDefaults().setActiveStateForLanguage(language->identifier(), active);
}

// Lets a predicate read the row by name. The strings must match the key paths used in
// searchPredicateForText and displayActive, and an unknown one gives an invalid QVariant. Aliases
// are returned as a list, which the search predicate's Any modifier tests item by item.
QVariant QYTableRowData::valueForKeyPath(const QString& keyPath) const {
    if (keyPath == QLatin1String("displayName"))
        return m_displayName;
    if (keyPath == QLatin1String("identifier"))
        return m_identifier;
    if (keyPath == QLatin1String("aliases"))
        return m_aliases;
    if (keyPath == QLatin1String("active"))
        return m_active;
    return {};
}

// ---- Table model

QYLanguagesTableModel::QYLanguagesTableModel(QList<std::shared_ptr<QYTableRowData>> rows, QObject* parent)
    : QAbstractTableModel(parent), m_rows(std::move(rows)) {}

// The table is flat: a valid parent is a cell, and cells have no children, so both counts are 0
// for it.
int QYLanguagesTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int QYLanguagesTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// An index outside the list gives a null row and so an invalid QVariant. The name column also
// carries the check state and, under Qt::UserRole, the language identifier. The tooltip repeats
// the joined aliases, which helps when the column is too narrow for them.
QVariant QYLanguagesTableModel::data(const QModelIndex& index, int role) const {
    const QYTableRowData* row = rowData(index.row());
    if (!row)
        return {};
    if (index.column() == NameColumn) {
        if (role == Qt::DisplayRole)
            return row->displayName();
        if (role == Qt::CheckStateRole)
            return row->active() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::UserRole)
            return row->identifier();
    } else if (index.column() == AliasesColumn && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
        return row->aliases().join(QStringLiteral(", "));
    }
    return {};
}

// Accepts only a check state in the name column. Setting the state a row already has counts as
// success but writes no setting and emits no signal. Otherwise the row is updated before
// dataChanged goes out, so views that read it back see the new value.
bool QYLanguagesTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    QYTableRowData* row = rowData(index.row());
    if (!row || index.column() != NameColumn || role != Qt::CheckStateRole)
        return false;
    const bool active = value.toInt() == Qt::Checked;
    if (row->active() == active)
        return true;
    row->setActive(active);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags QYLanguagesTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == NameColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant QYLanguagesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == NameColumn ? QYLocalizedString("Language") : QYLocalizedString("Aliases");
}

// ---- Arranged rows

void QYLanguagesFilterModel::setFilterPredicate(const std::optional<Predicate>& predicate) {
    m_predicate = predicate;
    invalidateFilter();
}

// The query is kept in lower case because customDistanceCompare lowers only the names. It affects
// the order alone; which rows are visible is decided by the predicate.
void QYLanguagesFilterModel::setSearchText(const QString& text) {
    m_query = text.toLower();
    invalidate();
    sort(0, Qt::AscendingOrder);
}

// The cast relies on the source model being a QYLanguagesTableModel, which the pane's constructor
// sets. Without a predicate each row passes.
bool QYLanguagesFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (!m_predicate)
        return true;
    const auto* model = static_cast<const QYLanguagesTableModel*>(sourceModel());
    const QYTableRowData* row = model->rowData(sourceRow);
    return row && m_predicate->evaluate(*row);
}

// Names that start with the query win, and ties fall back to alphabetical order without regard to
// case. With the query "c", "C++" comes before "Basic", while "C++" and "CSS" tie on the prefix
// and are then compared as text.
bool QYLanguagesFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const auto* model = static_cast<const QYLanguagesTableModel*>(sourceModel());
    const QString a = model->rowData(left.row())->displayName();
    const QString b = model->rowData(right.row())->displayName();
    const int byDistance = QYLanguagesPrefPaneController::customDistanceCompare(m_query, a, b);
    if (byDistance != 0)
        return byDistance < 0;
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// ---- Pane

QYLanguagesPrefPaneController::QYLanguagesPrefPaneController(QWidget* parent) : QWidget(parent) {
    setObjectName(viewIdentifier());
    // Read once for the initial check marks; afterwards each row keeps its own flag.
    const QStringList activeIdentifiers = QYUserDefaults::standardUserDefaults().activeLanguageIdentifiers();
    const QYLanguage::Ptr plainText = QYLanguage::plainTextLanguage();
    QList<std::shared_ptr<QYTableRowData>> rows;
    for (const QYLanguage::Ptr& language : QYLanguage::availableLanguages()) {
        // Null entries are skipped, and plain text is left out so that it can't be switched on or
        // off here.
        if (!language || (plainText && language->identifier() == plainText->identifier()))
            continue;
        rows.append(std::make_shared<QYTableRowData>(language->displayName(), language->identifier(),
                                                     language->aliases(),
                                                     activeIdentifiers.contains(language->identifier())));
    }
    m_model = new QYLanguagesTableModel(std::move(rows), this);
    m_arranged = new QYLanguagesFilterModel(this);
    m_arranged->setSourceModel(m_model);
    // With dynamic sorting off, a change to a row neither moves nor hides it. A language unticked
    // in the Active view therefore stays under the pointer until the filter is next applied. The
    // price is that code changing the filter or the query must call sort() itself.
    m_arranged->setDynamicSortFilter(false);
    m_arranged->sort(0, Qt::AscendingOrder);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    auto* top = new QHBoxLayout();
    m_displayAllButton = new QPushButton(QYLocalizedString("All"), this);
    m_displayAllButton->setObjectName(QStringLiteral("displayAllButton"));
    m_displayAllButton->setCheckable(true);
    m_displayAllButton->setChecked(true);
    m_displayActiveButton = new QPushButton(QYLocalizedString("Active"), this);
    m_displayActiveButton->setObjectName(QStringLiteral("displayActiveButton"));
    m_displayActiveButton->setCheckable(true);
    // The handlers hang on clicked, not toggled, because they call setChecked on both buttons.
    // setChecked emits toggled but not clicked, so they don't trigger each other.
    connect(m_displayAllButton, &QPushButton::clicked, this, [this] { displayAll(m_displayAllButton); });
    connect(m_displayActiveButton, &QPushButton::clicked, this, [this] { displayActive(m_displayActiveButton); });
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QYLocalizedString("Search"));
    m_searchField->setClearButtonEnabled(true);
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    m_languageDetectionErrorButton = new QPushButton(this);
    m_languageDetectionErrorButton->setObjectName(QStringLiteral("languageDetectionErrorButton"));
    m_languageDetectionErrorButton->setFlat(true);
    m_languageDetectionErrorButton->setVisible(false);
    // The button passes itself as the sender because the handler reads the error from a property
    // of that object.
    connect(m_languageDetectionErrorButton, &QPushButton::clicked, this,
            [this] { showLanguageDetectionError(m_languageDetectionErrorButton); });
    top->addWidget(m_displayAllButton);
    top->addWidget(m_displayActiveButton);
    top->addWidget(m_languageDetectionErrorButton);
    top->addStretch(1);
    top->addWidget(m_searchField);
    layout->addLayout(top);

    m_tableView = new QTableView(this);
    m_tableView->setObjectName(QStringLiteral("languagesTable"));
    // The view works on the proxy, so its row numbers are those of the filtered, sorted list and
    // not those of m_model.
    m_tableView->setModel(m_arranged);
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setColumnWidth(QYLanguagesTableModel::NameColumn, 220);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setShowGrid(false);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->verticalHeader()->setDefaultSectionSize(22);
    m_tableView->setMinimumSize(600, 380);
    layout->addWidget(m_tableView);
}

QYLanguagesPrefPaneController::~QYLanguagesPrefPaneController() = default;

QString QYLanguagesPrefPaneController::toolbarItemLabel() const {
    return QYLocalizedString("Languages");
}

QIcon QYLanguagesPrefPaneController::toolbarItemImage() const {
    return SymbolImage::icon(QStringLiteral("ellipsis.curlybraces"), palette().color(QPalette::WindowText));
}

// The query must already be in lower case, since only the two names are lowered here. For "py",
// "Python" against "Ruby" gives -1, the reverse gives 1, and "Python" against "PyPy" gives 0,
// leaving the decision to the caller.
int QYLanguagesPrefPaneController::customDistanceCompare(const QString& query, const QString& string1,
                                                         const QString& string2) {
    if (query.isEmpty())
        return 0;
    const bool first = string1.toLower().startsWith(query);
    const bool second = string2.toLower().startsWith(query);
    if (first == second)
        return 0;
    return first ? -1 : 1;
}

// One matching alias is enough: "js" finds a language with the alias "js" even if its name lacks
// those letters. Such a row still sorts after names that start with the text, because the ordering
// looks at names only.
Predicate QYLanguagesPrefPaneController::searchPredicateForText(const QString& text) {
    const Predicate::Options options = Predicate::Option::CaseInsensitive | Predicate::Option::DiacriticInsensitive;
    const platform::PredicateConstant constant = platform::PredicateConstant::fromString(text);
    return Predicate::orPredicate(
        {Predicate::comparison(QStringLiteral("displayName"), Predicate::Operator::Contains, constant, options),
         Predicate::comparison(QStringLiteral("aliases"), Predicate::Operator::Contains, constant, options,
                               Predicate::Modifier::Any)});
}

// The proxy gets the query before the predicate, so the sort that follows filtering already uses
// the new text. An empty field removes the search predicate instead of building one that looks for
// an empty string.
void QYLanguagesPrefPaneController::controlTextDidChange() {
    const QString text = m_searchField->text();
    m_arranged->setSearchText(text);
    setSearchPredicate(text.isEmpty() ? std::nullopt : std::optional<Predicate>(searchPredicateForText(text)));
}

// A click on a checkable button flips it, so clicking All while it is on would switch it off.
// Setting both buttons outright keeps exactly one checked.
void QYLanguagesPrefPaneController::displayAll(QObject*) {
    m_displayAllButton->setChecked(true);
    m_displayActiveButton->setChecked(false);
    setTypePredicate(std::nullopt);
}

// The predicate tests the row's current flag through valueForKeyPath("active"), so languages
// ticked since the pane was built are included.
void QYLanguagesPrefPaneController::displayActive(QObject*) {
    m_displayAllButton->setChecked(false);
    m_displayActiveButton->setChecked(true);
    setTypePredicate(Predicate::comparison(QStringLiteral("active"), Predicate::Operator::EqualTo,
                                           platform::PredicateConstant::fromBoolean(true)));
}

// Replaces only the search half of the filter; the All/Active choice stays in force.
void QYLanguagesPrefPaneController::setSearchPredicate(const std::optional<Predicate>& predicate) {
    m_searchPredicate = predicate;
    updateFilterPredicate();
}

void QYLanguagesPrefPaneController::setTypePredicate(const std::optional<Predicate>& predicate) {
    m_typePredicate = predicate;
    updateFilterPredicate();
}

// Joins the parts with AND: searching "java" in the Active view shows rows that match the text and
// are ticked. With neither part set the result is no predicate at all, which the proxy takes as
// accepting each row.
void QYLanguagesPrefPaneController::updateFilterPredicate() {
    QList<Predicate> parts;
    if (m_searchPredicate)
        parts.append(*m_searchPredicate);
    if (m_typePredicate)
        parts.append(*m_typePredicate);
    m_filterPredicate = parts.isEmpty() ? std::nullopt : std::optional<Predicate>(Predicate::andPredicate(parts));
    m_arranged->setFilterPredicate(m_filterPredicate);
    // Needed because dynamic sorting is off: rows that the new filter lets back in must be put in
    // order here.
    m_arranged->sort(0, Qt::AscendingOrder);
}

// Does nothing without a sender. A missing property yields an invalid QVariant, whose type differs
// from platform::Error, so the type check covers that case as well as a value of another type.
void QYLanguagesPrefPaneController::showLanguageDetectionError(QObject* sender) {
    if (!sender)
        return;
    const QVariant value = sender->property("representedObject");
    if (value.metaType() != QMetaType::fromType<platform::Error>())
        return;
    presentModalForWindow(value.value<platform::Error>(), window());
}
