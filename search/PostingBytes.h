#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Bytes of a list coded as variable-length integers (seven bits a byte, the high bit set on every
// byte but an integer's last), held in the object while they fit in sixteen bytes and on the heap
// beyond. An index holds one such list per term in several documents, most of them short: 24
// bytes and no allocation of their own where a std::vector takes 24 and one more.
class CodedBytes {
public:
    CodedBytes() = default;
    CodedBytes(const CodedBytes&) = delete;
    CodedBytes& operator=(const CodedBytes&) = delete;
    CodedBytes(CodedBytes&& other) noexcept { steal(other); }
    CodedBytes& operator=(CodedBytes&& other) noexcept {
        if (this != &other) {
            release();
            steal(other);
        }
        return *this;
    }
    ~CodedBytes() { release(); }

    std::uint32_t size() const { return m_size; }
    const std::uint8_t* data() const { return m_capacity ? heap() : m_local; }
    std::uint8_t* data() { return m_capacity ? heap() : m_local; }
    // Bytes held beyond the object.
    std::size_t heapBytes() const { return m_capacity; }

    void append(const std::uint8_t* bytes, std::uint32_t length) { replace(m_size, 0, bytes, length); }
    // Puts `length` bytes in place of the `removed` bytes at `at`.
    void replace(std::uint32_t at, std::uint32_t removed, const std::uint8_t* bytes, std::uint32_t length) {
        const std::uint32_t size = m_size - removed + length;
        if (size > room())
            grow(size);
        std::uint8_t* base = data();
        std::memmove(base + at + length, base + at + removed, m_size - at - removed);
        if (length)
            std::memcpy(base + at, bytes, length);
        m_size = size;
    }
    void clear() { release(); }
    // Gives back the room beyond the bytes in use.
    void shrink() {
        if (m_capacity == 0 || m_capacity == m_size)
            return;
        if (m_size <= sizeof(m_local)) {
            std::uint8_t* held = heap();
            std::memcpy(m_local, held, m_size);
            std::free(held);
            m_capacity = 0;
            return;
        }
        reallocate(m_size);
    }

    // The integer at `at`, which moves past it.
    static std::uint32_t read(const std::uint8_t*& at) {
        std::uint32_t value = *at & 0x7F;
        for (unsigned shift = 7; *at++ & 0x80; shift += 7)
            value |= std::uint32_t(*at & 0x7F) << shift;
        return value;
    }
    // Codes `value` into `out` (room for 5 bytes); answers the bytes written.
    static std::uint32_t write(std::uint32_t value, std::uint8_t* out) {
        std::uint32_t length = 0;
        for (; length < 4 && value >= 0x80; ++length) { // 32 bits take five bytes at most
            out[length] = std::uint8_t(value | 0x80);
            value >>= 7;
        }
        out[length++] = std::uint8_t(value);
        return length;
    }

private:
    std::uint32_t room() const { return m_capacity ? m_capacity : std::uint32_t(sizeof(m_local)); }
    std::uint8_t* heap() const {
        std::uint8_t* pointer;
        std::memcpy(&pointer, m_local, sizeof pointer);
        return pointer;
    }
    void grow(std::uint32_t size) {
        const std::uint32_t current = room();
        std::uint32_t grown = current + current / 2;
        if (grown < size)
            grown = size;
        if (m_capacity == 0) {
            auto* held = static_cast<std::uint8_t*>(std::malloc(grown));
            if (!held)
                throw std::bad_alloc();
            std::memcpy(held, m_local, m_size);
            std::memcpy(m_local, &held, sizeof held);
            m_capacity = grown;
        } else {
            reallocate(grown);
        }
    }
    void reallocate(std::uint32_t capacity) {
        auto* held = static_cast<std::uint8_t*>(std::realloc(heap(), capacity));
        if (!held)
            throw std::bad_alloc();
        std::memcpy(m_local, &held, sizeof held);
        m_capacity = capacity;
    }
    void release() {
        if (m_capacity)
            std::free(heap());
        m_capacity = 0;
        m_size = 0;
    }
    void steal(CodedBytes& other) {
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        std::memcpy(m_local, other.m_local, sizeof(m_local));
        other.m_capacity = 0;
        other.m_size = 0;
    }

    std::uint32_t m_size = 0;     // bytes in use
    std::uint32_t m_capacity = 0; // 0: the bytes are in m_local, else a pointer to them is
    std::uint8_t m_local[16] = {};
};

// Ascending 32-bit ids, each coded as the difference to the one before: postings of a library's
// terms are mostly short and their ids close, so a list takes a byte or two an id instead of four.
// Ids are appended at the end only; a list is made anew to renumber or remove.
class PostingBytes {
public:
    bool empty() const { return m_bytes.size() == 0; }
    std::uint32_t last() const { return m_last; }

    // `id` must be higher than every id appended before.
    void append(std::uint32_t id) {
        std::uint8_t coded[5];
        const std::uint32_t length = CodedBytes::write(empty() ? id : id - m_last, coded);
        m_bytes.append(coded, length);
        m_last = id;
    }
    template <class F> void forEach(F&& f) const {
        const std::uint8_t* at = m_bytes.data();
        const std::uint8_t* const end = at + m_bytes.size();
        std::uint32_t id = 0;
        while (at < end) {
            id += CodedBytes::read(at);
            f(id);
        }
    }
    void shrink() { m_bytes.shrink(); }
    const void* address() const { return m_bytes.data(); }
    std::size_t heapBytes() const { return m_bytes.heapBytes(); }

private:
    CodedBytes m_bytes;
    std::uint32_t m_last = 0;
};
