#pragma once

#include "library/DataCenterModelEnvironment.h"

// What the model and the library store ask of the application beyond the store's look-ups:
// errors shown to the user, the clipboard, notices, revealing files, usage reports, the record
// of use and the application's answer to a library written by a newer program.
class AppModelEnvironment : public DataCenterModelEnvironment {
public:
    void presentErrorModally(const platform::Error& error) const override;
    void copyPlainTextToClipboard(const QString& text) const override;
    void showSnippetCopiedAlert() const override;
    void revealFiles(const QStringList& paths) const override;
    void trackUsageEvent(const QString& name, const QString& description,
                         const QMap<QString, QString>& properties) const override;

    void presentErrorOnMainWindow(const platform::Error& error) const override;
    void trackError(const platform::Error& error, const QString& description,
                    const QMap<QString, QString>& properties) const override;
    void trackCustomError(const QString& type, const QString& message) const override;
    void trackException(const QString& name, const QString& reason) const override;
    void noteFatalError() const override;
    void noteRemoteLibraryUpdate() const override;
    std::optional<QDateTime> lastRemoteLibraryUpdateDate() const override;
    bool continueWithNewerLibraryVersion(const QString& storedVersion,
                                         const QString& appVersion) const override;
    void terminateWithoutSaving() const override;
};
