#pragma once

#include "platform/foundation/OperationQueue.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <memory>

class PlainTextImportOperation;
class QGroupBox;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStringListModel;

// The sheet on the main window that runs the plain-text import of dropped files: a progress bar
// and a status line while files are read, then either it closes by itself (every file was
// imported) or it lists the files that were not imported above a "Finish" button. The button
// aborts the import while it runs.
class DragImportProgressWindowController : public QDialog {
    Q_OBJECT
public:
    explicit DragImportProgressWindowController(QWidget* parent = nullptr);
    ~DragImportProgressWindowController() override;

    QList<QUrl> urls;
    QString folder;
    QList<QUrl> skippedURLs;

    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QGroupBox* completeBox() const { return m_completeBox; }
    QLabel* textLabel() const { return m_textLabel; }
    QPushButton* abortButton() const { return m_abortButton; }
    QStringListModel* arrayController() const { return m_arrayController; }
    platform::OperationQueue& queue() { return m_queue; }
    std::shared_ptr<PlainTextImportOperation> operation() const { return m_operation; }

    // Set up from the fields and start the import (the fields must be set first).
    void windowDidLoad();
    void abort();

private:
    void updateProgress(qint64 handled);
    void showResult(const QStringList& notImported);
    void endSheet();

    QProgressBar* m_progressIndicator = nullptr;
    QGroupBox* m_completeBox = nullptr;
    QLabel* m_textLabel = nullptr;
    QPushButton* m_abortButton = nullptr;
    QStringListModel* m_arrayController = nullptr;
    QListView* m_list = nullptr;
    platform::OperationQueue m_queue{QStringLiteral("com.Quillery.drag-import")};
    std::shared_ptr<PlainTextImportOperation> m_operation;
};
