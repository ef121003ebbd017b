/*
 * Keeps one replaceable callback in a function-local static and calls it anew for each
 * mainWindow() request, caching no window.
 */
#include "QuilleryKit/UI/MainWindowProvider.h"

namespace {
MainWindowProvider::Provider& slot() {
    static MainWindowProvider::Provider provider;
    return provider;
}
} // namespace

void MainWindowProvider::setProvider(Provider provider) {
    slot() = std::move(provider);
}

QWidget* MainWindowProvider::mainWindow() {
    return slot() ? slot()() : nullptr;
}
