#pragma once

#include "QuilleryKit/Logging/Logger.h"

#include <QDebug>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>

// Type checks, guarded setters and small hooks that any object may use.

// The object as a T when it is a T or derives from it, else nothing (nullptr). ifInstance is for
// callers that merely test; expectInstance records that the caller expects a match, though a
// mismatch is not reported either.
template <class T, class U> std::shared_ptr<T> ifInstance(const std::shared_ptr<U>& object) {
    return std::dynamic_pointer_cast<T>(object);
}
template <class T, class U> T* ifInstance(U* object) {
    return dynamic_cast<T*>(object);
}
template <class T, class U> std::shared_ptr<T> expectInstance(const std::shared_ptr<U>& object) {
    return std::dynamic_pointer_cast<T>(object);
}
template <class T, class U> T* expectInstance(U* object) {
    return dynamic_cast<T*>(object);
}

// The callback of an error recovery: told whether recovery succeeded, with the context the
// presenter was given.
using RecoveryCallback = std::function<void(bool didRecover, void* contextInfo)>;

// Reports the outcome of an attempted recovery to whoever asked for it; nothing happens when no
// one did.
inline void completeRecovery(bool didRecover, const RecoveryCallback& callback, void* contextInfo) {
    if (callback)
        callback(didRecover, contextInfo);
}

// Marks a function meant to run only once. It checks nothing; the call documents the intent at
// the function's own position.
inline void assertOnceInvocation(const char* file, unsigned line, const char* function) {
    Q_UNUSED(file)
    Q_UNUSED(line)
    Q_UNUSED(function)
}

namespace objectquillerykit_detail {

template <class V> QString describeValue(const V& value) {
    if constexpr (std::is_same_v<V, std::nullptr_t>) {
        return QStringLiteral("(null)");
    } else if constexpr (std::is_convertible_v<const V&, QString>) {
        return QString(value);
    } else if constexpr (std::is_same_v<V, QVariant>) {
        return value.isValid() ? value.toString() : QStringLiteral("(null)");
    } else if constexpr (requires(QDebug debug) { debug << value; }) {
        QString text;
        QDebug(&text).noquote().nospace() << value;
        return text;
    } else {
        return QString::fromLatin1(typeid(V).name());
    }
}

inline QString describeException(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

} // namespace objectquillerykit_detail

// The warning logged when a guarded setter throws.
template <class V>
QString safelySetValueWarning(const V& value, const QString& key, const QString& exceptionDescription) {
    // One multi-argument arg() call, so that a "%2" inside the value is left alone.
    return QStringLiteral(
               "An exception was thrown when executing -[NSObject safelySetValue:forKey:] with value "
               "%1 and key %2: %3")
        .arg(objectquillerykit_detail::describeValue(value), key, exceptionDescription);
}

// Sets a value through the given setter, which is called with the value. An exception the
// setter throws is caught and logged as a warning, and the call returns normally; the receiver
// keeps whatever state the failed setter left.
template <class V, class Setter> void safelySetValue(const V& value, const QString& key, Setter&& setter) {
    try {
        std::invoke(std::forward<Setter>(setter), value);
    } catch (...) {
        const QString description = objectquillerykit_detail::describeException(std::current_exception());
        QY_LOG(warning, general, safelySetValueWarning(value, key, description));
    }
}
