/*
 * Writes failing GitHub replies to the log with secret values replaced; the reply's body and the
 * caller's comment both pass through redactedSecrets first.
 */
#include "github/GitHubFailureLog.h"

#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Network/HTTPClient.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace GitHubFailureLog {

QString failingResponseLine(const HTTPClientResponse& response) {
    const int status = response.statusCode == 0 ? -1 : response.statusCode;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString body = decoder.decode(response.body);
    if (decoder.hasError())
        body = QStringLiteral("(no body)");
    // The body is filled in last, so a "%1" or "%2" inside it is not taken for a place to fill.
    return QStringLiteral("^^ Failing response: HTTP %1, body: %2").arg(status).arg(redactedSecrets(body));
}

void logFailingResponse(const HTTPClientResponse& response, const QString& comment) {
    const QString line = failingResponseLine(response);
    QY_LOG(error, github, redactedSecrets(comment));
    QY_LOG(error, github, line);
}

QString redactedSecrets(const QString& text) {
    // The first group keeps the separator and field name; the value ends at "&", "#" or a blank.
    static const QRegularExpression form(
        QStringLiteral("((?:^|[&?\\s])(?:access_token|device_code|user_code|refresh_token)=)[^&#\\s]*"));
    // The value pattern steps over backslash pairs, so an escaped quotation mark does not end the
    // secret early.
    static const QRegularExpression json(QStringLiteral(
        "(\"(?:access_token|device_code|user_code|refresh_token|token)\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\""));
    QString result = text;
    result.replace(form, QStringLiteral("\\1<redacted>"));
    result.replace(json, QStringLiteral("\\1\"<redacted>\""));
    return result;
}

} // namespace GitHubFailureLog
