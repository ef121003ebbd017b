/*
 * Keeps a set of slot numbers in 64-bit words, where slot s is bit s % 64 of word s / 64. Bits
 * past the size in the last word are kept zero, because count, isEmpty and forEach read whole
 * words and would otherwise report slots that do not exist.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

// A set of small non-negative integers (document slots) as a bit vector.
class SlotSet {
public:
    SlotSet() = default;
    explicit SlotSet(std::size_t size, bool filled = false)
        : m_size(size), m_words((size + 63) / 64, filled ? ~std::uint64_t(0) : 0) {
        if (filled)
            trimTail();
    }

    std::size_t size() const { return m_size; }
    void resize(std::size_t size) {
        m_size = size;
        m_words.resize((size + 63) / 64, 0);
        // Shrinking from 70 to 65 keeps both words, so slots 65 to 69 must be cleared here or a
        // later growth would bring them back.
        trimTail();
    }

    bool contains(std::size_t slot) const {
        return slot < m_size && (m_words[slot >> 6] >> (slot & 63)) & 1u;
    }
    // The slot must be below the size: unlike contains, this does not check it.
    void insert(std::size_t slot) { m_words[slot >> 6] |= std::uint64_t(1) << (slot & 63); }
    void remove(std::size_t slot) { m_words[slot >> 6] &= ~(std::uint64_t(1) << (slot & 63)); }

    // Keeps only the slots also in `other` (which must have the same size).
    void intersect(const SlotSet& other) {
        for (std::size_t i = 0; i < m_words.size(); ++i)
            m_words[i] &= other.m_words[i];
    }

    std::size_t count() const {
        std::size_t n = 0;
        for (const std::uint64_t word : m_words)
            n += std::size_t(std::popcount(word));
        return n;
    }
    bool isEmpty() const {
        for (const std::uint64_t word : m_words) {
            if (word)
                return false;
        }
        return true;
    }

    // Calls f(slot) for each slot in ascending order.
    template <class F> void forEach(F&& f) const {
        for (std::size_t i = 0; i < m_words.size(); ++i) {
            std::uint64_t word = m_words[i];
            while (word) {
                const int bit = std::countr_zero(word);
                f(i * 64 + std::size_t(bit));
                // Clears the lowest set bit: 0b1010 becomes 0b1000.
                word &= word - 1;
            }
        }
    }

private:
    void trimTail() {
        if (m_size % 64 && !m_words.empty())
            m_words.back() &= (std::uint64_t(1) << (m_size % 64)) - 1;
    }

    std::size_t m_size = 0;
    std::vector<std::uint64_t> m_words;
};
