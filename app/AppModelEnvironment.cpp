/*
 * Carries out what the model and the library store ask of the application, passing each request on
 * to the alert, clipboard, analytics or defaults object that serves it. Most user-interface work
 * is posted to the main queue, so such a call returns before its effect is seen; the modal error
 * and the newer-library question run inside the caller's own call instead. The object keeps no
 * state of its own, and what must last goes into the shared defaults.
 */
#include "app/AppModelEnvironment.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "app/AppSession.h"
#include "browser/QYPopupAlertManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "services/AnalyticsManager.h"
#include "services/AppRatingsDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>
#include <QUrl>

#include <cstdlib>

// Not posted to the main queue, unlike presentErrorOnMainWindow(): the dialog is made within this
// call, so the caller has to be on the main thread already.
void AppModelEnvironment::presentErrorModally(const platform::Error& error) const {
    presentModalDialog(error);
}

void AppModelEnvironment::copyPlainTextToClipboard(const QString& text) const {
    platform::MainQueue::async([text] { QApplication::clipboard()->setText(text); });
}

void AppModelEnvironment::showSnippetCopiedAlert() const {
    platform::MainQueue::async([] { QYPopupAlertManager::defaultManager().showSnippetCopiedAlert(); });
}

void AppModelEnvironment::revealFiles(const QStringList& paths) const {
    platform::MainQueue::async([paths] {
        // The set reduces the files to their distinct folders: /a/x.txt and /a/y.txt open /a once.
        // The folders open in no fixed order, and an empty list opens nothing.
        QSet<QString> folders;
        for (const QString& path : paths)
            folders.insert(QFileInfo(path).absolutePath());
        for (const QString& folder : folders)
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
}

void AppModelEnvironment::trackUsageEvent(const QString& name, const QString& description,
                                          const QMap<QString, QString>& properties) const {
    AnalyticsManager::shared().track(name, description, properties);
}

void AppModelEnvironment::presentErrorOnMainWindow(const platform::Error& error) const {
    // The error is copied into the block, but the main window is looked up only when the block
    // runs, so it is the window of that moment.
    platform::MainQueue::async([error] { presentModalForWindow(error, MainWindowProvider::mainWindow()); });
}

void AppModelEnvironment::trackError(const platform::Error& error, const QString& description,
                                     const QMap<QString, QString>& properties) const {
    AnalyticsManager::shared().trackError(error, description, properties);
}

void AppModelEnvironment::trackCustomError(const QString& type, const QString& message) const {
    AnalyticsManager::shared().trackCustomError(type, message);
}

void AppModelEnvironment::trackException(const QString& name, const QString& reason) const {
    // The stack is taken here, on the reporting thread, before anything could move the report
    // elsewhere.
    AnalyticsManager::shared().trackException(name, reason, AnalyticsManager::currentCallStackSymbols(1));
}

void AppModelEnvironment::noteFatalError() const {
    platform::MainQueue::async(
        [] { AppRatingsDefaults::shared().setDateLastFatalError(QDateTime::currentDateTimeUtc()); });
}

void AppModelEnvironment::noteRemoteLibraryUpdate() const {
    AppRatingsDefaults::shared().setDateLastRemoteLibraryUpdate(QDateTime::currentDateTimeUtc());
}

std::optional<QDateTime> AppModelEnvironment::lastRemoteLibraryUpdateDate() const {
    const QDateTime date = AppRatingsDefaults::shared().dateLastRemoteLibraryUpdate();
    // An invalid date and one at or before the distant past both mean that no update was noted, so
    // callers need to test only for an empty optional.
    if (!date.isValid() || date <= Defaults::distantPast())
        return std::nullopt;
    return date;
}

bool AppModelEnvironment::continueWithNewerLibraryVersion(const QString& storedVersion,
                                                          const QString& appVersion) const {
    QMessageBox* alert = AlertQuillery::criticalWithMessage(
        QYLocalizedString("Warning: Outdated Version"),
        QYLocalizedString(
            "The Quillery Library you are loading was created using a newer version (%1), which is "
            "not compatible with your current version (%2). Continue using this outdated version "
            "will result in unexpected data loss. Please update your app.")
            .arg(storedVersion, appVersion),
        QYLocalizedString("Close Quillery"), QYLocalizedString("Continue Anyway"));
    alert->setWindowModality(Qt::ApplicationModal);
    alert->exec();
    // Only "Continue Anyway", the second button, counts as consent; any other response returns
    // false. The response is read from the alert, so this has to come before the delete.
    const bool proceed = AlertQuillery::alertResponse(alert) == AlertQuillery::SecondButtonReturn;
    delete alert;
    return proceed;
}

void AppModelEnvironment::terminateWithoutSaving() const {
    // Does not return. Exit handlers and static destructors still run, but the callers' stack is
    // not unwound, so their local objects are not destroyed.
    std::exit(0);
}
