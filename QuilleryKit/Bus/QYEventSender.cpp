/*
 * Turns a type's mangled name into a readable one, keeping the mangled name when that fails.
 */
#include "QuilleryKit/Bus/QYEventSender.h"

#include <cxxabi.h>

#include <cstdlib>

QString QYEventSender::demangledName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && name ? name : type.name());
    // __cxa_demangle() allocates with malloc, so the caller frees; null is allowed.
    std::free(name);
    return result;
}
