#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>

class TextDictionary;

// A text held in as few bytes as it allows, turned into a QString when asked: Latin-1 bytes when
// every character fits in one (most code), else UTF-8, else (a text with lone surrogates, which
// UTF-8 cannot carry) its UTF-16 code units as they are. Those bytes are kept compressed with a
// dictionary trained on the library's own texts when that saves memory (see TextDictionary),
// else as they are. Whatever goes in comes out unchanged, a null string as null and an empty one
// as empty.
//
// A library holds its fragments' text in this form: the same text as QString takes twice the
// bytes of ASCII, and most of a library is its text. A CompactText is one pointer; copies share
// one immutable block, from any thread.
class CompactText {
public:
    enum class Kind : unsigned char { Null, Latin1, Utf8, Utf16 };

    CompactText() = default;
    // Compressed with the dictionary in use on this thread (TextDictionary::Use), else with the
    // current one (TextDictionary::setCurrent), when that saves memory.
    explicit CompactText(const QString& text);
    // Bytes of UTF-8 as a keyed archive stores a text: decoded as the archive reader does (a
    // leading byte-order mark is dropped), and invalid UTF-8 reads as the empty text. Compressed
    // as the constructor above does.
    static CompactText fromArchivedUtf8(const QByteArray& utf8);

    // This text compressed as a new one would be (itself when that saves nothing or it already is).
    CompactText compressed() const;

    CompactText(const CompactText& other) noexcept : m_block(other.m_block) { retain(); }
    CompactText(CompactText&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    CompactText& operator=(const CompactText& other) noexcept {
        CompactText copy(other);
        std::swap(m_block, copy.m_block);
        return *this;
    }
    CompactText& operator=(CompactText&& other) noexcept {
        std::swap(m_block, other.m_block);
        return *this;
    }
    ~CompactText() { release(); }

    QString toString() const;
    // Appends the text to `out` without an intermediate QString where the bytes allow.
    void appendTo(QString& out) const;
    // At least as many UTF-16 units as the text has (exact unless it is held as UTF-8). Reads no
    // compressed bytes beyond their first few.
    qsizetype utf16SizeBound() const;
    // The text as UTF-8 (null for a null text).
    QByteArray toUtf8() const;
    bool isNull() const { return m_block == nullptr; }
    // Whether the text is empty (or null), without reading it.
    bool isEmpty() const;
    // Whether this text equals `text` the way the model compares strings: a null text equals
    // nothing, not even another null one.
    bool equalsModelString(const QString& text) const;
    // The same holds for two compact texts (without widening either when their bytes agree).
    bool equalsModelText(const CompactText& other) const;
    // The bytes held, compressed or not (for measuring).
    qsizetype byteSize() const;
    Kind kind() const;
    bool isCompressed() const;

    struct Block; // the held bytes and what they are (CompactText.cpp)

private:
    void retain() const;
    void release();
    static CompactText make(const char* bytes, qsizetype size, Kind kind);
    static bool decompressInto(const Block& block, char* out, size_t capacity);
    template <typename Use>
    decltype(auto) withPlainBytes(Use&& use) const;

    Block* m_block = nullptr;
};

// A dictionary of recurring pieces of a library's texts, trained from a sample of them, with
// which those texts compress to a fraction of their size one by one (a text of a few hundred
// bytes alone compresses to almost nothing). Immutable once made and shared by the texts that use
// it: it lives as long as the last of them (or its last other holder).
class TextDictionary {
public:
    // A counted reference.
    class Ref {
    public:
        Ref() = default;
        explicit Ref(TextDictionary* dictionary) : m_dictionary(dictionary) {
            if (m_dictionary)
                m_dictionary->retain();
        }
        Ref(const Ref& other) : Ref(other.m_dictionary) {}
        Ref(Ref&& other) noexcept : m_dictionary(other.m_dictionary) { other.m_dictionary = nullptr; }
        Ref& operator=(Ref other) noexcept {
            std::swap(m_dictionary, other.m_dictionary);
            return *this;
        }
        ~Ref() {
            if (m_dictionary)
                m_dictionary->release();
        }
        TextDictionary* get() const { return m_dictionary; }
        explicit operator bool() const { return m_dictionary != nullptr; }

    private:
        TextDictionary* m_dictionary = nullptr;
    };

    // A dictionary trained on `samples` (texts as they will be held: see CompactText), or null
    // when they are too few or too small to train one worth having.
    static Ref train(const QList<QByteArray>& samples);
    // Texts this short are kept as they are without trying.
    static constexpr qsizetype MinCompressedSize = 24;
    // The sample a training wants (bytes of text): more costs time and gains little.
    static constexpr qsizetype SampleBytes = 768 * 1024;
    // Less than this is not worth a dictionary.
    static constexpr qsizetype MinSampleBytes = 32 * 1024;

    // The dictionary new texts are compressed with on every thread that has no Use of its own:
    // the last library read sets it (null: keep new texts as they are).
    static void setCurrent(Ref dictionary);
    static Ref current();

    // While alive, texts made on this thread use `dictionary` (null: none), not the current one.
    class Use {
    public:
        explicit Use(Ref dictionary);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        Ref m_previous;
        bool m_previousSet;
    };

    qsizetype size() const;

private:
    friend class CompactText;
    struct Impl;
    explicit TextDictionary(Impl* impl) : m_impl(impl) {}
    ~TextDictionary();
    void retain() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void release();

    Impl* m_impl;
    std::atomic<std::uint32_t> m_references{0};
};
