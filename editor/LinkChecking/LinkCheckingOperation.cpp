/*
 * Turns a text into a list of links: one regular expression proposes candidates, trailing
 * punctuation is cut off, and a candidate is kept only if it parses to a URL that may be opened.
 * main() runs this scan, or an installed replacement, on the operation's own string and stores the
 * outcome under the operation's mutex, where result() reads it. The replacement is shared by all
 * operations and has a separate mutex.
 */
#include "editor/LinkChecking/LinkCheckingOperation.h"

#include <QRegularExpression>

#include <mutex>

namespace {

std::mutex& scannerMutex() {
    static std::mutex mutex;
    return mutex;
}

// Use the reference only while holding scannerMutex(). It starts empty, which main() takes as
// scanForLinks().
LinkCheckingOperation::Scanner& installedScanner() {
    static LinkCheckingOperation::Scanner scanner;
    return scanner;
}

} // namespace

LinkCheckingOperation::LinkCheckingOperation(QString string) : m_string(std::move(string)) {}

void LinkCheckingOperation::setScanner(Scanner scanner) {
    std::lock_guard lock(scannerMutex());
    installedScanner() = std::move(scanner);
}

std::optional<LinkCheckingResult> LinkCheckingOperation::result() const {
    std::lock_guard lock(m_mutex);
    return m_result;
}

void LinkCheckingOperation::main() {
    Scanner scanner;
    {
        // The scanner is copied so that the lock is released before the long scan; a later
        // setScanner() does not affect a scan under way.
        std::lock_guard lock(scannerMutex());
        scanner = installedScanner();
    }
    const std::function<bool()> cancelled = [this] { return isCancelled(); };
    LinkCheckingResult found = scanner ? scanner(m_string, cancelled) : scanForLinks(m_string, cancelled);
    // A cancelled scan returns the links found so far, and this check keeps that partial list from
    // being stored.
    if (isCancelled())
        return;
    std::lock_guard lock(m_mutex);
    m_result = std::move(found);
}

bool LinkCheckingOperation::isOpenableURL(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A mailto URL has its address in the path and no host, so the host test below would refuse
    // it.
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("ftp")) &&
           !url.host().isEmpty();
}

namespace {

// Punctuation that ends a sentence rather than the address, and closing brackets that the address
// did not open.
qsizetype trimmedLength(QStringView found) {
    qsizetype length = found.size();
    while (length > 0) {
        const QChar last = found.at(length - 1);
        if (QStringView(u".,;:!?'\"*").contains(last)) {
            --length;
            continue;
        }
        const QStringView kept = found.left(length);
        if ((last == u')' && kept.count(u'(') < kept.count(u')')) ||
            (last == u']' && kept.count(u'[') < kept.count(u']')) ||
            (last == u'}' && kept.count(u'{') < kept.count(u'}'))) {
            --length;
            continue;
        }
        break;
    }
    return length;
}

} // namespace

LinkCheckingResult LinkCheckingOperation::scanForLinks(const QString& string,
                                                       const std::function<bool()>& isCancelled) {
    // A find starts only where a word does, so the scan stays linear on long runs of letters.
    static const QRegularExpression pattern(
        QStringLiteral(
            "(?<![\\w@.+%-])(?:(?:https?|ftp)://[^\\s<>\"`]+|mailto:[^\\s<>\"`]+|www\\.[^\\s<>\"`]+"
            "|[\\w.%+-]+@[\\w-]+(?:\\.[\\w-]+)+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    LinkCheckingResult result;
    // Pieces of whole lines (an address never spans a line) let a cancelled scan stop early.
    constexpr qsizetype pieceLength = 64 * 1024;
    qsizetype from = 0;
    while (from < string.size()) {
        if (isCancelled && isCancelled())
            return result;
        qsizetype to = std::min(from + pieceLength, string.size());
        if (to < string.size()) {
            // With the next line feed at 70000, the first piece ends at 70001 instead of 65536. A
            // text without further line feeds is taken whole.
            const qsizetype feed = string.indexOf(u'\n', to);
            to = feed < 0 ? string.size() : feed + 1;
        }
        for (auto it = pattern.globalMatch(QStringView(string).mid(from, to - from)); it.hasNext();) {
            if (isCancelled && isCancelled())
                return result;
            const QRegularExpressionMatch match = it.next();
            const QStringView found = match.capturedView();
            const qsizetype length = trimmedLength(found);
            if (length == 0)
                continue;
            const QString text = found.left(length).toString();
            QUrl url;
            if (text.contains(QLatin1String("://")) ||
                text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
                url = QUrl(text, QUrl::StrictMode);
            else if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
                url = QUrl(QStringLiteral("http://") + text, QUrl::StrictMode);
            else
                url = QUrl(QStringLiteral("mailto:") + text, QUrl::StrictMode);
            if (!isOpenableURL(url))
                continue;
            // Match offsets count from the start of the piece, so a find at 10 in a piece starting
            // at 70001 lies at 70011.
            result.links.append({platform::Range{from + match.capturedStart(), length}, url});
        }
        from = to;
    }
    return result;
}
