#pragma once

#include <QString>

#include <cstddef>

// A UUID's text held in 16 bytes when it has the usual form (36 characters, hexadecimal digits in
// groups of 8-4-4-4-12 joined by hyphens, letters all upper or all lower case), else the text as
// given. toString() gives back exactly the text that went in, a null string as null.
//
// A fragment holds its own UUID this way: as a QString the text takes 96 bytes of heap besides
// the 24 in the object, and a library has one per fragment.
class PackedUUID {
public:
    PackedUUID() = default;
    explicit PackedUUID(const QString& text);
    PackedUUID(const PackedUUID& other);
    PackedUUID(PackedUUID&& other) noexcept;
    PackedUUID& operator=(const PackedUUID& other);
    PackedUUID& operator=(PackedUUID&& other) noexcept;
    ~PackedUUID();

    QString toString() const;
    // Equal exactly when the texts are equal as QStrings (a null text equals an empty one).
    bool operator==(const PackedUUID& other) const;
    bool operator!=(const PackedUUID& other) const { return !(*this == other); }
    size_t hash(size_t seed = 0) const;

private:
    // m_other: NullText, or Upper/Lower for 16 packed bytes in those letters, else a QString of
    // the text (allocated, never null).
    enum : quintptr { NullText = 0, Upper = 1, Lower = 2 };
    bool isPacked() const { return m_other == Upper || m_other == Lower; }
    const QString* text() const { return reinterpret_cast<const QString*>(m_other); }
    void release();

    unsigned char m_bytes[16] = {};
    quintptr m_other = NullText;
};
