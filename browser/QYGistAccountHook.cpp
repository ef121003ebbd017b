/*
 * Holds the one process-wide hook, built on the first call.
 */
#include "browser/QYGistAccountHook.h"

QYGistAccountHook& QYGistAccountHook::shared() {
    static QYGistAccountHook hook;
    return hook;
}
