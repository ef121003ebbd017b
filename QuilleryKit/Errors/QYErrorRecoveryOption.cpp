/*
 * Pairs a button title with a callable that tries to recover and answers whether it did.
 */
#include "QuilleryKit/Errors/QYErrorRecoveryOption.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"

QYErrorRecoveryOption::QYErrorRecoveryOption(QString title, AttemptBlock attemptBlock)
    : m_title(std::move(title)), m_attemptBlock(std::move(attemptBlock)) {}

bool QYErrorRecoveryOption::attempt() const {
    // Calling an empty std::function would throw, hence the test.
    return m_attemptBlock ? m_attemptBlock() : false;
}

QYErrorRecoveryOption QYErrorRecoveryOption::dismissOption() {
    return QYErrorRecoveryOption(QYLocalizedString("Cancel", "Alert button title"), [] { return false; });
}
