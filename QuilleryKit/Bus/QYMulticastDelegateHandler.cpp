/*
 * Carries library events from whoever posts them to the registered listeners on the main thread. A
 * note method wraps its arguments in a delivery and gives it to post(), which walks the listener
 * table on a concurrent queue and sends one main-thread block per listener. The table is touched
 * only on that queue: changes run as barriers and fan-outs as ordinary blocks, so no lock is
 * needed. Change watchers are a second, direct path: for tag and some snippet events they are
 * called on the posting thread before the event is queued, under their own mutex.
 */
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"

#include "QuilleryKit/Logging/Logger.h"

#include <algorithm>

namespace {

// Goes through QYEventSender to get the listener's actual class and the address of the whole
// object, so the text matches what the sender of a post is logged as, whichever base the pointer
// names.
QString describeListener(QYMulticastDelegate* delegate) {
    if (!delegate)
        return QStringLiteral("(null)");
    return QStringLiteral("<%1: 0x%2>")
        .arg(QYEventSender(delegate).className())
        .arg(reinterpret_cast<quintptr>(QYEventSender(delegate).identity()), 0, 16);
}

} // namespace

QYMulticastDelegateHandler& QYMulticastDelegateHandler::globalHandler() {
    // Never destroyed: listeners and late posts may still reach it while the process exits.
    static auto* handler = new QYMulticastDelegateHandler;
    return *handler;
}

// Concurrent, so that fan-outs may overlap; they only read the table. Whatever changes the table
// has to be submitted as a barrier.
QYMulticastDelegateHandler::QYMulticastDelegateHandler()
    : m_operationQueue(QStringLiteral("com.Quillery.notification-center"),
                       platform::DispatchQueue::Kind::Concurrent) {}

// Blocks on the queue use the handler through a bare pointer, so it must outlive them.
// globalHandler() meets this by never going away.
QYMulticastDelegateHandler::~QYMulticastDelegateHandler() = default;

// Returns before the listener is in the table. Events posted earlier do not reach it, because the
// barrier waits for their fan-outs; events posted after this call do.
void QYMulticastDelegateHandler::addDelegate(QYMulticastDelegate* delegate) {
    QY_LOG(verbose, core,
           QStringLiteral("[Multicasting] %1 %2").arg(QLatin1String(__func__), describeListener(delegate)));
    if (!delegate)
        return;
    // The anchor is taken on the calling thread, while the listener is known to live. The block
    // must not use the listener itself, which may be gone when it runs.
    std::shared_ptr<Anchor> anchor = delegate->m_anchor;
    m_operationQueue.asyncBarrier([this, anchor = std::move(anchor)] {
        // Entries of listeners that are gone are dropped whenever the table changes.
        std::erase_if(m_delegates, [](const std::shared_ptr<Anchor>& entry) { return !entry->alive.load(); });
        // Registering twice leaves one entry, so each event arrives once and one removal is
        // enough. A listener destroyed before this block ran is still added, but fan-outs skip it
        // and the next change drops it.
        if (std::find(m_delegates.begin(), m_delegates.end(), anchor) == m_delegates.end())
            m_delegates.push_back(anchor);
    });
}

// Takes effect for fan-outs submitted later. Deliveries already waiting on the main thread still
// arrive, since they check only that the listener lives.
void QYMulticastDelegateHandler::removeDelegate(QYMulticastDelegate* delegate) {
    QY_LOG(verbose, core,
           QStringLiteral("[Multicasting] %1 %2").arg(QLatin1String(__func__), describeListener(delegate)));
    if (!delegate)
        return;
    std::shared_ptr<Anchor> anchor = delegate->m_anchor;
    m_operationQueue.asyncBarrier([this, anchor = std::move(anchor)] {
        // A listener that was never registered matches nothing, and the pass then only clears out
        // dead entries.
        std::erase_if(m_delegates, [&anchor](const std::shared_ptr<Anchor>& entry) {
            return entry == anchor || !entry->alive.load();
        });
    });
}

void QYMulticastDelegateHandler::removeAllDelegates() {
    QY_LOG(verbose, core, QStringLiteral("[Multicasting] %1").arg(QLatin1String(__func__)));
    // Only the table is emptied. The listeners stay alive, keep their not-implemented marks and
    // can be registered again.
    m_operationQueue.asyncBarrier([this] { m_delegates.clear(); });
}

// Returns living listeners in registration order. The pointers are bare and keep nothing alive, so
// use them on the main thread, where listeners are destroyed. It waits for the queue and must not
// be called from a block running on it.
QList<QYMulticastDelegate*> QYMulticastDelegateHandler::delegates() const {
    QList<QYMulticastDelegate*> result;
    // A barrier, so that every registration and fan-out submitted before has finished.
    m_operationQueue.syncBarrier([this, &result] {
        for (const std::shared_ptr<Anchor>& entry : m_delegates) {
            if (entry->alive.load())
                result.append(entry->delegate);
        }
    });
    return result;
}

quint64 QYMulticastDelegateHandler::addChangeWatcher(ChangeWatcher watcher) {
    std::lock_guard lock(m_watchersMutex);
    // Numbers only count up, so the number of a removed watcher is not given to a later one.
    const quint64 id = m_nextWatcherID++;
    m_watchers.emplace_back(id, std::move(watcher));
    return id;
}

// An unknown number removes nothing. If another thread is in the middle of telling watchers, this
// waits for it, so the watcher is not called after the return.
void QYMulticastDelegateHandler::removeChangeWatcher(quint64 id) {
    std::lock_guard lock(m_watchersMutex);
    std::erase_if(m_watchers, [id](const auto& entry) { return entry.first == id; });
}

// Runs the watchers one after another on the posting thread, before the note method queues the
// event. They therefore hear of a change before its own delivery to listeners, and a slow watcher
// holds up the poster.
void QYMulticastDelegateHandler::tellWatchers(QYMulticastEvent event, const QYSnippetList& snippets,
                                              const QYCategoryNodeList& tags) {
    std::lock_guard lock(m_watchersMutex);
    if (m_watchers.empty())
        return;
    const PostedChange change{event, snippets, tags};
    // The lock is held during the calls, so a watcher must not add or remove watchers from inside
    // its own call.
    for (const auto& [id, watcher] : m_watchers)
        watcher(change);
}

// Shared by the note methods. The event and the delivery must belong together: the event selects
// which bit excludes a listener, while the delivery decides which method runs and so which bit a
// default sets.
void QYMulticastDelegateHandler::post(QYMulticastEvent event, const char* operation,
                                      const QYEventSender& sender, Delivery delivery) {
    QY_LOG(
        verbose, core,
        QStringLiteral("[Multicasting] %1 (sender: %2)").arg(QLatin1String(operation), sender.className()));
    // SnippetDidAdd, for example, is number 10 and gives 0x400.
    const quint32 eventBit = quint32(1) << static_cast<int>(event);
    // The block takes its own copy of the sender and the delivery, because the caller's arguments
    // may be gone when it runs.
    m_operationQueue.async([this, eventBit, sender, delivery = std::move(delivery)] {
        for (const std::shared_ptr<Anchor>& entry : m_delegates) {
            // An early filter that saves a main-thread trip. It need not be exact: a listener that
            // dies later is caught by the second check, and one whose mark is not set yet just
            // runs its empty default.
            if (!entry->alive.load() || (entry->notImplemented.load(std::memory_order_relaxed) & eventBit))
                continue;
            // One block per listener, each sharing the anchor, so the alive flag can still be read
            // after the listener and its table entry are gone.
            platform::MainQueue::async([entry, sender, delivery] {
                // Listeners are destroyed on the main thread, so this check and the call cannot be
                // separated by the listener going away.
                if (entry->alive.load())
                    delivery(*entry->delegate, sender);
            });
        }
    });
}

void QYMulticastDelegateHandler::noteCategorySelectionChanged(const QYCategoryNodeList& nodes,
                                                              const QString& designatedSnippetUUID,
                                                              const QString& fragmentUUID,
                                                              const QYEventSender& sender) {
    // The name is passed from here because inside the lambda __func__ would name the lambda's call
    // operator. The lambda captures by value since it runs after this method has returned; copying
    // a QList only shares its data.
    post(QYMulticastEvent::CategorySelectionDidChange, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) {
             d.categorySelectionDidChange(s, nodes, designatedSnippetUUID, fragmentUUID);
         });
}

void QYMulticastDelegateHandler::noteSnippetSelectionChanged(const QYSnippetList& snippets,
                                                             const QString& designatedFragmentUUID,
                                                             const QYEventSender& sender) {
    post(QYMulticastEvent::SnippetSelectionDidChange, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) {
             d.snippetSelectionDidChange(s, snippets, designatedFragmentUUID);
         });
}

void QYMulticastDelegateHandler::noteDisplayedFragmentChanged(
    const std::shared_ptr<QYSnippetPart>& fragment, const std::shared_ptr<QYSnippet>& enclosingSnippet,
    const QYEventSender& sender) {
    // The captured shared pointers keep the fragment and its snippet alive until the last listener
    // has been called.
    post(QYMulticastEvent::DisplayedFragmentDidChange, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) {
             d.displayedFragmentDidChange(s, fragment, enclosingSnippet);
         });
}

void QYMulticastDelegateHandler::noteFolderAdded(const std::shared_ptr<QYCategoryNode>& folder,
                                                 const std::shared_ptr<QYCategoryNode>& parentNode,
                                                 quint64 index, const QYEventSender& sender) {
    // The index is the one given at posting time; the tree may have changed again when a listener
    // reads it.
    post(QYMulticastEvent::FolderDidAdd, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) {
             d.folderDidAdd(s, folder, parentNode, index);
         });
}

void QYMulticastDelegateHandler::noteFolderRenamed(const std::shared_ptr<QYCategoryNode>& folder,
                                                   const QYEventSender& sender) {
    post(QYMulticastEvent::FolderDidRename, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.folderDidRename(s, folder); });
}

void QYMulticastDelegateHandler::noteFoldersRemoved(const QYCategoryNodeList& folders,
                                                    const QYEventSender& sender) {
    // The captured list still owns the removed folders, so listeners can examine them even if the
    // library has let go of them.
    post(QYMulticastEvent::FoldersDidRemove, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.foldersDidRemove(s, folders); });
}

void QYMulticastDelegateHandler::noteFoldersReordered(const QYCategoryNodeList& folders,
                                                      const QYEventSender& sender) {
    post(QYMulticastEvent::FoldersDidReorder, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.foldersDidReorder(s, folders); });
}

void QYMulticastDelegateHandler::noteSmartGroupUpdated(const std::shared_ptr<QYCategoryNode>& smartGroup,
                                                       const QYEventSender& sender) {
    // Goes to listeners only, like the folder and selection events; change watchers are not told.
    post(QYMulticastEvent::SmartGroupDidUpdate, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.smartGroupDidUpdate(s, smartGroup); });
}

void QYMulticastDelegateHandler::noteTagRenamed(const std::shared_ptr<QYCategoryNode>& tag,
                                                const QYEventSender& sender) {
    // Watchers take lists, so the single tag travels as a list of one and the snippet list stays
    // empty.
    tellWatchers(QYMulticastEvent::TagDidRename, {}, {tag});
    post(QYMulticastEvent::TagDidRename, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.tagDidRename(s, tag); });
}

void QYMulticastDelegateHandler::noteTagsRemoved(const QYCategoryNodeList& tags,
                                                 const QYEventSender& sender) {
    // Watchers get the same list of tags that the listeners receive later.
    tellWatchers(QYMulticastEvent::TagsDidRemove, {}, tags);
    post(QYMulticastEvent::TagsDidRemove, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.tagsDidRemove(s, tags); });
}

void QYMulticastDelegateHandler::noteSnippetAdded(const std::shared_ptr<QYSnippet>& snippet,
                                                  const QYEventSender& sender) {
    // The mirror image of the tag events: the snippet fills the first list and the tag list is
    // empty.
    tellWatchers(QYMulticastEvent::SnippetDidAdd, {snippet}, {});
    post(QYMulticastEvent::SnippetDidAdd, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.snippetDidAdd(s, snippet); });
}

void QYMulticastDelegateHandler::noteSnippetContentChanged(const std::shared_ptr<QYSnippet>& snippet,
                                                           const QYEventSender& sender) {
    // Told on each post, without merging: two quick edits call the watchers twice and queue two
    // deliveries.
    tellWatchers(QYMulticastEvent::SnippetContentDidChange, {snippet}, {});
    post(QYMulticastEvent::SnippetContentDidChange, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.snippetContentDidChange(s, snippet); });
}

void QYMulticastDelegateHandler::noteSnippetTitleChanged(const std::shared_ptr<QYSnippet>& snippet,
                                                         const QYEventSender& sender) {
    tellWatchers(QYMulticastEvent::SnippetTitleDidChange, {snippet}, {});
    post(QYMulticastEvent::SnippetTitleDidChange, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.snippetTitleDidChange(s, snippet); });
}

void QYMulticastDelegateHandler::noteSnippetsTagsChanged(const QYSnippetList& snippets,
                                                         const QYEventSender& sender) {
    // Although tags are involved, the snippets are what is passed on; the tag list stays empty.
    tellWatchers(QYMulticastEvent::SnippetsTagsDidChange, snippets, {});
    post(QYMulticastEvent::SnippetsTagsDidChange, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.snippetsTagsDidChange(s, snippets); });
}

void QYMulticastDelegateHandler::noteSnippetsRemoved(const QYSnippetList& snippets,
                                                     const QYEventSender& sender) {
    // The removed snippets are still alive here and in the later deliveries, held by the list.
    tellWatchers(QYMulticastEvent::SnippetsDidRemove, snippets, {});
    post(QYMulticastEvent::SnippetsDidRemove, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.snippetsDidRemove(s, snippets); });
}

void QYMulticastDelegateHandler::noteSnippetsCategoryChanged(const QYSnippetList& snippets,
                                                             const QYEventSender& sender) {
    // From here on no watcher is told: category, language, gist and pin changes reach listeners
    // only.
    post(QYMulticastEvent::SnippetsCategoryDidChange, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.snippetsCategoryDidChange(s, snippets); });
}

void QYMulticastDelegateHandler::noteSnippetsLanguageChanged(const QYSnippetList& snippets,
                                                             const QYEventSender& sender) {
    post(QYMulticastEvent::SnippetsLanguageDidChange, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.snippetsLanguageDidChange(s, snippets); });
}

void QYMulticastDelegateHandler::noteSnippetsGistDataChanged(const QYSnippetList& snippets,
                                                             const QYEventSender& sender) {
    post(QYMulticastEvent::SnippetsGistDataDidChange, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.snippetsGistDataDidChange(s, snippets); });
}

void QYMulticastDelegateHandler::noteSnippetsPinStateChanged(const QYSnippetList& snippets,
                                                             const QYEventSender& sender) {
    post(QYMulticastEvent::SnippetsPinStateDidChange, __func__, sender,
         [=](QYMulticastDelegate& d, const QYEventSender& s) { d.snippetsPinStateDidChange(s, snippets); });
}

void QYMulticastDelegateHandler::noteApplicationImportedContent(const QYEventSender& sender) {
    // There is no payload, so the lambda captures nothing; a listener learns only who posted the
    // event.
    post(QYMulticastEvent::ApplicationDidImportContent, __func__, sender,
         [](QYMulticastDelegate& d, const QYEventSender& s) { d.applicationDidImportContent(s); });
}

void QYMulticastDelegateHandler::noteApplicationLibraryReloaded(const QYEventSender& sender) {
    // Queued like the other events, so posts made before a reload are not cancelled by it and
    // still reach living listeners.
    post(QYMulticastEvent::ApplicationDidReloadLibrary, __func__, sender,
         [](QYMulticastDelegate& d, const QYEventSender& s) { d.applicationDidReloadLibrary(s); });
}
