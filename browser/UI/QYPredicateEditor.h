#pragma once

#include "browser/UI/QYPredicateEditorRowTemplate.h"

#include <QWidget>

class QVBoxLayout;

// The smart-group editor's rows: a compound row at the top (All, Any or None of the following are
// true) holding condition rows and nested compound rows. Each condition row has a key popup, an
// operator popup and a value (text, number, date, Yes/No, or a count and a unit), built from the
// row templates. The editor's value is a platform::Predicate; it never holds anything that
// platform::Predicate cannot write.
class QYPredicateEditor : public QWidget {
    Q_OBJECT
public:
    class CompoundRow;
    class ConditionRow;

    explicit QYPredicateEditor(QWidget* parent = nullptr);

    // Shows the predicate (a compound; anything else is wrapped in OR). False, and nothing
    // changed, when a part of it has no row that can show it.
    bool setPredicate(const platform::Predicate& predicate);
    platform::Predicate predicate() const;

    CompoundRow* rootRow() const { return m_root; }
    // Every condition row, depth first.
    QList<ConditionRow*> conditionRows() const;
    int numberOfRows() const;

signals:
    void predicateChanged();

private:
    QVBoxLayout* m_layout;
    CompoundRow* m_root = nullptr;
};

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
class QToolButton;

class QYPredicateEditor::CompoundRow : public QWidget {
    Q_OBJECT
public:
    CompoundRow(QYPredicateEditor* editor, CompoundRow* parentRow, QWidget* parent);
    // 0 All (AND), 1 Any (OR), 2 None (NOT of an OR).
    QComboBox* kindPopUp() const { return m_kind; }
    bool read(const platform::Predicate& predicate);
    platform::Predicate predicate() const;
    QList<QWidget*> childRows() const;
    ConditionRow* addConditionRow(int position = -1);
    CompoundRow* addCompoundRow(int position = -1);
    void removeChildRow(QWidget* row);
    CompoundRow* parentRow() const { return m_parentRow; }
    void updateRemoveButtons();

private:
    QYPredicateEditor* m_editor;
    CompoundRow* m_parentRow;
    QComboBox* m_kind;
    QToolButton* m_add;
    QToolButton* m_remove;
    QVBoxLayout* m_children;
};

class QYPredicateEditor::ConditionRow : public QWidget {
    Q_OBJECT
public:
    ConditionRow(QYPredicateEditor* editor, CompoundRow* parentRow, QWidget* parent);
    const PredicateRowState& state() const { return m_state; }
    void read(const platform::Predicate& predicate, int templateIndex);
    platform::Predicate predicate() const;

    QComboBox* keyPopUp() const { return m_key; }
    QComboBox* operatorPopUp() const { return m_operator; }
    QLineEdit* textField() const { return m_text; }
    QSpinBox* numberField() const { return m_number; }
    QDateTimeEdit* dateField() const { return m_date; }
    QComboBox* constantPopUp() const { return m_constant; }
    QComboBox* unitPopUp() const { return m_unit; }
    QSpinBox* countField() const { return m_count; }
    QToolButton* removeButton() const { return m_remove; }
    // Chooses the key path and then the operator (by the operator's title, such as "matches").
    void chooseKeyPath(const QString& keyPath);
    void chooseOperator(const QString& operatorTitle);

private:
    void rebuildOperators();
    void showState();
    void edited();
    const QYPredicateEditorRowTemplate& rowTemplate() const;

    QYPredicateEditor* m_editor;
    CompoundRow* m_parentRow;
    PredicateRowState m_state;
    bool m_updating = false;
    QComboBox* m_key;
    QComboBox* m_operator;
    QStackedWidget* m_values;
    QLineEdit* m_text;
    QSpinBox* m_number;
    QDateTimeEdit* m_date;
    QComboBox* m_constant;
    QWidget* m_relative;
    QSpinBox* m_count;
    QComboBox* m_unit;
    QToolButton* m_add;
    QToolButton* m_remove;
};
