/*
 * Keeps a protobuf message in memory and mirrors it to one cache file per identifier. The
 * constructor loads the file synchronously; after that, reads share a lock, while updates and
 * compaction take it exclusively and then start a delayed save that each further change pushes
 * back. When the delay ends, the message is encoded under the shared lock and written to disk with
 * no lock held. Read and write failures are logged, not thrown, and leave the memory copy usable.
 * The state sits behind a shared pointer so that a delayed block can tell whether its store still
 * exists.
 */
#include "editor/Cache/SourceEditorCacheStore.h"

#include "QuilleryKit/Logging/Logger.h"
#include "platform/foundation/DispatchQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace {

constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 1;
constexpr int kVersionFix = 0;

platform::Error fileError(const QString& description, const QString& path) {
    return platform::Error(
        platform::Error::CocoaDomain, 0,
        {{platform::Error::LocalizedDescriptionKey, description}, {platform::Error::FilePathKey, path}});
}

// The folder exists afterwards, or the error says why not. Whatever else stands in its place is
// removed first.
std::optional<platform::Error> ensureDirectoryExists(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return std::nullopt;
    // exists() follows links and is false for a dangling one, hence the extra isSymLink() test. A
    // link to a real folder has already passed as a directory above and is kept.
    if ((info.exists() || info.isSymLink()) && !QFile::remove(path))
        return fileError(QStringLiteral("The item at “%1” could not be removed.").arg(path), path);
    if (!QDir().mkpath(path))
        return fileError(QStringLiteral("The folder “%1” could not be created.").arg(path), path);
    return std::nullopt;
}

} // namespace

// An absolute XDG_CACHE_HOME wins, then HOME plus "/.cache"; with neither there is no directory.
// With HOME=/home/u alone the result is /home/u/.cache/Quillery/com.Quillery.source-editor/2.1.
// The version is part of the path, so raising it starts with an empty folder instead of reading
// files in the former format.
std::optional<QString> SourceEditorCacheStoreOptions::defaultDirectory() {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // The base-directory rules ignore a relative value.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || QDir::isRelativePath(home))
            return std::nullopt;
        base = home + QStringLiteral("/.cache");
    }
    return base + QStringLiteral("/Quillery/com.Quillery.source-editor/") + formatVersionName();
}

QString SourceEditorCacheStoreOptions::formatVersionName() {
    QString name = QStringLiteral("%1.%2").arg(kVersionMajor).arg(kVersionMinor);
    // A fix number of 0 is left out: 2, 1, 0 gives "2.1", while 2, 1, 3 would give "2.1.3".
    if (kVersionFix != 0)
        name += QStringLiteral(".%1").arg(kVersionFix);
    return name;
}

template <class Message> struct SourceEditorCacheStore<Message>::State {
    QString identifier;
    SourceEditorCacheStoreOptions options;

    // Guards storage alone. load() goes without it because it runs in the constructor, before
    // another thread can reach the store.
    mutable std::shared_mutex lock;
    Message storage;

    // The delayed save: its own serial queue, made on first use, and the pending block.
    std::once_flag saveQueueOnce;
    std::unique_ptr<platform::DispatchQueue> saveQueue;
    // Guards pendingSave, so that cancelling the old block and storing the new token happen as one
    // step.
    std::mutex pendingLock;
    platform::DispatchCancelToken pendingSave;

    std::optional<QString> fileURL() const {
        if (!options.directory)
            return std::nullopt;
        return *options.directory + u'/' + identifier + QStringLiteral(".cache");
    }

    void load() {
        const std::optional<QString> path = fileURL();
        if (!path) {
            QY_LOG(error, editor,
                   QStringLiteral(
                       "An error occurred when determining SourceEditorSharedCache url. The cache will "
                       "not be persisted."));
            return;
        }
        // No file yet is the normal first run and is not logged. A dangling link goes on to
        // open(), whose failure is.
        const QFileInfo info(*path);
        if (!info.exists() && !info.isSymLink())
            return;
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) {
            QY_LOG(error, editor,
                   QStringLiteral("An error occurred when reading cache: ") + file.errorString());
            return;
        }
        const QByteArray data = file.readAll();
        // readAll() returns whatever it got before a failure, so only error() tells a broken read
        // from a short file.
        if (file.error() != QFileDevice::NoError) {
            QY_LOG(error, editor,
                   QStringLiteral("An error occurred when reading cache: ") + file.errorString());
            return;
        }
        // The file is taken whole or not at all: truncated or otherwise invalid data leaves the
        // store empty, and the next save replaces the file.
        Message decoded;
        // ParseFromArray takes an int length. The size test comes first so that the cast below
        // cannot cut off a larger value.
        if (data.size() > std::numeric_limits<int>::max() ||
            !decoded.ParseFromArray(data.constData(), int(data.size()))) {
            QY_LOG(
                error, editor,
                QStringLiteral("An error occurred when reading cache: The data couldn’t be read because it "
                               "isn’t in the correct format."));
            return;
        }
        storage = std::move(decoded);
    }

    // Restarts the delay on each call: with a delay of 2 s, changes at 0 s and 1 s give a single
    // save at 3 s.
    void scheduleDebouncedSave(const std::shared_ptr<State>& self) {
        std::call_once(saveQueueOnce, [this] {
            saveQueue = std::make_unique<platform::DispatchQueue>(
                QStringLiteral("com.Quillery.debouncer.source-cache.") + identifier);
        });
        std::lock_guard guard(pendingLock);
        pendingSave.cancel();
        // The block holds the state weakly, because the state owns the queue that holds the block;
        // a strong pointer would be a cycle.
        pendingSave = saveQueue->asyncAfter(options.saveDelay, [weak = std::weak_ptr<State>(self)] {
            if (const auto state = weak.lock())
                state->scheduleSave();
        });
    }

    // Runs on the save queue after the delay, or on the caller's thread through the public method.
    // A direct call does not cancel a pending delayed save.
    void scheduleSave() {
        std::string bytes;
        bool encoded;
        {
            // One consistent state of the map; the disk write happens outside the lock.
            std::shared_lock guard(lock);
            encoded = storage.SerializeToString(&bytes);
        }
        std::optional<platform::Error> error;
        if (!encoded)
            error = platform::Error(QStringLiteral("Quillery"), 0,
                                    {{platform::Error::LocalizedDescriptionKey,
                                      QStringLiteral("The cache could not be encoded.")}});
        else
            error = save(QByteArray::fromStdString(bytes));
        if (error) {
            QY_LOG(error, editor,
                   QStringLiteral("An error occurred when serializing cache ") + identifier +
                       QStringLiteral(": ") + error->localizedDescription());
        }
        // Called after each attempt, with true on success, on the thread that saved. The storage
        // lock is no longer held here.
        if (options.saveObserver)
            options.saveObserver(!error);
    }

    std::optional<platform::Error> save(const QByteArray& bytes) const {
        const std::optional<QString> path = fileURL();
        if (!options.directory || !path) {
            return platform::Error(
                QStringLiteral("Quillery"), 241,
                {{platform::Error::LocalizedDescriptionKey, QStringLiteral("Invalid cache file url!")}});
        }
        if (auto error = ensureDirectoryExists(*options.directory))
            return error;
        // QSaveFile writes to a temporary file and replaces the target only in commit(), which is
        // reached only once all bytes are written. A failure therefore leaves the previous cache
        // file intact.
        QSaveFile file(*path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return fileError(reason, *path);
        }
        QY_LOG(debug, editor,
               QStringLiteral("SourceEditorCacheStore ") + identifier +
                   QStringLiteral(" saved successfully."));
        return std::nullopt;
    }
};

template <class Message>
SourceEditorCacheStore<Message>::SourceEditorCacheStore(const QString& identifier,
                                                        SourceEditorCacheStoreOptions options)
    : d(std::make_shared<State>()) {
    d->identifier = identifier;
    d->options = std::move(options);
    d->load();
}

template <class Message> SourceEditorCacheStore<Message>::~SourceEditorCacheStore() {
    {
        // Cancelling comes before the queue is torn down. Changes still waiting for their delay
        // reach the disk only if scheduleSave() is called before destruction.
        std::lock_guard guard(d->pendingLock);
        d->pendingSave.cancel();
    }
    // Waits for a save that is running; a pending one never starts.
    d->saveQueue.reset();
}

template <class Message> QString SourceEditorCacheStore<Message>::identifier() const {
    return d->identifier;
}

template <class Message> std::optional<QString> SourceEditorCacheStore<Message>::cacheDirectoryURL() const {
    return d->options.directory;
}

template <class Message> std::optional<QString> SourceEditorCacheStore<Message>::fileURL() const {
    return d->fileURL();
}

// The reader runs under the shared lock, so it must not call update() or compact(), nor keep the
// reference after it returns.
template <class Message>
void SourceEditorCacheStore<Message>::read(const std::function<void(const Message&)>& reader) const {
    std::shared_lock guard(d->lock);
    reader(d->storage);
}

// The mutator runs under the exclusive lock and must not call back into methods that take it. A
// save is scheduled even if the mutator changed nothing.
template <class Message>
void SourceEditorCacheStore<Message>::update(const std::function<void(Message&)>& mutator) {
    {
        std::unique_lock guard(d->lock);
        mutator(d->storage);
    }
    d->scheduleDebouncedSave(d);
}

// The names the compaction line gives the store's message and its entries map.
template <class Message> struct CacheTypeNames;
// The general template is only declared, so a store for a message without its own specialization
// does not compile.
template <> struct CacheTypeNames<PBSyntaxCache> {
    static inline const QString message = QStringLiteral("PBSyntaxCache");
    static inline const QString entries = QStringLiteral("Dictionary<String, PBSyntaxCacheEntry>");
};
template <> struct CacheTypeNames<PBMarkdownCache> {
    static inline const QString message = QStringLiteral("PBMarkdownCache");
    static inline const QString entries = QStringLiteral("Dictionary<String, PBMarkdownCacheEntry>");
};

// Drops the entries whose key is not in knownUUIDs and returns whether any went. With entries a,
// b, c and known a, c, it evicts b and returns true; an empty set evicts everything.
template <class Message> bool SourceEditorCacheStore<Message>::compact(const QSet<QString>& knownUUIDs) {
    int evicted = 0;
    {
        std::unique_lock guard(d->lock);
        auto* entries = d->storage.mutable_entries();
        for (auto it = entries->begin(); it != entries->end();) {
            if (knownUUIDs.contains(QString::fromStdString(it->first))) {
                ++it;
            } else {
                // erase() invalidates the iterator, so the loop continues from the one it returns.
                it = entries->erase(it);
                ++evicted;
            }
        }
    }
    // An unchanged map needs no new file, so no save is scheduled.
    if (evicted == 0)
        return false;
    QY_LOG(info, editor,
           QStringLiteral("%1 entries have been evicted from %2: %3")
               .arg(evicted)
               .arg(CacheTypeNames<Message>::message, CacheTypeNames<Message>::entries));
    d->scheduleDebouncedSave(d);
    return true;
}

template <class Message> void SourceEditorCacheStore<Message>::scheduleSave() {
    d->scheduleSave();
}

// Writes the bytes as given, without checking that they parse, and leaves the message in memory
// untouched.
template <class Message>
std::optional<platform::Error> SourceEditorCacheStore<Message>::save(const QByteArray& bytes) const {
    return d->save(bytes);
}

// The member definitions are in this source file, so each message type in use must be instantiated
// here to link.
template class SourceEditorCacheStore<PBSyntaxCache>;
template class SourceEditorCacheStore<PBMarkdownCache>;
