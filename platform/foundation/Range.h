#pragma once

#include <QtGlobal>

namespace platform {

// A run of UTF-16 code units in a text: where it starts and how many units it covers. Offsets and
// lengths exchanged between the editor, the lexers and the caches are all of this kind.
struct Range {
    qsizetype location = 0;
    qsizetype length = 0;

    constexpr qsizetype end() const { return location + length; }
    constexpr bool isEmpty() const { return length == 0; }
    friend constexpr bool operator==(const Range&, const Range&) = default;
};

} // namespace platform
