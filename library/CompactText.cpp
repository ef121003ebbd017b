#include "library/CompactText.h"

#include <QStringDecoder>

#include <cstring>

namespace {

bool isAscii(const char* bytes, qsizetype size) {
    qsizetype index = 0;
    // Eight bytes at a time: no byte of an ASCII text has its top bit set.
    for (; index + 8 <= size; index += 8) {
        quint64 word;
        std::memcpy(&word, bytes + index, sizeof word);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; index < size; ++index) {
        if (uchar(bytes[index]) & 0x80)
            return false;
    }
    return true;
}

bool fitsLatin1(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            return false;
    }
    return true;
}

} // namespace

CompactText::CompactText(const QString& text) {
    if (text.isNull())
        return;
    if (fitsLatin1(text)) {
        m_bytes = text.toLatin1();
        m_kind = Kind::Latin1;
    } else if (QStringView(text).isValidUtf16()) {
        m_bytes = text.toUtf8();
        m_kind = Kind::Utf8;
    } else {
        m_bytes = QByteArray(reinterpret_cast<const char*>(text.utf16()),
                             text.size() * qsizetype(sizeof(char16_t)));
        m_kind = Kind::Utf16;
    }
    if (m_bytes.isNull())
        m_bytes = QByteArray("", 0);
}

CompactText CompactText::fromArchivedUtf8(const QByteArray& utf8) {
    CompactText result;
    if (isAscii(utf8.constData(), utf8.size())) {
        result.m_bytes = utf8.isNull() ? QByteArray("", 0) : utf8;
        result.m_kind = Kind::Latin1;
        return result;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return CompactText(QString(QLatin1String("")));
    return CompactText(text.isNull() ? QString(QLatin1String("")) : text);
}

QString CompactText::toString() const {
    switch (m_kind) {
    case Kind::Null:
        return QString();
    case Kind::Latin1:
        if (m_bytes.isEmpty())
            return QString(QLatin1String(""));
        return QString::fromLatin1(m_bytes);
    case Kind::Utf8:
        return QString::fromUtf8(m_bytes);
    case Kind::Utf16:
        return QString(reinterpret_cast<const QChar*>(m_bytes.constData()),
                       m_bytes.size() / qsizetype(sizeof(char16_t)));
    }
    return QString();
}

void CompactText::appendTo(QString& out) const {
    switch (m_kind) {
    case Kind::Null:
        return;
    case Kind::Latin1:
        out.append(QLatin1String(m_bytes.constData(), m_bytes.size()));
        return;
    case Kind::Utf8:
        out.append(QString::fromUtf8(m_bytes));
        return;
    case Kind::Utf16:
        out.append(reinterpret_cast<const QChar*>(m_bytes.constData()),
                   m_bytes.size() / qsizetype(sizeof(char16_t)));
        return;
    }
}

QByteArray CompactText::toUtf8() const {
    if (m_kind == Kind::Utf8 || (m_kind == Kind::Latin1 && isAscii(m_bytes.constData(), m_bytes.size())))
        return m_bytes;
    return toString().toUtf8();
}

bool CompactText::equalsModelString(const QString& text) const {
    if (isNull() || text.isNull())
        return false;
    if (m_kind == Kind::Latin1)
        return QLatin1StringView(m_bytes) == text;
    return toString() == text;
}
