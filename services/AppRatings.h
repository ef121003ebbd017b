#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AppRatingsDefaults;
class RemoteDefaults;

// Decides whether the user may be invited to rate the application (rule set "v2.2"):
// disqualifiers veto, score contributors grade how much the user relies on the program, run
// conditions stop an evaluation before it starts. Rules keep no state of their own; they read
// the record of use, the library and the settings each time they are asked.
//
// Main thread.
class AppRatings {
public:
    enum class Classification { passed, failed, aborted };

    // What the library rules need to know; nothing without a valid library.
    struct LibraryFacts {
        qint64 snippetCount = 0;
        qint64 gistSnippetCount = 0;
        // Every folder, nested ones included.
        qint64 folderCount = 0;
        qint64 tagCount = 0;
        qint64 smartGroupCount = 0;
        qint64 shortcutCount = 0;
    };

    // What the settings rules need to know.
    struct PreferenceFacts {
        qint64 activeLanguageCount = 0;
        qint64 alfredWorkflowUsedTimes = 0;
        QString assistantCustomPredicate;
        bool hasMainWindowShortcut = false;
        bool hasMenubarShortcut = false;
        bool launchAtLogin = false;
        bool hasLibraryLocationBookmark = false;
        bool iCloudSyncEnabled = false;
    };

    // Where the rules read from. Empty functions read the program's own sources (the standard
    // settings, the shared key-value store) or, for the library, no valid library.
    struct Sources {
        AppRatingsDefaults* record = nullptr;
        std::function<std::optional<LibraryFacts>()> library;
        std::function<PreferenceFacts()> preferences;
        // How many of the user's machines are registered in the shared key-value store.
        std::function<qint64()> deviceCount;
        std::function<QDateTime()> now;

        AppRatingsDefaults& theRecord() const;
        std::optional<LibraryFacts> libraryFacts() const;
        PreferenceFacts preferenceFacts() const;
        qint64 devices() const;
        QDateTime currentDate() const;
    };

    class Qualification {
    public:
        enum class Kind { Disqualifier, ScoreContributor, Other };
        virtual ~Qualification() = default;
        // The rule's type name; results, logs and the remote list of disabled rules use it.
        virtual QString identifier() const = 0;
        virtual Kind kind() const = 0;
        // Disqualifiers: whether the rule vetoes an invitation now, and whether the quick
        // re-check before an invitation asks it again.
        virtual bool isDisqualified() const { return false; }
        virtual bool isReevaluable() const { return false; }
        // Score contributors: their grade.
        virtual float score() const { return 0.0f; }
    };

    class RunCondition {
    public:
        virtual ~RunCondition() = default;
        virtual QString identifier() const = 0;
        // True stops the evaluation before any rule runs.
        virtual bool hasFailed() const = 0;
    };

    using Qualifications = QList<std::shared_ptr<const Qualification>>;
    using RunConditions = QList<std::shared_ptr<const RunCondition>>;

    struct EvaluationResult {
        using Classification = AppRatings::Classification;
        QString model = QStringLiteral("v2.2");
        Classification classification = Classification::aborted;
        float summaryScore = 0.0f;
        float threshold = 0.0f;
        // Rule identifier to "Disqualified" or "Pass".
        QMap<QString, QString> disqualifiers;
        // Rule identifier to its score as text.
        QMap<QString, QString> scoreContributors;

        // Five lines: model, classification, summary score with threshold, the two tables.
        QString reportText() const;
    };

    explicit AppRatings(AppRatingsDefaults& record);
    explicit AppRatings(Sources sources);

    // The eleven disqualifiers, then the four score contributors.
    const Qualifications& defaultQualifications() const { return m_defaultQualifications; }
    const RunConditions& defaultRunConditions() const { return m_defaultRunConditions; }

    // Aborted (nothing stored) when a run condition has failed; otherwise failed when a
    // disqualifier vetoes or the summary score misses the threshold, else passed. A finished
    // evaluation stores its date, summary score and verdict in the record of use.
    EvaluationResult evaluate(float threshold, const Qualifications& qualifications,
                              const RunConditions& runConditions);
    // False when a re-evaluable disqualifier among them disqualifies now.
    bool reevaluate(const Qualifications& qualifications) const;

    // The stored evaluation was not disqualified and its score reaches the remote threshold.
    static bool storedEvaluationPassed(const AppRatingsDefaults& record, const RemoteDefaults& remote);

    // The qualifications without those whose identifier is in `disabled`, in their order.
    static Qualifications withoutDisabled(const Qualifications& qualifications, const QStringList& disabled);

    // Piecewise-linear lookup over ascending breakpoints; 0 when the tables are empty or differ
    // in length.
    static float interpolate(float x, const QList<float>& xs, const QList<float>& ys);
    // Whether `date` lies between `days` calendar days before `now` and `now`, both included.
    static bool withinLastDays(int days, const QDateTime& date, const QDateTime& now);
    // The mean truncated toward zero to two decimals: 0.8333 gives 0.83, -0.125 gives -0.12.
    static float summaryScore(float total, int count);
    // The shortest text that reads back as the same float, with a digit after the point.
    static QString scoreText(float value);
    // Library and preference points of the two contributors that count them.
    static int libraryPoints(const LibraryFacts& library);
    static int preferencePoints(const PreferenceFacts& preferences);

private:
    std::shared_ptr<const Sources> m_sources;
    Qualifications m_defaultQualifications;
    RunConditions m_defaultRunConditions;
};
