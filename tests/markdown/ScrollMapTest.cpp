/*
 * Checks how editor lines and the top-level elements of the rendered page are matched, and the
 * arithmetic that keeps the two scroll positions together. Elements are read from HTML with their
 * source positions and turned into two maps, line to element index and element index to line. The
 * scroll functions interpolate between the entries of these maps. Most inputs are made up by hand;
 * one test renders real markdown through the Python kit to show that indices from the mapped
 * rendering also fit the preview.
 */
#include "editor/Python/QYPythonKit.h"
#include "markdown/ScrollMap/BuildScrollMapOperation.h"
#include "markdown/ScrollMap/QYHTMLParser.h"
#include "markdown/ScrollMap/ScrollSyncGeometry.h"

#include <gtest/gtest.h>

using Element = BuildScrollMapOperation::Element;
using Map = BuildScrollMapOperation::Map;

namespace {

// The tag is always "p", since these cases vary only the position and the placeholder mark.
Element el(std::optional<qint64> pos, bool placeholder = false) {
    return Element{QStringLiteral("p"), placeholder, pos};
}

QString body(const QString& inner) {
    return QStringLiteral("<html><body>") + inner + QStringLiteral("</body></html>");
}

} // namespace

TEST(ScrollMaps, MapsFromElementValues) {
    struct Case {
        const char* name;
        QList<Element> elements;
        // From line to element index; `reverse` goes from element index to line.
        Map scroll;
        Map reverse;
    };
    const Case cases[] = {
        {"three elements", {el(2), el(5), el(9)}, {{0, 0}, {3, 1}, {6, 2}}, {{0, 0}, {1, 3}, {2, 6}}},
        {"placeholder hands its value back", {el(3), el(7, true), el(9)}, {{0, 0}, {8, 1}}, {{0, 0}, {1, 8}}},
        {"placeholder without value removes it", {el(3), el(std::nullopt, true), el(9)}, {{0, 0}}, {{0, 0}}},
        {"a run of placeholders passes nothing along", {el(1), el(4, true), el(6, true), el(9)}, {{0, 0}, {5, 1}}, {{0, 0}, {1, 5}}},
        {"leading placeholder is dropped", {el(4, true), el(2), el(8)}, {{0, 0}, {3, 1}}, {{0, 0}, {1, 3}}},
        {"element without value keeps its index", {el(2), el(std::nullopt), el(7), el(9)}, {{0, 0}, {3, 1}, {8, 3}}, {{0, 0}, {1, 3}, {3, 8}}},
        {"same value twice", {el(2), el(2), el(5)}, {{0, 0}, {3, 2}}, {{0, 0}, {1, 3}, {2, 3}}},
        {"one element", {el(4)}, {{0, 0}}, {{0, 0}}},
        {"no elements", {}, {{0, 0}}, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [scroll, reverse] = BuildScrollMapOperation::buildMaps(c.elements);
        EXPECT_EQ(scroll, c.scroll);
        EXPECT_EQ(reverse, c.reverse);
    }
}

TEST(ScrollMaps, SourceposValueForms) {
    // An optional sign and ASCII digits must fill the whole text. The largest 64-bit value is
    // accepted, and one more gives no value instead of wrapping round.
    const struct {
        const char* text;
        std::optional<qint64> value;
    } cases[] = {
        {"3", 3}, {"+3", 3}, {"-0", 0}, {"007", 7}, {"-12", -12}, {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", std::nullopt}, {" 3", std::nullopt}, {"3 ", std::nullopt}, {"1:1-2:10", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {"１", std::nullopt}, {"3,000", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildScrollMapOperation::parseSourcepos(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(ScrollMaps, TopLevelNodesOfTheBody) {
    const QList<Element> elements = BuildScrollMapOperation::elementsFromHTML(body(QStringLiteral(
        "<p data-sourcepos=\"1\">a</p> text between <!-- note --><div><p data-sourcepos=\"99\">nested</p></div>"
        "<span data-sourcepos-placeholder=\"TRUE\" data-sourcepos=\"4\"></span>"
        "<span data-sourcepos-placeholder=\"1\"></span><span data-sourcepos-placeholder=\"true\" data-sourcepos=\"6\"></span>")));
    ASSERT_EQ(elements.size(), 6);
    EXPECT_EQ(elements[0], (Element{QStringLiteral("p"), false, 1}));
    EXPECT_EQ(elements[1].tag, QStringLiteral("comment")); // a comment counts, text does not
    // The nested paragraph's 99 is not lifted to its parent, so the div has no position.
    EXPECT_EQ(elements[2], (Element{QStringLiteral("div"), false, std::nullopt}));
    // Only the exact value "true" marks a placeholder; "TRUE" and "1" leave an ordinary element.
    EXPECT_FALSE(elements[3].isPlaceholder);
    EXPECT_FALSE(elements[4].isPlaceholder);
    EXPECT_TRUE(elements[5].isPlaceholder);

    // A page without body content has no root nodes, not even the title from its head.
    EXPECT_TRUE(QYHTMLParser(QStringLiteral("<html><head><title>t</title></head></html>")).rootNodes().isEmpty());
    const QYHTMLNode node(QStringLiteral("p"), {{QStringLiteral("a"), QStringLiteral("b")}});
    EXPECT_EQ(node, QYHTMLNode(QStringLiteral("p"), {{QStringLiteral("a"), QStringLiteral("b")}}));
    EXPECT_EQ(node.description(), QStringLiteral("<HTMLNode: p>"));
}

TEST(ScrollMaps, OperationRunsAndCancels) {
    auto render = [](const QString&) -> std::optional<QString> {
        return body(QStringLiteral("<h1 data-sourcepos=\"1\">A</h1><p data-sourcepos=\"4\">B</p><p data-sourcepos=\"5\">C</p>"));
    };
    BuildScrollMapOperation operation(QStringLiteral("x"), render);
    operation.start();
    EXPECT_EQ(operation.scrollMap(), (Map{{0, 0}, {2, 1}, {5, 2}}));
    EXPECT_EQ(operation.reverseMap(), (Map{{0, 0}, {1, 2}, {2, 5}}));

    BuildScrollMapOperation failed(QStringLiteral("x"), [](const QString&) { return std::optional<QString>(); });
    failed.start();
    // A failed rendering leaves the map absent, which differs from the {0, 0} map of a page
    // without elements.
    EXPECT_FALSE(failed.scrollMap());

    // Cancelled while rendering: the maps stay absent.
    std::shared_ptr<BuildScrollMapOperation> cancelled;
    // The pointer is captured by reference because it is still null when the lambda is made; it is
    // set by the time `start()` calls the renderer.
    cancelled = std::make_shared<BuildScrollMapOperation>(QStringLiteral("x"), [&](const QString& text) {
        cancelled->cancel();
        return render(text);
    });
    cancelled->start();
    EXPECT_FALSE(cancelled->scrollMap());
    EXPECT_FALSE(cancelled->reverseMap());
}

TEST(ScrollMaps, BothRenderingsHaveTheSameTopLevelElements) {
    const QString markdown = QStringLiteral(
        "# Title\n\nSome text\nover two lines.\n\n```python\nprint(1)\n```\n\n$$E=mc^2$$\n\n"
        "```diagram\ngraph TD\nA-->B\n```\n\n- a\n- b\n\n    more of b\n\n> quote\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
        "<div onclick=\"x()\">raw</div>\n\nend\n");
    const std::optional<QString> preview = QYPythonKit::shared().parseMarkdown(markdown);
    const std::optional<QString> mapped = QYPythonKit::shared().parseMarkdownWithSourceMap(markdown);
    ASSERT_TRUE(preview && mapped);
    QStringList previewTags, mappedTags;
    // The preview rendering is a fragment and needs the body around it, while the mapped one is
    // passed as it comes.
    for (const Element& e : BuildScrollMapOperation::elementsFromHTML(body(*preview)))
        previewTags << e.tag;
    for (const Element& e : BuildScrollMapOperation::elementsFromHTML(*mapped))
        if (!e.isPlaceholder)
            mappedTags << e.tag;
    // Tags must agree in number and order, because an index found in one rendering is used to pick
    // an element in the other.
    EXPECT_EQ(previewTags, mappedTags);

    BuildScrollMapOperation operation(markdown);
    operation.start();
    ASSERT_TRUE(operation.reverseMap());
    // Title on line 0, the paragraph from line 2, the code block from line 5.
    EXPECT_EQ(operation.reverseMap()->value(1), 2);
    EXPECT_EQ(operation.reverseMap()->value(2), 5);
}

// ---- Scroll synchronisation on made-up geometry ----

TEST(ScrollSync, InvalidationByLoadAndLengthJump) {
    EXPECT_TRUE(scrollsync::shouldInvalidate(false, 500, 500));
    // A length change of exactly 100 is tolerated in both directions; 101 is too much.
    EXPECT_FALSE(scrollsync::shouldInvalidate(true, 500, 600));
    EXPECT_FALSE(scrollsync::shouldInvalidate(true, 500, 400));
    EXPECT_TRUE(scrollsync::shouldInvalidate(true, 500, 601));
    EXPECT_TRUE(scrollsync::shouldInvalidate(true, 500, 399));
}

TEST(ScrollSync, EditorToPreviewTargets) {
    const scrollsync::Map map{{0, 0}, {10, 1}, {20, 2}};
    const QList<scrollsync::ElementGeometry> roots{{0, 100}, {100, 100}, {300, 50}};
    struct Case {
        qint64 line;
        double expected;
    } cases[] = {{0, 0}, {10, 100}, {15, 200}, {20, 300}, {5, 50}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(*scrollsync::previewTargetForLine(map, c.line, 40, roots, 350), c.expected) << c.line;
    // After the last mapped line the end value stands for the last line.
    EXPECT_DOUBLE_EQ(*scrollsync::previewTargetForLine(map, 30, 40, roots, 350), 325);
    // Beyond the last line: the end value is the anchor after.
    EXPECT_DOUBLE_EQ(*scrollsync::previewTargetForLine(map, 50, 40, roots, 350), 300 + 30.0 * 50 / 20);
    // Maps and preview that disagree skip the step.
    EXPECT_FALSE(scrollsync::previewTargetForLine(map, 25, 40, {}, 0));
    EXPECT_FALSE(scrollsync::previewTargetForLine({}, 3, 40, roots, 0));
}

// The arguments are the follower's target and present position, then the leader's new and old
// position. Larger values are further down.
TEST(ScrollSync, DirectionRule) {
    // The follower never moves against the leader.
    EXPECT_TRUE(scrollsync::followsDirection(200, 100, 50, 40));   // leader down, follower down
    EXPECT_FALSE(scrollsync::followsDirection(50, 100, 50, 40));   // leader down, follower would go up
    EXPECT_TRUE(scrollsync::followsDirection(50, 100, 30, 40));    // leader up, follower up
    EXPECT_FALSE(scrollsync::followsDirection(200, 100, 30, 40));  // leader up, follower would go down
    EXPECT_FALSE(scrollsync::followsDirection(200, 100, 40, 40));  // leader still
    // A follower that is already at its target passes, while a leader that has not moved does not.
    EXPECT_TRUE(scrollsync::followsDirection(100, 100, 30, 40));
}

TEST(ScrollSync, PreviewToEditorAnchors) {
    const scrollsync::Map reverse{{0, 0}, {1, 3}, {2, 8}};
    const QList<scrollsync::ElementGeometry> roots{{0, 100}, {100, 100}, {200, 0}, {250, 50}};
    // Top of element 1 at the edge: ratio 1, lines 3…7.
    auto anchor = scrollsync::editorAnchorForOffset(reverse, roots, 100, 20);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->startLine, 3);
    EXPECT_EQ(anchor->endLine, 7);
    EXPECT_DOUBLE_EQ(anchor->ratio, 1);
    // Halfway into element 0.
    anchor = scrollsync::editorAnchorForOffset(reverse, roots, 50, 20);
    ASSERT_TRUE(anchor);
    EXPECT_DOUBLE_EQ(anchor->ratio, 0.5);
    EXPECT_EQ(anchor->endLine, 2);
    // A gap above the next element (ratio > 2) and an element of height 0 stop the step.
    const QList<scrollsync::ElementGeometry> gap{{0, 10}, {400, 100}};
    // The next element ends at 500, so the ratio is (500 - 250) / 100 = 2.5.
    EXPECT_FALSE(scrollsync::editorAnchorForOffset({{0, 0}, {1, 4}}, gap, 250, 20));
    EXPECT_FALSE(scrollsync::editorAnchorForOffset({{0, 0}, {1, 4}, {2, 9}}, {{0, 10}, {20, 0}, {20, 40}}, 15, 20));
    // An element after the last mapped one (the footnotes at the end of the page) stands for the
    // last line, and the last mapped element runs to it even when more elements follow.
    anchor = scrollsync::editorAnchorForOffset(reverse, roots, 200, 20);
    // Elements 1 and 2 both end at 200 and are passed over. Element 3 ends at 300 with height 50,
    // so its ratio is exactly 2, which is still accepted.
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->startLine, 20);
    EXPECT_EQ(anchor->endLine, 20);
    anchor = scrollsync::editorAnchorForOffset(reverse, {{0, 100}, {100, 100}, {200, 50}, {250, 50}}, 225, 20);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->startLine, 8);
    EXPECT_EQ(anchor->endLine, 20);
    EXPECT_DOUBLE_EQ(anchor->ratio, 0.5);
    // An unmapped element before the last mapped one has no bounded region.
    EXPECT_FALSE(scrollsync::editorAnchorForOffset({{0, 0}, {2, 8}}, roots, 150, 20));
    // The last element runs to the last line.
    anchor = scrollsync::editorAnchorForOffset({{0, 0}, {1, 5}}, {{0, 50}, {50, 50}}, 60, 9);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->endLine, 9);
    // Lines outside the text stop it.
    EXPECT_FALSE(scrollsync::editorAnchorForOffset({{0, 0}, {1, 50}}, {{0, 50}, {50, 50}}, 60, 9));
}

TEST(ScrollSync, CharacterSpansOfLines) {
    const auto span = [](const QString& text, qint64 start, qint64 end) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Describes line n by its start and its length without the line feed; the added 1 steps
        // over the line feed of each earlier line.
        return scrollsync::characterSpanForLines(start, end, [&](qint64 n) {
            qsizetype position = 0;
            for (qint64 i = 0; i < n; ++i)
                position += lines[i].size() + 1;
            return scrollsync::LineExtent{position, lines[n].size()};
        });
    };
    const QString text = QStringLiteral("ab\ncd\n\nef");
    // Both ends are inclusive character positions, so "ab" is 0 to 1.
    EXPECT_EQ(span(text, 0, 0), (std::pair<qsizetype, qsizetype>(0, 1)));
    EXPECT_EQ(span(text, 1, 2), (std::pair<qsizetype, qsizetype>(3, 4)));
    EXPECT_EQ(span(text, 3, 3), (std::pair<qsizetype, qsizetype>(7, 8)));
    // Only line feeds: one before the start.
    EXPECT_EQ(span(text, 2, 2), (std::pair<qsizetype, qsizetype>(6, 5)));
    // At the start of the text there is no position before the first, so the end stays at 0.
    EXPECT_EQ(span(QStringLiteral("\n\n"), 0, 0), (std::pair<qsizetype, qsizetype>(0, 0)));
    // Ratio 1 gives the first position and ratio 0 the second: 30 - 0.25 * (30 - 10) = 25.
    EXPECT_DOUBLE_EQ(scrollsync::editorTarget(10, 30, 0.25), 25);
}
