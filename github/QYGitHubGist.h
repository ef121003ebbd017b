#pragma once

#include "github/QYGitHubGistFile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

// A gist as read from the API. Owns its files (in the order the server wrote them).
class QYGitHubGist {
public:
    using Ptr = std::shared_ptr<QYGitHubGist>;

    QYGitHubGist(QString identifier, QDateTime dateCreated, QDateTime dateModified, QString description,
                 QString ownerUsername, QUrl htmlURL);

    QString identifier() const { return m_identifier; }
    QDateTime dateCreated() const { return m_dateCreated; }
    QDateTime dateModified() const { return m_dateModified; }
    QString gistDescription() const { return m_description; }
    QUrl htmlURL() const { return m_htmlURL; }
    // Null for an anonymous gist.
    QString ownerUsername() const { return m_ownerUsername; }
    QList<QYGitHubGistFile::Ptr> files() const { return m_files; }
    void setFiles(const QList<QYGitHubGistFile::Ptr>& files) { m_files = files; }
    // Null without files.
    QString firstFilename() const;

    // Same identifier.
    bool isEqual(const QYGitHubGist& other) const {
        return this == &other || m_identifier == other.m_identifier;
    }
    size_t hash() const { return qHash(m_identifier); }
    QString debugDescription() const;

private:
    QString m_identifier;
    QDateTime m_dateCreated;
    QDateTime m_dateModified;
    QString m_description;
    QString m_ownerUsername;
    QUrl m_htmlURL;
    QList<QYGitHubGistFile::Ptr> m_files;
};
