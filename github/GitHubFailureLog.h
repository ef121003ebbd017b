#pragma once

#include <QString>

struct HTTPClientResponse;

// The log lines of the GitHub sign-in code. Secrets that pass through it (access tokens, device
// codes, user codes) never reach the log files: their values read "<redacted>".
namespace GitHubFailureLog {

// The comment, then "^^ Failing response: HTTP <status>, body: <body>", both at level error in
// the GitHub domain. The status is -1 without a reply; a body that is not UTF-8 reads
// "(no body)".
void logFailingResponse(const HTTPClientResponse& response, const QString& comment);

// The two lines' texts, for the log and for tests.
QString failingResponseLine(const HTTPClientResponse& response);

// The text with the value of every secret field replaced by "<redacted>", in form-encoded text
// ("access_token=...&") and in JSON text ("access_token": "...").
QString redactedSecrets(const QString& text);

} // namespace GitHubFailureLog
