#pragma once

#include "editor/Cache/SourceEditorCache.pb.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Where the stores keep their files and how long they wait before saving.
struct SourceEditorCacheStoreOptions {
    // The versioned cache folder; nothing means the caches live in memory only.
    std::optional<QString> directory = defaultDirectory();
    std::chrono::milliseconds saveDelay = std::chrono::seconds(10);
    // Told the outcome of every save, on the saving thread (tests watch it).
    std::function<void(bool saved)> saveObserver;

    // (user cache folder)/Quillery/com.Quillery.source-editor/2.1: $XDG_CACHE_HOME, else
    // ~/.cache; nothing when neither can be found. Another format version means another folder;
    // folders of other versions are never read or removed.
    static std::optional<QString> defaultDirectory();
    // The format version as it names the folder: major "." minor, and "." fix unless it is 0.
    static QString formatVersionName();
};

// One persistent editor cache: one top-level message (`PBSyntaxCache` or `PBMarkdownCache`) held
// in memory, read from `<identifier>.cache` when the store is made, changed by its users and
// written back whole, atomically, a while after the last change (10 seconds by default; changes
// that keep coming postpone the save). A missing, unreadable or corrupt file leaves the store
// empty; a failed save is logged and keeps the memory as it is. Nothing is saved at exit.
//
// Readers share the store's lock; changes take it alone, so a read made after a change has
// returned always sees it.
template <class Message> class SourceEditorCacheStore {
public:
    explicit SourceEditorCacheStore(const QString& identifier,
                                    SourceEditorCacheStoreOptions options = SourceEditorCacheStoreOptions());
    ~SourceEditorCacheStore();
    SourceEditorCacheStore(const SourceEditorCacheStore&) = delete;
    SourceEditorCacheStore& operator=(const SourceEditorCacheStore&) = delete;

    // "syntax" or "markdown"; names the file, the save queue and the log lines.
    QString identifier() const;
    std::optional<QString> cacheDirectoryURL() const;
    std::optional<QString> fileURL() const;

    // Runs `reader` with the current message under the shared lock; reads run side by side.
    void read(const std::function<void(const Message&)>& reader) const;
    // Changes the message under the exclusive lock, then (re)schedules the delayed save.
    void update(const std::function<void(Message&)>& mutator);
    // Removes every entry whose key is not among `knownUUIDs` and logs how many went; only a
    // removal schedules a save. Answers whether anything was removed.
    bool compact(const QSet<QString>& knownUUIDs);

    // Encodes the whole message and saves it; what the delayed save runs.
    void scheduleSave();
    // Writes the bytes to the cache file atomically, making the folder first when needed.
    // Answers the error of the failure, or nothing on success.
    std::optional<platform::Error> save(const QByteArray& bytes) const;

    struct State;

private:
    std::shared_ptr<State> d;
};

extern template class SourceEditorCacheStore<PBSyntaxCache>;
extern template class SourceEditorCacheStore<PBMarkdownCache>;
