/*
 * Keeps a snippet's title, fragments, tags, gist data and dates in memory, and turns it into keyed
 * archives, pasteboard data and plain files. Decoding, importing and pasting all end in the
 * constructor that takes every value, so they keep the dates they were given, while edits to
 * title, fragments or tags go through stamp(). The pinned flag and the pointer to the optional
 * Extras block share one atomic word, and the identity lock guards the UUID, the gist strings and
 * the full dates. For a promised file, writableTypesForPasteboard() has to run first, because
 * pasteboardPropertyListForType() reads the target folder from the pasteboard remembered there.
 */
#include "library/QYSnippet.h"

#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "library/LibrarySupport.h"
#include "library/ModelEnvironment.h"
#include "library/QYCategoryNode.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// An invalid date loses to a valid one, so absent dates never hide real ones; with both invalid
// the result is invalid too.
QDateTime later(const QDateTime& a, const QDateTime& b) {
    if (!a.isValid())
        return b;
    if (!b.isValid())
        return a;
    return b > a ? b : a;
}

// The medium time style: the locale's short time with seconds.
QString mediumTimeFormat(const QLocale& locale) {
    // Seconds go right after the minutes, so a trailing AM/PM mark stays last: "h:mm AP" becomes
    // "h:mm:ss AP". A format that already has "ss", or has no "mm", is left as it is.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("ss"))) {
        const qsizetype minutes = format.indexOf(QLatin1String("mm"));
        if (minutes >= 0)
            format.insert(minutes + 2, QLatin1String(":ss"));
    }
    return format;
}

QString folderPathFromPasteLocation(const QString& location) {
    if (location.startsWith(QLatin1String("file:")))
        return QUrl(location).toLocalFile();
    return location;
}

// One write() may take only part of the bytes, so the loop moves on by what was accepted. A call
// interrupted by a signal is repeated, and another error gives false with part of the data
// possibly in the file.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// "name.ext", then "name 2.ext", "name 3.ext" ...
QString numberedName(const QString& name, int number) {
    if (number == 1)
        return name;
    // The number goes before the last dot only: "a.tar.gz" with 2 gives "a.tar 2.gz". A dot in
    // first place does not start an extension, so ".profile" gives ".profile 2".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        return QStringLiteral("%1 %2%3").arg(name.left(dot)).arg(number).arg(name.mid(dot));
    return QStringLiteral("%1 %2").arg(name).arg(number);
}

// Writes the bytes as a new file in `folder`, never replacing what is there: the bytes go to a
// temporary file first, which is then hard-linked under the first free name, so the file appears
// whole or not at all. Where the file system has no hard links the file is created exclusively.
QString writeNewFile(const QString& folder, const QString& name, const QByteArray& bytes) {
    // The temporary file lies in the target folder because a hard link cannot cross file systems.
    // Its destructor removes the temporary name on every return, which leaves the linked file in
    // place.
    QTemporaryFile temporary(folder + QStringLiteral("/.quillery-drop-XXXXXX"));
    // The bytes are flushed and synced before any link is made, so the final name never points to
    // half-written data. If a step fails, the loop creates the file directly instead.
    const bool staged = temporary.open() && temporary.write(bytes) == bytes.size() && temporary.flush() &&
                        ::fsync(temporary.handle()) == 0;
    // Numbers 1 to 9999 are tried; when all those names are taken, the result is a null string, as
    // for a write error.
    for (int number = 1; number < 10000; ++number) {
        const QString path = folder + QLatin1Char('/') + numberedName(name, number);
        const QByteArray encoded = QFile::encodeName(path);
        if (staged) {
            if (::link(QFile::encodeName(temporary.fileName()).constData(), encoded.constData()) == 0)
                return path;
            // Only a taken name moves on to the next number. Another link error falls through to
            // exclusive creation under the same name.
            if (errno == EEXIST)
                continue;
        }
        // O_EXCL makes the check for an existing file and the creation one step, so a file that
        // appears in between is not overwritten.
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return QString();
        }
        const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
        ::close(fd);
        if (!written) {
            // The path was created by the open() above, so removing it deletes only this call's
            // partial file.
            QFile::remove(path);
            return QString();
        }
        return path;
    }
    return QString();
}

// A date that milliseconds since 1970 and the UTC spec give back as it was.
bool isPlainUTC(const QDateTime& date) {
    // A null date passes because NoDateMSecs stands for it fully. A date that is invalid but not
    // null fails the test and is kept whole.
    return date.isNull() || (date.isValid() && date.timeSpec() == Qt::UTC);
}

} // namespace

// What most snippets lack.
struct QYSnippet::Extras {
    // Set when the snippet is put on a pasteboard.
    QPointer<QMimeData> dragPromisePasteboard;
    // The three strings are read and written under the identity lock; null means absent.
    QString gistIdentifier;
    QString githubUsername;
    QString githubHTMLURL;
    // Dates that are not plain UTC ones, whole.
    std::optional<QDateTime> dateCreated;
    std::optional<QDateTime> dateModified;
};

QYSnippet::QYSnippet()
    : QYSnippet(librarysupport::localized("untitled snippet"), QYCategoryNode::UncategorizedUUID) {}

QYSnippet::QYSnippet(const QString& title, const QString& folderUUID)
    : m_title(title), m_folderUUID(folderUUID), m_UUID(librarysupport::newUUIDString()) {
    // The fragment needs the snippet's UUID. m_parts is declared before m_UUID and so is
    // initialised earlier, which is why the list is filled here in the body, where m_UUID is
    // already set.
    m_parts.assign({std::make_shared<QYSnippetPart>(librarysupport::localized("Fragment"), m_UUID)});
    // One clock reading serves both dates, so a new snippet has equal creation and modification
    // dates.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    storeDate(m_dateCreatedMSecs, true, now);
    storeDate(m_dateModifiedMSecs, false, now);
}

QYSnippet::QYSnippet(const QString& title, const QString& UUID, const QString& folderUUID,
                     const QStringList& tagUUIDs, const QString& gistIdentifier,
                     const QString& githubUsername, const QString& githubHTMLURL,
                     const QList<QYSnippetPart::Ptr>& parts, bool pinned, const QDateTime& dateCreated,
                     const QDateTime& dateModified)
    : m_extrasAndPinned(pinned ? PinnedBit : 0), m_title(title), m_folderUUID(folderUUID), m_parts(parts),
      m_tagUUIDs(tagUUIDs), m_UUID(UUID) {
    // The test is for null, not for empty: one non-null string, even an empty one, is enough to
    // allocate the block.
    if (!gistIdentifier.isNull() || !githubUsername.isNull() || !githubHTMLURL.isNull()) {
        Extras& extras = ensureExtras();
        extras.gistIdentifier = gistIdentifier;
        extras.githubUsername = githubUsername;
        extras.githubHTMLURL = githubHTMLURL;
    }
    storeDate(m_dateCreatedMSecs, true, dateCreated);
    storeDate(m_dateModifiedMSecs, false, dateModified);
}

// Replaces the whole block, as the array never grows in place. Pointers obtained from begin() or
// operator[] are invalid afterwards. The destructor calls this with an empty list, which frees the
// old block and allocates none.
void QYSnippet::PartArray::assign(const QList<QYSnippetPart::Ptr>& parts) {
    // The pointers start directly behind the header, at m_block + 1, so the header size has to
    // keep them aligned. With an 8-byte count and 16-byte shared pointers, three fragments take 8
    // + 3 * 16 = 56 bytes.
    static_assert(sizeof(Block) % alignof(QYSnippetPart::Ptr) == 0);
    Block* made = nullptr;
    if (!parts.isEmpty()) {
        // The new block is complete before the old one is touched, so a failed allocation leaves
        // the present fragments as they were.
        void* bytes = ::operator new(sizeof(Block) + size_t(parts.size()) * sizeof(QYSnippetPart::Ptr));
        made = new (bytes) Block{parts.size()};
        std::uninitialized_copy(parts.begin(), parts.end(), reinterpret_cast<QYSnippetPart::Ptr*>(made + 1));
    }
    if (m_block) {
        // The block is raw memory, so the shared pointers must be destroyed by hand before it is
        // released; otherwise their fragments would never be freed.
        std::destroy_n(reinterpret_cast<QYSnippetPart::Ptr*>(m_block + 1), m_block->count);
        m_block->~Block();
        ::operator delete(m_block);
    }
    m_block = made;
}

// extras() masks out the pinned bit, so the address deleted is the one allocated; deleting null is
// harmless for a snippet without extras.
QYSnippet::~QYSnippet() {
    delete extras();
}

// Installs the block with a compare-and-swap, so that threads asking at once end up with the same
// one. The block is never replaced or removed before the destructor, so the reference stays valid
// as long as the snippet.
QYSnippet::Extras& QYSnippet::ensureExtras() {
    // The pinned flag uses the lowest address bit, which is zero in each Extras address only if
    // the type's alignment is above 1.
    static_assert(alignof(Extras) > PinnedBit);
    quintptr word = m_extrasAndPinned.load(std::memory_order_acquire);
    if (word & ~PinnedBit)
        return *reinterpret_cast<Extras*>(word & ~PinnedBit);
    auto made = std::make_unique<Extras>();
    // Another thread may set the pinned flag meanwhile: the flag is kept, whatever it is then.
    while (!m_extrasAndPinned.compare_exchange_weak(word, word | reinterpret_cast<quintptr>(made.get()),
                                                    std::memory_order_acq_rel, std::memory_order_acquire)) {
        // Another thread installed its block first: that one is used, and the unique_ptr frees the
        // one made here.
        if (word & ~PinnedBit)
            return *reinterpret_cast<Extras*>(word & ~PinnedBit);
    }
    // Ownership passes to the word only after the exchange has succeeded; from then on the
    // destructor frees the block.
    return *made.release();
}

// Writes the milliseconds in every case, since sorting reads them without a lock, and the full
// date only when the milliseconds cannot give it back.
void QYSnippet::storeDate(std::atomic<qint64>& msecs, bool created, const QDateTime& date) {
    msecs.store(QYSnippetPart::msecsOf(date), std::memory_order_relaxed);
    if (isPlainUTC(date)) {
        // A full date left from an earlier value must go, because loadDate() prefers it and would
        // return the old date.
        if (Extras* held = extras())
            (created ? held->dateCreated : held->dateModified).reset();
        return;
    }
    Extras& held = ensureExtras();
    (created ? held.dateCreated : held.dateModified) = date;
}

// Needs the same lock as storeDate(), since the optional in the extras is not atomic.
QDateTime QYSnippet::loadDate(const std::atomic<qint64>& msecs, bool created) const {
    if (const Extras* held = extras()) {
        const std::optional<QDateTime>& whole = created ? held->dateCreated : held->dateModified;
        if (whole)
            return *whole;
    }
    const qint64 value = msecs.load(std::memory_order_relaxed);
    return value == QYSnippetPart::NoDateMSecs ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value, Qt::UTC);
}

QYSnippet::Ptr QYSnippet::snippetForImport(const QString& title, const QString& folderUUID,
                                           const QStringList& tagUUIDs,
                                           const QList<QYUserAttachment::Ptr>& attachments,
                                           const QDateTime& dateCreated, const QDateTime& dateModified,
                                           QYLanguage::Ptr language, const QString& content) {
    // The UUID is made up front because the fragment and its snippet must carry the same one. The
    // fragment also gets a UUID of its own, and both take the given dates.
    const QString snippetUUID = librarysupport::newUUIDString();
    auto part = std::make_shared<QYSnippetPart>(
        librarysupport::localized("Fragment"), librarysupport::newUUIDString(),
        language ? std::move(language) : QYLanguage::plainTextLanguage(), QString(QLatin1String("")),
        attachments, content, dateCreated, dateModified, snippetUUID);
    return std::make_shared<QYSnippet>(title.isNull() ? librarysupport::localized("untitled snippet") : title,
                                       snippetUUID, folderUUID, tagUUIDs, QString(), QString(), QString(),
                                       QList<QYSnippetPart::Ptr>{part}, false, dateCreated, dateModified);
}

// Takes the identity lock itself, and std::mutex is not recursive, so a caller must not hold that
// lock already.
void QYSnippet::stamp() {
    std::lock_guard lock(identityLock());
    storeDate(m_dateModifiedMSecs, false, QDateTime::currentDateTimeUtc());
}

void QYSnippet::setTitle(const QString& title) {
    // The comparison has to come before the assignment, which would otherwise make both sides
    // equal and leave the date unstamped.
    const bool changed = !modelStringsEqual(m_title, title);
    m_title = title;
    if (changed)
        stamp();
}

void QYSnippet::setParts(const QList<QYSnippetPart::Ptr>& parts) {
    m_parts.assign(parts);
    stamp();
}

void QYSnippet::setTagUUIDs(const QStringList& tagUUIDs) {
    m_tagUUIDs = tagUUIDs;
    stamp();
}

// Returns a copy made under the lock, so the caller can use it after the lock is released.
QString QYSnippet::UUID() const {
    std::lock_guard lock(identityLock());
    return m_UUID;
}

// Picks one of 64 locks from the object's address. With 16-byte alignment, snippets 1024 bytes
// apart share a lock, so holding one snippet's lock while taking another's could block a thread on
// itself.
std::mutex& QYSnippet::identityLock() const {
    // Held only while one snippet's member is read or written, never while taking another.
    static std::mutex locks[64];
    return locks[(reinterpret_cast<quintptr>(this) / alignof(std::max_align_t)) % std::size(locks)];
}

QString QYSnippet::gistIdentifier() const {
    std::lock_guard lock(identityLock());
    // The atomic word makes only the pointer readable without a lock; the string behind it can be
    // changed by a setter, so the lock covers the copy too.
    const Extras* held = extras();
    return held ? held->gistIdentifier : QString();
}

void QYSnippet::setGistIdentifier(const QString& identifier) {
    std::lock_guard lock(identityLock());
    ensureExtras().gistIdentifier = identifier;
}

QString QYSnippet::githubUsername() const {
    std::lock_guard lock(identityLock());
    const Extras* held = extras();
    return held ? held->githubUsername : QString();
}

void QYSnippet::setGithubUsername(const QString& username) {
    std::lock_guard lock(identityLock());
    ensureExtras().githubUsername = username;
}

QString QYSnippet::githubHTMLURL() const {
    std::lock_guard lock(identityLock());
    const Extras* held = extras();
    return held ? held->githubHTMLURL : QString();
}

void QYSnippet::setGithubHTMLURL(const QString& url) {
    std::lock_guard lock(identityLock());
    ensureExtras().githubHTMLURL = url;
}

QDateTime QYSnippet::dateCreated() const {
    std::lock_guard lock(identityLock());
    return loadDate(m_dateCreatedMSecs, true);
}

QDateTime QYSnippet::dateModified() const {
    std::lock_guard lock(identityLock());
    return loadDate(m_dateModifiedMSecs, false);
}

QYSnippetPart::Ptr QYSnippet::fragmentAtIndex(qsizetype index) const {
    if (index < 0 || index >= m_parts.size())
        return nullptr;
    return m_parts[index];
}

// Title, then all tag names on one line, then the fragments. A snippet without known tags still
// has an empty second line.
QString QYSnippet::stringRepresentation() const {
    QStringList lines{m_title, tagNames().join(QLatin1Char(' '))};
    for (const QYSnippetPart::Ptr& part : m_parts) {
        if (part)
            lines.append(part->stringRepresentation());
    }
    return lines.join(QLatin1Char('\n'));
}

// Indexes the library's tags on each call, so the cost grows with the library and not with the
// snippet; callers in a loop should keep the result. tagsCount() counts UUIDs and can be larger
// than this list, which skips unknown ones.
QList<QYTag::Ptr> QYSnippet::tags() const {
    const QList<QYTag::Ptr> library = ModelEnvironment::current()->libraryTags();
    QHash<QString, QYTag::Ptr> byUUID;
    for (const QYTag::Ptr& tag : library) {
        // If two library tags have the same UUID, the first one wins.
        if (tag && !byUUID.contains(tag->UUID()))
            byUUID.insert(tag->UUID(), tag);
    }
    QList<QYTag::Ptr> result;
    for (const QString& uuid : m_tagUUIDs) {
        if (QYTag::Ptr tag = byUUID.value(uuid))
            result.append(tag);
    }
    return result;
}

QStringList QYSnippet::tagNames() const {
    QStringList names;
    for (const QYTag::Ptr& tag : tags())
        names.append(tag->title());
    return names;
}

qsizetype QYSnippet::attachmentsCount() const {
    qsizetype count = 0;
    for (const QYSnippetPart::Ptr& part : m_parts) {
        if (part)
            count += part->attachments().size();
    }
    return count;
}

// An empty but non-null string counts as gist data, so unlinking a gist means setting all three
// strings to null.
QString QYSnippet::isGist() const {
    const bool gist = !gistIdentifier().isNull() || !githubHTMLURL().isNull() || !githubUsername().isNull();
    return gist ? QStringLiteral("Yes") : QStringLiteral("No");
}

QSet<QString> QYSnippet::uniqueLanguages() const {
    QSet<QString> identifiers;
    for (const QYSnippetPart::Ptr& part : m_parts) {
        if (part && part->language())
            identifiers.insert(part->language()->identifier());
    }
    return identifiers;
}

QDateTime QYSnippet::canonicalDateModified() const {
    QDateTime date = dateCreated();
    for (const QYSnippetPart::Ptr& part : m_parts) {
        if (part)
            date = later(date, part->dateModified());
    }
    return later(date, dateModified());
}

// Gives the same order as canonicalDateModified() but reads only numbers, which spares a long sort
// the locks and date objects.
qint64 QYSnippet::canonicalDateModifiedMSecs() const {
    // NoDateMSecs is below every date, so the latest is the largest.
    qint64 date = std::max(dateCreatedMSecs(), m_dateModifiedMSecs.load(std::memory_order_relaxed));
    for (const QYSnippetPart::Ptr& part : m_parts) {
        if (part)
            date = std::max(date, part->dateModifiedMSecs());
    }
    return date;
}

QString QYSnippet::localizedDate() const {
    // The conversion to local time comes before the comparison with today: 23:30 UTC is already
    // 01:30 of the next day at UTC+2. Today's snippets show a time, others a date.
    const QDateTime date = canonicalDateModified().toLocalTime();
    const QLocale locale;
    if (date.date() == QDate::currentDate())
        return locale.toString(date.time(), QLocale::ShortFormat);
    return locale.toString(date.date(), QLocale::ShortFormat);
}

QString QYSnippet::localizedFullDate() const {
    const QDateTime date = canonicalDateModified().toLocalTime();
    const QLocale locale;
    return locale.toString(date.date(), QStringLiteral("MMM d, yyyy")) + QLatin1Char(' ') +
           locale.toString(date.time(), mediumTimeFormat(locale));
}

QString QYSnippet::localizedCategory() const {
    return ModelEnvironment::current()->displayTitleForFolderUUID(m_folderUUID);
}

bool QYSnippet::isUntitled() const {
    // The plain English text is accepted beside the translation, so a default title stored in
    // English is still recognised under another interface language.
    return m_title.isEmpty() || m_title == librarysupport::localized("untitled snippet") ||
           m_title == QLatin1String("untitled snippet");
}

bool QYSnippet::isIdentical(const QYSnippet* other) const {
    if (!other || !isEqual(*other))
        return false;
    // The sizes must match before the loops, because operator[] on the fragments does no range
    // check.
    if (m_parts.size() != other->m_parts.size() || m_tagUUIDs.size() != other->m_tagUUIDs.size())
        return false;
    if (!modelStringsEqual(m_title, other->m_title))
        return false;
    for (qsizetype index = 0; index < m_parts.size(); ++index) {
        // A null fragment never counts as identical, even opposite another null.
        if (!m_parts[index] || !m_parts[index]->isIdentical(other->m_parts[index].get()))
            return false;
    }
    for (qsizetype index = 0; index < m_tagUUIDs.size(); ++index) {
        if (!modelStringsEqual(m_tagUUIDs[index], other->m_tagUUIDs[index]))
            return false;
    }
    return true;
}

QString QYSnippet::description() const {
    return QStringLiteral("<QYSnippet: 0x%1; %2>").arg(quintptr(this), 0, 16).arg(m_title);
}

QYSnippet::SortComparator QYSnippet::pinSortDescriptor() {
    // Negative means that the first argument comes first, so a pinned snippet compared with an
    // unpinned one gives -1.
    return [](const QYSnippet& a, const QYSnippet& b) {
        if (a.pinned() == b.pinned())
            return 0;
        return a.pinned() ? -1 : 1;
    };
}

QVariant QYSnippet::valueForKeyPath(const QString& keyPath) const {
    // The prefix is cut off and the rest goes to each fragment: "parts.content" asks for
    // "content". Null fragments add nothing, so the list can be shorter than partsCount.
    if (keyPath.startsWith(QLatin1String("parts."))) {
        const QString rest = keyPath.mid(6);
        QVariantList values;
        for (const QYSnippetPart::Ptr& part : m_parts) {
            if (part)
                values.append(part->valueForKeyPath(rest));
        }
        return values;
    }
    if (keyPath.startsWith(QLatin1String("tags."))) {
        const QString key = keyPath.mid(5);
        QVariantList values;
        for (const QYTag::Ptr& tag : tags()) {
            // Only these two keys are known for tags; another one gives an empty list, not an
            // invalid value.
            if (key == QLatin1String("title"))
                values.append(tag->title());
            else if (key == QLatin1String("UUID"))
                values.append(tag->UUID());
        }
        return values;
    }
    if (keyPath == QLatin1String("title"))
        return m_title;
    if (keyPath == QLatin1String("UUID"))
        return UUID();
    if (keyPath == QLatin1String("folderUUID"))
        return m_folderUUID;
    if (keyPath == QLatin1String("tagUUIDs"))
        return m_tagUUIDs;
    if (keyPath == QLatin1String("pinned"))
        return pinned();
    if (keyPath == QLatin1String("gistIdentifier"))
        return gistIdentifier();
    if (keyPath == QLatin1String("githubUsername"))
        return githubUsername();
    if (keyPath == QLatin1String("githubHTMLURL"))
        return githubHTMLURL();
    if (keyPath == QLatin1String("dateCreated"))
        return dateCreated();
    if (keyPath == QLatin1String("dateModified"))
        return dateModified();
    if (keyPath == QLatin1String("canonicalDateModified"))
        return canonicalDateModified();
    if (keyPath == QLatin1String("localizedCategory"))
        return localizedCategory();
    if (keyPath == QLatin1String("isGist"))
        return isGist();
    // The counts are converted to qint64 so that the variant holds the same type whatever the
    // width of qsizetype.
    if (keyPath == QLatin1String("tagsCount"))
        return qint64(tagsCount());
    if (keyPath == QLatin1String("partsCount"))
        return qint64(partsCount());
    if (keyPath == QLatin1String("attachmentsCount"))
        return qint64(attachmentsCount());
    if (keyPath == QLatin1String("stringRepresentation"))
        return stringRepresentation();
    if (keyPath == QLatin1String("tagNames"))
        return tagNames();
    if (keyPath == QLatin1String("hasMultipleParts"))
        return hasMultipleParts();
    return QVariant();
}

// The getters lock one at a time, so the archive is not a single snapshot if another thread
// changes the snippet meanwhile. Null fragments are left out.
void QYSnippet::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeString(m_title, TitleKey);
    coder.encodeString(UUID(), UUIDKey);
    coder.encodeString(m_folderUUID, FolderUUIDKey);
    coder.encodeObject(platform::ArchiveValue(m_tagUUIDs), TagUUIDsKey);
    QList<platform::ArchiveValue> parts;
    for (const QYSnippetPart::Ptr& part : m_parts) {
        if (part)
            parts.append(platform::ArchiveValue(part));
    }
    coder.encodeObject(platform::ArchiveValue::array(parts), PartsKey);
    coder.encodeBool(pinned(), PinnedKey);
    coder.encodeDate(dateCreated(), DateCreatedKey);
    coder.encodeDate(dateModified(), DateModifiedKey);
    // Gist data is written only when present.
    const QString gist = gistIdentifier();
    // Each string is read once into a local, so the value tested for null is the value written.
    const QString username = githubUsername();
    const QString url = githubHTMLURL();
    if (!gist.isNull())
        coder.encodeString(gist, GistIdentifierKey);
    if (!username.isNull())
        coder.encodeString(username, GitHubUsernameKey);
    if (!url.isNull())
        coder.encodeString(url, GitHubHTMLURLKey);
}

// A missing key and a value of the wrong type are treated alike: strings become null and dates
// invalid, and decoding goes on.
QYSnippet::Ptr QYSnippet::initWithCoder(platform::KeyedUnarchiver& coder) {
    auto optionalString = [&coder](const QString& key) {
        const platform::ArchiveValue value = coder.decodeObject(key);
        return value.isString() ? value.toString() : QString();
    };
    auto optionalDate = [&coder](const QString& key) {
        const platform::ArchiveValue value = coder.decodeObject(key);
        return value.isDate() ? value.toDate() : QDateTime();
    };
    QString title = optionalString(TitleKey);
    // Text read from an archive may have room for more characters than it holds (it is sized by
    // its UTF-8 bytes); a title lives as long as its snippet.
    if (title.capacity() > title.size())
        title.squeeze();
    return std::make_shared<QYSnippet>(
        title, optionalString(UUIDKey), optionalString(FolderUUIDKey),
        coder.decodeObject(TagUUIDsKey).toStringList(), optionalString(GistIdentifierKey),
        optionalString(GitHubUsernameKey), optionalString(GitHubHTMLURLKey),
        coder.decodeObject(PartsKey).toObjectList<QYSnippetPart>(), coder.decodeBool(PinnedKey),
        optionalDate(DateCreatedKey), optionalDate(DateModifiedKey));
}

void QYSnippet::shareStringsWithPool(QSet<QString>& pool) {
    librarysupport::shareStringWithPool(m_folderUUID, pool);
    // Going through the list by non-const reference gives it storage of its own. Run after
    // shareTagUUIDsWithPool(), this loop would undo that sharing, hence the fixed order.
    for (QString& uuid : m_tagUUIDs)
        librarysupport::shareStringWithPool(uuid, pool);
    const QString uuid = UUID();
    for (const QYSnippetPart::Ptr& part : std::as_const(m_parts)) {
        if (part)
            part->shareStringsWithPool(pool, uuid);
    }
}

void QYSnippet::TagListPool::share(QStringList& list) {
    if (list.isEmpty())
        return; // an empty list holds no storage
    // The lock covers both look-up and insertion, so two threads with equal lists cannot both miss
    // and each keep its own copy. The first list seen becomes the shared one.
    std::lock_guard lock(m_mutex);
    const auto found = m_lists.constFind(list);
    if (found != m_lists.constEnd())
        list = *found;
    else
        m_lists.insert(list);
}

std::shared_ptr<const QYSnippet> QYSnippet::archivingPointer() const {
    // The aliasing constructor with an empty owner gives a pointer that counts no references and
    // deletes nothing. It lets a const method archive this object, but it must not be kept beyond
    // the call.
    return std::shared_ptr<const QYSnippet>(std::shared_ptr<const QYSnippet>(), this);
}

// The QPointer becomes null when the pasteboard object is destroyed, so a late request finds null
// and no dangling address.
QMimeData* QYSnippet::dragPromisePasteboard() const {
    const Extras* held = extras();
    return held ? held->dragPromisePasteboard.data() : nullptr;
}

QStringList QYSnippet::writableTypesForPasteboard(QMimeData* pasteboard) {
    ensureExtras().dragPromisePasteboard = pasteboard;
    return {PasteboardType, PromisedFileURLType};
}

QYSnippet::WritingOption QYSnippet::writingOptionsForType(const QString& type) {
    return type == PromisedFileURLType ? WritingOption::Promised : WritingOption::None;
}

// Asking for the promised-file type has an effect: the files are written at that moment, and
// asking again writes further numbered copies. Without a usable folder the answer is an empty
// list, while an unknown type gives an invalid variant.
QVariant QYSnippet::pasteboardPropertyListForType(const QString& type) {
    if (type == PasteboardType) {
        // The model classes are registered before every archiving or unarchiving here, so no
        // caller has to do it first.
        librarysupport::registerModelArchiveClasses();
        return temp_archivedDataWithRootObject(platform::ArchiveValue(archivingPointer()));
    }
    if (type != PromisedFileURLType)
        return QVariant();
    QString location;
    if (QMimeData* pasteboard = dragPromisePasteboard();
        pasteboard && pasteboard->hasFormat(PasteLocationType))
        location = QString::fromUtf8(pasteboard->data(PasteLocationType));
    const QString folder = folderPathFromPasteLocation(location.trimmed());
    QStringList urls;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return urls;
    const QStringList paths = writeFragmentFiles(folder);
    if (!paths.isEmpty())
        ModelEnvironment::current()->revealFiles(paths);
    // The folder may have been given as a relative path, so each path is made absolute before it
    // becomes a file URL.
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString());
    return urls;
}

// Fragments with equal names do not collide: two called "a.txt" become "a.txt" and "a 2.txt" in an
// empty folder. The result can be shorter than the fragment list, so its positions do not match
// fragment indexes.
QStringList QYSnippet::writeFragmentFiles(const QString& folder) const {
    QStringList written;
    for (const QYSnippetPart::Ptr& part : m_parts) {
        if (!part)
            continue;
        const QString name = QYSnippetPart::safeFilenameComponent(part->filenameWithSnippet(*this));
        const QByteArray bytes = part->content().toUtf8();
        const QString path = writeNewFile(folder, name, bytes);
        if (!path.isEmpty())
            written.append(path);
    }
    return written;
}

// Answers null for another type, for a variant that does not hold a byte array, and for data that
// does not decode to a snippet. The new snippet takes over the decoded fragment objects
// themselves, not copies of them.
QYSnippet::Ptr QYSnippet::initWithPasteboardPropertyList(const QVariant& propertyList, const QString& type) {
    if (type != PasteboardType || propertyList.typeId() != QMetaType::QByteArray)
        return nullptr;
    librarysupport::registerModelArchiveClasses();
    const Ptr archived = temp_unarchiveObjectWithData(propertyList.toByteArray()).toObject<QYSnippet>();
    if (!archived)
        return nullptr;
    return std::make_shared<QYSnippet>(
        archived->title(), archived->UUID(), archived->folderUUID(), archived->tagUUIDs(),
        archived->gistIdentifier(), archived->githubUsername(), archived->githubHTMLURL(), archived->parts(),
        archived->pinned(), archived->dateCreated(), archived->dateModified());
}

void QYSnippet::writeToMimeData(QMimeData& mimeData) const {
    librarysupport::registerModelArchiveClasses();
    const QByteArray archive = temp_archivedDataWithRootObject(platform::ArchiveValue(archivingPointer()));
    // When archiving gives nothing, the type is not set at all, so readFromMimeData() sees it as
    // missing and answers null.
    if (!archive.isEmpty())
        mimeData.setData(PasteboardType, archive);
}

QYSnippet::Ptr QYSnippet::readFromMimeData(const QMimeData& mimeData) {
    if (!mimeData.hasFormat(PasteboardType))
        return nullptr;
    return initWithPasteboardPropertyList(mimeData.data(PasteboardType), PasteboardType);
}
