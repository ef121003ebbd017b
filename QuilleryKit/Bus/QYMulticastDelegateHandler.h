#pragma once

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "platform/foundation/DispatchQueue.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The library-event bus. Changes of the library and of the user's selection are posted here by
// whoever made them, and every registered listener that implements the matching method of
// QYMulticastDelegate is called asynchronously on the main thread, sender first, with the
// arguments as posted (the same objects, not copies). The sender is not excluded.
//
// Any thread may register or post. Registration is ordered before later posts of the same
// thread: an event posted after addDelegate() returned reaches the new listener, and one posted
// after removeDelegate() returned does not reach the removed one (a delivery already on its way
// to the main thread still arrives). Two events posted back to back may reach a listener in
// either order, and the listeners of one event are called in no defined order.
class QYMulticastDelegateHandler {
public:
    // The process-wide bus.
    static QYMulticastDelegateHandler& globalHandler();

    QYMulticastDelegateHandler();
    ~QYMulticastDelegateHandler();
    QYMulticastDelegateHandler(const QYMulticastDelegateHandler&) = delete;
    QYMulticastDelegateHandler& operator=(const QYMulticastDelegateHandler&) = delete;

    // Held weakly; adding a listener twice keeps one entry, removing an unknown one does nothing.
    void addDelegate(QYMulticastDelegate* delegate);
    void removeDelegate(QYMulticastDelegate* delegate);
    void removeAllDelegates();
    // The listeners registered now that still live. Waits until every registration and post
    // made before has been handled, so every delivery due is on the main queue when it returns.
    QList<QYMulticastDelegate*> delegates() const;

    // Watchers of changes: told of every post of a snippet or tag event on the posting thread,
    // before the post returns and so before any listener hears of it. For a listener whose
    // answers must count every change announced, even when asked from the handler of a listener
    // called before it (the search engine). A watcher must be quick and must not post.
    struct PostedChange {
        QYMulticastEvent event;
        QYSnippetList snippets;  // the snippets of a snippet event
        QYCategoryNodeList tags; // the tags of a tag event
    };
    using ChangeWatcher = std::function<void(const PostedChange& change)>;
    // An id for removeChangeWatcher(); once that returns, the watcher is no longer called.
    quint64 addChangeWatcher(ChangeWatcher watcher);
    void removeChangeWatcher(quint64 id);

    void noteCategorySelectionChanged(const QYCategoryNodeList& nodes, const QString& designatedSnippetUUID,
                                      const QString& fragmentUUID, const QYEventSender& sender);
    void noteSnippetSelectionChanged(const QYSnippetList& snippets, const QString& designatedFragmentUUID,
                                     const QYEventSender& sender);
    void noteDisplayedFragmentChanged(const std::shared_ptr<QYSnippetPart>& fragment,
                                      const std::shared_ptr<QYSnippet>& enclosingSnippet,
                                      const QYEventSender& sender);
    void noteFolderAdded(const std::shared_ptr<QYCategoryNode>& folder,
                         const std::shared_ptr<QYCategoryNode>& parentNode, quint64 index,
                         const QYEventSender& sender);
    void noteFolderRenamed(const std::shared_ptr<QYCategoryNode>& folder, const QYEventSender& sender);
    void noteFoldersRemoved(const QYCategoryNodeList& folders, const QYEventSender& sender);
    void noteFoldersReordered(const QYCategoryNodeList& folders, const QYEventSender& sender);
    void noteSmartGroupUpdated(const std::shared_ptr<QYCategoryNode>& smartGroup,
                               const QYEventSender& sender);
    void noteTagRenamed(const std::shared_ptr<QYCategoryNode>& tag, const QYEventSender& sender);
    void noteTagsRemoved(const QYCategoryNodeList& tags, const QYEventSender& sender);
    void noteSnippetAdded(const std::shared_ptr<QYSnippet>& snippet, const QYEventSender& sender);
    void noteSnippetContentChanged(const std::shared_ptr<QYSnippet>& snippet, const QYEventSender& sender);
    void noteSnippetTitleChanged(const std::shared_ptr<QYSnippet>& snippet, const QYEventSender& sender);
    void noteSnippetsTagsChanged(const QYSnippetList& snippets, const QYEventSender& sender);
    void noteSnippetsRemoved(const QYSnippetList& snippets, const QYEventSender& sender);
    void noteSnippetsCategoryChanged(const QYSnippetList& snippets, const QYEventSender& sender);
    void noteSnippetsLanguageChanged(const QYSnippetList& snippets, const QYEventSender& sender);
    void noteSnippetsGistDataChanged(const QYSnippetList& snippets, const QYEventSender& sender);
    void noteSnippetsPinStateChanged(const QYSnippetList& snippets, const QYEventSender& sender);
    void noteApplicationImportedContent(const QYEventSender& sender);
    void noteApplicationLibraryReloaded(const QYEventSender& sender);

private:
    using Anchor = QYMulticastDelegate::Anchor;
    using Delivery = std::function<void(QYMulticastDelegate& delegate, const QYEventSender& sender)>;

    void post(QYMulticastEvent event, const char* operation, const QYEventSender& sender, Delivery delivery);
    void tellWatchers(QYMulticastEvent event, const QYSnippetList& snippets, const QYCategoryNodeList& tags);

    std::mutex m_watchersMutex; // held while watchers are called
    std::vector<std::pair<quint64, ChangeWatcher>> m_watchers;
    quint64 m_nextWatcherID = 1;

    // Touched only by blocks of the operation queue: changed by barrier blocks, read by the
    // ordinary blocks that fan events out.
    std::vector<std::shared_ptr<Anchor>> m_delegates;
    // Declared last so that it is torn down first, waiting for its running block.
    mutable platform::DispatchQueue m_operationQueue;
};
