#pragma once

#include "library/QYSnippet.h"

#include <QList>

// Passes over every snippet of a large library read a few fields of each snippet object, which
// lie far apart in memory: asking for the object a few places ahead lets those reads overlap.
namespace SnippetPrefetch {

constexpr qsizetype Distance = 8;

// A snippet made by std::make_shared (as the library makes them) has its shared counts just before
// it: asks for them with the intent to write, as copying a handle to the snippet does.
inline void counts(const void* snippet) {
#if defined(__GNUC__) || defined(__clang__)
    if (snippet)
        __builtin_prefetch(static_cast<const char*>(snippet) - sizeof(void*), 1);
#else
    Q_UNUSED(snippet);
#endif
}

inline void ahead(const QList<QYSnippet::Ptr>& snippets, qsizetype index) {
#if defined(__GNUC__) || defined(__clang__)
    if (index + Distance < snippets.size()) {
        const char* object = reinterpret_cast<const char*>(snippets.at(index + Distance).get());
        for (size_t offset = 0; offset < sizeof(QYSnippet); offset += 64)
            __builtin_prefetch(object + offset);
        counts(object);
    }
#else
    Q_UNUSED(snippets);
    Q_UNUSED(index);
#endif
}

} // namespace SnippetPrefetch
