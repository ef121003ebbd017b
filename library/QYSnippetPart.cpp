/*
 * Builds, edits, archives and names the fragments of a snippet. A new fragment and one decoded
 * from an archive both end in the nine-argument constructor, which takes the values as given and
 * exchanges the language for a pointer that stays valid for the life of the process. The setters
 * for title, note and content compare old with new and call stamp() on a difference, so that the
 * modification date and its millisecond copy move together. UUID, snippet UUID and dates are read
 * through a small table of shared locks; title, note, content, attachments and language take no
 * lock.
 */
#include "library/QYSnippetPart.h"

#include "library/LibrarySupport.h"
#include "library/ModelEnvironment.h"
#include "library/QYSnippet.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <mutex>
#include <unordered_map>

namespace {

// Bytes stored as UTF-8 data; anything that is not valid UTF-8 reads as the empty string. Some
// writers put a plain string there, which is taken as it is.
CompactText textFromArchiveValue(const platform::ArchiveValue& value) {
    if (value.isString())
        return CompactText(value.toString());
    // A value of some other type is not an error: it reads as a text that is empty but not null.
    if (!value.isData())
        return CompactText(QString(QLatin1String("")));
    return CompactText::fromArchivedUtf8(value.toData());
}

// UTF-8 bytes of a text; an empty text gives empty (not absent) data.
QByteArray utf8Data(const CompactText& text) {
    if (text.isNull())
        return QByteArray();
    const QByteArray bytes = text.toUtf8();
    // A null array stands for an absent text, so an empty text must not produce one; the
    // two-argument constructor gives an array of length zero that is not null.
    return bytes.isNull() ? QByteArray("", 0) : bytes;
}

bool stringsDiffer(const QString& stored, const QString& proposed) {
    // A null on either side counts as a difference, so setting a null title stamps the date even
    // when the stored title was null already.
    return !modelStringsEqual(stored, proposed);
}

// The languages fragments were given, kept for the life of the process (those of the language
// table live that long anyway), so that a fragment can hold a plain pointer to one: a library has
// a few hundred thousand fragments and a few dozen languages.
const QYLanguage::Ptr* keptLanguage(QYLanguage::Ptr language) {
    // This fallback is what lets the rest of the class dereference m_language without a check.
    if (!language)
        language = QYLanguage::plainTextLanguage();
    // The last languages this thread asked for: fragments are decoded on several threads.
    struct Recent {
        const QYLanguage* key = nullptr;
        const QYLanguage::Ptr* kept = nullptr;
    };
    thread_local Recent recent[16];
    // The slot comes from the object's address: dividing by 16 drops low bits that alignment tends
    // to leave zero, and the remainder picks one of 16 slots. Address 0x1230 gives 0x123 % 16 = 3.
    // Two languages that land on the same slot merely displace each other and are looked up in the
    // map again.
    Recent& slot = recent[(reinterpret_cast<quintptr>(language.get()) / 16) % std::size(recent)];
    if (slot.key == language.get())
        return slot.kept;
    static std::mutex mutex;
    static auto* kept = new std::unordered_map<const QYLanguage*, QYLanguage::Ptr>; // never freed
    std::lock_guard lock(mutex);
    // Entries of an unordered_map keep their address when the table grows, so the pointer stays
    // valid after the lock is released. try_emplace leaves an existing entry alone, so later calls
    // for the same object get the same pointer.
    const auto entry = kept->try_emplace(language.get(), language).first;
    // A kept language is never freed, so its address never comes back as another one's.
    slot = {language.get(), &entry->second};
    return slot.kept;
}

} // namespace

// Keys are matched exactly, including case: "identifier" is found, "Identifier" gives an invalid
// QVariant.
QVariant languageValueForKey(const QYLanguage& language, const QString& key) {
    if (key == QLatin1String("identifier"))
        return language.identifier();
    if (key == QLatin1String("displayName"))
        return language.displayName();
    if (key == QLatin1String("aliases"))
        return language.aliases();
    if (key == QLatin1String("fileExtensions"))
        return language.fileExtensions();
    if (key == QLatin1String("mimeTypes"))
        return language.mimeTypes();
    if (key == QLatin1String("UTIStrings"))
        return language.UTIStrings();
    if (key == QLatin1String("isMarkdown"))
        return language.isMarkdown();
    if (key == QLatin1String("isPlainText"))
        return language.isPlainText();
    return QVariant();
}

QYSnippetPart::QYSnippetPart(const QString& title, const QString& snippetUUID)
    : QYSnippetPart(title, librarysupport::newUUIDString(), QYLanguage::plainTextLanguage(),
                    QString(QLatin1String("")), {}, QString(QLatin1String("")),
                    QDateTime::currentDateTimeUtc(), QDateTime(), snippetUUID) {
    // The delegated constructor was given an invalid modification date. Copying the creation date,
    // instead of reading the clock again, makes the two exactly equal; the millisecond copy must
    // then be set again, as it was computed from the invalid date.
    m_dateModified = m_dateCreated;
    m_dateModifiedMSecs = msecsOf(m_dateModified);
}

QYSnippetPart::QYSnippetPart(const QString& title, const QString& UUID, QYLanguage::Ptr language,
                             const QString& note, const QList<QYUserAttachment::Ptr>& attachments,
                             const QString& content, const QDateTime& dateCreated,
                             const QDateTime& dateModified, const QString& snippetUUID)
    : m_title(title), m_language(keptLanguage(std::move(language))), m_UUID(UUID), m_snippetUUID(snippetUUID),
      m_dateCreated(dateCreated), m_dateModified(dateModified), m_dateModifiedMSecs(msecsOf(dateModified)) {
    m_note = CompactText(note);
    m_content = CompactText(content);
    // No attachments is held as a null pointer, which attachments() and the "attachmentsCount" key
    // turn back into an empty list and 0.
    if (!attachments.isEmpty())
        m_attachments = std::make_unique<QList<QYUserAttachment::Ptr>>(attachments);
}

QList<QYUserAttachment::Ptr> QYSnippetPart::attachments() const {
    return m_attachments ? *m_attachments : QList<QYUserAttachment::Ptr>();
}

void QYSnippetPart::shareStringsWithPool(QSet<QString>& pool, const QString& snippetUUID) {
    // Titles such as "Fragment" recur; long ones are rarely shared and not worth the look-up.
    if (m_title.size() <= 40)
        librarysupport::shareStringWithPool(m_title, pool);
    std::lock_guard lock(identityLock());
    // QString shares its buffer on assignment, so taking the caller's equal string lets go of this
    // fragment's own copy of the characters.
    if (m_snippetUUID == snippetUUID)
        m_snippetUUID = snippetUUID;
}

void QYSnippetPart::stamp() {
    std::lock_guard lock(identityLock());
    // The date changes under the lock that dateModified() takes; the atomic copy serves
    // dateModifiedMSecs(), which takes none. Code that changes one must change the other.
    m_dateModified = QDateTime::currentDateTimeUtc();
    m_dateModifiedMSecs = msecsOf(m_dateModified);
}

void QYSnippetPart::setTitle(const QString& title) {
    // The comparison has to come before the assignment, which overwrites the old value; setNote
    // and setContent keep the same order.
    const bool changed = stringsDiffer(m_title, title);
    m_title = title;
    if (changed)
        stamp();
}

void QYSnippetPart::setNote(const QString& note) {
    const bool changed = !m_note.equalsModelString(note);
    m_note = CompactText(note);
    if (changed)
        stamp();
}

void QYSnippetPart::setContent(const QString& content) {
    const bool changed = !m_content.equalsModelString(content);
    m_content = CompactText(content);
    if (changed)
        stamp();
}

void QYSnippetPart::setAttachments(const QList<QYUserAttachment::Ptr>& attachments) {
    m_attachments =
        attachments.isEmpty() ? nullptr : std::make_unique<QList<QYUserAttachment::Ptr>>(attachments);
    stamp();
}

void QYSnippetPart::setLanguage(QYLanguage::Ptr language) {
    // A null language is accepted and becomes plain text in keptLanguage.
    m_language = keptLanguage(std::move(language));
}

QString QYSnippetPart::UUID() const {
    // packedUUID() returns a copy, so the conversion to text runs after the lock is released.
    return packedUUID().toString();
}

std::mutex& QYSnippetPart::identityLock() const {
    // Held only while one fragment's member is read or written, never while taking another.
    static std::mutex locks[64];
    // Aligned objects have the same low address bits, so these are divided away before the
    // remainder is taken. With an alignment of 16, fragments 1024 bytes apart (16 * 64) share a
    // lock. std::mutex is not recursive: a thread holding one fragment's lock while taking
    // another's could block on itself.
    return locks[(reinterpret_cast<quintptr>(this) / alignof(std::max_align_t)) % std::size(locks)];
}

PackedUUID QYSnippetPart::packedUUID() const {
    std::lock_guard lock(identityLock());
    return m_UUID;
}

QString QYSnippetPart::snippetUUID() const {
    std::lock_guard lock(identityLock());
    return m_snippetUUID;
}

QDateTime QYSnippetPart::dateCreated() const {
    std::lock_guard lock(identityLock());
    return m_dateCreated;
}

QDateTime QYSnippetPart::dateModified() const {
    std::lock_guard lock(identityLock());
    return m_dateModified;
}

QString QYSnippetPart::stringRepresentation() const {
    QStringList names;
    for (const QYUserAttachment::Ptr& attachment : attachments()) {
        if (attachment)
            names.append(attachment->customName());
    }
    return QStringList{m_title, names.join(QLatin1Char(' ')), note(), content()}.join(QLatin1Char('\n'));
}

namespace {

// The title carries its own extension when it ends (at a line end) in "." and one to ten
// lower-case letters or digits.
bool titleCarriesExtension(const QString& title) {
    // Only the last dot of a line can match, since the class after it admits no dot. "Main.CPP"
    // has no extension by this rule because of its capitals, while "Release 1.2" has one, "2".
    static const QRegularExpression pattern(QStringLiteral("\\.[a-z0-9]{1,10}$"),
                                            QRegularExpression::MultilineOption);
    return pattern.match(title).hasMatch();
}

QString baseTitle(const QYSnippetPart& part, const QYSnippet& snippet) {
    return snippet.partsCount() == 1 ? snippet.title() : part.title();
}

} // namespace

QString QYSnippetPart::filenameWithoutExtensionWithSnippet(const QYSnippet& snippet) const {
    // Title and test are the same as in fileExtensionWithSnippet, so the two halves fit together:
    // "notes.tar.gz" gives "notes.tar" here and "gz" there.
    const QString title = baseTitle(*this, snippet);
    if (!titleCarriesExtension(title))
        return title;
    QStringList pieces = title.split(QLatin1Char('.'));
    pieces.removeLast();
    return pieces.join(QLatin1Char('.'));
}

QString QYSnippetPart::fileExtensionWithSnippet(const QYSnippet& snippet) const {
    const QString title = baseTitle(*this, snippet);
    if (titleCarriesExtension(title))
        return title.split(QLatin1Char('.')).constLast();
    const QStringList extensions = (*m_language)->fileExtensions();
    return extensions.isEmpty() ? QStringLiteral("txt") : extensions.constFirst();
}

QString QYSnippetPart::filenameWithSnippet(const QYSnippet& snippet) const {
    return filenameWithoutExtensionWithSnippet(snippet) + QLatin1Char('.') +
           fileExtensionWithSnippet(snippet);
}

QString QYSnippetPart::safeFilenameComponent(const QString& name) {
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            safe.append(QLatin1Char('-'));
        else
            safe.append(c);
    }
    // Tabs and line breaks have already become hyphens at this point, so trimming removes plain
    // blanks at the ends but not those: "a" followed by a line break ends as "a-".
    safe = safe.trimmed();
    // Leading dots would hide the file, and "." or ".." are not names at all.
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    if (safe.isEmpty())
        safe = librarysupport::localized("untitled snippet");
    // File systems limit a name to 255 bytes: shorten the stem, keep a short extension.
    if (safe.toUtf8().size() > 255) {
        // The extension is kept when its dot is not the first character and it has at most 32
        // UTF-16 units, dot included. That is at most 96 bytes of UTF-8, so shortening the stem is
        // enough to reach the limit. For 300 letters "a" plus ".txt", the stem stops at 251
        // letters, 255 bytes in all.
        const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot > 0 && safe.size() - dot <= 32 ? safe.mid(dot) : QString();
        QString stem = safe.left(safe.size() - extension.size());
        while (!stem.isEmpty() && (stem + extension).toUtf8().size() > 255)
            stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
        safe = stem + extension;
    }
    return safe;
}

void QYSnippetPart::copyToClipboardWithAlert(bool showAlert) const {
    const auto environment = ModelEnvironment::current();
    environment->copyPlainTextToClipboard(content());
    if (showAlert)
        environment->showSnippetCopiedAlert();
}

bool QYSnippetPart::isIdentical(const QYSnippetPart* other) const {
    if (!other || !isEqual(*other))
        return false;
    // modelStringsEqual rejects nulls, so a fragment with an absent title is not identical even to
    // itself.
    if (!modelStringsEqual(m_title, other->m_title) || !m_content.equalsModelText(other->m_content) ||
        !m_note.equalsModelText(other->m_note))
        return false;
    const QList<QYUserAttachment::Ptr> mineList = attachments(), theirList = other->attachments();
    if (mineList.size() != theirList.size())
        return false;
    for (qsizetype index = 0; index < mineList.size(); ++index) {
        const auto& mine = mineList[index];
        const auto& theirs = theirList[index];
        // Attachments are compared by position, so the same ones in another order differ. A null
        // entry fails the comparison even when the other side is null too.
        if (!mine || !theirs || !mine->isEqual(*theirs))
            return false;
    }
    return (*m_language)->isEqual(**other->m_language);
}

QVariant QYSnippetPart::valueForKeyPath(const QString& keyPath) const {
    if (keyPath == QLatin1String("title"))
        return m_title;
    if (keyPath == QLatin1String("note"))
        return note();
    if (keyPath == QLatin1String("content"))
        return content();
    if (keyPath == QLatin1String("UUID"))
        return UUID();
    if (keyPath == QLatin1String("snippetUUID"))
        return snippetUUID();
    if (keyPath == QLatin1String("dateCreated"))
        return dateCreated();
    if (keyPath == QLatin1String("dateModified"))
        return dateModified();
    if (keyPath == QLatin1String("attachmentsCount"))
        return qint64(m_attachments ? m_attachments->size() : 0);
    if (keyPath == QLatin1String("stringRepresentation"))
        return stringRepresentation();
    // "language." has nine characters, so "language.aliases" passes on "aliases". The bare key
    // "language" does not match and gives an invalid QVariant.
    if (keyPath.startsWith(QLatin1String("language.")))
        return languageValueForKey(**m_language, keyPath.mid(9));
    return QVariant();
}

void QYSnippetPart::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeString(m_title, TitleKey);
    coder.encodeString(UUID(), UUIDKey);
    coder.encodeString(snippetUUID(), SnippetUUIDKey);
    coder.encodeData(utf8Data(compactNote()), NoteKey);
    QList<platform::ArchiveValue> attachments;
    for (const QYUserAttachment::Ptr& attachment : this->attachments()) {
        // Null entries are dropped, so the archived list can be shorter than the one in memory.
        if (attachment)
            attachments.append(platform::ArchiveValue(attachment));
    }
    coder.encodeObject(platform::ArchiveValue::array(attachments), AttachmentsKey);
    coder.encodeData(utf8Data(compactContent()), ContentKey);
    coder.encodeString((*m_language)->identifier(), LanguageKey);
    coder.encodeDate(dateCreated(), DateCreatedKey);
    coder.encodeDate(dateModified(), DateModifiedKey);
}

QYSnippetPart::Ptr QYSnippetPart::initWithCoder(platform::KeyedUnarchiver& coder) {
    auto optionalString = [&coder](const QString& key) {
        const platform::ArchiveValue value = coder.decodeObject(key);
        // A value of the wrong type is treated like a missing one and reads as a null string.
        return value.isString() ? value.toString() : QString();
    };
    auto optionalDate = [&coder](const QString& key) {
        const platform::ArchiveValue value = coder.decodeObject(key);
        return value.isDate() ? value.toDate() : QDateTime();
    };
    CompactText note = textFromArchiveValue(coder.decodeObject(NoteKey));
    CompactText content = textFromArchiveValue(coder.decodeObject(ContentKey));
    const QList<QYUserAttachment::Ptr> attachments =
        coder.decodeObject(AttachmentsKey).toObjectList<QYUserAttachment>();
    const QYLanguage::Ptr language = QYLanguage::languageWithIdentifier(optionalString(LanguageKey));
    auto part = std::make_shared<QYSnippetPart>(
        optionalString(TitleKey), optionalString(UUIDKey), language, QString(), attachments, QString(),
        optionalDate(DateCreatedKey), optionalDate(DateModifiedKey), optionalString(SnippetUUIDKey));
    // The constructor got null strings for note and content; the decoded texts are moved in here
    // without a detour through QString. The setters would not do, as they could stamp the fragment
    // and lose the modification date just read.
    part->m_note = std::move(note);
    part->m_content = std::move(content);
    return part;
}
