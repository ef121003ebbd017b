#pragma once

#include "github/QYGitHubGist.h"

#include <QList>
#include <QString>
#include <QVariant>

// Turns decoded replies of status 200 (with their files ordered by the reply reader) into gist
// records. Faults of single gists in a list are logged and skipped; a single gist either reads
// whole or names the error code the client reports for it.
namespace QYGitHubGistReader {

struct ListResult {
    bool isArray = false; // false: the reply was not a list (error 235)
    QList<QYGitHubGist::Ptr> gists;
};
ListResult readList(const QVariant& reply, bool includePrivateGists);

struct GistResult {
    int errorCode = 0;   // 242, 243, 245, 255; 0 for success
    QString missingKey;  // with 243
    QVariant fileObject; // with 245: the file without a usable raw address
    QYGitHubGist::Ptr gist;
};
// `identifier`: the one that was asked for, which the record keeps.
GistResult readGist(const QString& identifier, const QVariant& reply);

} // namespace QYGitHubGistReader
