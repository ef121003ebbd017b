#pragma once

#include "browser/UI/ChangeIconSymbolsRepository.h"

#include <QAbstractListModel>

#include <functional>

// Feeds the icon picker's grid: for each category that has symbols matching the search text, a
// header row followed by its symbols. The search is a plain, case-sensitive substring test of the
// names, as typed.
class ChangeIconViewModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IsHeaderRole = Qt::UserRole + 1, SymbolNameRole, SectionRole };

    explicit ChangeIconViewModel(const ChangeIconSymbolsRepository& repository, QObject* parent = nullptr);

    QString searchString() const { return m_searchString; }
    // Reloads (animated).
    void setSearchString(const QString& searchString);
    void reload(bool animated);
    // Called after every reload with whether it was animated.
    void setCollectionViewDidReloadBlock(std::function<void(bool)> block) { m_didReload = std::move(block); }

    // The row of the symbol; -1 when it is not shown.
    int rowForSymbol(const QString& name) const;
    // The sections shown now, in order.
    QList<ChangeIconSymbolsRepository::Section> shownSections() const;
    // The symbol names shown now, in order.
    QStringList shownSymbols() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        bool header;
        ChangeIconSymbolsRepository::Section section;
        QString name;
    };
    const ChangeIconSymbolsRepository& m_repository;
    QString m_searchString;
    QList<Row> m_rows;
    std::function<void(bool)> m_didReload;
};
