/*
 * Sorts a file name extension into one of a fixed set of kinds and converts kinds to and from
 * their string names. The extension is first turned into a MIME type, and an ordered chain of
 * tests picks the first kind that fits. When there is no type, or no test fits, a list of document
 * extensions decides between document and unknown. Some tests look at a type's own names alone and
 * others also at its ancestors, so swapping one for the other changes results.
 */
#include "library/RecognizedFileFormat.h"

#include "library/TypeIdentifiers.h"

#include <QRegularExpression>
#include <QSet>

#include <array>

namespace {

// Indexed by the enum's numeric value, so the order has to follow the declaration in the header:
// audio is 3 and "audio" is at index 3, unknown is 16 and comes last. A new case needs its string
// at the same position and a larger array size.
constexpr std::array<const char*, 17> rawValues = {
    "swiftSource", "image",     "video", "audio",    "archive",       "document",
    "sourceCode",  "plainText", "text",  "rawImage", "calendarEvent", "emailMessage",
    "diskImage",   "book",      "font",  "contact",  "unknown",
};

// conformsTo also looks at aliases and ancestors, so a type derived from one of these three counts
// as a disk image too.
bool isDiskImage(const FileType& type) {
    return type.conformsTo(QStringLiteral("application/x-apple-diskimage")) ||
           type.conformsTo(QStringLiteral("application/x-raw-disk-image")) ||
           type.conformsTo(QStringLiteral("application/x-cd-image"));
}

// The two prefixes are held against the main name and the ancestors but not the aliases; the last
// test does include aliases.
bool isFont(const FileType& type) {
    return type.conformsToFamily(QStringLiteral("font/")) ||
           type.conformsToFamily(QStringLiteral("application/x-font-")) ||
           type.conformsTo(QStringLiteral("application/vnd.ms-opentype"));
}

// Archives by the type's own name: many document formats are zip files underneath and must not
// count as archives.
bool isArchive(const FileType& type) {
    static const QSet<QString> archives = {
        QStringLiteral("application/zip"),
        QStringLiteral("application/x-tar"),
        QStringLiteral("application/gzip"),
        QStringLiteral("application/x-compressed-tar"),
        QStringLiteral("application/x-7z-compressed"),
        QStringLiteral("application/vnd.rar"),
        QStringLiteral("application/x-bzip"),
        QStringLiteral("application/x-bzip2"),
        QStringLiteral("application/x-bzip-compressed-tar"),
        QStringLiteral("application/x-xz"),
        QStringLiteral("application/x-xz-compressed-tar"),
        QStringLiteral("application/x-lzma"),
        QStringLiteral("application/x-lzma-compressed-tar"),
        QStringLiteral("application/zstd"),
        QStringLiteral("application/x-zstd-compressed-tar"),
        QStringLiteral("application/x-lzip"),
        QStringLiteral("application/x-compress"),
        QStringLiteral("application/x-archive"),
        QStringLiteral("application/x-cpio"),
        QStringLiteral("application/java-archive"),
        QStringLiteral("application/x-lha"),
        QStringLiteral("application/x-arj"),
        QStringLiteral("application/x-stuffit"),
        QStringLiteral("application/x-xar"),
    };
    // Ancestors are not searched. A docx type has application/zip as an ancestor, so it gets past
    // this test and ends up as document through the extension list.
    for (const QString& name : type.names) {
        if (archives.contains(name))
            return true;
    }
    return false;
}

// Program sources and scripts, by the type's own name (JSON descends from JavaScript in the
// MIME database but is data, not source).
bool isSourceCode(const FileType& type) {
    static const QSet<QString> sources = {
        QStringLiteral("application/javascript"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("application/x-ruby"),
        QStringLiteral("application/x-php"),
        QStringLiteral("application/x-awk"),
        QStringLiteral("application/x-m4"),
        QStringLiteral("application/x-csh"),
        QStringLiteral("application/x-gdscript"),
        QStringLiteral("application/sql"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        QStringLiteral("text/x-java"),
        QStringLiteral("text/x-go"),
        QStringLiteral("text/rust"),
        QStringLiteral("text/x-kotlin"),
        QStringLiteral("text/x-scala"),
        QStringLiteral("text/x-csharp"),
        QStringLiteral("text/x-lua"),
        QStringLiteral("text/tcl"),
        QStringLiteral("text/x-haskell"),
        QStringLiteral("text/x-literate-haskell"),
        QStringLiteral("text/x-pascal"),
        QStringLiteral("text/x-fortran"),
        QStringLiteral("text/x-makefile"),
        QStringLiteral("text/x-cmake"),
        QStringLiteral("text/x-erlang"),
        QStringLiteral("text/x-elixir"),
        QStringLiteral("text/x-dart"),
        QStringLiteral("text/x-groovy"),
        QStringLiteral("text/x-ocaml"),
        QStringLiteral("text/x-scheme"),
        QStringLiteral("text/x-common-lisp"),
        QStringLiteral("text/x-emacs-lisp"),
        QStringLiteral("text/x-matlab"),
        QStringLiteral("text/x-vala"),
        QStringLiteral("text/x-crystal"),
        QStringLiteral("text/x-qml"),
        QStringLiteral("text/x-vhdl"),
        QStringLiteral("text/x-verilog"),
        QStringLiteral("text/x-svsrc"),
        QStringLiteral("text/x-meson"),
        QStringLiteral("text/vbscript"),
        QStringLiteral("application/vnd.coffeescript"),
    };
    // C, C++, Objective-C, D, Ada and friends: "text/x-…src" and "text/x-…hdr".
    static const QRegularExpression sourceOrHeader(QStringLiteral("^text/x-.*(src|hdr)$"));
    // Only the type's own names count here. The set lists names one by one, and the pattern
    // catches those such as text/x-csrc and text/x-c++hdr.
    for (const QString& name : type.names) {
        if (sources.contains(name) || sourceOrHeader.match(name).hasMatch())
            return true;
    }
    return false;
}

// Returns the first match; nothing means that no test fits and the caller falls back to the
// extension.
std::optional<RecognizedFileFormat> formatForType(const FileType& type) {
    using F = RecognizedFileFormat;
    // The order matters: camera raw images are images too, and plain text is text too.
    if (type.conformsTo(QStringLiteral("image/x-dcraw")))
        return F::rawImage;
    if (type.conformsToFamily(QStringLiteral("image/")))
        return F::image;
    if (type.conformsToFamily(QStringLiteral("video/")))
        return F::video;
    if (type.conformsToFamily(QStringLiteral("audio/")))
        return F::audio;
    // Calendar and contact types begin with text/, so they have to be tested before the last text
    // test, which would take them.
    if (type.conformsTo(QStringLiteral("text/calendar")))
        return F::calendarEvent;
    if (type.conformsTo(QStringLiteral("message/rfc822")))
        return F::emailMessage;
    if (isDiskImage(type))
        return F::diskImage;
    if (type.conformsTo(QStringLiteral("application/epub+zip")))
        return F::book;
    if (isFont(type))
        return F::font;
    if (type.conformsTo(QStringLiteral("text/vcard")))
        return F::contact;
    if (isArchive(type))
        return F::archive;
    // This name comes from the own-types table in TypeIdentifiers.cpp. isSourceCode does not know
    // it, so without this test Swift files would end as text through their text/plain ancestor.
    if (type.isNamed(QStringLiteral("text/x-swift")))
        return F::swiftSource;
    if (isSourceCode(type))
        return F::sourceCode;
    // Only types that are themselves plain text or Markdown match here; one that merely descends
    // from text/plain, such as text/csv, goes on to the next test.
    if (type.isNamed(QStringLiteral("text/plain")) || type.isNamed(QStringLiteral("text/markdown")))
        return F::plainText;
    if (type.conformsTo(QStringLiteral("text/plain")) || type.conformsToFamily(QStringLiteral("text/")))
        return F::text;
    return std::nullopt;
}

} // namespace

QString RecognizedFileFormat::rawValue() const {
    return QString::fromLatin1(rawValues[size_t(m_value)]);
}

std::optional<RecognizedFileFormat> RecognizedFileFormat::fromRawValue(const QString& rawValue) {
    // The matching index is the enum value: "video" is found at index 2 and gives Value 2.
    for (size_t index = 0; index < rawValues.size(); ++index) {
        if (rawValue == QLatin1String(rawValues[index]))
            return RecognizedFileFormat(Value(index));
    }
    return std::nullopt;
}

// An empty extension has no type and is not in the set below, so it gives unknown.
RecognizedFileFormat RecognizedFileFormat::fromFileExtension(const QString& fileExtension) {
    if (const std::optional<FileType> type = fileTypeForExtension(fileExtension)) {
        if (const std::optional<RecognizedFileFormat> format = formatForType(*type))
            return *format;
    }
    // Reached only when the type gave no format. A txt file is normally settled earlier as
    // plainText, so its entry here matters only if the type lookup finds nothing.
    static const QSet<QString> documentExtensions = {
        QStringLiteral("pdf"),  QStringLiteral("txt"), QStringLiteral("rtf"),   QStringLiteral("rtfd"),
        QStringLiteral("epub"), QStringLiteral("csv"), QStringLiteral("md"),    QStringLiteral("ps"),
        QStringLiteral("eps"),  QStringLiteral("tex"), QStringLiteral("pages"), QStringLiteral("numbers"),
        QStringLiteral("key"),  QStringLiteral("doc"), QStringLiteral("docx"),  QStringLiteral("xls"),
        QStringLiteral("xlsx"), QStringLiteral("ppt"), QStringLiteral("pptx"),  QStringLiteral("odt"),
        QStringLiteral("ods"),  QStringLiteral("odp"),
    };
    return documentExtensions.contains(fileExtension.toLower()) ? document : unknown;
}
