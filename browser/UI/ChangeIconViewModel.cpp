/*
 * Flattens the catalogue's categories into one list of rows, headers and symbols mixed, filtered
 * by the search text. reload rebuilds the rows from the repository and then calls the registered
 * block; the lookups and the model overrides read the rows it left. The constructor does not load,
 * so the model is empty until the first reload or setSearchString.
 */
#include "browser/UI/ChangeIconViewModel.h"

// The repository is held by reference and must outlive the model.
ChangeIconViewModel::ChangeIconViewModel(const ChangeIconSymbolsRepository& repository, QObject* parent)
    : QAbstractListModel(parent), m_repository(repository) {}

void ChangeIconViewModel::setSearchString(const QString& searchString) {
    m_searchString = searchString;
    reload(true);
}

void ChangeIconViewModel::reload(bool animated) {
    beginResetModel();
    m_rows.clear();
    for (const ChangeIconSymbolsRepository::Section section : ChangeIconSymbolsRepository::allSections()) {
        const auto entry = m_repository.symbols().constFind(section);
        if (entry == m_repository.symbols().constEnd())
            continue;
        QStringList names;
        for (const QString& name : *entry)
            if (m_searchString.isEmpty() || name.contains(m_searchString, Qt::CaseSensitive))
                names.append(name);
        // A category without a match gets no header. With two matches in objects, none in
        // communication and one in weather, the rows are header, two symbols, header, symbol: 0 to
        // 4.
        if (names.isEmpty())
            continue;
        m_rows.append({true, section, QString()});
        for (const QString& name : names)
            m_rows.append({false, section, name});
    }
    endResetModel();
    // Runs after endResetModel, so the block sees the new rows and can select among them.
    if (m_didReload)
        m_didReload(animated);
}

// A name listed in two categories has two rows; the first is returned.
int ChangeIconViewModel::rowForSymbol(const QString& name) const {
    for (int i = 0; i < m_rows.size(); ++i)
        if (!m_rows[i].header && m_rows[i].name == name)
            return i;
    return -1;
}

QList<ChangeIconSymbolsRepository::Section> ChangeIconViewModel::shownSections() const {
    QList<ChangeIconSymbolsRepository::Section> sections;
    for (const Row& row : m_rows)
        if (row.header)
            sections.append(row.section);
    return sections;
}

QStringList ChangeIconViewModel::shownSymbols() const {
    QStringList names;
    for (const Row& row : m_rows)
        if (!row.header)
            names.append(row.name);
    return names;
}

int ChangeIconViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChangeIconViewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case IsHeaderRole:
        return row.header;
    case SymbolNameRole:
        return row.name;
    case SectionRole:
        return int(row.section);
    case Qt::DisplayRole:
        return row.header ? ChangeIconSymbolsRepository::displayName(row.section).toUpper() : QVariant();
    case Qt::ToolTipRole:
        return row.header ? QVariant() : QVariant(row.name);
    default:
        return {};
    }
}

// Headers are enabled but not selectable, so a selection lands on symbols alone. A click on a
// header is still reported by the view.
Qt::ItemFlags ChangeIconViewModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_rows.size() || m_rows[index.row()].header)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
