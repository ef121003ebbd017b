#pragma once

#include "platform/foundation/Error.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class QYTag;
class QYCategoryNode;

// What the model objects ask of the rest of the program: look-ups in the open library (the
// library store answers them), a few settings, and the handful of user-interface services the
// model triggers itself (a modal error, the clipboard, a transient notice, revealing files, usage
// events). The model library links Qt Core only, so the store and the application install their
// implementation at start-up. Until then, and in tests that install nothing, the defaults answer
// as if no library were open and nothing could be shown.
//
// Calls may come from any thread; an implementation answers look-ups without blocking on the
// main thread.
class ModelEnvironment {
public:
    virtual ~ModelEnvironment() = default;

    // --- The open library (the library store) ---

    // Every tag of the library, in the library's order.
    virtual QList<std::shared_ptr<QYTag>> libraryTags() const { return {}; }
    // The target of a shortcut: the folder, else the smart group, else the tag node with the
    // shortcut's UUID; null when there is none.
    virtual std::shared_ptr<QYCategoryNode> nodeForShortcutNode(const QYCategoryNode& shortcut) const;
    // The default language of the folder with that UUID; null when none or not a folder.
    virtual QString defaultLanguageIdentifierForFolderUUID(const QString& folderUUID) const;
    // The display title of the snippet's folder: the localized "Uncategorized" for the
    // Uncategorized identifier.
    virtual QString displayTitleForFolderUUID(const QString& folderUUID) const;
    // The path of the current library package; null when the store has no location.
    virtual QString currentLibraryPath() const { return QString(); }

    // --- Settings (by default from QYUserDefaults::standardUserDefaults()) ---

    // "User ActiveLanguages".
    virtual QStringList activeLanguageIdentifiers() const;
    // "QYOptimizeImageAttachments".
    virtual bool optimizeImages() const;

    // --- User interface and usage events (by default: nothing is shown or sent) ---

    virtual void presentErrorModally(const platform::Error& error) const;
    virtual void copyPlainTextToClipboard(const QString& text) const {}
    virtual void showSnippetCopiedAlert() const {}
    virtual void revealFiles(const QStringList& paths) const {}
    virtual void trackUsageEvent(const QString& name, const QString& description,
                                 const QMap<QString, QString>& properties) const {}

    // --- What the library store asks of the application (by default: nothing happens) ---

    // Presents the error as a sheet on the main window (reporting it to usage analytics first).
    virtual void presentErrorOnMainWindow(const platform::Error& error) const {}
    // Usage reports of errors: a handled error with properties, a custom error by type name, and
    // a caught exception.
    virtual void trackError(const platform::Error& error, const QString& description,
                            const QMap<QString, QString>& properties) const {}
    virtual void trackCustomError(const QString& type, const QString& message) const {}
    virtual void trackException(const QString& name, const QString& reason) const {}
    // Stamps now as the date of the last fatal error (the rating rules read it).
    virtual void noteFatalError() const {}
    // Stamps now as the date of the last adopted change made on another machine.
    virtual void noteRemoteLibraryUpdate() const {}
    // Asks, application-modally, whether to go on with a library written by a newer program
    // ("Continue Anyway") or to quit ("Close Quillery"). Called on the main thread. Without an
    // interface nobody can answer, so the default goes on.
    virtual bool continueWithNewerLibraryVersion(const QString& storedVersion,
                                                 const QString& appVersion) const {
        return true;
    }
    // Ends the process at once with status 0, without saving.
    virtual void terminateWithoutSaving() const;

    // The installed environment (a default one until something is installed).
    static std::shared_ptr<ModelEnvironment> current();
    // Replaces the environment; null restores the default.
    static void install(std::shared_ptr<ModelEnvironment> environment);
};
