/*
 * Accepts connections on a local port, gathers each request's bytes until header and body are
 * complete, records the request, then answers it or leaves it held. onConnection() wires each
 * socket to onReadable(), which parses and asks the responder; answer() writes the reply and
 * closes the connection. The list of recorded requests is the shared state: its answered flags
 * decide what heldCount() counts and what answerOldest() picks next.
 */
#include "tests/QuilleryKit/TestHTTPServer.h"

#include <QHostAddress>

TestHTTPServer::TestHTTPServer() {
    // Port 0 lets the system choose a free port, which url() reads back from the server.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &TestHTTPServer::onConnection);
    m_responder = [](const Request&) { return Reply(); };
}

QString TestHTTPServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

QByteArray TestHTTPServer::Request::header(const QByteArray& name) const {
    for (const auto& field : headers)
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    return QByteArray();
}

QStringList TestHTTPServer::paths() const {
    QStringList result;
    for (const auto& r : m_requests)
        result.append(r.path);
    return result;
}

int TestHTTPServer::heldCount() const {
    int n = 0;
    for (const auto& r : m_requests)
        n += r.answered ? 0 : 1;
    return n;
}

void TestHTTPServer::answerOldest(const Reply& reply) {
    for (auto& r : m_requests)
        if (!r.answered) {
            answer(r, reply);
            return;
        }
}

void TestHTTPServer::onConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHTTPServer::onReadable(QTcpSocket* socket) {
    // A request may arrive in several pieces, so the bytes so far are kept in a property of the
    // socket and parsed again from the start at each readyRead.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    Request request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = QString::fromUtf8(requestLine.value(1));
    qsizetype contentLength = 0;
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), value});
        if (name == "content-length")
            contentLength = value.toLongLong();
        else if (name == "content-type")
            request.contentType = value;
    }
    // The 4 is the blank line's "\r\n\r\n": with headerEnd 40 and a Content-Length of 10, nothing
    // is recorded before 54 bytes are there.
    if (buffer.size() < headerEnd + 4 + contentLength)
        return;
    request.body = buffer.mid(headerEnd + 4, contentLength);
    request.socket = socket;
    socket->setProperty("buffer", QByteArray());
    m_requests.append(request);
    // The list's entry is passed, not the local copy, so that the answered flag is set where
    // heldCount() looks.
    if (auto reply = m_responder(request))
        answer(m_requests.last(), *reply);
}

void TestHTTPServer::answer(Request& request, const Reply& reply) {
    request.answered = true;
    // The pointer turns null once the client has hung up and the socket is deleted; the request
    // still counts as answered.
    if (!request.socket)
        return;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    if (!reply.contentType.isEmpty())
        response += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& header : reply.headers)
        response += header.first + ": " + header.second + "\r\n";
    response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    response += reply.body;
    request.socket->write(response);
    // Qt sends what is still waiting to be written before it closes the connection.
    request.socket->disconnectFromHost();
}
