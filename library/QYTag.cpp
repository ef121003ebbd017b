/*
 * Holds a tag's title and UUID, compares tag names loosely and archives both values. The shorter
 * constructors fill in a default title or a fresh UUID and end in the two-argument one. The title
 * can change, so it is read and written under a mutex; the UUID is read without one.
 */
#include "library/QYTag.h"

#include "library/LibrarySupport.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

QYTag::QYTag() : QYTag(librarysupport::localized("unnamed tag")) {}

QYTag::QYTag(const QString& title) : QYTag(title, librarysupport::newUUIDString()) {}

QYTag::QYTag(const QString& title, const QString& UUID) : m_title(title), m_UUID(UUID) {}

QString QYTag::title() const {
    std::lock_guard lock(m_mutex);
    return m_title;
}

void QYTag::setTitle(const QString& title) {
    std::lock_guard lock(m_mutex);
    m_title = title;
}

QString QYTag::UUID() const {
    return m_UUID;
}

namespace {

// The name with its diacritics taken off: decomposed, combining marks dropped.
QString withoutDiacritics(const QString& name) {
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        // Letters without a decomposition, such as "ø", pass through unchanged.
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining &&
            category != QChar::Mark_Enclosing)
            result.append(c);
    }
    return result;
}

} // namespace

bool QYTag::isTagNameEquivalentToName(const QString& name, const QString& otherName) {
    if (name.isNull() || otherName.isNull())
        return false;
    // "Café" decomposes to "Cafe" plus a combining accent, loses the accent and so matches "cafe".
    return withoutDiacritics(name).compare(withoutDiacritics(otherName), Qt::CaseInsensitive) == 0;
}

QString QYTag::description() const {
    // The title is inserted last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("<QYTag: 0x%1; %2>").arg(quintptr(this), 0, 16).arg(title());
}

void QYTag::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeString(title(), TitleKey);
    coder.encodeString(m_UUID, UUIDKey);
}

QYTag::Ptr QYTag::initWithCoder(platform::KeyedUnarchiver& coder) {
    const platform::ArchiveValue title = coder.decodeObject(TitleKey);
    const platform::ArchiveValue uuid = coder.decodeObject(UUIDKey);
    // Absent values stay null; no default title or new UUID is made up.
    return std::make_shared<QYTag>(title.isString() ? title.toString() : QString(),
                                   uuid.isString() ? uuid.toString() : QString());
}
