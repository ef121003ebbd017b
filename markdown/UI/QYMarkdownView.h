#pragma once

#include "platform/appkit/CommandResponder.h"

#include "markdown/ScrollMap/ScrollSyncGeometry.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Theme;

// The rendered Markdown: a web page (Preview/index.html of the shared-support folder) loaded once
// and from then on changed only by scripts: the body's HTML, its classes, the base stylesheet
// built from the editor theme and the preview theme's CSS. MathJax and Mermaid are loaded into
// the page, from the shared-support folder, the first time a text needs them.
//
// Work asked for before the page has loaded waits, in order, until it has. The page pushes the
// offsets of its top-level elements and its scroll position after each change, resize and
// scroll, for the scroll coordinator. Links never navigate the page: web and mail addresses go to
// the desktop, "quillery:" addresses to the program's handler, files are revealed in the file
// manager, everything else is ignored.
class QYMarkdownView : public QWidget, public platform::CommandResponder {
    Q_OBJECT
public:
    // What the page last told of its geometry (CSS pixels).
    struct PageGeometry {
        double scrollY = 0;
        double viewportHeight = 0;
        double documentHeight = 0;
        QList<scrollsync::ElementGeometry> elements;
    };

    // "default" when no identifier is given; the printing view uses "printing".
    explicit QYMarkdownView(const QString& identifier = QString(), QWidget* parent = nullptr);
    ~QYMarkdownView() override;

    QString webFrameIdentifier() const;
    // The hosted web view.
    QWidget* documentView() const;

    // Renders (off the main thread, through the Markdown cache under the identifier) and shows the
    // HTML; the completion runs on the main thread once the page has it.
    void setMarkdown(const QString& markdown, bool isIncremental, const QString& cacheIdentifier,
                     std::function<void()> completion);
    // Whether the Markdown last given has not been shown yet, neither whole nor in part.
    bool isRenderingMarkdown() const;
    // Shows the HTML: at once (completion only) when it equals what is shown; otherwise the body is
    // replaced, math and diagrams rendered, and, unless incremental, the page scrolled to its top.
    void setHTML(const QString& html, bool isIncremental, std::function<void()> completion);
    // What an incremental change sends to the page: the top-level nodes `index` to
    // `index + removed` of the shown HTML (`shownLength` characters, `shownNodes` nodes) give way
    // to the nodes of `html`. `nodeStarts` tells where the top-level nodes of the next HTML begin.
    struct BodyUpdate {
        qsizetype shownLength = 0;
        qsizetype shownNodes = 0;
        qsizetype index = 0;
        qsizetype removed = 0;
        QString html;
        QList<qsizetype> nodeStarts;
    };
    // The update from the shown HTML, whose top-level nodes begin at `shownStarts`, to the next;
    // nothing when they differ from the first character. Of the next HTML only the stretch that
    // changed is read for its nodes.
    static std::optional<BodyUpdate> bodyUpdate(const QString& shown, const QList<qsizetype>& shownStarts,
                                                const QString& next);
    static std::optional<BodyUpdate> bodyUpdate(const QString& shown, const QString& next);
    // Where the top-level nodes of cleaned HTML begin: each element at the top and each run of
    // text between them.
    static QList<qsizetype> topLevelNodeStarts(QStringView html);
    void clearContentIfNeeded();
    std::optional<QString> content() const;

    // The editor theme the preview follows; Theme::current() until one is set.
    void setEditorTheme(const std::shared_ptr<Theme>& theme);
    std::shared_ptr<Theme> editorTheme() const;
    void setDrawsBackgroundInWebView(bool draws);
    bool drawsBackgroundInWebView() const;
    void setExcludesThemeStyles(bool excludes);
    bool excludesThemeStyles() const;
    // Printing: space for a header and footer (30 px each), and the header's title and date.
    void setIncludesHeaderAndFooter(bool includes);
    bool includesHeaderAndFooter() const;
    void setDisplaysHeaderAndFooter(bool displays);
    bool displaysHeaderAndFooter() const;
    void setPrintJobTitle(const QString& title);
    QString printJobTitle() const;

    // Puts the current preview theme's CSS into the page.
    void updateThemeStylesheet();

    bool canZoomIn() const;
    bool canZoomOut() const;
    void zoomIn(QObject* sender = nullptr);
    void zoomOut(QObject* sender = nullptr);
    void resetZoom(QObject* sender = nullptr);
    double zoomFactor() const;

    // Copies the selection as HTML and text; an empty selection leaves the clipboard alone. The
    // HTML carries the editor theme's background colour over its whole range, and the colours the
    // page shows: each copied element its own, the whole the text colour of the selection's holder.
    void copy(QObject* sender = nullptr);
    QString copiedHTML(const QString& selectionHTML, const QString& textColor = QString()) const;
    // On the command chain, with the page focused, Edit › Copy copies the selection and Edit ›
    // Select All selects the whole page, as Ctrl+C and Ctrl+A do there.
    bool respondsToCommand(platform::CommandId command) const override;
    void performCommand(platform::CommandId command, QAction* sender) override;

    // The texts of the preview (see MarkdownStylesheets).
    QString editorThemeStylesheet(bool withColor, bool forExport = false) const;
    QString bodyClassesString() const;
    QString exportedHTMLFromMarkdownMarkup(const QString& markdown, const std::optional<QString>& title) const;
    // Where the base stylesheet is written: "Transient Data/base_<identifier>.css".
    QString baseStylesheetPath() const;

    bool isPageLoaded() const;
    bool didLoadMathJaxLibrary() const;
    bool didLoadMermaidLibrary() const;
    // Whether the page failed to load (the view then says so instead of staying blank).
    bool pageLoadFailed() const;

    // Scripts: run and forget, or run and read the result (on the main thread).
    void runJavaScript(const QString& script);
    void evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> callback);

    PageGeometry pageGeometry() const;
    // Scrolls the page; the resulting scroll is reported as programmatic.
    void scrollPageTo(double y);

    // What a link the user clicks opens: the desktop's opener unless replaced (tests).
    void setURLOpener(std::function<bool(const QUrl&)> opener);
    // Who handles "quillery:" links (the application's URL scheme handler).
    static void setApplicationURLHandler(std::function<void(const QUrl&)> handler);
    // The rewriting of a clicked link: relative links that the page resolved against its folder
    // become links with the default scheme; links into the page itself are internal.
    static QUrl URLFromLinkURL(const QUrl& url, bool* isInternalLink, const QString& defaultScheme,
                               const QUrl& pageURL);
    QUrl pageURL() const;
    // What a click on the URL does: true when it was handed to someone (browser, handler, file manager).
    bool openClickedLink(const QUrl& url);

    // The preview's page folder (shared support "Preview").
    static QString previewDirectory();

signals:
    void pageDidLoad(bool ok);
    // The page reported new geometry (after a change, resize or render).
    void pageGeometryChanged();
    // The page scrolled; `programmatic` when scrollPageTo or a content change caused it.
    void pageDidScroll(double y, bool programmatic);
    // New HTML is in the page.
    void contentDidChange();
    // The reader turned a wheel, pressed a key or a mouse button over the page.
    void readerDidInteract();
    // The HTML of Markdown given to setMarkdown, or a part of it, went to the page.
    void markdownRendered();

public:
    struct Impl;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the content anew (math and diagrams drawn again) in the current theme and colours.
    void redrawInTheme();

    void markdownDidRender(quint64 request);

    std::unique_ptr<Impl> d;
};
