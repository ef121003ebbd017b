#pragma once

#include <QString>

#include <functional>

// One way out of an error, offered to the user as a button: the title and the work that tries
// to recover. The block answers true when recovery succeeded.
class QYErrorRecoveryOption {
public:
    using AttemptBlock = std::function<bool()>;

    QYErrorRecoveryOption(QString title, AttemptBlock attemptBlock);

    QString title() const { return m_title; }
    AttemptBlock attemptBlock() const { return m_attemptBlock; }
    // Runs the block; an option without a block never recovers.
    bool attempt() const;

    // The "Cancel" option the builder appends to every list of options; it never recovers.
    // A new option on every call.
    static QYErrorRecoveryOption dismissOption();

private:
    QString m_title;
    AttemptBlock m_attemptBlock;
};
