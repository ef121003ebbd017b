#pragma once

#include "QuilleryKit/UI/QYWKScriptMessageHandler.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

// One guess of the model: a language (the model's name, or once mapped a lexer name) and how sure
// the model is of it.
struct Prediction {
    QString language;
    double confidence = 0;

    // From {"language": string, "confidence": number}; other keys are ignored. Nothing when a key
    // is missing or has the wrong type.
    static std::optional<Prediction> fromJSON(const QVariant& object);
};

// A finished detection: the best language and every kept prediction, highest confidence first.
struct DetectionResult {
    QString language;
    double confidence = 0;
    double duration = 0; // seconds from the request to the answer
    QList<Prediction> predictions;

    // The language to apply: the top prediction, or the runner-up when the top is unsure (below
    // 0.7), not among the user's active languages and the runner-up is.
    QString preferredLanguage() const;
    QString preferredLanguage(const QStringList& activeLanguageIdentifiers) const;
    // "[Legacy] Predictions: [PythonLexer - 97.1234%, …] Generated in 312ms."
    QString description() const;
};

// Why a detection gave no result. Payload: the page's error text (predictionFailed) or the decoding
// error (decodeFailed).
struct DetectionError {
    enum Code { predictionFailed, decodeFailed, inputTooShort, invalidCalloutMessage, encodeFailed, noPredictions, timedOut };
    Code code = predictionFailed;
    QString payload;

    // The case name, followed by the payload in parentheses for the first two cases.
    QString description() const;
};

using DetectionOutcome = std::variant<DetectionResult, DetectionError>;

// Guesses the language of a source text with a trained classification model that runs in a
// hidden web page: TensorFlow.js and our guessing script are injected into an empty page, the
// model is copied into the page's local storage (an off-the-record profile, so nothing survives
// the process) and each request is one call of the page's guessLanguage(identifier, source),
// answered by a message to "calloutToNative".
//
// Requests made before the page has loaded wait in order and run once it has. Every request is
// answered once: by the page's message, or after `timeout` seconds with timedOut when no answer
// came. Main thread only.
class LanguageDetector : public QObject, public QYWKScriptMessageHandlerDelegate {
    Q_OBJECT
public:
    using Completion = std::function<void(const DetectionOutcome&)>;

    static constexpr int minContentSize = 20;
    static constexpr int maxContentSize = 50000;
    static inline const QString localStorageId = QStringLiteral("default_model");
    static inline const QString messageHandlerName = QStringLiteral("calloutToNative");

    // The program's detector, made on first use (in the shared-support folder's Vendors/guesslang)
    // and kept until the program quits.
    static LanguageDetector& shared();

    // A detector over <sharedSupportDirectory>/Vendors/guesslang; an empty directory gives a
    // detector without a page, which answers only inputTooShort.
    explicit LanguageDetector(const QString& sharedSupportDirectory, QObject* parent = nullptr);
    ~LanguageDetector() override;

    void detect(const QString& source, Completion completion);

    // ---- Seams (tests, benchmarks) ----
    // The clock in seconds that times requests; a steady clock unless replaced.
    void setClock(std::function<double()> clock);
    double timeout() const { return m_timeout; }
    void setTimeout(double seconds) { m_timeout = seconds; }
    // The page has loaded and the queued work runs.
    bool isReady() const { return !m_isQueueSuspended; }
    qsizetype waitingRequestCount() const { return m_callbacks.size(); }
    QStringList waitingIdentifiers() const { return m_callbacks.keys(); }
    // The mapping from the model's language names to lexer names (read on first use).
    const QHash<QString, QString>& mapping();
    // Evaluates a script in the page and hands its value to `result` (tests).
    void evaluateForTesting(const QString& script, std::function<void(const QVariant&)> result);

    // The first `maximum` user-perceived characters of a text (grapheme clusters).
    static QString prefixOfGraphemes(const QString& text, qsizetype maximum);
    static qsizetype graphemeCount(const QString& text, qsizetype stopAt = -1);
    // The script that stores one model item in the page's local storage.
    static QString localStorageScript(const QString& key, const QString& value);

    // ---- Page callbacks ----
    void webViewDidFinish(bool ok);
    void didReceiveScriptMessage(const QString& name, const QVariant& body) override;
    void executeAsync(const QString& script);

signals:
    void readyChanged();

private:
    void enqueue(std::function<void()> block);
    void loadModelToLocalStorage();
    void handlePredictions(const QString& predictions, double startTime, const Completion& callback);
    void requestTimedOut(const QString& identifier);
    double now() const;

    struct Page;
    std::unique_ptr<Page> m_page;
    QString m_baseDirectory;
    double m_timeout = 5.0;
    bool m_isQueueSuspended = true;
    QList<std::function<void()>> m_queue;
    QHash<QString, Completion> m_callbacks;
    QHash<QString, double> m_startTimes;
    std::optional<QHash<QString, QString>> m_mapping;
    std::function<double()> m_clock;
};
