#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <optional>

class QTcpSocket;

namespace kv::test {

/// A small HTTP/1.1 server on 127.0.0.1 for tests: records every request and answers each with
/// the next scripted response, the route's (method and path), a handler's, or the response set by
/// the test. A second port (`startStorage`) plays another origin, such as the storage addresses a
/// server hands out; its requests are logged and routed apart. A response is either a
/// whole body, or chunks of chosen bytes sent with delays (chunked transfer encoding) that end the
/// body, keep it open, close the connection or reset it; a silent response never answers.
class LocalHttpServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;                       ///< as sent: query included, still encoded
        QHash<QByteArray, QByteArray> headers; ///< names in lower case
        QByteArray body;
        QString route;                        ///< the path without the query, decoded
        QList<QPair<QString, QString>> query; ///< decoded, "+" read as a space
        bool storage = false;                 ///< came in on the storage port
        QString queryValue(const QString& key) const;
    };
    struct Chunk {
        QByteArray bytes{};
        int delayMs = 0; ///< waited before these bytes are sent
    };
    /// What happens after the last chunk of a streamed body.
    enum class Ending { Finish, KeepOpen, Close, Reset };
    struct Response {
        int status = 200;
        QByteArray body{};
        QByteArray contentType = "application/json";
        QList<Chunk> chunks{}; ///< when not empty: streamed instead of `body`
        Ending ending = Ending::Finish;
        /// Streams with a Content-Length (the chunks' total; one more byte when the ending closes
        /// or resets, so that the body is cut short) instead of chunked transfer encoding.
        bool declaredLength = false;
        bool silent = false; ///< read the request, never answer
        bool resetAtOnce = false; ///< read the request, then reset the connection without a byte
        int delayMs = 0;     ///< waited before the answer starts
        /// A redirect: the answer carries this "Location" (use a 3xx status).
        QByteArray location{};
        /// Close the connection without any answer byte (after `delayMs`).
        bool drop = false;
        /// A whole body answered on a connection kept open for the client's next request, which
        /// gets the next response (a reused connection); otherwise every answer closes it.
        bool keepAlive = false;
    };
    /// A streamed response of `chunks` with the event-stream content type.
    static Response stream(QList<Chunk> chunks, Ending ending = Ending::Finish);

    /// One part of a multipart/form-data body.
    struct Part {
        QByteArray name;
        QByteArray fileName; ///< empty for a plain field
        QByteArray contentType;
        QByteArray body;
    };
    /// The parts of a multipart request in the order they were sent (empty when it is none).
    static QList<Part> multipartParts(const Request& request);

    explicit LocalHttpServer(QObject* parent = nullptr);
    /// Starts listening on `port` of 127.0.0.1 (0: a free one); false when that fails.
    bool start(quint16 port = 0);
    /// Stops listening: new connections are refused until `start` again.
    void stop() { m_server.close(); }
    quint16 port() const;
    /// "http://127.0.0.1:<port>"
    QString baseUrl() const;

    void setResponse(Response response) { m_response = std::move(response); }
    /// Answers the next requests with these, in order, before the handler or the set response.
    void queueResponses(QList<Response> responses) { m_script.append(std::move(responses)); }
    void setHandler(std::function<Response(const Request&)> handler) { m_handler = std::move(handler); }
    /// Answers every request of `method` to `route` (the path without its query, decoded) with
    /// `response`; `storage` routes serve the storage port.
    void setRoute(const QByteArray& method, const QString& route, Response response, bool storage = false);
    /// Listens on a second free port of 127.0.0.1, another origin; false when that fails.
    bool startStorage();
    quint16 storagePort() const;
    QString storageBaseUrl() const;

    /// Requests that ask for a WebSocket upgrade are logged and handed over untouched (their
    /// bytes still unread) to `handler`, which takes the socket; it answers false to have the
    /// request served as usual instead (a refusal).
    void setUpgradeHandler(std::function<bool(QTcpSocket*, const Request&)> handler) {
        m_upgradeHandler = std::move(handler);
    }

    const QList<Request>& requests() const { return m_requests; }
    /// Forgets the logged requests (a long run that checks none of them keeps their bodies otherwise).
    void clearRequests() {
        m_requests.clear();
        m_requests.squeeze();
    }
    /// The logged requests of `method` to `route` (on the storage port when `storage`).
    QList<Request> requestsTo(const QByteArray& method, const QString& route, bool storage = false) const;
    /// How many connections the client closed before the server was done with them.
    int clientClosures() const { return m_clientClosures; }
    /// How many requests have reached the moment of their answer (a delayed one after its delay),
    /// whether or not the client was still there to get it.
    int answersDue() const { return m_answersDue; }

private:
    void serve(QTcpSocket* socket, bool storage);
    /// The request whose head and body `buffer` holds in full, or none yet.
    static std::optional<Request> parse(const QByteArray& buffer, bool storage);
    void answer(QTcpSocket* socket, const Response& response);
    void sendChunks(QTcpSocket* socket, QList<Chunk> chunks, Ending ending, bool chunked);

    QTcpServer m_server{this}; // children, so that moving the server to a thread moves them too
    QTcpServer m_storageServer{this};
    QHash<QString, Response> m_routes;
    Response m_response;
    QList<Response> m_script;
    std::function<Response(const Request&)> m_handler;
    std::function<bool(QTcpSocket*, const Request&)> m_upgradeHandler;
    QList<Request> m_requests;
    int m_clientClosures = 0;
    int m_answersDue = 0;
};

} // namespace kv::test
