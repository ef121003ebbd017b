/*
 * Takes the GitHub endpoints from build-time macros and derives the host name for messages,
 * falling back to the whole base URL.
 */
#include "github/GitHubConfiguration.h"

#include <QUrl>

QString GitHubConfiguration::webHostName() const {
    const QString host = QUrl(webBaseURL).host();
    return host.isEmpty() ? webBaseURL : host;
}

GitHubConfiguration GitHubConfiguration::build() {
    return {QStringLiteral(QUILLERY_GITHUB_API_BASE_URL), QStringLiteral(QUILLERY_GITHUB_WEB_BASE_URL),
            QStringLiteral(QUILLERY_GITHUB_OAUTH_CLIENT_ID)};
}
