#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class AppRatingsDefaults;
class RemoteDefaults;

// The rules that decide whether the user may be invited to rate the application: score
// contributors add to a summary score, disqualifiers veto, run conditions stop an evaluation
// before it starts.
class AppRatings {
public:
    class Qualification {
    public:
        virtual ~Qualification() = default;
        // The rule's type name; remote settings disable rules by it.
        virtual QString identifier() const = 0;
        virtual bool isDisqualifier() const { return false; }
        // Whether a later re-check may look at the rule again.
        virtual bool isReevaluable() const { return false; }
        // A contributor's share of the summary score.
        virtual float score() const { return 0.0f; }
        // A disqualifier's verdict.
        virtual bool disqualifies() const { return false; }
    };

    class RunCondition {
    public:
        virtual ~RunCondition() = default;
        virtual QString identifier() const = 0;
        // True stops the evaluation.
        virtual bool holds() const = 0;
    };

    using Qualifications = QList<std::shared_ptr<const Qualification>>;
    using RunConditions = QList<std::shared_ptr<const RunCondition>>;

    struct EvaluationResult {
        enum class Classification { Aborted, Passed, Failed };
        Classification classification = Classification::Aborted;
        float summaryScore = 0.0f;
        float threshold = 0.0f;
        QString model;
        // Rule identifier to its verdict or share, as text.
        QMap<QString, QString> disqualifiers;
        QMap<QString, QString> scoreContributors;
    };

    explicit AppRatings(AppRatingsDefaults& record);

    const Qualifications& defaultQualifications() const { return m_defaultQualifications; }
    const RunConditions& defaultRunConditions() const { return m_defaultRunConditions; }

    // Aborted when a run condition holds; otherwise passed when no disqualifier disqualifies and
    // the score reaches the threshold, else failed. A finished evaluation is stored in the record.
    EvaluationResult evaluate(float threshold, const Qualifications& qualifications,
                              const RunConditions& runConditions);
    // False when a re-evaluable disqualifier among them disqualifies now.
    bool reevaluate(const Qualifications& qualifications) const;

    // The stored evaluation was not disqualified and its score reaches the remote threshold.
    static bool storedEvaluationPassed(const AppRatingsDefaults& record, const RemoteDefaults& remote);

    // The qualifications without those whose identifier is in `disabled`, in their order.
    static Qualifications withoutDisabled(const Qualifications& qualifications, const QStringList& disabled);

private:
    AppRatingsDefaults& m_record;
    Qualifications m_defaultQualifications;
    RunConditions m_defaultRunConditions;
};
