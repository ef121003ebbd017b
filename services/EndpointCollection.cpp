#include "services/EndpointCollection.h"

#include "QuilleryKit/Environment/Environment.h"

#include <cstdio>
#include <cstdlib>

namespace {
QUrl endpoint(const QUrl& host, const char* path) {
    const QUrl url = host.resolved(QUrl(QString::fromLatin1(path)));
    if (!url.isValid()) {
        std::fprintf(stderr, "Cannot make the endpoint %s from the API host\n", path);
        std::abort();
    }
    return url;
}
} // namespace

EndpointCollection& EndpointCollection::shared() {
    static EndpointCollection instance(Environment::apiBaseURL());
    return instance;
}

EndpointCollection::EndpointCollection(const QUrl& host)
    : m_host(host), m_features(endpoint(host, "/quillery-macos/2/features.php")),
      m_appRatings(endpoint(host, "/quillery-macos/2/app-ratings.php")),
      m_analyticsPrompt(endpoint(host, "/quillery-macos/1/analytics-prompt.php")) {}
