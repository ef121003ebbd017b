#include "editor/Highlighting/TokenColorProvider.h"

#include <QGuiApplication>
#include <QPalette>

#include <mutex>

namespace {

// Until a theme answers: every token in the text colour of the desktop's palette.
class PlainTokenColorProvider final : public TokenColorProvider {
public:
    QColor foregroundColor() const override {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return QGuiApplication::palette().color(QPalette::Text);
        return QColor(Qt::black);
    }
    QColor colorForLexicalClass(const QString&) const override { return foregroundColor(); }
};

std::mutex s_accessorMutex;
std::function<std::shared_ptr<const TokenColorProvider>()> s_accessor;

} // namespace

TokenColorProvider::~TokenColorProvider() = default;

std::shared_ptr<const TokenColorProvider> TokenColorProvider::current() {
    std::function<std::shared_ptr<const TokenColorProvider>()> accessor;
    {
        std::lock_guard lock(s_accessorMutex);
        accessor = s_accessor;
    }
    if (accessor) {
        if (auto provider = accessor())
            return provider;
    }
    static const auto plain = std::make_shared<const PlainTokenColorProvider>();
    return plain;
}

void TokenColorProvider::setCurrentProviderAccessor(
    std::function<std::shared_ptr<const TokenColorProvider>()> accessor) {
    std::lock_guard lock(s_accessorMutex);
    s_accessor = std::move(accessor);
}
