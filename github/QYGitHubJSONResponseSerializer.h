#pragma once

#include "QuilleryKit/Network/HTTPClient.h"

#include <QString>
#include <QVariant>

// The gist client's JSON reply reader: the HTTP client's JSON reader, plus the order of each
// gist's files as the server wrote them, which a decoded JSON object no longer has. The order is
// stored under OrderedFilesKey in every gist object it reads.
class QYGitHubJSONResponseSerializer {
public:
    enum PostprocessMode : int { None = 0, GistList = 1, SingleGist = 2 };
    static inline const QString OrderedFilesKey = QStringLiteral("QYOrderedFiles");

    int postprocessMode() const { return m_postprocessMode; }
    void setPostprocessMode(int mode) { m_postprocessMode = mode; }

    QVariant responseObjectForResponse(const HTTPClientResponse& response, platform::Error* error) const {
        return responseObject(response, error, m_postprocessMode);
    }
    // A reader for one request, in the mode set now: the mode travels with the request, so
    // list and gist requests may be in flight together.
    HTTPClient::ResponseReader reader() const;

    static QVariant responseObject(const HTTPClientResponse& response, platform::Error* error, int mode);
    // The ordering step alone, on an already decoded reply and its body text.
    static QVariant postprocess(const QVariant& object, const QString& bodyText, int mode);

private:
    int m_postprocessMode = None;
};
