#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

// A table from object addresses to integers for lists of 100,000 rows: open addressing with
// linear probing in two flat arrays, so that building it costs no allocation per entry and a
// look-up reads one or two cache lines. Entries are never removed.
class PointerIndex {
public:
    static constexpr qsizetype None = -1;

    explicit PointerIndex(qsizetype expected = 0) { reset(expected); }

    // Empties the table, sized for `expected` entries (it grows beyond that as needed).
    void reset(qsizetype expected) {
        size_t capacity = 16;
        while (capacity < 2 * size_t(expected)) // at most half full: short probes
            capacity <<= 1;
        m_keys.assign(capacity, nullptr);
        m_values.resize(capacity);
        m_count = 0;
        m_hasNull = false;
        setCapacity(capacity);
    }

    qsizetype size() const { return m_count + (m_hasNull ? 1 : 0); }

    // The value stored for the key, or None.
    qsizetype value(const void* key) const {
        if (!key)
            return m_hasNull ? m_nullValue : None;
        for (size_t at = slotOf(key);; at = (at + 1) & m_mask) {
            if (m_keys[at] == key)
                return m_values[at];
            if (!m_keys[at])
                return None;
        }
    }
    bool contains(const void* key) const { return value(key) != None; }

    // Stores the value for a new key and answers None; for a known key answers its value and
    // changes nothing.
    qsizetype insert(const void* key, qsizetype value) {
        qsizetype* stored = findOrAdd(key, value);
        return stored ? *stored : None;
    }
    // Stores the value for the key, new or known.
    void assign(const void* key, qsizetype value) {
        if (qsizetype* stored = findOrAdd(key, value))
            *stored = value;
    }

private:
    size_t slotOf(const void* key) const {
        // The high bits of the product depend on every bit of the address.
        return size_t(quint64(quintptr(key)) * 0x9E3779B97F4A7C15ull >> m_shift);
    }
    void setCapacity(size_t capacity) {
        m_mask = capacity - 1;
        m_shift = 64;
        for (size_t c = capacity; c > 1; c >>= 1)
            --m_shift;
    }
    // The stored value of a known key; nullptr when the key was added with `value`.
    qsizetype* findOrAdd(const void* key, qsizetype value) {
        if (!key) {
            if (m_hasNull)
                return &m_nullValue;
            m_hasNull = true;
            m_nullValue = value;
            return nullptr;
        }
        if (size_t(m_count + 1) * 2 > m_keys.size())
            grow();
        for (size_t at = slotOf(key);; at = (at + 1) & m_mask) {
            if (m_keys[at] == key)
                return &m_values[at];
            if (!m_keys[at]) {
                m_keys[at] = key;
                m_values[at] = value;
                ++m_count;
                return nullptr;
            }
        }
    }
    void grow() {
        std::vector<const void*> keys(m_keys.size() * 2, nullptr);
        std::vector<qsizetype> values(keys.size());
        keys.swap(m_keys);
        values.swap(m_values);
        setCapacity(m_keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            if (!keys[i])
                continue;
            size_t at = slotOf(keys[i]);
            while (m_keys[at])
                at = (at + 1) & m_mask;
            m_keys[at] = keys[i];
            m_values[at] = values[i];
        }
    }

    std::vector<const void*> m_keys; // nullptr: a free place
    std::vector<qsizetype> m_values;
    size_t m_mask = 0;
    int m_shift = 64;
    qsizetype m_count = 0;
    bool m_hasNull = false;
    qsizetype m_nullValue = None;
};
