#pragma once

#include "library/QYSnippet.h"

#include <memory>

// One entry of the navigation history: a fragment of a snippet, both held weakly, so that an
// entry whose snippet or fragment has left the library becomes dead. Entries are equal when their
// fragments' UUIDs are; a dead entry equals nothing, not even itself.
class QYHistoryItem {
public:
    using Ptr = std::shared_ptr<QYHistoryItem>;

    QYHistoryItem(const QYSnippet::Ptr& snippet, const QYSnippetPart::Ptr& fragment)
        : m_snippet(snippet), m_fragment(fragment) {}

    QYSnippet::Ptr snippet() const { return m_snippet.lock(); }
    QYSnippetPart::Ptr fragment() const { return m_fragment.lock(); }
    bool isDead() const { return !snippet() || !fragment(); }

    bool isEqual(const QYHistoryItem* other) const {
        const QYSnippetPart::Ptr mine = fragment();
        const QYSnippetPart::Ptr theirs = other ? other->fragment() : nullptr;
        return mine && theirs && mine->UUID() == theirs->UUID();
    }
    size_t hash() const {
        const QYSnippetPart::Ptr part = fragment();
        return part ? qHash(part->UUID()) : 0;
    }
    // A new entry for the same snippet and fragment.
    Ptr copy() const { return std::make_shared<QYHistoryItem>(snippet(), fragment()); }

private:
    std::weak_ptr<QYSnippet> m_snippet;
    std::weak_ptr<QYSnippetPart> m_fragment;
};
