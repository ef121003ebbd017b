/*
 * Looks up and stores lexer tokens and Markdown HTML by identifier, so unchanged text need not be
 * lexed or converted again. A lookup hashes the text it is given, then compares that digest with
 * the stored one under the store's shared lock and copies the result out. A store call builds the
 * whole entry first and then swaps it in through `update`, which also schedules the save. Both
 * paths reach their store through an accessor that makes it on first call, so using one cache
 * doesn't read the other's file.
 */
#include "editor/Cache/SourceEditorSharedCache.h"

#include <QCryptographicHash>

#include <mutex>

struct SourceEditorSharedCache::Impl {
    SourceEditorCacheStoreOptions options;
    std::once_flag syntaxOnce;
    std::once_flag markdownOnce;
    std::unique_ptr<SourceEditorCacheStore<PBSyntaxCache>> syntax;
    std::unique_ptr<SourceEditorCacheStore<PBMarkdownCache>> markdown;
};

SourceEditorSharedCache& SourceEditorSharedCache::shared() {
    // Never torn down: saves may still be pending when the process ends.
    static SourceEditorSharedCache* cache = new SourceEditorSharedCache;
    return *cache;
}

SourceEditorSharedCache::SourceEditorSharedCache(SourceEditorCacheStoreOptions options)
    : d(std::make_unique<Impl>()) {
    // Kept because the stores are made later; each then takes its own copy of these options.
    d->options = std::move(options);
}

SourceEditorSharedCache::~SourceEditorSharedCache() = default;

SourceEditorCacheStore<PBSyntaxCache>& SourceEditorSharedCache::syntaxCache() {
    // Threads racing for the first use wait here until one of them has made the store, so the
    // dereference below never meets a null pointer. If making it throws, the flag stays unset and
    // the next call tries again.
    std::call_once(d->syntaxOnce, [this] {
        d->syntax =
            std::make_unique<SourceEditorCacheStore<PBSyntaxCache>>(QStringLiteral("syntax"), d->options);
    });
    return *d->syntax;
}

SourceEditorCacheStore<PBMarkdownCache>& SourceEditorSharedCache::markdownCache() {
    std::call_once(d->markdownOnce, [this] {
        d->markdown =
            std::make_unique<SourceEditorCacheStore<PBMarkdownCache>>(QStringLiteral("markdown"), d->options);
    });
    return *d->markdown;
}

std::string SourceEditorSharedCache::markdownDigest(const QString& string) {
    return QCryptographicHash::hash(string.toUtf8(), QCryptographicHash::Md5).toHex().toStdString();
}

// The hash part always has 32 characters, so the lexer name appended to it cannot blur into it.
// The same text under two lexers gives two digests that differ only after the hash.
std::string SourceEditorSharedCache::syntaxDigest(const QString& string, const QString& lexer) {
    return markdownDigest(string) + lexer.toStdString();
}

std::optional<QList<HighlightToken>>
SourceEditorSharedCache::cachedSyntaxTokens(const QString& cacheIdentifier, const QString& string,
                                            const QString& lexer) {
    const std::string key = cacheIdentifier.toStdString();
    const std::string digest = syntaxDigest(string, lexer);
    std::optional<QList<HighlightToken>> result;
    syntaxCache().read([&](const PBSyntaxCache& cache) {
        const auto it = cache.entries().find(key);
        // An entry without tokens counts as a miss, so text that lexes to nothing is lexed again
        // each time.
        if (it == cache.entries().end() || it->second.digest() != digest || it->second.tokens().empty())
            return;
        QList<HighlightToken> tokens;
        tokens.reserve(it->second.tokens_size());
        // Types repeat through a text; consecutive equal ones share one string.
        QString type;
        std::string lastType;
        for (const PBSyntaxCacheToken& token : it->second.tokens()) {
            // `lastType` starts empty, so a first token with an empty type would look like a
            // repeat; the null check makes it go through the conversion too.
            if (token.type() != lastType || type.isNull()) {
                lastType = token.type();
                type = QString::fromStdString(lastType);
            }
            tokens.append(HighlightToken{token.location(), token.length(), type});
        }
        result = std::move(tokens);
    });
    return result;
}

void SourceEditorSharedCache::storeSyntaxTokens(const QList<HighlightToken>& tokens,
                                                const QString& cacheIdentifier, const QString& string,
                                                const QString& lexer) {
    // Hashing and string conversion happen before `update`, which keeps the exclusive lock short
    // for waiting readers.
    PBSyntaxCacheEntry entry;
    entry.set_digest(syntaxDigest(string, lexer));
    entry.mutable_tokens()->Reserve(int(tokens.size()));
    for (const HighlightToken& token : tokens) {
        PBSyntaxCacheToken* stored = entry.add_tokens();
        stored->set_location(token.location);
        stored->set_length(token.length);
        stored->set_type(token.type.toStdString());
    }
    const std::string key = cacheIdentifier.toStdString();
    // The identifier keeps one entry: a new one replaces the old digest and tokens together, so
    // they cannot get out of step.
    syntaxCache().update([&](PBSyntaxCache& cache) { (*cache.mutable_entries())[key] = std::move(entry); });
}

std::optional<QString> SourceEditorSharedCache::cachedMarkdownHTML(const QString& cacheIdentifier,
                                                                   const QString& string) {
    const std::string key = cacheIdentifier.toStdString();
    const std::string digest = markdownDigest(string);
    std::optional<QString> result;
    markdownCache().read([&](const PBMarkdownCache& cache) {
        const auto it = cache.entries().find(key);
        if (it == cache.entries().end() || it->second.digest() != digest || it->second.html().empty())
            return;
        // Copied while the lock is held, since the message may change as soon as `read` returns.
        result = QString::fromStdString(it->second.html());
    });
    return result;
}

void SourceEditorSharedCache::storeMarkdownHTML(const QString& html, const QString& cacheIdentifier,
                                                const QString& string) {
    PBMarkdownCacheEntry entry;
    entry.set_digest(markdownDigest(string));
    entry.set_html(html.toStdString());
    const std::string key = cacheIdentifier.toStdString();
    markdownCache().update(
        [&](PBMarkdownCache& cache) { (*cache.mutable_entries())[key] = std::move(entry); });
}

void SourceEditorSharedCache::evictEntries(const QSet<QString>& knownFragmentUUIDs) {
    syntaxCache().compact(knownFragmentUUIDs);
    markdownCache().compact(knownFragmentUUIDs);
}
