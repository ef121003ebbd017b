#include "library/LibraryPackage.h"

#include "QuilleryKit/AppShell/Version.h"
#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Logging/Logger.h"
#include "library/CompactText.h"
#include "library/LibrarySupport.h"
#include "library/QYSnippetPart.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ArchiveValue;
using platform::FileWrapper;

namespace {

FileWrapper::Ptr child(const FileWrapper::Ptr& directory, const QString& name) {
    return directory && directory->isDirectory() ? directory->childNamed(name) : nullptr;
}

QByteArray archiveElements(const QList<ArchiveValue>& elements) {
    QList<ArchiveValue> archives;
    for (const ArchiveValue& element : elements) {
        const QByteArray archive = temp_archivedDataWithRootObject(element);
        if (!archive.isEmpty())
            archives.append(ArchiveValue(archive));
    }
    return temp_archivedDataWithRootObject(ArchiveValue::array(archives));
}

// The bytes of a file of the tree, without keeping them in it when they are not there yet: a
// snippet file is read once, to decode it, and the tree keeps only its name, size and stamp. The
// file is read into `buffer`, which the caller reuses from file to file, and the answer refers to
// it (valid until the next call with the same buffer).
std::optional<QByteArray> bytesOnce(const FileWrapper::ChildView& entry, std::vector<char>& buffer) {
    if (!entry.isRegularFile())
        return std::nullopt;
    if (entry.sourcePath().isEmpty() || entry.contentsLoaded())
        return entry.regularFileContents();
    const int fd = ::open(QFile::encodeName(entry.sourcePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Room for one byte more than the size says, so that a file grown since shows as a short
    // read that goes on rather than as a full buffer.
    size_t length = 0;
    buffer.resize(std::max<size_t>(buffer.size(), size_t(info.st_size) + 1));
    for (;;) {
        if (length == buffer.size())
            buffer.resize(buffer.size() * 2);
        const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        length += size_t(got);
    }
    ::close(fd);
    if (length == 0)
        return QByteArray("", 0);
    return QByteArray::fromRawData(buffer.data(), qsizetype(length));
}

// The threads that decode snippet files, made on first use and kept for the life of the process.
// Kept, not made for each load: what a thread decodes lives in its own malloc arena, and threads
// made anew for the next load may be handed other arenas (threads started meanwhile take the freed
// ones), so each reload would leave the last one's freed memory standing beside the new objects.
class DecodingThreads {
public:
    static DecodingThreads& shared() {
        static DecodingThreads* threads = new DecodingThreads; // never torn down: its threads wait
        return *threads;
    }

    // Runs `work(part, parts)` for every part of `helpers + 1`: part 0 on the calling thread, part
    // k on the pool's k-th thread, and waits for all. The same thread takes the same part in every
    // run, so a reload of the same library asks each thread's arena for what the last load freed
    // there. One run at a time: a second caller waits for the first.
    using Work = std::function<void(qsizetype part, qsizetype parts)>;
    void run(qsizetype helpers, const Work& work) {
        std::lock_guard runLock(m_runMutex);
        {
            std::lock_guard lock(m_mutex);
            while (qsizetype(m_threadCount) < helpers) {
                const size_t index = m_threadCount++;
                const quint64 generation = m_generation;
                std::thread([this, index, generation] { serve(index, generation); }).detach();
            }
            m_work = &work;
            m_parts = helpers + 1;
            m_pending = helpers;
            ++m_generation;
        }
        m_wake.notify_all();
        work(0, helpers + 1);
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_pending == 0; });
        m_work = nullptr;
    }

private:
    void serve(size_t index, quint64 seen) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_generation != seen; });
            seen = m_generation;
            if (qsizetype(index) + 1 >= m_parts)
                continue;
            const Work* work = m_work;
            const qsizetype parts = m_parts;
            lock.unlock();
            (*work)(qsizetype(index) + 1, parts);
            lock.lock();
            if (--m_pending == 0)
                m_done.notify_all();
        }
    }

    std::mutex m_runMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const Work* m_work = nullptr;
    quint64 m_generation = 0; // one more for every run
    qsizetype m_parts = 0;    // of the current run
    qsizetype m_pending = 0;  // helpers yet to finish the current run
    size_t m_threadCount = 0;
};

struct DecodedSnippet {
    QYSnippet::Ptr snippet;
    bool empty = false;
};

// Decodes one snippet file into `result`, keeping one copy of each recurring text in `pool`.
void decodeSnippetFile(const FileWrapper::ChildView& entry, std::vector<char>& buffer, QSet<QString>& pool,
                       QYSnippet::TagListPool& tagLists, const platform::KeyedUnarchiver::ClassRegistry& registry,
                       DecodedSnippet& result) {
    const std::optional<QByteArray> contents = bytesOnce(entry, buffer);
    result.empty = contents && contents->isEmpty();
    if (contents && !result.empty)
        result.snippet =
            platform::KeyedUnarchiver::unarchiveObjectWithData(*contents, registry).toObject<QYSnippet>();
    if (result.snippet) {
        result.snippet->shareStringsWithPool(pool);
        result.snippet->shareTagUUIDsWithPool(tagLists);
    }
}

// Runs `work(part, parts)` on the decoding threads, as many as `count` files are worth.
void runDecoding(qsizetype count, const DecodingThreads::Work& work) {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const qsizetype threads = std::min<qsizetype>({qsizetype(hardware), 8, (count + 255) / 256});
    if (threads > 1)
        DecodingThreads::shared().run(threads - 1, work);
    else
        work(0, 1);
}

// ===== Fragment text compression =====
//
// A library's fragments hold their text compressed with a dictionary trained on the library's own
// texts (see CompactText): a sample of the snippet files (every n-th, about a thousand) is decoded
// first with its text as it is, the dictionary is trained on that text, and the other files are
// decoded with their text compressed as it is read, while the sampled snippets' text is
// compressed in place.

// How many files apart the sampled ones are.
qsizetype sampleSpacing(qsizetype count) {
    constexpr qsizetype SampledFiles = 1024;
    return std::max<qsizetype>(1, count / SampledFiles);
}

// A dictionary trained on the text of the sampled snippets, at most TextDictionary::SampleBytes
// of it spread over them; null when they hold too little text.
TextDictionary::Ref trainTextDictionary(const std::vector<DecodedSnippet>& decoded, qsizetype spacing) {
    QList<QByteArray> texts;
    qsizetype total = 0;
    for (size_t index = 0; index < decoded.size(); index += size_t(spacing)) {
        if (!decoded[index].snippet)
            continue;
        for (const QYSnippetPart::Ptr& part : decoded[index].snippet->parts()) {
            if (!part)
                continue;
            for (const CompactText* text : {&part->compactContent(), &part->compactNote()}) {
                if (text->byteSize() < TextDictionary::MinCompressedSize)
                    continue;
                texts.append(text->toUtf8());
                total += texts.constLast().size();
            }
        }
    }
    if (total > TextDictionary::SampleBytes) {
        // Every k-th text, so that the sample still spans the library.
        const double keep = double(TextDictionary::SampleBytes) / double(total);
        QList<QByteArray> spread;
        double owed = 0;
        for (QByteArray& text : texts) {
            owed += keep;
            if (owed >= 1) {
                owed -= 1;
                spread.append(std::move(text));
            }
        }
        texts = std::move(spread);
    }
    return TextDictionary::train(texts);
}

// Snippet files are independent of each other: they are read and decoded on a few threads, each
// taking every n-th run of files (the same runs on the same thread in every load: what a thread
// decodes is allocated in its arena, and a share that moved from thread to thread between loads
// would leave freed memory in one arena while another grows), and the results keep the order of
// the entries. The sampled files (see above) go first.
std::vector<DecodedSnippet> decodeSnippetFiles(const QList<FileWrapper::ChildView>& entries) {
    const qsizetype count = entries.size();
    std::vector<DecodedSnippet> decoded(static_cast<size_t>(count));
    const platform::KeyedUnarchiver::ClassRegistry registry = archiveClassRegistry();
    constexpr qsizetype kRun = 32;
    const qsizetype spacing = sampleSpacing(count);
    const qsizetype sampled = (count + spacing - 1) / spacing;
    QYSnippet::TagListPool tagLists; // equal tag lists recur: one copy for all threads

    runDecoding(sampled, [&](qsizetype part, qsizetype parts) {
        const TextDictionary::Use plain{TextDictionary::Ref()};
        std::vector<char> buffer;
        QSet<QString> pool;
        for (qsizetype begin = part * kRun; begin < sampled; begin += parts * kRun) {
            for (qsizetype position = begin; position < std::min(sampled, begin + kRun); ++position) {
                const qsizetype index = position * spacing;
                decodeSnippetFile(entries.at(index), buffer, pool, tagLists, registry, decoded[size_t(index)]);
            }
        }
    });
    const TextDictionary::Ref dictionary = trainTextDictionary(decoded, spacing);
    TextDictionary::setCurrent(dictionary);

    runDecoding(count, [&](qsizetype part, qsizetype parts) {
        const TextDictionary::Use compressed{dictionary};
        std::vector<char> buffer;
        // Folder and tag UUIDs, snippet UUIDs and fragment titles recur from snippet to snippet:
        // each thread keeps one copy of each text it decodes.
        QSet<QString> pool;
        for (qsizetype begin = part * kRun; begin < count; begin += parts * kRun) {
            for (qsizetype index = begin; index < std::min(count, begin + kRun); ++index) {
                DecodedSnippet& result = decoded[size_t(index)];
                if (index % spacing != 0) {
                    decodeSnippetFile(entries.at(index), buffer, pool, tagLists, registry, result);
                } else if (dictionary && result.snippet) {
                    for (const QYSnippetPart::Ptr& fragment : result.snippet->parts()) {
                        if (fragment)
                            fragment->holdTextCompressed();
                    }
                }
            }
        }
    });
    return decoded;
}

} // namespace

QString LibraryPackage::versionString(uint major, uint minor, uint fix) {
    return Version(major, minor, fix).asString();
}

QString LibraryPackage::currentVersionString() {
    const Version& version = Environment::databaseVersion();
    return versionString(version.major(), version.minor(), version.fix());
}

bool LibraryPackage::isNewerVersion(const QString& stored, const QString& current) {
    if (stored.isNull())
        return false;
    // Plain ordering of the characters, without reading numbers: the stored format says so.
    return QString::compare(stored, current, Qt::CaseSensitive) > 0;
}

bool LibraryPackage::needsVersionRefresh(const QString& stored, const QString& current) {
    return stored.isNull() || stored != current;
}

FileWrapper::Ptr LibraryPackage::emptyPackageWrapper() {
    FileWrapper::Ptr snippets = FileWrapper::makeDirectory();
    snippets->setPreferredFilename(SnippetsFolder);
    FileWrapper::Ptr attachments = FileWrapper::makeDirectory();
    attachments->setPreferredFilename(AttachmentsFolder);

    FileWrapper::Ptr database = FileWrapper::makeDirectory();
    database->setPreferredFilename(DatabaseFolder);
    database->addFileWrapper(snippets);
    database->addFileWrapper(attachments);
    for (const QString& name :
         {FoldersFilename, ShortcutsFilename, TagsFilename, SmartGroupsFilename, DeletionFilename})
        database->addRegularFile(QByteArray(), name);

    FileWrapper::Ptr package = FileWrapper::makeDirectory();
    package->addFileWrapper(database);
    package->addRegularFile(versionArchive(), VersionFilename);
    return package;
}

QByteArray LibraryPackage::versionArchive(const QString& version) {
    return temp_archivedDataWithRootObject(ArchiveValue::dictionary({{VersionKey, ArchiveValue(version)}}));
}

QByteArray LibraryPackage::identifierArchive(const QString& identifier) {
    return temp_archivedDataWithRootObject(ArchiveValue(identifier));
}

QString LibraryPackage::snippetFilename(const QString& snippetUUID) {
    return snippetUUID + QStringLiteral(".data");
}

QByteArray LibraryPackage::snippetArchive(const QYSnippet& snippet) {
    librarysupport::registerModelArchiveClasses();
    // Referenced without ownership: the archive is made within this call.
    const std::shared_ptr<const QYSnippet> pointer(std::shared_ptr<const QYSnippet>(), &snippet);
    return temp_archivedDataWithRootObject(ArchiveValue(pointer));
}

QByteArray LibraryPackage::nodesArchive(const QList<QYCategoryNode::Ptr>& nodes) {
    QList<ArchiveValue> elements;
    for (const QYCategoryNode::Ptr& node : nodes) {
        if (node)
            elements.append(ArchiveValue(node));
    }
    return archiveElements(elements);
}

QByteArray LibraryPackage::tagsArchive(const QList<QYTag::Ptr>& tags) {
    QList<ArchiveValue> elements;
    for (const QYTag::Ptr& tag : tags) {
        if (tag)
            elements.append(ArchiveValue(tag));
    }
    return archiveElements(elements);
}

bool LibraryPackage::replaceRegularFile(const FileWrapper::Ptr& directory, const QString& name,
                                        const QByteArray& contents) {
    if (!directory || !directory->isDirectory())
        return false;
    directory->removeChildNamed(name);
    return directory->addRegularFile(contents, name) == name;
}

bool LibraryPackage::refreshVersion(const FileWrapper::Ptr& package) {
    if (!needsVersionRefresh(readVersionString(package)))
        return false;
    return replaceRegularFile(package, VersionFilename, versionArchive());
}

QString LibraryPackage::replaceIdentifier(const FileWrapper::Ptr& package) {
    const QString identifier = librarysupport::newUUIDString();
    if (!replaceRegularFile(package, IdentifierFilename, identifierArchive(identifier)))
        return QString();
    return identifier;
}

FileWrapper::Ptr LibraryPackage::ensureAttachmentsFolder(const FileWrapper::Ptr& package) {
    const FileWrapper::Ptr database = databaseWrapper(package);
    if (!database)
        return nullptr;
    FileWrapper::Ptr attachments = database->childNamed(AttachmentsFolder);
    if (attachments && attachments->isDirectory())
        return attachments;
    if (attachments)
        return nullptr; // something else holds the name; not ours to remove
    attachments = FileWrapper::makeDirectory();
    attachments->setPreferredFilename(AttachmentsFolder);
    database->addFileWrapper(attachments);
    return attachments;
}

FileWrapper::Ptr LibraryPackage::databaseWrapper(const FileWrapper::Ptr& package) {
    FileWrapper::Ptr database = child(package, DatabaseFolder);
    return database && database->isDirectory() ? database : nullptr;
}

QString LibraryPackage::readVersionString(const FileWrapper::Ptr& package) {
    const FileWrapper::Ptr file = child(package, VersionFilename);
    const std::optional<QByteArray> contents = file ? file->regularFileContents() : std::nullopt;
    if (!contents || contents->isEmpty())
        return QString();
    const ArchiveValue root = temp_unarchiveObjectWithData(*contents);
    const ArchiveValue version = root.toDictionary().value(VersionKey);
    return version.isString() ? version.toString() : QString();
}

QString LibraryPackage::readIdentifier(const FileWrapper::Ptr& package) {
    const FileWrapper::Ptr file = child(package, IdentifierFilename);
    const std::optional<QByteArray> contents = file ? file->regularFileContents() : std::nullopt;
    if (!contents || contents->isEmpty())
        return QString();
    const ArchiveValue root = temp_unarchiveObjectWithData(*contents);
    return root.isString() ? root.toString() : QString();
}

QList<ArchiveValue> LibraryPackage::readArchiveArray(const FileWrapper::Ptr& file, bool* incomplete) {
    librarysupport::registerModelArchiveClasses();
    if (incomplete)
        *incomplete = false;
    if (!file)
        return {};
    const std::optional<QByteArray> contents = file->regularFileContents();
    if (!contents) {
        if (incomplete)
            *incomplete = true;
        return {};
    }
    if (contents->isEmpty())
        return {};
    const ArchiveValue root = temp_unarchiveObjectWithData(*contents);
    if (!root.isArray()) {
        if (incomplete)
            *incomplete = true;
        return {};
    }
    QList<ArchiveValue> elements;
    for (const ArchiveValue& element : root.toArray()) {
        const ArchiveValue object =
            element.isData() ? temp_unarchiveObjectWithData(element.toData()) : ArchiveValue();
        if (object.isNull()) {
            if (incomplete)
                *incomplete = true;
            continue;
        }
        elements.append(object);
    }
    return elements;
}

QList<QYCategoryNode::Ptr> LibraryPackage::readNodes(const FileWrapper::Ptr& package, const QString& filename,
                                                     bool* incomplete) {
    QList<QYCategoryNode::Ptr> nodes;
    bool skipped = false;
    const QList<ArchiveValue> elements =
        readArchiveArray(child(databaseWrapper(package), filename), &skipped);
    for (const ArchiveValue& element : elements) {
        if (QYCategoryNode::Ptr node = element.toObject<QYCategoryNode>())
            nodes.append(node);
        else
            skipped = true;
    }
    if (skipped)
        QY_LOG(error, library,
               QStringLiteral("%1 could not be read whole; read %2 of its entries.")
                   .arg(filename)
                   .arg(nodes.size()));
    if (incomplete)
        *incomplete = skipped;
    return nodes;
}

QList<QYTag::Ptr> LibraryPackage::readTags(const FileWrapper::Ptr& package, bool* incomplete) {
    QList<QYTag::Ptr> tags;
    bool skipped = false;
    const QList<ArchiveValue> elements =
        readArchiveArray(child(databaseWrapper(package), TagsFilename), &skipped);
    for (const ArchiveValue& element : elements) {
        if (QYTag::Ptr tag = element.toObject<QYTag>())
            tags.append(tag);
        else
            skipped = true;
    }
    if (skipped)
        QY_LOG(error, library,
               QStringLiteral("%1 could not be read whole; read %2 of its entries.")
                   .arg(TagsFilename)
                   .arg(tags.size()));
    if (incomplete)
        *incomplete = skipped;
    return tags;
}

bool LibraryPackage::isIncompleteIndex(const FileWrapper::Ptr& package, const QString& filename) {
    const FileWrapper::Ptr file = child(databaseWrapper(package), filename);
    if (!file)
        return false;
    if (!file->isRegularFile())
        return true;
    if (filename == AttachmentsIndexFilename) {
        const std::optional<QByteArray> contents = file->regularFileContents();
        return !contents || (!contents->isEmpty() && !QYAttachmentFile::decodeArrayFromData(*contents));
    }
    bool incomplete = false;
    const QList<ArchiveValue> elements = readArchiveArray(file, &incomplete);
    if (incomplete)
        return true;
    const bool tags = filename == TagsFilename;
    for (const ArchiveValue& element : elements) {
        if (tags ? !element.toObject<QYTag>() : !element.toObject<QYCategoryNode>())
            return true;
    }
    return false;
}

QList<QYSnippet::Ptr> LibraryPackage::readSnippets(const FileWrapper::Ptr& package, QStringList* unreadable) {
    librarysupport::registerModelArchiveClasses();
    QList<QYSnippet::Ptr> snippets;
    const FileWrapper::Ptr folder = child(databaseWrapper(package), SnippetsFolder);
    if (!folder || !folder->isDirectory())
        return snippets;
    const QList<FileWrapper::ChildView> entries = folder->childViews();
    const std::vector<DecodedSnippet> decoded = decodeSnippetFiles(entries);
    snippets.reserve(entries.size());
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const FileWrapper::ChildView& entry = entries.at(index);
        if (decoded[size_t(index)].empty)
            continue;
        if (const QYSnippet::Ptr& snippet = decoded[size_t(index)].snippet) {
            snippets.append(snippet);
            continue;
        }
        // A sync tool may not have delivered the whole file yet: it stays in the package as it is.
        QY_LOG(
            error, library,
            QStringLiteral("Failed to decode snippet file %1; it is kept as it is.").arg(entry.filename()));
        if (unreadable)
            unreadable->append(entry.filename());
    }
    return snippets;
}

QList<QYAttachmentFile::Ptr> LibraryPackage::readAttachmentFiles(const FileWrapper::Ptr& package,
                                                                 bool* indexUnreadable) {
    if (indexUnreadable)
        *indexUnreadable = false;
    const FileWrapper::Ptr file = child(databaseWrapper(package), AttachmentsIndexFilename);
    if (!file)
        return {};
    const std::optional<QByteArray> contents = file->regularFileContents();
    platform::Error error;
    std::optional<QList<QYAttachmentFile::Ptr>> files =
        contents ? QYAttachmentFile::decodeArrayFromData(*contents, &error) : std::nullopt;
    if (!files) {
        if (!contents)
            error = platform::Error::fromErrno(EIO, file->sourcePath());
        QString detail = error.localizedDescription();
        const QString debugDescription = error.userInfoValue(QStringLiteral("NSDebugDescription")).toString();
        if (!debugDescription.isEmpty())
            detail += QStringLiteral(" (") + debugDescription + QLatin1Char(')');
        QY_LOG(error, library, QStringLiteral("Failed to decode attachments.json: %1").arg(detail));
        if (indexUnreadable)
            *indexUnreadable = true;
        return {};
    }
    return *files;
}

LibraryPackage::Validity LibraryPackage::validity(const FileWrapper::Ptr& package) {
    Validity validity;
    const FileWrapper::Ptr version = child(package, VersionFilename);
    if (version && version->isRegularFile()) {
        const std::optional<QByteArray> contents = version->regularFileContents();
        const ArchiveValue root = contents ? temp_unarchiveObjectWithData(*contents) : ArchiveValue();
        validity.versionValid = root.isDictionary() && root.toDictionary().contains(VersionKey) &&
                                !root.toDictionary().value(VersionKey).isNull();
    }
    const FileWrapper::Ptr database = child(package, DatabaseFolder);
    validity.databaseIsDirectory = database && database->isDirectory();
    auto isRegular = [&database](const QString& name) {
        const FileWrapper::Ptr file = child(database, name);
        return file && file->isRegularFile();
    };
    const FileWrapper::Ptr snippets = child(database, SnippetsFolder);
    validity.snippetsIsDirectory = snippets && snippets->isDirectory();
    validity.foldersIsRegularFile = isRegular(FoldersFilename);
    validity.shortcutsIsRegularFile = isRegular(ShortcutsFilename);
    validity.tagsIsRegularFile = isRegular(TagsFilename);
    validity.smartGroupsIsRegularFile = isRegular(SmartGroupsFilename);
    return validity;
}
