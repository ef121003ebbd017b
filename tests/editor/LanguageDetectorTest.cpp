/*
 * Checks how LanguageDetector sends source text to a web page and turns the page's messages into a
 * result or an error. The fixture writes small scripts and a mapping to a temporary directory, and
 * the first word of a source picks the page's reply. Each request fills a Waiter, which must have
 * its outcome before error() or result() is read: either the answer came inside the call or wait()
 * ran first. Sources without a keyword come back as hex codes to compare with codesOf. The
 * remaining tests cover result choice and wording, then the installed model.
 */
#include "editor/LanguageDetection/LanguageDetector.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// The web engine's allocator and ours disagree on sized deletes; the engine also needs its
// sandbox off when the tests run as root, and no GPU under a virtual display.
extern "C" __attribute__((weak)) const char* __asan_default_options() {
    // The sanitizer runtime asks for these options at startup. Leak reports are off for the whole
    // test program, not just for the engine.
    return "new_delete_type_mismatch=0:detect_leaks=0";
}

namespace {

// The initializer exists for its side effect: the variables are set during static initialization,
// before a test body can start the web engine.
const bool kWebEngineEnvironment = [] {
    // The last argument 0 keeps a value that is already in the environment, so a caller can
    // override both settings.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    return true;
}();

// A stand-in TensorFlow.js: it records what the bootstrap asked of it.
const char* const kFakeTF = R"JS(
window.tf = {
  enableProdMode: function () { window.prodMode = true; },
  loadGraphModel: function (url) {
    window.modelURL = url;
    var items = {};
    for (var i = 0; i < localStorage.length; i++) {
      var key = localStorage.key(i);
      items[key] = localStorage.getItem(key);
    }
    window.modelItems = JSON.stringify(items);
    return Promise.resolve({});
  }
};
)JS";

// A stand-in guessing script whose answer the source chooses: "PREDICT…[json]" answers those
// predictions, "SILENT" nothing, "TWICE" twice, "BADBODY" a body with a number first; any other
// source comes back as the page saw it, code unit by code unit, in the error text.
const char* const kFakeGuess = R"JS(
function guessLanguage(identifier, source) {
  var post = function (body) { window.webkit.messageHandlers.calloutToNative.postMessage(body); };
  if (typeof model === 'undefined') { post({ identifier: identifier, error: 'no model' }); return; }
  if (source.indexOf('PREDICT') === 0) {
    post({ identifier: identifier, predictions: source.slice(source.indexOf('[')) });
  } else if (source.indexOf('SILENT') === 0) {
  } else if (source.indexOf('TWICE') === 0) {
    post({ identifier: identifier, predictions: '[{"language":"a","confidence":0.9}]' });
    post({ identifier: identifier, predictions: '[{"language":"b","confidence":0.9}]' });
  } else if (source.indexOf('BADBODY') === 0) {
    post({ identifier: identifier, predictions: 5 });
    post([identifier]);
    post({ error: 'no identifier' });
    post({ identifier: identifier, error: 'after' });
  } else {
    var codes = [];
    for (var i = 0; i < source.length; i++) codes.push(source.charCodeAt(i).toString(16));
    post({ identifier: identifier, error: codes.join(',') });
  }
}
)JS";

// Must match the last branch of kFakeGuess: lowercase hex without padding, joined by commas, so
// "ab" gives "61,62". Comparing codes keeps lone surrogates and line separators visible as plain
// ASCII.
QString codesOf(const QString& text) {
    QStringList codes;
    for (QChar c : text)
        codes << QString::number(c.unicode(), 16);
    return codes.join(QLatin1Char(','));
}

// Creates missing parent directories first, since opening a file for writing does not. It returns
// void because ASSERT_TRUE needs that; the file is flushed and closed when it goes out of scope.
void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Collects the answer to one request. The state sits behind shared pointers because Waiter is
// returned by value and the completion may run later: copies and callback all see the same outcome
// and count. A second call would overwrite the outcome, so calls is what reveals a duplicate
// answer.
struct Waiter {
    std::shared_ptr<std::optional<DetectionOutcome>> outcome = std::make_shared<std::optional<DetectionOutcome>>();
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    LanguageDetector::Completion completion() {
        return [outcome = outcome, calls = calls](const DetectionOutcome& o) {
            *outcome = o;
            ++*calls;
        };
    }
    // Returns at once if the completion has already run. A false result means no answer came in
    // time, and then the outcome must not be read.
    bool wait(std::chrono::milliseconds timeout = testsupport::longWait) {
        return testsupport::waitUntil([this] { return outcome->has_value(); }, timeout);
    }
    // Needs an outcome, because the optional is dereferenced unchecked. With one present, exactly
    // one of error() and result() is non-null, so tests use the pointers as conditions.
    const DetectionError* error() const { return std::get_if<DetectionError>(&**outcome); }
    const DetectionResult* result() const { return std::get_if<DetectionResult>(&**outcome); }
};

class LanguageDetectorFake : public ::testing::Test {
protected:
    // The files have to exist before the detector is built on the directory. In the mapping "d"
    // has no lexer name and "zz" is absent, two separate cases that the prediction test relies on.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const QString base = m_dir.filePath(QStringLiteral("Vendors/guesslang/"));
        writeFile(base + QStringLiteral("tf.min.js"), kFakeTF);
        writeFile(base + QStringLiteral("guess.js"), kFakeGuess);
        // Items that would break a script literal if written in as they are.
        writeFile(base + QStringLiteral("local/default.json"),
                  R"({"info": "it's a \\ and\na line", "weight_data": "QUJD+/=="})");
        writeFile(base + QStringLiteral("guesslang_mapping.json"),
                  R"({"a": "ALexer", "b": "BLexer", "c": "CLexer", "d": ""})");
        detector = std::make_unique<LanguageDetector>(m_dir.path());
        // The first request waits for the page to load, which a busy machine can take longer
        // over than the program allows; the tests of the time limit set their own.
        detector->setTimeout(double(testsupport::longWait.count()) / 1000);
    }

    Waiter detect(const QString& source) {
        Waiter waiter;
        detector->detect(source, waiter.completion());
        return waiter;
    }

    // Turns the callback into a return value by waiting for it. The callback owns a share of the
    // slot, so it can still write there if it runs after the wait has given up; in that case the
    // caller gets an invalid QVariant.
    QVariant evaluate(const QString& script) {
        auto value = std::make_shared<std::optional<QVariant>>();
        detector->evaluateForTesting(script, [value](const QVariant& v) { *value = v; });
        testsupport::waitUntil([&] { return value->has_value(); });
        return value->value_or(QVariant());
    }

    // Declared before the detector, so it is destroyed after it and the files outlive their user.
    QTemporaryDir m_dir;
    std::unique_ptr<LanguageDetector> detector;
};

} // namespace

// The limit is 20 characters, counted as a reader sees them. Eighteen letters and a flag are 22
// code units but 19 characters, so they are refused; nineteen letters and the flag make 20 and are
// sent. Nineteen accented letters are 38 code units and still too short.
TEST_F(LanguageDetectorFake, CountsUserPerceivedCharactersForTheMinimum) {
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7"); // one character, four code units
    const struct {
        QString source;
        bool sent;
    } cases[] = {
        {QString(19, u'a'), false},
        {QString(18, u'a') + flag, false},
        {QString(20, u'a'), true},
        {QString(19, u'a') + flag, true},
        {QStringLiteral("e\u0301").repeated(19), false}, // combining accents join their letters
    };
    for (const auto& c : cases) {
        Waiter waiter = detect(c.source);
        if (!c.sent) {
            // Answered inside the call, nothing kept.
            ASSERT_TRUE(waiter.outcome->has_value()) << c.source.toStdString();
            EXPECT_EQ(waiter.error()->code, DetectionError::inputTooShort);
            EXPECT_EQ(detector->waitingRequestCount(), 0);
            continue;
        }
        // A source that is long enough is not answered inside the call; it counts as waiting until
        // the page replies.
        EXPECT_FALSE(waiter.outcome->has_value());
        EXPECT_EQ(detector->waitingRequestCount(), 1);
        ASSERT_TRUE(waiter.wait());
        ASSERT_TRUE(waiter.error());
        // The echo travels in the page's error field, so predictionFailed is the expected outcome
        // here and its payload shows what the page received.
        EXPECT_EQ(waiter.error()->code, DetectionError::predictionFailed);
        EXPECT_EQ(waiter.error()->payload, codesOf(c.source));
        EXPECT_EQ(detector->waitingRequestCount(), 0);
    }
}

// The cut counts characters too. In the last case 49,999 letters plus the flag are 50,000
// characters in 50,003 code units: the flag must survive whole and only the "y" is dropped. A cut
// at 50,000 code units would split the flag.
TEST_F(LanguageDetectorFake, SendsTheFirstFiftyThousandCharactersExactly) {
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    const struct {
        QString source;
        QString sent;
    } cases[] = {
        {QString(50001, u'x'), QString(50000, u'x')},
        {QString(50000, u'x'), QString(50000, u'x')},
        {QString(49999, u'x') + flag + QStringLiteral("y"), QString(49999, u'x') + flag},
    };
    for (const auto& c : cases) {
        Waiter waiter = detect(c.source);
        ASSERT_TRUE(waiter.wait());
        ASSERT_TRUE(waiter.error());
        EXPECT_EQ(waiter.error()->payload, codesOf(c.sent));
    }
}

// None of these sources starts with a keyword of the fake script, so each is echoed. They mix
// quotes, backslashes, line breaks, script and template syntax and lone surrogates, which would
// change or end a script literal if they were not escaped.
TEST_F(LanguageDetectorFake, SourcesReachThePageUnchanged) {
    const QString sources[] = {
        QStringLiteral("print(\"quoted\") + 'single' and \\ backslash \\\\ two"),
        QStringLiteral("line one\nline two\r\nline three\ttab\u2028separator"),
        QStringLiteral("\"); alert(1); (\" </script> ${x} `tpl`"),
        QStringLiteral("a lone surrogate here: ") + QChar(0xD800) + QStringLiteral(" and ") + QChar(0xDFFF),
    };
    for (const QString& source : sources) {
        Waiter waiter = detect(source);
        ASSERT_TRUE(waiter.wait());
        ASSERT_TRUE(waiter.error());
        EXPECT_EQ(waiter.error()->payload, codesOf(source)) << source.toStdString();
    }
}

TEST_F(LanguageDetectorFake, BootstrapStoresTheModelItemsIntactBeforeLoadingIt) {
    Waiter waiter = detect(QStringLiteral("the first request waits for the page"));
    ASSERT_TRUE(waiter.wait());
    ASSERT_TRUE(waiter.error());
    // The fake script reports "no model" when the page has no model variable, so any other payload
    // shows that the request ran after the bootstrap had set it.
    EXPECT_NE(waiter.error()->payload, QStringLiteral("no model"));
    EXPECT_TRUE(evaluate(QStringLiteral("window.prodMode === true")).toBool());
    EXPECT_EQ(evaluate(QStringLiteral("window.modelURL")).toString(), QStringLiteral("localstorage://default_model"));
    // The fake loadGraphModel copied the storage at the moment it was called, so these items were
    // already stored when loading began.
    const QJsonObject items =
        QJsonDocument::fromJson(evaluate(QStringLiteral("window.modelItems")).toString().toUtf8()).object();
    // Each key is the model's prefix plus the name used in default.json. The JSON escapes there
    // decode to one backslash and a real newline, and both must arrive unchanged.
    EXPECT_EQ(items.value(QStringLiteral("tensorflowjs_models/default_model/info")).toString(),
              QStringLiteral("it's a \\ and\na line"));
    EXPECT_EQ(items.value(QStringLiteral("tensorflowjs_models/default_model/weight_data")).toString(),
              QStringLiteral("QUJD+/=="));
    // Nothing besides the two items of default.json may be in the storage.
    EXPECT_EQ(items.size(), 2);
}

TEST_F(LanguageDetectorFake, MapsSortsAndRejectsPredictions) {
    // In the first case b and c tie at 0.5 and keep their order, ahead of a at 0.2. In the second,
    // d and zz have the higher confidence but no lexer, so a wins with 0.1, and its extra key is
    // ignored. If nothing is left after mapping the error is noPredictions; a missing or
    // non-numeric confidence is decodeFailed.
    const struct {
        const char* predictions;
        QStringList languages; // empty: an error
        DetectionError::Code error;
    } cases[] = {
        {R"([{"language":"a","confidence":0.2},{"language":"b","confidence":0.5},{"language":"c","confidence":0.5}])",
         {"BLexer", "CLexer", "ALexer"}, {}},
        {R"([{"language":"d","confidence":0.9},{"language":"zz","confidence":0.8},{"language":"a","confidence":0.1,"extra":1}])",
         {"ALexer"}, {}},
        {"[]", {}, DetectionError::noPredictions},
        {R"([{"language":"d","confidence":0.9},{"language":"zz","confidence":0.8}])", {}, DetectionError::noPredictions},
        {R"([{"language":"a"}])", {}, DetectionError::decodeFailed},
        {R"([{"language":"a","confidence":"high"}])", {}, DetectionError::decodeFailed},
        {R"({"language":"a","confidence":0.5} padding)", {}, DetectionError::decodeFailed},
    };
    for (const auto& c : cases) {
        // The prefix alone has 22 characters, which lifts even "[]" over the minimum. The page
        // answers with the text from the first "[" on; the last case has none, so slice(-1) sends
        // just its final "g", which is not JSON.
        Waiter waiter = detect(QStringLiteral("PREDICT, long enough: ") + QString::fromUtf8(c.predictions));
        ASSERT_TRUE(waiter.wait());
        if (c.languages.isEmpty()) {
            ASSERT_TRUE(waiter.error()) << c.predictions;
            EXPECT_EQ(waiter.error()->code, c.error) << c.predictions;
            continue;
        }
        // The message after << is evaluated only on failure, when there is no result and error()
        // is therefore not null.
        ASSERT_TRUE(waiter.result()) << waiter.error()->description().toStdString();
        QStringList languages;
        for (const Prediction& p : waiter.result()->predictions)
            languages << p.language;
        EXPECT_EQ(languages, c.languages);
        // The top-level language must be the first of the sorted predictions.
        EXPECT_EQ(waiter.result()->language, c.languages.first());
    }
}

TEST_F(LanguageDetectorFake, AnAnswerAtFiveSecondsCountsAndOneLaterTimesOut) {
    detector->setTimeout(5.0); // the program's limit
    double clock = 100;
    // The detector reads the variable through the reference, so the test moves time by assigning
    // to it.
    detector->setClock([&clock] { return clock; });
    const struct {
        double elapsed;
        bool accepted;
    } cases[] = {{5.0, true}, {5.01, false}};
    for (const auto& c : cases) {
        // Each request starts at 100. An answer at 105 has taken exactly the 5 seconds allowed and
        // counts; one at 105.01 is too late.
        clock = 100;
        Waiter waiter = detect(QStringLiteral(R"(PREDICT [{"language":"a","confidence":1}])"));
        clock = 100 + c.elapsed; // the answer arrives later than this line
        ASSERT_TRUE(waiter.wait());
        EXPECT_EQ(waiter.result() != nullptr, c.accepted) << c.elapsed;
        // The duration comes from the injected clock as well, so it is exact however long the page
        // really took.
        if (c.accepted)
            EXPECT_DOUBLE_EQ(waiter.result()->duration, 5.0);
        else
            EXPECT_EQ(waiter.error()->code, DetectionError::timedOut);
        EXPECT_EQ(detector->waitingRequestCount(), 0);
    }
}

TEST_F(LanguageDetectorFake, ARequestWithoutAnswerEndsWithTimedOut) {
    // Short, to keep the test quick. The outcome is the same whether or not the page finishes
    // loading in that time, as this source gets no reply.
    detector->setTimeout(0.3);
    Waiter waiter = detect(QStringLiteral("SILENT: the page never answers this"));
    ASSERT_TRUE(waiter.wait());
    EXPECT_EQ(waiter.error()->code, DetectionError::timedOut);
    EXPECT_EQ(detector->waitingRequestCount(), 0);
    // Keeps the event loop running after the timeout, so that a second completion would show up in
    // the count.
    testsupport::processEvents(std::chrono::milliseconds(200));
    EXPECT_EQ(*waiter.calls, 1);
}

TEST_F(LanguageDetectorFake, EachRequestIsAnsweredOnceAndBadMessagesAreDropped) {
    Waiter twice = detect(QStringLiteral("TWICE the page answers two times"));
    ASSERT_TRUE(twice.wait());
    // Gives the page's second message time to arrive. It names "b", so ALexer together with a
    // count of 1 shows that the first answer won and the second was ignored.
    testsupport::processEvents(std::chrono::milliseconds(300));
    EXPECT_EQ(*twice.calls, 1);
    ASSERT_TRUE(twice.result());
    EXPECT_EQ(twice.result()->language, QStringLiteral("ALexer"));

    // A number where a string belongs, an array and a body without identifier are dropped; the
    // request still gets the good answer after them.
    Waiter bad = detect(QStringLiteral("BADBODY messages that are not dictionaries of strings"));
    ASSERT_TRUE(bad.wait());
    ASSERT_TRUE(bad.error());
    EXPECT_EQ(bad.error()->code, DetectionError::predictionFailed);
    // "after" is the text of the page's fourth message, so the three before it did not end the
    // request.
    EXPECT_EQ(bad.error()->payload, QStringLiteral("after"));

    // Messages for nobody change nothing.
    detector->didReceiveScriptMessage(LanguageDetector::messageHandlerName,
                                      QVariantMap{{QStringLiteral("identifier"), QStringLiteral("NOBODY")},
                                                  {QStringLiteral("error"), QStringLiteral("x")}});
    detector->didReceiveScriptMessage(LanguageDetector::messageHandlerName,
                                      QVariantMap{{QStringLiteral("identifier"), QStringLiteral("NOBODY")}});
    EXPECT_EQ(detector->waitingRequestCount(), 0);
}

TEST_F(LanguageDetectorFake, ThePageNeitherNavigatesNorReachesOtherFiles) {
    // The answer shows that the page has loaded, so the address read next is the one it must keep.
    Waiter first = detect(QStringLiteral("the page is ready after this answer"));
    ASSERT_TRUE(first.wait());
    const QString before = evaluate(QStringLiteral("location.href")).toString();
    // The trailing 1 gives each script a plain number as its value, in place of the assigned
    // address or a promise.
    evaluate(QStringLiteral("location.href = 'https://example.com/'; 1"));
    evaluate(QStringLiteral("window.fetched = 'pending'; fetch('file:///etc/hostname').then("
                            "function () { window.fetched = 'read'; }, function () { window.fetched = 'blocked'; }); 1"));
    // fetch settles later, so the flag is polled until it leaves "pending". Either handler changes
    // it, which tells a refused read from one that never finished.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return evaluate(QStringLiteral("window.fetched")).toString() != QLatin1String("pending"); }));
    EXPECT_EQ(evaluate(QStringLiteral("window.fetched")).toString(), QStringLiteral("blocked"));
    // A navigation would also start later; without this pause the address could look unchanged
    // simply because nothing had happened yet.
    testsupport::processEvents(std::chrono::milliseconds(300));
    EXPECT_EQ(evaluate(QStringLiteral("location.href")).toString(), before);
    // The refused attempts must leave the page able to answer a normal request.
    Waiter after = detect(QStringLiteral("PREDICT [{\"language\":\"b\",\"confidence\":0.9}]"));
    ASSERT_TRUE(after.wait());
    ASSERT_TRUE(after.result());
}

// The length check needs no page, so a short source is answered inside the call. A longer one
// waits for a page that does not become ready and ends at the time limit, lowered here from the
// default 5 seconds to 0.2.
TEST(LanguageDetector, WithoutSharedSupportOnlyShortSourcesAreAnswered) {
    LanguageDetector detector{QString()};
    EXPECT_DOUBLE_EQ(detector.timeout(), 5.0);
    detector.setTimeout(0.2);
    Waiter shortSource;
    detector.detect(QStringLiteral("short"), shortSource.completion());
    ASSERT_TRUE(shortSource.outcome->has_value());
    EXPECT_EQ(shortSource.error()->code, DetectionError::inputTooShort);
    Waiter longSource;
    detector.detect(QStringLiteral("long enough to be sent to the page"), longSource.completion());
    EXPECT_FALSE(detector.isReady());
    ASSERT_TRUE(longSource.wait());
    EXPECT_EQ(longSource.error()->code, DetectionError::timedOut);
}

TEST(DetectionResult, PreferredLanguageTakesTheActiveRunnerUpOnlyWhenUnsure) {
    // Builds a result with TopLexer at the given confidence and, for a count of 2, SecondLexer at
    // 0.2 behind it.
    const auto result = [](double confidence, int count) {
        DetectionResult r{QStringLiteral("TopLexer"), confidence, 0, {{QStringLiteral("TopLexer"), confidence}}};
        if (count > 1)
            r.predictions.append({QStringLiteral("SecondLexer"), 0.2});
        return r;
    };
    // The runner-up is taken when the confidence is below 0.7, the top language is not active and
    // the runner-up is. So 0.69 can switch to SecondLexer while exactly 0.7 keeps TopLexer, as
    // does a result with a single prediction, however unsure.
    const struct {
        double confidence;
        int count;
        QStringList active;
        const char* expected;
    } cases[] = {
        {0.69, 2, {"SecondLexer"}, "SecondLexer"},
        {0.69, 2, {"TopLexer", "SecondLexer"}, "TopLexer"},
        {0.69, 2, {"OtherLexer"}, "TopLexer"},
        {0.7, 2, {"SecondLexer"}, "TopLexer"},
        {0.5, 1, {"SecondLexer"}, "TopLexer"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(result(c.confidence, c.count).preferredLanguage(c.active), QString::fromLatin1(c.expected))
            << c.confidence << " " << c.count;
}

TEST(DetectionResult, DescriptionListsFivePredictionsAndWholeMilliseconds) {
    // Confidences print as percentages with four decimals, so 0.015 becomes 1.5000%. The duration
    // is in seconds: 0.3125 is 312.5 ms and is expected as 312, not 313.
    DetectionResult two{QStringLiteral("PythonLexer"), 0.971234, 0.3125,
                        {{QStringLiteral("PythonLexer"), 0.971234}, {QStringLiteral("PhpLexer"), 0.015}}};
    EXPECT_EQ(two.description(),
              QStringLiteral("[Legacy] Predictions: [PythonLexer - 97.1234%, PhpLexer - 1.5000%] Generated in 312ms."));
    DetectionResult seven{QStringLiteral("L0"), 0.3, 1.0, {}};
    for (int i = 0; i < 7; ++i)
        seven.predictions.append({QStringLiteral("L%1").arg(i), 0.1});
    // Each listed prediction has one " - " between name and percentage, so counting them counts
    // the entries. Of L0 to L6, the list must end with L4.
    EXPECT_EQ(seven.description().count(QStringLiteral(" - ")), 5);
    EXPECT_TRUE(seven.description().contains(QStringLiteral("L4 - ")));
    EXPECT_FALSE(seven.description().contains(QStringLiteral("L5 - ")));
    // An error prints its code's name, followed by the payload in parentheses when it has one.
    const DetectionError failed{DetectionError::predictionFailed, QStringLiteral("boom")};
    EXPECT_EQ(failed.description(), QStringLiteral("predictionFailed(boom)"));
    const DetectionError late{DetectionError::timedOut, QString()};
    EXPECT_EQ(late.description(), QStringLiteral("timedOut"));
}

// ---- The real model, as the build installs it ----

TEST(LanguageDetectorModel, EveryMappingValueIsAKnownLexerOrEmpty) {
    QFile languagesFile(QStringLiteral(QUILLERY_SOURCE_DIR "/resources/Languages.json"));
    ASSERT_TRUE(languagesFile.open(QIODevice::ReadOnly));
    // Collects the identifiers from the language list, so a mapping value that names no listed
    // language fails below with its key in the message.
    QSet<QString> known;
    for (const QJsonValue& language : QJsonDocument::fromJson(languagesFile.readAll()).array())
        known.insert(language.toObject().value(QStringLiteral("identifier")).toString());
    LanguageDetector detector{QStringLiteral(QUILLERY_SHARE_BUILD_DIR)};
    // The mapping is available right after construction; no request or page load is needed.
    const QHash<QString, QString>& mapping = detector.mapping();
    // Pins the number of entries, so a mapping that loads only in part does not pass the loop
    // below unnoticed. Adding or removing an entry means changing this number.
    EXPECT_EQ(mapping.size(), 54);
    for (auto it = mapping.begin(); it != mapping.end(); ++it)
        EXPECT_TRUE(it.value().isEmpty() || known.contains(it.value())) << it.key().toStdString();
}

TEST(LanguageDetectorModel, NamesPythonJSONAndCSources) {
    LanguageDetector detector{QStringLiteral(QUILLERY_SHARE_BUILD_DIR)};
    // Loading the model in a sanitizer build takes longer than the program allows.
    detector.setTimeout(double(testsupport::longWait.count()) / 1000);
    // Expected names are lexer identifiers, that is, the model's answer after mapping. Only the
    // top language is compared, because confidences are not fixed here.
    const struct {
        const char* source;
        const char* language;
    } cases[] = {
        {"import os\nimport sys\n\n\ndef main(argv):\n    for name in os.listdir(argv[1]):\n"
         "        if name.endswith('.py'):\n            print(name)\n    return 0\n\n\n"
         "if __name__ == '__main__':\n    sys.exit(main(sys.argv))\n",
         "PythonLexer"},
        {"{\n  \"name\": \"quillery\",\n  \"version\": \"1.0.0\",\n  \"dependencies\": {\n"
         "    \"left-pad\": \"^1.3.0\",\n    \"lodash\": \"^4.17.21\"\n  },\n  \"private\": true,\n"
         "  \"files\": [\"index.js\", \"lib/\"]\n}\n",
         "JsonLexer"},
        {"#include <stdio.h>\n#include <stdlib.h>\n\nint main(int argc, char **argv)\n{\n"
         "    int i;\n    for (i = 0; i < argc; i++) {\n        printf(\"%s\\n\", argv[i]);\n    }\n"
         "    char *buffer = malloc(64);\n    free(buffer);\n    return EXIT_SUCCESS;\n}\n",
         "CLexer"},
    };
    for (const auto& c : cases) {
        Waiter waiter;
        detector.detect(QString::fromUtf8(c.source), waiter.completion());
        ASSERT_TRUE(waiter.wait());
        ASSERT_TRUE(waiter.result()) << waiter.error()->description().toStdString();
        // On a mismatch the message lists the leading predictions with their confidences.
        EXPECT_EQ(waiter.result()->language, QString::fromLatin1(c.language)) << waiter.result()->description().toStdString();
    }
}
