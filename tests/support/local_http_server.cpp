/*
 * Serves scripted HTTP answers on two loopback listeners whose connections run through the same
 * code, told apart by a storage flag. Incoming bytes gather per connection until a whole request
 * can be parsed; the request is then logged, a response is chosen and, after its delay, written
 * out whole or chunk by chunk. How a connection ends is part of the response: orderly, cut short,
 * reset or left open. Sockets the server has finished with carry a mark, so that a client that
 * gives up early can be counted apart. Everything is driven by signals and timers, so an event
 * loop must run.
 */
#include "local_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <sys/socket.h>

namespace kv::test {

namespace {
// Socket property that says the server's part is over. It must be set before the socket is closed,
// because the disconnected handler reads it to decide whether the client left early.
constexpr const char* kServerDone = "kvServerDone";

void markDone(QTcpSocket* socket) {
    socket->setProperty(kServerDone, true);
}

// The listener is part of the key, so the same path can have two answers: "GET /a" on the main
// one, "GET storage /a" on the other.
QString routeKey(const QByteArray& method, const QString& route, bool storage) {
    return QString::fromLatin1(method) + (storage ? QStringLiteral(" storage ") : QStringLiteral(" ")) +
           route;
}
} // namespace

LocalHttpServer::Response LocalHttpServer::stream(QList<Chunk> chunks, Ending ending) {
    Response r;
    r.contentType = "text/event-stream";
    r.chunks = std::move(chunks);
    r.ending = ending;
    return r;
}

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent) {
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            serve(socket, false);
    });
    QObject::connect(&m_storageServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_storageServer.nextPendingConnection())
            serve(socket, true);
    });
}

// The first match wins. A missing key gives a null string, while a key without a value, as in
// "?k", gives an empty one.
QString LocalHttpServer::Request::queryValue(const QString& key) const {
    for (const auto& [k, v] : query)
        if (k == key) return v;
    return QString();
}

bool LocalHttpServer::startStorage() {
    // Port 0 lets the system choose a free port; storagePort() tells which one once this has
    // succeeded.
    return m_storageServer.listen(QHostAddress::LocalHost, 0);
}

quint16 LocalHttpServer::storagePort() const {
    return m_storageServer.serverPort();
}

QString LocalHttpServer::storageBaseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(storagePort());
}

// Setting the same method, route and listener again replaces the earlier answer. The route is
// matched in its decoded form and without the query.
void LocalHttpServer::setRoute(const QByteArray& method, const QString& route, Response response,
                               bool storage) {
    m_routes.insert(routeKey(method, route, storage), std::move(response));
}

QList<LocalHttpServer::Request> LocalHttpServer::requestsTo(const QByteArray& method, const QString& route,
                                                            bool storage) const {
    QList<Request> out;
    for (const Request& r : m_requests)
        if (r.method == method && r.route == route && r.storage == storage) out.append(r);
    return out;
}

bool LocalHttpServer::start(quint16 port) {
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 LocalHttpServer::port() const {
    return m_server.serverPort();
}

QString LocalHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// Answers nothing until the head and the full body are there, so the caller can try again with the
// same buffer grown longer.
std::optional<LocalHttpServer::Request> LocalHttpServer::parse(const QByteArray& buffer, bool storage) {
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return std::nullopt;
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    // Splitting at the line feed leaves a carriage return, which trimming removes. Names are
    // stored in lower case and must be looked up that way.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // The body is measured by Content-Length alone; without that header it is empty.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() - (headerEnd + 4) < length) return std::nullopt;
    request.body = buffer.mid(headerEnd + 4, length);
    request.storage = storage;
    const qsizetype mark = request.path.indexOf('?');
    // The route is percent-decoded and has no query, while path keeps the target as it was sent.
    request.route = QUrl::fromPercentEncoding(mark < 0 ? request.path : request.path.left(mark));
    if (mark >= 0) {
        for (const QByteArray& pair : request.path.mid(mark + 1).split('&')) {
            if (pair.isEmpty()) continue;
            const qsizetype eq = pair.indexOf('=');
            // The plus sign is replaced before percent-decoding, so an encoded plus survives:
            // "a+b%2Bc" becomes "a b+c".
            auto decode = [](QByteArray v) { return QUrl::fromPercentEncoding(v.replace('+', ' ')); };
            request.query.append(
                {decode(eq < 0 ? pair : pair.left(eq)), decode(eq < 0 ? QByteArray() : pair.mid(eq + 1))});
        }
    }
    return request;
}

// The buffer and the answered flag are shared by the handlers of this one connection, including a
// delayed answer that outlives the read that started it.
void LocalHttpServer::serve(QTcpSocket* socket, bool storage) {
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // A close without the mark came from the client while an answer was still missing or
        // unfinished.
        if (!socket->property(kServerDone).toBool()) ++m_clientClosures;
        socket->deleteLater();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered, storage] {
        if (!*answered && buffer->isEmpty() && m_upgradeHandler && !storage) {
            // Peeking leaves the bytes in the socket, so an upgrade handler that accepts can read
            // the handshake itself.
            const QByteArray head = socket->peek(socket->bytesAvailable());
            if (!head.contains("\r\n\r\n")) return; // wait for the whole head
            const std::optional<Request> peeked = parse(head, storage);
            if (peeked && peeked->headers.value("upgrade").toLower() == "websocket") {
                m_requests.push_back(*peeked);
                // Our handlers must be off before the upgrade handler gets the socket; otherwise
                // they would go on reading its data and delete it on disconnect.
                QObject::disconnect(socket, nullptr, this, nullptr);
                if (m_upgradeHandler(socket, *peeked)) {
                    *answered = true;
                    return;
                }
                // A refused upgrade is answered below like a plain request and logged there, so
                // this entry would be a duplicate.
                m_requests.removeLast();
                QObject::connect(socket, &QTcpSocket::disconnected, this,
                                 [socket] { socket->deleteLater(); });
            }
        }
        buffer->append(socket->readAll());
        if (*answered) return;
        const std::optional<Request> parsed = parse(*buffer, storage);
        if (!parsed) return;
        const Request request = *parsed;
        // The next request on a kept-alive connection is parsed from the start of the buffer, so
        // it has to be empty.
        buffer->clear();
        *answered = true;
        // Logged before any delay, so a request is visible even while its answer is pending or
        // never comes.
        m_requests.push_back(request);
        // The order of choice is the script, then a route, then the handler, then this default. A
        // scripted answer is used up by whichever request comes next, on either listener.
        Response response = m_response;
        const auto route = m_routes.constFind(routeKey(request.method, request.route, storage));
        if (!m_script.isEmpty())
            response = m_script.takeFirst();
        else if (route != m_routes.cend())
            response = route.value();
        else if (m_handler)
            response = m_handler(request);
        if (response.delayMs > 0) {
            // The client may leave during the delay and the socket be deleted; the guard then
            // turns null.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(response.delayMs, this, [this, guard, response, answered] {
                // Counted when the delay is over, even if the client has gone, so a test can tell
                // that the moment has passed.
                ++m_answersDue;
                if (!guard || guard->state() != QAbstractSocket::ConnectedState) return;
                answer(guard, response);
                if (response.keepAlive) *answered = false;
            });
            return;
        }
        ++m_answersDue;
        answer(socket, response);
        // The connection waits for the client's next request.
        if (response.keepAlive) *answered = false;
    });
}

// The checks go from the most drastic answer down, and the first that applies decides. A silent
// answer writes nothing and leaves the connection open and unmarked, so a client that gives up on
// it is counted.
void LocalHttpServer::answer(QTcpSocket* socket, const Response& response) {
    if (response.silent) return;
    if (response.resetAtOnce) {
        sendChunks(socket, {}, Ending::Reset, false);
        return;
    }
    if (response.drop) {
        // Marked first, since aborting can emit the disconnected signal before it returns.
        markDone(socket);
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    if (!response.location.isEmpty()) head += "Location: " + response.location + "\r\n";
    // Keeping the connection applies to whole bodies; a response with chunks announces a close
    // whatever this flag says.
    if (response.chunks.isEmpty() && response.keepAlive) {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: keep-alive\r\n\r\n";
        socket->write(head + response.body);
        markDone(socket); // the client may close it while it waits: not a cancelled request
        return;
    }
    if (response.chunks.isEmpty()) {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + response.body);
        markDone(socket);
        // Closes after the pending bytes are written, so the body is not cut off.
        socket->disconnectFromHost();
        return;
    }
    if (response.declaredLength) {
        qsizetype total = 0;
        for (const Chunk& c : response.chunks)
            total += c.bytes.size();
        // For a cut answer the length is one more than what is sent, so the client can tell that
        // the body is incomplete. Chunks of 3 and 4 bytes declare 7 with Finish or KeepOpen, but 8
        // with Close or Reset.
        const bool cut = response.ending == Ending::Close || response.ending == Ending::Reset;
        head += "Content-Length: " + QByteArray::number(total + (cut ? 1 : 0)) + "\r\n";
    } else {
        head += "Transfer-Encoding: chunked\r\n";
    }
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    sendChunks(socket, response.chunks, response.ending, !response.declaredLength);
}

// Sends the first chunk after its delay, then calls itself with the rest until the list is empty
// and the ending is due. Each step carries its own copy of the remaining list, so nothing is
// stored in the server between timers.
void LocalHttpServer::sendChunks(QTcpSocket* socket, QList<Chunk> chunks, Ending ending, bool chunked) {
    QPointer<QTcpSocket> guard(socket);
    if (!chunks.isEmpty()) {
        const Chunk next = chunks.takeFirst();
        auto send = [this, guard, next, chunks, ending, chunked] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState) return;
            // The size line is hexadecimal: 26 bytes are announced as "1a". An empty chunk is not
            // written, as a size of zero would end the body; it serves as a mere pause.
            if (!next.bytes.isEmpty() && chunked)
                guard->write(QByteArray::number(next.bytes.size(), 16) + "\r\n" + next.bytes + "\r\n");
            else if (!next.bytes.isEmpty())
                guard->write(next.bytes);
            // Pushes the bytes out now instead of leaving them to be joined with the next chunk.
            guard->flush();
            sendChunks(guard, chunks, ending, chunked);
        };
        if (next.delayMs > 0)
            QTimer::singleShot(next.delayMs, this, send);
        else
            send();
        return;
    }
    switch (ending) {
    case Ending::Finish:
        // The zero-size chunk is what completes a chunked body; Close and Reset leave it out, so
        // the client sees a broken transfer.
        if (chunked) socket->write("0\r\n\r\n");
        markDone(socket);
        socket->disconnectFromHost();
        break;
    // No mark here: the connection stays until the client closes it, and that is counted.
    case Ending::KeepOpen:
        break;
    case Ending::Close:
        markDone(socket);
        socket->flush();
        socket->disconnectFromHost();
        break;
    case Ending::Reset: {
        markDone(socket);
        // Aborting throws away unsent bytes, so the chunks are handed to the system first.
        socket->flush();
        // Linger zero: the close sends a reset instead of an orderly end.
        const linger noLinger{1, 0};
        ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger,
                     sizeof noLinger);
        socket->abort();
        break;
    }
    }
}

// Splits a multipart body into its parts, in order. A request of another type, or one without a
// boundary, gives an empty list.
QList<LocalHttpServer::Part> LocalHttpServer::multipartParts(const Request& request) {
    const QByteArray type = request.headers.value("content-type");
    const qsizetype at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/") || at < 0) return {};
    QByteArray boundary = type.mid(at + 9).trimmed();
    // Further parameters after the boundary are cut off before the quotes are taken away, since
    // the closing quote must be the last character for that.
    if (const qsizetype semicolon = boundary.indexOf(';'); semicolon >= 0) boundary.truncate(semicolon);
    if (boundary.startsWith('"') && boundary.endsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<Part> parts;
    qsizetype pos = request.body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (request.body.mid(pos, 2) == "--") break; // the closing delimiter
        pos += 2;                                    // CRLF after the delimiter
        // The line break before a delimiter belongs to the delimiter, so it is searched for
        // together with it and stays out of the part's body. A last part with no delimiter after
        // it is dropped.
        const qsizetype next = request.body.indexOf("\r\n" + delimiter, pos);
        if (next < 0) break;
        const QByteArray raw = request.body.mid(pos, next - pos);
        const qsizetype headEnd = raw.indexOf("\r\n\r\n");
        Part part;
        part.body = headEnd < 0 ? QByteArray() : raw.mid(headEnd + 4);
        // Without a blank line headEnd is -1; the range is then empty, and the part has neither
        // headers nor a body.
        for (const QByteArray& line : raw.left(std::max<qsizetype>(headEnd, 0)).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-type") part.contentType = value;
            if (name != "content-disposition") continue;
            for (const QByteArray& field : value.split(';')) {
                const QByteArray f = field.trimmed();
                auto unquote = [](QByteArray v) {
                    return v.startsWith('"') && v.endsWith('"') ? v.mid(1, v.size() - 2) : v;
                };
                if (f.startsWith("name=")) part.name = unquote(f.mid(5));
                if (f.startsWith("filename=")) part.fileName = unquote(f.mid(9));
            }
        }
        parts.push_back(part);
        // Skips the line break so that pos is at the delimiter again, as the top of the loop
        // expects.
        pos = next + 2;
    }
    return parts;
}

} // namespace kv::test
