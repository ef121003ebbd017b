/*
 * Builds a gist record, names its first file and formats a debug text; the files are no
 * constructor argument and come later through setFiles.
 */
#include "github/QYGitHubGist.h"

QYGitHubGist::QYGitHubGist(QString identifier, QDateTime dateCreated, QDateTime dateModified,
                           QString description, QString ownerUsername, QUrl htmlURL)
    : m_identifier(std::move(identifier)), m_dateCreated(std::move(dateCreated)),
      m_dateModified(std::move(dateModified)), m_description(std::move(description)),
      m_ownerUsername(std::move(ownerUsername)), m_htmlURL(std::move(htmlURL)) {}

QString QYGitHubGist::firstFilename() const {
    return m_files.isEmpty() ? QString() : m_files.first()->filename();
}

QString QYGitHubGist::debugDescription() const {
    // The address, in base 16, tells two records of one gist apart.
    return QStringLiteral("<QYGitHubGist: 0x%1> %2").arg(quintptr(this), 0, 16).arg(m_description);
}
