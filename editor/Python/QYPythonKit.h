#pragma once

#include "editor/Python/TokenCollector.h"

#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class DispatchQueue;
}

// The only gateway to the embedded Python interpreter (Debian's CPython). Syntax highlighting and
// Markdown rendering are done by four functions of the Python support module `QYPythonSupport`:
// `QYHighlight`, `QYMarkdownParse`, `QYMarkdownParseNoGuessLanguage` and
// `QYMarkdownParseWithSourceMap`. When the module also has `QYHighlightTokenStream`, highlighting
// reads the lexer's tokens from it through the C API (UTF-16 positions counted here, each token
// type named once) instead of parsing `QYHighlight`'s string; the tokens are the same. The
// module's optional `QYMarkdownParseInParts` renders a long Markdown text part after part.
//
// The interpreter is started once per process on the serial queue "com.Quillery.core-python",
// the only thread that ever runs Python; every operation runs there while its caller waits. The
// interpreter is isolated from the environment (no PYTHONPATH, PYTHONHOME or user site-packages)
// and imports only from its standard library, Debian's package folder and the support folder.
//
// Public operations may be called from any thread; empty texts are answered at once without
// touching the queue. Every failure inside the interpreter gives "nothing" to the caller and one
// report (an error log line plus the error reporter of the options); nothing is retried.
class QYPythonKit {
public:
    // Receives each failure report: the type "Python", the failure's fixed text and details.
    // The application hands these to usage analytics. Called on the bridge's queue.
    using ErrorReporter = std::function<void(const QString& type, const QString& description,
                                             const QMap<QString, QString>& properties)>;

    struct Options {
        // Folders searched for the support module, in this order, ahead of everything else.
        QStringList supportDirectories;
        QString moduleName = QStringLiteral("QYPythonSupport");
        // Debug switch "QYDebugLogging", read at each failure: with it on, reports carry the
        // Python exception's text and traceback.
        std::function<bool()> debugLogging;
        // Debug switches read when the interpreter starts ("QYPreinitializePython",
        // "QYSetPythonHome", "QYDebugNormalizePythonSysPath"). They only matter to the kit that
        // starts the interpreter.
        bool preinitializePython = false;
        bool setPythonHome = false;
        bool normalizePythonSysPath = false;
        ErrorReporter errorReporter;
    };

    // The one instance of the application, made on first use; making it queues the start-up.
    static QYPythonKit& shared();
    // Options for `shared()`; only a call before its first use has an effect.
    static void setSharedOptions(Options options);
    // The support folder: $QUILLERY_PYTHON_SUPPORT_DIR when set (tests), else the installed
    // share/quillery/python beside the executable's folder, else the folder in the source tree.
    static QString defaultSupportDirectory();
    static Options defaultOptions();

    // Another kit on the same interpreter and queue, with its own support module (tests). The
    // start-up is queued at once and never waited for here.
    explicit QYPythonKit(Options options);
    ~QYPythonKit();
    QYPythonKit(const QYPythonKit&) = delete;
    QYPythonKit& operator=(const QYPythonKit&) = delete;

    // Lexes `text` with the Pygments lexer class `lexer` ("PythonLexer"). Token locations are
    // moved by `offset`; a token that runs exactly one unit past `upperbound` is cut back to it,
    // and tokens that still start before 0, end after `upperbound` or are empty are dropped.
    // Nothing for an empty text or when the lexer failed.
    std::optional<TokenCollector> highlight(const QString& text, const QString& lexer, qint32 offset,
                                            qint32 upperbound);
    // The same with offset 0 and the text's length as upper bound.
    std::optional<TokenCollector> highlight(const QString& text, const QString& lexer);

    // Markdown to HTML, guessing the language of unlabelled code blocks.
    std::optional<QString> parseMarkdown(const QString& text);
    std::optional<QString> parseMarkdown(const QString& text, bool guessLanguage);
    // An HTML document whose top-level elements carry `data-sourcepos` (the scroll maps).
    std::optional<QString> parseMarkdownWithSourceMap(const QString& text);
    // `parseMarkdown(text)` for a text shown in parts: a long text is rendered part after part
    // from its beginning, and `part` is called (on the interpreter's thread, during this call) with
    // the HTML of the text up to the end of each part but the last, which begins the whole HTML.
    std::optional<QString> parseMarkdownInParts(const QString& text,
                                                const std::function<void(const QString& html)>& part);

    // The bridge's serial queue. Blocks run on it may use the Python C API.
    platform::DispatchQueue& operationQueue() const;

    // Reads the support module's flat result, "location,length,type" triples separated by commas
    // (runs of commas count as one), into tokens with the bounds rules of `highlight`. All sums
    // are made in 64 bits, so no field value can overflow them.
    static TokenCollector collectTokens(QByteArrayView result, qint32 offset, qint32 upperbound);

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};
