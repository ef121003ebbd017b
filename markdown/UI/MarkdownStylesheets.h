#pragma once

#include <QMap>
#include <QString>

class Theme;

// The texts the preview builds from the editor theme: the base stylesheet (under the preview
// theme's CSS), the code colours inside it, the body classes and the page written by "Export
// HTML". Pure functions of their arguments.
namespace markdownstylesheets {

struct Options {
    bool withColor = true;
    bool forExport = false;
    bool drawsBackgroundInWebView = false;
    double editorFontPointSize = 12;
};

// Token type → the short class name Pygments gives it in highlighted HTML.
const QMap<QString, QString>& codeColorTable();

QString editorThemeStylesheet(const Theme& theme, const Options& options);
QString currentSyntaxHighlightingStylesheet(const Theme& theme);
// The overlay scrollbar of the page, in the theme's colours.
QString scrollbarStylesheet(const Theme& theme);
// "app-style-dark|light app-theme-<name> app-lang-<language>".
QString bodyClassesString(const Theme& theme, const QString& preferredLanguage);
QString themeClassName(const QString& themeName);

// Text in a double-quoted JavaScript string literal: a one-element JSON array without its
// brackets and outer quotes.
QString escapedJavaScript(const QString& text);
// Text as HTML character data or attribute value.
QString escapedHTML(const QString& text);

struct ExportInput {
    QString renderedHTML;
    QString title;       // already chosen: the given title or the localized "untitled"
    QString themeCSS;
    QString baseCSS;
    QString bodyClasses;
    QString mermaidThemeName;
    QString mermaidThemeVariables;
};
// The Subresource Integrity hash of the pinned Mermaid script the exported page loads.
QString mermaidIntegrity();
QString exportedHTMLPage(const ExportInput& input);

} // namespace markdownstylesheets
