/*
 * Runs a sheet that keeps the user waiting while the library is saved, and ends with a code for
 * saved, cancelled or forced quit. instantiate builds the sheet and starts the first attempt. An
 * attempt blocks the thread of a private serial queue, not the main thread, and then posts its
 * evaluation to the main queue. The evaluation shows the error state, queues another save or ends
 * the sheet. Delayed and posted callbacks reach the sheet only through weak handles, as it may be
 * gone by then.
 */
#include "library/UI/SaveLibraryWindowController.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "library/QYDataCenter.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QThread>

#include <thread>
#include <vector>

namespace {

// Left inset of the detail text: 25 while the progress indicator is shown beside it, 0 once that
// is hidden.
constexpr int kSavingLeading = 25;
constexpr int kErrorLeading = 0;

QPixmap applicationIcon() {
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
    return icon.pixmap(64, 64);
}

QPixmap warningIcon() {
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(64, 64);
}

} // namespace

// The range is checked before the cast, so a number outside 0 to 3 gives nothing instead of an
// enum value with no meaning. A new code beyond 3 needs the upper bound raised.
std::optional<SaveLibraryReturnCode> saveLibraryReturnCodeFromRawValue(qint64 rawValue) {
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return static_cast<SaveLibraryReturnCode>(rawValue);
}

// windowDidLoad runs after construction and starts saving at once. The caller gets a plain
// pointer; with a parent, Qt deletes the sheet along with it.
SaveLibraryWindowController* SaveLibraryWindowController::instantiate(QWidget* parent) {
    auto* controller = new SaveLibraryWindowController(parent);
    controller->windowDidLoad();
    return controller;
}

SaveLibraryWindowController::SaveLibraryWindowController(QWidget* parent)
    : QDialog(parent), m_titleLabel(new QLabel), m_detailLabel(new QLabel), m_imageView(new QLabel),
      m_progressIndicator(new QProgressBar),
      m_forceQuitButton(new QPushButton(QYLocalizedString("Force Quit"))),
      m_cancelButton(new QPushButton(QYLocalizedString("Cancel"))),
      m_retryButton(new QPushButton(QYLocalizedString("Retry"))),
      m_privateQueue(
          std::make_unique<platform::OperationQueue>(QStringLiteral("SaveLibraryWindowController"))),
      m_lifetime(std::make_shared<int>(0)) {
    setObjectName(QStringLiteral("SaveLibraryWindow"));
    setWindowFlags(Qt::Sheet | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Quillery"));

    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = m_titleLabel->font();
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);
    m_detailLabel->setObjectName(QStringLiteral("detailLabel"));
    m_detailLabel->setWordWrap(true);
    m_detailLabel->setMinimumWidth(360);
    m_imageView->setObjectName(QStringLiteral("imageView"));
    m_imageView->setFixedSize(64, 64);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMaximumWidth(48);
    m_forceQuitButton->setObjectName(QStringLiteral("forceQuitButton"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_retryButton->setObjectName(QStringLiteral("retryButton"));

    // The labels, progress bar and buttons are created without a parent; adding them to this
    // layout makes them children of the dialog, which then deletes them.
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_imageView, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(m_titleLabel, 0, 1, 1, 2);
    layout->addWidget(m_progressIndicator, 1, 1, Qt::AlignTop);
    layout->addWidget(m_detailLabel, 1, 2, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_forceQuitButton);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_retryButton);
    layout->addLayout(buttons, 2, 0, 1, 3);
    // The sheet is always as large as its texts need, wrapped lines included: the error state's
    // explanation is several lines longer than the saving state's, and a size kept from the last
    // state would cut its first and last lines off.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Force Quit starts hidden and disabled, Retry appears with the error state; Cancel is there
    // throughout.
    m_forceQuitButton->setVisible(false);
    m_forceQuitButton->setEnabled(false);
    m_retryButton->setVisible(false);
    m_retryButton->setEnabled(false);
    m_retryButton->setDefault(true);

    connect(m_forceQuitButton, &QPushButton::clicked, this, &SaveLibraryWindowController::forceQuit);
    connect(m_cancelButton, &QPushButton::clicked, this, &SaveLibraryWindowController::cancel);
    connect(m_retryButton, &QPushButton::clicked, this, &SaveLibraryWindowController::retry);
}

SaveLibraryWindowController::~SaveLibraryWindowController() {
    // A running attempt may still wait for the store's queue; the sheet does not wait with it.
    // The queue is kept until its attempt is over (checked when the next sheet goes, and at the
    // end of the process, which stops every queue), so its thread always has an owner.
    static std::vector<std::unique_ptr<platform::OperationQueue>> retiredQueues;
    // Dropping finished queues here keeps the list from growing. Only a queue that still has work
    // is moved in; an idle one is destroyed with the sheet.
    std::erase_if(retiredQueues, [](const auto& queue) { return queue->operationCount() == 0; });
    if (m_privateQueue && m_privateQueue->operationCount() > 0)
        retiredQueues.push_back(std::move(m_privateQueue));
}

void SaveLibraryWindowController::windowDidLoad() {
    if (m_loaded)
        return;
    // Set before anything starts, so a second call cannot start another attempt or timer.
    m_loaded = true;
    // Running one operation at a time is what makes the retry pause finish before the save queued
    // behind it.
    m_privateQueue->setMaxConcurrentOperationCount(1);
    m_privateQueue->setQualityOfService(platform::QualityOfService::UserInteractive);
    showSavingState(true);
    startSaveAttempt(false);

    // The timer may fire after the sheet is gone. The token expires when the sheet's members are
    // destroyed, and the QPointer clears when the QObject goes; either one stops the callback.
    std::weak_ptr<int> alive = m_lifetime;
    QPointer<SaveLibraryWindowController> self(this);
    platform::MainQueue::asyncAfter(m_forceQuitDelay, [alive, self] {
        if (alive.expired() || !self)
            return;
        self->m_forceQuitButton->setVisible(true);
        self->m_forceQuitButton->setEnabled(true);
    });
}

int SaveLibraryWindowController::detailLabelLeading() const {
    return m_detailLabel->contentsMargins().left();
}

bool SaveLibraryWindowController::isSaveAttemptRunning() const {
    return m_privateQueue && m_privateQueue->operationCount() > 0;
}

void SaveLibraryWindowController::showSavingState(bool initial) {
    m_titleLabel->setText(QYLocalizedString("Quillery is saving…", "Saving message title"));
    m_detailLabel->setText(QYLocalizedString(
        "Please wait while the library is saving. Quillery will quit automatically when it finishes.",
        "Saving message details"));
    // A minimum and maximum of 0 make Qt show a busy bar without a percentage.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setVisible(true);
    m_detailLabel->setContentsMargins(kSavingLeading, 0, 0, 0);
    m_retryButton->setVisible(false);
    m_retryButton->setEnabled(false);
    // A retry keeps the warning picture from the error state. Force Quit is not touched here
    // either, so once offered it stays.
    if (initial) {
        m_imageView->setPixmap(applicationIcon());
        m_showsWarningImage = false;
    }
}

void SaveLibraryWindowController::showErrorState() {
    m_titleLabel->setText(
        QYLocalizedString("An error occurred when saving the library.", "Error message title"));
    if (QYUserDefaults::standardUserDefaults().enableiCloud()) {
        m_detailLabel->setText(QYLocalizedString(
            "The iCloud folder may be busy or temporarily unavailable. Choosing “Force Quit” may result in "
            "loss "
            "of data since last save. Please try again in a moment, or choose Library > Export to save a "
            "temporary copy of the library to another folder.",
            "Error message details"));
    } else {
        m_detailLabel->setText(QYLocalizedString(
            "The library location may be busy, protected, or otherwise unavailable. Choosing “Force Quit” "
            "may "
            "result in loss of data since last save. Please make sure the library directory is writable. You "
            "can also move the library to another location in Preferences, or Choose Library > Export to "
            "save "
            "a temporary copy.",
            "Error message details"));
    }
    m_errorShown = true;
    m_progressIndicator->setRange(0, 1);
    m_progressIndicator->setVisible(false);
    m_detailLabel->setContentsMargins(kErrorLeading, 0, 0, 0);
    // After an error Force Quit is offered at once, even if its delay has not passed yet.
    m_forceQuitButton->setVisible(true);
    m_forceQuitButton->setEnabled(true);
    m_retryButton->setVisible(true);
    m_retryButton->setEnabled(true);
    m_imageView->setPixmap(warningIcon());
    m_showsWarningImage = true;
}

void SaveLibraryWindowController::startSaveAttempt(bool isRetry) {
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    if (!store || m_privateQueue->operationCount() > 0) {
        QApplication::beep();
        return;
    }
    if (isRetry) {
        // The delay is copied so that the worker thread does not read the sheet, which may be
        // gone. The pause is an operation of its own, and the save added next waits for it.
        const auto delay = m_retryDelay;
        m_privateQueue->addOperation([delay] { std::this_thread::sleep_for(delay); });
    }
    addSaveOperation(store);
}

// Queues the save without the checks in startSaveAttempt, so evaluateSaveAttempt can call it while
// the ended operation is still counted. The store is held as a plain pointer and has to outlive
// the operation.
void SaveLibraryWindowController::addSaveOperation(QYDataCenter* store) {
    std::weak_ptr<int> alive = m_lifetime;
    QPointer<SaveLibraryWindowController> self(this);
    m_privateQueue->addOperation([store, alive, self] {
        // The write is queued first, so that the wait covers it. The wait blocks only this queue's
        // thread, and the sheet stays responsive.
        store->enqueueWriteOperationIfNeeded();
        store->waitUntilAllOperationsAreFinished();
        // Widgets may be touched only on the main thread, so the result is judged there, from the
        // store's state at that moment.
        platform::MainQueue::async([alive, self] {
            if (alive.expired() || !self)
                return;
            self->evaluateSaveAttempt();
        });
    });
}

void SaveLibraryWindowController::evaluateSaveAttempt() {
    QYDataCenter* store = QYDataCenter::existingDefaultCenter();
    const bool pending = store && store->hasPendingChanges();
    const bool failed = store && !store->saveError().isNull();
    // The error is tested before pending changes. In the other order, a failed write that leaves
    // changes pending would be tried again and again without the user seeing the error.
    if (failed) {
        showErrorState();
    } else if (pending) {
        // A change arrived while the attempt waited: it is not on disk yet, so this is no reason
        // to quit. The next attempt writes it (the queue is serial: the one that ended may still
        // count as running).
        addSaveOperation(store);
    } else {
        endSheet(qint64(SaveLibraryReturnCode::saved));
    }
    // Sent for each of the three outcomes, after the sheet has changed state, queued another save
    // or ended.
    emit saveAttemptEvaluated();
}

void SaveLibraryWindowController::retry() {
    ++m_retryTimes;
    // Hides and disables Retry before the attempt is queued, so a second click cannot start
    // another.
    showSavingState(false);
    startSaveAttempt(true);
}

// Ends the sheet only; a save in progress is not stopped.
void SaveLibraryWindowController::cancel() {
    endSheet(qint64(SaveLibraryReturnCode::cancel));
}

void SaveLibraryWindowController::forceQuit() {
    endSheet(qint64(SaveLibraryReturnCode::forceQuit));
}

void SaveLibraryWindowController::endSheet(qint64 code) {
    // Stored before done(), which emits finished(), so handlers of that signal already find the
    // code. If the sheet is not visible, the code is stored all the same.
    m_returnCode = code;
    // The outcome travels in returnCode only; the sheet itself always ends with OK.
    if (isVisible())
        done(QDialog::Accepted);
}
