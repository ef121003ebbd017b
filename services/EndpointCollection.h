#pragma once

#include <QUrl>

// The addresses of the maker's API endpoints, each resolved once against the API host.
class EndpointCollection {
public:
    static EndpointCollection& shared();
    // Points the shared collection at another host (tests use a local server); a null address
    // restores the build's host.
    static void setSharedHostForTesting(const QUrl& host);

    // The base address of the API host (a build setting), with a trailing slash.
    QUrl host() const { return m_host; }
    QUrl features() const { return m_features; }
    QUrl appRatings() const { return m_appRatings; }
    QUrl analyticsPrompt() const { return m_analyticsPrompt; }

    explicit EndpointCollection(const QUrl& host);

private:
    QUrl m_host;
    QUrl m_features;
    QUrl m_appRatings;
    QUrl m_analyticsPrompt;
};
