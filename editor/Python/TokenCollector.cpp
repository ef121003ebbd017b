/*
 * Decodes a UTF-8 type name and appends the token to the list.
 */
#include "editor/Python/TokenCollector.h"

void TokenCollector::addTokenWithLocation(qint32 location, qint32 length, const char* type) {
    m_tokens.append(HighlightToken{location, length, QString::fromUtf8(type)});
}
