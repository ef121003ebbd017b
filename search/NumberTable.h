#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Finds a number (a slot, a document id) by a key that its owner keeps with the number anyway
// (a UUID, a URL, a snippet): open addressing with linear probing over the numbers alone, four
// bytes a place and at most three quarters full, where a hash keyed by copies of the keys takes
// some 30 bytes an entry besides them. A library index holds one such map per key for every
// snippet.
//
// The table never sees a key: each call brings the hash of the one it asks for, and what it
// needs to know of the numbers held (their keys' hashes when it grows, whether one's key is the
// asked one).
class NumberTable {
public:
    std::size_t size() const { return m_count; }

    // The first number held whose key `matches` takes, among those filed under `hash`.
    template <class Matches> std::optional<std::uint32_t> find(std::size_t hash, Matches&& matches) const {
        if (m_places.empty())
            return std::nullopt;
        const std::size_t mask = m_places.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const std::uint32_t entry = m_places[at];
            if (entry == 0)
                return std::nullopt;
            if (matches(entry - 1))
                return entry - 1;
        }
    }

    // Files `number` under `hash`; `hashOf(n)` gives the hash of every number held, for growing.
    template <class HashOf> void insert(std::uint32_t number, std::size_t hash, HashOf&& hashOf) {
        if ((m_count + 1) * 4 > m_places.size() * 3)
            rehash(placesFor(m_count + 1), hashOf);
        place(number, hash);
        ++m_count;
    }

    // Takes `number`, filed under `hash`, out (nothing when it is not held).
    template <class HashOf> void erase(std::uint32_t number, std::size_t hash, HashOf&& hashOf) {
        if (m_places.empty())
            return;
        const std::size_t mask = m_places.size() - 1;
        std::size_t at = hash & mask;
        while (m_places[at] != number + 1) {
            if (m_places[at] == 0)
                return;
            at = (at + 1) & mask;
        }
        // The entries after it that probed past it move back, so that no search stops short.
        for (std::size_t next = (at + 1) & mask; m_places[next] != 0; next = (next + 1) & mask) {
            const std::size_t home = hashOf(m_places[next] - 1) & mask;
            // The entry may fill the hole unless its home lies after the hole (cyclically) and at
            // or before its place.
            const bool stays = at <= next ? (home > at && home <= next) : (home > at || home <= next);
            if (!stays) {
                m_places[at] = m_places[next];
                at = next;
            }
        }
        m_places[at] = 0;
        --m_count;
    }

    // Empties the table, sized for `count` numbers to come.
    void reset(std::size_t count) {
        std::vector<std::uint32_t>(count ? placesFor(count) : 0, 0).swap(m_places);
        m_count = 0;
    }

    std::size_t memoryUsage() const { return m_places.capacity() * sizeof(std::uint32_t); }

private:
    static std::size_t placesFor(std::size_t count) {
        std::size_t places = 16;
        while (count * 4 > places * 3)
            places *= 2;
        return places;
    }
    template <class HashOf> void rehash(std::size_t places, HashOf&& hashOf) {
        std::vector<std::uint32_t> old(places, 0);
        old.swap(m_places);
        for (const std::uint32_t entry : old) {
            if (entry != 0)
                place(entry - 1, hashOf(entry - 1));
        }
    }
    void place(std::uint32_t number, std::size_t hash) {
        const std::size_t mask = m_places.size() - 1;
        std::size_t at = hash & mask;
        while (m_places[at] != 0)
            at = (at + 1) & mask;
        m_places[at] = number + 1;
    }

    std::vector<std::uint32_t> m_places; // number + 1; 0 for an empty place
    std::size_t m_count = 0;
};
