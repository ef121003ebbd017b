/*
 * Checks how errors of the Quillery domain are built, turned into text and handed to a reporter.
 * The builder tests go from an error with a bare code up to one with recovery options, and look at
 * the user info entries as well as the attempter behind them. The rendering tests feed built and
 * hand-made errors to the trace and description functions. The later tests turn enumerations into
 * errors through overloads declared here, and install a reporter for a moment. That reporter is
 * shared by the whole process, so the test that sets it also clears it.
 */
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Errors/ErrorReporting.h"
#include "QuilleryKit/Errors/QYCustomNSError.h"
#include "QuilleryKit/Errors/QYErrorRecoveryAttempter.h"

#include <gtest/gtest.h>

#include <optional>

using platform::Error;

namespace {

// The apostrophe is U+2019 and not the ASCII one, so comparisons with this text fail if either
// side is retyped with a plain quote.
const QString kDefault = QStringLiteral("The operation couldn’t be completed.");

// Null both when there is no attempter and when it is of another class, so assert the result
// before use. The pointer is borrowed: keep the error alive while using it.
QYErrorRecoveryAttempter* attempterOf(const Error& error) {
    return dynamic_cast<QYErrorRecoveryAttempter*>(error.recoveryAttempter().get());
}

} // namespace

TEST(ErrorBuilder, NothingGivenKeepsOnlyTheDefaultDescription) {
    const Error error = errorWithCode(104);
    EXPECT_EQ(error.domain(), QStringLiteral("Quillery"));
    EXPECT_EQ(error.code(), 104);
    // Comparing the whole key list also proves that no empty suggestion, reason or cause entry was
    // stored.
    EXPECT_EQ(error.userInfo().keys(), QStringList{Error::LocalizedDescriptionKey});
    EXPECT_EQ(error.localizedDescription(), kDefault);
    EXPECT_EQ(defaultDescription(), kDefault);
    EXPECT_TRUE(error.localizedDescription().contains(QChar(0x2019))); // typographic apostrophe
    EXPECT_EQ(error.underlyingError(), nullptr);
    EXPECT_EQ(error.recoveryAttempter(), nullptr);
}

TEST(ErrorBuilder, StoresEveryGivenPartUnderItsKey) {
    const Error cause(Error::CocoaDomain, 4);
    const Error error = errorWithCode(113, QStringLiteral("Saving failed."), QStringLiteral("Try again."),
                                      QStringLiteral("Disk full."), cause);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Saving failed."));
    EXPECT_EQ(error.localizedRecoverySuggestion(), QStringLiteral("Try again."));
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("Disk full."));
    // Asserted, because the next two lines dereference the result.
    ASSERT_NE(underlyingError(error), nullptr);
    EXPECT_EQ(underlyingError(error)->domain(), Error::CocoaDomain);
    EXPECT_EQ(underlyingError(error)->code(), 4);
    // No options: neither titles nor attempter.
    EXPECT_FALSE(error.userInfo().contains(Error::LocalizedRecoveryOptionsKey));
    EXPECT_EQ(error.recoveryAttempter(), nullptr);
}

TEST(ErrorBuilder, EmptyOptionListAddsNoRecoveryEntriesAndNoCancel) {
    // Null strings and a default Error fill the places before the option list, which is the part
    // under test.
    const Error error = errorWithCode(1, QString(), QString(), QString(), Error(), {});
    EXPECT_FALSE(error.userInfo().contains(Error::LocalizedRecoveryOptionsKey));
    EXPECT_EQ(error.recoveryAttempter(), nullptr);
}

TEST(ErrorBuilder, OneOptionGetsCancelAppendedAndIndexesAreChecked) {
    int retries = 0;
    // The block counts its run and then returns true through the comma operator, so a run shows
    // both in the result and in retries. It holds a reference to the local counter, which is
    // declared first and so outlives the error.
    const Error error = errorWithCode(
        7, QStringLiteral("Failed."), QString(), QString(), Error(),
        {QYErrorRecoveryOption(QStringLiteral("Retry"), [&retries] { return ++retries, true; })});

    EXPECT_EQ(error.localizedRecoveryOptions(),
              (QStringList{QStringLiteral("Retry"), QStringLiteral("Cancel")}));
    QYErrorRecoveryAttempter* attempter = attempterOf(error);
    ASSERT_NE(attempter, nullptr);
    // Asserted, because reading at(1) below needs two entries.
    ASSERT_EQ(attempter->options().size(), 2);
    EXPECT_EQ(attempter->options().at(1).title(), QStringLiteral("Cancel"));

    struct Case {
        int index;
        bool recovers;
        int retriesAfter;
    };
    // Out-of-range indexes run nothing; Cancel runs but reports failure.
    const Case cases[] = {{2, false, 0}, {-1, false, 0}, {1, false, 0}, {0, true, 1}};
    // The rows share one counter, so retriesAfter is a running total and the order matters: index
    // 0 comes last and takes it from 0 to 1.
    for (const Case& c : cases) {
        EXPECT_EQ(attempter->attemptRecovery(error, c.index), c.recovers) << "index " << c.index;
        EXPECT_EQ(retries, c.retriesAfter) << "index " << c.index;
    }

    std::optional<bool> reported;
    // The callback has to run before the call returns, since the value is read without waiting.
    // Starting from an empty optional tells a callback that never ran from one that reported
    // false.
    attempter->attemptRecovery(error, 0, [&reported](bool didRecover) { reported = didRecover; });
    EXPECT_EQ(reported, true);
    // The optional still holds true from the call before, so reading false proves that the
    // callback runs for an invalid index too.
    attempter->attemptRecovery(error, 5, [&reported](bool didRecover) { reported = didRecover; });
    EXPECT_EQ(reported, false);
    // One run came from the table and one from the callback call with index 0; index 5 added none.
    EXPECT_EQ(retries, 2);
}

TEST(ErrorBuilder, DismissOptionIsNewCancelThatNeverRecovers) {
    const QYErrorRecoveryOption dismiss = QYErrorRecoveryOption::dismissOption();
    EXPECT_EQ(dismiss.title(), QStringLiteral("Cancel"));
    EXPECT_FALSE(dismiss.attempt());
    // An option without a block counts as a failed attempt; the null function must not be called.
    EXPECT_FALSE(QYErrorRecoveryOption(QStringLiteral("No block"), nullptr).attempt());
}

TEST(ErrorRendering, ErrorTraceFollowsTheChain) {
    const Error inner(QStringLiteral("NSPOSIXErrorDomain"), 2);
    // The chain is built from the inside out, each cause being passed to the error that wraps it.
    const Error middle(Error::CocoaDomain, 4, {}, std::make_shared<const Error>(inner));
    EXPECT_EQ(errorTrace(errorWithCode(12, QString(), QString(), QString(), Error(Error::CocoaDomain, 4))),
              QStringLiteral("Quillery 12.NSCocoaErrorDomain 4"));
    EXPECT_EQ(errorTrace(errorWithCode(12, QString(), QString(), QString(), middle)),
              QStringLiteral("Quillery 12.NSCocoaErrorDomain 4.NSPOSIXErrorDomain 2"));
    // Without a cause there is no dot, and the sign of a negative code is kept.
    EXPECT_EQ(errorTrace(errorWithCode(-3)), QStringLiteral("Quillery -3"));
}

TEST(ErrorRendering, UserDescriptionAndNullableDescriptionTable) {
    const QVariantMap genericOther{{Error::LocalizedDescriptionKey, kDefault}};
    struct Case {
        const char* name;
        Error error;
        QString nullableDescription; // null = none
        QString userDescription;     // null = none
    };
    // The default text is a description in our own domain but counts as none in another: the built
    // error with code 1 yields it, while Cocoa error 4 with the same text yields null. A
    // suggestion is joined to the description by one space, and stands alone without a leading
    // space when there is no description.
    const Case cases[] = {
        {"both", errorWithCode(1, QStringLiteral("Gone."), QStringLiteral("Look again.")),
         QStringLiteral("Gone."), QStringLiteral("Gone. Look again.")},
        {"description only", errorWithCode(1, QStringLiteral("Gone.")), QStringLiteral("Gone."),
         QStringLiteral("Gone.")},
        {"default description", errorWithCode(1), kDefault, kDefault},
        {"own domain, no entry", Error(QuilleryErrorDomain, 1), QString(), QString()},
        {"own domain, suggestion only",
         Error(QuilleryErrorDomain, 1,
               {{Error::LocalizedRecoverySuggestionKey, QStringLiteral("Retry later.")}}),
         QString(), QStringLiteral("Retry later.")},
        {"other domain, generic text", Error(Error::CocoaDomain, 4, genericOther), QString(), QString()},
        {"other domain, generic text and suggestion",
         Error(Error::CocoaDomain, 4,
               {{Error::LocalizedDescriptionKey, kDefault},
                {Error::LocalizedRecoverySuggestionKey, QStringLiteral("Check the disk.")}}),
         QString(), QStringLiteral("Check the disk.")},
        {"other domain, own text",
         Error(Error::PosixDomain, 2, {{Error::LocalizedDescriptionKey, QStringLiteral("No such file")}}),
         QStringLiteral("No such file"), QStringLiteral("No such file")},
    };
    for (const Case& c : cases) {
        const QString nullable = nullableLocalizedDescription(c.error);
        // QString treats null and empty as equal, so nullness is compared separately to tell no
        // text from empty text.
        EXPECT_EQ(nullable.isNull(), c.nullableDescription.isNull()) << c.name;
        EXPECT_EQ(nullable, c.nullableDescription) << c.name;
        const QString user = userDescription(c.error);
        EXPECT_EQ(user.isNull(), c.userDescription.isNull()) << c.name;
        EXPECT_EQ(user, c.userDescription) << c.name;
    }
}

namespace {

// The enumerator values matter, since they become the error codes: FolderMissing gives code 285.
enum class SampleBackupError { FolderMissing = 285, NothingToBackUp = 288 };

// A null string marks a case without a title, and customError then leaves the description entry
// out.
QString errorTitle(SampleBackupError e) {
    return e == SampleBackupError::FolderMissing ? QStringLiteral("Backup folder missing") : QString();
}
QString errorMessage(SampleBackupError e) {
    return e == SampleBackupError::FolderMissing ? QStringLiteral("Choose another folder.")
                                                 : QStringLiteral("The library is empty.");
}

// Has a message overload but no errorTitle, and is unscoped, so customError must also accept a
// type that offers no title function at all.
enum UntitledError { Refused = 289 };
QString errorMessage(UntitledError) {
    return QStringLiteral("Too large.");
}

} // namespace

TEST(CustomError, EnumerationBecomesErrorOfOurDomain) {
    const Error titled = customError(SampleBackupError::FolderMissing);
    EXPECT_EQ(titled.domain(), QuilleryErrorDomain);
    EXPECT_EQ(titled.code(), 285);
    // Reads the stored entry itself, so that a text supplied by some fallback could not pass.
    EXPECT_EQ(titled.userInfoValue(Error::LocalizedDescriptionKey).toString(),
              QStringLiteral("Backup folder missing"));
    EXPECT_EQ(titled.localizedRecoverySuggestion(), QStringLiteral("Choose another folder."));
    EXPECT_EQ(userDescription(titled), QStringLiteral("Backup folder missing Choose another folder."));

    // A case without a title stores no description at all.
    const Error untitledCase = customError(SampleBackupError::NothingToBackUp);
    EXPECT_EQ(untitledCase.code(), 288);
    EXPECT_FALSE(untitledCase.userInfo().contains(Error::LocalizedDescriptionKey));
    EXPECT_EQ(userDescription(untitledCase), QStringLiteral("The library is empty."));

    const Error noTitles = customError(Refused);
    EXPECT_EQ(noTitles.code(), 289);
    // The message is stored as the suggestion, and nothing takes the place of the missing title.
    EXPECT_EQ(noTitles.userInfo().keys(), QStringList{Error::LocalizedRecoverySuggestionKey});
}

TEST(ErrorReportingHook, ReportsToTheInstalledReporterOnly) {
    // Holds only if no earlier test in this process left a reporter installed.
    EXPECT_FALSE(ErrorReporting::hasReporter());
    ErrorReporting::report(errorWithCode(1)); // nowhere to go: nothing happens

    QStringList traces;
    // The lambda refers to the local list, so the reporter must be cleared before the test
    // returns, or a later report would write to a dead object.
    ErrorReporting::setReporter([&traces](const Error& e) { traces.append(errorTrace(e)); });
    ErrorReporting::report(errorWithCode(2));
    ErrorReporting::setReporter(nullptr);
    ErrorReporting::report(errorWithCode(3));
    // Error 1 came before the reporter was set and error 3 after it was cleared, which leaves
    // error 2 alone.
    EXPECT_EQ(traces, QStringList{QStringLiteral("Quillery 2")});
}
