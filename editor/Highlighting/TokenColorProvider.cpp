/*
 * Gives the colours for the editor's text: the installed accessor is asked first, and when there
 * is none, or it returns null, a fresh provider around the theme current at that moment is made
 * for the call. The accessor is process-wide state guarded by a mutex.
 */
#include "editor/Highlighting/TokenColorProvider.h"

#include "themes/Theme.h"

#include <mutex>

namespace {

// The colours of one theme.
class ThemeTokenColorProvider final : public TokenColorProvider {
public:
    explicit ThemeTokenColorProvider(std::shared_ptr<Theme> theme) : m_theme(std::move(theme)) {}
    QColor foregroundColor() const override { return m_theme->foregroundColor().toQColor(); }
    QColor colorForLexicalClass(const QString& tokenType) const override {
        return m_theme->colorForLexicalClass(tokenType).toQColor();
    }

private:
    std::shared_ptr<Theme> m_theme;
};

std::mutex s_accessorMutex;
std::function<std::shared_ptr<const TokenColorProvider>()> s_accessor;

} // namespace

TokenColorProvider::~TokenColorProvider() = default;

std::shared_ptr<const TokenColorProvider> TokenColorProvider::current() {
    std::function<std::shared_ptr<const TokenColorProvider>()> accessor;
    {
        // The accessor is copied under the lock and called after its release, so one that itself
        // calls setCurrentProviderAccessor does not deadlock.
        std::lock_guard lock(s_accessorMutex);
        accessor = s_accessor;
    }
    if (accessor) {
        if (auto provider = accessor())
            return provider;
    }
    return std::make_shared<const ThemeTokenColorProvider>(Theme::current());
}

void TokenColorProvider::setCurrentProviderAccessor(
    std::function<std::shared_ptr<const TokenColorProvider>()> accessor) {
    std::lock_guard lock(s_accessorMutex);
    s_accessor = std::move(accessor);
}
