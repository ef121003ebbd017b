/*
 * Loads a theme file into a shared UserTheme; null when ThemeInfo::readFile() yields nothing.
 */
#include "themes/UserTheme.h"

std::shared_ptr<UserTheme> UserTheme::initWithContentsOf(const QString& path, platform::Error* error) {
    const auto info = ThemeInfo::readFile(path, error);
    if (!info)
        return nullptr;
    return std::make_shared<UserTheme>(*info);
}
