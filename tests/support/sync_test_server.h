#pragma once

#include "local_http_server.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class QWebSocket;
class QWebSocketServer;

namespace kv::test {

/// The sync server for tests, on 127.0.0.1: accounts with e-mailed codes, credentials checked
/// against the e-mail each request names, passcode verifiers, one record per e-mail and data kind,
/// the user's plugin lists, and the notification socket (WebSocket upgrades of the same port).
/// Routes of other services are added with `route`; faults are set per path.
class SyncTestServer : public QObject {
public:
    using Request = LocalHttpServer::Request;
    using Response = LocalHttpServer::Response;
    using Handler = std::function<Response(const Request&)>;

    struct Record {
        std::optional<QString> payload; ///< none: stored as null
        std::optional<qint64> updatedAt;
    };
    struct Verifier {
        QString salt;
        QString verifier;
    };
    /// What a path answers instead of its route, `times` times (-1: until cleared).
    struct Fault {
        int status = 500;
        QByteArray body{};
        int delayMs = 0;
        bool stall = false; ///< never answers
        bool drop = false;  ///< closes without an answer byte
        int times = -1;
    };

    explicit SyncTestServer(QObject* parent = nullptr);
    ~SyncTestServer() override;
    bool start(quint16 port = 0);
    /// Goes away as a server that stopped does: refuses connections and drops the open sockets;
    /// its accounts and records stay for the next `start`.
    void stop();
    QString baseUrl() const { return m_http.baseUrl(); }
    LocalHttpServer& http() { return m_http; }

    /// Adds (or replaces) the handler of `method` and `path` (without query).
    void route(const QByteArray& method, const QString& path, Handler handler);
    /// Drops the handler `route` added: the path answers as it did before.
    void unroute(const QByteArray& method, const QString& path) {
        m_routes.remove(QString::fromLatin1(method) + u' ' + path);
    }
    /// Answers requests to `path` (any method; the path without query) with `fault`.
    void setFault(const QString& path, Fault fault);
    void clearFaults() { m_faults.clear(); }

    // Accounts
    void addAccount(const QString& email, const QString& password);
    bool hasAccount(const QString& email) const { return m_passwords.contains(email); }
    /// The last code sent for `email` (as sent, not normalised).
    QString lastCode(const QString& email) const { return m_codes.value(email); }
    /// The code registration of `email` accepts.
    void setCode(const QString& email, const QString& code) { m_codes.insert(email, code); }
    std::optional<Verifier> verifier(const QString& email) const;
    void setVerifier(const QString& email, Verifier v) { m_verifiers.insert(email, std::move(v)); }
    /// Every credential issued to `email` is refused from now on (deleting the account does this).
    void revokeCredentials(const QString& email);

    // Records
    std::optional<Record> record(const QString& email, const QString& kind) const;
    void setRecord(const QString& email, const QString& kind, Record record);
    void setUserPlugins(const QString& email, nlohmann::ordered_json plugins) {
        m_userPlugins.insert(email, std::move(plugins));
    }
    std::optional<nlohmann::ordered_json> userPlugins(const QString& email) const;

    // Marketplace (open to everyone: no credential is needed or checked)
    /// What GET "/api/marketplace/plugins" answers; until set, an empty list.
    void setMarketplaceList(QByteArray body, QByteArray contentType = "application/json", int status = 200);
    void setMarketplaceList(const nlohmann::ordered_json& body) {
        setMarketplaceList(QByteArray::fromStdString(body.dump()));
    }
    /// Serves `bytes` as a package at "/" + `path` ("plugins_store/x.zip").
    void setPackage(const QString& path, QByteArray bytes) { m_packages.insert(u'/' + path, std::move(bytes)); }
    /// The requests that went to the marketplace list.
    QList<Request> marketplaceRequests() const { return requestsTo("GET", "/api/marketplace/plugins"); }

    // Log
    const QList<Request>& requests() const { return m_http.requests(); }
    QList<Request> requestsTo(const QByteArray& method, const QString& path) const {
        return m_http.requestsTo(method, path);
    }
    /// The POSTs to "/api/sync/<kind>".
    QList<Request> pushes(const QString& kind) const { return requestsTo("POST", "/api/sync/" + kind); }
    /// How many requests went to "/api/sync/..." records (pulls and pushes).
    int recordRequestCount() const;

    // Socket
    /// Sockets accepted so far (closed ones stay as null pointers).
    int socketConnections() const { return m_connections; }
    QList<QWebSocket*> openSockets() const;
    void broadcast(const QString& text);
    /// Text messages the devices sent.
    const QStringList& socketMessages() const { return m_socketMessages; }
    /// Accept each socket and close it at once.
    void setCloseSocketsAtOnce(bool on) { m_closeAtOnce = on; }
    /// A slow link: every answer of "/api/sync/..." starts `ms` after its request (0: at once).
    void setSyncAnswerDelay(int ms) { m_syncAnswerDelayMs = ms; }

private:
    Response serve(const Request& request);
    /// The e-mail the request names (query "email" or body "email").
    static QString emailOf(const Request& request);
    bool authorized(const Request& request) const;
    static Response json(int status, const nlohmann::ordered_json& body);
    /// The answer to a request whose credential is missing, revoked or another account's.
    static Response refusedCredential();

    LocalHttpServer m_http{this}; // a child: moving the server to a thread moves it too
    QWebSocketServer* m_ws = nullptr;
    QMap<QString, Handler> m_routes;
    QHash<QString, Fault> m_faults;
    QHash<QString, QString> m_passwords;
    QHash<QString, QString> m_codes;
    QHash<QString, QString> m_tokens; ///< token → e-mail
    QHash<QString, Verifier> m_verifiers;
    QHash<QString, Record> m_records; ///< e-mail + "\n" + kind
    QHash<QString, nlohmann::ordered_json> m_userPlugins;
    int m_syncAnswerDelayMs = 0;
    Response m_marketplace{200, QByteArray("{\"plugins\":[]}")};
    QHash<QString, QByteArray> m_packages; ///< route → bytes
    QList<QPointer<QWebSocket>> m_sockets;
    QStringList m_socketMessages;
    int m_connections = 0;
    bool m_closeAtOnce = false;
};

} // namespace kv::test
