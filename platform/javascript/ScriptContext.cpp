/*
 * Runs scripts inside one JavaScriptCore global context and hands the outcome back as Qt strings.
 * The context lives as long as the object, so globals left by one evaluation are there for the
 * next call; a bundle has to be evaluated before callFunction can find what it defines.
 * evaluateFile feeds evaluate, and both evaluate and callFunction pass the engine's value and
 * exception through Private::finish, which builds the Result.
 */
#include "platform/javascript/ScriptContext.h"

#include <JavaScriptCore/JavaScript.h>

#include <QFile>

namespace {

// Owns a JSStringRef made from a QString (UTF-16 both sides, so nothing is re-encoded).
class JSString {
public:
    explicit JSString(const QString& text)
        : m_ref(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.utf16()),
                                             static_cast<size_t>(text.size()))) {}
    // Takes over a reference the caller already owns, such as one from a Copy function, without
    // retaining it; null is allowed and reads back as a null QString.
    explicit JSString(JSStringRef adopted) : m_ref(adopted) {}
    ~JSString() {
        if (m_ref)
            JSStringRelease(m_ref);
    }
    JSString(const JSString&) = delete;
    JSString& operator=(const JSString&) = delete;
    JSStringRef get() const { return m_ref; }
    QString toQString() const {
        if (!m_ref)
            return {};
        return QString(reinterpret_cast<const QChar*>(JSStringGetCharactersPtr(m_ref)),
                       static_cast<qsizetype>(JSStringGetLength(m_ref)));
    }

private:
    JSStringRef m_ref;
};

// Runs the script-side string conversion, so an object's own toString may execute and throw; a
// throw, like a null value, gives a null QString.
QString valueToString(JSContextRef context, JSValueRef value) {
    if (!value)
        return {};
    JSValueRef exception = nullptr;
    JSString text(JSValueToStringCopy(context, value, &exception));
    if (exception)
        return {};
    return text.toQString();
}

} // namespace

struct ScriptContext::Private {
    JSGlobalContextRef context = nullptr;

    // An exception takes precedence and value is then not looked at, so callers may pass null for
    // it.
    Result finish(JSValueRef value, JSValueRef exception) const {
        Result result;
        if (exception) {
            result.error = valueToString(context, exception);
            // Throwing an empty string, or an object that cannot be converted, would otherwise
            // leave a failure with no text.
            if (result.error.isEmpty())
                result.error = QStringLiteral("JavaScript exception");
            return result;
        }
        result.ok = true;
        result.value = valueToString(context, value);
        return result;
    }
};

ScriptContext::ScriptContext() : d(std::make_unique<Private>()) {
    d->context = JSGlobalContextCreate(nullptr);
}

ScriptContext::~ScriptContext() {
    JSGlobalContextRelease(d->context);
}

ScriptContext::Result ScriptContext::evaluate(const QString& script, const QString& sourceURL) {
    JSString source(script);
    JSString url(sourceURL);
    JSValueRef exception = nullptr;
    JSValueRef value = JSEvaluateScript(d->context, source.get(), nullptr,
                                        sourceURL.isEmpty() ? nullptr : url.get(), 1, &exception);
    return d->finish(value, exception);
}

ScriptContext::Result ScriptContext::evaluateFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Result result;
        result.error = QStringLiteral("Cannot read script %1: %2").arg(path, file.errorString());
        return result;
    }
    return evaluate(QString::fromUtf8(file.readAll()), path);
}

void ScriptContext::setGlobalString(const QString& name, const QString& value) {
    JSString propertyName(name);
    JSString text(value);
    JSObjectSetProperty(d->context, JSContextGetGlobalObject(d->context), propertyName.get(),
                        JSValueMakeString(d->context, text.get()), kJSPropertyAttributeNone, nullptr);
}

// Walks the path one property at a time, keeping the object that held the last one as this. For
// "prettier.format" the first step reads prettier from the global object, the second reads format
// from prettier, and the call then runs with prettier as this.
ScriptContext::Result ScriptContext::callFunction(const QString& path, const QStringList& arguments) {
    Result failure;
    JSObjectRef thisObject = JSContextGetGlobalObject(d->context);
    JSValueRef current = thisObject;
    JSObjectRef owner = nullptr;
    for (const QString& component : path.split(QLatin1Char('.'))) {
        // The check falls on the value from the previous step: with a missing a, "a.b" stops here
        // on b, whereas a missing last component leaves the loop and is reported as not a
        // function.
        if (!JSValueIsObject(d->context, current)) {
            failure.error = QStringLiteral("%1 is not defined").arg(path);
            return failure;
        }
        owner = JSValueToObject(d->context, current, nullptr);
        JSString name(component);
        JSValueRef exception = nullptr;
        current = JSObjectGetProperty(d->context, owner, name.get(), &exception);
        if (exception)
            return d->finish(nullptr, exception);
    }
    if (!JSValueIsObject(d->context, current) ||
        !JSObjectIsFunction(d->context, JSValueToObject(d->context, current, nullptr))) {
        failure.error = QStringLiteral("%1 is not a function").arg(path);
        return failure;
    }
    JSObjectRef function = JSValueToObject(d->context, current, nullptr);
    std::vector<JSValueRef> values;
    values.reserve(static_cast<size_t>(arguments.size()));
    for (const QString& argument : arguments) {
        JSString text(argument);
        values.push_back(JSValueMakeString(d->context, text.get()));
    }
    JSValueRef exception = nullptr;
    JSValueRef value = JSObjectCallAsFunction(d->context, function, owner, values.size(),
                                              values.empty() ? nullptr : values.data(), &exception);
    return d->finish(value, exception);
}
