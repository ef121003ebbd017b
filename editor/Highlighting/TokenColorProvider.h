#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <memory>

// The colours of the editor's text: a base colour, and a colour for each dotted token type
// (`Keyword.Type`), found by the longest prefix of the type that the colours define. The
// colouring asks for the current provider each time it paints, so a theme change shows at the
// next pass or re-colouring.
class TokenColorProvider {
public:
    virtual ~TokenColorProvider();

    virtual QColor foregroundColor() const = 0;
    virtual QColor colorForLexicalClass(const QString& tokenType) const = 0;

    // The colours of the current theme (Theme::current()), unless another provider was installed.
    static std::shared_ptr<const TokenColorProvider> current();
    // Who answers current() instead of the theme (tests); nothing restores the theme.
    static void
    setCurrentProviderAccessor(std::function<std::shared_ptr<const TokenColorProvider>()> accessor);
};
