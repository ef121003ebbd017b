#pragma once

#include <QString>
#include <QUrl>

#include <memory>

class QYGitHubGist;

// One file of a gist as the API describes it. It refers back to its gist without owning it.
class QYGitHubGistFile {
public:
    using Ptr = std::shared_ptr<QYGitHubGistFile>;

    QYGitHubGistFile(QString filename, QUrl rawURL, QString languageName, QString content,
                     const std::shared_ptr<QYGitHubGist>& belongingGist);

    QString filename() const { return m_filename; }
    QUrl rawURL() const { return m_rawURL; }
    QString languageName() const { return m_languageName; }
    // Empty in list records: a list reply carries no contents.
    QString content() const { return m_content; }
    std::shared_ptr<QYGitHubGist> belongingGist() const { return m_belongingGist.lock(); }

    // Same file name.
    bool isEqual(const QYGitHubGistFile& other) const {
        return this == &other || m_filename == other.m_filename;
    }
    size_t hash() const { return qHash(m_filename); }
    QString debugDescription() const;

private:
    QString m_filename;
    QUrl m_rawURL;
    QString m_languageName;
    QString m_content;
    std::weak_ptr<QYGitHubGist> m_belongingGist;
};
