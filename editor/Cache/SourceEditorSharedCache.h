#pragma once

#include "editor/Cache/SourceEditorCacheStore.h"
#include "editor/HighlightToken.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <string>

// The process's two persistent editor caches and the lookups of their users: the syntax cache
// (the tokens of the last full lexing pass of each fragment, for the highlighter) and the
// Markdown cache (the HTML of each fragment's last conversion, for the preview). Entries are
// keyed by the fragment's UUID string and tied to their text by an MD5 digest, so a changed
// text, or for tokens another lexer, simply misses.
//
// Safe to use from any thread. Each store is made, and its file read, on first use.
class SourceEditorSharedCache {
public:
    static SourceEditorSharedCache& shared();

    // A separate pair of stores (tests); `shared()` uses the default options.
    explicit SourceEditorSharedCache(SourceEditorCacheStoreOptions options = SourceEditorCacheStoreOptions());
    ~SourceEditorSharedCache();
    SourceEditorSharedCache(const SourceEditorSharedCache&) = delete;
    SourceEditorSharedCache& operator=(const SourceEditorSharedCache&) = delete;

    SourceEditorCacheStore<PBSyntaxCache>& syntaxCache();
    SourceEditorCacheStore<PBMarkdownCache>& markdownCache();

    // The tokens stored for `string` lexed by `lexer` under the identifier, in stored order;
    // nothing when there is no entry, its digest differs or it holds no tokens.
    std::optional<QList<HighlightToken>> cachedSyntaxTokens(const QString& cacheIdentifier,
                                                            const QString& string, const QString& lexer);
    // Replaces the identifier's entry with these tokens of `string` lexed by `lexer`.
    void storeSyntaxTokens(const QList<HighlightToken>& tokens, const QString& cacheIdentifier,
                           const QString& string, const QString& lexer);
    // The HTML stored for the Markdown `string` under the identifier; nothing when there is no
    // entry, its digest differs or its HTML is empty.
    std::optional<QString> cachedMarkdownHTML(const QString& cacheIdentifier, const QString& string);
    // Replaces the identifier's entry with this HTML (an empty one is kept but never returned).
    void storeMarkdownHTML(const QString& html, const QString& cacheIdentifier, const QString& string);

    // The launch clean-up: removes, from the syntax store and then the Markdown store, every
    // entry of a fragment that no longer exists. A store that lost entries saves later.
    void evictEntries(const QSet<QString>& knownFragmentUUIDs);

    // Lower-case hexadecimal MD5 of the UTF-8 text, followed by the lexer name.
    static std::string syntaxDigest(const QString& string, const QString& lexer);
    // Lower-case hexadecimal MD5 of the UTF-8 text.
    static std::string markdownDigest(const QString& string);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
