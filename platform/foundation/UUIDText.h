#pragma once

#include <QStringView>

namespace platform {

// The value of one hexadecimal digit of either case, or -1.
int hexDigitValue(char16_t c);

// The usual text of a UUID: 36 characters, hexadecimal digits in groups of 8-4-4-4-12 joined by
// hyphens.
inline constexpr int UUIDTextLength = 36;

// Packs the UUID text at the start of `text` into 16 bytes (its 32 digits in order, two to a
// byte). Its letters must all be of one case, which `lower` tells, so that formatUUIDText makes
// the same text again. False when `text` does not start with such a UUID.
bool packUUIDText(QStringView text, unsigned char* bytes, bool& lower);

// Writes the UUIDTextLength characters of the UUID packed in `bytes`, letters in `lower` or
// upper case, to `out`.
void formatUUIDText(const unsigned char* bytes, bool lower, char16_t* out);

} // namespace platform
