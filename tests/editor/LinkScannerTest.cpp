/*
 * Checks which addresses a link scan finds in plain text, which URLs count as openable, and what
 * is left of a scan that is cancelled. A table of texts goes through the static scan, with each
 * link flattened to one string so that a failed row prints URL and range together. The
 * cancellation test uses a text of 20000 links, first through the scan's cancel callback and then
 * as operations run on a queue.
 */
#include "editor/LinkChecking/LinkCheckingOperation.h"
#include "platform/foundation/OperationQueue.h"

#include <gtest/gtest.h>

using platform::Range;

namespace {

QStringList found(const QString& text) {
    QStringList links;
    for (const LinkCheckingResult::Link& link : LinkCheckingOperation::scanForLinks(text, {}).links)
        links.append(QStringLiteral("%1@%2+%3")
                         .arg(link.url.toString())
                         .arg(link.range.location)
                         .arg(link.range.length));
    return links;
}

} // namespace

TEST(LinkScannerTest, FindsWebAndMailAddressesOnly) {
    const struct {
        QString text;
        QStringList links;
    } cases[] = {
        {"no links here", {}},
        {"see https://example.org/a?b=1.", {"https://example.org/a?b=1@4+25"}},
        {"(http://x.org/y)", {"http://x.org/y@1+14"}},
        {"[docs](https://x.org/a_(b))", {"https://x.org/a_(b)@7+19"}},
        {"ftp://files.example.org/x", {"ftp://files.example.org/x@0+25"}},
        {"write me@example.org!", {"mailto:me@example.org@6+14"}},
        {"mailto:a@b.org", {"mailto:a@b.org@0+14"}},
        {"at www.example.org, then", {"http://www.example.org@3+15"}},
        {"HTTPS://EXAMPLE.ORG", {"https://example.org@0+19"}},
        // Addresses a click could launch something with are never links.
        {"javascript:alert(1) file:///etc/passwd ssh://host x-app://run smb://share", {}},
        {"https:// http://", {}},
        // Offsets are UTF-16 units of the whole text, CRLF, emoji and accents included.
        {QStringLiteral("e\u0301😀\r\nline\nhttps://last.org"), {"https://last.org@11+16"}},
        {"two https://a.org and https://b.org", {"https://a.org@4+13", "https://b.org@22+13"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(found(c.text), c.links);
    }
}

TEST(LinkScannerTest, OnlyWebAndMailURLsAreOpenable) {
    EXPECT_TRUE(LinkCheckingOperation::isOpenableURL(QUrl("https://example.org")));
    EXPECT_TRUE(LinkCheckingOperation::isOpenableURL(QUrl("http://example.org/x")));
    EXPECT_TRUE(LinkCheckingOperation::isOpenableURL(QUrl("ftp://example.org")));
    EXPECT_TRUE(LinkCheckingOperation::isOpenableURL(QUrl("mailto:a@b.org")));
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "x-app://run", "https://",
                            "mailto:", "", "data:text/html,hi", "smb://host/share"})
        EXPECT_FALSE(LinkCheckingOperation::isOpenableURL(QUrl(url))) << url;
}

TEST(LinkScannerTest, ACancelledScanHasNoResult) {
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("line %1 https://example.org/%1\n").arg(i);
    // Cancelled during the scan: the scan stops early and the operation keeps nothing.
    int checks = 0;
    const LinkCheckingResult partial =
        LinkCheckingOperation::scanForLinks(text, [&] { return ++checks > 10; });
    EXPECT_LT(partial.links.size(), 20000);

    auto operation = std::make_shared<LinkCheckingOperation>(text);
    // Cancelled before it is queued. The operation must still finish, or the wait below would not
    // return.
    operation->cancel();
    platform::OperationQueue queue(QStringLiteral("test.link-checking"));
    queue.addOperation(operation);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(operation->result().has_value());

    // The same text without a cancel gives all 20000 links, so the missing result above is due to
    // cancel() and not to the text.
    auto finished = std::make_shared<LinkCheckingOperation>(text);
    queue.addOperation(finished);
    queue.waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(finished->result().has_value());
    EXPECT_EQ(finished->result()->links.size(), 20000);
}
