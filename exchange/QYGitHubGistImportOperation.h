#pragma once

#include "exchange/QYImportOperation.h"
#include "github/QYGitHubGist.h"

#include <mutex>

// Gists already fetched with their contents become snippets: one per gist, one fragment per file,
// all in one folder. Only the snippets are added; with option bit 8 every fragment's note names
// the gist's author and web address.
class QYGitHubGistImportOperation : public QYImportOperation {
public:
    QList<QYGitHubGist::Ptr> gists() const;
    void setGists(const QList<QYGitHubGist::Ptr>& gists);
    QString destFolderUUID() const;
    void setDestFolderUUID(const QString& uuid);

    // The snippets made from the gists (main() builds them, then hands them to the store).
    QList<QYSnippet::Ptr> makeSnippets() const;

protected:
    void main() override;

private:
    mutable std::mutex m_gistMutex;
    QList<QYGitHubGist::Ptr> m_gists;
    QString m_destFolderUUID;
};
