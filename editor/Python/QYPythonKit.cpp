// Python.h comes first: it sets feature macros that the system headers must see. Qt's `slots`
// macro would break it when a Qt header came before, so it is kept out either way.
#define PY_SSIZE_T_CLEAN
#pragma push_macro("slots")
#undef slots
#include <Python.h>
#pragma pop_macro("slots")

#include "editor/Python/QYPythonKit.h"

#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Logging/SignpostLogger.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ProcessEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

const QString kPythonErrorType = QStringLiteral("Python");
const QString kInitializeTimer = QStringLiteral("initializePythonSupport");

// The interpreter and its queue belong to the process: they are made once and never torn down,
// so the interpreter is never finalised under a caller.
struct PythonRuntime {
    platform::DispatchQueue queue{QStringLiteral("com.Quillery.core-python")};
    // Touched only on the queue.
    bool attempted = false;
    bool running = false;

    static PythonRuntime& instance() {
        static PythonRuntime* runtime = new PythonRuntime;
        return *runtime;
    }
};

// Owns one reference; releases it when it goes.
class PyRef {
public:
    PyRef() = default;
    explicit PyRef(PyObject* object) : m_object(object) {}
    ~PyRef() { Py_XDECREF(m_object); }
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    PyRef(PyRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    PyRef& operator=(PyRef&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(m_object);
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    PyObject* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void reset() {
        Py_XDECREF(m_object);
        m_object = nullptr;
    }

private:
    PyObject* m_object = nullptr;
};

PyRef pyString(const QByteArray& utf8) {
    return PyRef(PyUnicode_FromStringAndSize(utf8.constData(), utf8.size()));
}

PyRef pyPath(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    return PyRef(PyUnicode_DecodeFSDefaultAndSize(encoded.constData(), encoded.size()));
}

QString stdlibVersionName() {
    return QStringLiteral("python%1.%2").arg(PY_MAJOR_VERSION).arg(PY_MINOR_VERSION);
}

// The standard library folders under the interpreter's home, in the order the interpreter itself
// would search them, followed by Debian's package folder.
QStringList standardModulePaths() {
    const QString lib = QStringLiteral(QUILLERY_PYTHON_HOME "/lib/");
    return {lib + QStringLiteral("python%1%2.zip").arg(PY_MAJOR_VERSION).arg(PY_MINOR_VERSION),
            lib + stdlibVersionName(), lib + stdlibVersionName() + QStringLiteral("/lib-dynload"),
            QStringLiteral(QUILLERY_PYTHON_PACKAGES)};
}

std::mutex s_sharedOptionsMutex;
std::optional<QYPythonKit::Options> s_sharedOptions;

// A decimal field read like the C library's atoi (leading blanks, an optional sign, digits, and a
// field without digits is 0), but saturated far beyond the 32-bit range instead of overflowing.
qint64 leadingInteger(std::string_view field) {
    constexpr qint64 kLimit = qint64(1) << 40;
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
        negative = field[i++] == '-';
    qint64 value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        if (value < kLimit)
            value = value * 10 + (field[i] - '0');
    }
    value = std::min(value, kLimit);
    return negative ? -value : value;
}

// The bounds rules of every token the bridge hands out, whichever way it was read: `location`
// already moved by the offset, both in 64 bits so that no sum can overflow.
void appendBounded(TokenCollector& collector, qint64 location, qint64 length, qint32 upperbound,
                   const QString& type) {
    // The lexer sees the text with a line break added at its end; a token that takes that break
    // along is cut back to the text.
    if (length >= 2 && location + length == qint64(upperbound) + 1)
        --length;
    if (location < 0 || location + length > upperbound || length <= 0) {
        QY_LOG(verbose, editor,
               QStringLiteral("Discarded an out-of-bound or zero-length syntax token of loc=%1, len=%2, "
                              "type=%3, upperbound=%4")
                   .arg(location)
                   .arg(length)
                   .arg(type)
                   .arg(upperbound));
        return;
    }
    collector.addTokenWithLocation(qint32(location), qint32(length), type);
}

// Code-point positions of the characters outside the Basic Multilingual Plane in a Python string:
// each of them before a position moves that position one UTF-16 unit further. Empty for strings
// without any (the interpreter stores those in one or two bytes per character).
std::vector<Py_ssize_t> astralPositions(PyObject* string) {
    std::vector<Py_ssize_t> positions;
    if (PyUnicode_KIND(string) != PyUnicode_4BYTE_KIND)
        return positions;
    const Py_UCS4* data = PyUnicode_4BYTE_DATA(string);
    const Py_ssize_t length = PyUnicode_GET_LENGTH(string);
    for (Py_ssize_t i = 0; i < length; ++i) {
        if (data[i] >= 0x10000)
            positions.push_back(i);
    }
    return positions;
}

// Turns code-point positions into UTF-16 positions. Lexers give their tokens in order, so the
// count of astral characters before a position is found by walking on from the last one; a
// position before the last one is searched for.
class Utf16Positions {
public:
    explicit Utf16Positions(std::vector<Py_ssize_t> astral) : m_astral(std::move(astral)) {}

    qint64 operator()(Py_ssize_t position) {
        if (m_astral.empty())
            return position;
        if (position < m_last)
            m_before =
                size_t(std::lower_bound(m_astral.cbegin(), m_astral.cend(), position) - m_astral.cbegin());
        while (m_before < m_astral.size() && m_astral[m_before] < position)
            ++m_before;
        m_last = position;
        return qint64(position) + qint64(m_before);
    }

private:
    std::vector<Py_ssize_t> m_astral;
    size_t m_before = 0;
    Py_ssize_t m_last = 0;
};

} // namespace

struct QYPythonKit::Impl {
    Options options;

    // Written only by the start-up, on the queue.
    PyRef python;
    PyRef fnHighlight;
    // The module's optional token stream: the same tokens read here without a result string.
    PyRef fnHighlightTokenStream;
    PyRef fnMarkdownParse;
    PyRef fnMarkdownParseNoGuessLang;
    PyRef fnMarkdownParseWithSourceMap;
    // Optional: a long text rendered part after part, each part handed out as it is done.
    PyRef fnMarkdownParseInParts;

    // The dotted name of each token type met so far, asked of the module once per type. The
    // types are held, so that their addresses stay theirs.
    std::unordered_map<PyObject*, std::pair<PyRef, QString>> typeNames;

    explicit Impl(Options o) : options(std::move(o)) {}

    platform::DispatchQueue& queue() const { return PythonRuntime::instance().queue; }

    // ---- On the queue ----

    void startInterpreter();
    void initializePythonSupport();
    void normalizeSysPaths(PyObject* sysPath);
    std::optional<QByteArray> highlightInQueue(const QByteArray& text, const QByteArray& lexer,
                                               bool lexerIsNull);
    std::optional<TokenCollector> highlightTokensInQueue(const QByteArray& text, const QByteArray& lexer,
                                                         qint32 offset, qint32 upperbound);
    const QString* typeName(PyObject* type, PyObject* nameOf);
    std::optional<QString> parseMarkdownInQueue(const QByteArray& text, bool guessLanguage);
    std::optional<QString> parseMarkdownWithSourceMapInQueue(const QByteArray& text);
    // Calls `function` with the text (and `extra`, when given, as its second argument).
    std::optional<QString> callMarkdown(PyObject* function, const QByteArray& text,
                                        const QString& conversionFailure, PyObject* extra = nullptr);
    static PyObject* showMarkdownPart(PyObject* capsule, PyObject* html);
    void logPythonErrorWithInfo(const QString& info);
    void report(const QString& description, const QMap<QString, QString>& properties) const {
        if (options.errorReporter)
            options.errorReporter(kPythonErrorType, description, properties);
    }

    // Every call into the interpreter starts without an exception pending.
    static void clearStaleException() {
        if (PyErr_Occurred())
            PyErr_Clear();
    }

    // Encodes as UTF-8 bytes and reads them; nothing when the object cannot be encoded (the
    // exception then stays pending for the report).
    static std::optional<QString> pyObjectToString(PyObject* object) {
        if (!object)
            return std::nullopt;
        PyRef bytes(PyUnicode_AsUTF8String(object));
        if (!bytes)
            return std::nullopt;
        return QString::fromUtf8(PyBytes_AS_STRING(bytes.get()), PyBytes_GET_SIZE(bytes.get()));
    }
};

void QYPythonKit::Impl::startInterpreter() {
    PythonRuntime& runtime = PythonRuntime::instance();
    if (runtime.attempted)
        return;
    runtime.attempted = true;

    if (options.preinitializePython) {
        QY_LOG(warning, editor, QStringLiteral("Running Python preinitialization..."));
        PyPreConfig preConfig;
        // Isolated like the interpreter itself, so that no environment variable reaches it.
        PyPreConfig_InitIsolatedConfig(&preConfig);
        preConfig.utf8_mode = 1;
        const PyStatus status = Py_PreInitialize(&preConfig);
        if (PyStatus_Exception(status)) {
            logMessage(LoggingLevel::error(), LoggingDomain::editor(), __FILE__, __func__, __LINE__,
                       "Python preinit error: %s %d %s", status.func ? status.func : "", status.exitcode,
                       status.err_msg ? status.err_msg : "");
        }
    }

    PyConfig config;
    // Isolated: PYTHONPATH, PYTHONHOME and the other variables, the user's site-packages and the
    // current folder play no part, so nothing outside the program can swap a module.
    PyConfig_InitIsolatedConfig(&config);
    // No site import either: it would run the .pth files of every package folder. The one
    // package folder we need is added below by path.
    config.site_import = 0;
    config.install_signal_handlers = 0;
    // The support folder may be read-only and must stay clean; nothing is compiled to disk.
    config.write_bytecode = 0;
    config.parse_argv = 0;

    const QString home = QStringLiteral(QUILLERY_PYTHON_HOME);
    if (options.setPythonHome) {
        const QString path = home + u'/';
        logMessage(LoggingLevel::warning(), LoggingDomain::editor(), __FILE__, __func__, __LINE__,
                   "Setting PYTHONHOME to %@", &path);
    }
    // The home is always named: left to itself the interpreter derives it from the first
    // "python3" on PATH, which need not be Debian's.
    PyStatus status = PyConfig_SetBytesString(&config, &config.home, QFile::encodeName(home).constData());
    if (!PyStatus_Exception(status)) {
        // The interpreter reads the environment as it starts, on this thread (see ProcessEnvironment.h).
        std::lock_guard environment(platform::environmentLock());
        status = Py_InitializeFromConfig(&config);
    }
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        logMessage(LoggingLevel::error(), LoggingDomain::editor(), __FILE__, __func__, __LINE__,
                   "Python initialization error: %s %s", status.func ? status.func : "",
                   status.err_msg ? status.err_msg : "");
        return;
    }
    runtime.running = true;

    PyObject* sysPath = PySys_GetObject("path"); // borrowed
    if (!sysPath || !PyList_Check(sysPath)) {
        clearStaleException();
        return;
    }
    if (options.normalizePythonSysPath) {
        normalizeSysPaths(sysPath);
    } else {
        PyRef packages = pyPath(QStringLiteral(QUILLERY_PYTHON_PACKAGES));
        if (!packages || PyList_Append(sysPath, packages.get()) != 0)
            clearStaleException();
    }
}

void QYPythonKit::Impl::normalizeSysPaths(PyObject* sysPath) {
    QY_LOG(warning, editor, QStringLiteral("Normalizing Python sys.path..."));
    if (PyList_SetSlice(sysPath, 0, PyList_GET_SIZE(sysPath), nullptr) != 0) {
        clearStaleException();
        return;
    }
    for (const QString& path : standardModulePaths()) {
        PyRef item = pyPath(path);
        if (!item || PyList_Append(sysPath, item.get()) != 0)
            clearStaleException();
    }
}

void QYPythonKit::Impl::initializePythonSupport() {
    QY_LOG(info, editor, QStringLiteral("Initializing Python support..."));
    SignpostLogger::shared().resetTimerForIdentifier(kInitializeTimer);

    startInterpreter();
    const QString moduleFailure = QStringLiteral("Failed to load ") + options.moduleName;
    if (!PythonRuntime::instance().running) {
        logPythonErrorWithInfo(moduleFailure);
        return;
    }

    // The support folders go in front through the list itself; a path is never pasted into
    // Python source, where a quote or backslash in it would change the statement.
    PyObject* sysPath = PySys_GetObject("path"); // borrowed
    if (sysPath && PyList_Check(sysPath)) {
        for (auto it = options.supportDirectories.crbegin(); it != options.supportDirectories.crend(); ++it) {
            PyRef item = pyPath(*it);
            if (!item) {
                clearStaleException();
                continue;
            }
            const int present = PySequence_Contains(sysPath, item.get());
            if (present == 0 && PyList_Insert(sysPath, 0, item.get()) != 0)
                clearStaleException();
            else if (present < 0)
                clearStaleException();
        }
    }

    python = PyRef(PyImport_ImportModule(options.moduleName.toUtf8().constData()));
    if (!python) {
        logPythonErrorWithInfo(moduleFailure);
        return;
    }

    const auto attribute = [this](const char* name) {
        PyRef value(PyObject_GetAttrString(python.get(), name));
        if (!value)
            clearStaleException();
        return value;
    };
    fnHighlight = attribute("QYHighlight");
    fnHighlightTokenStream = attribute("QYHighlightTokenStream");
    fnMarkdownParse = attribute("QYMarkdownParse");
    fnMarkdownParseNoGuessLang = attribute("QYMarkdownParseNoGuessLanguage");
    fnMarkdownParseWithSourceMap = attribute("QYMarkdownParseWithSourceMap");
    fnMarkdownParseInParts = attribute("QYMarkdownParseInParts");

    // Rendering without language guessing is optional.
    if (!fnHighlight || !fnMarkdownParse || !fnMarkdownParseWithSourceMap) {
        logPythonErrorWithInfo(QStringLiteral(
            "Failed to load _fnHighlight, _fnMarkdownParse, or _fnMarkdownParseWithSourceMap!"));
        return;
    }
    SignpostLogger::shared().logTimeElapsedForIdentifier(
        kInitializeTimer, LoggingLevel::info(),
        QStringLiteral("Python has been successfully initialized after %@!"));
}

std::optional<QByteArray> QYPythonKit::Impl::highlightInQueue(const QByteArray& text, const QByteArray& lexer,
                                                              bool lexerIsNull) {
    if (!fnHighlight || lexerIsNull)
        return std::nullopt;
    clearStaleException();
    PyRef args;
    {
        PyRef pText = pyString(text);
        PyRef pLexer = pyString(lexer);
        if (pText && pLexer)
            args = PyRef(PyTuple_Pack(2, pText.get(), pLexer.get()));
    }
    PyRef result = args ? PyRef(PyObject_CallObject(fnHighlight.get(), args.get())) : PyRef();
    if (!result) {
        logPythonErrorWithInfo(QStringLiteral("_highlight:withLexer: returns nil"));
        return std::nullopt;
    }
    PyRef bytes(PyUnicode_AsUTF8String(result.get()));
    if (!bytes) {
        logPythonErrorWithInfo(
            QStringLiteral("_highlight:withLexer: failed to convert pValue to UTF8 bytes"));
        return std::nullopt;
    }
    const char* cString = PyBytes_AsString(bytes.get());
    if (!cString) {
        logPythonErrorWithInfo(
            QStringLiteral("_highlight:withLexer: failed to convert UTF8 bytes to cstring"));
        return std::nullopt;
    }
    // Read as a C string: an embedded NUL ends the result.
    return QByteArray(cString);
}

const QString* QYPythonKit::Impl::typeName(PyObject* type, PyObject* nameOf) {
    if (const auto it = typeNames.find(type); it != typeNames.end())
        return &it->second.second;
    PyRef name(PyObject_CallOneArg(nameOf, type));
    if (!name)
        return nullptr;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_Check(name.get()) ? PyUnicode_AsUTF8AndSize(name.get(), &size) : nullptr;
    if (!utf8)
        return nullptr;
    Py_INCREF(type);
    const auto inserted =
        typeNames.emplace(type, std::pair(PyRef(type), QString::fromUtf8(utf8, qsizetype(size))));
    return &inserted.first->second.second;
}

// The tokens of QYHighlight without its string: the module answers the text it lexes, the lexer's
// iterator and its type-naming function, and the tokens are read here through the C API, counted
// in UTF-16 units and checked against the bounds as the string's would be. The fixed report texts
// are those of the string: a Python failure is "returns nil", a stream of the wrong shape is "failed
// to convert".
std::optional<TokenCollector> QYPythonKit::Impl::highlightTokensInQueue(const QByteArray& text,
                                                                        const QByteArray& lexer,
                                                                        qint32 offset, qint32 upperbound) {
    const QString noResult = QStringLiteral("_highlight:withLexer: returns nil");
    const QString badResult = QStringLiteral("_highlight:withLexer: failed to convert pValue to UTF8 bytes");
    clearStaleException();
    PyRef stream;
    {
        PyRef pText = pyString(text);
        PyRef pLexer = pyString(lexer);
        if (pText && pLexer)
            stream = PyRef(PyObject_CallFunctionObjArgs(fnHighlightTokenStream.get(), pText.get(),
                                                        pLexer.get(), nullptr));
    }
    if (!stream) {
        logPythonErrorWithInfo(noResult);
        return std::nullopt;
    }
    if (!PyTuple_Check(stream.get()) || PyTuple_GET_SIZE(stream.get()) != 3 ||
        !PyUnicode_Check(PyTuple_GET_ITEM(stream.get(), 0)) ||
        !PyCallable_Check(PyTuple_GET_ITEM(stream.get(), 2))) {
        logPythonErrorWithInfo(badResult);
        return std::nullopt;
    }
    PyObject* source = PyTuple_GET_ITEM(stream.get(), 0);
    PyObject* nameOf = PyTuple_GET_ITEM(stream.get(), 2);
    PyRef tokens(PyObject_GetIter(PyTuple_GET_ITEM(stream.get(), 1)));
    if (!tokens) {
        logPythonErrorWithInfo(badResult);
        return std::nullopt;
    }

    Utf16Positions utf16(astralPositions(source));
    TokenCollector collector;
    while (PyObject* rawItem = PyIter_Next(tokens.get())) {
        PyRef item(rawItem);
        PyObject* value =
            PyTuple_Check(rawItem) && PyTuple_GET_SIZE(rawItem) == 3 ? PyTuple_GET_ITEM(rawItem, 2) : nullptr;
        const Py_ssize_t index = value ? PyLong_AsSsize_t(PyTuple_GET_ITEM(rawItem, 0)) : -1;
        if (!value || !PyUnicode_Check(value) || (index == -1 && PyErr_Occurred())) {
            logPythonErrorWithInfo(badResult);
            return std::nullopt;
        }
        const Py_ssize_t length = PyUnicode_GET_LENGTH(value);
        if (length == 0)
            continue;
        const QString* type = typeName(PyTuple_GET_ITEM(rawItem, 1), nameOf);
        if (!type) {
            logPythonErrorWithInfo(badResult);
            return std::nullopt;
        }
        const qint64 start = utf16(index);
        const qint64 end = utf16(index + length);
        appendBounded(collector, start + offset, end - start, upperbound, *type);
    }
    // The lexer failed part way: none of its tokens count, as with the string it never made.
    if (PyErr_Occurred()) {
        logPythonErrorWithInfo(noResult);
        return std::nullopt;
    }
    return collector;
}

std::optional<QString> QYPythonKit::Impl::callMarkdown(PyObject* function, const QByteArray& text,
                                                       const QString& conversionFailure, PyObject* extra) {
    clearStaleException();
    PyRef args;
    {
        PyRef pText = pyString(text);
        if (pText)
            args = PyRef(extra ? PyTuple_Pack(2, pText.get(), extra) : PyTuple_Pack(1, pText.get()));
    }
    PyRef result = args ? PyRef(PyObject_CallObject(function, args.get())) : PyRef();
    if (!result) {
        logPythonErrorWithInfo(QStringLiteral("_parseMarkdown: returns nil"));
        return std::nullopt;
    }
    std::optional<QString> html = pyObjectToString(result.get());
    if (!html)
        logPythonErrorWithInfo(conversionFailure);
    return html;
}

std::optional<QString> QYPythonKit::Impl::parseMarkdownInQueue(const QByteArray& text, bool guessLanguage) {
    PyObject* function = guessLanguage ? fnMarkdownParse.get() : fnMarkdownParseNoGuessLang.get();
    if (!function)
        return std::nullopt;
    return callMarkdown(function, text,
                        QStringLiteral("_parseMarkdown: failed to convert pValue to NSString"));
}

std::optional<QString> QYPythonKit::Impl::parseMarkdownWithSourceMapInQueue(const QByteArray& text) {
    if (!fnMarkdownParseWithSourceMap)
        return std::nullopt;
    return callMarkdown(fnMarkdownParseWithSourceMap.get(), text,
                        QStringLiteral("_generateMarkdownSourceMap: failed to convert value to NSString"));
}

void QYPythonKit::Impl::logPythonErrorWithInfo(const QString& info) {
    QY_LOG(error, editor, QStringLiteral("Python error: ") + info);
    const bool interpreter = PythonRuntime::instance().running;
    const bool debugLogging = options.debugLogging && options.debugLogging();

    if (!debugLogging) {
        // The exception is not looked at without the switch, but it must not stay pending: the
        // next call into the interpreter would start with it set.
        if (interpreter)
            clearStaleException();
        report(info, {{QStringLiteral("Details"), QStringLiteral("Unavailable - debug switch required!")}});
        return;
    }
    if (!interpreter || !PyErr_Occurred()) {
        QY_LOG(warning, editor, QStringLiteral("No additional info available!"));
        report(info, {{QStringLiteral("Details"), QStringLiteral("PyErr_Occurred() returned NO!")}});
        return;
    }

    PyObject* rawType = nullptr;
    PyObject* rawValue = nullptr;
    PyObject* rawTraceback = nullptr;
    PyErr_Fetch(&rawType, &rawValue, &rawTraceback);
    PyErr_NormalizeException(&rawType, &rawValue, &rawTraceback);
    PyRef type(rawType), value(rawValue), traceback(rawTraceback);

    std::optional<QString> details;
    if (value) {
        PyRef text(PyObject_Str(value.get()));
        details = pyObjectToString(text.get());
        clearStaleException();
    }

    std::optional<QString> backtrace;
    PyRef module(PyImport_ImportModule("traceback"));
    if (module && type && value && traceback) {
        PyRef formatException(PyObject_GetAttrString(module.get(), "format_exception"));
        if (formatException && PyCallable_Check(formatException.get())) {
            PyRef lines(PyObject_CallFunctionObjArgs(formatException.get(), type.get(), value.get(),
                                                     traceback.get(), nullptr));
            if (lines) {
                PyRef text(PyObject_Str(lines.get()));
                backtrace = pyObjectToString(text.get());
                if (backtrace)
                    backtrace->replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            }
        }
    }
    clearStaleException();

    const QString null = QStringLiteral("(null)");
    const QString detailsText = details.value_or(null);
    const QString backtraceText = backtrace.value_or(null);
    QY_LOG(error, editor, QStringLiteral("Details: ") + detailsText + u'\n' + backtraceText);
    report(info, {{QStringLiteral("Details"), detailsText}, {QStringLiteral("Backtrace"), backtraceText}});
}

// ---- Public side ----

QYPythonKit& QYPythonKit::shared() {
    static QYPythonKit* kit = [] {
        std::lock_guard lock(s_sharedOptionsMutex);
        return new QYPythonKit(s_sharedOptions.value_or(defaultOptions()));
    }();
    return *kit;
}

void QYPythonKit::setSharedOptions(Options options) {
    std::lock_guard lock(s_sharedOptionsMutex);
    s_sharedOptions = std::move(options);
}

QString QYPythonKit::defaultSupportDirectory() {
    const QString overridden = qEnvironmentVariable("QUILLERY_PYTHON_SUPPORT_DIR");
    if (!overridden.isEmpty())
        return overridden;
    if (QCoreApplication::instance()) {
        const QString installed =
            QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../") +
                            QStringLiteral(QUILLERY_PYTHON_SUPPORT_INSTALL_DIR));
        if (QFileInfo::exists(installed + QStringLiteral("/QYPythonSupport.py")))
            return installed;
    }
    return QStringLiteral(QUILLERY_PYTHON_SUPPORT_SOURCE_DIR);
}

QYPythonKit::Options QYPythonKit::defaultOptions() {
    Options options;
    options.supportDirectories = {defaultSupportDirectory()};
    return options;
}

QYPythonKit::QYPythonKit(Options options) : d(std::make_shared<Impl>(std::move(options))) {
    // The queue is serial and start-up is queued first, so every later call waits for it.
    d->queue().async([impl = d] { impl->initializePythonSupport(); });
}

QYPythonKit::~QYPythonKit() {
    // References are released where the interpreter runs.
    d->queue().sync([impl = d] {
        impl->fnHighlight.reset();
        impl->fnHighlightTokenStream.reset();
        impl->typeNames.clear();
        impl->fnMarkdownParse.reset();
        impl->fnMarkdownParseNoGuessLang.reset();
        impl->fnMarkdownParseWithSourceMap.reset();
        impl->fnMarkdownParseInParts.reset();
        impl->python.reset();
    });
}

platform::DispatchQueue& QYPythonKit::operationQueue() const {
    return d->queue();
}

std::optional<TokenCollector> QYPythonKit::highlight(const QString& text, const QString& lexer, qint32 offset,
                                                     qint32 upperbound) {
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray utf8Text = text.toUtf8();
    const QByteArray utf8Lexer = lexer.toUtf8();
    const bool lexerIsNull = lexer.isNull();
    std::optional<TokenCollector> tokens;
    std::optional<QByteArray> result;
    d->queue().sync([&] {
        if (!d->fnHighlight || lexerIsNull)
            return;
        if (d->fnHighlightTokenStream)
            tokens = d->highlightTokensInQueue(utf8Text, utf8Lexer, offset, upperbound);
        else
            result = d->highlightInQueue(utf8Text, utf8Lexer, lexerIsNull);
    });
    if (tokens || !result)
        return tokens;
    return collectTokens(*result, offset, upperbound);
}

std::optional<TokenCollector> QYPythonKit::highlight(const QString& text, const QString& lexer) {
    const qint32 length = qint32(std::min<qsizetype>(text.size(), std::numeric_limits<qint32>::max()));
    return highlight(text, lexer, 0, length);
}

std::optional<QString> QYPythonKit::parseMarkdown(const QString& text) {
    return parseMarkdown(text, true);
}

std::optional<QString> QYPythonKit::parseMarkdown(const QString& text, bool guessLanguage) {
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    std::optional<QString> html;
    d->queue().sync([&] { html = d->parseMarkdownInQueue(utf8, guessLanguage); });
    return html;
}

std::optional<QString> QYPythonKit::parseMarkdownWithSourceMap(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    std::optional<QString> html;
    d->queue().sync([&] { html = d->parseMarkdownWithSourceMapInQueue(utf8); });
    return html;
}

// The callable handed to the module's rendering in parts: it passes each part's HTML to the
// handler the capsule points to, which lives as long as the call.
PyObject* QYPythonKit::Impl::showMarkdownPart(PyObject* capsule, PyObject* html) {
    const auto* handler =
        static_cast<const std::function<void(const QString&)>*>(PyCapsule_GetPointer(capsule, "quillery.part"));
    std::optional<QString> text = handler ? pyObjectToString(html) : std::nullopt;
    if (!text)
        return nullptr;
    (*handler)(*text);
    Py_RETURN_NONE;
}

std::optional<QString> QYPythonKit::parseMarkdownInParts(const QString& text,
                                                         const std::function<void(const QString& html)>& part) {
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    std::optional<QString> html;
    d->queue().sync([&] {
        if (!d->fnMarkdownParseInParts) {
            html = d->parseMarkdownInQueue(utf8, true);
            return;
        }
        static PyMethodDef showPart = {"show_part", &Impl::showMarkdownPart, METH_O, nullptr};
        PyRef capsule(PyCapsule_New(const_cast<void*>(static_cast<const void*>(&part)), "quillery.part", nullptr));
        PyRef show(capsule ? PyCFunction_New(&showPart, capsule.get()) : nullptr);
        if (!show) {
            d->logPythonErrorWithInfo(QStringLiteral("_parseMarkdownInParts: returns nil"));
            return;
        }
        html = d->callMarkdown(d->fnMarkdownParseInParts.get(), utf8,
                               QStringLiteral("_parseMarkdownInParts: failed to convert the result"), show.get());
    });
    return html;
}

TokenCollector QYPythonKit::collectTokens(QByteArrayView result, qint32 offset, qint32 upperbound) {
    TokenCollector collector;
    // Types repeat all through a text; each distinct one is decoded once.
    std::unordered_map<std::string_view, QString> types;
    enum class Field { Location, Length, Type } state = Field::Location;
    qint64 location = 0;
    qint64 length = 0;
    const std::string_view all(result.data(), size_t(result.size()));
    size_t position = 0;
    while (position < all.size()) {
        const size_t comma = all.find(',', position);
        const size_t end = comma == std::string_view::npos ? all.size() : comma;
        const std::string_view field = all.substr(position, end - position);
        position = end + 1;
        if (field.empty())
            continue; // runs of commas are one separator
        switch (state) {
        case Field::Location:
            location = leadingInteger(field) + offset;
            state = Field::Length;
            break;
        case Field::Length:
            length = leadingInteger(field);
            state = Field::Type;
            break;
        case Field::Type: {
            auto it = types.find(field);
            if (it == types.end())
                it = types.emplace(field, QString::fromUtf8(field.data(), qsizetype(field.size()))).first;
            appendBounded(collector, location, length, upperbound, it->second);
            state = Field::Location;
            break;
        }
        }
    }
    return collector;
}
