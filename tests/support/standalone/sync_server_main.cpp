// The tests' sync server as a process of its own, for trying the program by hand with several
// workspaces: `sync_test_server_standalone <port> [<down-file> [<slow-file>]]` serves on
// 127.0.0.1:<port>. Registration codes are always 123456 (each is also printed). While <down-file>
// exists the server is away (connections refused, sockets dropped); it comes back with its
// accounts and records when the file is removed. While <slow-file> exists the link is slow: every
// answer about the sync records starts 1.5 s after its request.
#include "support/sync_test_server.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const quint16 port = args.value(1).toUShort(&ok);
    if (!ok || port == 0) {
        QTextStream(stderr) << "usage: " << args.value(0) << " <port> [<down-file> [<slow-file>]]\n";
        return 2;
    }
    const QString downFile = args.value(2);
    const QString slowFile = args.value(3);

    kv::test::SyncTestServer server;
    QTextStream out(stdout);
    server.route("POST", "/api/register/send-code", [&](const kv::test::SyncTestServer::Request& r) {
        const auto body = nlohmann::json::parse(r.body.toStdString(), nullptr, false);
        const QString email = body.is_object() && body.contains("email") && body["email"].is_string()
                                  ? QString::fromStdString(body["email"].get<std::string>())
                                  : QString();
        server.setCode(email, QStringLiteral("123456"));
        out << "code for " << email << ": 123456" << Qt::endl;
        return kv::test::SyncTestServer::Response{200, QByteArray("{\"cooldown\":60}")};
    });
    if (!server.start(port)) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    out << "serving " << server.baseUrl() << Qt::endl;

    bool up = true;
    bool slow = false;
    if (!downFile.isEmpty()) {
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app, [&, port] {
            if (const bool wantSlow = !slowFile.isEmpty() && QFileInfo::exists(slowFile); wantSlow != slow) {
                slow = wantSlow;
                server.setSyncAnswerDelay(slow ? 1500 : 0);
                out << (slow ? "slow" : "fast") << Qt::endl;
            }
            const bool wantUp = !QFileInfo::exists(downFile);
            if (wantUp == up) return;
            if (wantUp) {
                up = server.start(port);
                out << (up ? "up" : "cannot listen again") << Qt::endl;
            } else {
                server.stop();
                up = false;
                out << "down" << Qt::endl;
            }
        });
        poll->start(200);
    }
    // Each request in one line, to see what the devices sent.
    auto* log = new QTimer(&app);
    qsizetype logged = 0;
    QObject::connect(log, &QTimer::timeout, &app, [&] {
        const auto& requests = server.requests();
        for (; logged < requests.size(); ++logged)
            out << requests[logged].method << ' ' << requests[logged].route << Qt::endl;
    });
    log->start(200);
    return app.exec();
}
