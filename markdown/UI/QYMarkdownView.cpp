/*
 * Shows rendered Markdown in a web page that is loaded once and afterwards changed by scripts.
 * Text goes through the parser to setHTML, which works out the top-level nodes that differ from
 * the last HTML and queues a script for the page. The queue is held until the first load has
 * finished; after that, work runs as soon as it is queued. The stored content is therefore what
 * the page will show once its queue has run. In the other direction the page reports scrolling and
 * element positions over a web channel, and clicked links are opened outside the page.
 */
#include "markdown/UI/QYMarkdownView.h"

#include "QuilleryKit/AppShell/SharedSupport.h"
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "editor/Python/QYPythonKit.h"
#include "markdown/MarkdownParser.h"
#include "markdown/Themes/QYMarkdownThemeManager.h"
#include "markdown/UI/MarkdownPageBridge.h"
#include "markdown/UI/MarkdownStylesheets.h"
#include "markdown/UI/MermaidTheming.h"
#include "markdown/UI/WebViewHosting.h"
#include "platform/foundation/UserDefaults.h"
#include "services/AnalyticsManager.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"

#include <QApplication>
#include <QChildEvent>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <cstring>

namespace {

// A function-local static, so it exists from its first use whatever the order of static
// initialisation. All previews share it, and it is empty until setApplicationURLHandler fills it.
std::function<void(const QUrl&)>& applicationURLHandler() {
    static std::function<void(const QUrl&)> handler;
    return handler;
}

// One profile for every preview: nothing kept on disk, no network cache of its own.
QWebEngineProfile* previewProfile() {
    // The application owns the profile. The QPointer turns null when the profile is destroyed, so
    // a later call makes a new one and never returns a dangling pointer.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(qApp);
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    }
    return profile;
}

// Must stay in ascending order: zoomIn takes the first larger factor from the front, zoomOut the
// first smaller one from the back, and the first and last entries are the limits that canZoomOut
// and canZoomIn test.
const double zoomFactors[] = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};

// Joins Qt's own channel library with a piece that connects to it and puts the bridge object on
// the window. If the resource cannot be read the library part is empty, QWebChannel stays
// undefined and the second part returns without connecting. The connection is asynchronous, so the
// page is told through quilleryBridgeReady when the bridge is there.
QString channelScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (file.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(file.readAll());
    return source + QStringLiteral(
                        "\n;(function () {"
                        "  if (typeof QWebChannel === 'undefined' || !window.qt || !qt.webChannelTransport) return;"
                        "  new QWebChannel(qt.webChannelTransport, function (channel) {"
                        "    window.quilleryBridge = channel.objects.bridge;"
                        "    if (window.quilleryBridgeReady) window.quilleryBridgeReady();"
                        "  });"
                        "})();");
}

} // namespace

// The page: it loads the preview once and never navigates again.
class MarkdownPreviewPage : public QWebEnginePage {
public:
    MarkdownPreviewPage(QYMarkdownView* view, QObject* parent)
        : QWebEnginePage(previewProfile(), parent), m_view(view) {}
    bool didStartFirstLoad = false;

protected:
    // The first main-frame request is allowed only if it is for the preview page itself. Later
    // ones are refused unless they are clicks on an anchor within the page; other clicked links
    // are handed to openClickedLink and the page stays where it is. Requests from subframes are
    // refused outright.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (!isMainFrame)
            return false;
        if (!didStartFirstLoad) {
            didStartFirstLoad = true;
            // The fragment is left out of the comparison, so the page loads whether or not its
            // address names an anchor.
            return url.adjusted(QUrl::RemoveFragment) == m_view->pageURL();
        }
        if (type == NavigationTypeLinkClicked) {
            bool internal = false;
            const QUrl target = QYMarkdownView::URLFromLinkURL(url, &internal, QStringLiteral("http"), m_view->pageURL());
            if (internal)
                return true; // an anchor of the page itself
            m_view->openClickedLink(target);
        }
        return false;
    }
    // A link or script that asks for a new window gets no page to open in.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        QY_LOG(verbose, editor, QStringLiteral("Preview script (%1:%2): %3").arg(source).arg(line).arg(message));
        Q_UNUSED(level);
    }

private:
    QYMarkdownView* m_view;
};

namespace {

// Goes through the top-level nodes of cleaned HTML that begin from `from` on (the beginning of
// a top-level node) and tells `found` where each begins and whether it is an element, until
// `found` answers false. Cleaned HTML is well formed: text and attribute values carry no bare
// '<', and there are no comments.
template <class Found> void forEachTopLevelNode(QStringView html, qsizetype from, Found found) {
    // Elements without a closing tag must not raise the depth: after a br counted as open,
    // everything that follows would seem nested and no further top-level node would be found.
    static const QLatin1StringView voidElements[] = {
        QLatin1StringView("area"), QLatin1StringView("br"),     QLatin1StringView("col"),
        QLatin1StringView("embed"), QLatin1StringView("hr"),    QLatin1StringView("img"),
        QLatin1StringView("input"), QLatin1StringView("source"), QLatin1StringView("track"),
        QLatin1StringView("wbr")};
    const auto isVoid = [](QStringView name) {
        return std::any_of(std::begin(voidElements), std::end(voidElements), [name](QLatin1StringView element) {
            return name.compare(element, Qt::CaseInsensitive) == 0;
        });
    };
    // The depth counts the open elements, and inText says that the current run of text has already
    // been reported. In "<p>a</p> <hr>b" the nodes reported begin at 0 (element), 8 (the space, as
    // text), 9 (element) and 13 (text).
    int depth = 0;
    bool inText = false;
    qsizetype i = from;
    const qsizetype size = html.size();
    while (i < size) {
        if (html[i] != QLatin1Char('<')) {
            if (depth == 0 && !inText) {
                if (!found(i, false))
                    return;
                inText = true;
            }
            ++i;
            continue;
        }
        const bool closing = i + 1 < size && html[i + 1] == QLatin1Char('/');
        const qsizetype nameStart = i + (closing ? 2 : 1);
        qsizetype nameEnd = nameStart;
        while (nameEnd < size && (html[nameEnd].isLetterOrNumber() || html[nameEnd] == QLatin1Char('-')))
            ++nameEnd;
        // The end of the tag, past quoted attribute values.
        qsizetype end = nameEnd;
        QChar quote;
        // A '>' inside a quoted value does not end the tag, and only the quote character that
        // opened the value closes it. If the text stops within a tag, end reaches size and the
        // outer loop finishes.
        while (end < size && (!quote.isNull() || html[end] != QLatin1Char('>'))) {
            if (!quote.isNull()) {
                if (html[end] == quote)
                    quote = QChar();
            } else if (html[end] == QLatin1Char('"') || html[end] == QLatin1Char('\'')) {
                quote = html[end];
            }
            ++end;
        }
        if (closing) {
            // A closing tag without an opening one leaves the depth at 0, so the nodes after it
            // are still seen as top-level.
            depth = std::max(0, depth - 1);
        } else {
            if (depth == 0 && !found(i, true))
                return;
            if (!isVoid(html.mid(nameStart, nameEnd - nameStart)))
                ++depth;
        }
        inText = false;
        i = end + 1;
    }
}

// How many characters two texts share at their beginning, or (`fromEnd`) at their end, at most
// `limit`. Long stretches are compared a block at a time: most of a long text stays as it was.
qsizetype commonLength(QStringView a, QStringView b, qsizetype limit, bool fromEnd) {
    constexpr qsizetype block = 512;
    // Counting from the end, both pointers start one past the last character and are read at
    // negative offsets. The limit must not exceed the length of either text, since nothing else
    // keeps the reads within bounds.
    const QChar* x = fromEnd ? a.data() + a.size() : a.data();
    const QChar* y = fromEnd ? b.data() + b.size() : b.data();
    qsizetype length = 0;
    while (length + block <= limit &&
           std::memcmp(fromEnd ? x - length - block : x + length, fromEnd ? y - length - block : y + length,
                       block * sizeof(QChar)) == 0)
        length += block;
    // The rest, less than a block or the block in which the first difference lies, is compared
    // character by character. With 1300 equal characters, two blocks give 1024 and this loop the
    // other 276.
    while (length < limit && (fromEnd ? x[-length - 1] == y[-length - 1] : x[length] == y[length]))
        ++length;
    return length;
}

} // namespace

QList<qsizetype> QYMarkdownView::topLevelNodeStarts(QStringView html) {
    QList<qsizetype> starts;
    // Nodes are reported from left to right, so the list is ascending, as the binary searches in
    // bodyUpdate need.
    forEachTopLevelNode(html, 0, [&](qsizetype start, bool) {
        starts.append(start);
        return true;
    });
    return starts;
}

std::optional<QYMarkdownView::BodyUpdate> QYMarkdownView::bodyUpdate(const QString& shown,
                                                                     const QString& next) {
    return bodyUpdate(shown, topLevelNodeStarts(shown), next);
}

// The change from the HTML the page shows to the next: which of its top-level nodes go and the
// HTML of those that come in their place. Nothing when the two differ from the first character.
// Both texts have the same nodes where they are the same from their beginning, so only the
// stretch from the last node that begins there is read.
std::optional<QYMarkdownView::BodyUpdate>
QYMarkdownView::bodyUpdate(const QString& shown, const QList<qsizetype>& shownStarts, const QString& next) {
    const qsizetype common = std::min(shown.size(), next.size());
    const qsizetype prefix = commonLength(shown, next, common, false);
    // The end may only claim characters the beginning has not taken, or the two stretches would
    // overlap. From "aa" to "aaa" the prefix is 2 and the limit here is 0; without it the suffix
    // would be 2 as well and count the same shown characters twice.
    const qsizetype suffix = commonLength(shown, next, common - prefix, true);
    // The changed nodes begin with the last node that begins before the first difference (both
    // texts agree on the nodes there), or at the end of the shown HTML when the next one goes on
    // from it with a node of its own.
    const auto firstAfter = std::lower_bound(shownStarts.cbegin(), shownStarts.cend(), prefix);
    // No shown node begins before the difference, so there is nothing to keep and the caller sends
    // the whole HTML. Empty shown HTML is the exception: if the next one has text, all of it
    // becomes an insertion at index 0.
    if (firstAfter == shownStarts.cbegin() && (!shownStarts.isEmpty() || next.isEmpty()))
        return std::nullopt;
    const qsizetype last = firstAfter == shownStarts.cbegin() ? 0 : *(firstAfter - 1);
    // They end before the first element that begins in the unchanged end of both texts: both
    // texts are at the top there, as they end at the top after the same characters.
    const qsizetype unchanged = next.size() - suffix;
    // With "<p>a</p><p>b</p><p>c</p>" changed to have x for b, the prefix is 11 and the suffix 12.
    // The last node that begins before 11 is at 8, and the unchanged end starts at 12. The walk
    // from 8 keeps that node and stops at the element at 16, so the HTML from 8 to 16 replaces one
    // node at index 1.
    qsizetype begin = last;
    qsizetype end = next.size();
    QList<qsizetype> changedStarts;
    forEachTopLevelNode(next, last, [&](qsizetype start, bool isElement) {
        // The shown HTML is a beginning of the next one and a new node starts right where it
        // ended, so the last shown node can stay. From "<p>a</p>" to "<p>a</p><p>b</p>" begin
        // moves from 0 to 8: index 1, nothing removed, one paragraph added. If no node starts
        // there, the last node itself goes on and is replaced.
        if (start == prefix && prefix == shown.size() && start > last) {
            begin = prefix;
            changedStarts.clear();
        }
        // Only an element is a sure boundary. Text that starts in the unchanged end may be the
        // tail of a longer text in the shown HTML: when "ab" before a tag becomes "b", the "b"
        // starts a node in the next HTML but lies inside one in the shown HTML.
        if (start > begin && isElement && start >= unchanged) {
            end = start;
            return false;
        }
        changedStarts.append(start);
        return true;
    });
    // Both texts are equal from this boundary on, so it lies equally far from the end of each; the
    // difference in length carries it over to the shown HTML.
    const qsizetype shownEnd = end - (next.size() - shown.size());
    const auto removedFrom = std::lower_bound(shownStarts.cbegin(), shownStarts.cend(), begin);
    const auto keptFrom = std::lower_bound(removedFrom, shownStarts.cend(), shownEnd);
    BodyUpdate update;
    // The length and node count of the starting HTML go along to the page, so that an update made
    // from something else than what is shown can be turned down.
    update.shownLength = shown.size();
    update.shownNodes = shownStarts.size();
    update.index = removedFrom - shownStarts.cbegin();
    update.removed = keptFrom - removedFrom;
    update.html = next.mid(begin, end - begin);
    // The starts for the next HTML are put together without reading all of it: those before the
    // change stay, those of the changed stretch were just found, and those behind it move by the
    // difference in length. The next edit begins from this list.
    update.nodeStarts.reserve(update.index + changedStarts.size() + (shownStarts.cend() - keptFrom));
    update.nodeStarts.append(shownStarts.mid(0, update.index));
    update.nodeStarts.append(changedStarts);
    for (auto it = keptFrom; it != shownStarts.cend(); ++it)
        update.nodeStarts.append(*it + next.size() - shown.size());
    return update;
}

// The view's state and the scripts it sends to its page. The helpers that call run() go to the
// page at once, whether it has loaded or not, so callers that may come before the load wrap them
// in enqueue().
struct QYMarkdownView::Impl {
    QYMarkdownView* q = nullptr;
    bool didInit = false;
    QString webFrameIdentifier;
    std::unique_ptr<MarkdownParser> parser;
    QWebEngineView* webView = nullptr;
    MarkdownPreviewPage* page = nullptr;
    QWebChannel* channel = nullptr;
    MarkdownPageBridge* bridge = nullptr;
    QLabel* failureLabel = nullptr;
    // The HTML last asked for, set before the page has it. No value means that nothing was set or
    // that it was cleared, and then the next setHTML sends everything.
    std::optional<QString> content;
    // Where the top-level nodes of `content` begin, once an edit asked.
    std::optional<QList<qsizetype>> contentNodeStarts;
    // True until the first load ends, well or badly; it is not set again afterwards.
    bool isWebViewQueueSuspended = true;
    QList<std::function<void()>> webViewQueue;
    // These two are set when the script element is added, not when the library has arrived, so
    // that a second change does not add it again.
    bool didLoadMermaidLibrary = false;
    bool didLoadMathJaxLibrary = false;
    bool loadFailed = false;
    bool drawsBackgroundInWebView = false;
    bool excludesThemeStyles = false;
    bool includesHeaderAndFooter = false;
    bool displaysHeaderAndFooter = false;
    QString printJobTitle;
    std::shared_ptr<Theme> editorTheme;
    PageGeometry geometry;
    // Takes the place of the desktop's URL opening when set.
    std::function<bool(const QUrl&)> urlOpener;
    // setMarkdown requests made, and the last of them whose HTML (or a part of it) was handed on.
    quint64 markdownRequests = 0;
    quint64 markdownRendered = 0;

    std::shared_ptr<Theme> theme() const { return editorTheme ? editorTheme : Theme::current(); }

    // Work keeps its order: it is held back before the first load and run in the same order when
    // that ends. Later it runs before enqueue returns, so callers must be ready for either.
    void enqueue(std::function<void()> work) {
        if (isWebViewQueueSuspended)
            webViewQueue.append(std::move(work));
        else
            work();
    }

    void run(const QString& script) { page->runJavaScript(script); }

    // The body's HTML; only the top-level nodes that changed are replaced.
    void setBody(const QString& html) {
        // The HTML is placed inside a double-quoted script string, so it has to be escaped for
        // that first.
        const QString literal = markdownstylesheets::escapedJavaScript(html);
        run(QStringLiteral("(function (html) { if (window.quillerySetBody) quillerySetBody(html); else document.body.innerHTML = html; })(\"%1\");")
                .arg(literal));
    }

    // Replaces the body's top-level nodes that `update` names with the nodes of its HTML. A page
    // that no longer shows the HTML the update was made from (it was loaded again, or a script
    // added a node) gets the whole HTML.
    void replaceInBody(const BodyUpdate& update, const QString& html) {
        QPointer<QYMarkdownView> guard(q);
        page->runJavaScript(QStringLiteral("window.quilleryReplaceNodes ? quilleryReplaceNodes(%1, %2, %3, %4, \"%5\", %6) : false;")
                                .arg(update.shownLength)
                                .arg(update.shownNodes)
                                .arg(update.index)
                                .arg(update.removed)
                                .arg(markdownstylesheets::escapedJavaScript(update.html))
                                .arg(html.size()),
                            [this, guard, html](const QVariant& replaced) {
                                // The answer comes later, so the view may be gone or may hold
                                // newer HTML by then. Sending this HTML again in that case would
                                // put old text over the new, hence the comparison with content.
                                if (guard && !replaced.toBool() && content == html) {
                                    // What the page showed was not what the update was made
                                    // from: the nodes are found again when next needed.
                                    contentNodeStarts.reset();
                                    setBody(html);
                                }
                            });
    }

    void updateBodyClass() {
        run(QStringLiteral("document.body.className = \"%1\";")
                .arg(markdownstylesheets::escapedJavaScript(q->bodyClassesString())));
    }

    QString themeCSS() const {
        // Without a current theme the CSS is empty, which clears what an earlier theme had put
        // into the page.
        const QYMarkdownTheme::Ptr current = QYMarkdownThemeManager::defaultManager().currentTheme();
        return current ? current->themeContent() : QString();
    }

    void updateThemeStylesheet() {
        run(QStringLiteral("document.getElementById(\"quillery-markdown-theme\").textContent = \"%1\";")
                .arg(markdownstylesheets::escapedJavaScript(themeCSS())));
    }

    QString pageExtrasCSS() const {
        QString css = markdownstylesheets::scrollbarStylesheet(*theme());
        // Two flags work together here: one reserves a margin of 30 pixels at the top and bottom
        // of each printed page, the other shows a header of the same 30 pixels in print. With only
        // the second set, the header has no margin reserved for it. On screen it is hidden either
        // way.
        css += QStringLiteral("@page { margin-top: %1px; margin-bottom: %1px }").arg(includesHeaderAndFooter ? 30 : 0);
        css += QStringLiteral("#quillery-print-header { display: none }");
        if (displaysHeaderAndFooter)
            css += QStringLiteral("@media print { #quillery-print-header { display: flex; position: fixed; top: 0; left: 0;"
                                  " right: 0; height: 30px; justify-content: space-between; font-size: 10px } }");
        return css;
    }

    // The CSS is built now, from the settings as they are at this call, and goes to two places:
    // the file for this view's identifier and the page. If several calls wait in the queue they
    // run in order and the last one decides.
    void updateUserStylesheet() {
        const QString css = q->editorThemeStylesheet(!excludesThemeStyles, false);
        const QString path = q->baseStylesheetPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The file is replaced only on commit, so a reader never meets half a stylesheet. A
        // failure is logged and does not keep the page from getting the CSS.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(css.toUtf8()) < 0 || !file.commit())
            QY_LOG(error, general, QStringLiteral("Cannot write base stylesheet: %1").arg(file.errorString()));
        const QString script = QStringLiteral(
                                   "(function () {"
                                   " var s = document.getElementById(\"quillery-base-stylesheet\");"
                                   " if (s) s.textContent = \"%1\";"
                                   " var e = document.getElementById(\"quillery-page-extras\");"
                                   " if (e) e.textContent = \"%2\";"
                                   "})();")
                                   .arg(markdownstylesheets::escapedJavaScript(css),
                                        markdownstylesheets::escapedJavaScript(pageExtrasCSS()));
        enqueue([this, script] { run(script); });
    }

    QString initializeMermaidScript() const {
        // A page without theme colours (a dark theme printed on white) draws its diagrams black
        // on white too: the theme's light lines would be lost on the paper.
        const std::shared_ptr<Theme> t = excludesThemeStyles ? mermaidtheming::plainTheme(*theme()) : theme();
        // The theme name goes into a quoted string and is escaped; the variables are inserted
        // without quotes because they are a script value already. Both values are filled in by one
        // arg call, so a percent sign with a digit in the first is not taken for a placeholder.
        return QStringLiteral("mermaid.mermaidAPI.globalReset();mermaidConfig.theme = \"%1\";mermaidConfig.themeVariables = %2;"
                              "mermaid.initialize(mermaidConfig);")
            .arg(markdownstylesheets::escapedJavaScript(mermaidtheming::mermaidThemeName(*t)),
                 mermaidtheming::mermaidThemeVariableJavaScript(*t));
    }
    static QString renderMermaidScript() {
        return QStringLiteral("mermaid.mermaidAPI.globalReset();mermaid.init(undefined, document.querySelectorAll('.mermaid'));");
    }

    // The path is relative to the preview page, while onload is script text that is inserted
    // unchanged. It runs inside a try, so that an error in it is logged and the new geometry is
    // still reported.
    void loadJavaScriptFile(const QString& path, const QString& onload) {
        run(QStringLiteral("(function () { var s = document.createElement('script'); s.type = 'text/javascript';"
                           " s.src = \"%1\"; s.onload = function () { try { %2 } catch (e) { console.log(e); }"
                           " if (window.quilleryPushGeometry) quilleryPushGeometry('render'); };"
                           " document.getElementsByTagName('head')[0].appendChild(s); })();")
                .arg(markdownstylesheets::escapedJavaScript(path), onload));
    }

    // Does nothing until MathJax is there. The clear makes it forget formulas whose nodes have
    // been replaced, and the geometry is reported only when the promise resolves, since formulas
    // change the heights on the page.
    void renderMathJax() {
        QY_LOG(verbose, editor, QStringLiteral("Rendering MathJax..."));
        run(QStringLiteral("if (window.MathJax && MathJax.typesetPromise) { MathJax.typesetClear();"
                           " MathJax.typesetPromise().then(function () { quilleryPushGeometry('render'); }); }"));
    }
    // No rendering script is passed, because MathJax by default typesets the page itself when it
    // starts.
    void loadMathJaxAndRender() {
        loadJavaScriptFile(QStringLiteral("MathJax3/tex-svg-full.js"), QString());
        didLoadMathJaxLibrary = true;
    }
    void renderMermaid() {
        QY_LOG(verbose, editor, QStringLiteral("Rendering Mermaid..."));
        run(renderMermaidScript() + QStringLiteral("quilleryPushGeometry('render');"));
    }
    // Configuring and drawing both wait for onload: the mermaid object does not exist before the
    // library has run. The configuration comes first so that the first drawing already has the
    // theme's colours.
    void loadMermaidAndRender() {
        loadJavaScriptFile(QStringLiteral("Mermaid/mermaid.min.js"), initializeMermaidScript() + renderMermaidScript());
        didLoadMermaidLibrary = true;
    }

    // Runs at the end of a load. The body class and theme are set first, then the waiting work
    // runs in its order, and only then is the signal sent, so listeners find the queue emptied.
    void pageDidLoad(bool ok) {
        // After a failure the label takes the place of the web view, but the steps below still
        // run. The queue is released too, so completions waiting in it are called rather than held
        // for good.
        if (!ok) {
            loadFailed = true;
            const QString message = QStringLiteral("WebView load failed with error: %1").arg(q->pageURL().toString());
            QY_LOG(error, general, message);
            AnalyticsManager::shared().trackError(errorWithCode(226, message),
                                                  QStringLiteral("webView:didFailLoadWithError:forFrame:"));
            if (!failureLabel) {
                failureLabel = new QLabel(q);
                failureLabel->setAlignment(Qt::AlignCenter);
                failureLabel->setWordWrap(true);
                failureLabel->setText(QObject::tr("The preview couldn’t be loaded."));
                q->layout()->addWidget(failureLabel);
            }
            webView->hide();
            failureLabel->show();
        }
        updateBodyClass();
        updateThemeStylesheet();
        if (isWebViewQueueSuspended) {
            // The flag falls and the list is taken out before anything runs. Work that queues more
            // work then runs it directly and does not change the list that is being walked
            // through.
            isWebViewQueueSuspended = false;
            const QList<std::function<void()>> queued = std::exchange(webViewQueue, {});
            for (const std::function<void()>& work : queued)
                work();
        }
        emit q->pageDidLoad(ok);
    }

    // Takes two kinds of report. A scroll report updates the position and, if it carries them, the
    // heights; any other report replaces the whole geometry, including the list of elements.
    void receiveReport(const QString& json) {
        const QJsonObject report = QJsonDocument::fromJson(json.toUtf8()).object();
        if (report.value(QStringLiteral("kind")).toString() == QLatin1String("scroll")) {
            geometry.scrollY = report.value(QStringLiteral("y")).toDouble();
            // A scroll report may leave the heights out, and then the last known ones stay;
            // reading them regardless would set them to 0.
            if (report.contains(QStringLiteral("dh"))) {
                geometry.viewportHeight = report.value(QStringLiteral("vh")).toDouble();
                geometry.documentHeight = report.value(QStringLiteral("dh")).toDouble();
            }
            emit q->pageDidScroll(geometry.scrollY, report.value(QStringLiteral("programmatic")).toBool());
            return;
        }
        geometry.scrollY = report.value(QStringLiteral("y")).toDouble();
        geometry.viewportHeight = report.value(QStringLiteral("vh")).toDouble();
        geometry.documentHeight = report.value(QStringLiteral("dh")).toDouble();
        // The list is rebuilt from each full report, since the indexes of the old one no longer
        // match after a change. A number missing from a pair reads as 0.
        geometry.elements.clear();
        for (const QJsonValue& value : report.value(QStringLiteral("els")).toArray()) {
            const QJsonArray pair = value.toArray();
            geometry.elements.append({pair.at(0).toDouble(), pair.at(1).toDouble()});
        }
        if (report.value(QStringLiteral("reason")).toString() == QLatin1String("content"))
            QY_LOG(verbose, editor,
                   QStringLiteral("Root elements indexed with count: %1").arg(geometry.elements.size()));
        emit q->pageGeometryChanged();
    }
};

// The order matters in several places: the channel, its script and the loadFinished connection
// must be in place before setUrl starts the load, or the page would come up without its bridge or
// its end would be missed. The stylesheet asked for after that waits in the queue.
QYMarkdownView::QYMarkdownView(const QString& identifier, QWidget* parent)
    : QWidget(parent), d(std::make_unique<Impl>()) {
    d->q = this;
    // The identifier becomes part of the stylesheet's file name, so views with the same one, or
    // with none, write to the same file.
    d->webFrameIdentifier = identifier.isEmpty() ? QStringLiteral("default") : identifier;
    d->parser = std::make_unique<MarkdownParser>();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Called before the web view is made, so that the choice is settled by the time the engine
    // starts.
    webviewhosting::chooseRenderingBackend();
    d->webView = new QWebEngineView(this);
    // The web view is the page's parent, so deleting the view in the destructor deletes the page
    // with it.
    d->page = new MarkdownPreviewPage(this, d->webView);
    d->page->setBackgroundColor(Qt::transparent);
    QWebEngineSettings* settings = d->page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // The page is a local file and fetches its script libraries from the folder beside it.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // The engine's own error page stays off because pageDidLoad shows a label of its own.
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    d->webView->setPage(d->page);
    d->webView->setAcceptDrops(false);
    d->webView->setContextMenuPolicy(Qt::NoContextMenu);
    // The page's own copy command never runs: the copy key reaches copy() (below), which adds
    // the theme's background. The engine's input widget comes and goes with the page, so every
    // child of the web view is watched.
    d->webView->installEventFilter(this);
    for (QWidget* child : d->webView->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->installEventFilter(this);
    layout->addWidget(d->webView);

    d->bridge = new MarkdownPageBridge([this](const QString& json) { d->receiveReport(json); }, this);
    d->channel = new QWebChannel(this);
    d->channel->registerObject(QStringLiteral("bridge"), d->bridge);
    d->page->setWebChannel(d->channel);
    QWebEngineScript script;
    script.setName(QStringLiteral("quillery-channel"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The bridge is set on the window of the main world, where the page's own scripts can see it;
    // in an isolated world they would not.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(channelScript());
    d->page->scripts().insert(script);

    connect(d->page, &QWebEnginePage::loadFinished, this, [this](bool ok) { d->pageDidLoad(ok); });
    d->webView->setUrl(pageURL());
    d->updateUserStylesheet();

    platform::UserDefaults& defaults = QYUserDefaults::standardUserDefaults().userDefaults();
    connect(&defaults, &platform::UserDefaults::valueChanged, this, [this](const QString& key) {
        // A new Markdown theme changes only the theme's style element. The editor font is part of
        // the base stylesheet, so that one is rebuilt and written again.
        if (key == UserDefaultsKey::markdownThemeName)
            d->enqueue([this] { d->updateThemeStylesheet(); });
        else if (key == UserDefaultsKey::editorFont)
            d->updateUserStylesheet();
    });
    d->didInit = true;
}

// Left to QWidget, the web view would be deleted only after d is gone, while its page and filters
// still refer to d.
QYMarkdownView::~QYMarkdownView() {
    // The page goes before the channel and the bridge it talks to.
    delete d->webView;
    d->webView = nullptr;
}

QString QYMarkdownView::webFrameIdentifier() const {
    return d->webFrameIdentifier;
}

QWidget* QYMarkdownView::documentView() const {
    return d->webView;
}

QString QYMarkdownView::previewDirectory() {
    return SharedSupport::path(QStringLiteral("Preview"));
}

QUrl QYMarkdownView::pageURL() const {
    return QUrl::fromLocalFile(previewDirectory() + QStringLiteral("/index.html"));
}

QString QYMarkdownView::baseStylesheetPath() const {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quillery/Transient Data/base_") + d->webFrameIdentifier + QStringLiteral(".css");
}

void QYMarkdownView::setMarkdown(const QString& markdown, bool isIncremental, const QString& cacheIdentifier,
                                 std::function<void()> completion) {
    QPointer<QYMarkdownView> guard(this);
    // A long text shows in parts, its beginning first; each later part, and the whole HTML at
    // the end, adds to the nodes already shown and keeps the scroll position the reader may have
    // moved meanwhile. The parts of an edit (a long paste) change the page as the edit does,
    // from the nodes it shows.
    auto partShown = std::make_shared<bool>(false);
    // Numbers the request before parsing starts, so that isRenderingMarkdown is true from here
    // until an answer to it arrives.
    const quint64 request = ++d->markdownRequests;
    d->parser->parseMarkdown(
        markdown, isIncremental, cacheIdentifier,
        [guard, request, isIncremental, partShown, completion = std::move(completion)](const QString& html) {
            if (!guard)
                return;
            // Once a part has been shown, the final HTML continues from it, even if the request
            // itself was not incremental; sent as new text it would scroll back to the top.
            guard->setHTML(html, isIncremental || *partShown, completion);
            // Asked again because setHTML may run the completion and emit a signal, and either may
            // have deleted the view.
            if (guard)
                guard->markdownDidRender(request);
        },
        [guard, request, isIncremental, partShown](const QString& html) {
            if (!guard)
                return;
            guard->setHTML(html, isIncremental || *partShown, nullptr);
            *partShown = true;
            guard->markdownDidRender(request);
        });
}

void QYMarkdownView::markdownDidRender(quint64 request) {
    // An answer that arrives late must not lower the count: if request 3 is answered before
    // request 2, it stays at 3.
    d->markdownRendered = std::max(d->markdownRendered, request);
    emit markdownRendered();
}

bool QYMarkdownView::isRenderingMarkdown() const {
    // An answer to the newest request settles the older ones as well, even if they never get their
    // own. The first part of a long text already counts as an answer.
    return d->markdownRendered < d->markdownRequests;
}

void QYMarkdownView::setHTML(const QString& html, bool isIncremental, std::function<void()> completion) {
    // Equal HTML sends nothing to the page: the scroll position and selection stay and
    // contentDidChange is not emitted, but the completion is still called.
    if (d->content && *d->content == html) {
        if (completion)
            completion();
        return;
    }
    // An edit, or the next part of a long text, sends only the top-level nodes that changed.
    std::optional<BodyUpdate> update;
    if (d->content && isIncremental) {
        // Found once and then carried from edit to edit by bodyUpdate, so a series of edits reads
        // the whole HTML only at its start.
        if (!d->contentNodeStarts)
            d->contentNodeStarts = topLevelNodeStarts(*d->content);
        update = bodyUpdate(*d->content, *d->contentNodeStarts, html);
    }
    // Set before the queued work runs, so the next call compares with what the page will show by
    // then. This holds because the queue keeps its order.
    d->content = html;
    // The nodes of HTML sent whole are looked for only when an edit needs them.
    d->contentNodeStarts.reset();
    if (update)
        d->contentNodeStarts = std::exchange(update->nodeStarts, {});
    QPointer<QYMarkdownView> guard(this);
    d->enqueue([this, guard, html, update = std::move(update), isIncremental, completion = std::move(completion)] {
        if (!guard)
            return;
        if (update)
            d->replaceInBody(*update, html);
        else
            d->setBody(html);
        // The whole HTML is searched, not just the changed nodes, so an edit elsewhere in a text
        // with formulas asks for typesetting too. The library is loaded at the first text that
        // needs it.
        if (html.contains(QLatin1String("arithmatex"))) {
            if (d->didLoadMathJaxLibrary)
                d->renderMathJax();
            else
                d->loadMathJaxAndRender();
        }
        if (html.contains(QLatin1String("mermaid"))) {
            if (d->didLoadMermaidLibrary)
                d->renderMermaid();
            else
                d->loadMermaidAndRender();
        }
        // Another text starts at its top and unselected: a selection of the text before (Select
        // All's spans the whole page) would otherwise take in everything that is shown after it.
        if (!isIncremental)
            d->run(QStringLiteral("window.getSelection().removeAllRanges();"
                                  " if (window.quilleryScrollTo) quilleryScrollTo(0); else window.scrollTo(0, 0);"));
        // Reports the positions as they are with the new text. Formulas and diagrams are drawn
        // later and send a report of their own when they are done.
        d->run(QStringLiteral("if (window.quilleryPushGeometry) quilleryPushGeometry('content');"));
        // By now the scripts have been handed to the page, but they run asynchronously; the
        // completion does not mean that the page is already drawn.
        if (completion)
            completion();
        emit contentDidChange();
        QY_LOG(verbose, editor, QStringLiteral("QYMarkdownView has loaded a HTML of length %1").arg(html.size()));
    });
}

void QYMarkdownView::clearContentIfNeeded() {
    if (!d->content || d->content->isEmpty())
        return;
    // With no content kept, the next setHTML sends its HTML whole and does not compare it with
    // nodes that are gone.
    d->content.reset();
    d->contentNodeStarts.reset();
    d->enqueue([this] { d->run(QStringLiteral("document.body.innerHTML = \"\"; window.quilleryBodyLength = 0;")); });
}

std::optional<QString> QYMarkdownView::content() const {
    return d->content;
}

void QYMarkdownView::setEditorTheme(const std::shared_ptr<Theme>& theme) {
    // Null is allowed and means that the view follows the application's current theme, through
    // Impl::theme().
    d->editorTheme = theme;
    d->updateUserStylesheet();
    redrawInTheme();
}

void QYMarkdownView::redrawInTheme() {
    // The content is taken at the call. Newer HTML set while this waits is queued behind it and so
    // still ends up on the page.
    const std::optional<QString> current = d->content;
    d->enqueue([this, current] {
        d->updateBodyClass();
        // The flag only says that the library was asked for, so the script also tests that it has
        // arrived.
        if (d->didLoadMermaidLibrary)
            d->run(QStringLiteral("if (window.mermaid) {") + d->initializeMermaidScript() + QLatin1Char('}'));
        if (current) {
            // Every block anew, so that math and diagrams are drawn again in the new theme.
            d->run(QStringLiteral("document.body.innerHTML = \"\";"));
            d->setBody(*current);
            d->renderMathJax();
            if (current->contains(QLatin1String("mermaid")))
                d->run(QStringLiteral("if (window.mermaid) {") + Impl::renderMermaidScript() + QLatin1Char('}'));
        }
    });
}

std::shared_ptr<Theme> QYMarkdownView::editorTheme() const {
    return d->theme();
}

void QYMarkdownView::setDrawsBackgroundInWebView(bool draws) {
    d->drawsBackgroundInWebView = draws;
    d->updateUserStylesheet();
    update();
}
bool QYMarkdownView::drawsBackgroundInWebView() const {
    return d->drawsBackgroundInWebView;
}
void QYMarkdownView::setExcludesThemeStyles(bool excludes) {
    // Compared before the new value is stored. The stylesheet is rebuilt in any case, but emptying
    // and redrawing the body is kept for a real change.
    const bool changed = excludes != d->excludesThemeStyles;
    d->excludesThemeStyles = excludes;
    d->updateUserStylesheet();
    // The diagrams are drawn anew, in the theme's colours or black on white.
    if (changed)
        redrawInTheme();
    update();
}
bool QYMarkdownView::excludesThemeStyles() const {
    return d->excludesThemeStyles;
}
void QYMarkdownView::setIncludesHeaderAndFooter(bool includes) {
    d->includesHeaderAndFooter = includes;
    d->updateUserStylesheet();
}
bool QYMarkdownView::includesHeaderAndFooter() const {
    return d->includesHeaderAndFooter;
}
void QYMarkdownView::setDisplaysHeaderAndFooter(bool displays) {
    d->displaysHeaderAndFooter = displays;
    d->updateUserStylesheet();
    // The title is unchanged; setting it again fills the header in anew with the present date and
    // time.
    setPrintJobTitle(d->printJobTitle);
}
bool QYMarkdownView::displaysHeaderAndFooter() const {
    return d->displaysHeaderAndFooter;
}
void QYMarkdownView::setPrintJobTitle(const QString& title) {
    d->printJobTitle = title;
    const QString date = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    // The header element needs two children, the first for the title and the second for the date.
    // The date is that of this call, not of the printing.
    const QString script = QStringLiteral("(function () { var h = document.getElementById('quillery-print-header');"
                                          " if (!h) return; h.children[0].textContent = \"%1\";"
                                          " h.children[1].textContent = \"%2\"; })();")
                               .arg(markdownstylesheets::escapedJavaScript(title), markdownstylesheets::escapedJavaScript(date));
    d->enqueue([this, script] { d->run(script); });
}
QString QYMarkdownView::printJobTitle() const {
    return d->printJobTitle;
}

void QYMarkdownView::updateThemeStylesheet() {
    d->enqueue([this] { d->updateThemeStylesheet(); });
}

double QYMarkdownView::zoomFactor() const {
    return d->webView->zoomFactor();
}
bool QYMarkdownView::canZoomIn() const {
    // The small margin keeps a factor that comes back slightly off from counting as one more step;
    // zoomIn and zoomOut use the same one.
    return zoomFactor() < zoomFactors[std::size(zoomFactors) - 1] - 0.001;
}
bool QYMarkdownView::canZoomOut() const {
    return zoomFactor() > zoomFactors[0] + 0.001;
}
// Goes to the next listed factor above the current one: 1.0 becomes 1.1, and so does 1.05, which
// is not in the list. At 5.0 nothing is larger and the zoom stays.
void QYMarkdownView::zoomIn(QObject*) {
    for (double factor : zoomFactors)
        if (factor > zoomFactor() + 0.001) {
            d->webView->setZoomFactor(factor);
            return;
        }
}
void QYMarkdownView::zoomOut(QObject*) {
    for (auto it = std::rbegin(zoomFactors); it != std::rend(zoomFactors); ++it)
        if (*it < zoomFactor() - 0.001) {
            d->webView->setZoomFactor(*it);
            return;
        }
}
void QYMarkdownView::resetZoom(QObject*) {
    d->webView->setZoomFactor(1.0);
}

void QYMarkdownView::copy(QObject*) {
    QPointer<QYMarkdownView> guard(this);
    // The selection arrives later, through a callback, so the clipboard is not yet changed when
    // copy() returns. A page without the script function answers null, which reads as an empty map
    // and leaves the clipboard alone.
    d->page->runJavaScript(
        QStringLiteral("window.quilleryCopiedSelection ? quilleryCopiedSelection() : null"),
        [guard](const QVariant& result) {
            if (!guard)
                return;
            const QVariantMap selection = result.toMap();
            const QString html = selection.value(QStringLiteral("html")).toString();
            const QString text = selection.value(QStringLiteral("text")).toString();
            if (html.isEmpty() && text.isEmpty())
                return; // nothing selected: the clipboard keeps what it holds
            auto* data = new QMimeData;
            if (!html.isEmpty())
                data->setHtml(guard->copiedHTML(html, selection.value(QStringLiteral("color")).toString()));
            data->setText(text);
            // The clipboard takes ownership of the data, so it is not deleted here.
            QApplication::clipboard()->setMimeData(data);
        });
}

// Watches the web view and its direct children. Reader input is announced first and then passed
// on, except for the copy key, which ends here.
bool QYMarkdownView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel || event->type() == QEvent::MouseButtonPress ||
        event->type() == QEvent::KeyPress)
        emit readerDidInteract();
    if (watched == d->webView && event->type() == QEvent::ChildAdded) {
        // The engine may add its input widget after the constructor has run; without this the copy
        // key would bypass the filter there.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
    } else if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            // Accepting the ShortcutOverride makes Qt deliver the key as a KeyPress and not
            // trigger a shortcut with it. Both events pass through here, so only the KeyPress
            // copies; otherwise one key stroke would copy twice.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                copy();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString QYMarkdownView::copiedHTML(const QString& selectionHTML, const QString& textColor) const {
    // The copy keeps the preview's background behind the whole text and the colour of its text
    // (the copied elements carry their own), so that it reads as in the preview wherever it is
    // pasted. A colour is written only as the page gave it: a CSS colour function or name.
    static const QRegularExpression plainColour(QStringLiteral("^[#(),.%a-zA-Z0-9 ]+$"));
    QString style;
    if (const std::optional<QString> background = d->theme()->backgroundColor().hexadecimalStringIgnoringAlpha())
        style = QStringLiteral("background-color: %1;").arg(*background);
    // A value such as "rgb(36, 41, 46)" matches and is added. One with a quote or a semicolon does
    // not, since it would end the attribute or the declaration, and the copy then goes without a
    // text colour.
    if (!textColor.isEmpty() && plainColour.match(textColor).hasMatch())
        style += QStringLiteral("%1color: %2;").arg(style.isEmpty() ? QString() : QStringLiteral(" "), textColor);
    if (style.isEmpty())
        return selectionHTML;
    return QStringLiteral("<div style=\"%1\">%2</div>").arg(style, selectionHTML);
}

QString QYMarkdownView::editorThemeStylesheet(bool withColor, bool forExport) const {
    markdownstylesheets::Options options;
    options.withColor = withColor;
    options.forExport = forExport;
    options.drawsBackgroundInWebView = d->drawsBackgroundInWebView;
    options.editorFontPointSize = QYUserDefaults::standardUserDefaults().editorFont().pointSize;
    return markdownstylesheets::editorThemeStylesheet(*d->theme(), options);
}

QString QYMarkdownView::bodyClassesString() const {
    const QStringList languages = QLocale().uiLanguages();
    // The first of the user's interface languages goes into the classes, or "en" when the system
    // names none.
    return markdownstylesheets::bodyClassesString(*d->theme(), languages.isEmpty() ? QStringLiteral("en") : languages.first());
}

QString QYMarkdownView::exportedHTMLFromMarkdownMarkup(const QString& markdown, const std::optional<QString>& title) const {
    markdownstylesheets::ExportInput input;
    // The Markdown is parsed here and now, independently of what the page shows. If parsing gives
    // no result the page is still made, with an empty body.
    input.renderedHTML = QYPythonKit::shared().parseMarkdown(markdown).value_or(QString());
    input.title = title.value_or(tr("untitled"));
    input.themeCSS = d->themeCSS();
    input.baseCSS = editorThemeStylesheet(true, true);
    input.bodyClasses = bodyClassesString();
    input.mermaidThemeName = mermaidtheming::mermaidThemeName(*d->theme());
    input.mermaidThemeVariables = mermaidtheming::mermaidThemeVariableJavaScript(*d->theme());
    return markdownstylesheets::exportedHTMLPage(input);
}

bool QYMarkdownView::isPageLoaded() const {
    // Also true after a load that failed, since the queue is released then as well; pageLoadFailed
    // tells the two apart.
    return !d->isWebViewQueueSuspended;
}
bool QYMarkdownView::didLoadMathJaxLibrary() const {
    return d->didLoadMathJaxLibrary;
}
bool QYMarkdownView::didLoadMermaidLibrary() const {
    return d->didLoadMermaidLibrary;
}
bool QYMarkdownView::pageLoadFailed() const {
    return d->loadFailed;
}

void QYMarkdownView::runJavaScript(const QString& script) {
    d->enqueue([this, script] { d->run(script); });
}

void QYMarkdownView::evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> callback) {
    d->enqueue([this, script, callback = std::move(callback)] { d->page->runJavaScript(script, callback); });
}

QYMarkdownView::PageGeometry QYMarkdownView::pageGeometry() const {
    // A copy of the page's last report, which can lag behind a change that was just sent.
    return d->geometry;
}

void QYMarkdownView::scrollPageTo(double y) {
    // Goes to the page directly and not through the queue, so before the page's own scripts are
    // there it has no effect.
    d->run(QStringLiteral("quilleryScrollTo(%1);").arg(y));
}

void QYMarkdownView::setURLOpener(std::function<bool(const QUrl&)> opener) {
    d->urlOpener = std::move(opener);
}

void QYMarkdownView::setApplicationURLHandler(std::function<void(const QUrl&)> handler) {
    applicationURLHandler() = std::move(handler);
}

QUrl QYMarkdownView::URLFromLinkURL(const QUrl& url, bool* isInternalLink, const QString& defaultScheme,
                                    const QUrl& pageURL) {
    // Written before the first return, so the caller's flag is set on every path; a null pointer
    // is allowed.
    if (isInternalLink)
        *isInternalLink = false;
    if (url.scheme() != QLatin1String("file"))
        return url;
    // Both addresses are compared in their fully encoded form, so a space or an accented letter in
    // the folder's path does not make them differ.
    const QString text = url.toString(QUrl::FullyEncoded);
    const QString page = pageURL.toString(QUrl::FullyEncoded);
    if (text.startsWith(page)) {
        if (isInternalLink)
            *isInternalLink = true;
        return url;
    }
    const QString folder = pageURL.adjusted(QUrl::RemoveFilename).toString(QUrl::FullyEncoded);
    if (text.startsWith(folder))
        return QUrl(defaultScheme + QStringLiteral("://") + text.mid(folder.size()));
    return url;
}

// Sorts the link by its scheme and returns whether something took it. Web and mail addresses go to
// the opener, the application's own scheme to the shared handler, if there is one, and a scheme
// not handled here is logged and refused.
bool QYMarkdownView::openClickedLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    auto open = [this](const QUrl& target) {
        return d->urlOpener ? d->urlOpener(target) : QDesktopServices::openUrl(target);
    };
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        return open(url);
    if (scheme == QLatin1String("quillery")) {
        if (applicationURLHandler()) {
            applicationURLHandler()(url);
            return true;
        }
        return false;
    }
    if (scheme == QLatin1String("file")) {
        // Files are shown, never opened: the folder that holds them goes to the file manager.
        const QFileInfo info(url.toLocalFile());
        // The link /docs/b.txt opens /docs. A web opener set with setURLOpener receives this
        // folder address too.
        return open(QUrl::fromLocalFile(info.absolutePath()));
    }
    QY_LOG(info, general, QStringLiteral("Ignored a preview link with the scheme %1").arg(scheme));
    return false;
}

// Must name the same commands that performCommand carries out, or a command would be offered and
// then do nothing.
bool QYMarkdownView::respondsToCommand(platform::CommandId command) const {
    return command == platform::CommandId::Copy || command == platform::CommandId::SelectAll;
}

void QYMarkdownView::performCommand(platform::CommandId command, QAction* sender) {
    // Copy goes through copy(), so that it gets the theme's background just as the key does; the
    // engine selects everything by itself.
    if (command == platform::CommandId::Copy)
        copy(sender);
    else if (command == platform::CommandId::SelectAll)
        d->page->triggerAction(QWebEnginePage::SelectAll);
}
