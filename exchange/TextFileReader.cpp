/*
 * Turns a file's bytes into a QString, or into an error that says why it could not. readTextFile
 * does the file access and maps failures to Cocoa codes, then hands the whole content to
 * decodeText, which goes from the surest evidence of an encoding to the weakest. The decoders
 * reject input with a bad sequence instead of putting in replacement characters, so a failed guess
 * gives no text rather than damaged text.
 */
#include "exchange/TextFileReader.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <cerrno>
#include <memory>

namespace textfilereader {

namespace {

std::optional<QString> decodeStrictly(QStringDecoder::Encoding encoding, const QByteArray& bytes) {
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    // The QString built above is what runs the lazy decoding, so hasError means something only
    // after it. As the decoder is stateless, a sequence cut off at the end counts as an error too.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> convertWithICU(const char* charset, const QByteArray& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset, &status), &ucnv_close);
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    // Stop at the first byte sequence the charset has no character for.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Room for two UTF-16 units per byte and the closing NUL: 3 bytes get 7 units.
    QString text(bytes.size() * 2 + 1, Qt::Uninitialized);
    const int32_t length =
        ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                      bytes.constData(), int32_t(bytes.size()), &status);
    // A result that leaves no room for the NUL is only a warning to ICU, which U_FAILURE lets
    // through, so it is tested by name.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return std::nullopt;
    text.truncate(length);
    return text;
}

platform::Error readingError(qint64 code, const QString& path, const QString& description) {
    return platform::Error(
        platform::Error::CocoaDomain, code,
        {{platform::Error::LocalizedDescriptionKey, description}, {platform::Error::FilePathKey, path}});
}

} // namespace

std::optional<QString> decodeText(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeStrictly(QStringDecoder::Utf8, bytes.mid(3));
    // Must come before the UTF-16LE test, whose mark FF FE is the start of this one. The explicit
    // length keeps the NUL bytes of the literal.
    if (bytes.startsWith(QByteArray("\xFF\xFE\x00\x00", 4)))
        return decodeStrictly(QStringDecoder::Utf32LE, bytes.mid(4));
    if (bytes.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)))
        return decodeStrictly(QStringDecoder::Utf32BE, bytes.mid(4));
    if (bytes.startsWith("\xFF\xFE"))
        return decodeStrictly(QStringDecoder::Utf16LE, bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return decodeStrictly(QStringDecoder::Utf16BE, bytes.mid(2));
    // Without a mark, a NUL byte means binary data (or UTF-16 we cannot tell apart safely).
    if (bytes.contains('\0'))
        return std::nullopt;
    // Plain ASCII and empty input end here, so an empty file yields an empty text, not nullopt.
    if (auto text = decodeStrictly(QStringDecoder::Utf8, bytes))
        return text;

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), &ucsdet_close);
    if (U_FAILURE(status) || !detector)
        return std::nullopt;
    // The detector keeps a pointer to the bytes and owns the matches it returns, so both must
    // outlive the loop below.
    ucsdet_setText(detector.get(), bytes.constData(), int32_t(bytes.size()), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status) || !matches)
        return std::nullopt;
    // Matches come in falling order of confidence; the first whose charset ICU can open and
    // convert without error wins.
    for (int32_t index = 0; index < count; ++index) {
        UErrorCode nameStatus = U_ZERO_ERROR;
        const char* name = ucsdet_getName(matches[index], &nameStatus);
        if (U_FAILURE(nameStatus) || !name)
            continue;
        if (auto text = convertWithICU(name, bytes))
            return text;
    }
    return std::nullopt;
}

std::optional<QString> readTextFile(const QString& path, platform::Error* error) {
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    // Cleared so that the code read after a failed open is not left over from an earlier call.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            const int code = errno;
            if (code == ENOENT || !QFileInfo::exists(path))
                *error = readingError(
                    260, path,
                    QStringLiteral("The file “%1” couldn’t be opened because there is no such file.")
                        .arg(name));
            else if (code == EACCES || code == EPERM)
                *error = readingError(
                    257, path,
                    QStringLiteral(
                        "The file “%1” couldn’t be opened because you don’t have permission to view it.")
                        .arg(name));
            else
                *error =
                    readingError(256, path, QStringLiteral("The file “%1” couldn’t be opened.").arg(name));
        }
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got even when reading fails, so only the error state reveals a
    // partial read.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = readingError(256, path, QStringLiteral("The file “%1” couldn’t be opened.").arg(name));
        return std::nullopt;
    }
    auto text = decodeText(bytes);
    if (!text && error) {
        *error = readingError(264, path,
                              QStringLiteral("The file “%1” couldn’t be opened because the text encoding of "
                                             "its contents can’t be determined.")
                                  .arg(name));
    }
    return text;
}

} // namespace textfilereader
