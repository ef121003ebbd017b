#pragma once

#include "library/QYAttachmentFile.h"
#include "library/QYCategoryNode.h"
#include "library/QYSnippet.h"
#include "library/QYTag.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/OperationQueue.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <atomic>
#include <mutex>

// The source an import reads; the importer picks the operation class by it.
enum class QYImportMode : qint64 {
    Quillery = 1,
    CodeBox = 2,
    GitHubGist = 3,
    Quiver = 4,
    JSON = 5,
    PlainText = 6,
};

// The description text of a mode in usage events ("Quillery", "JSON", ...).
QString descriptionText(QYImportMode mode);

// The option bits of an import.
enum QYImportOptions : qint64 {
    QYImportOptionReplace = 1,       // replace the current content instead of adding to it
    QYImportOptionIgnoreFolders = 2, // one new folder "Imported" receives every snippet
    QYImportOptionIgnoreTags = 4,    // tags are not read; snippets get none
    QYImportOptionIncludeGistLink = 8,
};

// One import of outside data into the library, run once on an operation queue. It reads the
// source and builds new model objects without touching the library store (which it only reads),
// then hands everything over in one call queued on the main queue, where the store's mutators
// run. Failures end with success() false and error() set; nothing is handed over then, nor when
// the operation was cancelled. An import that read some of its inputs but not all ends with
// success() true and error() set (code 372, "Import completed with errors.").
class QYImportOperation : public platform::Operation {
public:
    QYImportOperation() = default;

    QUrl fileURL() const;
    void setFileURL(const QUrl& url);
    qint64 options() const { return m_options.load(); }
    void setOptions(qint64 options) { m_options = options; }

    bool success() const { return m_success.load(); }
    platform::Error error() const;

    quint64 foldersImported() const { return m_foldersImported.load(); }
    quint64 tagsImported() const { return m_tagsImported.load(); }
    quint64 smartGroupsImported() const { return m_smartGroupsImported.load(); }
    quint64 snippetsImported() const { return m_snippetsImported.load(); }

protected:
    void setSuccess(bool success) { m_success = success; }
    void setError(const platform::Error& error);
    void fail(const platform::Error& error);
    void begin();
    // Marks a finished import whose inputs were not all read: success stays true, error() tells
    // how many items came in, how many did not (`failedNoun` names them, singular and plural),
    // and the first cause; `reason` lists the inputs that failed.
    void setPartialFailure(quint64 imported, qint64 failed, const QString& failedNoun,
                           const QString& failedNounPlural, const platform::Error& cause,
                           const QString& reason);

    // Everything an import built, handed to the library store at once.
    struct Result {
        QList<QYCategoryNode::Ptr> folders;
        QList<QYCategoryNode::Ptr> shortcuts;
        QList<QYCategoryNode::Ptr> smartGroups;
        // The complete tag list: the library's tags (unless replacing) and the new ones.
        QList<QYTag::Ptr> tags;
        // UUIDs of the tags the import made.
        QSet<QString> createdTagUUIDs;
        QList<QYAttachmentFile::Ptr> attachments;
        QList<QYSnippet::Ptr> snippets;
    };
    // Queues the hand-off on the main queue: add (merging the import's tags into the tags the
    // store holds by then), or replace with option bit 1. A replace whose source yielded no
    // snippet would empty the library: it fails instead and hands nothing over.
    void queueHandOff(Result result);

    std::atomic<quint64> m_foldersImported{0};
    std::atomic<quint64> m_tagsImported{0};
    std::atomic<quint64> m_smartGroupsImported{0};
    std::atomic<quint64> m_snippetsImported{0};

private:
    mutable std::mutex m_mutex;
    QUrl m_fileURL;
    platform::Error m_error;
    std::atomic<qint64> m_options{0};
    std::atomic<bool> m_success{false};
};

namespace importsupport {

// The store's current tags with the import's tags merged in, and the snippets and shortcuts with
// their tag references moved to the tag that stands for them. Tags the store gained meanwhile
// survive; an imported tag equivalent to one of them (case and diacritics ignored) is replaced
// by it. Main thread.
void mergeTagsIntoCurrent(const QList<QYTag::Ptr>& currentTags, QList<QYTag::Ptr>& importTags,
                          const QSet<QString>& createdTagUUIDs, QList<QYSnippet::Ptr>& snippets,
                          QList<QYCategoryNode::Ptr>& shortcuts);

// The first tag of the list whose title is equivalent to `title`.
QYTag::Ptr equivalentTag(const QList<QYTag::Ptr>& tags, const QString& title);

} // namespace importsupport
