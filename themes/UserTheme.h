#pragma once

#include "themes/Theme.h"

// A theme read from a theme file. It has no state of its own.
class UserTheme : public Theme {
public:
    explicit UserTheme(const ThemeInfo& themeInfo) : Theme(themeInfo) {}

    // Reads and decodes the file. Nothing checks the identifier inside against the file name;
    // callers decide what to do with it.
    static std::shared_ptr<UserTheme> initWithContentsOf(const QString& path,
                                                         platform::Error* error = nullptr);

    QString className() const override { return QStringLiteral("UserTheme"); }
};
