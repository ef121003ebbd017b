/*
 * Decides from raw bytes alone, building no object tree, whether a property list may go on to the
 * parser. checkPropertyListStructure() picks the path by the leading bplist00: binary data has its
 * trailer, its offset table and then the objects reachable from the root validated, while other
 * data is scanned as XML text for array and dict tags. Both paths stop at the first problem and
 * leave its reason behind. binaryPropertyListDates() reads the same binary layout again with few
 * tests of its own, so it must be called only on bytes that the check has accepted.
 */
#include "platform/foundation/PlistStructureCheck.h"

#include <QSet>

#include <cstring>
#include <functional>
#include <vector>

namespace platform {

namespace {

// Works byte by byte, so neither the alignment of p nor the byte order of the machine matters: 01
// 02 gives 0x0102, which is 258. The caller makes sure that size bytes are readable; beyond eight
// of them the leading ones would be shifted out.
quint64 readBigEndian(const uchar* p, int size) {
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The steps build on each other: the trailer's sizes are checked before the offset table is read,
// the offsets before an object is read, and only then does the walk from the root follow
// references. Another order would read at positions not yet compared with the size of the data.
bool checkBinaryPlist(const QByteArray& data, QString* why) {
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const quint64 n = quint64(data.size());
    if (n < 8 + 32) {
        *why = QStringLiteral("binary property list truncated");
        return false;
    }
    const uchar* trailer = bytes + n - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 count = readBigEndian(trailer + 8, 8);
    const quint64 rootIndex = readBigEndian(trailer + 16, 8);
    const quint64 tableOffset = readBigEndian(trailer + 24, 8);
    // The order of these tests matters: n - 32 - tableOffset cannot wrap because tableOffset was
    // compared with n - 32 just before. Dividing by offsetSize instead of multiplying count keeps
    // a huge count from overflowing; with 10 bytes left for the table and 2-byte offsets, a count
    // of 5 passes and 6 fails. A tableOffset of 9 is the least that leaves one object byte after
    // the 8-byte header.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || rootIndex >= count ||
        tableOffset < 9 || tableOffset >= n - 32 || count > (n - 32 - tableOffset) / quint64(offsetSize)) {
        *why = QStringLiteral("binary property list has a damaged trailer");
        return false;
    }

    // By now count cannot exceed the bytes of the table, so this vector and the later ones per
    // object stay in proportion to the data.
    std::vector<quint64> offsets(count);
    for (quint64 i = 0; i < count; ++i) {
        offsets[i] = readBigEndian(bytes + tableOffset + i * quint64(offsetSize), offsetSize);
        // An object starts after the header and before the table, so its marker is readable and
        // pos is at most tableOffset once the marker is consumed.
        if (offsets[i] < 8 || offsets[i] >= tableOffset) {
            *why = QStringLiteral("binary property list has an object outside its bounds");
            return false;
        }
    }

    // Children of a container: the first reference's position and how many references follow.
    struct Children {
        quint64 first = 0;
        quint64 count = 0;
        bool ok = true;
        bool dictionary = false;
    };
    // Checks that an object lies within the object area and answers its references (none for a
    // scalar). libplist checks much of this itself; checking here too costs little.
    auto childrenOf = [&](quint64 index) {
        Children c;
        quint64 pos = offsets[index];
        const uchar marker = bytes[pos++];
        const int kind = marker >> 4;
        const int info = marker & 0x0F;
        // pos never passes tableOffset, so this subtraction cannot wrap, whereas pos + size could
        // for a length near the 64-bit maximum.
        auto fits = [&](quint64 size) { return size <= tableOffset - pos; };
        // A length: the low nibble, or an integer object following the marker when it is 0xF.
        auto readLength = [&](quint64* length) {
            *length = quint64(info);
            if (info != 0x0F)
                return true;
            // The integer's own marker must be 0x10 to 0x13, for 1, 2, 4 or 8 bytes. A string
            // starting 5F 10 14 thus has length 20, and pos ends three bytes into the object, at
            // its first character.
            if (!fits(1) || (bytes[pos] >> 4) != 0x1 || (bytes[pos] & 0x0F) > 3)
                return false;
            const int size = 1 << (bytes[pos] & 0x0F);
            ++pos;
            if (!fits(quint64(size)))
                return false;
            *length = readBigEndian(bytes + pos, size);
            pos += quint64(size);
            return true;
        };
        quint64 length = 0;
        switch (kind) {
        case 0x0: // null, false, true, fill
            c.ok = info == 0x0 || info == 0x8 || info == 0x9 || info == 0xF;
            break;
        case 0x1: // integer of 1, 2, 4, 8 or 16 bytes
            c.ok = info <= 4 && fits(quint64(1) << info);
            break;
        case 0x2: // real of 4 or 8 bytes
            c.ok = (info == 2 || info == 3) && fits(quint64(1) << info);
            break;
        case 0x3: // date
            c.ok = info == 3 && fits(8);
            break;
        case 0x4: // data
        case 0x5: // ASCII string
            c.ok = readLength(&length) && fits(length);
            break;
        case 0x6: // UTF-16 string
            // The length counts 2-byte units; halving the space left avoids the overflow that
            // doubling the length could bring.
            c.ok = readLength(&length) && length <= (tableOffset - pos) / 2;
            break;
        case 0x8: // UID
            // The nibble holds the byte count less one, so 0x80 is followed by one byte and 0x87
            // by eight.
            c.ok = info <= 7 && fits(quint64(info) + 1);
            break;
        case 0xA:   // array
        case 0xC:   // set
        case 0xD: { // dictionary: keys, then values
            const quint64 refs = kind == 0xD ? 2 : 1;
            // The two divisions bound length * refs * refSize without computing it, so c.count
            // cannot overflow either. With 12 bytes left and 2-byte references, a dictionary may
            // have 12 / 2 / 2 = 3 pairs, which makes 6 references.
            c.ok = readLength(&length) && length <= (tableOffset - pos) / quint64(refSize) / refs;
            if (c.ok) {
                c.first = pos;
                c.count = length * refs;
                c.dictionary = kind == 0xD;
            }
            break;
        }
        default:
            // Marker kinds without a case, such as 0x7 or 0xB, are refused rather than passed
            // over.
            c.ok = false;
            break;
        }
        return c;
    };

    // libplist asserts when handing over a dictionary key that holds NUL (and cuts an ASCII one
    // short), so such a key is refused here; strings elsewhere may hold NUL.
    auto keyHoldsNul = [&](quint64 index) {
        // Reads the length without bounds tests, so childrenOf() must have accepted the object
        // first; the walk below sees to that.
        quint64 pos = offsets[index];
        const int kind = bytes[pos] >> 4;
        if (kind != 0x5 && kind != 0x6)
            return false;
        quint64 length = bytes[pos] & 0x0F;
        ++pos;
        if (length == 0x0F) {
            const int size = 1 << (bytes[pos] & 0x0F);
            length = readBigEndian(bytes + pos + 1, size);
            pos += 1 + quint64(size);
        }
        // A UTF-16 unit is NUL only when both its bytes are zero, so 00 41 passes.
        const int unit = kind == 0x6 ? 2 : 1;
        for (quint64 i = 0; i < length; ++i)
            if (readBigEndian(bytes + pos + i * quint64(unit), unit) == 0)
                return true;
        return false;
    };

    // Depth and expanded size of every node, depth-first without recursion. A node met again while
    // it is still open is a cycle.
    enum : uchar { Unseen, Open, Done };
    // These vectors are indexed by object number. An object's results are stored when it becomes
    // Done and read only after that, so an object shared by several containers is walked once.
    std::vector<uchar> state(count, Unseen);
    std::vector<quint32> depth(count, 0);
    std::vector<quint64> expanded(count, 0);
    std::vector<bool> keyChecked(count, false);
    // A real file expands to about one node per reference, and references take at least a byte.
    const quint64 maxExpanded = 16 * n + 65536;

    // One object on the path from the root to the current position. next counts the references
    // already taken up, and expanded starts at 1 for the object itself.
    struct Frame {
        quint64 index;
        Children children;
        quint64 next = 0;
        quint32 depth = 0;
        quint64 expanded = 1;
    };
    std::vector<Frame> stack;
    auto open = [&](quint64 index) -> bool {
        Children c = childrenOf(index);
        if (!c.ok) {
            *why = QStringLiteral("binary property list has a damaged object");
            return false;
        }
        // The stack holds the chain of objects still open, and scalars take a frame too: 511
        // arrays inside one another with an integer in the innermost fill all 512 places.
        if (stack.size() >= size_t(kMaxPlistDepth)) {
            *why = QStringLiteral("property list nested too deeply");
            return false;
        }
        state[index] = Open;
        stack.push_back(Frame{index, c});
        return true;
    };
    if (!open(rootIndex))
        return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.children.count) {
            const quint64 child =
                readBigEndian(bytes + frame.children.first + frame.next * quint64(refSize), refSize);
            // Advanced before the child is opened: the push in open() may move the frames and
            // leave this reference dangling, and the frame must resume with the next child once it
            // is on top again.
            ++frame.next;
            if (child >= count) {
                *why = QStringLiteral("binary property list refers to a missing object");
                return false;
            }
            // Keys come first in a dictionary; each key object is looked at once. Objects met
            // before were checked to fit when opened; new ones are checked here first.
            const bool isKey = frame.children.dictionary && frame.next <= frame.children.count / 2;
            // next already counts the current reference, so in a dictionary of 3 pairs (count 6)
            // next is 1 to 3 for the keys and 4 to 6 for the values.
            if (isKey && !keyChecked[child]) {
                keyChecked[child] = true;
                if (state[child] == Unseen && !childrenOf(child).ok) {
                    *why = QStringLiteral("binary property list has a damaged object");
                    return false;
                }
                if (keyHoldsNul(child)) {
                    *why = QStringLiteral("property list has a dictionary key holding a NUL character");
                    return false;
                }
            }
            if (state[child] == Open) {
                *why = QStringLiteral("binary property list contains itself");
                return false;
            }
            if (state[child] == Unseen) {
                if (!open(child))
                    return false;
                // The child's size is added when the child is popped, not here, so one reference
                // is not counted twice.
                continue;
            }
            frame.depth = std::max(frame.depth, depth[child]);
            // A finished object is not walked again, but a further reference adds its whole size,
            // as a copy would. Above a leaf of 1, containers that each name the next one twice
            // count 3, 7, 15 and so on; for 1000 bytes the limit is 81536, which the sixteenth
            // such container passes with 131071. Both terms are within the limit before the
            // addition, so the sum cannot wrap.
            frame.expanded += expanded[child];
            if (frame.expanded > maxExpanded) {
                *why = QStringLiteral("binary property list expands too much");
                return false;
            }
            continue;
        }
        // Copied because pop_back() destroys the frame that the reference points to.
        const Frame done = frame;
        stack.pop_back();
        state[done.index] = Done;
        depth[done.index] = done.depth + 1;
        expanded[done.index] = done.expanded;
        if (!stack.empty()) {
            Frame& parent = stack.back();
            parent.depth = std::max(parent.depth, depth[done.index]);
            parent.expanded += done.expanded;
            if (parent.expanded > maxExpanded) {
                *why = QStringLiteral("binary property list expands too much");
                return false;
            }
        }
    }
    return true;
}

// XML: counts the nesting of <array> and <dict> and insists on well-formed tags for them, skipping
// comments, CDATA, processing instructions and declarations.
bool checkXmlPlist(const QByteArray& data, QString* why) {
    const char* p = data.constData();
    const qsizetype n = data.size();
    std::vector<bool> open; // true: dict, false: array
    auto skipPast = [&](qsizetype from, const char* end) {
        // An unterminated section swallows the rest of the data: the answer is then n, which ends
        // the scan.
        const qsizetype at = data.indexOf(end, from);
        return at < 0 ? n : at + qsizetype(std::strlen(end));
    };
    auto isNameChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    qsizetype i = 0;
    while ((i = data.indexOf('<', i)) >= 0) {
        const QByteArray rest = QByteArray::fromRawData(p + i, n - i);
        // Comments and CDATA are tested before plain declarations, whose shorter prefix matches
        // them as well and would end the skip at the first closing bracket inside them.
        if (rest.startsWith("<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (rest.startsWith("<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (rest.startsWith("<?")) {
            i = skipPast(i + 2, "?>");
        } else if (rest.startsWith("<!")) {
            i = skipPast(i + 2, ">");
        } else {
            const bool closing = rest.startsWith("</");
            qsizetype j = i + (closing ? 2 : 1);
            const qsizetype nameStart = j;
            while (j < n && isNameChar(p[j]))
                ++j;
            const QByteArray name = QByteArray::fromRawData(p + nameStart, j - nameStart);
            if (name == "array" || name == "dict") {
                while (j < n && (p[j] == ' ' || p[j] == '\t' || p[j] == '\r' || p[j] == '\n'))
                    ++j;
                const bool selfClosing = !closing && j + 1 < n && p[j] == '/' && p[j + 1] == '>';
                // Only blanks may stand between the name and the end of the tag. A dict tag with
                // an attribute is refused, and so is a closing tag that ends in a slash.
                if (!selfClosing && (j >= n || p[j] != '>')) {
                    *why = QStringLiteral("malformed XML property list");
                    return false;
                }
                const bool isDict = name == "dict";
                if (closing) {
                    // A closing tag must match the innermost open element, so an array closed by a
                    // dict tag is refused, as is a closing tag with nothing open.
                    if (open.empty() || open.back() != isDict) {
                        *why = QStringLiteral("malformed XML property list");
                        return false;
                    }
                    open.pop_back();
                } else if (!selfClosing) {
                    open.push_back(isDict);
                    // Tested after the push: 512 open elements pass and the 513th is refused.
                    // Self-closing ones hold nothing and are not counted.
                    if (open.size() > size_t(kMaxPlistDepth)) {
                        *why = QStringLiteral("property list nested too deeply");
                        return false;
                    }
                }
            }
            // j is at least one past the opening bracket, so the scan moves on even when no name
            // follows.
            i = j;
        }
        if (i >= n)
            break;
    }
    return true;
}

} // namespace

QList<double> binaryPropertyListDates(const QByteArray& data) {
    QList<double> dates;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const quint64 n = quint64(data.size());
    if (n < 8 + 32 || !data.startsWith("bplist00"))
        return dates;
    const uchar* trailer = bytes + n - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 count = readBigEndian(trailer + 8, 8);
    const quint64 tableOffset = readBigEndian(trailer + 24, 8);
    auto offsetOf = [&](quint64 index) {
        return readBigEndian(bytes + tableOffset + index * quint64(offsetSize), offsetSize);
    };
    // The check has bounded the depth and every size read here.
    std::function<void(quint64, int)> walk = [&](quint64 index, int depth) {
        if (index >= count || depth > kMaxPlistDepth)
            return;
        quint64 pos = offsetOf(index);
        const int kind = bytes[pos] >> 4;
        if (kind == 0x3) {
            // The 8 bytes are the bit pattern of a double. Assembling them into an integer puts
            // them in the machine's order, and memcpy() then reinterprets the bits without the
            // undefined behaviour of a pointer cast.
            const quint64 raw = readBigEndian(bytes + pos + 1, 8);
            double seconds = 0;
            std::memcpy(&seconds, &raw, sizeof seconds);
            dates.append(seconds);
            return;
        }
        if (kind != 0xA && kind != 0xC && kind != 0xD)
            return;
        quint64 length = bytes[pos] & 0x0F;
        ++pos;
        if (length == 0x0F) {
            const int size = 1 << (bytes[pos] & 0x0F);
            length = readBigEndian(bytes + pos + 1, size);
            pos += 1 + quint64(size);
        }
        const quint64 first = kind == 0xD ? length : 0; // a dictionary's values follow its keys
        // With 3 pairs the keys are references 0 to 2 and this reads 3 to 5. A date object
        // referenced from two places is appended twice.
        for (quint64 i = 0; i < length; ++i)
            walk(readBigEndian(bytes + pos + (first + i) * quint64(refSize), refSize), depth + 1);
    };
    walk(readBigEndian(trailer + 16, 8), 0);
    return dates;
}

// why may be null; the helpers write their reason without testing the pointer, so they get a local
// string then. They write only when refusing, so a true answer leaves why untouched. Data without
// the exact bplist00 start, empty data included, goes to the XML scan, which accepts text that has
// no array or dict tag.
bool checkPropertyListStructure(const QByteArray& data, QString* why) {
    QString ignored;
    QString* reason = why ? why : &ignored;
    return data.startsWith("bplist00") ? checkBinaryPlist(data, reason) : checkXmlPlist(data, reason);
}

} // namespace platform
