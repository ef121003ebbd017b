#include "QuilleryKit/Categories/StringQuilleryKit.h"

#include "platform/foundation/UUIDText.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>

platform::Range fullRange(const QString& string) {
    return {0, string.size()};
}

std::optional<QString> validSelfOrNil(const QString& string) {
    // QChar::isSpace covers the separators of every kind plus tab, line feed, vertical tab, form
    // feed, carriage return and next line: the whitespace-and-newline set.
    for (const QChar c : string) {
        if (!c.isSpace())
            return string;
    }
    return std::nullopt;
}

QString stringCappedAtLength(const QString& string, qsizetype length) {
    length = std::max<qsizetype>(length, 0);
    return string.size() > length ? string.left(length) : string;
}

bool fastMD5EqualsToString(const QString& string, const QString& other) {
    if (string.size() != other.size())
        return false;
    return md5String(string) == md5String(other);
}

QString localizedQuoted(const QString& string) {
    return QLocale().quoteString(string, QLocale::StandardQuotation);
}

OutstandingCharacterCount countOutstandingClosingCharacter(const QString& string, QChar closing,
                                                           QChar opening) {
    OutstandingCharacterCount result;
    for (const QChar c : string) {
        // The opening test comes first so that a character that both opens and closes (a quote
        // mark) always opens.
        if (c == opening) {
            ++result.unclosedOpenings;
        } else if (c == closing) {
            if (result.unclosedOpenings == 0)
                ++result.unmatchedClosings;
            else
                --result.unclosedOpenings;
        }
    }
    return result;
}

qsizetype indentUnitsInRange(const QString& string, platform::Range range, qsizetype tabSize) {
    if (!hasRange(string, range))
        return 0;
    tabSize = std::max<qsizetype>(tabSize, 1);
    qsizetype width = 0;
    for (qsizetype i = range.location; i < range.end(); ++i) {
        const QChar c = string.at(i);
        if (c == u' ')
            width += 1;
        else if (c == u'\t')
            width += tabSize - width % tabSize;
        else
            break;
    }
    return width;
}

qsizetype countOccurrencesOfString(const QString& string, const QString& needle) {
    if (needle.isEmpty())
        return 0;
    qsizetype count = 0;
    qsizetype from = 0;
    while ((from = string.indexOf(needle, from, Qt::CaseSensitive)) >= 0) {
        ++count;
        from += needle.size();
    }
    return count;
}

bool hasRange(const QString& string, platform::Range range) {
    // Written so that no sum can overflow, however large the parts.
    return range.location >= 0 && range.length >= 0 && range.location <= string.size() &&
           range.length <= string.size() - range.location;
}

qsizetype composedCharacterCount(const QString& string) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString md5String(const QString& string) {
    return QString::fromLatin1(QCryptographicHash::hash(string.toUtf8(), QCryptographicHash::Md5).toHex());
}

QStringList hexStrings(const QByteArray& digest) {
    QStringList pieces;
    pieces.reserve(digest.size());
    for (const char byte : digest)
        pieces.append(QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0')));
    return pieces;
}

QString URLEncodedString(const QString& string) {
    // toPercentEncoding keeps the unreserved characters; the rest of the platform's path set is
    // added here. That set leaves out ";", the old path-parameter separator, so it is encoded.
    static const QByteArray pathCharacters = QByteArrayLiteral("!$&'()*+,=:@/");
    return QString::fromLatin1(QUrl::toPercentEncoding(string, pathCharacters));
}

std::optional<QString> URLDecodedString(const QString& string) {
    if (!string.contains(u'%'))
        return string;
    // The decoded bytes are collected as UTF-8 and checked as a whole, so that an escaped
    // sequence may spell one character across several "%XX" groups.
    QByteArray bytes;
    bytes.reserve(string.size());
    qsizetype plainStart = 0;
    for (qsizetype i = 0; i < string.size(); ++i) {
        if (string.at(i) != u'%')
            continue;
        bytes += QStringView(string).mid(plainStart, i - plainStart).toUtf8();
        if (i + 2 >= string.size())
            return std::nullopt;
        const int high = platform::hexDigitValue(string.at(i + 1).unicode());
        const int low = platform::hexDigitValue(string.at(i + 2).unicode());
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
        plainStart = i + 1;
    }
    bytes += QStringView(string).mid(plainStart).toUtf8();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString XMLEscapedString(const QString& string) {
    QString escaped = string;
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'"', QStringLiteral("&quot;"));
    escaped.replace(u'\'', QStringLiteral("&apos;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    return escaped;
}

QString decamelized(const QString& string) {
    QString result;
    result.reserve(string.size() + 8);
    const QList<uint> scalars = string.toUcs4();
    for (const uint scalar : scalars) {
        const char32_t c = char32_t(scalar);
        if (QChar::isUpper(c)) {
            result += u' ';
            // The full lower-case mapping, which may take more than one character.
            result += QString::fromUcs4(&c, 1).toLower();
        } else {
            result += QString::fromUcs4(&c, 1);
        }
    }
    if (result.isEmpty())
        return result;
    const qsizetype firstLength = result.at(0).isHighSurrogate() && result.size() > 1 ? 2 : 1;
    const char32_t first = QStringView(result).left(firstLength).toUcs4().value(0);
    const char32_t title = QChar::toTitleCase(first);
    return QString::fromUcs4(&title, 1) + result.mid(firstLength);
}
