#pragma once

#include "QuilleryKit/Errors/QYErrorRecoveryOption.h"
#include "platform/foundation/Error.h"

#include <QList>

#include <functional>

// Runs the recovery option the user chose for an error, by the option's index. Built by the
// error builder over the caller's options plus the dismiss option.
class QYErrorRecoveryAttempter : public platform::ErrorRecoveryAttempter {
public:
    explicit QYErrorRecoveryAttempter(QList<QYErrorRecoveryOption> options);

    QList<QYErrorRecoveryOption> options() const { return m_options; }

    // Runs the option at the index and answers its result. An index outside the options
    // recovers nothing and runs nothing.
    bool attemptRecovery(const platform::Error& error, int optionIndex) override;

    // The same, then hands the outcome to the completion (when there is one), the way a sheet
    // reports back to whoever presented the error.
    void attemptRecovery(const platform::Error& error, int optionIndex,
                         const std::function<void(bool didRecover)>& completion);

private:
    QList<QYErrorRecoveryOption> m_options;
};
