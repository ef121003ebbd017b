/*
 * Asks for a rating prompt and watches for its window, falling back to the review page in the
 * browser. presentNativePromptWithFallback notes the windows already open, requests the prompt and
 * starts a repeating timer; tick ends the wait when a new prompt window appears, timeOut when none
 * did. The window list, prompt request and URL opener are replaceable functions. With the defaults
 * set here no window is ever found, so the page is opened after the timeout.
 */
#include "services/RequestReviewController.h"

#include "QuilleryKit/Logging/Logger.h"
#include "services/AppRatingsDefaults.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QUrlQuery>

#ifndef QUILLERY_REVIEW_PAGE_URL
#define QUILLERY_REVIEW_PAGE_URL "https://quillery.example/review"
#endif

RequestReviewController::RequestReviewController(QObject* parent) : QObject(parent) {
    // No desktop shows a review prompt of its own, nor tells which process owns a window.
    m_windowList = [] { return std::optional<QList<WindowInfo>>(QList<WindowInfo>()); };
    m_requestPrompt = [] {};
    m_openURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

RequestReviewController::~RequestReviewController() {
    if (m_timer)
        m_timer->stop();
}

QUrl RequestReviewController::storePageURL() {
    QUrl url(QStringLiteral(QUILLERY_REVIEW_PAGE_URL));
    // An address without a scheme could not be opened; the empty URL tells timeOut to open
    // nothing.
    if (!url.isValid() || url.scheme().isEmpty())
        return QUrl();
    // Starting from the address's own query keeps any parameters it already has.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("write-review"));
    url.setQuery(query);
    return url;
}

// Uses the record set on this object if there is one, otherwise the shared one.
AppRatingsDefaults& RequestReviewController::record() const {
    return m_record ? *m_record : AppRatingsDefaults::shared();
}

void RequestReviewController::presentNativePromptWithFallback(std::function<void(bool)> completion) {
    if (isWaiting()) {
        QY_LOG(error, core,
               QStringLiteral("Cannot present native prompt because another one is in progress!"));
        return;
    }
    m_completion = std::move(completion);
    // Windows open before the request must not be taken for the prompt, so their numbers are
    // collected before it is made.
    m_snapshot.clear();
    if (const std::optional<QList<WindowInfo>> windows = m_windowList()) {
        for (const WindowInfo& window : *windows) {
            if (window.number)
                m_snapshot.append(*window.number);
        }
    }
    m_requestPrompt();
    QPointer<RequestReviewController> self(this);
    // The timeout is in seconds and singleShot takes milliseconds.
    QTimer::singleShot(int(nativePromptTimeout * 1000), this, [self] {
        if (self)
            self->timeOut();
    });
    auto* timer = new QTimer(this);
    // Looks for the prompt five times a second.
    timer->setInterval(200);
    connect(timer, &QTimer::timeout, this, &RequestReviewController::tick);
    timer->start();
    m_timer = timer;
}

void RequestReviewController::tick() {
    const std::optional<QList<WindowInfo>> windows = m_windowList();
    // No list this time; the next tick tries again.
    if (!windows)
        return;
    for (const WindowInfo& window : *windows) {
        // The prompt is a numbered window that was not there before and whose owner has the
        // expected name.
        if (!window.number || m_snapshot.contains(*window.number) || window.ownerName != promptOwnerName)
            continue;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        record().setDateLastInvitedToRate(now);
        // Only a prompt that was seen sets this date; the fallback sets the invitation date alone.
        record().setDateLastShowNativePrompt(now);
        m_timer->stop();
        m_timer->deleteLater();
        // The member is emptied before the call, so the completion cannot run twice.
        if (auto completion = std::exchange(m_completion, {}))
            completion(true);
        return;
    }
}

void RequestReviewController::timeOut() {
    if (!isWaiting())
        return; // the prompt was seen
    m_timer->stop();
    m_timer->deleteLater();
    const QUrl url = storePageURL();
    if (url.isValid())
        m_openURL(url);
    // Recorded even when there was no valid page to open, so the attempt still counts as an
    // invitation.
    record().setDateLastInvitedToRate(QDateTime::currentDateTimeUtc());
    if (auto completion = std::exchange(m_completion, {}))
        completion(false);
}
