#pragma once

#include "library/QYCategoryNode.h"
#include "library/QYSnippet.h"
#include "library/QYTag.h"

#include <QList>

#include <memory>

// What the search engine and the count index read of the open library. The program's one is the
// library store; tests hand in a library of their own. Every call is made on the main thread.
class SearchLibrary {
public:
    virtual ~SearchLibrary() = default;

    // Whether a library is loaded.
    virtual bool hasValidLibrary() const = 0;
    // Every snippet, in library order.
    virtual QList<QYSnippet::Ptr> snippets() const = 0;
    // Every tag of the library.
    virtual QList<QYTag::Ptr> tags() const = 0;
    // The root folder nodes, each with its subtree.
    virtual QList<QYCategoryNode::Ptr> rootFolderNodes() const = 0;

    // The library store of the process (never created from here).
    static std::shared_ptr<SearchLibrary> dataCenter();
};
