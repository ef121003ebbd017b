#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class AppRatingsDefaults;

// Asks the user for a review: first the system's own review prompt, watched for in the window
// list; when it does not show within 1.5 s, the product's review page instead. The caller learns
// which of the two happened.
//
// Linux desktops have no review prompt of their own: the shipped prompt does nothing, so after
// 1.5 s the review page opens in the browser. The prompt, the window list and the opening of the
// page can be replaced.
//
// Main thread. The caller keeps the controller alive until the completion has run; destroying it
// earlier stops the request without calling the completion.
class RequestReviewController : public QObject {
    Q_OBJECT
public:
    // One on-screen window: its number and the name of the process that owns it.
    struct WindowInfo {
        std::optional<qint64> number;
        QString ownerName;
    };
    using WindowListProvider = std::function<std::optional<QList<WindowInfo>>()>;
    using PromptRequester = std::function<void()>;
    using URLOpener = std::function<bool(const QUrl&)>;

    static constexpr double nativePromptTimeout = 1.5;
    static inline const QString promptOwnerName = QStringLiteral("storeuid");

    explicit RequestReviewController(QObject* parent = nullptr);
    ~RequestReviewController() override;

    // The completion gets true when the system prompt was seen, false when the review page was
    // opened instead. A second request while one is waiting is refused (logged), and its
    // completion never runs.
    void presentNativePromptWithFallback(std::function<void(bool nativePromptShown)> completion);
    bool isWaiting() const { return m_timer && m_timer->isActive(); }

    // The review page: the configured store page with the query "action=write-review".
    static QUrl storePageURL();

    void setWindowListProvider(WindowListProvider provider) { m_windowList = std::move(provider); }
    void setPromptRequester(PromptRequester requester) { m_requestPrompt = std::move(requester); }
    void setURLOpener(URLOpener opener) { m_openURL = std::move(opener); }
    void setRecord(AppRatingsDefaults* record) { m_record = record; }

private:
    void tick();
    void timeOut();
    AppRatingsDefaults& record() const;

    QPointer<QTimer> m_timer;
    QList<qint64> m_snapshot;
    std::function<void(bool)> m_completion;
    WindowListProvider m_windowList;
    PromptRequester m_requestPrompt;
    URLOpener m_openURL;
    AppRatingsDefaults* m_record = nullptr;
};
