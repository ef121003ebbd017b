#pragma once

#include "library/QYCategoryNode.h"
#include "library/QYSnippet.h"

#include <QList>

#include <functional>

class QYDataCenter;

// Which snippets a sidebar node lists: All Snippets every snippet; a folder (or Uncategorized)
// the snippets filed in it and, with `includeSubfolders`, in every folder below it; a tag the
// snippets carrying it; a smart group the snippets its predicate accepts; a shortcut what its
// target lists (nothing when the target is gone); a group heading nothing. Library order.
//
// A smart group whose predicate text does not parse lists nothing; the first time a given text
// is met it is logged as an error, later refreshes stay quiet.
namespace CategorySnippets {

QList<QYSnippet::Ptr> snippetsInCategoryNode(QYDataCenter& store, const QYCategoryNode::Ptr& node,
                                             bool includeSubfolders);
// The same over a list of snippets, with `resolveShortcut` answering a shortcut's target.
using ShortcutResolver = std::function<QYCategoryNode::Ptr(const QYCategoryNode& shortcut)>;
QList<QYSnippet::Ptr> snippetsInCategoryNode(const QList<QYSnippet::Ptr>& library,
                                             const ShortcutResolver& resolveShortcut,
                                             const QYCategoryNode::Ptr& node, bool includeSubfolders);
// The union of the nodes' snippets, one entry per snippet, in no particular order.
QList<QYSnippet::Ptr> snippetsInCategoryNodes(QYDataCenter& store, const QList<QYCategoryNode::Ptr>& nodes,
                                              bool includeSubfolders);
// Whether any of the nodes, or any node below one of them, has the UUID.
bool folderUUIDInDescendantsOfFolderNodes(const QString& UUID, const QList<QYCategoryNode::Ptr>& nodes);

} // namespace CategorySnippets
