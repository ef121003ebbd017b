#pragma once

#include <QByteArray>
#include <QString>

// A text held in as few bytes as it allows, turned into a QString when asked: Latin-1 bytes when
// every character fits in one (most code), else UTF-8, else (a text with lone surrogates, which
// UTF-8 cannot carry) its UTF-16 code units as they are. Whatever goes in comes out unchanged,
// a null string as null and an empty one as empty.
//
// A library holds its fragments' text in this form: the same text as QString takes twice the
// bytes of ASCII, and most of a library is its text. Copies share the bytes.
class CompactText {
public:
    enum class Kind : unsigned char { Null, Latin1, Utf8, Utf16 };

    CompactText() = default;
    explicit CompactText(const QString& text);
    // Bytes of UTF-8 as a keyed archive stores a text: decoded as the archive reader does (a
    // leading byte-order mark is dropped), and invalid UTF-8 reads as the empty text. Pure ASCII
    // bytes are kept as they are, without a copy.
    static CompactText fromArchivedUtf8(const QByteArray& utf8);

    QString toString() const;
    // Appends the text to `out` without an intermediate QString where the bytes allow.
    void appendTo(QString& out) const;
    // At least as many UTF-16 units as the text has (exact unless it is held as UTF-8).
    qsizetype utf16SizeBound() const {
        return m_kind == Kind::Utf16 ? m_bytes.size() / qsizetype(sizeof(char16_t)) : m_bytes.size();
    }
    // The text as UTF-8 (null for a null text).
    QByteArray toUtf8() const;
    bool isNull() const { return m_kind == Kind::Null; }
    // Whether this text equals `text` the way the model compares strings: a null text equals
    // nothing, not even another null one.
    bool equalsModelString(const QString& text) const;
    // The bytes held (for measuring).
    qsizetype byteSize() const { return m_bytes.size(); }

    // The text as its bytes and their kind, for holders that keep the two apart (a fragment keeps
    // the kinds of both its texts in a few bits), and back.
    const QByteArray& bytes() const { return m_bytes; }
    Kind kind() const { return m_kind; }
    static CompactText fromParts(QByteArray bytes, Kind kind) {
        CompactText text;
        text.m_bytes = std::move(bytes);
        text.m_kind = kind;
        return text;
    }

private:
    QByteArray m_bytes;
    Kind m_kind = Kind::Null;
};
