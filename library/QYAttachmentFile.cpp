/*
 * Holds one attachment as a name, a checksum and a size, and finds its bytes either in memory or
 * in the library package. A new attachment keeps its bytes cached until a library save has put the
 * file in place; then the cache is dropped and reads go to disk. Records loaded from JSON or an
 * archive start without a cache. m_mutex guards the cache and the values worked out on demand. The
 * same code compresses images on creation and converts the attachment list to and from JSON.
 */
#include "library/QYAttachmentFile.h"

#include "QuilleryKit/Logging/Logger.h"
#include "library/AttachmentImageCodec.h"
#include "library/LibraryNotificationCenter.h"
#include "library/LibrarySupport.h"
#include "library/ModelEnvironment.h"
#include "library/TypeIdentifiers.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <cmath>
#include <limits>

namespace {

std::mutex codecMutex;
// Holds null until a codec is installed. The caller must hold codecMutex while it uses the
// reference.
std::shared_ptr<const AttachmentImageCodec>& installedCodec() {
    static std::shared_ptr<const AttachmentImageCodec> codec;
    return codec;
}

// An extension denotes an image when its type is an image; Photoshop files are images to the type
// system but not something to flatten into a JPEG.
bool extensionDenotesImage(const QString& extension) {
    if (extension.isEmpty() || extension == QLatin1String("psd"))
        return false;
    const std::optional<FileType> type = fileTypeForExtension(extension);
    return type && type->conformsToFamily(QStringLiteral("image/"));
}

// The JSON text of a string the way the platform's default JSON encoder writes it ("/" escaped).
void appendJSONString(QByteArray& out, const QString& string) {
    out.append('"');
    for (qsizetype i = 0; i < string.size(); ++i) {
        const QChar c = string.at(i);
        // A character beyond the BMP is a surrogate pair: encoded as one, or each half alone would
        // become "?" and the name would no longer match the stored file.
        if (c.isSurrogate()) {
            if (c.isHighSurrogate() && i + 1 < string.size() && string.at(i + 1).isLowSurrogate()) {
                // Both halves are converted together and the second is skipped: U+1F600, stored as
                // D83D DE00, becomes the four bytes F0 9F 98 80.
                out.append(QStringView(string).mid(i, 2).toUtf8());
                ++i;
            } else {
                out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
            }
            continue;
        }
        switch (c.unicode()) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '/':
            out.append("\\/");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
            else
                out.append(QString(c).toUtf8());
        }
    }
    out.append('"');
}

platform::Error fileError(const QString& description, const QString& path) {
    QVariantMap info;
    info.insert(platform::Error::LocalizedDescriptionKey, description);
    info.insert(platform::Error::FilePathKey, path);
    // The platform's generic file-writing error.
    return platform::Error(platform::Error::CocoaDomain, 512, info);
}

// Rounds toward zero to a multiple, so that reports carry coarse values: 1234.5 gives 1230 for 10,
// 1200 for 100 and 1000 for 1000. An infinite ratio is taken as 2147483647, which gives 2147483640
// for 10. The clamp comes before the cast because converting a double outside the integer's range
// is undefined.
qint64 truncatedToMultiple(double value, qint64 multiple) {
    // Non-finite ratios (an image with zero area) and huge ones are clamped so the text is a number.
    const double limit = double(std::numeric_limits<int>::max());
    const double clamped = std::isfinite(value) ? std::clamp(value, -limit, limit) : limit;
    const qint64 integer = qint64(clamped);
    return integer / multiple * multiple;
}

// Runs a moment after creation and reports only if somebody still holds the file, so an attachment
// dropped at once is not counted. Whether it was compressed is told by comparing the proposed
// bytes with the final ones.
void reportCreation(const std::weak_ptr<QYAttachmentFile>& weakFile, const QByteArray& proposedData,
                    const QByteArray& finalData, const QYAttachmentFile::AnalyticsSource& source,
                    const QString& proposedExtension) {
    const QYAttachmentFile::Ptr file = weakFile.lock();
    if (!file) {
        QY_LOG(debug, general,
               QStringLiteral("AttachmentFile abandoned after creation; not sending analytics."));
        return;
    }
    const auto environment = ModelEnvironment::current();
    const bool compressed = proposedData != finalData;
    environment->trackUsageEvent(
        QStringLiteral("Attachment: Create"), file->pathExtension(),
        {
            {QStringLiteral("source"), source.propertyText()},
            {QStringLiteral("format"), file->format().rawValue()},
            {QStringLiteral("megabytes"), QString::number(file->bytes() / 1000000)},
            {QStringLiteral("compressed"), compressed ? QStringLiteral("true") : QStringLiteral("false")},
        });
    if (!compressed)
        return;
    const qint64 proposedSize = proposedData.size();
    const qint64 finalSize = finalData.size();
    // Percentage saved, reported in steps of ten: 1000000 bytes reduced to 370000 give 63, which
    // is sent as "60% - 69%". Empty input counts as 0 to avoid dividing by zero, and a result
    // larger than the input gives a negative figure.
    const qint64 reduction = proposedSize == 0 ? 0 : (proposedSize - finalSize) * 100 / proposedSize;
    const qint64 bucket = reduction / 10 * 10;
    environment->trackUsageEvent(
        QStringLiteral("Attachment: Compress Image"), proposedExtension,
        {{QStringLiteral("reduction"), QStringLiteral("%1% - %2%").arg(bucket).arg(bucket + 9)}});
    QY_LOG(debug, general,
           QStringLiteral("Image compressed from %1 bytes to %2 bytes (%3% reduction).")
               .arg(proposedSize)
               .arg(finalSize)
               .arg(reduction));
}

} // namespace

// Returns a shared pointer, so a codec stays alive for a caller that is still using it when
// another is installed. Null means that no codec is installed, and images are then stored as they
// came.
std::shared_ptr<const AttachmentImageCodec> AttachmentImageCodec::current() {
    std::lock_guard lock(codecMutex);
    return installedCodec();
}

void AttachmentImageCodec::install(std::shared_ptr<const AttachmentImageCodec> codec) {
    std::lock_guard lock(codecMutex);
    installedCodec() = std::move(codec);
}

QString QYAttachmentFile::AnalyticsSource::propertyText() const {
    switch (kind) {
    case addMenu:
        return QStringLiteral("Add Menu");
    case pasteToEditor:
        return QStringLiteral("Paste To Editor");
    case import:
        return QStringLiteral("Import - ") + importerName;
    }
    // Reached only for a kind outside the listed ones; the text is then null.
    return QString();
}

QYAttachmentFile::QYAttachmentFile(const QString& filename, const QString& checksum, qint64 bytes)
    : m_filename(filename), m_checksum(checksum), m_bytes(bytes) {}

// Records that never subscribed hold an empty connection, for which disconnecting does nothing.
QYAttachmentFile::~QYAttachmentFile() {
    QObject::disconnect(m_didSaveSubscription);
    QY_LOG(verbose, general, QStringLiteral("Deinitializing AttachmentFile: ") + m_filename);
}

// Subscribing has to follow the construction of the shared pointer: weak_from_this() is empty
// inside the constructor, and the save handler would then find no object. The cached bytes are the
// ones data() and write() use until a save is noticed.
QYAttachmentFile::Ptr QYAttachmentFile::create(const QString& filename, const QByteArray& data) {
    Ptr file(new QYAttachmentFile(filename, checksumForData(data), data.size()));
    file->m_cachedData = data;
    file->subscribeToLibrarySaves();
    return file;
}

// Takes the three values on trust from the record: the checksum is not recomputed and the name is
// not tested here. With no cached bytes there is nothing to purge, so it does not subscribe to
// saves.
QYAttachmentFile::Ptr QYAttachmentFile::fromRecord(const QString& filename, const QString& checksum,
                                                   qint64 bytes) {
    return Ptr(new QYAttachmentFile(filename, checksum, bytes));
}

QYAttachmentFile::Ptr QYAttachmentFile::create(const QByteArray& proposedData,
                                               const QString& proposedPathExtension,
                                               const AnalyticsSource& source) {
    // A fresh UUID per call means that the same bytes added twice become two separate files, and
    // that the user's own filename plays no part in the stored name.
    QString filename = librarysupport::newUUIDString();
    QByteArray finalData = proposedData;
    std::optional<QByteArray> compressed;
    // Compression is tried only with the setting on and an extension that denotes an image. If it
    // yields nothing, the proposed bytes and extension are kept.
    if (ModelEnvironment::current()->optimizeImages() && extensionDenotesImage(proposedPathExtension))
        compressed = compressedJPEGData(proposedData, proposedPathExtension);
    if (compressed) {
        // Bytes and extension change together: an accepted "png" is stored as "<UUID>.jpeg", so
        // the name still tells the format. Checksum and size are taken from these final bytes
        // further down.
        finalData = *compressed;
        filename += QStringLiteral(".jpeg");
    } else if (!proposedPathExtension.isEmpty()) {
        filename += QLatin1Char('.') + proposedPathExtension;
    }
    Ptr file = create(filename, finalData);

    // The delayed report holds a weak pointer so that it does not keep the attachment alive by
    // itself. The byte arrays it captures share their buffers with the originals, which therefore
    // stay in memory until the report has run.
    std::weak_ptr<QYAttachmentFile> weakFile = file;
    platform::MainQueue::asyncAfter(
        std::chrono::milliseconds(200), [weakFile, proposedData, finalData, source, proposedPathExtension] {
            reportCreation(weakFile, proposedData, finalData, source, proposedPathExtension);
        });
    return file;
}

// Gives the JPEG bytes, or nothing when the original should be kept: no codec or an undecodable
// image, too many bytes per pixel, or a failed encoding. The type serves only as the description
// of the usage event.
std::optional<QByteArray> QYAttachmentFile::compressedJPEGData(const QByteArray& data, const QString& type) {
    const auto codec = AttachmentImageCodec::current();
    const std::optional<AttachmentImageCodec::ImageInfo> image =
        codec ? codec->imageInfo(data) : std::nullopt;
    if (!image) {
        QY_LOG(warning, general, QStringLiteral("Failed to create NSImage from data!"));
        return std::nullopt;
    }
    // 3000000 bytes for 1000 x 1000 pixels make 3 and pass; the same bytes for 100 x 100 make 300
    // and are left uncompressed. Bytes over a zero area give infinity, which is over the limit
    // too.
    const double bytesPerPixel = double(data.size()) / (image->width * image->height);
    // A NaN ratio (no bytes over no area) is not greater and goes on to the encoder.
    if (bytesPerPixel > 150.0) {
        QY_LOG(warning, general,
               QStringLiteral(
                   "Not compressing image because the bytes per pixel (%1) exceeds acceptable ranges.")
                   .arg(bytesPerPixel));
        ModelEnvironment::current()->trackUsageEvent(
            QStringLiteral("Attachment: Bytes Per Pixel Exceeded"), type,
            {
                {QStringLiteral("value_10"), QString::number(truncatedToMultiple(bytesPerPixel, 10))},
                {QStringLiteral("value_100"), QString::number(truncatedToMultiple(bytesPerPixel, 100))},
                {QStringLiteral("value_1000"), QString::number(truncatedToMultiple(bytesPerPixel, 1000))},
            });
        return std::nullopt;
    }
    QY_LOG(debug, general, QStringLiteral("BytesPerPixel: %1").arg(bytesPerPixel));
    std::optional<QByteArray> jpeg = codec->jpegData(data, 0.5f);
    if (!jpeg) {
        QY_LOG(warning, general, QStringLiteral("Failed to compress image data!"));
        return std::nullopt;
    }
    // Used even when larger than the proposed bytes.
    return jpeg;
}

void QYAttachmentFile::subscribeToLibrarySaves() {
    // The notification center outlives single attachments, so the handler keeps a weak pointer; a
    // strong one would hold the file in memory for as long as it stayed subscribed.
    std::weak_ptr<QYAttachmentFile> weakSelf = weak_from_this();
    // Direct: the purge runs on the thread that posts, which is the main thread for the store.
    m_didSaveSubscription = QObject::connect(&LibraryNotificationCenter::defaultCenter(),
                                             &LibraryNotificationCenter::libraryDidSave, [weakSelf] {
                                                 // The strong pointer keeps the file alive until the
                                                 // purge returns, even if the last outside owner lets
                                                 // go meanwhile.
                                                 if (Ptr self = weakSelf.lock())
                                                     self->purgeCachedDataAfterLibraryDidSave();
                                             });
}

// Resets the member as well, so isSubscribedToLibrarySaves() answers false afterwards. It takes no
// lock itself, since the purge calls it with m_mutex held.
void QYAttachmentFile::unsubscribe() {
    QObject::disconnect(m_didSaveSubscription);
    m_didSaveSubscription = QMetaObject::Connection();
}

// Returns a copy made under the lock, so a purge on another thread cannot take the bytes away from
// a caller. The copy shares the buffer and costs little.
std::optional<QByteArray> QYAttachmentFile::cachedData() const {
    std::lock_guard lock(m_mutex);
    return m_cachedData;
}

bool QYAttachmentFile::isSubscribedToLibrarySaves() const {
    std::lock_guard lock(m_mutex);
    return bool(m_didSaveSubscription);
}

// The cache comes first because a new attachment may have no file in the package yet. Bytes read
// from disk are not put in the cache, so every later call reads the file again.
std::optional<QByteArray> QYAttachmentFile::data() const {
    if (std::optional<QByteArray> cached = cachedData())
        return cached;
    const std::optional<QString> url = fileURL();
    if (!url)
        return std::nullopt;
    QFile file(*url);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() returns an empty array both for an empty file and for a failure at the start; the
    // error state tells them apart and also catches a read that broke off midway.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QString> QYAttachmentFile::fileURL() const {
    // Loaded records may carry any text as their name, so it is tested here, where it becomes part
    // of a path: "../x" yields no path. Callers must also expect nothing while the library has no
    // location.
    if (!isSafeStoredFilename(m_filename))
        return std::nullopt;
    const QString library = ModelEnvironment::current()->currentLibraryPath();
    if (library.isEmpty())
        return std::nullopt;
    return library + QStringLiteral("/Database/Attachments/") + m_filename;
}

// The two sources treat an existing destination differently: cached bytes overwrite it, while a
// copy from the package refuses with EEXIST. Use writeReplacing() where replacement is wanted in
// both cases.
bool QYAttachmentFile::write(const QString& destination, platform::Error* error) const {
    if (std::optional<QByteArray> cached = cachedData()) {
        QFile file(destination);
        // A write that accepts fewer bytes than the cache holds counts as a failure, just like one
        // that reports an error.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*cached) != cached->size()) {
            if (error)
                *error = fileError(file.errorString(), destination);
            return false;
        }
        return true;
    }
    const std::optional<QString> source = storedFileForReading(error);
    if (!source)
        return false;
    // QFile::copy() does not overwrite either; testing first lets the caller see EEXIST instead of
    // the generic writing error.
    if (QFile::exists(destination)) {
        if (error)
            *error = platform::Error::fromErrno(EEXIST, destination);
        return false;
    }
    QFile file(*source);
    if (!file.copy(destination)) {
        if (error)
            *error = fileError(file.errorString(), destination);
        return false;
    }
    return true;
}

bool QYAttachmentFile::writeReplacing(const QString& destination, platform::Error* error) const {
    // Until commit() the bytes go to a file beside the destination; anything that fails before
    // leaves a file already there as it was.
    QSaveFile out(destination);
    // Each failure names the device that caused it, so a read error carries the path of the stored
    // file and a write error that of the destination.
    const auto failed = [&](const QFileDevice& device, const QString& path) {
        if (error)
            *error = fileError(device.errorString(), path);
        return false;
    };
    if (!out.open(QIODevice::WriteOnly))
        return failed(out, destination);
    if (std::optional<QByteArray> cached = cachedData()) {
        if (out.write(*cached) != cached->size())
            return failed(out, destination);
    } else {
        // The helper has already filled in the error, so this path leaves without going through
        // failed().
        const std::optional<QString> source = storedFileForReading(error);
        if (!source)
            return false;
        QFile in(*source);
        if (!in.open(QIODevice::ReadOnly))
            return failed(in, *source);
        QByteArray chunk;
        // Copies in pieces of 1 MiB, so a large attachment is not held in memory whole. An empty
        // piece means either the end or a read error, which is why the input's error state is
        // checked after the loop and before the commit.
        while (!(chunk = in.read(1 << 20)).isEmpty()) {
            if (out.write(chunk) != chunk.size())
                return failed(out, destination);
        }
        if (in.error() != QFileDevice::NoError)
            return failed(in, *source);
    }
    // Only the commit puts the new file in the destination's place, and it can still fail, for
    // instance when the final rename is refused.
    return out.commit() || failed(out, destination);
}

// Separates two failures: with no usable path the program's own error 292 is given, and with a
// path but no file there the system's ENOENT. On success the file existed at the time of the
// check, so callers still handle a failed open or copy.
std::optional<QString> QYAttachmentFile::storedFileForReading(platform::Error* error) const {
    const std::optional<QString> url = fileURL();
    if (!url) {
        if (error)
            *error = librarysupport::quilleryError(
                292, librarysupport::localized("The attachment cannot be found."));
        return std::nullopt;
    }
    if (!QFile::exists(*url)) {
        if (error)
            *error = platform::Error::fromErrno(ENOENT, *url);
        return std::nullopt;
    }
    return url;
}

// Drops the cached bytes only once the file is seen in the package, since until then they may be
// the sole copy. If the file is missing, both cache and subscription stay, and the next save
// brings another try. With no path the call changes nothing.
void QYAttachmentFile::purgeCachedDataAfterLibraryDidSave() {
    const std::optional<QString> url = fileURL();
    if (!url)
        return;
    if (QFile::exists(*url)) {
        QY_LOG(debug, library,
               QStringLiteral("Library saved; purging cached attachment data from file %1.").arg(m_filename));
        // Cache and subscription are given up under one lock, so isSubscribedToLibrarySaves()
        // cannot answer in between.
        std::lock_guard lock(m_mutex);
        m_cachedData.reset();
        unsubscribe();
    } else {
        QY_LOG(error, library,
               QStringLiteral("Library saved but attachment file still does not exist at %1!")
                   .arg(QUrl::fromLocalFile(*url).toString()));
    }
}

// Worked out on first use and then kept. The last dot counts: "a.tar.gz" gives "gz". A name
// without a dot, or with its only dot in front, gives an empty string that is not null.
QString QYAttachmentFile::pathExtension() const {
    std::lock_guard lock(m_mutex);
    if (!m_pathExtension) {
        const qsizetype dot = m_filename.lastIndexOf(QLatin1Char('.'));
        m_pathExtension = dot > 0 ? m_filename.mid(dot + 1) : QString(QLatin1String(""));
    }
    return *m_pathExtension;
}

RecognizedFileFormat QYAttachmentFile::format() const {
    // Fetched before the lock is taken, because pathExtension() locks m_mutex itself.
    const QString extension = pathExtension();
    std::lock_guard lock(m_mutex);
    if (!m_format)
        m_format = RecognizedFileFormat::fromFileExtension(extension);
    return *m_format;
}

QJsonObject QYAttachmentFile::toJSON() const {
    return QJsonObject{{QStringLiteral("filename"), m_filename},
                       {QStringLiteral("checksum"), m_checksum},
                       {QStringLiteral("bytes"), m_bytes}};
}

// All three fields must be present with the right type, and other fields are ignored. On failure
// the result is null and the message says which field was wrong. The name is not matched against
// the stored form here; fileURL() does that.
QYAttachmentFile::Ptr QYAttachmentFile::fromJSON(const QJsonValue& value, QString* error) {
    auto fail = [error](const QString& message) -> Ptr {
        if (error)
            *error = message;
        return nullptr;
    };
    if (!value.isObject())
        return fail(QStringLiteral("Expected an attachment file object."));
    const QJsonObject object = value.toObject();
    const QJsonValue filename = object.value(QStringLiteral("filename"));
    const QJsonValue checksum = object.value(QStringLiteral("checksum"));
    const QJsonValue bytes = object.value(QStringLiteral("bytes"));
    if (!filename.isString())
        return fail(QStringLiteral("\"filename\" is missing or not a string."));
    if (!checksum.isString())
        return fail(QStringLiteral("\"checksum\" is missing or not a string."));
    // A whole number, as a 64-bit integer decoder would accept it.
    const QVariant number = bytes.toVariant();
    // Accepts 3 and 3.0 but neither 3.5 nor 1e300. Numbers held as 64-bit integers are taken
    // exactly, which a double could not do for 9007199254740993. The bound of 9.2e18 lies just
    // below 2^63, so the cast that follows stays in range.
    const bool integral =
        bytes.isDouble() &&
        (number.typeId() == QMetaType::LongLong ||
         (std::trunc(bytes.toDouble()) == bytes.toDouble() && std::abs(bytes.toDouble()) < 9.2e18));
    if (!integral)
        return fail(QStringLiteral("\"bytes\" is missing or not an integer."));
    const qint64 size =
        number.typeId() == QMetaType::LongLong ? number.toLongLong() : qint64(bytes.toDouble());
    return fromRecord(filename.toString(), checksum.toString(), size);
}

// All or nothing: one bad element fails the whole list, so a caller does not mistake a partly read
// index for a complete one. An empty array gives an empty list, whereas empty data is a parse
// error.
std::optional<QList<QYAttachmentFile::Ptr>> QYAttachmentFile::decodeArrayFromData(const QByteArray& data,
                                                                                  platform::Error* error) {
    auto fail = [error](const QString& message) -> std::optional<QList<Ptr>> {
        if (error) {
            QVariantMap info;
            info.insert(platform::Error::LocalizedDescriptionKey,
                        QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
            info.insert(QStringLiteral("NSDebugDescription"), message);
            // The platform's "data corrupted" reading error.
            *error = platform::Error(platform::Error::CocoaDomain, 4864, info);
        }
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(parseError.errorString());
    if (!document.isArray())
        return fail(QStringLiteral("Expected an array of attachment files."));
    QList<Ptr> files;
    for (const QJsonValue& element : document.array()) {
        QString message;
        Ptr file = fromJSON(element, &message);
        if (!file)
            return fail(message);
        files.append(file);
    }
    return files;
}

// Written by hand because QJsonObject sorts its keys; here the order stays filename, checksum,
// bytes, without spaces. One file gives [{"filename":"a","checksum":"b","bytes":3}] and an empty
// list gives []. Equal lists therefore give equal bytes.
std::optional<QByteArray> QYAttachmentFile::encodeArray(const QList<Ptr>& files, platform::Error* error) {
    QByteArray out("[");
    bool first = true;
    for (const Ptr& file : files) {
        // A null entry fails the whole encoding rather than being skipped, which would silently
        // lose a record.
        if (!file) {
            if (error)
                *error = platform::Error(platform::Error::CocoaDomain, 4866, {});
            return std::nullopt;
        }
        if (!first)
            out.append(',');
        first = false;
        out.append("{\"filename\":");
        appendJSONString(out, file->m_filename);
        out.append(",\"checksum\":");
        appendJSONString(out, file->m_checksum);
        out.append(",\"bytes\":");
        out.append(QByteArray::number(file->m_bytes));
        out.append('}');
    }
    out.append(']');
    return out;
}

// The whole name must be a UUID in either letter case, with an optional extension. "<UUID>" and
// "<UUID>.tar.gz" match; "<UUID>." and "<UUID>.a/b" do not, as the extension needs at least one
// character and may not hold a slash or a null character.
bool QYAttachmentFile::isSafeStoredFilename(const QString& filename) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"
                       "(\\.[^/\\x{0}]+)?")));
    return pattern.match(filename).hasMatch();
}

// SHA-256 as 64 lower-case hexadecimal digits. Stored checksums are compared as text, so a change
// of letter case would make them differ.
QString QYAttachmentFile::checksumForData(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Archives the record alone: the cached bytes are left out, so an attachment that is not yet in
// the package cannot be restored from its archive.
void QYAttachmentFile::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeString(m_filename, FilenameKey);
    coder.encodeString(m_checksum, ChecksumKey);
    coder.encodeInteger(m_bytes, BytesKey);
}

QYAttachmentFile::Ptr QYAttachmentFile::initWithCoder(platform::KeyedUnarchiver& coder) {
    const platform::ArchiveValue filename = coder.decodeObject(FilenameKey);
    const platform::ArchiveValue checksum = coder.decodeObject(ChecksumKey);
    // A missing or mistyped name or checksum makes the object undecodable, reported as null.
    // Otherwise the result is a plain record that reads its bytes from the package.
    if (!filename.isString() || !checksum.isString())
        return nullptr;
    return fromRecord(filename.toString(), checksum.toString(), coder.decodeInteger(BytesKey));
}
