/*
 * Converts a theme between its in-memory value and the JSON text of a theme file, and reads and
 * writes that file. Reading runs from readFile through fromJSON, which checks the shape of all
 * five members before it turns their texts into colours and options; writing runs from writeFile
 * through toJSON the other way. Both directions share the key names and the pair textForColor and
 * colorForText, so a change to one side needs the matching change to the other. Failures go out
 * through an optional error pointer and an empty or false result.
 */
#include "themes/ThemeInfo.h"

#include "themes/ThemeColorArchiver.h"
#include "themes/ThemeErrors.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kName = QStringLiteral("name");
const QString kIdentifier = QStringLiteral("identifier");
const QString kAppColors = QStringLiteral("appColors");
const QString kSyntaxColors = QStringLiteral("syntaxColors");
const QString kOptions = QStringLiteral("options");

void fail(platform::Error* error, const platform::Error& value) {
    if (error)
        *error = value;
}

// A map member: an object whose members are all strings.
std::optional<QMap<QString, QString>> stringMap(const QJsonObject& root, const QString& key,
                                                platform::Error* error) {
    const auto it = root.constFind(key);
    if (it == root.constEnd()) {
        fail(error, themeerrors::valueNotFoundError(
                        QStringLiteral("No value associated with key \"%1\".").arg(key)));
        return std::nullopt;
    }
    if (!it->isObject()) {
        fail(error, themeerrors::dataCorruptedError(
                        QStringLiteral("Expected a dictionary for key \"%1\".").arg(key)));
        return std::nullopt;
    }
    QMap<QString, QString> map;
    const QJsonObject object = it->toObject();
    for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
        // One value of another type, such as a number or null, refuses the whole map and with it
        // the theme. An empty object passes and gives an empty map.
        if (!member->isString()) {
            fail(error,
                 themeerrors::dataCorruptedError(
                     QStringLiteral("Expected a string for \"%1\" in \"%2\".").arg(member.key(), key)));
            return std::nullopt;
        }
        map.insert(member.key(), member->toString());
    }
    return map;
}

std::optional<QString> stringMember(const QJsonObject& root, const QString& key, platform::Error* error) {
    const auto it = root.constFind(key);
    if (it == root.constEnd()) {
        fail(error, themeerrors::valueNotFoundError(
                        QStringLiteral("No value associated with key \"%1\".").arg(key)));
        return std::nullopt;
    }
    if (!it->isString()) {
        fail(error,
             themeerrors::dataCorruptedError(QStringLiteral("Expected a string for key \"%1\".").arg(key)));
        return std::nullopt;
    }
    return it->toString();
}

// `ignoringAlpha` for syntax colours: their alpha is not stored, so one a file gives ("#RRGGBBAA")
// is not taken either; otherwise the theme would look different once saved and read again.
QMap<QString, ThemeColor> colorsFromTexts(const QMap<QString, QString>& texts, bool ignoringAlpha) {
    // A text that gives no colour is passed over, so its key is absent and counts as unset. With
    // ignoringAlpha, "#11223380" is taken as fully opaque, while a colour without components is
    // kept as it is.
    QMap<QString, ThemeColor> colors;
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it) {
        if (const auto color = ThemeInfo::colorForText(it.value()))
            colors.insert(it.key(),
                          ignoringAlpha && color->isComponentBased() ? color->withAlphaComponent(1) : *color);
    }
    return colors;
}

// A colour that has neither text form is left out, so its key is missing when the file is read
// again.
QJsonObject textsFromColors(const QMap<QString, ThemeColor>& colors, bool ignoringAlpha) {
    QJsonObject object;
    for (auto it = colors.constBegin(); it != colors.constEnd(); ++it) {
        if (const auto text = ThemeInfo::textForColor(it.value(), ignoringAlpha))
            object.insert(it.key(), *text);
    }
    return object;
}

} // namespace

bool ThemeInfo::operator==(const ThemeInfo& other) const {
    return name == other.name && identifier == other.identifier && appColors == other.appColors &&
           syntaxColors == other.syntaxColors && options == other.options;
}

std::optional<QString> ThemeInfo::textForColor(const ThemeColor& color, bool ignoringAlpha) {
    if (color.isComponentBased()) {
        const auto hex = ignoringAlpha ? color.hexadecimalStringIgnoringAlpha() : color.hexadecimalString();
        if (hex)
            return hex;
    }
    // Reached by colours without components and by those that gave no hexadecimal text.
    const auto archive = ThemeColorArchiver::archivedData(color);
    if (!archive)
        return std::nullopt;
    return QString::fromLatin1(archive->toBase64());
}

std::optional<ThemeColor> ThemeInfo::colorForText(const QString& text) {
    if (const auto color = ThemeColor::fromHexString(text))
        return color;
    // Strict base64 of the whole, untrimmed text: foreign characters or white space refuse it.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without an error to zero bytes, hence the second test.
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return ThemeColorArchiver::colorFromArchivedData(decoded.decoded);
}

// The members are checked in a fixed order and the first bad one ends the call, so a file with
// several faults reports only the first.
std::optional<ThemeInfo> ThemeInfo::fromJSON(const QByteArray& data, platform::Error* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        fail(error,
             themeerrors::dataCorruptedError(
                 QStringLiteral("The given data was not valid JSON: %1").arg(parseError.errorString())));
        return std::nullopt;
    }
    if (!document.isObject()) {
        fail(error,
             themeerrors::dataCorruptedError(QStringLiteral("Expected a dictionary at the top level.")));
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    const auto name = stringMember(root, kName, error);
    if (!name)
        return std::nullopt;
    const auto identifier = stringMember(root, kIdentifier, error);
    if (!identifier)
        return std::nullopt;
    const auto appColors = stringMap(root, kAppColors, error);
    if (!appColors)
        return std::nullopt;
    const auto syntaxColors = stringMap(root, kSyntaxColors, error);
    if (!syntaxColors)
        return std::nullopt;
    const auto options = stringMap(root, kOptions, error);
    if (!options)
        return std::nullopt;

    ThemeInfo info;
    info.name = *name;
    info.identifier = *identifier;
    info.appColors = colorsFromTexts(*appColors, false);
    info.syntaxColors = colorsFromTexts(*syntaxColors, true);
    for (auto it = options->constBegin(); it != options->constEnd(); ++it)
        info.options.insert(it.key(), ThemeOptionValue::fromTextualForm(it.value()));
    return info;
}

// All five members are written even when a map is empty, because fromJSON refuses a file that
// lacks one.
QByteArray ThemeInfo::toJSON() const {
    QJsonObject root;
    root.insert(kName, name);
    root.insert(kIdentifier, identifier);
    root.insert(kAppColors, textsFromColors(appColors, false));
    root.insert(kSyntaxColors, textsFromColors(syntaxColors, true));
    QJsonObject optionTexts;
    for (auto it = options.constBegin(); it != options.constEnd(); ++it)
        optionTexts.insert(it.key(), it.value().textualForm());
    root.insert(kOptions, optionTexts);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<ThemeInfo> ThemeInfo::readFile(const QString& path, platform::Error* error) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, themeerrors::fileReadError(errno, path));
        return std::nullopt;
    }
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the call before any data arrived; that is no failure, so the
            // read is tried again.
            if (errno == EINTR)
                continue;
            // close may overwrite errno, so the cause is saved first.
            const int err = errno;
            ::close(fd);
            fail(error, themeerrors::fileReadError(err, path));
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    // An empty file comes here too and is refused as invalid JSON, not as a read failure.
    return fromJSON(data, error);
}

bool ThemeInfo::writeFile(const QString& path, platform::Error* error) const {
    const QByteArray bytes = toJSON();
    const QByteArray target = QFile::encodeName(path);
    // The temporary file lies next to the target, so the final rename stays within one folder.
    // mkstemp replaces the six X's in place, which makes this array the real name for the later
    // unlink and rename. The name no longer ends in ".json", so a listing of the themes folder
    // does not take a half-written file for a theme.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        fail(error, themeerrors::fileWriteError(errno, path));
        return false;
    }
    // err is passed by value, so the cause survives whatever close and unlink do to errno.
    const auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temporary.constData());
        fail(error, themeerrors::fileWriteError(err, path));
        return false;
    };
    qsizetype written = 0;
    // write may take fewer bytes than asked: after 4096 of 10000, the next round starts at offset
    // 4096 and asks for 5904.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return abandon(errno);
        }
        written += n;
    }
    // mkstemp makes the file private; a theme file gets the usual mode of a document.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)
        return abandon(errno);
    // Some file systems report a failed write only at close, so its result is checked before the
    // target is touched. The descriptor must not be closed twice, which is why abandon is not used
    // from here on.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temporary.constData());
        fail(error, themeerrors::fileWriteError(err, path));
        return false;
    }
    // rename swaps the files in one step: whoever opens the path gets the old content or the new
    // one, never a part.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temporary.constData());
        fail(error, themeerrors::fileWriteError(err, path));
        return false;
    }
    return true;
}
