#pragma once

#include <QString>

// Where the program finds GitHub: the REST API base, the web host (device sign-in and the host
// named in messages) and the OAuth client identifier of the device flow. Build settings; tests
// make their own to point at a local server.
struct GitHubConfiguration {
    QString apiBaseURL; // without a trailing "/"
    QString webBaseURL; // without a trailing "/"
    QString clientID;   // empty until the maker supplies one

    // The name of the public web host, as messages name it ("github.com").
    QString webHostName() const;

    // The values this build was made with.
    static GitHubConfiguration build();
};
