/*
 * Holds one builder function for the whole process and, on request, creates a menu bar owned by
 * the given window and has the builder fill it.
 */
#include "platform/appkit/WindowMenuBar.h"

#include <QMenuBar>

namespace platform {
namespace {

WindowMenuBar::Builder& builder() {
    static WindowMenuBar::Builder installed;
    return installed;
}

} // namespace

void WindowMenuBar::setBuilder(Builder make) {
    builder() = std::move(make);
}

QMenuBar* WindowMenuBar::create(QWidget* window) {
    if (!window || !builder())
        return nullptr;
    auto* menuBar = new QMenuBar(window);
    builder()(menuBar, window);
    return menuBar;
}

} // namespace platform
