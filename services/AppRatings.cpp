/*
 * Decides whether the user's record of use, library and settings are good enough to ask for an app
 * rating. Rules either veto or add a score; evaluate() first checks the run conditions, then asks
 * every rule, averages the scores, compares the mean with a threshold and stores the score and the
 * veto in the record. Later, storedEvaluationPassed() judges those stored values against the
 * remote threshold, and reevaluate() repeats just the vetoes that may have changed since. Rules
 * read their facts through one shared Sources object, whose optional functions replace the
 * program's own settings, device list and clock.
 */
#include "services/AppRatings.h"

#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "platform/system/UbiquitousKeyValueStore.h"
#include "services/AppRatingsDefaults.h"
#include "services/RemoteDefaults.h"

#include <charconv>
#include <cmath>

namespace {

using Sources = AppRatings::Sources;
using SourcesPtr = std::shared_ptr<const Sources>;

// These two texts fill the disqualifier table of the result and its report; the verdict itself is
// carried by a separate flag in evaluate().
const QString kDisqualified = QStringLiteral("Disqualified");
const QString kPass = QStringLiteral("Pass");
// A custom predicate equal to this text, character for character, counts as not customized and
// earns nothing in preferencePoints().
const QString kDefaultPredicate = QStringLiteral("title CONTAINS ''");
// Scores paired by position with the five breakpoints that each interpolating contributor passes.
// Both lists must have the same length, or interpolate() returns 0 for every input.
const QList<float> kScoreValues{-0.5f, 0.0f, 0.5f, 1.0f, 1.5f};

// Common base of the rules: holds the identifier and a share in the Sources, so a rule copied into
// another list keeps them alive. The record that Sources points to is not owned and must outlive
// the rules.
class Rule : public AppRatings::Qualification {
public:
    Rule(SourcesPtr sources, QString identifier)
        : m_sources(std::move(sources)), m_identifier(std::move(identifier)) {}
    QString identifier() const override { return m_identifier; }

protected:
    const Sources& sources() const { return *m_sources; }

private:
    SourcesPtr m_sources;
    QString m_identifier;
};

// A veto while a date of the record of use lies within its window.
class DateBasedDisqualifier final : public Rule {
public:
    using Getter = QDateTime (AppRatingsDefaults::*)() const;
    // The date is named by a pointer to a getter of the record and read on every call, so a date
    // written after construction counts at the next question.
    DateBasedDisqualifier(SourcesPtr sources, QString identifier, int windowDays, Getter watchedDate)
        : Rule(std::move(sources), std::move(identifier)), m_windowDays(windowDays),
          m_watchedDate(watchedDate) {}
    Kind kind() const override { return Kind::Disqualifier; }
    bool isReevaluable() const override { return true; }
    bool isDisqualified() const override {
        return AppRatings::withinLastDays(m_windowDays, (sources().theRecord().*m_watchedDate)(),
                                          sources().currentDate());
    }

private:
    int m_windowDays;
    Getter m_watchedDate;
};

// Vetoes up to and including the ninth active day; with 10 the rule passes and
// DaysActiveScoreContributor starts at its lowest score, -0.5.
class DaysActiveDisqualifier final : public Rule {
public:
    explicit DaysActiveDisqualifier(SourcesPtr s)
        : Rule(std::move(s), QStringLiteral("DaysActiveDisqualifier")) {}
    Kind kind() const override { return Kind::Disqualifier; }
    bool isReevaluable() const override { return true; }
    bool isDisqualified() const override { return sources().theRecord().daysActive() < 10; }
};

// A library in a folder of the user's choosing that several machines use is synced by a tool
// the program does not know; its troubles are not ours to be rated on.
class CustomLibrarySyncDisqualifier final : public Rule {
public:
    explicit CustomLibrarySyncDisqualifier(SourcesPtr s)
        : Rule(std::move(s), QStringLiteral("CustomLibrarySyncDisqualifier")) {}
    Kind kind() const override { return Kind::Disqualifier; }
    bool isDisqualified() const override {
        const AppRatings::PreferenceFacts preferences = sources().preferenceFacts();
        // A bookmark alone is not enough: with iCloud sync on, the library does not count as a
        // custom folder.
        const bool customFolder = preferences.hasLibraryLocationBookmark && !preferences.iCloudSyncEnabled;
        // The devices are counted only for a custom folder, since && stops early. One device
        // passes, two are vetoed.
        return customFolder && sources().devices() >= 2;
    }
};

// Vetoes when gist snippets outnumber the others. Of 10 snippets, 5 gists pass because 5 > 5 is
// false, and 6 are vetoed because 6 > 4. Without library facts it vetoes too, so an unreadable
// library cannot lead to a request.
class GistDisqualifier final : public Rule {
public:
    explicit GistDisqualifier(SourcesPtr s) : Rule(std::move(s), QStringLiteral("GistDisqualifier")) {}
    Kind kind() const override { return Kind::Disqualifier; }
    bool isDisqualified() const override {
        const std::optional<AppRatings::LibraryFacts> library = sources().libraryFacts();
        if (!library)
            return true;
        return library->gistSnippetCount > library->snippetCount - library->gistSnippetCount;
    }
};

// Vetoes a library of fewer than 6 snippets, and likewise one whose facts are not available.
class SnippetCountDisqualifier final : public Rule {
public:
    explicit SnippetCountDisqualifier(SourcesPtr s)
        : Rule(std::move(s), QStringLiteral("SnippetCountDisqualifier")) {}
    Kind kind() const override { return Kind::Disqualifier; }
    bool isDisqualified() const override {
        const std::optional<AppRatings::LibraryFacts> library = sources().libraryFacts();
        return !library || library->snippetCount < 6;
    }
};

// Rises with the active days and stays at 1.5 from 100 on. For 30 days, between 20 and 60, it
// gives 0.5 + 0.5 * 10 / 40 = 0.625.
class DaysActiveScoreContributor final : public Rule {
public:
    explicit DaysActiveScoreContributor(SourcesPtr s)
        : Rule(std::move(s), QStringLiteral("DaysActiveScoreContributor")) {}
    Kind kind() const override { return Kind::ScoreContributor; }
    float score() const override {
        return AppRatings::interpolate(float(sources().theRecord().daysActive()), {10, 15, 20, 60, 100},
                                       kScoreValues);
    }
};

// Scores the size of the library: 15 snippets lie halfway between 10 and 20 and give 0.25. Without
// library facts the score is 0, which still counts as one contributor and so pulls a positive mean
// down.
class SnippetsCountScoreContributor final : public Rule {
public:
    explicit SnippetsCountScoreContributor(SourcesPtr s)
        : Rule(std::move(s), QStringLiteral("SnippetsCountScoreContributor")) {}
    Kind kind() const override { return Kind::ScoreContributor; }
    float score() const override {
        const std::optional<AppRatings::LibraryFacts> library = sources().libraryFacts();
        if (!library)
            return 0.0f;
        return AppRatings::interpolate(float(library->snippetCount), {0, 10, 20, 50, 100}, kScoreValues);
    }
};

// Maps the points of libraryPoints() to a score; 4 points give 1.0. The points can reach 7, one
// above the last breakpoint, where the score remains 1.5.
class LibraryScoreContributor final : public Rule {
public:
    explicit LibraryScoreContributor(SourcesPtr s)
        : Rule(std::move(s), QStringLiteral("LibraryScoreContributor")) {}
    Kind kind() const override { return Kind::ScoreContributor; }
    float score() const override {
        const std::optional<AppRatings::LibraryFacts> library = sources().libraryFacts();
        if (!library)
            return 0.0f;
        return AppRatings::interpolate(float(AppRatings::libraryPoints(*library)), {-2, 0, 2, 4, 6},
                                       kScoreValues);
    }
};

// Uses steps instead of interpolation and never goes below 0.5, so untouched settings do not count
// against the user. Three or more points all give 1.5.
class PreferencesScoreContributor final : public Rule {
public:
    explicit PreferencesScoreContributor(SourcesPtr s)
        : Rule(std::move(s), QStringLiteral("PreferencesScoreContributor")) {}
    Kind kind() const override { return Kind::ScoreContributor; }
    float score() const override {
        switch (AppRatings::preferencePoints(sources().preferenceFacts())) {
        case 0:
            return 0.5f;
        case 1:
            return 0.75f;
        case 2:
            return 1.0f;
        default:
            return 1.5f;
        }
    }
};

// Holds back a new evaluation for seven days after the last one. A date that was never set is an
// invalid QDateTime, which sorts before every valid one and so does not hold anything back.
class RecentEvaluationRunCondition final : public AppRatings::RunCondition {
public:
    explicit RecentEvaluationRunCondition(SourcesPtr sources) : m_sources(std::move(sources)) {}
    QString identifier() const override { return QStringLiteral("RecentEvaluationRunCondition"); }
    bool hasFailed() const override {
        return AppRatings::withinLastDays(7, m_sources->theRecord().dateLastEvaluation(),
                                          m_sources->currentDate());
    }

private:
    SourcesPtr m_sources;
};

// Writes a table as ["key": "value", ...] and an empty one as [:]. QMap iterates in key order, so
// the report does not depend on the order of the rules.
QString tableText(const QMap<QString, QString>& table) {
    if (table.isEmpty())
        return QStringLiteral("[:]");
    QStringList entries;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        entries.append(QLatin1Char('"') + it.key() + QStringLiteral("\": \"") + it.value() +
                       QLatin1Char('"'));
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Sources

AppRatingsDefaults& AppRatings::Sources::theRecord() const {
    // A null record means the shared one, looked up at each call and not at construction.
    return record ? *record : AppRatingsDefaults::shared();
}

// No library function means no facts, and the two library disqualifiers then veto. An AppRatings
// built from a record alone is in that position, so its default qualifications cannot pass.
std::optional<AppRatings::LibraryFacts> AppRatings::Sources::libraryFacts() const {
    return library ? library() : std::nullopt;
}

// A supplied function replaces the settings as a whole; the two are not merged field by field.
AppRatings::PreferenceFacts AppRatings::Sources::preferenceFacts() const {
    if (preferences)
        return preferences();
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    PreferenceFacts facts;
    facts.activeLanguageCount = settings.activeLanguageIdentifiers().size();
    facts.alfredWorkflowUsedTimes = settings.alfredWorkflowUsedTimes();
    facts.assistantCustomPredicate = settings.assistantDefaultSnippetsCustomPredicateString();
    facts.hasMainWindowShortcut = settings.mainWindowShortcut().isValid();
    facts.hasMenubarShortcut = settings.menubarShortcut().isValid();
    facts.hasLibraryLocationBookmark = settings.libraryURLBookmarkData().has_value();
    facts.iCloudSyncEnabled = settings.enableiCloud();
    return facts;
}

// Unless a function supplies the number, each key of the iCloud key-value store that starts with
// "ud_" counts as one device. The prefix is matched case-sensitively.
qint64 AppRatings::Sources::devices() const {
    if (deviceCount)
        return deviceCount();
    qint64 count = 0;
    for (const QString& key :
         platform::UbiquitousKeyValueStore::defaultStore().dictionaryRepresentation().keys())
        count += key.startsWith(QStringLiteral("ud_")) ? 1 : 0;
    return count;
}

QDateTime AppRatings::Sources::currentDate() const {
    return now ? now() : QDateTime::currentDateTime();
}

// ---------------------------------------------------------------------------------------------
// Evaluation

AppRatings::AppRatings(AppRatingsDefaults& record) : AppRatings(Sources{&record, {}, {}, {}, {}}) {}

// Builds the default rules, all sharing the one Sources object. The identifiers are more than
// labels: withoutDisabled() matches on them and the result tables are keyed by them, so a renamed
// rule escapes a disabled list that still has the old name.
AppRatings::AppRatings(Sources sources) : m_sources(std::make_shared<const Sources>(std::move(sources))) {
    const SourcesPtr& s = m_sources;
    using R = AppRatingsDefaults;
    const auto dated = [&](const char* identifier, int days, DateBasedDisqualifier::Getter getter) {
        return std::make_shared<DateBasedDisqualifier>(s, QString::fromLatin1(identifier), days, getter);
    };
    // The order decides which veto reevaluate() meets and logs first; evaluate() asks all of them
    // regardless. The numbers are the windows in days.
    m_defaultQualifications = {
        dated("BackupRestoreDisqualifier", 30, &R::dateLastRestoreBackup),
        dated("CrashDisqualifier", 30, &R::dateLastCrash),
        std::make_shared<CustomLibrarySyncDisqualifier>(s),
        std::make_shared<DaysActiveDisqualifier>(s),
        dated("FatalErrorDisqualifier", 180, &R::dateLastFatalError),
        std::make_shared<GistDisqualifier>(s),
        dated("HelpViewedDisqualifier", 14, &R::dateLastOpenHelp),
        dated("ManualBackupDisqualifier", 30, &R::dateLastManualBackup),
        dated("RemoteUpdateDisqualifier", 60, &R::dateLastRemoteLibraryUpdate),
        std::make_shared<SnippetCountDisqualifier>(s),
        dated("SubmitFeedbackDisqualifier", 30, &R::dateLastSubmitFeedback),
        std::make_shared<DaysActiveScoreContributor>(s),
        std::make_shared<LibraryScoreContributor>(s),
        std::make_shared<PreferencesScoreContributor>(s),
        std::make_shared<SnippetsCountScoreContributor>(s),
    };
    m_defaultRunConditions = {std::make_shared<RecentEvaluationRunCondition>(s)};
}

// Runs the given rules, not necessarily the default ones, and writes to the record unless a run
// condition fails. In that case the result is returned as constructed and the stored score and
// veto of the previous run stay in place.
AppRatings::EvaluationResult AppRatings::evaluate(float threshold, const Qualifications& qualifications,
                                                  const RunConditions& runConditions) {
    EvaluationResult result;
    for (const auto& condition : runConditions) {
        if (condition->hasFailed()) {
            QY_LOG(debug, core, QStringLiteral("AppRatings run conditions failed, aborting."));
            return result;
        }
    }
    QY_LOG(debug, core, QStringLiteral("Evaluating app ratings..."));
    AppRatingsDefaults& record = m_sources->theRecord();
    // Must come after the run conditions: RecentEvaluationRunCondition reads this date and would
    // otherwise be stopped by the stamp of its own run.
    record.setDateLastEvaluation(QDateTime::currentDateTimeUtc());

    int count = 0;
    float total = 0.0f;
    bool disqualified = false;
    for (const auto& qualification : qualifications) {
        switch (qualification->kind()) {
        case Qualification::Kind::Disqualifier:
            // The flag keeps the first veto, and a later pass cannot clear it. The table below
            // still records each rule's own answer, and scoring goes on, so the report is complete
            // even for a vetoed run.
            if (!disqualified)
                disqualified = qualification->isDisqualified();
            result.disqualifiers.insert(qualification->identifier(),
                                        qualification->isDisqualified() ? kDisqualified : kPass);
            break;
        case Qualification::Kind::ScoreContributor: {
            const float score = qualification->score();
            ++count;
            total += score;
            result.scoreContributors.insert(qualification->identifier(), scoreText(score));
            break;
        }
        case Qualification::Kind::Other:
            // Such a rule is logged but neither scored nor listed, so it cannot change the
            // outcome.
            QY_LOG(error, core,
                   QStringLiteral("Unexpected qualification type: ") + qualification->identifier());
            break;
        }
    }
    result.summaryScore = summaryScore(total, count);
    result.threshold = threshold;
    // A score that cannot be compared with the threshold does not pass it.
    result.classification =
        disqualified || !(result.summaryScore >= threshold) ? Classification::failed : Classification::passed;
    // These two values are what storedEvaluationPassed() reads later. The classification is not
    // stored, as it depends on the threshold.
    record.setSummaryScore(result.summaryScore);
    record.setDisqualified(disqualified);
    QY_LOG(debug, core, QStringLiteral("AppRatings evaluation result:\n") + result.reportText());
    return result;
}

// Asks again the vetoes marked as reevaluable and stops at the first that applies. Scores and run
// conditions are not consulted and the record is not written, so it adds to a stored evaluation
// and does not replace one.
bool AppRatings::reevaluate(const Qualifications& qualifications) const {
    for (const auto& qualification : qualifications) {
        if (qualification->kind() != Qualification::Kind::Disqualifier)
            continue;
        if (qualification->isReevaluable() && qualification->isDisqualified()) {
            QY_LOG(debug, core,
                   QStringLiteral("AppRatings.reevaluate() failed: ") + qualification->identifier());
            return false;
        }
    }
    return true;
}

// Applies the current remote threshold to the stored score, so a changed threshold takes effect
// without a new evaluation: a stored 0.53 passes at 0.5 and fails at 0.6.
bool AppRatings::storedEvaluationPassed(const AppRatingsDefaults& record, const RemoteDefaults& remote) {
    return !record.disqualified() && record.summaryScore() >= remote.appRatingsScoreThreshold();
}

// Keeps the order and ignores names that match no rule. Removing a contributor also shrinks the
// divisor of the mean: with one of four disabled, the remaining three are averaged over 3.
AppRatings::Qualifications AppRatings::withoutDisabled(const Qualifications& qualifications,
                                                       const QStringList& disabled) {
    Qualifications kept;
    for (const auto& qualification : qualifications) {
        if (!disabled.contains(qualification->identifier()))
            kept.append(qualification);
    }
    return kept;
}

// ---------------------------------------------------------------------------------------------
// Shared arithmetic

float AppRatings::interpolate(float x, const QList<float>& xs, const QList<float>& ys) {
    if (xs.isEmpty() || xs.size() != ys.size())
        return 0.0f;
    if (xs.size() == 1 || x <= xs.first())
        return ys.first();
    for (qsizetype i = 1; i < xs.size(); ++i) {
        if (x <= xs[i])
            return ys[i - 1] + (ys[i] - ys[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
    }
    return ys.last();
}

// Both ends belong to the window, and a date in the future lies outside it. The days are calendar
// days in local time, so the start keeps the time of day across a clock change.
bool AppRatings::withinLastDays(int days, const QDateTime& date, const QDateTime& now) {
    const QDateTime start = now.toLocalTime().addDays(-days);
    // If the start cannot be computed the date counts as recent, which makes the callers veto or
    // hold back instead of letting the request through.
    if (!start.isValid())
        return true;
    return start <= date && date <= now;
}

float AppRatings::summaryScore(float total, int count) {
    if (count == 0)
        return 0.0f;
    const float mean = total / float(count);
    // Cuts to two decimals towards zero without rounding: a total of 2.125 over 4 contributors is
    // 0.53125 and becomes 0.53, and a mean of -0.375 becomes -0.37.
    return std::trunc(mean * 100.0f) / 100.0f;
}

// Gives the shortest digits that read back as the same float, independent of the locale, and adds
// ".0" to whole numbers, so 1 becomes "1.0".
QString AppRatings::scoreText(float value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = error == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QString::number(value);
    // The 'e' test spares exponents, and the 'n' test spares both "nan" and "inf".
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
        !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

// Adds points for folders or tags, smart groups and shortcuts, from -2 to 7. With 5 folders, 2
// tags, 4 smart groups and a shortcut it gives 1 + 2 + 1 = 4. Only the larger of folders and tags
// counts, so a user who sorts by one of them loses nothing by not using the other.
int AppRatings::libraryPoints(const LibraryFacts& library) {
    const qint64 a = std::max(library.folderCount, library.tagCount);
    const int row = a == 0 ? -2 : a == 1 ? -1 : a <= 3 ? 0 : a <= 7 ? 1 : a <= 14 ? 2 : 3;
    const qint64 s = library.smartGroupCount;
    const int column = s == 0 ? 0 : s <= 3 ? 1 : s <= 5 ? 2 : 3;
    return row + column + (library.shortcutCount > 0 ? 1 : 0);
}

int AppRatings::preferencePoints(const PreferenceFacts& preferences) {
    int points = 0;
    if (preferences.activeLanguageCount >= 15)
        points += 1;
    // The higher step is tested first and the steps do not add up: 30 uses earn 2 points, not 3.
    if (preferences.alfredWorkflowUsedTimes >= 30)
        points += 2;
    else if (preferences.alfredWorkflowUsedTimes >= 5)
        points += 1;
    if (!preferences.assistantCustomPredicate.isEmpty() &&
        preferences.assistantCustomPredicate != kDefaultPredicate)
        points += 2;
    if (preferences.hasMainWindowShortcut)
        points += 1;
    if (preferences.hasMenubarShortcut)
        points += 1;
    if (preferences.launchAtLogin)
        points += 2;
    return points;
}

QString AppRatings::EvaluationResult::reportText() const {
    // Indexed by the value of the classification, so the texts have to stay in the order of its
    // enumerators.
    static const char* const names[] = {"passed", "failed", "aborted"};
    return QStringList{
        QStringLiteral("- Model: ") + model,
        QStringLiteral("- Classification: ") + QLatin1String(names[int(classification)]),
        QStringLiteral("- Summary Score: ") + scoreText(summaryScore) + QStringLiteral(" (threshold: ") +
            scoreText(threshold) + QLatin1Char(')'),
        QStringLiteral("- Disqualifiers: ") + tableText(disqualifiers),
        QStringLiteral("- Score Contributors: ") + tableText(scoreContributors),
    }
        .join(QLatin1Char('\n'));
}
