#pragma once

#include "QuilleryKit/Bus/QYEventSender.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>

// The model types travel by reference only; the bus never needs their definitions.
class QYSnippet;
class QYSnippetPart;
class QYCategoryNode;

using QYSnippetList = QList<std::shared_ptr<QYSnippet>>;
using QYCategoryNodeList = QList<std::shared_ptr<QYCategoryNode>>;

// The events of the library-event bus, in the order of the listener methods below.
enum class QYMulticastEvent : int {
    CategorySelectionDidChange,
    SnippetSelectionDidChange,
    DisplayedFragmentDidChange,
    FolderDidAdd,
    FolderDidRename,
    FoldersDidRemove,
    FoldersDidReorder,
    SmartGroupDidUpdate,
    TagDidRename,
    TagsDidRemove,
    SnippetDidAdd,
    SnippetContentDidChange,
    SnippetTitleDidChange,
    SnippetsTagsDidChange,
    SnippetsDidRemove,
    SnippetsCategoryDidChange,
    SnippetsLanguageDidChange,
    SnippetsGistDataDidChange,
    SnippetsPinStateDidChange,
    ApplicationDidImportContent,
    ApplicationDidReloadLibrary,
};
inline constexpr int QYMulticastEventCount = 21;

// A listener of the library-event bus (QYMulticastDelegateHandler). Every method is optional:
// override the ones you care about. The bus calls them on the main thread, with the sender
// first, and calls a listener only for the events it overrides.
//
// Listeners are held weakly: registering keeps nothing alive, and a listener that is destroyed
// simply stops receiving. Destroy a registered listener on the main thread (where its methods
// run), as panes and controllers are anyway.
//
// An override must not call the base implementation: the base implementations are what tell
// the bus that a listener does not take an event.
class QYMulticastDelegate {
public:
    QYMulticastDelegate();
    QYMulticastDelegate(const QYMulticastDelegate&);
    QYMulticastDelegate& operator=(const QYMulticastDelegate&) { return *this; }
    virtual ~QYMulticastDelegate();

    virtual void categorySelectionDidChange(const QYEventSender& sender, const QYCategoryNodeList& nodes,
                                            const QString& designatedSnippetUUID,
                                            const QString& fragmentUUID);
    virtual void snippetSelectionDidChange(const QYEventSender& sender, const QYSnippetList& snippets,
                                           const QString& designatedFragmentUUID);
    virtual void displayedFragmentDidChange(const QYEventSender& sender,
                                            const std::shared_ptr<QYSnippetPart>& fragment,
                                            const std::shared_ptr<QYSnippet>& enclosingSnippet);
    virtual void folderDidAdd(const QYEventSender& sender, const std::shared_ptr<QYCategoryNode>& folder,
                              const std::shared_ptr<QYCategoryNode>& parentNode, quint64 index);
    virtual void folderDidRename(const QYEventSender& sender, const std::shared_ptr<QYCategoryNode>& folder);
    virtual void foldersDidRemove(const QYEventSender& sender, const QYCategoryNodeList& folders);
    virtual void foldersDidReorder(const QYEventSender& sender, const QYCategoryNodeList& folders);
    virtual void smartGroupDidUpdate(const QYEventSender& sender,
                                     const std::shared_ptr<QYCategoryNode>& smartGroup);
    virtual void tagDidRename(const QYEventSender& sender, const std::shared_ptr<QYCategoryNode>& tag);
    virtual void tagsDidRemove(const QYEventSender& sender, const QYCategoryNodeList& tags);
    virtual void snippetDidAdd(const QYEventSender& sender, const std::shared_ptr<QYSnippet>& snippet);
    virtual void snippetContentDidChange(const QYEventSender& sender,
                                         const std::shared_ptr<QYSnippet>& snippet);
    virtual void snippetTitleDidChange(const QYEventSender& sender,
                                       const std::shared_ptr<QYSnippet>& snippet);
    virtual void snippetsTagsDidChange(const QYEventSender& sender, const QYSnippetList& snippets);
    virtual void snippetsDidRemove(const QYEventSender& sender, const QYSnippetList& snippets);
    virtual void snippetsCategoryDidChange(const QYEventSender& sender, const QYSnippetList& snippets);
    virtual void snippetsLanguageDidChange(const QYEventSender& sender, const QYSnippetList& snippets);
    virtual void snippetsGistDataDidChange(const QYEventSender& sender, const QYSnippetList& snippets);
    virtual void snippetsPinStateDidChange(const QYEventSender& sender, const QYSnippetList& snippets);
    virtual void applicationDidImportContent(const QYEventSender& sender);
    virtual void applicationDidReloadLibrary(const QYEventSender& sender);

    // False once the bus has seen that this listener does not take the event.
    bool respondsTo(QYMulticastEvent event) const;

private:
    friend class QYMulticastDelegateHandler;

    // What the bus holds of a listener. It may outlive the listener: `alive` turns false when
    // the listener is destroyed, and the bus calls only listeners that are still alive. It also
    // keeps what the listener turned out not to implement.
    struct Anchor {
        QYMulticastDelegate* delegate = nullptr;
        std::atomic<bool> alive{true};
        std::atomic<quint32> notImplemented{0};
    };

    void markNotImplemented(QYMulticastEvent event);

    std::shared_ptr<Anchor> m_anchor;
};
