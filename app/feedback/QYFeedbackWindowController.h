#pragma once

#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QImage>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class HTTPClient;
struct HTTPClientResponse;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

// The feedback window: a remark, a bug report or a feature request, with an optional reply
// address, optionally the error log and the settings, and optionally a screenshot, sent as one
// multipart POST to the maker's feedback service.
//
// Main thread.
class QYFeedbackWindowController : public QWidget {
    Q_OBJECT
public:
    // What a submission reports about the program. Every member has the program's own value
    // unless a test replaces it.
    struct Sources {
        std::function<QString()> version;          // the full version text
        std::function<QString()> identifier;       // the anonymous user identifier
        std::function<QString()> language;
        std::function<QString()> edition;
        std::function<QString()> environmentText;  // the diagnostic text appended to the content
        std::function<QString()> logs;             // the error log
        std::function<QString()> preferences;      // the settings dump
        std::function<QDateTime()> now;
        std::function<QString()> uuid;             // upper-case UUID text
        std::function<QByteArray()> boundary;      // "Boundary+XXXXXXXXXXXXXXXX"
        std::function<QWidget*()> mainWindow;
    };

    static constexpr int screenBoxHeight = 140;
    static constexpr qsizetype maximumEmailLength = 200;
    static constexpr qsizetype maximumContentLength = 5000;
    static inline const QString feedbackPath = QStringLiteral("/quill-ery/feedback.php");

    explicit QYFeedbackWindowController(QWidget* parent = nullptr);
    ~QYFeedbackWindowController() override;

    static Sources defaultSources();
    void setSources(Sources sources) { m_sources = std::move(sources); }
    // The host of the feedback service (a build setting; empty: nothing can be sent). "https" is
    // the only scheme used, except towards this machine's loopback address.
    void setFeedbackHost(const QString& host) { m_feedbackHost = host; }
    QString feedbackHost() const { return m_feedbackHost; }
    // The address a submission goes to; nothing when the host is not set or not usable.
    std::optional<QUrl> feedbackURL() const;

    // ---- Properties (the controls show them)
    qint64 categoryId() const { return m_categoryId; }
    void setCategoryId(qint64 categoryId);
    // "General Feedback", "Bug Report", "Feature Request", else "Unknown".
    QString category() const;
    bool sendingData() const { return m_sendingData; }
    void setSendingData(bool sending);
    bool includeEmail() const { return m_includeEmail; }
    void setIncludeEmail(bool include);
    bool includeErrorLogs() const { return m_includeErrorLogs; }
    void setIncludeErrorLogs(bool include);
    bool attachScreenshot() const { return m_attachScreenshot; }
    void setAttachScreenshot(bool attach);
    std::optional<QString> emailAddress() const { return m_emailAddress; }
    void setEmailAddress(const std::optional<QString>& address);
    std::optional<QString> feedbackContent() const { return m_feedbackContent; }
    void setFeedbackContent(const std::optional<QString>& content);
    QImage screenshot() const { return m_screenshot; }
    void setScreenshot(const QImage& image);

    // Shows the window, centred on the screen the first time.
    void showWindow();

    // ---- Actions
    Q_INVOKABLE void useCurrentScreenshot(QObject* sender = nullptr);
    Q_INVOKABLE void importFromClipboard(QObject* sender = nullptr);
    Q_INVOKABLE void submitFeedback(QObject* sender = nullptr);
    void reallySubmitFeedback();

    static QString bugReportPlaceholderString();
    // The window's content as an image.
    static QImage screenCacheImageForView(QWidget* view);

    // ---- The request, in pieces (tests)
    // The validation message for the address and the text; empty when both are acceptable.
    static QString validationMessage(const std::optional<QString>& email, const std::optional<QString>& content);
    // Seconds since 2001-01-01 00:00:00 UTC, rounded half away from zero.
    static qint64 referenceTimestamp(const QDateTime& date);
    // The text parts in name order, then the screenshot part when there is one; CR LF line ends.
    static QByteArray multipartBody(const QList<QPair<QString, QString>>& fields, const QByteArray& jpeg,
                                    const QByteArray& boundary);
    static QByteArray randomBoundary();
    // The log text with access tokens, passwords and authorization values blanked out.
    static QString redactedLogs(const QString& logs);
    // The JPEG (quality 50) of an image; empty for none.
    static QByteArray jpegData(const QImage& image);
    // The nine form fields of a submission with the given content text.
    QList<QPair<QString, QString>> formFields(const QString& content, const QString& timestamp,
                                              const QString& uuid) const;
    // What the last submission sent (tests); empty before the first.
    QByteArray lastRequestBody() const { return m_lastRequestBody; }
    QByteArray lastContentType() const { return m_lastContentType; }

    QPlainTextEdit* textView() const { return m_textView; }
    QLineEdit* emailAddressField() const { return m_emailAddressField; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QFrame* screenBox() const { return m_screenBox; }
    QPushButton* submitButton() const { return m_submitButton; }

signals:
    // A submission finished, with the error shown (null on success).
    void submissionFinished(const platform::Error& error);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildInterface();
    void updateControls();
    void handleResponse(const HTTPClientResponse& response);
    void presentError(const platform::Error& error, const QString& logFormat);
    void uploadProgress(qint64 sent, qint64 total);

    Sources m_sources;
    QString m_feedbackHost;
    qint64 m_categoryId = 0;
    bool m_sendingData = false;
    bool m_includeEmail = false;
    bool m_includeErrorLogs = false;
    bool m_attachScreenshot = false;
    bool m_doNotIncludeErrorLogs = false;
    std::optional<QString> m_emailAddress;
    std::optional<QString> m_feedbackContent;
    QImage m_screenshot;
    std::unique_ptr<HTTPClient> m_client;
    QByteArray m_lastRequestBody;
    QByteArray m_lastContentType;
    bool m_updating = false;
    bool m_placed = false;

    QButtonGroup* m_categoryGroup = nullptr;
    QPlainTextEdit* m_textView = nullptr;
    QCheckBox* m_includeEmailBox = nullptr;
    QLineEdit* m_emailAddressField = nullptr;
    QCheckBox* m_includeErrorLogsBox = nullptr;
    QCheckBox* m_attachScreenshotBox = nullptr;
    QFrame* m_screenBox = nullptr;
    QLabel* m_screenshotView = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    QPushButton* m_submitButton = nullptr;
};
