#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The checks the fuzz targets run on one input, shared by the libFuzzer executables (fuzz/targets)
// and by the test that replays every saved input of tests/fixtures/fuzz in the ordinary build.
//
// Each check feeds the input to one reader of outside input and, where a writer exists, writes
// what was read and reads it again. It answers an empty string when the input passed, otherwise
// what went wrong; a crash, an assertion or a sanitizer report fails it too.
namespace fuzzharness {

using Check = QString (*)(const QByteArray& input);

struct Target {
    const char* name; // also the folder of its saved inputs under tests/fixtures/fuzz
    Check check;
};

// Every target, in a fixed order.
const std::vector<Target>& targets();

// Property lists in either form: read, then written in both forms and read back to the same value.
QString propertyList(const QByteArray& input);
// A settings file: read by the settings store, changed, saved and read again.
QString settingsFile(const QByteArray& input);
// A predicate string (UTF-8) over the program's key paths: its written form reads back, and
// writing that again gives the same text.
QString predicateFormat(const QByteArray& input);
// The text matcher of predicates: options only widen a match, equal implies begins-with and
// ends-with, those imply contains, and canonically equivalent texts answer alike.
QString stringMatcher(const QByteArray& input);
// One file of a library package (the first byte chooses which), read by the package readers;
// what they read is archived again and reads back the same.
QString packageFile(const QByteArray& input);
// attachments.json: decoded, encoded and decoded to the same records.
QString attachmentsIndex(const QByteArray& input);
// A theme file (JSON) and colour texts: read, written and read to the same theme.
QString themeFile(const QByteArray& input);
// A colour archive (keyed archive of a colour): read, archived and read to the same colour.
QString colorArchive(const QByteArray& input);
// The editor's cache files (protocol buffers): parsed, serialised and parsed to the same bytes.
QString cacheFile(const QByteArray& input);
// Typed search keywords over a small library made from the input: the keyword indexes answer
// exactly as the keyword predicates evaluated on each snippet.
QString searchKeywords(const QByteArray& input);

} // namespace fuzzharness
