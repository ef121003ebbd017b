/*
 * Asks for the size of a table and lets the sheet end with 1 only while both numbers are within
 * bounds. Setters and spin boxes update each other through valuesDidChange, which also reports
 * when the form becomes valid or invalid. The numbers stay in the controller between sheets, while
 * the dialog and its fields exist for one presentation.
 */
#include "editor/TextView/Markdown/QYMarkdownAddTableWindowController.h"

#include "platform/appkit/SheetQueue.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

QYMarkdownAddTableWindowController::QYMarkdownAddTableWindowController(QObject* parent) : QObject(parent) {}

// An open sheet goes away with its controller; deleting a null pointer does nothing.
QYMarkdownAddTableWindowController::~QYMarkdownAddTableWindowController() {
    delete m_window;
}

// Both bounds are inclusive: 1 and 99 pass, 0 and 100 do not.
bool QYMarkdownAddTableWindowController::canSubmitForm() const {
    return m_rows >= 1 && m_rows <= 99 && m_columns >= 1 && m_columns <= 99;
}

// setValue makes the field call its setter again. The comparison ends that round: after setRows(5)
// the nested call finds 5 in the field and no change in validity, so the signal comes once, from
// the outer call.
void QYMarkdownAddTableWindowController::valuesDidChange(bool before) {
    if (m_rowsField && m_rowsField->value() != m_rows)
        m_rowsField->setValue(int(m_rows));
    if (m_columnsField && m_columnsField->value() != m_columns)
        m_columnsField->setValue(int(m_columns));
    if (canSubmitForm() != before)
        emit canSubmitFormChanged(canSubmitForm());
}

void QYMarkdownAddTableWindowController::setRows(qsizetype rows) {
    const bool before = canSubmitForm();
    m_rows = rows;
    valuesDidChange(before);
}

void QYMarkdownAddTableWindowController::setColumns(qsizetype columns) {
    const bool before = canSubmitForm();
    m_columns = columns;
    valuesDidChange(before);
}

// A table of 1 by 1 is valid, so the form can be submitted right after clearing.
void QYMarkdownAddTableWindowController::clearValues() {
    const bool before = canSubmitForm();
    m_rows = 1;
    m_columns = 1;
    valuesDidChange(before);
}

// Nothing here disables the OK button, so this check is what holds back a size such as 0 or 100.
void QYMarkdownAddTableWindowController::okay() {
    if (!canSubmitForm()) {
        if (m_beep)
            m_beep();
        else
            QApplication::beep();
        return;
    }
    if (m_window)
        m_window->done(1);
}

void QYMarkdownAddTableWindowController::cancel() {
    if (m_window)
        m_window->done(0);
}

void QYMarkdownAddTableWindowController::beginSheet(QWidget* window, std::function<void(int)> completion) {
    // A second call leaves the open sheet alone and does not call its completion.
    if (m_window)
        return;
    auto* dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("QYMarkdownAddTableWindowController"));
    m_window = dialog;
    // The fields take any number the user types so that a size out of bounds can be refused with
    // a beep rather than silently changed.
    m_rowsField = new QSpinBox(dialog);
    m_columnsField = new QSpinBox(dialog);
    for (QSpinBox* field : {m_rowsField, m_columnsField})
        field->setRange(0, 9999);
    // The fields are filled before the signals are connected, so this does not run the setters.
    m_rowsField->setValue(int(m_rows));
    m_columnsField->setValue(int(m_columns));
    auto* form = new QFormLayout;
    form->addRow(tr("Rows"), m_rowsField);
    form->addRow(tr("Columns"), m_columnsField);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok, dialog);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // A typed number is stored even when it is out of bounds; only okay refuses it.
    connect(m_rowsField, &QSpinBox::valueChanged, this, [this](int value) { setRows(value); });
    connect(m_columnsField, &QSpinBox::valueChanged, this, [this](int value) { setColumns(value); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QYMarkdownAddTableWindowController::okay);
    connect(buttons, &QDialogButtonBox::rejected, this, &QYMarkdownAddTableWindowController::cancel);
    // With the field pointers null, setters called between sheets change the numbers alone.
    connect(dialog, &QDialog::finished, this, [this] {
        m_window = nullptr;
        m_rowsField = m_columnsField = nullptr;
    });
    // The dialog is captured because m_window is cleared when it finishes.
    platform::SheetQueue::present(dialog, window, [dialog, completion = std::move(completion)] {
        if (completion)
            completion(dialog->result());
    });
}
