#pragma once

#include "models/ai_config.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace kv {

/// The outcome of the streaming speech connection probe.
struct StreamingAsrTestResult {
    bool success = false;
    qint64 latencyMs = 0;
    QString message;
    /// The address that was probed; set on success only.
    QString normalizedUrl;
    /// {"success", "latencyMs", "message"} and, on success, "normalizedUrl".
    Json toMap() const;
};

/// The streaming speech-recognition client ("pcm_ws_v1" over a WebSocket). For now it offers the
/// connection probe of the settings dialog.
class StreamingAsrSession {
public:
    /// How long the probe waits for the server's ready message after the handshake.
    static constexpr int kReadyGraceMs = 1500;
    /// How long the WebSocket handshake may take.
    static constexpr int kHandshakeTimeoutMs = 8000;

    /// Normalises `url`, opens a session (the key, when not blank, travels as the query parameter
    /// "token" unless the address already carries one), waits up to `kReadyGraceMs` for the ready
    /// message and closes it again. Never throws: every failure is in the result.
    static QCoro::Task<StreamingAsrTestResult> testConnection(QString url, QString apiKey = {});

    /// The address the session connects to: `normalizedUrl` with the key as "token" (see above).
    static QString buildEndpointUrl(const QString& normalizedUrl, const QString& apiKey);
};

} // namespace kv
