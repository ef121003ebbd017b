/*
 * Pairs a stored file with a UUID and a name the user can change, and turns that pair into JSON or
 * a keyed archive and back. The UUID and the file are fixed at construction; the name can change,
 * so reads and writes of it go through one mutex. Both readers check UUID strings with the same
 * strict parser and build an object only when the file could be read too.
 */
#include "library/QYUserAttachment.h"

#include "library/LibrarySupport.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <QRegularExpression>

QYUserAttachment::QYUserAttachment(const QUuid& uuid, const QString& customName, QYAttachmentFile::Ptr file)
    : m_uuid(uuid), m_customName(customName), m_file(std::move(file)) {}

QString QYUserAttachment::uuidString() const {
    return m_uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString QYUserAttachment::customName() const {
    std::lock_guard lock(m_mutex);
    return m_customName;
}

void QYUserAttachment::setCustomName(const QString& customName) {
    std::lock_guard lock(m_mutex);
    m_customName = customName;
}

// The name is copied once under the lock, so the test and the result use the same text even if a
// rename happens in between. With a stored extension of pdf, "Report" becomes "Report.pdf",
// "Report.pdf" stays as it is, and "Report.PDF" becomes "Report.PDF.pdf".
QString QYUserAttachment::filename() const {
    const QString name = customName();
    const QString extension = m_file ? m_file->pathExtension() : QString();
    const QString suffix = QLatin1Char('.') + extension;
    if (name.endsWith(suffix, Qt::CaseSensitive))
        return name;
    return name + suffix;
}

std::optional<QUuid> QYUserAttachment::uuidFromString(const QString& string) {
    // Anchoring makes the whole string match, so a UUID in braces, which QUuid would accept, is
    // refused. Checking first also keeps malformed text from coming back as a null QUuid that
    // looks like a result.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    if (!pattern.match(string).hasMatch())
        return std::nullopt;
    return QUuid::fromString(string);
}

QJsonObject QYUserAttachment::toJSON() const {
    return QJsonObject{{QStringLiteral("uuid"), uuidString()},
                       {QStringLiteral("customName"), customName()},
                       {QStringLiteral("file"), m_file ? m_file->toJSON() : QJsonObject()}};
}

QYUserAttachment::Ptr QYUserAttachment::fromJSON(const QJsonValue& value, QString* error) {
    auto fail = [error](const QString& message) -> Ptr {
        if (error)
            *error = message;
        return nullptr;
    };
    if (!value.isObject())
        return fail(QStringLiteral("Expected a user attachment object."));
    const QJsonObject object = value.toObject();
    const QJsonValue uuid = object.value(QStringLiteral("uuid"));
    const QJsonValue customName = object.value(QStringLiteral("customName"));
    const std::optional<QUuid> parsed = uuid.isString() ? uuidFromString(uuid.toString()) : std::nullopt;
    if (!parsed)
        return fail(QStringLiteral("\"uuid\" is missing or not a UUID."));
    if (!customName.isString())
        return fail(QStringLiteral("\"customName\" is missing or not a string."));
    // The caller's error pointer goes straight to the file parser, so a null file is passed on
    // here without setting another message.
    QYAttachmentFile::Ptr file = QYAttachmentFile::fromJSON(object.value(QStringLiteral("file")), error);
    if (!file)
        return nullptr;
    return std::make_shared<QYUserAttachment>(*parsed, customName.toString(), file);
}

void QYUserAttachment::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeString(uuidString(), UUIDKey);
    coder.encodeString(customName(), CustomNameKey);
    coder.encodeObject(platform::ArchiveValue(m_file), FileKey);
}

QYUserAttachment::Ptr QYUserAttachment::initWithCoder(platform::KeyedUnarchiver& coder) {
    const platform::ArchiveValue uuid = coder.decodeObject(UUIDKey);
    const std::optional<QUuid> parsed = uuid.isString() ? uuidFromString(uuid.toString()) : std::nullopt;
    if (!parsed)
        return nullptr;
    // Unlike in fromJSON, only the UUID and the file decide whether there is an object; the name
    // is read last and has a fallback.
    QYAttachmentFile::Ptr file = coder.decodeObjectOfClass<QYAttachmentFile>(FileKey);
    if (!file)
        return nullptr;
    const platform::ArchiveValue customName = coder.decodeObject(CustomNameKey);
    return std::make_shared<QYUserAttachment>(
        *parsed, customName.isString() ? customName.toString() : librarysupport::localized("Attachment"),
        file);
}
