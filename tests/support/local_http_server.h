#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>

namespace kv::test {

/// A small HTTP/1.1 server on 127.0.0.1 for tests: records every request and answers each with
/// the status and body set by the test (or by a handler), then closes the connection.
class LocalHttpServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; ///< names in lower case
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };

    explicit LocalHttpServer(QObject* parent = nullptr);
    /// Starts listening on a free port of 127.0.0.1; false when that fails.
    bool start();
    quint16 port() const;
    /// "http://127.0.0.1:<port>"
    QString baseUrl() const;

    void setResponse(Response response) { m_response = std::move(response); }
    void setHandler(std::function<Response(const Request&)> handler) { m_handler = std::move(handler); }
    const QList<Request>& requests() const { return m_requests; }

private:
    void serve(class QTcpSocket* socket);

    QTcpServer m_server;
    Response m_response;
    std::function<Response(const Request&)> m_handler;
    QList<Request> m_requests;
};

} // namespace kv::test
