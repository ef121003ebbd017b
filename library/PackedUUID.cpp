#include "library/PackedUUID.h"

#include <QHashFunctions>

namespace {

constexpr qsizetype UUIDLength = 36;

bool isHyphenPosition(qsizetype index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

} // namespace

PackedUUID::PackedUUID(const QString& text) {
    if (text.isNull())
        return;
    bool upper = false;
    bool lower = false;
    bool packable = text.size() == UUIDLength;
    quint64 words[2] = {0, 0};
    int digit = 0;
    for (qsizetype index = 0; packable && index < UUIDLength; ++index) {
        const char16_t c = text.at(index).unicode();
        if (isHyphenPosition(index)) {
            packable = c == u'-';
            continue;
        }
        unsigned value;
        if (c >= u'0' && c <= u'9') {
            value = c - u'0';
        } else if (c >= u'A' && c <= u'F') {
            value = c - u'A' + 10;
            upper = true;
        } else if (c >= u'a' && c <= u'f') {
            value = c - u'a' + 10;
            lower = true;
        } else {
            packable = false;
            break;
        }
        words[digit / 16] = (words[digit / 16] << 4) | value;
        ++digit;
    }
    if (packable && !(upper && lower)) {
        m_high = words[0];
        m_low = words[1];
        m_other = lower ? Lower : Upper;
    } else {
        m_other = reinterpret_cast<quintptr>(new QString(text));
    }
}

PackedUUID::PackedUUID(const PackedUUID& other)
    : m_high(other.m_high), m_low(other.m_low), m_other(other.m_other) {
    if (m_other != NullText && !isPacked())
        m_other = reinterpret_cast<quintptr>(new QString(*other.text()));
}

PackedUUID::PackedUUID(PackedUUID&& other) noexcept
    : m_high(other.m_high), m_low(other.m_low), m_other(other.m_other) {
    other.m_other = NullText;
}

PackedUUID& PackedUUID::operator=(const PackedUUID& other) {
    if (this != &other) {
        PackedUUID copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PackedUUID& PackedUUID::operator=(PackedUUID&& other) noexcept {
    if (this != &other) {
        release();
        m_high = other.m_high;
        m_low = other.m_low;
        m_other = other.m_other;
        other.m_other = NullText;
    }
    return *this;
}

PackedUUID::~PackedUUID() {
    release();
}

void PackedUUID::release() {
    if (m_other != NullText && !isPacked())
        delete text();
    m_other = NullText;
}

QString PackedUUID::toString() const {
    if (m_other == NullText)
        return QString();
    if (!isPacked())
        return *text();
    const char* digits = m_other == Lower ? "0123456789abcdef" : "0123456789ABCDEF";
    QString result(UUIDLength, Qt::Uninitialized);
    QChar* out = result.data();
    int digit = 0;
    for (qsizetype index = 0; index < UUIDLength; ++index) {
        if (isHyphenPosition(index)) {
            out[index] = QLatin1Char('-');
            continue;
        }
        const quint64 word = digit < 16 ? m_high : m_low;
        const int shift = 4 * (15 - digit % 16);
        out[index] = QLatin1Char(digits[(word >> shift) & 0xf]);
        ++digit;
    }
    return result;
}

bool PackedUUID::operator==(const PackedUUID& other) const {
    if (isPacked() || other.isPacked())
        return m_other == other.m_other && m_high == other.m_high && m_low == other.m_low;
    const QString none;
    return (m_other == NullText ? none : *text()) == (other.m_other == NullText ? none : *other.text());
}

size_t PackedUUID::hash(size_t seed) const {
    if (m_other == NullText)
        return qHash(QString(), seed);
    if (!isPacked())
        return qHash(*text(), seed);
    return qHashMulti(seed, m_high, m_low, m_other);
}
