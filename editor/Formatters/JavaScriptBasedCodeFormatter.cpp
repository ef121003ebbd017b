#include "editor/Formatters/JavaScriptBasedCodeFormatter.h"

namespace {

void appendUnicodeEscape(QString& out, char16_t unit) {
    static const char hex[] = "0123456789abcdef";
    out += QLatin1String("\\u");
    for (int shift = 12; shift >= 0; shift -= 4)
        out += QLatin1Char(hex[(unit >> shift) & 0xF]);
}

} // namespace

QString jsonEscapedStringLiteral(const QString& text) {
    // Written by hand rather than through a JSON serialiser: a serialiser goes through UTF-8 and
    // would turn a lone surrogate into U+FFFD (or fail), and the text must reach the script
    // exactly. Lone surrogates are written as \uXXXX, which a script reads back unchanged.
    QString out;
    out.reserve(text.size() + text.size() / 8 + 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        switch (c) {
        case u'"': out += QLatin1String("\\\""); continue;
        case u'\\': out += QLatin1String("\\\\"); continue;
        case u'\b': out += QLatin1String("\\b"); continue;
        case u'\f': out += QLatin1String("\\f"); continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        default: break;
        }
        if (c < 0x20) {
            appendUnicodeEscape(out, c);
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                out += QChar(c);
                out += text.at(++i);
            } else {
                appendUnicodeEscape(out, c);
            }
        } else if (QChar::isLowSurrogate(c)) {
            appendUnicodeEscape(out, c);
        } else {
            out += QChar(c);
        }
    }
    return out;
}
