#pragma once

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "search/QYIndexResult.h"
#include "search/SearchLibrary.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// For every folder, tag and language, how many snippets of the library it holds, with the name
// to show for it: the counts behind the search completion and the URL search.
//
// Snippet additions and removals, new, renamed and removed folders and renamed and removed tags
// change the tables at once. Changes that need a full count mark the tables dirty; a repeating
// 10-second timer then recounts them on the index's queue, at most once per table per tick. The
// first change after a quiet period is counted at once, and the timer stops itself at the first
// tick that finds nothing to do.
//
// Everything but scheduleIndexRebuild() is for the main thread.
class QYCoreIndex : public QYMulticastDelegate {
public:
    // The dirty bits.
    enum BuildType : quint32 { Folders = 1, Tags = 2, Languages = 4, AllTypes = 0xFFFFFFFFu };

    static constexpr std::chrono::milliseconds RebuildInterval{10000};
    static inline const QString QueueLabel = QStringLiteral("com.halvorn.Quillery.CoreIndex");

    // A repeating timer on the main thread; destroying it stops it.
    class Timer {
    public:
        virtual ~Timer() = default;
    };
    // Makes and starts a timer that calls `tick` every `interval`.
    using TimerFactory =
        std::function<std::unique_ptr<Timer>(std::chrono::milliseconds interval, std::function<void()> tick)>;
    // Timers of the main event loop.
    static TimerFactory systemTimerFactory();

    // The count index of the process, made on the first call (on the main thread) over the
    // library store and the standard user defaults.
    static QYCoreIndex& sharedIndex();

    // Registers on the library-event bus and observes "User ActiveLanguages" in `defaults`
    // (the standard user defaults when null).
    explicit QYCoreIndex(std::shared_ptr<SearchLibrary> library,
                         TimerFactory timerFactory = systemTimerFactory(),
                         platform::UserDefaults* defaults = nullptr);
    ~QYCoreIndex() override;

    // The tables; nothing before their first rebuild.
    std::optional<QYIndexTable> folders() const { return m_folders; }
    std::optional<QYIndexTable> tags() const { return m_tags; }
    std::optional<QYIndexTable> languages() const { return m_languages; }

    // Marks tables for a recount (any thread; takes effect on the main thread).
    void scheduleIndexRebuild(quint32 mask);
    void rebuildAllIndex() { scheduleIndexRebuild(AllTypes); }
    // One tick of the timer.
    void timerFireMethod();

    void increaseFolder(const QString& folderUUID, qint64 delta);
    void increaseTag(const QString& tagUUID, qint64 delta);
    void increaseLanguage(const QString& languageIdentifier, qint64 delta);

    quint32 buildDirtyTypes() const { return m_buildDirtyTypes; }
    bool isTimerRunning() const { return m_mainTimer != nullptr; }
    // Blocks until the recounts queued so far have run (their tables are installed by the main
    // loop afterwards). For tests and benchmarks.
    void waitForQueuedRebuilds();

    // --- Library-event bus ---
    void snippetDidAdd(const QYEventSender& sender, const std::shared_ptr<QYSnippet>& snippet) override;
    void snippetsDidRemove(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void folderDidAdd(const QYEventSender& sender, const std::shared_ptr<QYCategoryNode>& folder,
                      const std::shared_ptr<QYCategoryNode>& parentNode, quint64 index) override;
    void folderDidRename(const QYEventSender& sender, const std::shared_ptr<QYCategoryNode>& folder) override;
    void foldersDidRemove(const QYEventSender& sender, const QYCategoryNodeList& folders) override;
    void tagDidRename(const QYEventSender& sender, const std::shared_ptr<QYCategoryNode>& tag) override;
    void tagsDidRemove(const QYEventSender& sender, const QYCategoryNodeList& tags) override;
    void snippetsCategoryDidChange(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void snippetsTagsDidChange(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void snippetsLanguageDidChange(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void applicationDidReloadLibrary(const QYEventSender& sender) override;
    void applicationDidImportContent(const QYEventSender& sender) override;

private:
    struct Snapshot;
    struct Tables;

    void countSnippet(const QYSnippet& snippet, qint64 delta);
    static Tables rebuild(const Snapshot& snapshot);
    void install(quint32 bits, Tables tables);

    std::shared_ptr<SearchLibrary> m_library;
    TimerFactory m_timerFactory;

    std::optional<QYIndexTable> m_folders;
    std::optional<QYIndexTable> m_languages;
    std::optional<QYIndexTable> m_tags;
    quint32 m_buildDirtyTypes = 0;
    std::unique_ptr<Timer> m_mainTimer;

    platform::UserDefaults::Observation m_activeLanguagesObservation;
    // Context of the calls posted to the main thread; they die with the index.
    QObject m_context;
    // Declared last: torn down first, waiting for the running recount.
    platform::DispatchQueue m_isolationQueue;
};
