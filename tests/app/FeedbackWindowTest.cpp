// The feedback window: validation, the reply-address question, the request sent to a local
// service and every kind of reply.
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "app/AppDelegate.h"
#include "app/feedback/QYFeedbackWindowController.h"
#include "platform/appkit/SheetQueue.h"
#include "tests/common/TestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A one-request-at-a-time HTTP service on the loopback address that keeps what it received and
// answers with a set status, content type and body.
class LocalService : public QObject {
public:
    LocalService() {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end);
                    qsizetype length = 0;
                    for (const QByteArray& line : head.split('\n')) {
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                        if (line.toLower().startsWith("content-type:"))
                            contentType = line.mid(13).trimmed();
                    }
                    if (buffer->size() < end + 4 + length)
                        return;
                    requestLine = head.left(head.indexOf("\r\n"));
                    body = buffer->mid(end + 4, length);
                    headers = head;
                    ++requests;
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + replyType +
                                  "\r\nContent-Length: " + QByteArray::number(reply.size()) +
                                  "\r\nConnection: close\r\n\r\n" + reply);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

    QByteArray status = "200 OK";
    QByteArray replyType = "application/json";
    QByteArray reply = R"({"success": true})";
    QByteArray requestLine;
    QByteArray headers;
    QByteArray contentType;
    QByteArray body;
    int requests = 0;

private:
    QTcpServer m_server;
};

QYFeedbackWindowController::Sources fixedSources() {
    QYFeedbackWindowController::Sources sources = QYFeedbackWindowController::defaultSources();
    sources.version = [] { return QStringLiteral("2.2.1 (1)"); };
    sources.identifier = [] { return QStringLiteral("0F0E-ANON"); };
    sources.language = [] { return QStringLiteral("de"); };
    sources.edition = [] { return QStringLiteral("Direct"); };
    sources.environmentText = [] { return QStringLiteral("Quillery 2.2.1 (1)\nEdition"); };
    sources.logs = [] {
        return QStringLiteral("GET /user token=abc123\nAuthorization: Bearer ghp_aaaaaaaaaaaaaaaaaaaaaaaaaaaa\nplain line");
    };
    sources.preferences = [] { return QStringLiteral("{\n}"); };
    // 100.5 s after the reference date: rounds away from zero.
    sources.now = [] { return QDateTime(QDate(2001, 1, 1), QTime(0, 1, 40, 500), Qt::UTC); };
    sources.uuid = [] { return QStringLiteral("6F1C7E3A-55D2-4C1B-9A7E-0C8D2B1A9F00"); };
    sources.boundary = [] { return QByteArray("Boundary+0123456789ABCDEF"); };
    sources.mainWindow = [] { return static_cast<QWidget*>(nullptr); };
    return sources;
}

QMessageBox* sheetOf(QWidget* window) {
    return qobject_cast<QMessageBox*>(platform::SheetQueue::currentSheet(window));
}

class FeedbackWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppDelegate::initialize();
        QYUserDefaults::standardUserDefaults().setUserEmail(std::nullopt);
        SuppressibleAlertDefaults::shared().setSendFeedbackWithoutEmail(false);
        controller = std::make_unique<QYFeedbackWindowController>();
        controller->setSources(fixedSources());
        controller->setFeedbackHost(service.host());
        controller->show();
        QObject::connect(controller.get(), &QYFeedbackWindowController::submissionFinished,
                         [this](const platform::Error& error) { outcomes.append(error); });
    }
    void TearDown() override {
        for (int i = 0; i < 5; ++i) {
            if (QDialog* sheet = platform::SheetQueue::currentSheet(controller.get()))
                sheet->done(0);
            testsupport::processEvents();
        }
        controller.reset();
        SuppressibleAlertDefaults::shared().setSendFeedbackWithoutEmail(false);
        QYUserDefaults::standardUserDefaults().setUserEmail(std::nullopt);
    }
    bool waitForOutcome(int count = 1) {
        return testsupport::waitUntil([&] { return outcomes.size() >= count; });
    }

    LocalService service;
    std::unique_ptr<QYFeedbackWindowController> controller;
    QList<platform::Error> outcomes;
};

} // namespace

TEST_F(FeedbackWindowTest, ValidationChecksTheAddressFirstThenTheLengthThenEmptiness) {
    const QString longText = QString(5001, u'x');
    const QString address200 = QString(190, u'a') + QStringLiteral("@b.example");
    ASSERT_EQ(address200.size(), 200);
    struct Case {
        const char* name;
        std::optional<QString> email;
        std::optional<QString> content;
        const char* messageStart; // empty: valid
    };
    const Case cases[] = {
        {"201-unit address, also too long a text", address200 + QLatin1Char('x'), longText, "Email address"},
        {"201-unit address, empty text", address200 + QLatin1Char('x'), std::nullopt, "Email address"},
        {"200-unit address", address200, QStringLiteral("hi"), ""},
        {"5000 units", std::nullopt, QString(5000, u'x'), ""},
        {"5001 units", std::nullopt, longText, "Feedback content must not exceed 5000"},
        {"empty", std::nullopt, QString(), "Feedback content must not be empty."},
        {"nil", std::nullopt, std::nullopt, "Feedback content must not be empty."},
    };
    for (const Case& c : cases) {
        const QString message = QYFeedbackWindowController::validationMessage(c.email, c.content);
        if (*c.messageStart == 0)
            EXPECT_TRUE(message.isEmpty()) << c.name << ": " << message.toStdString();
        else
            EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.messageStart))) << c.name << ": " << message.toStdString();
    }
    // An invalid submission is error 174 and sends nothing.
    controller->setFeedbackContent(std::nullopt);
    controller->submitFeedback();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(outcomes.last().code(), 174);
    EXPECT_EQ(service.requests, 0);
}

TEST_F(FeedbackWindowTest, TheRequestIsTheExpectedMultipartBodyWithoutTokens) {
    SuppressibleAlertDefaults::shared().setSendFeedbackWithoutEmail(true);
    controller->setCategoryId(1);
    EXPECT_TRUE(controller->includeErrorLogs());
    controller->setFeedbackContent(QStringLiteral("It crashes when I paste."));
    controller->submitFeedback();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_TRUE(outcomes.last().isNull()) << outcomes.last().code();

    QFile fixture(testsupport::fixturePath(QStringLiteral("app/feedback-multipart.bin")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    EXPECT_EQ(service.body, fixture.readAll());
    EXPECT_EQ(service.requestLine, QByteArray("POST /quill-ery/feedback.php HTTP/1.1"));
    EXPECT_EQ(service.contentType, QByteArray("multipart/form-data; boundary=Boundary+0123456789ABCDEF"));
    EXPECT_FALSE(service.body.contains("abc123"));
    EXPECT_FALSE(service.body.contains("ghp_"));
    EXPECT_TRUE(service.headers.toLower().contains("user-agent: "));

    // Success: thanks, then the text and image go and the window closes.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheetOf(controller.get()) != nullptr; }));
    EXPECT_EQ(sheetOf(controller.get())->text(), QStringLiteral("Thank you"));
    sheetOf(controller.get())->done(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !controller->isVisible(); }));
    EXPECT_FALSE(controller->feedbackContent().has_value());
    EXPECT_EQ(controller->categoryId(), 1);
}

TEST_F(FeedbackWindowTest, RepliesAndFailuresBecomeTheirErrors) {
    SuppressibleAlertDefaults::shared().setSendFeedbackWithoutEmail(true);
    struct Case {
        const char* name;
        QByteArray status;
        QByteArray type;
        QByteArray reply;
        qint64 code;
        QString suggestion;
    };
    const Case cases[] = {
        {"refused with a message", "200 OK", "application/json", R"({"success": false, "message": "Slow down"})", 176,
         QStringLiteral("Slow down")},
        {"refused without a message", "200 OK", "application/json", R"({"success": false})", 176, QString()},
        {"201 created is a reply", "201 Created", "text/json", R"(["no", "dictionary"])", 177,
         QStringLiteral("Invalid response received from server.")},
        {"server error", "500 Internal Server Error", "application/json", R"({"success": true})", 178, QString()},
        {"not JSON", "200 OK", "text/html", "<html></html>", 178, QString()},
    };
    for (const Case& c : cases) {
        service.status = c.status;
        service.replyType = c.type;
        service.reply = c.reply;
        controller->setFeedbackContent(QStringLiteral("Hello"));
        const int before = int(outcomes.size());
        controller->submitFeedback();
        ASSERT_TRUE(waitForOutcome(before + 1)) << c.name;
        const platform::Error& error = outcomes.last();
        EXPECT_EQ(error.code(), c.code) << c.name;
        EXPECT_FALSE(controller->sendingData()) << c.name;
        if (c.code != 178)
            EXPECT_EQ(error.localizedRecoverySuggestion(), c.suggestion) << c.name;
        EXPECT_TRUE(controller->isVisible()) << c.name;
        EXPECT_EQ(controller->feedbackContent(), QStringLiteral("Hello")) << c.name;
        testsupport::waitUntil([&] { return sheetOf(controller.get()) != nullptr; });
        if (QMessageBox* sheet = sheetOf(controller.get()))
            sheet->done(0);
        testsupport::processEvents();
    }

    // No host configured: 175, and nothing leaves.
    const int requests = service.requests;
    controller->setFeedbackHost(QString());
    controller->submitFeedback();
    ASSERT_TRUE(waitForOutcome(int(std::size(cases)) + 1));
    EXPECT_EQ(outcomes.last().code(), 175);
    EXPECT_EQ(service.requests, requests);
    // Only https goes anywhere but this machine; the configured host is the only one.
    controller->setFeedbackHost(QStringLiteral("feedback.example.org"));
    EXPECT_EQ(controller->feedbackURL()->toString(), QStringLiteral("https://feedback.example.org/quill-ery/feedback.php"));
    controller->setFeedbackHost(QStringLiteral("evil.example/x?y=1#"));
    EXPECT_FALSE(controller->feedbackURL().has_value());
}

TEST_F(FeedbackWindowTest, AnAddressWithoutAtAsksFirstAndGoBackKeepsWhatWasTyped) {
    QYUserDefaults::standardUserDefaults().setUserEmail(QStringLiteral("remembered@example.org"));
    controller->setFeedbackContent(QStringLiteral("Hi"));
    controller->setIncludeEmail(true);
    EXPECT_EQ(controller->emailAddress(), QStringLiteral("remembered@example.org"));
    controller->setEmailAddress(QStringLiteral("typed-without-at"));
    controller->submitFeedback();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheetOf(controller.get()) != nullptr; }));
    QMessageBox* question = sheetOf(controller.get());
    EXPECT_EQ(question->text(), QStringLiteral("Send feedback without entering your email?"));
    // "Go Back": the typed address stays (it is not replaced by the remembered one).
    AlertQuillery::alertButtons(question).at(1)->click();
    testsupport::processEvents();
    EXPECT_EQ(controller->emailAddress(), QStringLiteral("typed-without-at"));
    EXPECT_EQ(controller->emailAddressField()->text(), QStringLiteral("typed-without-at"));
    EXPECT_EQ(service.requests, 0);
    // An emptied field gets the remembered address back.
    controller->setEmailAddress(std::nullopt);
    controller->submitFeedback();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheetOf(controller.get()) != nullptr; }));
    question = sheetOf(controller.get());
    question->checkBox()->setChecked(true);
    AlertQuillery::alertButtons(question).at(1)->click();
    testsupport::processEvents();
    EXPECT_EQ(controller->emailAddress(), QStringLiteral("remembered@example.org"));
    // The check box with "Go Back" still silences the question for later submissions.
    EXPECT_TRUE(SuppressibleAlertDefaults::shared().sendFeedbackWithoutEmail());

    // "Submit Anyway" sends the address unchanged and remembers it.
    SuppressibleAlertDefaults::shared().setSendFeedbackWithoutEmail(false);
    controller->setEmailAddress(QStringLiteral("no-at-sign"));
    controller->submitFeedback();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheetOf(controller.get()) != nullptr; }));
    AlertQuillery::alertButtons(sheetOf(controller.get())).at(0)->click();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_TRUE(service.body.contains("name=\"Email\"\r\n\r\nno-at-sign\r\n"));
    EXPECT_EQ(QYUserDefaults::standardUserDefaults().userEmail(), QStringLiteral("no-at-sign"));
}

TEST_F(FeedbackWindowTest, OptionsDecideWhatIsSent) {
    SuppressibleAlertDefaults::shared().setSendFeedbackWithoutEmail(true);
    QYUserDefaults::standardUserDefaults().setUserEmail(QStringLiteral("old@example.org"));
    // No reply address: "(null)", and the remembered one is removed.
    controller->setIncludeEmail(false);
    controller->setFeedbackContent(QStringLiteral("One"));
    // A screenshot taken, then its area hidden again: not sent.
    controller->setAttachScreenshot(true);
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    controller->setScreenshot(image);
    controller->setAttachScreenshot(false);
    controller->submitFeedback();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_TRUE(service.body.contains("name=\"Email\"\r\n\r\n(null)\r\n"));
    EXPECT_FALSE(service.body.contains("Screenshot"));
    EXPECT_FALSE(QYUserDefaults::standardUserDefaults().userEmail().has_value());
    EXPECT_TRUE(service.body.contains("name=\"Category\"\r\n\r\nGeneral Feedback\r\n"));
    testsupport::waitUntil([&] { return sheetOf(controller.get()) != nullptr; });
    sheetOf(controller.get())->done(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !controller->isVisible(); }));

    // Shown: the JPEG goes last, as a file part.
    controller->show();
    controller->setFeedbackContent(QStringLiteral("Two"));
    controller->setAttachScreenshot(true);
    controller->setScreenshot(image);
    controller->submitFeedback();
    ASSERT_TRUE(waitForOutcome(2));
    const QByteArray part = "Content-Disposition: form-data; name=\"Screenshot\"; filename=\"screen.jpeg\"\r\n"
                            "Content-Type: image/jpeg\r\n\r\n\xFF\xD8";
    EXPECT_TRUE(service.body.contains(part));
    EXPECT_GT(service.body.indexOf(part), service.body.indexOf("name=\"Version\""));

    // Bug reports turn the logs on, until the user turns them off once.
    controller->setCategoryId(1);
    EXPECT_TRUE(controller->includeErrorLogs());
    controller->setIncludeErrorLogs(false);
    controller->setCategoryId(0);
    controller->setCategoryId(1);
    EXPECT_FALSE(controller->includeErrorLogs());
    EXPECT_EQ(controller->textView()->placeholderText(), QYFeedbackWindowController::bugReportPlaceholderString());
    controller->setCategoryId(2);
    EXPECT_TRUE(controller->textView()->placeholderText().isEmpty());
    controller->setCategoryId(7);
    EXPECT_EQ(controller->category(), QStringLiteral("Unknown"));
}

TEST_F(FeedbackWindowTest, TimestampsAndRedaction) {
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(QYFeedbackWindowController::referenceTimestamp(reference.addMSecs(100500)), 101);
    EXPECT_EQ(QYFeedbackWindowController::referenceTimestamp(reference.addMSecs(100499)), 100);
    EXPECT_EQ(QYFeedbackWindowController::referenceTimestamp(reference.addMSecs(-1500)), -2);
    const QByteArray boundary = QYFeedbackWindowController::randomBoundary();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Boundary\\+[0-9A-F]{16}$")).match(QString::fromLatin1(boundary)).hasMatch())
        << boundary.toStdString();
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"access_token=abc&x=1", "access_token=<redacted>&x=1"},
        {"\"password\": \"hunter2\"", "\"password\": \"<redacted>\""},
        {"Authorization: token ghs_0123456789012345678901", "Authorization: <redacted>"},
        {"found github_pat_0123456789_abcdefghijklmnop in text", "found <redacted> in text"},
        {"nothing secret here", "nothing secret here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QYFeedbackWindowController::redactedLogs(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
