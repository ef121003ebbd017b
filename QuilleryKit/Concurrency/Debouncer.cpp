/*
 * Delays blocks per key and cancels the earlier one whenever a new block comes in under the same
 * key. The shorter overloads convert their arguments and end in the three-argument schedule(). It
 * keeps one cancel token per key in a map, through which the cancel methods reach pending blocks;
 * a mutex guards that map.
 */
#include "QuilleryKit/Concurrency/Debouncer.h"

#include <QUuid>

#include <cmath>

Debouncer::Debouncer(const QString& identifier, std::chrono::milliseconds defaultDelay,
                     std::optional<DispatchTarget> target)
    : m_identifier(identifier), m_defaultDelay(defaultDelay),
      m_label(QStringLiteral("com.Quillery.debouncer.") + identifier),
      m_defaultDebounceID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()), m_target(target) {
    // With a target the blocks go straight to it; a thread of our own would only forward them.
    if (!m_target)
        m_queue = std::make_unique<platform::DispatchQueue>(m_label);
}

Debouncer::Debouncer(const QString& identifier, double defaultDelaySeconds)
    : Debouncer(identifier, intervalFromSeconds(defaultDelaySeconds)) {}

Debouncer::Debouncer(const QString& identifier, double defaultDelaySeconds, DispatchTarget target)
    : Debouncer(identifier, intervalFromSeconds(defaultDelaySeconds), std::optional<DispatchTarget>(target)) {
}

Debouncer::~Debouncer() {
    // A target queue belongs to someone else and would still run the pending blocks after this
    // object is gone.
    cancelAll();
    // m_queue goes last: it waits for a block that is already running.
}

std::chrono::milliseconds Debouncer::intervalFromSeconds(double seconds) {
    // NaN, infinities, zero and negative values give no delay; casting a non-finite value to an
    // integer would be undefined.
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

void Debouncer::schedule(const std::optional<QString>& debounceID,
                         std::optional<std::chrono::milliseconds> delay, std::function<void()> block) {
    const QString key = debounceID.value_or(m_defaultDebounceID);
    const auto after = delay.value_or(m_defaultDelay);
    std::lock_guard lock(m_mutex);
    auto it = m_workItems.find(key);
    // With a 300 ms delay, calls at 0 and 100 ms under one key leave only the second block, due at
    // 400 ms. The old token is cancelled before it is overwritten, because afterwards the map no
    // longer leads to it.
    if (it != m_workItems.end())
        it->second.cancel();
    m_workItems[key] = m_target ? m_target->asyncAfter(after, std::move(block))
                                : m_queue->asyncAfter(after, std::move(block));
}

void Debouncer::schedule(std::function<void()> block) {
    schedule(std::nullopt, std::nullopt, std::move(block));
}

void Debouncer::scheduleWithDebounceID(const QString& debounceID, std::function<void()> block) {
    schedule(debounceID, std::nullopt, std::move(block));
}

void Debouncer::scheduleWithDelay(double seconds, std::function<void()> block) {
    schedule(std::nullopt, intervalFromSeconds(seconds), std::move(block));
}

void Debouncer::cancelWithDebounceID(const std::optional<QString>& debounceID) {
    const QString key = debounceID.value_or(m_defaultDebounceID);
    std::lock_guard lock(m_mutex);
    auto it = m_workItems.find(key);
    // A token stays in the map after its block ran, so an entry found here may belong to a
    // finished block.
    if (it == m_workItems.end())
        return;
    it->second.cancel();
    m_workItems.erase(it);
}

void Debouncer::cancelAll() {
    std::lock_guard lock(m_mutex);
    for (auto& [key, token] : m_workItems)
        token.cancel();
    m_workItems.clear();
}
