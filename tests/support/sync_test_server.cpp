/*
 * Plays the sync service in memory: accounts, tokens, verifiers, plugin lists and records live in
 * maps that the HTTP handlers and the test's own setters share. Each HTTP request goes through
 * serve, which tries faults, the marketplace and packages, the registered routes and last the sync
 * records. An upgrade on the same HTTP server is handed to the web socket server, which keeps the
 * sockets for broadcast. Login issues the tokens that authorized later compares with the email a
 * request names. Stopping drops the connections but leaves the maps alone, so a later start
 * carries on with the same data.
 */
#include "sync_test_server.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>

namespace kv::test {

using Json = nlohmann::ordered_json;

namespace {

QString text(const Json& obj, const char* key) {
    // On a value that is no object, find answers end, so a body that did not parse reads as empty
    // text here instead of throwing.
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return QString();
    return QString::fromStdString(it->get<std::string>());
}

Json parseBody(const QByteArray& body) {
    // The last argument turns exceptions off: bad JSON gives a discarded value, which is not an
    // object.
    return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

QString recordKey(const QString& email, const QString& kind) {
    return email + u'\n' + kind;
}

} // namespace

SyncTestServer::SyncTestServer(QObject* parent) : QObject(parent) {
    // This server does not listen on a port of its own; it only takes over sockets that m_http
    // passes to it.
    m_ws = new QWebSocketServer(QStringLiteral("sync"), QWebSocketServer::NonSecureMode, this);
    QObject::connect(m_ws, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = m_ws->nextPendingConnection()) {
            ++m_connections;
            m_sockets.append(socket);
            QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                             [this](const QString& message) { m_socketMessages.append(message); });
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            // Closed only after it was counted and stored, so the test still sees that the
            // connection came.
            if (m_closeAtOnce) socket->close();
        }
    });
    m_http.setUpgradeHandler([this](QTcpSocket* socket, const Request& request) {
        // A web socket handshake is a GET, so the email checked against the token is the one in
        // the query.
        if (request.route != QLatin1String("/ws/sync") || !authorized(request)) return false;
        m_ws->handleConnection(socket);
        return true;
    });
    m_http.setHandler([this](const Request& request) {
        Response answer = serve(request);
        // The longer delay wins, also for an answer made by a fault: with 1500 set here, a fault's
        // 500 becomes 1500 and its 3000 stays.
        if (m_syncAnswerDelayMs > 0 && request.route.startsWith(QLatin1String("/api/sync/")))
            answer.delayMs = std::max(answer.delayMs, m_syncAnswerDelayMs);
        return answer;
    });
    m_http.setResponse(Response{404, "{\"error\":\"not found\"}"});

    route("POST", "/api/login", [this](const Request& r) {
        const Json body = parseBody(r.body);
        const QString email = text(body, "email");
        // The contains check matters: an unknown email would read as an empty password and match a
        // request that sends none.
        if (!m_passwords.contains(email) || m_passwords.value(email) != text(body, "password"))
            return json(401, {{"error", "Invalid email or password"}});
        const QString token =
            QString::number(QRandomGenerator::global()->generate64(), 16) + QStringLiteral("t");
        // Earlier tokens of the account stay valid, so several devices can be signed in at once.
        m_tokens.insert(token, email);
        return json(200, {{"token", token.toStdString()}, {"email", email.toStdString()}});
    });
    route("POST", "/api/register/send-code", [this](const Request& r) {
        const Json body = parseBody(r.body);
        const QString email = text(body, "email");
        // The upper bound is exclusive, so codes run from 100000 to 999998 and have six digits.
        const QString code = QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
        m_codes.insert(email, code);
        return json(200, {{"cooldown", 60}});
    });
    route("POST", "/api/register", [this](const Request& r) {
        const Json body = parseBody(r.body);
        const QString email = text(body, "email");
        if (m_passwords.contains(email))
            return json(409, {{"error", "Account exists"}, {"code", "EMAIL_TAKEN"}});
        // Without a code sent, m_codes gives an empty string, so an empty code must be refused
        // before the comparison.
        if (text(body, "code").isEmpty() || text(body, "code") != m_codes.value(email))
            return json(400, {{"error", "Wrong code"}, {"code", "INVALID_CODE"}});
        m_passwords.insert(email, text(body, "password"));
        return json(200, {{"ok", true}});
    });
    route("POST", "/api/delete_account", [this](const Request& r) {
        const Json body = parseBody(r.body);
        const QString email = text(body, "email");
        if (m_passwords.value(email) != text(body, "password"))
            return json(401, {{"error", "Wrong password"}});
        // The account goes with everything the server held for it.
        m_passwords.remove(email);
        m_verifiers.remove(email);
        m_userPlugins.remove(email);
        // An empty kind leaves just the email and the line break, the common start of the
        // account's record keys.
        const QString prefix = recordKey(email, QString());
        for (auto it = m_records.begin(); it != m_records.end();)
            it = it.key().startsWith(prefix) ? m_records.erase(it) : std::next(it);
        // The request was authorized before this handler ran, so it is still answered; the next
        // one with the same token gets a 401.
        revokeCredentials(email);
        return json(200, {{"ok", true}});
    });
    route("GET", "/api/sync/verifier", [this](const Request& r) {
        const auto v = m_verifiers.constFind(emailOf(r));
        if (v == m_verifiers.cend()) return json(404, {{"error", "no verifier"}});
        return json(200, {{"salt", v->salt.toStdString()}, {"verifier", v->verifier.toStdString()}});
    });
    route("POST", "/api/sync/verifier", [this](const Request& r) {
        const Json body = parseBody(r.body);
        const QString email = text(body, "email");
        // The first verifier stays: a second device must use it.
        if (m_verifiers.contains(email)) return json(409, {{"error", "verifier exists"}});
        m_verifiers.insert(email, Verifier{text(body, "salt"), text(body, "verifier")});
        return json(200, {{"ok", true}});
    });
    route("GET", "/api/user/plugins", [this](const Request& r) {
        const auto list = m_userPlugins.constFind(emailOf(r));
        // A device gets an empty list when nothing was stored, whereas userPlugins answers
        // nullopt, so a test can tell the two apart.
        if (list == m_userPlugins.cend()) return json(200, {{"plugins", Json::array()}});
        return json(200, {{"plugins", *list}});
    });
    route("POST", "/api/user/plugins", [this](const Request& r) {
        const Json body = parseBody(r.body);
        if (body.is_object() && body.contains("plugins"))
            m_userPlugins.insert(text(body, "email"), body["plugins"]);
        return json(200, {{"ok", true}});
    });
}

SyncTestServer::~SyncTestServer() {
    for (const auto& s : m_sockets)
        if (s) s->abort();
}

bool SyncTestServer::start(quint16 port) {
    return m_http.start(port);
}

void SyncTestServer::stop() {
    // The listener goes first, so no new connection comes in while the open ones are cut. The
    // abort skips the closing handshake, which a device sees as a lost link.
    m_http.stop();
    for (const auto& s : m_sockets)
        if (s) s->abort();
}

void SyncTestServer::route(const QByteArray& method, const QString& path, Handler handler) {
    // A later handler for the same method and path replaces the earlier one, so a test can
    // override a route made in the constructor.
    m_routes.insert(QString::fromLatin1(method) + u' ' + path, std::move(handler));
}

void SyncTestServer::setFault(const QString& path, Fault fault) {
    // The key is the path alone, so a fault hits GET and POST alike, and a new one for the path
    // replaces the old.
    m_faults.insert(path, std::move(fault));
}

void SyncTestServer::addAccount(const QString& email, const QString& password) {
    m_passwords.insert(email, password);
}

std::optional<SyncTestServer::Verifier> SyncTestServer::verifier(const QString& email) const {
    const auto v = m_verifiers.constFind(email);
    if (v == m_verifiers.cend()) return std::nullopt;
    return *v;
}

std::optional<SyncTestServer::Record> SyncTestServer::record(const QString& email,
                                                             const QString& kind) const {
    const auto r = m_records.constFind(recordKey(email, kind));
    if (r == m_records.cend()) return std::nullopt;
    return *r;
}

void SyncTestServer::setRecord(const QString& email, const QString& kind, Record record) {
    m_records.insert(recordKey(email, kind), std::move(record));
}

std::optional<Json> SyncTestServer::userPlugins(const QString& email) const {
    const auto list = m_userPlugins.constFind(email);
    if (list == m_userPlugins.cend()) return std::nullopt;
    return *list;
}

int SyncTestServer::recordRequestCount() const {
    int n = 0;
    for (const Request& r : requests())
        if (r.route.startsWith(QLatin1String("/api/sync/"))) ++n;
    return n;
}

QList<QWebSocket*> SyncTestServer::openSockets() const {
    QList<QWebSocket*> out;
    for (const auto& s : m_sockets)
        if (s && s->state() == QAbstractSocket::ConnectedState) out.append(s);
    return out;
}

void SyncTestServer::broadcast(const QString& message) {
    for (QWebSocket* s : openSockets())
        s->sendTextMessage(message);
}

QString SyncTestServer::emailOf(const Request& request) {
    // A GET names its account in the query and other methods in the JSON body; without either the
    // email is empty.
    if (request.method == "GET") return request.queryValue(QStringLiteral("email"));
    const Json body = parseBody(request.body);
    return body.is_object() ? text(body, "email") : QString();
}

bool SyncTestServer::authorized(const Request& request) const {
    const QByteArray header = request.headers.value("authorization");
    if (!header.startsWith("Bearer ")) return false;
    // Seven is the length of the "Bearer " prefix, space included.
    const QString token = QString::fromLatin1(header.mid(7));
    const auto owner = m_tokens.constFind(token);
    // A valid token is not enough: one issued to one account is refused when the request names
    // another.
    return owner != m_tokens.cend() && *owner == emailOf(request);
}

void SyncTestServer::setMarketplaceList(QByteArray body, QByteArray contentType, int status) {
    m_marketplace = Response{status, std::move(body), std::move(contentType)};
}

void SyncTestServer::revokeCredentials(const QString& email) {
    for (auto it = m_tokens.begin(); it != m_tokens.end();)
        it = *it == email ? m_tokens.erase(it) : std::next(it);
}

SyncTestServer::Response SyncTestServer::refusedCredential() {
    // The code sets this 401 apart from the one for a wrong password, which has none.
    return json(401, {{"error", "Invalid or expired credential"}, {"code", "INVALID_TOKEN"}});
}

SyncTestServer::Response SyncTestServer::json(int status, const Json& body) {
    return Response{status, QByteArray::fromStdString(body.dump())};
}

SyncTestServer::Response SyncTestServer::serve(const Request& request) {
    // Faults come before the token check, so they also hit requests that would be refused.
    if (auto fault = m_faults.find(request.route); fault != m_faults.end()) {
        Response r{fault->status, fault->body};
        r.delayMs = fault->delayMs;
        r.silent = fault->stall;
        r.drop = fault->drop;
        // With times at 2, the first hit leaves 1, the second answers and erases the fault, and
        // the third is served normally. A fault that starts at 0 stays. The answer is filled
        // before this, as erasing ends the iterator.
        if (fault->times > 0 && --fault->times == 0) m_faults.erase(fault);
        return r;
    }
    if (request.method == "GET" && request.route == QLatin1String("/api/marketplace/plugins")) return m_marketplace;
    if (request.method == "GET") {
        if (auto package = m_packages.constFind(request.route); package != m_packages.cend())
            return Response{200, *package, "application/zip"};
    }
    // These paths are used before a device has a token; the prefix covers send-code as well.
    const bool open = request.route == QLatin1String("/api/login") ||
                      request.route.startsWith(QLatin1String("/api/register"));
    const auto handler = m_routes.constFind(QString::fromLatin1(request.method) + u' ' + request.route);
    // Registered routes come before the records, or /api/sync/verifier would be read as a record
    // of kind "verifier". Handlers outside /api/ run without a token.
    if (handler != m_routes.cend()) {
        if (!open && request.route.startsWith(QLatin1String("/api/")) && !authorized(request))
            return refusedCredential();
        return (*handler)(request);
    }
    static const QString kRecordPrefix = QStringLiteral("/api/sync/");
    if (request.route.startsWith(kRecordPrefix)) {
        if (!authorized(request)) return refusedCredential();
        const QString kind = request.route.mid(kRecordPrefix.size());
        const QString email = emailOf(request);
        if (request.method == "GET") {
            const auto r = record(email, kind);
            if (!r) return json(404, {{"error", "no record"}});
            Json body = Json::object();
            // A record without a payload is answered with null, unlike a missing record, which is
            // a 404.
            body["payload"] = r->payload ? Json(r->payload->toStdString()) : Json(nullptr);
            body["updatedAt"] = r->updatedAt ? Json(*r->updatedAt) : Json(nullptr);
            return json(200, body);
        }
        if (request.method == "POST") {
            const Json body = parseBody(request.body);
            if (!body.is_object()) return json(400, {{"error", "bad body"}});
            // Fields that are missing or of another type stay unset and read back as null; an
            // updatedAt of 1.5 is no integer and is dropped.
            Record r;
            if (body.contains("payload") && body["payload"].is_string()) r.payload = text(body, "payload");
            if (body.contains("updatedAt") && body["updatedAt"].is_number_integer())
                r.updatedAt = body["updatedAt"].get<qint64>();
            // The last write wins, whatever its updatedAt. The sockets are not told; a test does
            // that with broadcast.
            setRecord(email, kind, std::move(r));
            return json(200, {{"ok", true}});
        }
    }
    // Record paths end here too when the method is neither GET nor POST.
    return json(404, {{"error", "not found"}});
}

} // namespace kv::test
