/*
 * Runs generated scripts and sorts their values into formatted text or failures. A formatter
 * escapes its source with jsonEscapedStringLiteral, passes the script to evaluate, and hands the
 * answer to interpretValue. Between those steps, evaluate either makes a fresh context or takes
 * one from a process-wide store keyed by folder and script list. One mutex guards the map and the
 * other, one per entry, guards loading and running, so a slow load of one list does not hold up
 * calls that use another.
 */
#include "editor/Formatters/JavaScriptBasedCodeFormatter.h"

#include "QuilleryKit/AppShell/SharedSupport.h"
#include "platform/javascript/ScriptContext.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <map>
#include <mutex>

// Works through UTF-16 units: the switch handles characters with short escapes and the two
// separators, and the checks after it handle the remaining control characters and surrogates.
QString jsonEscapedStringLiteral(const QString& text) {
    static const char hex[] = "0123456789abcdef";
    QString literal;
    literal.reserve(text.size() + text.size() / 8 + 8);
    auto escapeUnit = [&](char16_t unit) {
        literal += QLatin1StringView("\\u");
        literal += QLatin1Char(hex[(unit >> 12) & 0xF]);
        literal += QLatin1Char(hex[(unit >> 8) & 0xF]);
        literal += QLatin1Char(hex[(unit >> 4) & 0xF]);
        literal += QLatin1Char(hex[unit & 0xF]);
    };
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        switch (unit) {
        case u'"':
            literal += QLatin1StringView("\\\"");
            continue;
        case u'\\':
            literal += QLatin1StringView("\\\\");
            continue;
        case u'\b':
            literal += QLatin1StringView("\\b");
            continue;
        case u'\f':
            literal += QLatin1StringView("\\f");
            continue;
        case u'\n':
            literal += QLatin1StringView("\\n");
            continue;
        case u'\r':
            literal += QLatin1StringView("\\r");
            continue;
        case u'\t':
            literal += QLatin1StringView("\\t");
            continue;
        case 0x2028:
        case 0x2029:
            escapeUnit(unit);
            continue;
        default:
            break;
        }
        if (unit < 0x20) {
            escapeUnit(unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            // A valid pair is copied whole. The increment steps over the low half, which the next
            // pass would otherwise take for a lone surrogate and escape.
            literal += text.at(i);
            literal += text.at(++i);
        } else if (QChar::isSurrogate(unit)) {
            escapeUnit(unit); // alone: no UTF-8 form, but a valid escape
        } else {
            literal += QChar(unit);
        }
    }
    return literal;
}

namespace {

// Loaded contexts, kept per list of script paths. Never destroyed: the engine may be gone by the
// time static objects are.
struct KeptContext {
    std::mutex mutex; // held while the context loads or runs
    std::shared_ptr<ScriptContext> context;
};

// The mutex here covers the map alone. The flag is atomic because it is read and set without that
// lock.
struct ContextStore {
    std::mutex mutex;
    std::map<QString, std::shared_ptr<KeptContext>> contexts;
    std::atomic<bool> reuses{true};
};

ContextStore& store() {
    static ContextStore* store = new ContextStore();
    return *store;
}

} // namespace

CodeFormatExpected<std::shared_ptr<ScriptContext>>
JavaScriptBasedCodeFormatter::makeContext(const QStringList& scriptNames) {
    // The engine makes a context or aborts the process; failedToCreateJSContext has no cause here.
    auto context = std::make_shared<ScriptContext>();
    // Order matters: a later script may use globals that an earlier one defined. The first file
    // that cannot be opened or read ends the call, and the partly loaded context is released.
    for (const QString& name : scriptNames) {
        const QString folder = SharedSupport::directory();
        if (!QFileInfo(folder).isDir())
            return CodeFormatterError(CodeFormatterError::sharedSupportNotFound);
        const QString path = folder + QStringLiteral("/Vendors/") + name;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return CodeFormatServiceError{
                QStringLiteral("The file “%1” couldn’t be opened: %2").arg(path, file.errorString())};
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return CodeFormatServiceError{
                QStringLiteral("The file “%1” couldn’t be read: %2").arg(path, file.errorString())};
        context->evaluate(QString::fromUtf8(bytes), path);
    }
    return context;
}

CodeFormatExpected<QString> JavaScriptBasedCodeFormatter::evaluate(const QStringList& scriptNames,
                                                                   const QString& script) {
    // Shared by both paths below, so fresh and kept contexts report an escaped exception in the
    // same way.
    auto run = [&](ScriptContext& context) -> CodeFormatExpected<QString> {
        const ScriptContext::Result result = context.evaluate(script);
        // An exception that escaped the script leaves no value.
        if (!result.ok)
            return CodeFormatterError(CodeFormatterError::invalidResult, QStringLiteral("nil"));
        return result.value;
    };
    if (scriptNames.isEmpty() || !reusesLoadedContexts()) {
        const auto made = makeContext(scriptNames);
        if (!made.succeeded())
            return CodeFormatExpected<QString>::failureOf(made);
        return run(**made.value());
    }

    // The key names the files themselves, so a different shared-support folder (tests point at
    // their own) gets its own context.
    QString key = SharedSupport::directory();
    // Names are joined in order with line feeds, so the same scripts in another order get a
    // context of their own.
    for (const QString& name : scriptNames)
        key += u'\n' + name;
    // This second owner keeps the entry and its mutex alive if discardLoadedContexts empties the
    // map while this call is waiting or running.
    std::shared_ptr<KeptContext> kept;
    {
        // Held just long enough to find or add the entry. Loading under this lock would block
        // every other lookup.
        std::lock_guard lock(store().mutex);
        std::shared_ptr<KeptContext>& slot = store().contexts[key];
        if (!slot)
            slot = std::make_shared<KeptContext>();
        kept = slot;
    }
    // Held until the function returns, so the first caller loads while others with the same key
    // wait, then find the context ready and run one at a time.
    std::lock_guard lock(kept->mutex);
    if (!kept->context) {
        const auto made = makeContext(scriptNames);
        // A failed load leaves the entry without a context, so the next call with this key tries
        // the files again.
        if (!made.succeeded())
            return CodeFormatExpected<QString>::failureOf(made);
        kept->context = *made.value();
    }
    return run(*kept->context);
}

void JavaScriptBasedCodeFormatter::setReusesLoadedContexts(bool reuses) {
    // The flag changes before the store is emptied, so calls that start afterwards no longer add
    // entries to it.
    store().reuses = reuses;
    if (!reuses)
        discardLoadedContexts();
}

bool JavaScriptBasedCodeFormatter::reusesLoadedContexts() {
    return store().reuses;
}

void JavaScriptBasedCodeFormatter::discardLoadedContexts() {
    // Declared outside the locked block so that contexts with no other user are destroyed after
    // the store's mutex is released.
    std::map<QString, std::shared_ptr<KeptContext>> dropped;
    {
        std::lock_guard lock(store().mutex);
        dropped.swap(store().contexts);
    }
    // A context still running elsewhere is released by its last user.
}

CodeFormatExpected<QString>
JavaScriptBasedCodeFormatter::interpretValue(const CodeFormatExpected<QString>& value, bool firstLineOnly) {
    // An earlier failure passes through unchanged; the checks below apply to text the script did
    // return.
    if (!value.succeeded())
        return value;
    const QString& text = *value.value();
    if (text == QLatin1String("undefined"))
        return CodeFormatterError(CodeFormatterError::invalidResult, QStringLiteral("undefined"));
    const QString tag = errorTag();
    if (!text.startsWith(tag))
        return text;
    // The tag with nothing after it carries no message, so it becomes invalidResult instead of a
    // formatterError with empty text.
    if (text.size() == tag.size())
        return CodeFormatterError(CodeFormatterError::invalidResult,
                                  QStringLiteral("Error result without valid error message"));
    // For example, "[CodeFormatterError]SyntaxError: x" becomes the message "SyntaxError: x".
    QString message = text.mid(tag.size());
    if (firstLineOnly) {
        const qsizetype lineEnd = message.indexOf(u'\n');
        if (lineEnd >= 0)
            message.truncate(lineEnd);
    }
    return CodeFormatterError(CodeFormatterError::formatterError, message);
}
