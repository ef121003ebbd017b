/*
 * Keeps three tables of snippet counts and updates them along two paths. Library events that say
 * exactly what changed edit entries in place on the main thread. Other changes set dirty bits, and
 * a timer tick copies the needed model data into a Snapshot, has the queue turn it into Tables,
 * and posts those back to be installed. The tables and the dirty bits are touched on the main
 * thread alone, so they need no lock.
 */
#include "search/QYCoreIndex.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "library/QYLanguage.h"

#include <QMetaObject>
#include <QTimer>

namespace {

class SystemTimer : public QYCoreIndex::Timer {
public:
    SystemTimer(std::chrono::milliseconds interval, std::function<void()> tick) {
        m_timer.setInterval(interval);
        m_timer.setSingleShot(false);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
        // The first timeout comes one full interval after this, which is why
        // scheduleIndexRebuild() makes the first tick itself.
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace

// What a recount counts from, copied from the model on the main thread so that the queue never
// reads model objects while the main thread changes them.
struct QYCoreIndex::Snapshot {
    // The dirty mask this recount serves; lists and fields belonging to an unset bit stay empty.
    quint32 bits = 0;
    struct Snippet {
        QString folderUUID;
        QStringList tagUUIDs;
        // Fragments' languages: with several fragments the distinct identifiers, with one its
        // language, with none nothing.
        bool multipleParts = false;
        QList<QString> uniqueLanguages;
        QYLanguage::Ptr singleLanguage;
    };
    // One entry for each non-null snippet, whichever bits are set.
    QList<Snippet> snippets;
    // Folder nodes, each root followed by its descendants, parents before children.
    QList<std::pair<QString, QString>> folders; // title, UUID
    QList<std::pair<QString, QString>> tags;    // title, UUID
};

// Result of one recount. A table whose bit was not set has no value here, and install() leaves the
// current one alone.
struct QYCoreIndex::Tables {
    std::optional<QYIndexTable> folders;
    std::optional<QYIndexTable> languages;
    std::optional<QYIndexTable> tags;
};

QYCoreIndex::TimerFactory QYCoreIndex::systemTimerFactory() {
    return [](std::chrono::milliseconds interval, std::function<void()> tick) -> std::unique_ptr<Timer> {
        return std::make_unique<SystemTimer>(interval, std::move(tick));
    };
}

QYCoreIndex& QYCoreIndex::sharedIndex() {
    // Lives as long as the process, like the bus that reaches it.
    static auto* index = new QYCoreIndex(SearchLibrary::dataCenter());
    return *index;
}

QYCoreIndex::QYCoreIndex(std::shared_ptr<SearchLibrary> library, TimerFactory timerFactory,
                         platform::UserDefaults* defaults)
    : m_library(std::move(library)), m_timerFactory(std::move(timerFactory)), m_isolationQueue(QueueLabel) {
    QYMulticastDelegateHandler::globalHandler().addDelegate(this);
    platform::UserDefaults& store = defaults ? *defaults : platform::UserDefaults::standardUserDefaults();
    // The callback only schedules, so it touches no table or dirty bit itself. Just the languages
    // table is recounted.
    m_activeLanguagesObservation =
        store.addObserver(QString(UserDefaultsKey::activeLanguages),
                          [this](const QString&) { scheduleIndexRebuild(Languages); });
}

QYCoreIndex::~QYCoreIndex() {
    // Ended before the members go: by declaration order the observation would outlive m_context,
    // and a late callback would then post to a destroyed object.
    m_activeLanguagesObservation.reset();
}

// --- Scheduling ---

void QYCoreIndex::scheduleIndexRebuild(quint32 mask) {
    // Queued even for a caller already on the main thread, so no recount starts inside the
    // caller's own change to the model.
    QMetaObject::invokeMethod(
        &m_context,
        [this, mask] {
            // Marks add up until a tick takes them. Say Folders arrives at 0 s and is counted at
            // once, then Tags at 3 s and Languages at 5 s: the tick at 10 s finds 2 | 4 = 6 and
            // serves both with one snapshot. With nothing new, the tick at 20 s finds 0 and stops
            // the timer.
            m_buildDirtyTypes |= mask;
            if (!m_mainTimer) {
                m_mainTimer = m_timerFactory(RebuildInterval, [this] { timerFireMethod(); });
                // The first change after a quiet period is counted at once.
                timerFireMethod();
            }
        },
        Qt::QueuedConnection);
}

void QYCoreIndex::timerFireMethod() {
    if (m_buildDirtyTypes == 0) {
        // Stopped here and now: stopping later would let a change scheduled in between find the
        // timer still there, start none, and then wait with no timer left to count it.
        m_mainTimer.reset();
        // During a tick the reset has just destroyed the timer that is calling this method, so
        // nothing may use it from here on.
        return;
    }
    // The bits are taken now, so that a change made while the recount runs marks its table again
    // for the next tick instead of being cleared with this one.
    const quint32 bits = m_buildDirtyTypes;
    m_buildDirtyTypes = 0;

    // Shared, so that the closure handed to the queue carries a pointer and not copies of the
    // lists.
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->bits = bits;
    for (const QYSnippet::Ptr& snippet : m_library->snippets()) {
        if (!snippet)
            continue;
        Snapshot::Snippet entry;
        // Only what the dirty bits ask for is copied, which keeps the main thread's share of a
        // recount small.
        if (bits & Folders)
            entry.folderUUID = snippet->folderUUID();
        if (bits & Tags)
            entry.tagUUIDs = snippet->tagUUIDs();
        if (bits & Languages) {
            entry.multipleParts = snippet->partsCount() > 1;
            if (entry.multipleParts)
                entry.uniqueLanguages = snippet->uniqueLanguages().values();
            else if (const QYSnippetPart::Ptr part = snippet->fragmentAtIndex(0))
                entry.singleLanguage = part->language();
        }
        snapshot->snippets.append(std::move(entry));
    }
    if (bits & Folders) {
        for (const QYCategoryNode::Ptr& root : m_library->rootFolderNodes()) {
            if (!root)
                continue;
            // The root is added by hand ahead of its descendants. A UUID met twice would still
            // give one table entry, since insert() replaces.
            snapshot->folders.append({root->title(), root->UUID()});
            root->traverseSubNodesWithBlock([&](const QYCategoryNode::Ptr& node) {
                if (node)
                    snapshot->folders.append({node->title(), node->UUID()});
            });
        }
    }
    if (bits & Tags) {
        for (const QYTag::Ptr& tag : m_library->tags()) {
            if (tag)
                snapshot->tags.append({tag->title(), tag->UUID()});
        }
    }

    // The closure uses the index only to reach m_context and to pass it on to install(). The queue
    // is destroyed before m_context, so the context still exists while a recount runs.
    m_isolationQueue.async([this, snapshot] {
        Tables tables = rebuild(*snapshot);
        QMetaObject::invokeMethod(
            &m_context,
            [this, bits = snapshot->bits, tables = std::move(tables)]() mutable {
                install(bits, std::move(tables));
            },
            Qt::QueuedConnection);
    });
}

// Static, so it cannot touch the index's members from the queue. Folders and tags are seeded at 0
// from their own lists, so empty ones still appear, while a language appears only once a snippet
// uses it. With folders A and B and snippets in A, A and an unknown X, the result is A 2, B 0 and
// no X.
QYCoreIndex::Tables QYCoreIndex::rebuild(const Snapshot& snapshot) {
    Tables tables;
    if (snapshot.bits & Folders) {
        QYIndexTable folders;
        for (const auto& [title, uuid] : snapshot.folders)
            folders.insert(uuid, QYIndexResult::resultWithDisplayName(title, uuid, 0));
        for (const Snapshot::Snippet& snippet : snapshot.snippets) {
            // Snippets of the Uncategorized node or of a missing folder count nowhere.
            if (const auto it = folders.constFind(snippet.folderUUID); it != folders.constEnd())
                ++it.value()->m_count;
        }
        tables.folders = std::move(folders);
    }
    if (snapshot.bits & Languages) {
        QYIndexTable languages;
        auto count = [&](const QString& identifier, const QString& displayName) {
            // The hash holds pointers to the entries, so a const lookup is enough to raise a count
            // and the hash is never detached.
            if (const auto it = languages.constFind(identifier); it != languages.constEnd())
                ++it.value()->m_count;
            else
                languages.insert(identifier,
                                 QYIndexResult::resultWithDisplayName(displayName, identifier, 1));
        };
        for (const Snapshot::Snippet& snippet : snapshot.snippets) {
            // A snippet counts once for each distinct language, however many fragments share it.
            // Two C fragments and one Python fragment add 1 to C and 1 to Python, so the counts
            // can add up to more than the number of snippets.
            if (snippet.multipleParts) {
                for (const QString& identifier : snippet.uniqueLanguages) {
                    // The display name is looked up only when the language is first met; after
                    // that count() ignores the name it gets.
                    if (languages.contains(identifier))
                        count(identifier, QString());
                    else
                        count(identifier, QYLanguage::languageWithIdentifier(identifier)->displayName());
                }
            } else if (snippet.singleLanguage) {
                count(snippet.singleLanguage->identifier(), snippet.singleLanguage->displayName());
            }
        }
        tables.languages = std::move(languages);
    }
    if (snapshot.bits & Tags) {
        QYIndexTable tags;
        for (const auto& [title, uuid] : snapshot.tags)
            tags.insert(uuid, QYIndexResult::resultWithDisplayName(title, uuid, 0));
        for (const Snapshot::Snippet& snippet : snapshot.snippets) {
            // A snippet adds to each of its tags; a UUID missing from the tag list is passed over.
            for (const QString& uuid : snippet.tagUUIDs) {
                if (const auto it = tags.constFind(uuid); it != tags.constEnd())
                    ++it.value()->m_count;
            }
        }
        tables.tags = std::move(tags);
    }
    return tables;
}

// The bits decide what is replaced, so a recount of Tags alone leaves folders and languages as
// they are. Replacing a table puts new entries in place, and copies handed out earlier keep the
// old ones.
void QYCoreIndex::install(quint32 bits, Tables tables) {
    if (bits & Folders)
        m_folders = std::move(tables.folders);
    if (bits & Languages)
        m_languages = std::move(tables.languages);
    if (bits & Tags)
        m_tags = std::move(tables.tags);
}

void QYCoreIndex::waitForQueuedRebuilds() {
    m_isolationQueue.sync([] {});
}

// --- Incremental changes ---

void QYCoreIndex::increaseFolder(const QString& folderUUID, qint64 delta) {
    // Before the first recount there is nothing to adjust; that recount reads the whole library
    // anyway.
    if (!m_folders)
        return;
    if (const auto it = m_folders->constFind(folderUUID); it != m_folders->constEnd())
        it.value()->m_count += delta;
}

void QYCoreIndex::increaseTag(const QString& tagUUID, qint64 delta) {
    if (!m_tags)
        return;
    if (const auto it = m_tags->constFind(tagUUID); it != m_tags->constEnd())
        it.value()->m_count += delta;
}

void QYCoreIndex::increaseLanguage(const QString& languageIdentifier, qint64 delta) {
    if (!m_languages)
        return;
    if (const auto it = m_languages->constFind(languageIdentifier); it != m_languages->constEnd()) {
        // A count that falls to 0 keeps its entry until the next languages recount, which lists
        // only languages in use.
        it.value()->m_count += delta;
        return;
    }
    // A removal never creates an entry, which would start below zero.
    if (delta <= 0)
        return;
    const QYLanguage::Ptr language = QYLanguage::languageWithIdentifier(languageIdentifier);
    if (!language)
        return;
    // An identifier the table does not know answers plain text; that language's entry, when
    // present, takes the count rather than being replaced by a new one.
    if (const auto it = m_languages->constFind(language->identifier()); it != m_languages->constEnd()) {
        it.value()->m_count += delta;
        return;
    }
    // Stored under the identifier the language itself reports, not the one passed in, so that
    // later lookups find this entry.
    m_languages->insert(language->identifier(), QYIndexResult::resultWithDisplayName(
                                                    language->displayName(), language->identifier(), delta));
}

// Each of the three calls checks its own table, so this works while only some of them exist.
void QYCoreIndex::countSnippet(const QYSnippet& snippet, qint64 delta) {
    increaseFolder(snippet.folderUUID(), delta);
    for (const QString& identifier : snippet.uniqueLanguages())
        increaseLanguage(identifier, delta);
    for (const QString& uuid : snippet.tagUUIDs())
        increaseTag(uuid, delta);
}

// --- Library-event bus ---

void QYCoreIndex::snippetDidAdd(const QYEventSender&, const std::shared_ptr<QYSnippet>& snippet) {
    if (snippet)
        countSnippet(*snippet, +1);
}

void QYCoreIndex::snippetsDidRemove(const QYEventSender&, const QYSnippetList& snippets) {
    // Counts come off the folder, languages and tags each snippet reports now, so a removed
    // snippet must still carry them.
    for (const QYSnippet::Ptr& snippet : snippets) {
        if (snippet)
            countSnippet(*snippet, -1);
    }
}

void QYCoreIndex::folderDidAdd(const QYEventSender&, const std::shared_ptr<QYCategoryNode>& folder,
                               const std::shared_ptr<QYCategoryNode>&, quint64) {
    if (!m_folders || !folder)
        return;
    // Needed before snippets arrive, because increaseFolder() ignores a UUID without an entry.
    m_folders->insert(folder->UUID(),
                      QYIndexResult::resultWithDisplayName(folder->title(), folder->UUID(), 0));
}

void QYCoreIndex::folderDidRename(const QYEventSender&, const std::shared_ptr<QYCategoryNode>& folder) {
    if (!m_folders || !folder)
        return;
    // The key is the UUID, so a rename keeps the entry and its count.
    if (const auto it = m_folders->constFind(folder->UUID()); it != m_folders->constEnd())
        it.value()->m_displayName = folder->title();
}

void QYCoreIndex::foldersDidRemove(const QYEventSender&, const QYCategoryNodeList& folders) {
    if (!m_folders)
        return;
    for (const QYCategoryNode::Ptr& folder : folders) {
        if (!folder)
            continue;
        // The subfolders go with the folder, so the whole subtree leaves the table.
        m_folders->remove(folder->UUID());
        folder->traverseSubNodesWithBlock([this](const QYCategoryNode::Ptr& node) {
            if (node)
                m_folders->remove(node->UUID());
        });
    }
}

void QYCoreIndex::tagDidRename(const QYEventSender&, const std::shared_ptr<QYCategoryNode>& tag) {
    if (!m_tags || !tag)
        return;
    if (const auto it = m_tags->constFind(tag->UUID()); it != m_tags->constEnd())
        it.value()->m_displayName = tag->title();
}

void QYCoreIndex::tagsDidRemove(const QYEventSender&, const QYCategoryNodeList& tags) {
    if (!m_tags)
        return;
    for (const QYCategoryNode::Ptr& tag : tags) {
        if (tag)
            m_tags->remove(tag->UUID());
    }
}

void QYCoreIndex::snippetsCategoryDidChange(const QYEventSender&, const QYSnippetList&) {
    // The event does not say which folder the snippets left, so no single count can be lowered and
    // the table is recounted.
    scheduleIndexRebuild(Folders);
}

void QYCoreIndex::snippetsTagsDidChange(const QYEventSender&, const QYSnippetList&) {
    // As with folders, the former tags are not passed along.
    scheduleIndexRebuild(Tags);
}

void QYCoreIndex::snippetsLanguageDidChange(const QYEventSender&, const QYSnippetList&) {
    scheduleIndexRebuild(Languages);
}

void QYCoreIndex::applicationDidReloadLibrary(const QYEventSender&) {
    // AllTypes sets every bit, but only 1, 2 and 4 are tested; the rest have no effect and are
    // cleared with them.
    if (m_library->hasValidLibrary())
        scheduleIndexRebuild(AllTypes);
}

void QYCoreIndex::applicationDidImportContent(const QYEventSender&) {
    if (m_library->hasValidLibrary())
        scheduleIndexRebuild(AllTypes);
}
