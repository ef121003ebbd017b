/*
 * Builds a file record that holds its gist only weakly, so that gist and files do not keep each
 * other alive, and formats its debug text.
 */
#include "github/QYGitHubGistFile.h"

QYGitHubGistFile::QYGitHubGistFile(QString filename, QUrl rawURL, QString languageName, QString content,
                                   const std::shared_ptr<QYGitHubGist>& belongingGist)
    : m_filename(std::move(filename)), m_rawURL(std::move(rawURL)), m_languageName(std::move(languageName)),
      m_content(std::move(content)), m_belongingGist(belongingGist) {}

QString QYGitHubGistFile::debugDescription() const {
    return QStringLiteral("<QYGitHubGistFile: 0x%1> %2").arg(quintptr(this), 0, 16).arg(m_filename);
}
