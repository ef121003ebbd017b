/*
 * Catches what an event handler throws and reports it in two stages. notify passes the current
 * exception to reportException, which prints it at once and then queues a block that logs it and
 * tells analytics. Both stages rethrow the same exception_ptr, because only a catch clause can
 * recover the type and text of the exception.
 */
#include "app/QYApplication.h"

#include "QuilleryKit/Logging/Logger.h"
#include "app/AppSession.h"
#include "platform/foundation/DispatchQueue.h"
#include "services/AnalyticsManager.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace {

// typeid on the reference gives the dynamic type, so a std::runtime_error caught as std::exception
// is still named as such.
QString exceptionName(const std::exception& exception) {
    int status = 0;
    // The demangled name is allocated with malloc and belongs to the caller. On failure it is
    // null: the mangled name is used, and free does nothing.
    char* name = abi::__cxa_demangle(typeid(exception).name(), nullptr, nullptr, &status);
    const QString result = QString::fromUtf8(status == 0 && name ? name : typeid(exception).name());
    std::free(name);
    return result;
}

void logException(const QString& name, const QString& reason) {
    // No call stack of the throw site survives the catch; the line says so.
    const QString symbols = QStringLiteral("(call stack unavailable)");
    logMessage(LoggingLevel::error(), LoggingDomain::general(), __FILE__, __func__, __LINE__,
               "An uncaught exception just occurred: %@ %@\n%@", &name, &reason, &symbols);
}

} // namespace

QYApplication::QYApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QYApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportException(std::current_exception());
    }
    // Reached only after an exception; the event then counts as not handled.
    return false;
}

void QYApplication::reportException(std::exception_ptr exception) {
    // Rethrowing a null exception_ptr is undefined behaviour.
    if (!exception)
        return;
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& caught) {
        std::fprintf(stderr, "Uncaught exception %s: %s\n", qPrintable(exceptionName(caught)), caught.what());
    } catch (...) {
        std::fprintf(stderr, "Uncaught exception of an unknown type\n");
    }
    // The captured copy keeps the exception object alive after the catch block in notify has
    // ended.
    platform::MainQueue::async([exception] {
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& caught) {
            logException(exceptionName(caught), QString::fromUtf8(caught.what()));
            // Needs a std::exception, so anything else thrown is only logged.
            AppSession::shared().analyticsManager().trackException(caught);
        } catch (...) {
            logException(QStringLiteral("unknown"), QStringLiteral("(not a standard exception)"));
        }
    });
}
