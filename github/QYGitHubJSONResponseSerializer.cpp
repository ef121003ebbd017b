/*
 * Decodes a gist reply and adds to each gist a list of its files in the server's order. A
 * QVariantMap sorts its keys, so that order is recovered by looking up the file names in the body
 * text. responseObject decodes and passes the result to postprocess, which treats a list and a
 * single gist differently; a reply whose shape does not fit the mode comes back unchanged.
 */
#include "github/QYGitHubJSONResponseSerializer.h"

#include <QUuid>

#include <algorithm>

namespace {

// The gist object with its file objects in the order their names first occur in the text.
QVariantMap withOrderedFiles(QVariantMap gist, QStringView searchText) {
    const QVariantMap files = gist.value(QStringLiteral("files")).toMap();
    // With "b.txt" found at 40 and "a.txt" at 90, b comes first although the map lists a first. A
    // name not found gets -1 and moves to the front.
    QHash<QString, qsizetype> positions;
    for (auto it = files.begin(); it != files.end(); ++it)
        positions.insert(it.key(), searchText.isNull() ? 0 : searchText.indexOf(it.key()));
    QVariantList ordered;
    ordered.reserve(files.size());
    for (const QVariant& file : files)
        ordered.append(file);
    // A file object without a text "filename" has no position of its own: it goes first.
    auto positionOf = [&](const QVariant& file) {
        return positions.value(file.toMap().value(QStringLiteral("filename")).toString(), -1);
    };
    // Stability matters for equal positions: with a null searchText all named files are at 0 and
    // keep the map's order by name.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const QVariant& a, const QVariant& b) { return positionOf(a) < positionOf(b); });
    gist.insert(QYGitHubJSONResponseSerializer::OrderedFilesKey, ordered);
    return gist;
}

} // namespace

HTTPClient::ResponseReader QYGitHubJSONResponseSerializer::reader() const {
    const int mode = m_postprocessMode;
    // The lambda holds the mode and not `this`, so it may outlive the serializer.
    return [mode](const HTTPClientResponse& response, platform::Error* error) {
        return responseObject(response, error, mode);
    };
}

QVariant QYGitHubJSONResponseSerializer::responseObject(const HTTPClientResponse& response,
                                                        platform::Error* error, int mode) {
    const QVariant object = HTTPClient::readJSONResponse(response, error);
    if (!object.isValid() || mode == None)
        return object;
    return postprocess(object, HTTPClient::bodyText(response), mode);
}

QVariant QYGitHubJSONResponseSerializer::postprocess(const QVariant& object, const QString& bodyText,
                                                     int mode) {
    if (mode == GistList && object.typeId() == QMetaType::QVariantList) {
        QVariantList result;
        for (const QVariant& element : object.toList()) {
            QVariantMap gist = element.toMap();
            if (!gist.contains(QStringLiteral("files")))
                continue;
            QString anchor = gist.value(QStringLiteral("id")).toString();
            // An empty anchor would be found at 0; a random one is not found, which leads to the
            // null view below.
            if (anchor.isEmpty())
                anchor = QUuid::createUuid().toString(QUuid::WithoutBraces);
            // Searching from this gist's id keeps an equal file name in an earlier gist from being
            // matched.
            const qsizetype start = bodyText.indexOf(anchor);
            const QStringView searchText = start < 0 ? QStringView() : QStringView(bodyText).mid(start);
            result.append(withOrderedFiles(gist, searchText));
        }
        return result;
    }
    if (mode == SingleGist && object.typeId() == QMetaType::QVariantMap) {
        const QVariantMap gist = object.toMap();
        if (!gist.contains(QStringLiteral("files")))
            return object;
        return withOrderedFiles(gist, QStringView(bodyText));
    }
    return object;
}
