/*
 * Stands in for the application in library tests: look-ups are answered from lists the test fills,
 * and each request to the user interface is noted in a member the test reads afterwards. The
 * overrides are const, so what they write is mutable. State used by the library store sits behind
 * one mutex, while the other recordings have no lock. A scope object installs such an environment
 * globally for one test and removes it at the end.
 */
#pragma once

#include "library/ModelEnvironment.h"
#include "library/QYCategoryNode.h"
#include "library/QYTag.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <memory>
#include <mutex>

// A model environment a test fills in and inspects: library look-ups answer from its lists,
// presented errors, clipboard texts, revealed files and usage events are recorded.
class TestModelEnvironment : public ModelEnvironment {
public:
    struct UsageEvent {
        QString name;
        QString description;
        QMap<QString, QString> properties;
    };

    QList<std::shared_ptr<QYTag>> tags;
    QList<std::shared_ptr<QYCategoryNode>> nodes; // shortcut targets and folders
    QString libraryPath;
    QStringList activeLanguages;
    bool optimize = false;

    // Appended to without a lock, so calls that reach these recordings must not run at the same
    // time as each other or as the test's reads.
    mutable QList<platform::Error> presentedErrors;
    mutable QStringList clipboard;
    mutable int copiedAlerts = 0;
    mutable QList<QStringList> revealed;
    mutable QList<UsageEvent> events;

    QList<std::shared_ptr<QYTag>> libraryTags() const override { return tags; }
    // A shortcut is matched to its target by equal UUID, so both may be in `nodes`; skipping
    // shortcuts keeps the look-up from returning the shortcut itself. The first match wins, and no
    // match gives null.
    std::shared_ptr<QYCategoryNode> nodeForShortcutNode(const QYCategoryNode& shortcut) const override {
        for (const auto& node : nodes) {
            if (node->UUID() == shortcut.UUID() && !node->isShortcut())
                return node;
        }
        return nullptr;
    }
    QString defaultLanguageIdentifierForFolderUUID(const QString& uuid) const override {
        for (const auto& node : nodes) {
            if (node->isFolder() && node->UUID() == uuid)
                return node->defaultLanguageIdentifier();
        }
        return QString();
    }
    QString displayTitleForFolderUUID(const QString& uuid) const override {
        for (const auto& node : nodes) {
            if (node->isFolder() && node->UUID() == uuid)
                return node->title();
        }
        // An unknown folder gets the base class's answer, unlike the language look-up above, which
        // answers with a null string.
        return ModelEnvironment::displayTitleForFolderUUID(uuid);
    }
    QString currentLibraryPath() const override { return libraryPath; }
    QStringList activeLanguageIdentifiers() const override { return activeLanguages; }
    bool optimizeImages() const override { return optimize; }
    void presentErrorModally(const platform::Error& error) const override { presentedErrors.append(error); }
    void copyPlainTextToClipboard(const QString& text) const override { clipboard.append(text); }
    void showSnippetCopiedAlert() const override { ++copiedAlerts; }
    void revealFiles(const QStringList& paths) const override { revealed.append(paths); }
    void trackUsageEvent(const QString& name, const QString& description,
                         const QMap<QString, QString>& properties) const override {
        events.append({name, description, properties});
    }

    // What the library store asks of the application. The store may call from its queues.
    mutable std::mutex storeMutex;
    // Written under `storeMutex`. While the store's queues may still run, read them through the
    // locking accessors below or take the mutex.
    mutable QList<platform::Error> sheets;
    mutable QStringList customErrors;
    mutable int fatalErrors = 0;
    mutable int versionQuestions = 0;
    mutable int terminations = 0;
    // The answer given to the newer-version question; set it before the store can ask, since a
    // test writes it without the lock.
    bool continueWithNewerVersion = true;

    void presentErrorOnMainWindow(const platform::Error& error) const override {
        std::lock_guard lock(storeMutex);
        sheets.append(error);
    }
    void trackCustomError(const QString& type, const QString& message) const override {
        std::lock_guard lock(storeMutex);
        customErrors.append(type + QStringLiteral(": ") + message);
    }
    void noteFatalError() const override {
        std::lock_guard lock(storeMutex);
        ++fatalErrors;
    }
    bool continueWithNewerLibraryVersion(const QString&, const QString&) const override {
        std::lock_guard lock(storeMutex);
        ++versionQuestions;
        return continueWithNewerVersion;
    }
    // Only counts the request and returns, so the caller carries on running after it, and a test
    // can check what happens next.
    void terminateWithoutSaving() const override {
        std::lock_guard lock(storeMutex);
        ++terminations;
    }
    qsizetype sheetCount() const {
        std::lock_guard lock(storeMutex);
        return sheets.size();
    }
    // The list is returned by value while the lock is held, so the caller can go through it as the
    // store adds more.
    QStringList customErrorList() const {
        std::lock_guard lock(storeMutex);
        return customErrors;
    }
};

// Installs a fresh environment for the test's lifetime and restores the default afterwards.
class ScopedTestEnvironment {
public:
    ScopedTestEnvironment() : environment(std::make_shared<TestModelEnvironment>()) {
        ModelEnvironment::install(environment);
    }
    // Runs before the member is destroyed, so the environment is still alive while it is being
    // replaced. Scopes do not nest: the end of an inner one installs null, not the outer
    // environment.
    ~ScopedTestEnvironment() { ModelEnvironment::install(nullptr); }
    TestModelEnvironment* operator->() const { return environment.get(); }
    std::shared_ptr<TestModelEnvironment> environment;
};
