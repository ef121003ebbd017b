/*
 * Guesses the language of a text by running a JavaScript model in a hidden web page. The
 * constructor builds the page, and work waits in a queue until its first load finishes; the block
 * that loads the model is queued first, so detections come after it. detect() files the completion
 * and a start time under a new identifier, and the page's answer carries that identifier back over
 * the web channel. Whichever comes first, the answer or the time limit, takes the completion out
 * of the table, so it is called once. Predictions are mapped to the editor's language identifiers
 * and sorted before the caller gets them.
 */
#include "editor/LanguageDetection/LanguageDetector.h"

#include "QuilleryKit/AppShell/SharedSupport.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/Formatters/JavaScriptBasedCodeFormatter.h"
#include "platform/foundation/ProcessEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Makes window.webkit.messageHandlers.calloutToNative.postMessage reach the native handler over
// the web channel; messages posted before the channel is up wait for it.
const char* const kMessageShim = R"JS(
(function () {
  var waiting = [];
  var handler = null;
  var post = function (body) {
    if (handler) handler.postMessage(body); else waiting.push(body);
  };
  window.webkit = Object.freeze({ messageHandlers: Object.freeze({
    calloutToNative: Object.freeze({ postMessage: post }) }) });
  var connect = function () {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      setTimeout(connect, 5);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      handler = channel.objects.calloutToNative;
      waiting.splice(0).forEach(function (body) { handler.postMessage(body); });
    });
  };
  connect();
})();
)JS";

// The page may load its own files and in-memory data, nothing else: no network, no other file.
class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    // cleanPath drops a trailing slash and one is then added, so the prefix test matches whole
    // directory names: a base of /a/guess lets /a/guess/x.js through but not /a/guess2/x.js.
    explicit LocalOnlyInterceptor(const QString& baseDirectory, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), m_base(QDir::cleanPath(baseDirectory) + QLatin1Char('/')) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        bool allowed = scheme == QLatin1String("data") || scheme == QLatin1String("qrc") ||
                       scheme == QLatin1String("blob");
        // Cleaning the path resolves its ".." steps before the comparison, so /a/guess/../b is
        // judged as /a/b. The second test admits the base directory itself, whose clean path has
        // no slash at the end and so fails the prefix test.
        if (scheme == QLatin1String("file"))
            allowed = QDir::cleanPath(url.toLocalFile()).startsWith(m_base) ||
                      QDir::cleanPath(url.toLocalFile()) + QLatin1Char('/') == m_base;
        if (!allowed) {
            QY_LOG(warning, editor, QStringLiteral("LanguageDetector blocked a request to ") + url.toString());
            info.block(true);
        }
    }

private:
    QString m_base;
};

// The hidden page: it loads its one empty document and then never navigates again.
class DetectorPage : public QWebEnginePage {
public:
    DetectorPage(QWebEngineProfile* profile, const QUrl& baseURL, QObject* parent)
        : QWebEnginePage(profile, parent), m_baseURL(baseURL) {
        // The flag is set whether or not the load succeeded. From then on acceptNavigationRequest
        // refuses whatever it is asked, so the scripts and the model stay in the one document they
        // were put into.
        connect(this, &QWebEnginePage::loadFinished, this, [this] { m_loaded = true; });
    }

protected:
    // The web engine turns setHtml into a navigation to a data: address, which is why that scheme
    // is accepted beside the base address.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        // Only the document we load ourselves, before it has loaded.
        if (!m_loaded && isMainFrame && (url.scheme() == QLatin1String("data") || url == m_baseURL))
            return true;
        QY_LOG(warning, editor, QStringLiteral("LanguageDetector refused a navigation to ") + url.toString());
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        // Script errors reach us as console errors; a page promise cannot be handed back and is
        // not an error of ours.
        if (level == ErrorMessageLevel)
            QY_LOG(error, editor,
                   QStringLiteral("LanguageDetector evaluateJavaScript: %1 (%2:%3)").arg(message, source).arg(line));
        else
            QY_LOG(verbose, editor, QStringLiteral("LanguageDetector page: ") + message);
    }

private:
    QUrl m_baseURL;
    bool m_loaded = false;
};

// An empty file gives empty text with ok set to true, so callers must look at ok and not at the
// text to tell a failure.
QString readText(const QString& path, bool* ok) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *ok = false;
        return {};
    }
    *ok = true;
    return QString::fromUtf8(file.readAll());
}

// A map from string to string, or nothing with the reason.
std::optional<QHash<QString, QString>> readStringMap(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString() + QStringLiteral(": ") + path;
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A parse failure leaves a null document, which is not an object either, so both cases end
    // here and parseError tells them apart.
    if (!doc.isObject()) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                              : QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    QHash<QString, QString> map;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One value of another type rejects the whole map; callers get a complete map or none.
        if (!it.value().isString()) {
            *error = QStringLiteral("the value of %1 is not a string").arg(it.key());
            return std::nullopt;
        }
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

// Chromium slows the timers and the work of pages it thinks are in the background, and a page
// without a view is always in the background there: a detection then takes seconds. The switches
// are read once, when the web engine starts, so they are added before the first page of the
// process is made (a web engine already started by another page keeps its own).
void allowBackgroundPagesToRunAtFullSpeed() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Switches already in the variable are kept and only the absent ones are appended, with a
    // space between them. An empty variable starts with the first switch and no leading space, and
    // "--foo" becomes "--foo --disable-background-timer-throttling" and so on.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char* flag : {"--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                             "--disable-backgrounding-occluded-windows"})
        if (!flags.contains(flag))
            flags += QByteArray(flags.isEmpty() ? "" : " ") + flag;
    platform::setEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

// The shortest decimal form that reads back as the same double.
QString shortest(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// ===== Values =====

std::optional<Prediction> Prediction::fromJSON(const QVariant& object) {
    if (object.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = object.toMap();
    const QVariant language = map.value(QStringLiteral("language"));
    const QVariant confidence = map.value(QStringLiteral("confidence"));
    if (language.typeId() != QMetaType::QString)
        return std::nullopt;
    if (confidence.typeId() != QMetaType::Double && confidence.typeId() != QMetaType::LongLong &&
        confidence.typeId() != QMetaType::Int)
        return std::nullopt;
    return Prediction{language.toString(), confidence.toDouble()};
}

QString DetectionResult::preferredLanguage() const {
    return preferredLanguage(QYUserDefaults::standardUserDefaults().activeLanguageIdentifiers());
}

// Prefers the runner-up when the model is unsure and only the runner-up is a language the user has
// active. With c at 0.5, cpp at 0.3 and only cpp active, the answer is cpp; with c at 0.7 or more
// it stays c. Third and later predictions are not looked at. The list must be sorted by falling
// confidence, as handlePredictions leaves it.
QString DetectionResult::preferredLanguage(const QStringList& active) const {
    if (confidence < 0.7 && predictions.size() >= 2) {
        const QString& runnerUp = predictions.at(1).language;
        if (!active.contains(language) && active.contains(runnerUp))
            return runnerUp;
    }
    return language;
}

// Lists at most five predictions. A confidence of 0.5 prints as 50.0000%, and the duration, held
// in seconds, is cut to whole milliseconds: 0.0129 prints as 12ms.
QString DetectionResult::description() const {
    QStringList parts;
    for (qsizetype i = 0; i < std::min<qsizetype>(5, predictions.size()); ++i)
        parts << QStringLiteral("%1 - %2%").arg(predictions.at(i).language)
                     .arg(predictions.at(i).confidence * 100, 0, 'f', 4);
    return QStringLiteral("[Legacy] Predictions: [") + parts.join(QStringLiteral(", ")) +
           QStringLiteral("] Generated in ") + QString::number(qint64(duration * 1000)) + QStringLiteral("ms.");
}

QString DetectionError::description() const {
    // The array is indexed by the error code, so its order must follow the order of the enum's
    // values; a new code needs its name at the same place.
    static const char* const names[] = {"predictionFailed", "decodeFailed",   "inputTooShort", "invalidCalloutMessage",
                                        "encodeFailed",     "noPredictions", "timedOut"};
    const QString name = QString::fromLatin1(names[code]);
    if (code == predictionFailed || code == decodeFailed)
        return name + QStringLiteral("(") + payload + QStringLiteral(")");
    return name;
}

// ===== The detector =====

struct LanguageDetector::Page {
    QWebEngineProfile* profile = nullptr;
    DetectorPage* page = nullptr;
    QWebChannel* channel = nullptr;
    QYWKScriptMessageHandler* handler = nullptr;

    // These are plain owning pointers, so the order is spelled out here: the channel outlives the
    // page that talks through it, and the handler outlives the channel it is registered on.
    // Pointers that were not set yet are null, which delete ignores.
    ~Page() {
        // The page must go before its profile.
        delete page;
        delete channel;
        delete handler;
        delete profile;
    }
};

LanguageDetector& LanguageDetector::shared() {
    // The detector is never deleted, so no destructor of it runs during static destruction, when
    // the application object may be gone. Only its page is dropped at quit; after that
    // executeAsync does nothing.
    static LanguageDetector* detector = [] {
        const QString support = SharedSupport::directory();
        // Without the support directory the detector is made with an empty path and has no page.
        // It still takes requests, and those long enough to be queued end with timedOut.
        auto* made = new LanguageDetector(QDir(support).exists() ? support : QString());
        // The page and its profile go before the web engine shuts down with the application.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, made, [made] { made->m_page.reset(); });
        return made;
    }();
    return *detector;
}

LanguageDetector::LanguageDetector(const QString& sharedSupportDirectory, QObject* parent) : QObject(parent) {
    QElapsedTimer steady;
    steady.start();
    // The default clock gives seconds since construction from a monotonic timer, so a change of
    // the system time neither expires a request nor prolongs it. The timer is copied into the
    // function and needs no member of its own.
    m_clock = [steady] { return double(steady.nsecsElapsed()) / 1e9; };
    if (sharedSupportDirectory.isEmpty())
        return; // no page: the queue never runs

    m_baseDirectory = QDir(sharedSupportDirectory).filePath(QStringLiteral("Vendors/guesslang"));
    allowBackgroundPagesToRunAtFullSpeed();
    m_page = std::make_unique<Page>();
    m_page->profile = new QWebEngineProfile(); // no storage name: off the record
    m_page->profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_page->profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // The interceptor is a child of the profile and goes away with it.
    m_page->profile->setUrlRequestInterceptor(new LocalOnlyInterceptor(m_baseDirectory, m_page->profile));
    const QUrl baseURL = QUrl::fromLocalFile(m_baseDirectory + QLatin1Char('/'));
    m_page->page = new DetectorPage(m_page->profile, baseURL, nullptr);
    // A page without a view counts as hidden, and hidden pages have their timers slowed to once a
    // second, which stretches a detection to seconds: this page is a worker, not a background tab.
    m_page->page->setVisible(true);
    QWebEngineSettings* settings = m_page->page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // The model is handed to TensorFlow.js through localStorage, so this must stay on. The profile
    // keeps nothing on disk, which is why the model is stored again for each new page.
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);

    // Scripts go into the main world, the one executeAsync uses, so the functions they define can
    // be called from there. They must be inserted before setHtml, because they are injected as the
    // document is created.
    auto addScript = [this](const QString& name, const QString& source) {
        QWebEngineScript script;
        script.setName(name);
        script.setSourceCode(source);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        m_page->page->scripts().insert(script);
    };
    bool ok = false;
    const QString channelScript = readText(QStringLiteral(":/qtwebchannel/qwebchannel.js"), &ok);
    // The shim constructs a QWebChannel, which the first script defines, so the two go in together
    // or not at all.
    if (ok) {
        addScript(QStringLiteral("qwebchannel.js"), channelScript);
        addScript(QStringLiteral("calloutToNative"), QString::fromUtf8(kMessageShim));
    } else {
        QY_LOG(error, editor, QStringLiteral("Failed to load dependency at qrc:/qtwebchannel/qwebchannel.js"));
    }
    for (const QString& name : {QStringLiteral("tf.min.js"), QStringLiteral("guess.js")}) {
        const QString path = QDir(m_baseDirectory).filePath(name);
        // A file that cannot be read is logged and passed over. The page still loads and the queue
        // still opens, and requests that the page cannot answer end by the time limit.
        const QString source = readText(path, &ok);
        if (ok)
            addScript(name, source);
        else
            QY_LOG(error, editor, QStringLiteral("Failed to load dependency at ") + QUrl::fromLocalFile(path).toString());
    }

    m_page->handler = new QYWKScriptMessageHandler(this, messageHandlerName);
    m_page->channel = new QWebChannel();
    // The shim looks the handler up as channel.objects.calloutToNative, so messageHandlerName has
    // to be that same word. The channel is set on the main world below because the shim waits
    // there for qt.webChannelTransport.
    m_page->channel->registerObject(messageHandlerName, m_page->handler);
    m_page->page->setWebChannel(m_page->channel, QWebEngineScript::MainWorld);
    connect(m_page->page, &QWebEnginePage::loadFinished, this, &LanguageDetector::webViewDidFinish);
    // Loading starts last, when the scripts, the channel and the loadFinished connection are in
    // place. The base address gives the empty document a file origin; a bare data: document has no
    // localStorage.
    m_page->page->setHtml(QString(), baseURL);

    // The first block in the queue, so detections find the model's set-up already sent. The
    // storage entries are written before loadGraphModel reads them. The variable is declared at
    // the top level, where later scripts can see it, and it holds a promise, since loadGraphModel
    // is asynchronous.
    enqueue([this] {
        loadModelToLocalStorage();
        executeAsync(QStringLiteral("tf.enableProdMode();"));
        executeAsync(QStringLiteral("let model = tf.loadGraphModel('localstorage://") + localStorageId +
                     QStringLiteral("');"));
    });
}

// Defined here, where Page is a complete type, as the smart pointer that owns it requires.
LanguageDetector::~LanguageDetector() = default;

// The clock must count in seconds, like m_timeout. Start times already filed were read from the
// previous clock, so change it before any request is waiting.
void LanguageDetector::setClock(std::function<double()> clock) {
    m_clock = std::move(clock);
}

double LanguageDetector::now() const {
    return m_clock();
}

// Once the queue is open, a block still runs from the event loop and not inside the caller. With
// this object as the context, a block whose detector has been destroyed is dropped.
void LanguageDetector::enqueue(std::function<void()> block) {
    if (m_isQueueSuspended) {
        m_queue.append(std::move(block));
        return;
    }
    QTimer::singleShot(0, this, std::move(block));
}

// The load's success flag is ignored: the queue opens after a failed load as well, and a later
// loadFinished is only logged.
void LanguageDetector::webViewDidFinish(bool) {
    if (!m_isQueueSuspended) {
        QY_LOG(warning, editor, QStringLiteral("Cannot resume the queue because it is not suspended!"));
        return;
    }
    QY_LOG(debug, editor, QStringLiteral("Language Detector webview has finished initial navigation request."));
    m_isQueueSuspended = false;
    // The flag is already cleared, so enqueue no longer appends and the list taken here is
    // complete. Its blocks run in the order they were filed, the model's set-up first.
    // readyChanged then means that their scripts were sent to the page, not that the model has
    // finished loading.
    QTimer::singleShot(0, this, [this] {
        const QList<std::function<void()>> blocks = std::exchange(m_queue, {});
        for (const auto& block : blocks)
            block();
        emit readyChanged();
    });
}

// The script's value is not waited for or looked at; errors it raises show up through
// javaScriptConsoleMessage. The page is missing when no support directory was given and after the
// application began to quit.
void LanguageDetector::executeAsync(const QString& script) {
    if (!m_page)
        return;
    m_page->page->runJavaScript(script, QWebEngineScript::MainWorld);
}

void LanguageDetector::evaluateForTesting(const QString& script, std::function<void(const QVariant&)> result) {
    // With no page the result function is called before this method returns, with an invalid
    // variant; otherwise it is called later, when the script has run.
    if (!m_page) {
        result({});
        return;
    }
    m_page->page->runJavaScript(script, QWebEngineScript::MainWorld, result);
}

QString LanguageDetector::localStorageScript(const QString& key, const QString& value) {
    // Both go in as string literals, whatever they hold.
    return QStringLiteral("localStorage[\"tensorflowjs_models/") + jsonEscapedStringLiteral(localStorageId) +
           QStringLiteral("/") + jsonEscapedStringLiteral(key) + QStringLiteral("\"] = \"") +
           jsonEscapedStringLiteral(value) + QStringLiteral("\";");
}

void LanguageDetector::loadModelToLocalStorage() {
    QString error;
    const auto items =
        readStringMap(QDir(m_baseDirectory).filePath(QStringLiteral("local/default.json")), &error);
    if (!items) {
        QY_LOG(error, editor, QStringLiteral("Error when loading model to localStorage: ") + error);
        return;
    }
    // The hash gives its entries in no fixed order, which does not matter as each goes under its
    // own key. After a failed read nothing is stored, but the rest of the set-up block still runs.
    for (auto it = items->begin(); it != items->end(); ++it)
        executeAsync(localStorageScript(it.key(), it.value()));
}

const QHash<QString, QString>& LanguageDetector::mapping() {
    // The file is read at the first use and kept. A failure is kept too, as an empty map, so it is
    // logged once and not tried again; handlePredictions then finds no known language and reports
    // noPredictions.
    if (!m_mapping) {
        QString error;
        m_mapping = readStringMap(QDir(m_baseDirectory).filePath(QStringLiteral("guesslang_mapping.json")), &error);
        if (!m_mapping) {
            QY_LOG(error, editor, QStringLiteral("Error when initializing language mapping: ") + error);
            m_mapping = QHash<QString, QString>();
        }
    }
    return *m_mapping;
}

// Counts what a reader sees as characters, so a letter with a combining accent is one. A stopAt of
// 3 gives 3 for "abcdef" without walking the rest, which keeps the length check cheap on a huge
// text; a negative stopAt counts everything. The test follows the count, so a stopAt of 0 still
// gives 1 for a text that is not empty.
qsizetype LanguageDetector::graphemeCount(const QString& text, qsizetype stopAt) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (stopAt >= 0 && count >= stopAt)
            break;
    }
    return count;
}

QString LanguageDetector::prefixOfGraphemes(const QString& text, qsizetype maximum) {
    if (text.size() <= maximum)
        return text; // never more clusters than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    // Walks cluster by cluster so that the cut never splits one. For "e", a combining accent and
    // "x" with a maximum of 1, the first boundary is at 2 and both of the first two units are
    // kept, so the result can hold more code units than the maximum. Running out of boundaries
    // means the text has too few clusters to need a cut.
    while (count < maximum) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        position = next;
        ++count;
    }
    return text.left(position);
}

void LanguageDetector::detect(const QString& source, Completion completion) {
    // A text that is too short is answered before detect returns; other requests are answered
    // later, from the event loop. Callers must cope with both.
    if (graphemeCount(source, minContentSize) < minContentSize) {
        completion(DetectionError{DetectionError::inputTooShort, {}});
        return;
    }
    // The text is cut first and escaped afterwards, so the cut cannot fall inside an escape
    // sequence.
    const QString escaped = jsonEscapedStringLiteral(prefixOfGraphemes(source, maxContentSize));
    // The identifier holds only hexadecimal digits and hyphens, so it can stand in the script
    // unescaped. The page must send it back exactly, in upper case, as the lookup is by the whole
    // string.
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_callbacks.insert(identifier, std::move(completion));
    // The time is taken before queueing, so waiting for the page to load counts towards the limit
    // and the reported duration.
    m_startTimes.insert(identifier, now());

    // An answer that never comes would leave the caller (and its progress indicator) waiting for
    // ever: the request ends with timedOut once its time is up.
    QTimer::singleShot(int(std::ceil(m_timeout * 1000)) + 1, this,
                       [this, identifier] { requestTimedOut(identifier); });

    // The block also runs for a request that timed out while the queue was closed; the page's
    // answer then finds no completion and is discarded.
    enqueue([this, identifier, escaped] {
        QY_LOG(verbose, editor,
               QStringLiteral("Running language detector for %1 and input size %2...").arg(identifier).arg(escaped.size()));
        executeAsync(QStringLiteral("guessLanguage(\"") + identifier + QStringLiteral("\", \"") + escaped +
                     QStringLiteral("\")"));
    });
}

// Timers are not cancelled when an answer arrives, so this usually finds the request gone and does
// nothing.
void LanguageDetector::requestTimedOut(const QString& identifier) {
    if (!m_callbacks.contains(identifier))
        return;
    // The timer only wakes us: whether the time is up is told by the detector's clock, the one
    // that also judges a late answer (a coarse timer may fire a little early).
    const double left = m_startTimes.value(identifier) + m_timeout - now();
    // Exactly at the limit a request is still in time, as in handlePredictions. The wait is
    // rounded up and lengthened by a millisecond: 0.0123 seconds left waits 14 ms, and 0 left
    // waits 1 ms, so it never spins without delay.
    if (left >= 0) {
        QTimer::singleShot(int(std::ceil(left * 1000)) + 1, this,
                           [this, identifier] { requestTimedOut(identifier); });
        return;
    }
    // Both entries are removed before the call, so the completion may start another detection and
    // a late answer finds nothing to complete.
    const Completion callback = m_callbacks.take(identifier);
    m_startTimes.remove(identifier);
    callback(DetectionError{DetectionError::timedOut, {}});
}

void LanguageDetector::didReceiveScriptMessage(const QString&, const QVariant& body) {
    // A message must be a map whose values are all strings. An empty map passes this test and is
    // turned away below for lacking an identifier. A message refused at either point leaves its
    // request waiting until the time limit.
    bool valid = body.typeId() == QMetaType::QVariantMap;
    const QVariantMap map = body.toMap();
    for (auto it = map.begin(); valid && it != map.end(); ++it)
        valid = it.value().typeId() == QMetaType::QString;
    if (!valid) {
        // The body is wrapped in a list because QJsonDocument::fromVariant makes a document only
        // from a list or a map, and a bare string or number would log as nothing.
        QY_LOG(error, editor,
               QStringLiteral("Invalid callout message body: ") +
                   QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{body}).toJson(QJsonDocument::Compact)));
        return;
    }
    if (!map.contains(QStringLiteral("identifier"))) {
        QY_LOG(error, editor, QStringLiteral("Identifier not found in callout dict!"));
        return;
    }
    const QString identifier = map.value(QStringLiteral("identifier")).toString();
    // An answer that comes after the time limit, or a second one for the same request, ends here.
    if (!m_callbacks.contains(identifier) || !m_startTimes.contains(identifier)) {
        QY_LOG(error, editor,
               QStringLiteral("Callback for identifier ") + identifier +
                   QStringLiteral(" not found, discarding prediction result."));
        return;
    }
    const Completion callback = m_callbacks.take(identifier);
    const double startTime = m_startTimes.take(identifier);
    // When a message carries both keys, the predictions win and the error text is not reported.
    if (map.contains(QStringLiteral("predictions")))
        handlePredictions(map.value(QStringLiteral("predictions")).toString(), startTime, callback);
    else if (map.contains(QStringLiteral("error")))
        callback(DetectionError{DetectionError::predictionFailed, map.value(QStringLiteral("error")).toString()});
    else
        callback(DetectionError{DetectionError::invalidCalloutMessage, {}});
}

void LanguageDetector::handlePredictions(const QString& predictions, double startTime, const Completion& callback) {
    const QByteArray bytes = predictions.toUtf8();
    // Measured before decoding, so the duration covers the wait from detect() to the answer and
    // not the work below.
    const double elapsed = now() - startTime;
    // The answer can be delivered after the limit but before the timer's event, so the limit is
    // checked here as well.
    if (elapsed > m_timeout) {
        callback(DetectionError{DetectionError::timedOut, {}});
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (!doc.isArray()) {
        callback(DetectionError{DetectionError::decodeFailed,
                                parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                             : QStringLiteral("not an array")});
        return;
    }
    QList<Prediction> decoded;
    const QJsonArray array = doc.array();
    // A single malformed element fails the whole answer, and the message gives its index counted
    // from 0.
    for (qsizetype i = 0; i < array.size(); ++i) {
        const std::optional<Prediction> prediction = Prediction::fromJSON(array.at(i).toVariant());
        if (!prediction) {
            callback(DetectionError{DetectionError::decodeFailed,
                                    QStringLiteral("element %1 is not a prediction").arg(i)});
            return;
        }
        decoded.append(*prediction);
    }
    QList<Prediction> kept;
    const QHash<QString, QString>& languages = mapping();
    for (const Prediction& prediction : decoded) {
        // value() gives an empty string for a label the mapping lacks, so unknown labels and those
        // mapped to nothing are both dropped. The confidences of the rest are not rescaled, and
        // two labels mapped to one identifier both stay.
        const QString identifier = languages.value(prediction.language);
        if (!identifier.isEmpty())
            kept.append(Prediction{identifier, prediction.confidence});
    }
    // Highest confidence first, with ties in the order the page gave them: 0.2, 0.5, 0.5 becomes
    // the second, the third, then the first. The result's language is the head of this list, and
    // preferredLanguage takes the next entry as the runner-up.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Prediction& a, const Prediction& b) { return a.confidence > b.confidence; });
    if (kept.isEmpty()) {
        callback(DetectionError{DetectionError::noPredictions, {}});
        return;
    }
    const DetectionResult result{kept.first().language, kept.first().confidence, elapsed, kept};
    callback(result);
    QY_LOG(verbose, editor,
           QStringLiteral("Language detection finished in %1s, result: %2, confidence: %3")
               .arg(shortest(elapsed), result.language, shortest(result.confidence)));
}
