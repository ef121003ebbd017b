/*
 * Converts UUID text to 16 packed bytes and back. Both directions walk the 36 character positions,
 * treat the hyphen positions alike, and count nibbles apart from characters, so hyphens never
 * shift the pairing of digits.
 */
#include "platform/foundation/UUIDText.h"

namespace platform {

namespace {

bool isHyphenAt(int index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

} // namespace

int hexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

bool packUUIDText(QStringView text, unsigned char* bytes, bool& lower) {
    if (text.size() < UUIDTextLength)
        return false;
    bool upperSeen = false;
    bool lowerSeen = false;
    int nibble = 0;
    for (int index = 0; index < UUIDTextLength; ++index) {
        const char16_t c = text[index].unicode();
        if (isHyphenAt(index)) {
            if (c != u'-')
                return false;
            continue;
        }
        const int value = hexDigitValue(c);
        if (value < 0)
            return false;
        upperSeen = upperSeen || (c >= u'A' && c <= u'F');
        lowerSeen = lowerSeen || (c >= u'a' && c <= u'f');
        // The high digit assigns the byte and the low digit is or-ed in, so the buffer needs no
        // clearing: "3F" gives 0x30, then 0x3F. A later false return can leave it partly filled.
        if (nibble % 2 == 0)
            bytes[nibble / 2] = static_cast<unsigned char>(value << 4);
        else
            bytes[nibble / 2] |= static_cast<unsigned char>(value);
        ++nibble;
    }
    // One flag cannot describe mixed case, so such text is refused. Text with no letters gives
    // `lower` false.
    if (upperSeen && lowerSeen)
        return false;
    lower = lowerSeen;
    return true;
}

void formatUUIDText(const unsigned char* bytes, bool lower, char16_t* out) {
    const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    int nibble = 0;
    for (int index = 0; index < UUIDTextLength; ++index) {
        if (isHyphenAt(index)) {
            out[index] = u'-';
            continue;
        }
        const unsigned char byte = bytes[nibble / 2];
        out[index] = char16_t(digits[nibble % 2 == 0 ? byte >> 4 : byte & 0xF]);
        ++nibble;
    }
}

} // namespace platform
