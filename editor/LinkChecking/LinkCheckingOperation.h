#pragma once

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Range.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The links found in one text: each URL with the range it was read from.
struct LinkCheckingResult {
    struct Link {
        platform::Range range;
        QUrl url;
    };
    QList<Link> links;
};

// Finds the links of one text on a background queue. The text is a copy made by whoever started
// the check, so the scan never reads a text that changes under it. A cancelled operation keeps no
// result, even when the scan had finished.
class LinkCheckingOperation : public platform::Operation {
public:
    using Scanner =
        std::function<LinkCheckingResult(const QString& string, const std::function<bool()>& isCancelled)>;

    explicit LinkCheckingOperation(QString string);

    const QString& string() const { return m_string; }
    // Nothing until the scan finished uncancelled.
    std::optional<LinkCheckingResult> result() const;

    // Who finds the links: scanForLinks() unless a stand-in is installed (tests do); nullptr
    // puts the default back.
    static void setScanner(Scanner scanner);

    // The default scan: web addresses (with a scheme of http, https or ftp, or starting with
    // "www."), "mailto:" addresses and bare mail addresses, each with its range in the text. It
    // looks for addresses; it never follows or opens one. Checks `isCancelled` at every find and
    // between pieces of the text, and gives up as soon as it answers true.
    static LinkCheckingResult scanForLinks(const QString& string, const std::function<bool()>& isCancelled);
    // The only links the editor shows and opens: http, https, ftp and mailto. Anything else a
    // text names (a file, a custom scheme) could launch a program.
    static bool isOpenableURL(const QUrl& url);

protected:
    void main() override;

private:
    const QString m_string;
    mutable std::mutex m_mutex;
    std::optional<LinkCheckingResult> m_result;
};
