#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>

class QSpinBox;
class QWidget;

// The sheet that asks for the size of a Markdown table. One controller per editor; each
// presentation gets a window of its own, shown window-modally on the editor's window.
class QYMarkdownAddTableWindowController : public QObject {
    Q_OBJECT
public:
    explicit QYMarkdownAddTableWindowController(QObject* parent = nullptr);
    ~QYMarkdownAddTableWindowController() override;

    qsizetype rows() const { return m_rows; }
    void setRows(qsizetype rows);
    qsizetype columns() const { return m_columns; }
    void setColumns(qsizetype columns);
    // Rows and columns both from 1 to 99.
    bool canSubmitForm() const;
    // One row, one column.
    void clearValues();

    // Ends the sheet with 1, or beeps and keeps it open while the size is out of bounds.
    void okay();
    void cancel();

    void beginSheet(QWidget* window, std::function<void(int returnCode)> completion);
    QDialog* window() const { return m_window; }

    void setBeepHandler(std::function<void()> beep) { m_beep = std::move(beep); }

signals:
    void canSubmitFormChanged(bool can);

private:
    void valuesDidChange(bool before);

    qsizetype m_rows = 1;
    qsizetype m_columns = 1;
    std::function<void()> m_beep;
    QPointer<QDialog> m_window;
    QSpinBox* m_rowsField = nullptr;
    QSpinBox* m_columnsField = nullptr;
};
