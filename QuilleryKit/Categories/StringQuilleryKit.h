#pragma once

#include "platform/foundation/Range.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>

// Text helpers used all over the program. Lengths, locations and ranges count UTF-16 code units,
// the unit QString is made of. All of them are pure functions of their arguments and may be
// called on any thread.

// Location 0, the length of the text.
platform::Range fullRange(const QString& string);

// The text itself, untrimmed, when something other than whitespace and newlines remains after
// trimming both ends; otherwise nothing.
std::optional<QString> validSelfOrNil(const QString& string);

// The first `length` code units when the text is longer, else the text. Nothing is appended, and
// a cap may split a surrogate pair. A negative length counts as 0.
QString stringCappedAtLength(const QString& string, qsizetype length);

// False at once when the lengths differ; otherwise whether the MD5 digests of both texts match.
bool fastMD5EqualsToString(const QString& string, const QString& other);

// The text between the current locale's opening and closing quotation marks.
QString localizedQuoted(const QString& string);

// How far a text is from balancing a pair of brackets.
struct OutstandingCharacterCount {
    qsizetype unmatchedClosings = 0; // closing characters with no opening before them
    qsizetype unclosedOpenings = 0;  // opening characters still waiting for their closing one
    friend bool operator==(const OutstandingCharacterCount&, const OutstandingCharacterCount&) = default;
};
// Scans the whole text once. When the two characters are the same (a quote mark), every
// occurrence counts as an opening.
OutstandingCharacterCount countOutstandingClosingCharacter(const QString& string, QChar closing,
                                                           QChar opening);

// The width of the spaces and tabs that start the range, a tab advancing to the next multiple of
// the tab size; 0 when the range does not lie within the text. A tab size below 1 counts as 1.
qsizetype indentUnitsInRange(const QString& string, platform::Range range, qsizetype tabSize);

// Non-overlapping literal occurrences of the needle, found left to right; 0 for an empty needle.
qsizetype countOccurrencesOfString(const QString& string, const QString& needle);

// Whether the range lies within the text: location and length not negative, end at most the
// length.
bool hasRange(const QString& string, platform::Range range);

// User-perceived characters (extended grapheme clusters), not code units.
qsizetype composedCharacterCount(const QString& string);

// The MD5 digest of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
QString md5String(const QString& string);

// A finished digest as its bytes in order, each as two lower-case hexadecimal digits.
QStringList hexStrings(const QByteArray& digest);

// Percent-encodes, as UTF-8 bytes, every character outside the platform's set of characters
// allowed in a URL path: what stays is the unreserved set (ASCII letters, digits, "-._~") and
// "!$&'()*+,=:@/". A space, ";", "?", "#" and "%" are encoded.
QString URLEncodedString(const QString& string);

// Removes percent-encoding; nothing when a "%" is not followed by two hexadecimal digits or the
// decoded bytes are not UTF-8. A plus sign stays a plus sign.
std::optional<QString> URLDecodedString(const QString& string);

// Escapes the five XML special characters, the ampersand first, so an entity already in the text
// has its ampersand escaped again.
QString XMLEscapedString(const QString& string);

// Turns a camel-case name into a label: every upper-case letter becomes a space and its
// lower-case form, then the first character is capitalised ("allowsSidebarVibrancy" becomes
// "Allows sidebar vibrancy").
QString decamelized(const QString& string);
