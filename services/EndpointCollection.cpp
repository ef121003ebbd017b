/*
 * Builds the endpoint addresses from one API host when a collection is constructed, and keeps a
 * shared collection that is created on first use.
 */
#include "services/EndpointCollection.h"

#include "QuilleryKit/Environment/Environment.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
// The paths start with a slash, so they replace a path in the host address instead of extending
// it. An invalid result ends the program.
QUrl endpoint(const QUrl& host, const char* path) {
    const QUrl url = host.resolved(QUrl(QString::fromLatin1(path)));
    if (!url.isValid()) {
        std::fprintf(stderr, "Cannot make the endpoint %s from the API host\n", path);
        std::abort();
    }
    return url;
}
} // namespace

namespace {
std::unique_ptr<EndpointCollection>& sharedInstance() {
    static std::unique_ptr<EndpointCollection> instance;
    return instance;
}
} // namespace

EndpointCollection& EndpointCollection::shared() {
    std::unique_ptr<EndpointCollection>& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<EndpointCollection>(Environment::apiBaseURL());
    return *instance;
}

// Destroys the previous collection, so references obtained earlier from shared() must not be used
// afterwards.
void EndpointCollection::setSharedHostForTesting(const QUrl& host) {
    sharedInstance() =
        std::make_unique<EndpointCollection>(host.isEmpty() ? Environment::apiBaseURL() : host);
}

EndpointCollection::EndpointCollection(const QUrl& host)
    : m_host(host), m_features(endpoint(host, "/quillery-macos/2/features.php")),
      m_appRatings(endpoint(host, "/quillery-macos/2/app-ratings.php")),
      m_analyticsPrompt(endpoint(host, "/quillery-macos/1/analytics-prompt.php")) {}
