/*
 * Runs one plain-text import on the dialog's own operation queue and shows its progress and
 * outcome. The caller sets urls, folder and skippedURLs, then calls windowDidLoad(), which starts
 * the operation. The operation reports its handled count to updateProgress(), and its completion
 * block passes the names of files left out to showResult(), which closes the dialog or lists them.
 * Aborting cancels the queue and closes the dialog at once. The callbacks hold weak references to
 * the dialog, so they may outlive it.
 */
#include "exchange/UI/DragImportProgressWindowController.h"

#include "QuilleryKit/Categories/DispatchQueueQuillery.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "exchange/DragImportSupport.h"
#include "exchange/PlainTextImportOperation.h"
#include "library/QYCategoryNode.h"
#include "services/AnalyticsManager.h"

#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

DragImportProgressWindowController::DragImportProgressWindowController(QWidget* parent)
    : QDialog(parent), folder(QYCategoryNode::UncategorizedUUID) {
    setWindowTitle(QYLocalizedString("Import"));
    // Without a parent there is no window to be modal to, so the dialog blocks the whole
    // application instead.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    m_textLabel = new QLabel(this);
    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setTextVisible(false);
    m_completeBox = new QGroupBox(QYLocalizedString("The following files could not be imported:"), this);
    auto* boxLayout = new QVBoxLayout(m_completeBox);
    m_arrayController = new QStringListModel(this);
    m_list = new QListView(m_completeBox);
    m_list->setModel(m_arrayController);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    boxLayout->addWidget(m_list);
    m_abortButton = new QPushButton(QYLocalizedString("Abort"), this);
    connect(m_abortButton, &QPushButton::clicked, this, &DragImportProgressWindowController::abort);
    layout->addWidget(m_textLabel);
    layout->addWidget(m_progressIndicator);
    layout->addWidget(m_completeBox);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_abortButton);
    layout->addLayout(buttons);
    setMinimumWidth(420);
}

DragImportProgressWindowController::~DragImportProgressWindowController() {
    m_queue.cancelAllOperations();
}

void DragImportProgressWindowController::windowDidLoad() {
    const qint64 total = urls.size();
    // The bar's value is the handled count itself, so its range ends at the number of urls; with
    // no urls, 0 to 0 is Qt's busy indicator.
    m_progressIndicator->setRange(0, int(total));
    m_progressIndicator->setValue(0);
    m_queue.setQualityOfService(platform::QualityOfService::UserInitiated);
    m_textLabel->setText(dragimport::statusText(0, total));
    m_completeBox->hide();

    QPointer<DragImportProgressWindowController> weakSelf(this);
    m_operation = std::make_shared<PlainTextImportOperation>(folder, urls, [weakSelf](qint64 handled) {
        if (weakSelf)
            weakSelf->updateProgress(handled);
    });
    // The operation owns its completion block, so a shared_ptr captured there would keep the
    // operation alive through itself.
    const std::weak_ptr<PlainTextImportOperation> weakOperation = m_operation;
    // Copied so that the block need not read the field of a dialog that may be gone by then.
    const QList<QUrl> skipped = skippedURLs;
    m_operation->setCompletionBlock([weakSelf, weakOperation, skipped] {
        const auto operation = weakOperation.lock();
        if (!operation)
            return;
        QStringList notImported;
        for (const QUrl& url : skipped)
            notImported.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
        for (const QUrl& url : operation->failedURLs())
            notImported.append(url.toLocalFile());
        // After a cancel, abort() has already ended the dialog, so showResult() must not act on it
        // again.
        const bool cancelled = operation->isCancelled();
        executeOrDispatchAsyncOnMain([weakSelf, notImported, cancelled] {
            if (weakSelf && !cancelled)
                weakSelf->showResult(notImported);
        });
        // Runs for a cancelled import too, with the number of files imported up to then.
        AnalyticsManager::shared().track(
            QStringLiteral("Import"), QStringLiteral("Plain Text"),
            {{QStringLiteral("Batch Size (Plain Text)"), QString::number(operation->imported().size())}});
        operation->sendTrackingEventsWithIsDragAndDrop(true);
    });
    m_queue.addOperation(m_operation);
}

void DragImportProgressWindowController::updateProgress(qint64 handled) {
    const qint64 total = urls.size();
    m_textLabel->setText(dragimport::statusText(handled, total));
    m_progressIndicator->setValue(int(handled));
    if (handled == total)
        m_progressIndicator->setRange(0, 0); // indeterminate, animated by the style
}

void DragImportProgressWindowController::showResult(const QStringList& notImported) {
    if (notImported.isEmpty()) {
        endSheet();
        return;
    }
    m_arrayController->setStringList(m_arrayController->stringList() + notImported);
    m_progressIndicator->hide();
    m_textLabel->hide();
    m_completeBox->show();
    // The button stays connected to abort(), so "Finish" closes the dialog by the same path.
    m_abortButton->setText(QYLocalizedString("Finish", "Button title"));
}

void DragImportProgressWindowController::abort() {
    m_queue.cancelAllOperations();
    endSheet();
}

// Result 1 equals QDialog::Accepted and is sent alike for an abort, "Finish" and a full import, so
// the result code does not tell them apart.
void DragImportProgressWindowController::endSheet() {
    // done() also reports the end when the sheet was never shown, so the helper is freed alike.
    done(1);
}
