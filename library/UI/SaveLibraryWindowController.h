#pragma once

#include <QDialog>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QYDataCenter;
class QProgressBar;
class QPushButton;
namespace platform {
class OperationQueue;
}

// How the save sheet ended, for the code that asked to quit.
enum class SaveLibraryReturnCode : qint64 {
    // Ended without an outcome of its own: quit.
    none = 0,
    // The user cancelled: keep running.
    cancel = 1,
    // The library was written: quit.
    saved = 2,
    // The user forced the quit, accepting the loss of unsaved changes: quit.
    forceQuit = 3,
};
std::optional<SaveLibraryReturnCode> saveLibraryReturnCodeFromRawValue(qint64 rawValue);

// The sheet shown over the main window while the library is written at quit. It asks the library
// store to write, waits (on a queue of its own, never on the main thread) until the store's
// file-system queue has drained, and ends with `saved` once the library is on disk. A failed write
// shows the error state with Retry; Cancel is offered throughout, Force Quit after ten seconds and
// from the first error on.
class SaveLibraryWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DefaultForceQuitDelay{10000};
    static constexpr std::chrono::milliseconds DefaultRetryDelay{2000};

    // A new sheet whose window is loaded (the first save attempt has started).
    static SaveLibraryWindowController* instantiate(QWidget* parent = nullptr);

    explicit SaveLibraryWindowController(QWidget* parent = nullptr);
    ~SaveLibraryWindowController() override;

    // Prepares the queue, shows the saving state, starts the first attempt and arms the Force
    // Quit timer. Once.
    void windowDidLoad();

    void retry();
    void cancel();
    void forceQuit();

    qint64 returnCode() const { return m_returnCode; }
    void setReturnCode(qint64 code) { m_returnCode = code; }
    bool errorShown() const { return m_errorShown; }
    void setErrorShown(bool shown) { m_errorShown = shown; }
    qint64 retryTimes() const { return m_retryTimes; }
    void setRetryTimes(qint64 times) { m_retryTimes = times; }

    // Shorter waits for tests; they apply to what starts afterwards.
    void setForceQuitDelay(std::chrono::milliseconds delay) { m_forceQuitDelay = delay; }
    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }

    // The controls, for tests and for the look of the sheet.
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* detailLabel() const { return m_detailLabel; }
    QLabel* imageView() const { return m_imageView; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QPushButton* forceQuitButton() const { return m_forceQuitButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* retryButton() const { return m_retryButton; }
    // 25 while saving, 0 in the error state.
    int detailLabelLeading() const;
    bool showsWarningImage() const { return m_showsWarningImage; }
    bool isSaveAttemptRunning() const;

signals:
    // After each save attempt has been evaluated (tests wait for it).
    void saveAttemptEvaluated();

private:
    void showSavingState(bool initial);
    void showErrorState();
    void startSaveAttempt(bool isRetry);
    // Asks the store to write and, once its queue has drained, evaluates on the main queue.
    void addSaveOperation(QYDataCenter* store);
    void evaluateSaveAttempt();
    void endSheet(qint64 code);

    QLabel* m_titleLabel;
    QLabel* m_detailLabel;
    QLabel* m_imageView;
    QProgressBar* m_progressIndicator;
    QPushButton* m_forceQuitButton;
    QPushButton* m_cancelButton;
    QPushButton* m_retryButton;

    qint64 m_returnCode = 0;
    bool m_errorShown = false;
    qint64 m_retryTimes = 0;
    std::unique_ptr<platform::OperationQueue> m_privateQueue;
    // Queued work holds it weakly: work that ends after the sheet went away does nothing.
    std::shared_ptr<int> m_lifetime;
    bool m_loaded = false;
    bool m_showsWarningImage = false;
    std::chrono::milliseconds m_forceQuitDelay = DefaultForceQuitDelay;
    std::chrono::milliseconds m_retryDelay = DefaultRetryDelay;
};
