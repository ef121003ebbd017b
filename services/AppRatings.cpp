#include "services/AppRatings.h"

#include "QuilleryKit/Environment/Environment.h"
#include "services/AppRatingsDefaults.h"
#include "services/RemoteDefaults.h"

#include <QDateTime>

AppRatings::AppRatings(AppRatingsDefaults& record) : m_record(record) {}

AppRatings::EvaluationResult AppRatings::evaluate(float threshold, const Qualifications& qualifications,
                                                  const RunConditions& runConditions) {
    EvaluationResult result;
    result.threshold = threshold;
    result.model = Environment::hardwareModel();
    for (const auto& condition : runConditions) {
        if (condition->holds())
            return result;
    }
    bool disqualified = false;
    for (const auto& qualification : qualifications) {
        if (qualification->isDisqualifier()) {
            const bool verdict = qualification->disqualifies();
            disqualified = disqualified || verdict;
            result.disqualifiers.insert(qualification->identifier(),
                                        verdict ? QStringLiteral("YES") : QStringLiteral("NO"));
        } else {
            const float share = qualification->score();
            result.summaryScore += share;
            result.scoreContributors.insert(qualification->identifier(), QString::number(share, 'f', 2));
        }
    }
    result.classification = !disqualified && result.summaryScore >= threshold
                                ? EvaluationResult::Classification::Passed
                                : EvaluationResult::Classification::Failed;
    m_record.setDateLastEvaluation(QDateTime::currentDateTimeUtc());
    m_record.setSummaryScore(result.summaryScore);
    m_record.setDisqualified(disqualified);
    return result;
}

bool AppRatings::reevaluate(const Qualifications& qualifications) const {
    for (const auto& qualification : qualifications) {
        if (qualification->isDisqualifier() && qualification->isReevaluable() &&
            qualification->disqualifies())
            return false;
    }
    return true;
}

bool AppRatings::storedEvaluationPassed(const AppRatingsDefaults& record, const RemoteDefaults& remote) {
    return !record.disqualified() && record.summaryScore() >= remote.appRatingsScoreThreshold();
}

AppRatings::Qualifications AppRatings::withoutDisabled(const Qualifications& qualifications,
                                                       const QStringList& disabled) {
    Qualifications kept;
    for (const auto& qualification : qualifications) {
        if (!disabled.contains(qualification->identifier()))
            kept.append(qualification);
    }
    return kept;
}
