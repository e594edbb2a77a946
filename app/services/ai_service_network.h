#pragma once

// Pieces shared by the request code of AIService (not for other callers).

#include "services/ai_service.h"
#include "services/network_thread.h"
#include "utils/js_text.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <memory>

namespace kv::ai_network {

/// Owns a running request: on destruction it is cancelled, then deleted later (safe also from
/// inside one of its own signals). Owners declare the reply before the objects its signals reach,
/// so those are gone first.
class ReplyPtr {
public:
    explicit ReplyPtr(ThreadedReply* reply) : m_reply(reply) {}
    ReplyPtr(const ReplyPtr&) = delete;
    ReplyPtr& operator=(const ReplyPtr&) = delete;
    ~ReplyPtr() {
        if (!m_reply) return;
        if (!m_reply->isFinished()) m_reply->abort();
        m_reply->deleteLater();
    }
    ThreadedReply* get() const { return m_reply.data(); }
    ThreadedReply* operator->() const { return m_reply.data(); }
    ThreadedReply& operator*() const { return *m_reply; }

private:
    QPointer<ThreadedReply> m_reply;
};

inline int statusOf(const ThreadedReply& reply) {
    return reply.httpStatus();
}

inline bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

/// A failure of the connection itself (refused, reset, closed early, TLS, proxy, broken framing),
/// as opposed to an error status whose body was read.
inline bool isTransportError(QNetworkReply::NetworkError error) {
    return (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolFailure;
}

/// Qt's own text for a time-out.
inline QString timeoutText() {
    return QCoreApplication::translate("QAbstractSocket", "Socket operation timed out");
}

/// Qt's own text for a connection the other side closed.
inline QString closedText() {
    return QCoreApplication::translate("QAbstractSocket", "The remote host closed the connection");
}

inline void setBearer(QNetworkRequest& request, const QString& key) {
    if (!key.isEmpty()) request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
}

/// base trimmed, one trailing "/" dropped, then `tail` after a final "/v1", else "/v1" + `tail`.
inline QString apiAddress(const QString& base, const QString& tail) {
    QString address = js::trim(base);
    if (address.endsWith(u'/')) address.chop(1);
    if (!address.endsWith(QLatin1String("/v1"))) address += QLatin1String("/v1");
    return address + tail;
}

} // namespace kv::ai_network

namespace kv {

/// The status and body of one finished request.
struct AIService::Exchange {
    int status = 0;
    QByteArray body;
};

} // namespace kv
