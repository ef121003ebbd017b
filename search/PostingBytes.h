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
    std::uint32_t size() const { return m_bytes.size(); }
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

// Lists of ascending ids, each known by a number below 2^31 (kNoList: no list yet) that stays
// the same until the lists are packed anew. Packed lists lie one after another in one buffer,
// each as the count of its bytes then its ids coded as in PostingBytes, and a list's number is
// where it starts: no object, no table of starts, no allocation of its own, which for the
// hundreds of thousands of short lists of a large index is most of what they would take. A list
// of ids so close together that a bit for each id of its span takes fewer bytes (the few terms
// in most documents) is packed as those bits instead. A list that grows after the packing goes
// on in a small growable side table, read after its packed part, and so does a list made since;
// the next packing takes them in.
class PostingLists {
public:
    static constexpr std::uint32_t kNoList = 0xFFFFFFFFu;

    // Appends `id`, higher than every id of the list, to the list (kNoList: a new one); answers
    // the list's number, which changes when the list moves to the side table.
    std::uint32_t append(std::uint32_t list, std::uint32_t id) {
        if (list != kNoList && (list & kSide)) {
            m_side[list & ~kSide].tail.append(id);
            return list;
        }
        m_side.push_back(SideList{PostingBytes(), list});
        m_side.back().tail.append(id);
        return kSide | std::uint32_t(m_side.size() - 1);
    }

    template <class F> void forEach(std::uint32_t list, F&& f) const {
        if (!(list & kSide)) {
            forEachPacked(list, f);
            return;
        }
        const SideList& side = m_side[list & ~kSide];
        if (side.packed != kNoList)
            forEachPacked(side.packed, f);
        side.tail.forEach(f);
    }

    // The bytes the list's ids take coded one after another (a byte or two each), for a rough
    // count of them.
    std::size_t byteSize(std::uint32_t list) const {
        if (!(list & kSide))
            return packedSize(list);
        const SideList& side = m_side[list & ~kSide];
        return (side.packed != kNoList ? packedSize(side.packed) : 0) + side.tail.size();
    }
    // Where the list is read first, for the processor to fetch ahead.
    const void* address(std::uint32_t list) const {
        return list & kSide ? static_cast<const void*>(&m_side[list & ~kSide]) : &m_packed[list];
    }

    // Packs the list of `from` into this store's buffer, after the lists packed before; answers
    // its number here.
    std::uint32_t pack(const PostingLists& from, std::uint32_t list) {
        // A packed list, and a list made since the packing, are copied as they stand.
        if (!(list & kSide)) {
            const std::uint8_t* at = &from.m_packed[list];
            const std::uint32_t header = CodedBytes::read(at);
            if (const std::uint32_t start = packBytes(at, header >> 1, header & 1); start != kNoList)
                return start;
        } else if (const SideList& side = from.m_side[list & ~kSide];
                   side.packed == kNoList && side.tail.size() < kBitmapLeast) {
            const auto* bytes = static_cast<const std::uint8_t*>(side.tail.address());
            if (const std::uint32_t start = packBytes(bytes, side.tail.size()); start != kNoList)
                return start;
        }
        m_ids.clear();
        from.forEach(list, [this](std::uint32_t id) { m_ids.push_back(id); });
        return pack(m_ids);
    }
    // Packs a list of the ids given (ascending, at least one); answers its number.
    std::uint32_t pack(const std::vector<std::uint32_t>& ids) {
        std::vector<std::uint8_t>& coded = m_coded;
        coded.clear();
        std::uint8_t bytes[5];
        std::uint32_t previous = 0;
        for (const std::uint32_t id : ids) {
            coded.insert(coded.end(), bytes, bytes + CodedBytes::write(id - previous, bytes));
            previous = id;
        }
        const std::uint8_t* packing = coded.data();
        auto size = std::uint32_t(coded.size());
        bool bitmap = false;
        if (size >= kBitmapLeast) {
            // The first id and the count, then a bit for each id from the first to the last.
            std::uint8_t head[10];
            std::uint32_t headSize = CodedBytes::write(ids.front(), head);
            headSize += CodedBytes::write(std::uint32_t(ids.size()), head + headSize);
            const std::size_t bitmapSize = headSize + (std::size_t(ids.back() - ids.front()) / 8 + 1);
            if (bitmapSize < size) {
                std::vector<std::uint8_t>& bits = m_bits;
                bits.assign(bitmapSize, 0);
                std::memcpy(bits.data(), head, headSize);
                for (const std::uint32_t id : ids) {
                    const std::uint32_t bit = id - ids.front();
                    bits[headSize + bit / 8] |= std::uint8_t(1u << (bit % 8));
                }
                packing = bits.data();
                size = std::uint32_t(bitmapSize);
                bitmap = true;
            }
        }
        if (const std::uint32_t start = packBytes(packing, size, bitmap); start != kNoList)
            return start;
        // Numbers of packed lists are their starts, below kSide: beyond, the list stays aside.
        std::uint32_t list = kNoList;
        for (const std::uint32_t id : ids)
            list = append(list, id);
        return list;
    }
    void reserve(std::size_t bytes) { m_packed.reserve(bytes); }
    // Gives back the room beyond what the lists use.
    void shrink() {
        m_packed.shrink_to_fit();
        m_side.shrink_to_fit();
        for (SideList& side : m_side)
            side.tail.shrink();
        std::vector<std::uint32_t>().swap(m_ids);
        std::vector<std::uint8_t>().swap(m_coded);
        std::vector<std::uint8_t>().swap(m_bits);
    }
    // The bytes of the packed lists, and whether lists were made or grown since.
    std::size_t packedBytes() const { return m_packed.size(); }
    bool hasSideLists() const { return !m_side.empty(); }
    // At most the bytes that packing all the lists takes.
    std::size_t bytesToPack() const {
        std::size_t bytes = m_packed.size();
        for (const SideList& side : m_side)
            bytes += side.tail.size() + 5;
        return bytes;
    }

    std::size_t memoryUsage() const {
        std::size_t bytes = m_packed.capacity() + m_side.capacity() * sizeof(SideList) +
                            (m_ids.capacity() * sizeof(std::uint32_t)) + m_coded.capacity() + m_bits.capacity();
        for (const SideList& side : m_side)
            bytes += side.tail.heapBytes();
        return bytes;
    }

private:
    static constexpr std::uint32_t kSide = 0x40000000u;

    // A list coded in fewer bytes is kept so: bits would take about as many.
    static constexpr std::uint32_t kBitmapLeast = 64;

    // Packs a list of coded ids, the first whole (or a list's bits); answers its start, kNoList
    // when the buffer cannot take it. The low bit of the byte count tells bits.
    std::uint32_t packBytes(const std::uint8_t* coded, std::uint32_t size, bool bitmap = false) {
        if (size >= kSide)
            return kNoList;
        std::uint8_t length[5];
        const std::uint32_t lengthSize = CodedBytes::write(size << 1 | std::uint32_t(bitmap), length);
        if (m_packed.size() + lengthSize + size > kSide)
            return kNoList;
        const auto start = std::uint32_t(m_packed.size());
        m_packed.insert(m_packed.end(), length, length + lengthSize);
        m_packed.insert(m_packed.end(), coded, coded + size);
        return start;
    }
    std::uint32_t packedSize(std::uint32_t list) const {
        const std::uint8_t* at = &m_packed[list];
        const std::uint32_t header = CodedBytes::read(at);
        if (header & 1) {
            CodedBytes::read(at);
            return CodedBytes::read(at); // most ids of a list kept as bits take a byte coded
        }
        return header >> 1;
    }
    template <class F> void forEachPacked(std::uint32_t list, F& f) const {
        const std::uint8_t* at = &m_packed[list];
        const std::uint32_t header = CodedBytes::read(at);
        const std::uint8_t* const end = at + (header >> 1);
        if (header & 1) {
            std::uint32_t id = CodedBytes::read(at);
            CodedBytes::read(at);
            for (; end - at >= 8; at += 8, id += 64) {
                std::uint64_t word = 0;
                for (int k = 7; k >= 0; --k)
                    word = word << 8 | at[k];
                for (; word; word &= word - 1)
                    f(id + std::uint32_t(__builtin_ctzll(word)));
            }
            for (; at < end; ++at, id += 8) {
                for (unsigned bits = *at; bits; bits &= bits - 1)
                    f(id + std::uint32_t(__builtin_ctz(bits)));
            }
            return;
        }
        std::uint32_t id = 0;
        while (at < end) {
            id += CodedBytes::read(at);
            f(id);
        }
    }

    // A list grown or made since the packing: its packed part (kNoList for none), then the ids
    // added since.
    struct SideList {
        PostingBytes tail;
        std::uint32_t packed = kNoList;
    };
    std::vector<std::uint8_t> m_packed;
    std::vector<SideList> m_side;
    // Room reused while packing.
    std::vector<std::uint32_t> m_ids;
    std::vector<std::uint8_t> m_coded;
    std::vector<std::uint8_t> m_bits;
};
