/*
 * Works out the snippets behind a sidebar node by one pass over the library, testing each snippet
 * against the node's folder set, tag or predicate. The store overload only supplies the library
 * and the shortcut look-up; the list overload resolves a shortcut and then chooses the test by
 * node type. Lists for several nodes are built from the single-node answers and merged by UUID.
 */
#include "browser/CategorySnippets.h"

#include "QuilleryKit/Logging/Logger.h"
#include "browser/SnippetPrefetch.h"
#include "library/QYDataCenter.h"
#include "search/SnippetPredicateSubject.h"

#include <QSet>

namespace CategorySnippets {

namespace {

// The predicate text is parsed anew on each call, against the key paths the subject offers. An
// unreadable text gives an empty list, which the caller cannot tell from a predicate that accepts
// nothing.
QList<QYSnippet::Ptr> smartGroupSnippets(const QList<QYSnippet::Ptr>& library, const QYCategoryNode& node) {
    const QString format = node.predicateString();
    platform::Predicate::ParseError error;
    const std::optional<platform::Predicate> predicate =
        platform::Predicate::fromFormat(format, SnippetPredicateSubject::keyPaths(), &error);
    if (!predicate) {
        // Imported libraries may carry texts we cannot read; say so once, not on every refresh.
        static QSet<QString> reported;
        if (!reported.contains(format)) {
            reported.insert(format);
            QY_LOG(error, general,
                   QStringLiteral("Smart group %1 lists nothing: its predicate cannot be read (%2).")
                       .arg(node.UUID(), format));
        }
        return {};
    }
    QList<QYSnippet::Ptr> result;
    // In UTC: the same instant as local time, without a time-zone look-up per evaluation.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Every snippet is judged against the same `now`, so conditions on relative dates cannot
    // change their answer halfway through the library.
    for (const QYSnippet::Ptr& snippet : library)
        if (predicate->evaluate(SnippetPredicateSubject(*snippet), now))
            result.append(snippet);
    return result;
}

} // namespace

QList<QYSnippet::Ptr> snippetsInCategoryNode(QYDataCenter& store, const QYCategoryNode::Ptr& node,
                                             bool includeSubfolders) {
    return snippetsInCategoryNode(
        store.snippets(),
        [&store](const QYCategoryNode& shortcut) { return store.nodeForShortcutNode(shortcut); }, node,
        includeSubfolders);
}

QList<QYSnippet::Ptr> snippetsInCategoryNode(const QList<QYSnippet::Ptr>& library,
                                             const ShortcutResolver& resolveShortcut,
                                             const QYCategoryNode::Ptr& given, bool includeSubfolders) {
    if (!given)
        return {};
    QYCategoryNode::Ptr node = given;
    // Followed one step only: the target is not asked again whether it is a shortcut. A missing
    // resolver counts as a missing target.
    if (node->isShortcut()) {
        node = resolveShortcut ? resolveShortcut(*node) : nullptr;
        if (!node)
            return {};
    }
    switch (node->nodeType()) {
    // Returns the caller's list itself; QList shares its data, so no elements are copied.
    case QYCategoryNode::AllSnippets:
        return library;
    case QYCategoryNode::Folder:
    case QYCategoryNode::Uncategorized: {
        // The node's own UUID is in the set from the start, so snippets filed directly in it are
        // found without `includeSubfolders`.
        QSet<QString> folders{node->UUID()};
        if (includeSubfolders)
            node->traverseSubNodesWithBlock(
                [&](const QYCategoryNode::Ptr& child) { folders.insert(child->UUID()); });
        // A library shares each folder UUID's text among the snippets filed there: the answer is
        // remembered per text address (with its length), so few UUIDs are hashed. Each text stays
        // alive, held by its snippet, for the whole pass; texts at too many addresses (not shared)
        // are looked up directly.
        struct Membership {
            qsizetype size;
            bool member;
        };
        // Bounds the table when texts are not shared. With 10,000 snippets in 50 folders and
        // shared texts, 50 UUIDs are hashed and 9,950 answers come from the table. With 10,000
        // separate texts the first 4,096 are remembered and all 10,000 are hashed.
        constexpr qsizetype MostAddresses = 4096;
        QHash<const QChar*, Membership> byAddress;
        QList<QYSnippet::Ptr> result;
        for (qsizetype index = 0; index < library.size(); ++index) {
            SnippetPrefetch::ahead(library, index);
            const QYSnippet::Ptr& snippet = library.at(index);
            const QString folder = snippet->folderUUID();
            bool member;
            const auto found = byAddress.constFind(folder.constData());
            // An address alone does not identify a text, since a different length means a
            // different string. Such a text is looked up in the set, and the entry already in the
            // table stays.
            if (found != byAddress.cend() && found->size == folder.size()) {
                member = found->member;
            } else {
                member = folders.contains(folder);
                // The insertion may invalidate `found`, so the iterator must not be used after
                // this point.
                if (found == byAddress.cend() && byAddress.size() < MostAddresses)
                    byAddress.insert(folder.constData(), {folder.size(), member});
            }
            if (member)
                result.append(snippet);
        }
        return result;
    }
    // Only the tag itself counts; `includeSubfolders` has no effect here.
    case QYCategoryNode::Tag: {
        const QString tag = node->UUID();
        QList<QYSnippet::Ptr> result;
        for (const QYSnippet::Ptr& snippet : library)
            if (snippet->tagUUIDs().contains(tag))
                result.append(snippet);
        return result;
    }
    case QYCategoryNode::SmartGroup:
        return smartGroupSnippets(library, *node);
    default:
        return {};
    }
}

QList<QYSnippet::Ptr> snippetsInCategoryNodes(QYDataCenter& store, const QList<QYCategoryNode::Ptr>& nodes,
                                              bool includeSubfolders) {
    // A single node needs no merging, so its list is returned as it is, without the UUID check.
    if (nodes.size() == 1)
        return snippetsInCategoryNode(store, nodes.first(), includeSubfolders);
    QList<QYSnippet::Ptr> result;
    // A snippet is kept where it is first met: nodes listing A, B and B, C give A, B, C. Comparing
    // UUIDs also merges different objects for the same snippet.
    QSet<QString> seen;
    for (const QYCategoryNode::Ptr& node : nodes)
        for (const QYSnippet::Ptr& snippet : snippetsInCategoryNode(store, node, includeSubfolders)) {
            const QString UUID = snippet->UUID();
            if (!seen.contains(UUID)) {
                seen.insert(UUID);
                result.append(snippet);
            }
        }
    return result;
}

// Searches depth first and stops at the first match. The nodes passed in count as well as those
// below them, and null nodes are skipped.
bool folderUUIDInDescendantsOfFolderNodes(const QString& UUID, const QList<QYCategoryNode::Ptr>& nodes) {
    for (const QYCategoryNode::Ptr& node : nodes) {
        if (!node)
            continue;
        if (node->UUID() == UUID)
            return true;
        if (folderUUIDInDescendantsOfFolderNodes(UUID, node->childNodes()))
            return true;
    }
    return false;
}

} // namespace CategorySnippets
