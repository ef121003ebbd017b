#pragma once

#include "library/QYAttachmentFile.h"
#include "library/QYCategoryNode.h"
#include "library/QYSnippet.h"
#include "library/QYTag.h"
#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/FileWrapper.h"

#include <QList>
#include <QString>

// The layout of the library package, a directory that holds the whole library:
//
//   version.plist               keyed archive of { "Quillery": format version string }
//   identifier                  keyed archive of an upper-case UUID string, new on every save
//   Database/Snippets/<UUID>.data    one keyed archive per snippet
//   Database/folders.data, shortcuts.data, smart groups.data, tags.data
//                               keyed archive of an array of element archives (one per root node
//                               or tag); zero bytes stand for an empty collection
//   Database/attachments.json   the stored attachment files (absent until the first one)
//   Database/Attachments/       the attachment files
//   Database/deletion.data      made empty with a new package, never read or written again
//
// These functions read and build entries of the package's file-wrapper tree; the library store
// owns the tree, decides when to read and write and writes it to disk.
class LibraryPackage {
public:
    static inline const QString DefaultPackageName = QStringLiteral("main.quillerylibrary");
    static inline const QString PackageExtension = QStringLiteral("quillerylibrary");
    static inline const QString VersionFilename = QStringLiteral("version.plist");
    static inline const QString IdentifierFilename = QStringLiteral("identifier");
    static inline const QString DatabaseFolder = QStringLiteral("Database");
    static inline const QString SnippetsFolder = QStringLiteral("Snippets");
    static inline const QString AttachmentsFolder = QStringLiteral("Attachments");
    static inline const QString FoldersFilename = QStringLiteral("folders.data");
    static inline const QString ShortcutsFilename = QStringLiteral("shortcuts.data");
    static inline const QString SmartGroupsFilename = QStringLiteral("smart groups.data");
    static inline const QString TagsFilename = QStringLiteral("tags.data");
    static inline const QString AttachmentsIndexFilename = QStringLiteral("attachments.json");
    static inline const QString DeletionFilename = QStringLiteral("deletion.data");
    static inline const QString VersionKey = QStringLiteral("Quillery");

    // --- Versions ---

    // Major and minor joined by a point, and the fix number only when it is not 0 ("2.2").
    static QString versionString(uint major, uint minor, uint fix);
    // The library format version this program writes.
    static QString currentVersionString();
    // A stored version is newer only when it orders after the current one as plain strings
    // ("2.10" is older than "2.2"); a missing one never is.
    static bool isNewerVersion(const QString& stored, const QString& current = currentVersionString());
    // version.plist is rewritten on save unless it holds exactly the current string.
    static bool needsVersionRefresh(const QString& stored, const QString& current = currentVersionString());

    // --- Building ---

    // A new package in memory: Database with Snippets, Attachments and the five empty files, then
    // version.plist. It has neither identifier nor attachments.json; the next save writes it.
    static platform::FileWrapper::Ptr emptyPackageWrapper();
    static QByteArray versionArchive(const QString& version = currentVersionString());
    static QByteArray identifierArchive(const QString& identifier);
    // "<UUID>.data".
    static QString snippetFilename(const QString& snippetUUID);
    static QByteArray snippetArchive(const QYSnippet& snippet);
    // The array files: each element archived on its own, the array of archives archived again.
    static QByteArray nodesArchive(const QList<QYCategoryNode::Ptr>& nodes);
    static QByteArray tagsArchive(const QList<QYTag::Ptr>& tags);

    // --- Changing the tree: whole entries are replaced, never patched ---

    // Removes the entry with that name from `directory` and adds a regular file with the bytes.
    static bool replaceRegularFile(const platform::FileWrapper::Ptr& directory, const QString& name,
                                   const QByteArray& contents);
    // Rewrites version.plist when the stored string is not the current one; answers whether it did.
    static bool refreshVersion(const platform::FileWrapper::Ptr& package);
    // Puts a fresh identifier in place and answers it.
    static QString replaceIdentifier(const platform::FileWrapper::Ptr& package);
    // Database/Attachments, made (empty) when it is missing.
    static platform::FileWrapper::Ptr ensureAttachmentsFolder(const platform::FileWrapper::Ptr& package);

    // --- Reading ---

    static platform::FileWrapper::Ptr databaseWrapper(const platform::FileWrapper::Ptr& package);
    // The version string of version.plist; null when missing or unreadable.
    static QString readVersionString(const platform::FileWrapper::Ptr& package);
    static QString readIdentifier(const platform::FileWrapper::Ptr& package);
    // The root nodes of folders.data, shortcuts.data or smart groups.data. Missing or empty files
    // are an empty collection; elements that do not unarchive to a node are skipped.
    // `incomplete`, when given, tells whether the list is less than the file holds: the file
    // cannot be read, is not an array, or one of its elements does not unarchive.
    static QList<QYCategoryNode::Ptr> readNodes(const platform::FileWrapper::Ptr& package,
                                                const QString& filename, bool* incomplete = nullptr);
    static QList<QYTag::Ptr> readTags(const platform::FileWrapper::Ptr& package, bool* incomplete = nullptr);
    // Whether the index file (one of the four array files, or attachments.json) is there and
    // cannot be read whole. A missing or empty file is an empty collection, read whole.
    static bool isIncompleteIndex(const platform::FileWrapper::Ptr& package, const QString& filename);
    // Every non-empty entry of Database/Snippets that unarchives to a snippet, in the folder's
    // order; the file names are not checked. An entry that cannot be read or does not unarchive is
    // logged, left in the package and named in `unreadable` when given.
    static QList<QYSnippet::Ptr> readSnippets(const platform::FileWrapper::Ptr& package,
                                              QStringList* unreadable = nullptr);
    // The records of attachments.json: none when it is absent; none, with the error logged, when
    // it does not decode.
    // `indexUnreadable`, when given, tells an attachments.json that exists but cannot be read
    // apart from a missing one: both give an empty list.
    static QList<QYAttachmentFile::Ptr> readAttachmentFiles(const platform::FileWrapper::Ptr& package,
                                                            bool* indexUnreadable = nullptr);

    // --- Validity (repair and validation) ---
    struct Validity {
        bool versionValid = false; // version.plist unarchives to a dictionary with "Quillery"
        bool databaseIsDirectory = false;
        bool snippetsIsDirectory = false;
        bool foldersIsRegularFile = false;
        bool shortcutsIsRegularFile = false;
        bool tagsIsRegularFile = false;
        bool smartGroupsIsRegularFile = false;
        bool isValid() const {
            return versionValid && databaseIsDirectory && snippetsIsDirectory && foldersIsRegularFile &&
                   shortcutsIsRegularFile && tagsIsRegularFile && smartGroupsIsRegularFile;
        }
    };
    static Validity validity(const platform::FileWrapper::Ptr& package);

private:
    static QList<platform::ArchiveValue> readArchiveArray(const platform::FileWrapper::Ptr& file,
                                                          bool* incomplete);
};
