#include "editor/LinkChecking/LinkCheckingOperation.h"

#include <mutex>

namespace {

std::mutex& scannerMutex() {
    static std::mutex mutex;
    return mutex;
}

LinkCheckingOperation::Scanner& installedScanner() {
    static LinkCheckingOperation::Scanner scanner;
    return scanner;
}

} // namespace

LinkCheckingOperation::LinkCheckingOperation(QString string) : m_string(std::move(string)) {}

void LinkCheckingOperation::setScanner(Scanner scanner) {
    std::lock_guard lock(scannerMutex());
    installedScanner() = std::move(scanner);
}

std::optional<LinkCheckingResult> LinkCheckingOperation::result() const {
    std::lock_guard lock(m_mutex);
    return m_result;
}

void LinkCheckingOperation::main() {
    Scanner scanner;
    {
        std::lock_guard lock(scannerMutex());
        scanner = installedScanner();
    }
    LinkCheckingResult found =
        scanner ? scanner(m_string, [this] { return isCancelled(); }) : LinkCheckingResult{};
    if (isCancelled())
        return;
    std::lock_guard lock(m_mutex);
    m_result = std::move(found);
}
