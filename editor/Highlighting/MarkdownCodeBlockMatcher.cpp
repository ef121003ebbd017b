/*
 * Finds fenced blocks with one regular expression and keeps the resulting ranges in a
 * mutex-guarded cache keyed by the text's MD5. The lock is not held while matching, so two threads
 * may both match a new text; the later insert replaces an equal entry.
 */
#include "editor/Highlighting/MarkdownCodeBlockMatcher.h"

#include "QuilleryKit/Categories/StringQuilleryKit.h"

MarkdownCodeBlockMatcher& MarkdownCodeBlockMatcher::shared() {
    static MarkdownCodeBlockMatcher* matcher = new MarkdownCodeBlockMatcher;
    return *matcher;
}

const QRegularExpression& MarkdownCodeBlockMatcher::regex() {
    // Group 2 holds the indentation and backticks, and the closing line must repeat both, with
    // extra indentation allowed. A fence that is never closed gives no match. The text
    // "```\na\n```" gives location 0, length 9.
    static const QRegularExpression expression(
        QStringLiteral("^(([ \\t]*`{3,4})([^\\n]*)([\\s\\S]+?)(^[ \\t]*\\2))"),
        QRegularExpression::MultilineOption);
    return expression;
}

std::optional<QList<platform::Range>> MarkdownCodeBlockMatcher::cachedRanges(const QString& key) const {
    std::lock_guard lock(m_mutex);
    // Copied under the lock, because a later insert may evict and delete the cached list. A text
    // without blocks is a hit with an empty list.
    if (const QList<platform::Range>* ranges = m_cache.object(key))
        return *ranges;
    return std::nullopt;
}

void MarkdownCodeBlockMatcher::storeRanges(const QString& key, const QList<platform::Range>& ranges) {
    std::lock_guard lock(m_mutex);
    m_cache.insert(key, new QList<platform::Range>(ranges));
}

QList<platform::Range> MarkdownCodeBlockMatcher::codeBlockRanges(const QString& string) {
    const QString key = md5String(string);
    if (std::optional<QList<platform::Range>> cached = cachedRanges(key))
        return *cached;
    QList<platform::Range> ranges;
    QRegularExpressionMatchIterator matches = regex().globalMatch(string);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        ranges.append(platform::Range{match.capturedStart(0), match.capturedLength(0)});
    }
    storeRanges(key, ranges);
    return ranges;
}
