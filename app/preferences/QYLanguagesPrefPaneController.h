#pragma once

#include "QuilleryKit/UI/Preferences/PreferencePane.h"
#include "platform/foundation/Predicate.h"
#include "platform/foundation/PredicateSubject.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;
class QTableView;

// One row of the Languages pane. Setting `active` stores the language's state in the settings
// at once.
class QYTableRowData : public platform::PredicateSubject {
public:
    QYTableRowData(const QString& displayName, const QString& identifier, const QStringList& aliases, bool active);

    QString displayName() const { return m_displayName; }
    QString identifier() const { return m_identifier; }
    QStringList aliases() const { return m_aliases; }
    bool active() const { return m_active; }
    void setActive(bool active);

    QVariant valueForKeyPath(const QString& keyPath) const override;

private:
    QString m_displayName;
    QString m_identifier;
    QStringList m_aliases;
    bool m_active;
};

// The rows as a table: a check box with the name, and the aliases.
class QYLanguagesTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, AliasesColumn, ColumnCount };

    explicit QYLanguagesTableModel(QList<std::shared_ptr<QYTableRowData>> rows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    QYTableRowData* rowData(int row) const { return m_rows.value(row).get(); }

private:
    QList<std::shared_ptr<QYTableRowData>> m_rows;
};

// The rows narrowed by the filter predicate and ordered by name, with names that start with the
// search text first while searching.
class QYLanguagesFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setFilterPredicate(const std::optional<platform::Predicate>& predicate);
    void setSearchText(const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    std::optional<platform::Predicate> m_predicate;
    QString m_query;
};

// The Languages pane: every language but plain text, with a check box that makes it active, a
// search over names and aliases and a switch between all and only the active languages.
class QYLanguagesPrefPaneController : public QWidget, public PreferencePane {
    Q_OBJECT
public:
    explicit QYLanguagesPrefPaneController(QWidget* parent = nullptr);
    ~QYLanguagesPrefPaneController() override;

    QString viewIdentifier() const override { return QStringLiteral("QYLanguagesPrefPaneController"); }
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;
    QWidget* paneWidget() override { return this; }

    QLineEdit* searchField() const { return m_searchField; }
    QPushButton* displayAllButton() const { return m_displayAllButton; }
    QPushButton* displayActiveButton() const { return m_displayActiveButton; }
    QTableView* tableView() const { return m_tableView; }
    QYLanguagesTableModel* languagesModel() const { return m_model; }
    QYLanguagesFilterModel* arrangedLanguages() const { return m_arranged; }

    std::optional<platform::Predicate> searchPredicate() const { return m_searchPredicate; }
    std::optional<platform::Predicate> typePredicate() const { return m_typePredicate; }
    std::optional<platform::Predicate> filterPredicate() const { return m_filterPredicate; }
    void setSearchPredicate(const std::optional<platform::Predicate>& predicate);
    void setTypePredicate(const std::optional<platform::Predicate>& predicate);

    // The search field's text changed.
    void controlTextDidChange();
    Q_INVOKABLE void displayAll(QObject* sender = nullptr);
    Q_INVOKABLE void displayActive(QObject* sender = nullptr);
    // Shows the error the sender carries (its "representedObject" property), if any.
    Q_INVOKABLE void showLanguageDetectionError(QObject* sender);

    // With q the search text in lower case: no search makes all names equal; else a name that
    // starts with q comes first. -1, 0 or 1.
    static int customDistanceCompare(const QString& query, const QString& string1, const QString& string2);
    // The search predicate of a text: the name, or any alias, contains it ([cd]).
    static platform::Predicate searchPredicateForText(const QString& text);

private:
    void updateFilterPredicate();

    QLineEdit* m_searchField = nullptr;
    QPushButton* m_displayAllButton = nullptr;
    QPushButton* m_displayActiveButton = nullptr;
    QPushButton* m_languageDetectionErrorButton = nullptr;
    QTableView* m_tableView = nullptr;
    QYLanguagesTableModel* m_model = nullptr;
    QYLanguagesFilterModel* m_arranged = nullptr;
    std::optional<platform::Predicate> m_searchPredicate;
    std::optional<platform::Predicate> m_typePredicate;
    std::optional<platform::Predicate> m_filterPredicate;
};
