/*
 * Checks decoded gist replies field by field and builds gist records with their files from them.
 * Both readers share the required keys and makeGist, and both take the files from the ordered list
 * that QYGitHubJSONResponseSerializer adds, so its postprocessing has to run first: without that
 * list readList drops the gist and readGist answers 255. They differ in strictness: readList
 * leaves out what it cannot use, while readGist stops at the first fault.
 */
#include "github/QYGitHubGistReader.h"

#include "github/QYGitHubJSONResponseSerializer.h"

#include "QuilleryKit/Environment/EnvironmentFunctions.h"
#include "QuilleryKit/Logging/Logger.h"

namespace QYGitHubGistReader {

namespace {

bool isNonEmptyText(const QVariant& value) {
    return value.typeId() == QMetaType::QString && !value.toString().isEmpty();
}

// Null stands for "no text here", be it a missing key, a JSON null or a number; makeGist and
// nameOr test for it to put in their defaults.
QString textOrNull(const QVariant& value) {
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// The required-key check only proves that the text is not empty. A text such as "yesterday" passes
// it, fails to parse as an ISO date and becomes the current time.
QDateTime dateOrNow(const QString& text) {
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    return date.isValid() ? date : QDateTime::currentDateTime();
}

QString ownerOf(const QVariantMap& gist) {
    const QVariant owner = gist.value(QStringLiteral("owner"));
    if (owner.typeId() != QMetaType::QVariantMap)
        return QString();
    return textOrNull(owner.toMap().value(QStringLiteral("login")));
}

// The identifier is a parameter because the callers differ: readList passes the reply's own "id",
// readGist the one that was asked for.
QYGitHubGist::Ptr makeGist(const QString& identifier, const QVariantMap& dict) {
    QString description = textOrNull(dict.value(QStringLiteral("description")));
    if (description.isNull())
        description = QStringLiteral("");
    return std::make_shared<QYGitHubGist>(
        identifier, dateOrNow(dict.value(QStringLiteral("created_at")).toString()),
        dateOrNow(dict.value(QStringLiteral("updated_at")).toString()), description, ownerOf(dict),
        QUrl(dict.value(QStringLiteral("html_url")).toString()));
}

QString nameOr(const QVariantMap& file, const QString& key, const QString& fallback) {
    const QString value = textOrNull(file.value(key));
    return value.isNull() ? fallback : value;
}

const QString unnamedFile = QStringLiteral("unnamed gist file");
const QString plainText = QStringLiteral("Plain Text");

const QStringList requiredKeys{QStringLiteral("id"), QStringLiteral("created_at"),
                               QStringLiteral("updated_at"), QStringLiteral("html_url")};

} // namespace

ListResult readList(const QVariant& reply, bool includePrivateGists) {
    ListResult result;
    if (reply.typeId() != QMetaType::QVariantList)
        return result;
    result.isArray = true;
    for (const QVariant& element : reply.toList()) {
        const QVariantMap dict = element.toMap();
        // This test comes before the key check, so an unwanted private gist leaves no log entry. A
        // gist whose "public" is missing or not a boolean is kept.
        const QVariant isPublic = dict.value(QStringLiteral("public"));
        if (isPublic.typeId() == QMetaType::Bool && !isPublic.toBool() && !includePrivateGists)
            continue;
        if (!std::all_of(requiredKeys.begin(), requiredKeys.end(),
                         [&](const QString& key) { return isNonEmptyText(dict.value(key)); })) {
            QY_LOG(error, github, QStringLiteral("Sanity check failed for gist dict."));
            continue;
        }
        // The gist must exist before its files, since each file is given a pointer back to it;
        // setFiles then completes it.
        auto gist = makeGist(dict.value(QStringLiteral("id")).toString(), dict);
        const QVariant ordered = dict.value(QYGitHubJSONResponseSerializer::OrderedFilesKey);
        if (ordered.typeId() != QMetaType::QVariantList) {
            QY_LOG(error, github,
                   QStringLiteral("Broken files array for gist dict: %1").arg(stringFromObject(dict)));
            continue;
        }
        QList<QYGitHubGistFile::Ptr> files;
        for (const QVariant& fileValue : ordered.toList()) {
            const QVariantMap file = fileValue.toMap();
            if (!isNonEmptyText(file.value(QStringLiteral("raw_url")))) {
                QY_LOG(error, github,
                       QStringLiteral("Sanity check failed for gist file [%1] at gist dict: %2")
                           .arg(stringFromObject(file.value(QStringLiteral("filename"))),
                                stringFromObject(dict)));
                // Only this file is lost: of three files with one lacking its address, two remain.
                // A gist left with none is dropped below.
                continue;
            }
            files.append(std::make_shared<QYGitHubGistFile>(
                nameOr(file, QStringLiteral("filename"), unnamedFile),
                QUrl(file.value(QStringLiteral("raw_url")).toString()),
                nameOr(file, QStringLiteral("language"), plainText), QStringLiteral(""), gist));
        }
        if (files.isEmpty())
            continue;
        gist->setFiles(files);
        result.gists.append(gist);
    }
    return result;
}

GistResult readGist(const QString& identifier, const QVariant& reply) {
    GistResult result;
    if (reply.typeId() != QMetaType::QVariantMap) {
        result.errorCode = 242;
        return result;
    }
    const QVariantMap dict = reply.toMap();
    // The first failing key in the order of requiredKeys is the one reported: if both "created_at"
    // and "html_url" are missing, missingKey is "created_at". "id" must be present too, although
    // the record takes `identifier`.
    for (const QString& key : requiredKeys)
        if (!isNonEmptyText(dict.value(key))) {
            result.errorCode = 243;
            result.missingKey = key;
            return result;
        }
    auto gist = makeGist(identifier, dict);
    const QVariant ordered = dict.value(QYGitHubJSONResponseSerializer::OrderedFilesKey);
    if (ordered.typeId() != QMetaType::QVariantList) {
        result.errorCode = 255;
        return result;
    }
    QList<QYGitHubGistFile::Ptr> files;
    for (const QVariant& fileValue : ordered.toList()) {
        const QVariantMap file = fileValue.toMap();
        const QVariant rawURL = file.value(QStringLiteral("raw_url"));
        // Unlike in a list, one file without an address fails the whole gist, so a caller never
        // gets it with a file silently missing.
        if (!isNonEmptyText(rawURL)) {
            result.errorCode = 245;
            result.fileObject = fileValue;
            return result;
        }
        QString content = textOrNull(file.value(QStringLiteral("content")));
        QString language = textOrNull(file.value(QStringLiteral("language")));
        // An image is replaced by a one-line Markdown text that links to its raw address, whatever
        // content and language the reply gave.
        if (textOrNull(file.value(QStringLiteral("type"))).startsWith(QLatin1String("image/"))) {
            content = QStringLiteral("![Image](%1)").arg(rawURL.toString());
            language = QStringLiteral("Markdown");
        }
        files.append(std::make_shared<QYGitHubGistFile>(
            nameOr(file, QStringLiteral("filename"), unnamedFile), QUrl(rawURL.toString()),
            language.isNull() ? plainText : language, content.isNull() ? QStringLiteral("") : content, gist));
    }
    // A gist that lists no file is reported rather than dropped, so that a fetch never answers
    // "no error" while returning nothing for the gist asked for.
    if (files.isEmpty()) {
        result.errorCode = 255;
        return result;
    }
    gist->setFiles(files);
    result.gist = gist;
    return result;
}

} // namespace QYGitHubGistReader
