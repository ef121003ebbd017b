#pragma once

#include "platform/foundation/Range.h"

#include <QCache>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <mutex>
#include <optional>

// Finds the fenced code blocks of a Markdown text: from the opening fence line to the end of the
// closing fence. The highlighter marks each block as one run of the Markdown token-type layer, so
// an edit inside a block widens its pass to the whole block.
//
// Results are kept per text (by the text's MD5), at most 1000 of them. Safe on any thread.
class MarkdownCodeBlockMatcher {
public:
    static MarkdownCodeBlockMatcher& shared();

    // Fenced blocks, matched at line starts: three or four backticks (maybe indented), the info
    // text, the body, and the same fence again.
    static const QRegularExpression& regex();

    // The ranges of the text's blocks in order, from the cache or by matching (then cached).
    QList<platform::Range> codeBlockRanges(const QString& string);

    // The cache under the text's MD5 (lower-case hexadecimal).
    std::optional<QList<platform::Range>> cachedRanges(const QString& key) const;
    void storeRanges(const QString& key, const QList<platform::Range>& ranges);

private:
    mutable std::mutex m_mutex;
    QCache<QString, QList<platform::Range>> m_cache{1000};
};
