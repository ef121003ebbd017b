#pragma once

#include "editor/HighlightToken.h"

#include <QList>

#include <utility>

// The token sink of one highlight call: the bridge appends the tokens that passed its bounds
// checks, in the order the lexer gave them, and the highlighter reads them afterwards.
class TokenCollector {
public:
    // Appends one token without checking it. `type` is UTF-8 text.
    void addTokenWithLocation(qint32 location, qint32 length, const char* type);
    void addTokenWithLocation(qint32 location, qint32 length, const QString& type) {
        m_tokens.append(HighlightToken{location, length, type});
    }

    const QList<HighlightToken>& tokens() const { return m_tokens; }
    QList<HighlightToken> takeTokens() { return std::exchange(m_tokens, {}); }

private:
    friend class QYPythonKit;
    QList<HighlightToken> m_tokens;
};

// The highlighter's name for the same sink.
using TokenBridge = TokenCollector;
