/*
 * Maps a button index to a stored recovery option and runs it on the calling thread; the
 * completion overload builds on the one that returns a result.
 */
#include "QuilleryKit/Errors/QYErrorRecoveryAttempter.h"

QYErrorRecoveryAttempter::QYErrorRecoveryAttempter(QList<QYErrorRecoveryOption> options)
    : m_options(std::move(options)) {}

bool QYErrorRecoveryAttempter::attemptRecovery(const platform::Error&, int optionIndex) {
    if (optionIndex < 0 || optionIndex >= m_options.size())
        return false;
    return m_options.at(optionIndex).attempt();
}

void QYErrorRecoveryAttempter::attemptRecovery(const platform::Error& error, int optionIndex,
                                               const std::function<void(bool didRecover)>& completion) {
    // An index out of range still reaches the completion, as false.
    const bool didRecover = attemptRecovery(error, optionIndex);
    if (completion)
        completion(didRecover);
}
