/*
 * Stores a UUID text as 16 bytes plus a tag, or as an owned QString when it does not pack. m_other
 * is both tag and pointer: 0, 1 and 2 are tags, and any other value is the address of a QString
 * this object must delete. Constructors, assignments and release() keep that ownership with one
 * object.
 */
#include "library/PackedUUID.h"

#include "platform/foundation/UUIDText.h"

#include <QHashFunctions>

#include <cstring>

PackedUUID::PackedUUID(const QString& text) {
    if (text.isNull())
        return;
    bool lower = false;
    if (text.size() == platform::UUIDTextLength && platform::packUUIDText(text, m_bytes, lower))
        m_other = lower ? Lower : Upper;
    else
        m_other = reinterpret_cast<quintptr>(new QString(text));
}

PackedUUID::PackedUUID(const PackedUUID& other) : m_other(other.m_other) {
    std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
    // Unpacked text gets a QString of its own; copying the pointer would make two objects delete
    // the same one.
    if (m_other != NullText && !isPacked())
        m_other = reinterpret_cast<quintptr>(new QString(*other.text()));
}

PackedUUID::PackedUUID(PackedUUID&& other) noexcept : m_other(other.m_other) {
    std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
    other.m_other = NullText;
}

PackedUUID& PackedUUID::operator=(const PackedUUID& other) {
    if (this != &other) {
        // The copy is made first, so a failed allocation leaves this object unchanged.
        PackedUUID copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PackedUUID& PackedUUID::operator=(PackedUUID&& other) noexcept {
    if (this != &other) {
        release();
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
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
    QString result(platform::UUIDTextLength, Qt::Uninitialized);
    platform::formatUUIDText(m_bytes, m_other == Lower, reinterpret_cast<char16_t*>(result.data()));
    return result;
}

bool PackedUUID::operator==(const PackedUUID& other) const {
    // A text that can be packed is packed on construction, so a packed and an unpacked value
    // differ. The tag is compared too, as the same digits in upper and lower case are different
    // texts.
    if (isPacked() || other.isPacked())
        return m_other == other.m_other && std::memcmp(m_bytes, other.m_bytes, sizeof m_bytes) == 0;
    const QString none;
    return (m_other == NullText ? none : *text()) == (other.m_other == NullText ? none : *other.text());
}

size_t PackedUUID::hash(size_t seed) const {
    // Hashed like an empty string, because operator== treats the two as equal.
    if (m_other == NullText)
        return qHash(QString(), seed);
    if (!isPacked())
        return qHash(*text(), seed);
    return qHashMulti(seed, qHashBits(m_bytes, sizeof m_bytes), m_other);
}
