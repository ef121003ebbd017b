#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <optional>

// A small HTTP/1.1 server on 127.0.0.1 for the network tests. It runs on the main thread, so it
// serves while the test waits in testsupport::waitUntil(). Requests are answered at once by the
// responder, or held (when the responder gives nothing) until the test answers them.
struct TestHTTPReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body = "{}";
    QList<QPair<QByteArray, QByteArray>> headers = {}; // further header fields of the reply
};

class TestHTTPServer : public QObject {
public:
    using Reply = TestHTTPReply;
    struct Request {
        QByteArray method;
        QString path;
        QByteArray contentType;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // every header field, as sent
        // The first header field of that name (compared without regard to case); empty if none.
        QByteArray header(const QByteArray& name) const;
        QPointer<QTcpSocket> socket;
        bool answered = false;
    };
    using Responder = std::function<std::optional<Reply>(const Request&)>;

    TestHTTPServer();
    QString url(const QString& path) const;

    void setResponder(Responder responder) { m_responder = std::move(responder); }
    const QList<Request>& requests() const { return m_requests; }
    QStringList paths() const;
    // Requests received and not answered yet.
    int heldCount() const;
    // Answers the oldest held request.
    void answerOldest(const Reply& reply = Reply());

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(Request& request, const Reply& reply);

    QTcpServer m_server;
    Responder m_responder;
    QList<Request> m_requests;
};
