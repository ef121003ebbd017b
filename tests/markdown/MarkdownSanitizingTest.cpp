/*
 * Renders one markdown text full of scripts, event handlers and odd link schemes through the
 * Python kit, then looks for strings that must be gone and strings that must remain, in both the
 * preview rendering and the one with source positions.
 */
#include "editor/Python/QYPythonKit.h"

#include <gtest/gtest.h>

// Rendered HTML is cleaned by an allowlist: what fragments from gists and imports carry never
// runs in the preview, and the classes the preview relies on survive.
TEST(MarkdownRendering, CleansActiveContentAndKeepsThePreviewClasses) {
    const QString markdown = QStringLiteral(
        "# Title\n\n```python\nprint(1)\n```\n\n$$E=mc^2$$\n\n```diagram\ngraph TD\nA-->B\n```\n\n"
        "<img src=x onerror=\"alert(1)\">\n\n<script>alert(2)</script>\n\n[a](javascript:alert(3)) "
        "[b](https://example.com) [c](quillery://snippet/1) <a href=\"vbscript:x\">d</a>\n\n"
        "<iframe src=\"https://example.com\"></iframe><form action=\"x\"><input type=\"text\"></form>\n\n"
        "<div style=\"position:fixed\" onclick=\"x()\">raw</div>\n");
    const std::optional<QString> html = QYPythonKit::shared().parseMarkdown(markdown);
    ASSERT_TRUE(html);
    // Compared without regard to case, so a differently cased spelling fails as well.
    for (const char* gone : {"onerror", "<script", "javascript:", "vbscript:", "<iframe", "<form", "onclick", "style="})
        EXPECT_FALSE(html->contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone << "\n" << html->toStdString();
    // Compared exactly. The image stays without its handler, and "raw" shows that an element's
    // text outlives its removed attributes.
    for (const char* kept : {"codehilite", "arithmatex", "class=\"mermaid\"", "href=\"https://example.com\"",
                             "href=\"quillery://snippet/1\"", "<img src=\"x\"", "<h1 id=\"title\">", "raw"})
        EXPECT_TRUE(html->contains(QLatin1String(kept))) << kept << "\n" << html->toStdString();

    const std::optional<QString> mapped = QYPythonKit::shared().parseMarkdownWithSourceMap(markdown);
    ASSERT_TRUE(mapped);
    EXPECT_FALSE(mapped->contains(QLatin1String("onerror")));
    // The position attribute must pass the filter, because the scroll maps are built from it.
    EXPECT_TRUE(mapped->contains(QLatin1String("data-sourcepos")));
}
