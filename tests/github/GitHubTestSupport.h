#pragma once

#include "github/QYGitHubClient.h"
#include "library/QYLanguage.h"
#include "library/QYSnippet.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/InMemoryKeychain.h"
#include "tests/QuilleryKit/TestHTTPServer.h"
#include "tests/common/TestSupport.h"

#include <QJsonDocument>
#include <QUuid>

#include <memory>

// A gist client on an in-memory keychain and a user-defaults file of its own, talking to a local
// fake GitHub server.
struct GitHubFixture {
    // Member order matters. The configuration takes its URLs from the server, and the client is
    // built from the configuration, keychain and defaults, so it must come last; it is then also
    // destroyed first.
    TestHTTPServer server;
    platform::InMemoryKeychain keychain;
    // A random file name keeps a sign-in made in one fixture from showing up in another.
    platform::UserDefaults defaults{testsupport::temporaryHome() + "/github-" +
                                    QUuid::createUuid().toString(QUuid::WithoutBraces) + ".plist"};
    // Both addresses lead to the same server, so seen() lists the requests to either in one
    // sequence.
    GitHubConfiguration configuration{server.url(""), server.url(""), QStringLiteral("0123456789abcdef0123")};
    std::unique_ptr<QYGitHubClient> client =
        std::make_unique<QYGitHubClient>(configuration, keychain, defaults);

    // Writes to the stores directly instead of going through the client. Both halves are needed,
    // as a name without a token counts as signed out. A second call for the same user replaces the
    // token.
    void signIn(const QString& user = "octo", const QString& token = "t0k") {
        keychain.items.insert({QYGitHubClient::GitHubCredentialService, user}, token.toUtf8());
        defaults.setString(user, QYGitHubClient::AuthorizedUsernameKey);
    }
    // Requests the server has seen, as "METHOD path".
    QStringList seen() const {
        QStringList result;
        for (const auto& r : server.requests())
            result.append(QString::fromLatin1(r.method) + u' ' + r.path);
        return result;
    }
};

// Gives a new random name on each call, so tasks started in one test do not share one.
inline QString newTask() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

inline TestHTTPReply jsonReply(const QByteArray& body, int status = 200) {
    TestHTTPReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// One gist object as the API writes it; files in the order given.
inline QByteArray gistJSON(const QString& id, const QList<QPair<QString, QString>>& files,
                           const QString& description = "a gist", bool isPublic = true) {
    QStringList fileTexts;
    // The content is filled in last, so percent signs in it stay as they are; in a name or id, a
    // percent sign with a digit would be taken for a place marker by the later calls. The size
    // counts UTF-16 units, so "abc" gives 3.
    for (const auto& [name, content] : files)
        fileTexts.append(
            QStringLiteral(
                R"("%1":{"filename":"%1","type":"text/plain","language":"Python","raw_url":"https://g.test/raw/%2/%1","size":%3,"content":"%4"})")
                .arg(name, id)
                .arg(content.size())
                .arg(content));
    // All four values go into one arg() call, which does not search inserted text again, so
    // percent signs in the files survive.
    return QStringLiteral(
               R"({"id":"%1","description":"%2","public":%3,"created_at":"2020-01-02T03:04:05Z","updated_at":"2021-01-02T03:04:05Z","html_url":"https://g.test/%1","owner":{"login":"octo"},"files":{%4}})")
        .arg(id, description, isPublic ? "true" : "false", fileTexts.join(u','))
        .toUtf8();
}

// A list page of `count` gists numbered from `first`, each with one file.
inline QByteArray gistListJSON(int first, int count) {
    // For example, first 3 and count 2 give g3 with f3.py and g4 with f4.py. A count of 0 gives an
    // empty list.
    QStringList gists;
    for (int i = first; i < first + count; ++i)
        gists.append(QString::fromUtf8(
            gistJSON(QStringLiteral("g%1").arg(i), {{QStringLiteral("f%1.py").arg(i), ""}})));
    return (u'[' + gists.join(u',') + u']').toUtf8();
}

// A snippet whose fragments have the given titles and contents, in Python.
inline std::shared_ptr<QYSnippet> makeSnippet(const QString& title,
                                              const QList<QPair<QString, QString>>& fragments) {
    // The snippet has to exist before its parts, because each part is given the snippet's UUID.
    auto snippet = std::make_shared<QYSnippet>(
        title, QStringLiteral("com.halvorn.Quillery.UUID.Predefined.Uncategorized"));
    QList<QYSnippetPart::Ptr> parts;
    for (const auto& [fragmentTitle, content] : fragments) {
        auto part = std::make_shared<QYSnippetPart>(fragmentTitle, snippet->UUID());
        part->setContent(content);
        part->setLanguage(QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer")));
        parts.append(part);
    }
    snippet->setParts(parts);
    return snippet;
}

// A body that is not a JSON object gives an empty map, so a test fails on its comparison.
inline QVariantMap bodyOf(const TestHTTPServer::Request& request) {
    return QJsonDocument::fromJson(request.body).toVariant().toMap();
}
