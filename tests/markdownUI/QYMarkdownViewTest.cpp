#include "markdown/UI/QYMarkdownView.h"
#include "editor/Python/QYPythonKit.h"
#include "tests/common/TestSupport.h"
#include "themes/Theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <random>

using namespace std::chrono_literals;

namespace {

class MarkdownViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = std::make_unique<QYMarkdownView>();
        view->resize(640, 480);
        view->show();
    }
    void TearDown() override {
        view.reset();
        testsupport::processEvents(50ms);
    }
    QVariant eval(const QString& script) {
        QVariant result;
        bool done = false;
        view->evaluateJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; })) << script.toStdString();
        return result;
    }
    // The HTML of the blocks the page shows (the body keeps them in parts).
    QString shownHTML() {
        return eval(QStringLiteral(
                        "Array.prototype.map.call(document.querySelectorAll('body > quillery-part'),"
                        " function (part) { return part.innerHTML; }).join('')"))
            .toString();
    }
    bool show(const QString& html, bool incremental = false) {
        bool done = false;
        view->setHTML(html, incremental, [&] { done = true; });
        return testsupport::waitUntil([&] { return done; });
    }
    std::unique_ptr<QYMarkdownView> view;
};

} // namespace

TEST_F(MarkdownViewTest, EarlyContentShowsAfterClassesAndStylesInOrder) {
    EXPECT_FALSE(view->isPageLoaded());
    view->runJavaScript(QStringLiteral(
        "window.__seen = document.body.className + '|' +"
        " document.getElementById('quillery-markdown-theme').textContent.length + '|' +"
        " document.getElementById('quillery-base-stylesheet').textContent.length;"));
    QStringList completions;
    view->setHTML(QStringLiteral("<p>one</p>"), false, [&] { completions << QStringLiteral("one"); });
    view->setHTML(QStringLiteral("<p>two</p>"), false, [&] { completions << QStringLiteral("two"); });
    EXPECT_TRUE(completions.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.size() == 2; }));
    EXPECT_EQ(completions, (QStringList{"one", "two"}));
    EXPECT_FALSE(view->pageLoadFailed());
    const QStringList seen = eval(QStringLiteral("window.__seen")).toString().split(QLatin1Char('|'));
    ASSERT_EQ(seen.size(), 3);
    EXPECT_TRUE(seen[0].contains(QLatin1String("app-style-"))) << seen[0].toStdString();
    EXPECT_GT(seen[1].toInt(), 0); // the preview theme (the bundled default)
    EXPECT_GT(seen[2].toInt(), 0); // the base stylesheet
    EXPECT_EQ(shownHTML(), QStringLiteral("<p>two</p>"));
    EXPECT_TRUE(QFileInfo::exists(view->baseStylesheetPath()));
    EXPECT_TRUE(view->baseStylesheetPath().endsWith(QStringLiteral("/Quillery/Transient Data/base_default.css")));
    EXPECT_EQ(QYMarkdownView(QStringLiteral("printing")).baseStylesheetPath().section(QLatin1Char('/'), -1),
              QStringLiteral("base_printing.css"));
}

// The page keeps a long text's blocks in parts, each laid out on its own: where a part begins,
// the space between two blocks is still the larger of their margins, as between any two blocks,
// also after an edit there and after the styles change.
TEST_F(MarkdownViewTest, ThePlaceWhereAPartBeginsKeepsTheSpaceBetweenBlocks) {
    view->runJavaScript(QStringLiteral(
        "(function () { var s = document.createElement('style'); s.id = 'margins';"
        " s.textContent = 'h2 { margin: 32px 0 8px !important } p { margin: 0 0 14px !important }"
        " blockquote { margin: 20px 0 48px !important; padding: 0 !important; border: 0 !important }';"
        " document.head.appendChild(s); })();"));
    // A heading every ten blocks, after a quotation (a larger margin below it than the heading's
    // above) or a paragraph (a smaller one); a part begins every fifty blocks.
    QStringList blocks;
    for (int k = 0; k < 150; ++k)
        blocks << (k % 10 == 0 ? QStringLiteral("<h2>H%1</h2>")
                   : k % 20 == 9 ? QStringLiteral("<blockquote>Q%1</blockquote>")
                                 : QStringLiteral("<p>P%1</p>"))
                      .arg(k);
    ASSERT_TRUE(show(blocks.join(QLatin1Char('\n'))));
    // The space above each block asked for, and whether a part begins with it, each measured in
    // view (a part out of sight is not laid out, and has the height it was last seen with).
    const auto spaces = [&](const QList<int>& at) {
        QList<std::pair<double, bool>> result;
        for (int k : at) {
            eval(QStringLiteral("window.__drawn = false; document.querySelectorAll('quillery-part > *')[%1]"
                                ".scrollIntoView({block: 'center'}); requestAnimationFrame(function () {"
                                " requestAnimationFrame(function () { window.__drawn = true; }); }); 0")
                     .arg(k));
            EXPECT_TRUE(testsupport::waitUntil([&] { return eval(QStringLiteral("window.__drawn")).toBool(); }));
            const QVariantList pair =
                eval(QStringLiteral("(function (k) { var all = document.querySelectorAll('quillery-part > *');"
                                    " return [all[k].getBoundingClientRect().top - all[k - 1].getBoundingClientRect().bottom,"
                                    " all[k].parentNode !== all[k - 1].parentNode]; })(%1)")
                         .arg(k))
                    .toList();
            result.append({pair.value(0).toDouble(), pair.value(1).toBool()});
        }
        return result;
    };
    struct Case {
        const char* name;
        int inPart, partStart;
        double space;
    };
    const Case cases[] = {{"after a quotation", 10, 50, 48}, {"after a paragraph", 20, 100, 32}};
    for (const Case& c : cases) {
        const QList<std::pair<double, bool>> measured = spaces({c.inPart, c.partStart});
        ASSERT_EQ(measured.size(), 2);
        ASSERT_FALSE(measured[0].second) << c.name;
        ASSERT_TRUE(measured[1].second) << c.name << ": a part begins there";
        EXPECT_NEAR(measured[0].first, c.space, 0.5) << c.name;
        EXPECT_NEAR(measured[1].first, c.space, 0.5) << c.name << ", where a part begins";
    }
    // The heading that begins a part becomes a paragraph: the paragraphs' space.
    blocks[100] = QStringLiteral("<p>P100</p>");
    ASSERT_TRUE(show(blocks.join(QLatin1Char('\n')), true));
    QList<std::pair<double, bool>> measured = spaces({100});
    ASSERT_TRUE(measured.value(0).second);
    EXPECT_NEAR(measured.value(0).first, 14, 0.5);
    // Other margins for paragraphs: the space follows them.
    eval(QStringLiteral("document.getElementById('margins').textContent += ' p { margin: 24px 0 6px !important }'; 0"));
    measured = spaces({2, 100});
    EXPECT_NEAR(measured.value(0).first, 24, 0.5);
    EXPECT_NEAR(measured.value(1).first, 24, 0.5);
}

TEST_F(MarkdownViewTest, UnchangedHTMLLeavesThePageAlone) {
    ASSERT_TRUE(show(QStringLiteral("<p id=\"x\">same</p>")));
    eval(QStringLiteral("document.getElementById('x').setAttribute('data-mark', '1'); 0"));
    bool done = false;
    view->setHTML(QStringLiteral("<p id=\"x\">same</p>"), false, [&] { done = true; });
    EXPECT_TRUE(done); // at once
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('x').getAttribute('data-mark')")).toString(), QStringLiteral("1"));
    // After clearing, the same HTML is shown again.
    view->clearContentIfNeeded();
    ASSERT_TRUE(show(QStringLiteral("<p id=\"x\">same</p>")));
    EXPECT_TRUE(eval(QStringLiteral("document.getElementById('x').getAttribute('data-mark')")).isNull());
}

// Select All selects the page as it is; the next text shown starts unselected, while an edit of
// the same text keeps the selection.
TEST_F(MarkdownViewTest, ASelectionEndsWithTheTextItWasMadeIn) {
    ASSERT_TRUE(show(QStringLiteral("<p>first</p>")));
    const auto selection = [&] { return eval(QStringLiteral("window.getSelection().toString()")).toString(); };
    // What the select-all key does in the page.
    eval(QStringLiteral("document.execCommand('selectAll'); 0"));
    ASSERT_EQ(selection(), QStringLiteral("first"));
    ASSERT_TRUE(show(QStringLiteral("<p>first</p>\n<p>edited</p>"), true));
    EXPECT_FALSE(selection().isEmpty());
    ASSERT_TRUE(show(QStringLiteral("<p>second</p>")));
    EXPECT_EQ(selection(), QString());
}

TEST_F(MarkdownViewTest, MathAndDiagramsRender) {
    const std::optional<QString> html = QYPythonKit::shared().parseMarkdown(
        QStringLiteral("# Title\n\n$$E=mc^2$$\n\n```diagram\ngraph TD\nA-->B\n```\n"));
    ASSERT_TRUE(html);
    ASSERT_TRUE(show(*html));
    EXPECT_TRUE(view->didLoadMathJaxLibrary());
    EXPECT_TRUE(view->didLoadMermaidLibrary());
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return eval(QStringLiteral("document.querySelectorAll('mjx-container svg').length")).toInt() > 0;
    }));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return eval(QStringLiteral("document.querySelectorAll('.mermaid svg').length")).toInt() > 0;
    }));
    EXPECT_FALSE(eval(QStringLiteral("document.body.innerText")).toString().contains(QLatin1String("\\[")));
    // The page reported its elements for the scroll coordinator.
    const bool reported = testsupport::waitUntil([&] { return view->pageGeometry().elements.size() == 3; });
    EXPECT_TRUE(reported) << view->pageGeometry().elements.size() << " "
                          << eval(QStringLiteral("String(!!window.quilleryBridge) + ' ' + JSON.stringify(Array.from("
                                                 "document.body.children).map(e => e.tagName + ':' + e.getAttribute('style')))"))
                                 .toString()
                                 .toStdString();
}

TEST_F(MarkdownViewTest, LinksNeverNavigateThePage) {
    QList<QUrl> opened;
    view->setURLOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    QList<QUrl> handled;
    QYMarkdownView::setApplicationURLHandler([&](const QUrl& url) { handled << url; });
    ASSERT_TRUE(show(QStringLiteral("<p><a id=\"web\" href=\"https://example.com/a\">w</a>"
                                    "<a id=\"rel\" href=\"example.org/page\">r</a><a id=\"in\" href=\"#top\">i</a></p>")));
    const QString page = eval(QStringLiteral("location.href")).toString();
    eval(QStringLiteral("document.getElementById('web').click(); 0"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return opened.size() == 1; }));
    eval(QStringLiteral("document.getElementById('rel').click(); 0"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return opened.size() == 2; }));
    // Reloading is refused; the page and its content stay.
    eval(QStringLiteral("location.reload(); 0"));
    testsupport::processEvents(500ms);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.com/a")));
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("http://example.org/page")));
    EXPECT_EQ(eval(QStringLiteral("location.href.split('#')[0]")).toString(), page.section(QLatin1Char('#'), 0, 0));
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('web') !== null")).toBool(), true);

    // What a click on each kind of address does.
    opened.clear();
    EXPECT_TRUE(view->openClickedLink(QUrl(QStringLiteral("mailto:a@example.com"))));
    EXPECT_TRUE(view->openClickedLink(QUrl(QStringLiteral("quillery://snippet/ABC"))));
    EXPECT_TRUE(view->openClickedLink(QUrl::fromLocalFile(QStringLiteral("/tmp/folder/file.sh"))));
    EXPECT_FALSE(view->openClickedLink(QUrl(QStringLiteral("javascript:alert(1)"))));
    EXPECT_FALSE(view->openClickedLink(QUrl(QStringLiteral("ftp://example.com/x"))));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(QStringLiteral("/tmp/folder"))); // revealed, not opened
    EXPECT_EQ(handled, QList<QUrl>{QUrl(QStringLiteral("quillery://snippet/ABC"))});
    QYMarkdownView::setApplicationURLHandler(nullptr);

    bool internal = false;
    const QUrl pageURL = view->pageURL();
    QYMarkdownView::URLFromLinkURL(QUrl(pageURL.toString() + QStringLiteral("#top")), &internal, QStringLiteral("http"), pageURL);
    EXPECT_TRUE(internal);
}

TEST_F(MarkdownViewTest, CopyNeverEmptiesTheClipboard) {
    ASSERT_TRUE(show(QStringLiteral("<p>copied <b>text</b></p>")));
    QApplication::clipboard()->setText(QStringLiteral("keep"));
    view->copy();
    eval(QStringLiteral("0")); // the selection answer has arrived
    testsupport::processEvents(100ms);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("keep"));
    eval(QStringLiteral("window.getSelection().selectAllChildren(document.body); 0"));
    view->copy();
    EXPECT_TRUE(
        testsupport::waitUntil([] { return QApplication::clipboard()->text() != QLatin1String("keep"); }));
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QLatin1String("copied text")));
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->html().contains(QLatin1String("<b>text</b>")));

    // The copy carries the editor theme's background behind the whole text.
    const std::shared_ptr<Theme> dark = Theme::themeWithIdentifier(QStringLiteral("systemMonokai"));
    ASSERT_TRUE(dark);
    view->setEditorTheme(dark);
    QApplication::clipboard()->setText(QStringLiteral("keep"));
    eval(QStringLiteral("window.getSelection().selectAllChildren(document.body); 0"));
    // The copy key in the page comes here too, not to the engine's own copy.
    QWidget* input =
        view->documentView()->focusProxy() ? view->documentView()->focusProxy() : view->documentView();
    QKeyEvent copyKey(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    QApplication::sendEvent(input, &copyKey);
    EXPECT_TRUE(
        testsupport::waitUntil([] { return QApplication::clipboard()->text() != QLatin1String("keep"); }));
    const QString html = QApplication::clipboard()->mimeData()->html();
    const QString background = dark->backgroundColor().hexadecimalStringIgnoringAlpha().value_or(QString());
    EXPECT_TRUE(html.startsWith(QStringLiteral("<div style=\"background-color: %1; color: rgb(").arg(background)))
        << html.toStdString();
    EXPECT_TRUE(html.endsWith(QLatin1String("</div>")));
    EXPECT_TRUE(html.contains(QLatin1String("<b>text</b>")));
}

// A copy from a dark preview pasted elsewhere reads as in the preview: the theme's rules stay
// behind, so the colours the page shows travel with the copied elements.
TEST_F(MarkdownViewTest, CopyCarriesTheColoursThePageShows) {
    view->setEditorTheme(Theme::themeWithIdentifier(QStringLiteral("systemMonokai")));
    ASSERT_TRUE(show(QStringLiteral("<p>Some <em>text</em></p>\n<div class=\"codehilite\"><pre><span></span><code>"
                                    "<span class=\"k\">def</span> <span class=\"nf\">f</span>():</code></pre></div>")));
    const auto computed = [&](const QString& selector, const QString& property) {
        return eval(QStringLiteral("getComputedStyle(document.querySelector('%1'))['%2']").arg(selector, property)).toString();
    };
    const QString keyword = computed(QStringLiteral(".codehilite .k"), QStringLiteral("color"));
    const QString text = computed(QStringLiteral("p"), QStringLiteral("color"));
    ASSERT_NE(keyword, text); // the theme colours code apart
    const struct {
        const char* name;
        QString select;
        QStringList expected;
    } cases[] = {
        {"the whole page", QStringLiteral("window.getSelection().selectAllChildren(document.body)"),
         {QStringLiteral("<span class=\"k\" style=\"color: %1;\">def</span>").arg(keyword),
          QStringLiteral("color: %1;\"><p>Some").arg(text)}},
        {"a word inside the code", QStringLiteral("window.getSelection().selectAllChildren(document.querySelector('.k'))"),
         {QStringLiteral("color: %1;\">def</div>").arg(keyword)}},
    };
    for (const auto& c : cases) {
        QApplication::clipboard()->setText(QStringLiteral("keep"));
        eval(c.select + QStringLiteral("; 0"));
        view->copy();
        ASSERT_TRUE(
            testsupport::waitUntil([] { return QApplication::clipboard()->text() != QLatin1String("keep"); }))
            << c.name;
        const QString html = QApplication::clipboard()->mimeData()->html();
        for (const QString& expected : c.expected)
            EXPECT_TRUE(html.contains(expected)) << c.name << ": " << expected.toStdString() << " in " << html.toStdString();
    }
}

TEST(MarkdownViewLoad, AFailedLoadIsToldNotBlank) {
    const QByteArray share = qgetenv("QUILLERY_SHARE_DIR");
    QTemporaryDir empty;
    qputenv("QUILLERY_SHARE_DIR", empty.path().toUtf8());
    {
        QYMarkdownView view;
        view.show();
        EXPECT_TRUE(testsupport::waitUntil([&] { return view.isPageLoaded(); }));
        EXPECT_TRUE(view.pageLoadFailed());
        EXPECT_FALSE(view.documentView()->isVisible());
    }
    qputenv("QUILLERY_SHARE_DIR", share);
}

TEST_F(MarkdownViewTest, AnEditReplacesOnlyTheBlocksThatChanged) {
    ASSERT_TRUE(show(QStringLiteral("<h1 id=\"a\">A</h1>\n<p id=\"b\">B</p>\n<p id=\"c\">C</p>")));
    eval(QStringLiteral("['a', 'b', 'c'].forEach(function (id) { document.getElementById(id).dataset.mark = id; }); 0"));
    // Typing changes one block: the blocks before and after it stay in the page.
    ASSERT_TRUE(show(QStringLiteral("<h1 id=\"a\">A</h1>\n<p id=\"b\">B changed</p>\n<p id=\"c\">C</p>"), true));
    EXPECT_EQ(shownHTML(), QStringLiteral("<h1 id=\"a\" data-mark=\"a\">A</h1>\n<p id=\"b\">B "
                                          "changed</p>\n<p id=\"c\" data-mark=\"c\">C</p>"));
    // A new block at the end keeps everything before it.
    ASSERT_TRUE(show(QStringLiteral("<h1 id=\"a\">A</h1>\n<p id=\"b\">B changed</p>\n<p id=\"c\">C</p>\n<p>D</p>"), true));
    EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('[data-mark]').length")).toInt(), 2);
    // A new theme shows every block anew (math and diagrams are drawn again in it).
    view->setEditorTheme(Theme::themeWithIdentifier(QStringLiteral("systemMonokai")));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return eval(QStringLiteral("document.querySelectorAll('[data-mark]').length")).toInt() == 0;
    }));
    EXPECT_EQ(shownHTML(),
              QStringLiteral("<h1 id=\"a\">A</h1>\n<p id=\"b\">B changed</p>\n<p id=\"c\">C</p>\n<p>D</p>"));
}

TEST_F(MarkdownViewTest, AnEditedBlockOfTheSameKindTakesItsNewContentInPlace) {
    const auto sameBlock = [&] {
        return eval(QStringLiteral("document.getElementById('b') === window.b")).toBool();
    };
    const auto body = [&] { return shownHTML(); };
    ASSERT_TRUE(show(QStringLiteral("<p>A</p>\n<p id=\"b\" title=\"t\">B</p>\n<p>C</p>")));
    eval(QStringLiteral("window.b = document.getElementById('b'); 0"));
    // Its content and its attributes' values change; the element stays.
    const QString edited = QStringLiteral("<p>A</p>\n<p id=\"b\" title=\"u\">B <em>b</em></p>\n<p>C</p>");
    ASSERT_TRUE(show(edited, true));
    EXPECT_TRUE(sameBlock());
    EXPECT_EQ(body(), edited);
    // A block that becomes another kind, or has other attributes (a script added one, as a drawn
    // diagram has), is replaced.
    for (const QString& next : {QStringLiteral("<p>A</p>\n<h2 id=\"b\" title=\"u\">B</h2>\n<p>C</p>"),
                                QStringLiteral("<p>A</p>\n<p id=\"b\">B</p>\n<p>C</p>")}) {
        eval(QStringLiteral("window.b = document.getElementById('b'); 0"));
        ASSERT_TRUE(show(next, true));
        EXPECT_FALSE(sameBlock()) << next.toStdString();
        EXPECT_EQ(body(), next);
    }
    // Inside the block, as deep as the two agree in kind and number of children, only the nodes
    // that differ change: the other items of a list stay the elements they were.
    const QString list = QStringLiteral("<ul>\n<li><a href=\"#x\">X</a></li>\n<li><a href=\"#y\">Y</a></li>\n</ul>");
    ASSERT_TRUE(show(list, true));
    const auto itemsKept = [&](const char* which) {
        return eval(QStringLiteral("(function () { var l = document.querySelectorAll('li'); return [%1]"
                                   ".every(function (k) { return l[k] === window.items[k]; }); })()")
                        .arg(QLatin1String(which)))
            .toBool();
    };
    struct Edit {
        QString html;
        const char* kept; // the items that stay the same elements
    };
    const Edit edits[] = {
        {QStringLiteral("<ul>\n<li><a href=\"#x\">X</a></li>\n<li><a href=\"#yz\">Yz</a></li>\n</ul>"), "0, 1"},
        {QStringLiteral("<ul>\n<li><a href=\"#x\">X</a></li>\n<li><em>Yz</em></li>\n</ul>"), "0, 1"},
        {QStringLiteral("<ul>\n<li>W</li>\n<li><a href=\"#x\">X</a></li>\n<li><em>Yz</em></li>\n</ul>"), ""},
    };
    for (const Edit& edit : edits) {
        eval(QStringLiteral("window.items = document.querySelectorAll('li'); 0"));
        ASSERT_TRUE(show(edit.html, true));
        EXPECT_EQ(body(), edit.html);
        EXPECT_TRUE(itemsKept(edit.kept)) << edit.html.toStdString();
    }
}

TEST(MarkdownViewBodyUpdate, OnlyTheTopLevelNodesThatChangedAreSent) {
    const QString shown = QStringLiteral("<h1 id=\"a\">A</h1>\n<p>B <em>b</em></p>\n<ul>\n<li>C</li>\n</ul>\n<hr>\n<p title=\"x>y\">D</p>");
    struct Case {
        const char* name;
        QString next;
        qsizetype index, removed;
        QString html;
    };
    const QList<Case> cases = {
        // Nodes: h1, "\n", p, "\n", ul, "\n", hr, "\n", p.
        {"an edit inside a paragraph", QString(shown).replace(QStringLiteral("B <em>"), QStringLiteral("Bb <em>")), 2, 2,
         QStringLiteral("<p>Bb <em>b</em></p>\n")},
        {"an edit inside a list", QString(shown).replace(QStringLiteral("<li>C"), QStringLiteral("<li>Cc")), 4, 2,
         QStringLiteral("<ul>\n<li>Cc</li>\n</ul>\n")},
        {"a node at the end", shown + QStringLiteral("\n<p>E</p>"), 9, 0, QStringLiteral("\n<p>E</p>")},
        {"a void element removed", QString(shown).replace(QStringLiteral("<hr>\n"), QString()), 6, 3,
         QStringLiteral("<p title=\"x>y\">D</p>")},
        {"an edit in the last node's attribute", QString(shown).replace(QStringLiteral("x>y"), QStringLiteral("x>z")), 8, 1,
         QStringLiteral("<p title=\"x>z\">D</p>")},
    };
    for (const Case& c : cases) {
        const std::optional<QYMarkdownView::BodyUpdate> update = QYMarkdownView::bodyUpdate(shown, c.next);
        ASSERT_TRUE(update.has_value()) << c.name;
        EXPECT_EQ(update->shownLength, shown.size()) << c.name;
        EXPECT_EQ(update->shownNodes, 9) << c.name;
        EXPECT_EQ(update->index, c.index) << c.name;
        EXPECT_EQ(update->removed, c.removed) << c.name;
        EXPECT_EQ(update->html, c.html) << c.name;
        EXPECT_EQ(update->nodeStarts, QYMarkdownView::topLevelNodeStarts(c.next)) << c.name;
    }
    // The next part of a long text only adds.
    const std::optional<QYMarkdownView::BodyUpdate> more = QYMarkdownView::bodyUpdate(
        QStringLiteral("<p>A</p>"), QStringLiteral("<p>A</p>\n<p>B</p>"));
    ASSERT_TRUE(more.has_value());
    EXPECT_EQ(more->index, 1);
    EXPECT_EQ(more->removed, 0);
    EXPECT_EQ(more->html, QStringLiteral("\n<p>B</p>"));
    // A change in the first node replaces it; HTML that differs from its first character is sent whole.
    const std::optional<QYMarkdownView::BodyUpdate> first =
        QYMarkdownView::bodyUpdate(QStringLiteral("<p>A</p>\n<p>B</p>"), QStringLiteral("<p>a</p>\n<p>B</p>"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->index, 0);
    EXPECT_EQ(first->removed, 2);
    EXPECT_EQ(first->html, QStringLiteral("<p>a</p>\n"));
    EXPECT_FALSE(QYMarkdownView::bodyUpdate(QStringLiteral("A"), QStringLiteral("<p>A</p>")).has_value());
}

// Edits anywhere in a document of blocks (a block added, removed or changed), short or long
// enough to be kept in several parts: the page ends up with the nodes of the next HTML, sent node
// by node, and no part grows past twice its size.
TEST_F(MarkdownViewTest, RandomEditsLeaveThePageWithTheNextHTML) {
    const QStringList blocks = {QStringLiteral("<p>a <em>b</em></p>"),
                                QStringLiteral("<hr>"),
                                QStringLiteral("<ul>\n<li>x<br>y</li>\n</ul>"),
                                QStringLiteral("<h2 id=\"s\">S</h2>"),
                                QStringLiteral("<p title=\"a>b\">q</p>"),
                                QStringLiteral("text")};
    std::mt19937 random(7);
    for (const int length : {1, 260}) {
        QStringList shownBlocks = {blocks[0]};
        for (int i = 1; i < length; ++i)
            shownBlocks << blocks[random() % blocks.size()];
        view->clearContentIfNeeded();
        ASSERT_TRUE(show(shownBlocks.join(QLatin1Char('\n'))));
        // Whole HTML goes to the page only for a change at the very beginning.
        eval(QStringLiteral("window.replaced = 0; if (!window.counting) { window.counting = true;"
                            " var replace = quillerySetBody;"
                            " quillerySetBody = function (html) { window.replaced++; replace(html); }; } 0"));
        int changesAtTheBeginning = 0;
        for (int trial = 0; trial < 60; ++trial) {
            QStringList nextBlocks = shownBlocks;
            const int at = int(random() % (nextBlocks.size() + 1));
            const int change = int(random() % 3);
            if (change == 0 || at == nextBlocks.size())
                nextBlocks.insert(at, blocks[random() % blocks.size()]);
            else if (change == 1 && nextBlocks.size() > 1)
                nextBlocks.removeAt(at);
            else // into the block's text, so that the HTML stays well formed
                nextBlocks[at].insert(nextBlocks[at].indexOf(QLatin1Char('>')) + 1, QLatin1Char('z'));
            const QString next = nextBlocks.join(QLatin1Char('\n'));
            const QString shown = shownBlocks.join(QLatin1Char('\n'));
            if (shown[0] != next[0])
                ++changesAtTheBeginning;
            ASSERT_TRUE(show(next, true));
            const QString parsed =
                eval(QStringLiteral("(function () { var t = document.createElement('template');"
                                    " t.innerHTML = \"%1\"; return t.innerHTML; })()")
                         .arg(QString(next)
                                  .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
                                  .replace(QLatin1Char('"'), QStringLiteral("\\\""))))
                    .toString();
            ASSERT_EQ(shownHTML(), parsed) << length << ": " << next.toStdString();
            shownBlocks = nextBlocks;
        }
        EXPECT_EQ(eval(QStringLiteral("window.replaced")).toInt(), changesAtTheBeginning);
        const QVariantList parts =
            eval(QStringLiteral("Array.prototype.map.call(document.querySelectorAll("
                                "'body > quillery-part'), function (p) { return p.childNodes.length; })"))
                .toList();
        EXPECT_EQ(parts.size() > 1, length > 1) << parts.size();
        for (const QVariant& nodes : parts)
            EXPECT_TRUE(nodes.toInt() > 0 && nodes.toInt() <= 200) << nodes.toInt();
    }
}

TEST_F(MarkdownViewTest, AnUpdateReplacesOnlyTheNodesThatChanged) {
    const QString first = QStringLiteral("<h1 id=\"a\">A</h1>");
    const QString second = first + QStringLiteral("\n<p>B</p>");
    const QString third = second + QStringLiteral("\n<p id=\"c\">C</p>\n<p>D</p>");
    const QString edited = QString(third).replace(QStringLiteral(">B<"), QStringLiteral(">Bb<"));
    ASSERT_TRUE(show(first));
    eval(QStringLiteral("document.getElementById('a').dataset.mark = 'a';"
                        " window.replaced = 0; var replace = quillerySetBody;"
                        " quillerySetBody = function (html) { window.replaced++; replace(html); }; 0"));
    ASSERT_TRUE(show(second, true));
    ASSERT_TRUE(show(third, true));
    eval(QStringLiteral("document.getElementById('c').dataset.mark = 'c'; 0"));
    ASSERT_TRUE(show(edited, true));
    EXPECT_EQ(
        shownHTML(),
        QStringLiteral(
            "<h1 id=\"a\" data-mark=\"a\">A</h1>\n<p>Bb</p>\n<p id=\"c\" data-mark=\"c\">C</p>\n<p>D</p>"));
    EXPECT_EQ(eval(QStringLiteral("window.replaced")).toInt(), 0);

    // A page that no longer shows what the update was made from (a script added a node, or the
    // page was loaded again) gets the whole HTML.
    eval(QStringLiteral(
        "document.querySelector('quillery-part').appendChild(document.createElement('div')); 0"));
    const QString more = edited + QStringLiteral("\n<p>E</p>");
    ASSERT_TRUE(show(more, true));
    const auto unmarked = [&] {
        return shownHTML().replace(QRegularExpression(QStringLiteral(" data-mark=\"\\w\"")), QString());
    };
    EXPECT_TRUE(testsupport::waitUntil([&] { return unmarked() == more; })) << unmarked().toStdString();
    eval(QStringLiteral("document.body.innerHTML = ''; window.quilleryBodyLength = undefined; 0"));
    const QString again = more + QStringLiteral("\n<p>F</p>");
    ASSERT_TRUE(show(again, true));
    EXPECT_TRUE(testsupport::waitUntil([&] { return unmarked() == again; })) << unmarked().toStdString();
}
