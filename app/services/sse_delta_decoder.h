#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <functional>
#include <optional>

namespace kv {

/// One streamed piece of a chat answer; never both empty.
struct AIStreamDelta {
    QString content;
    QString reasoning;
    bool operator==(const AIStreamDelta&) const = default;
};

/// Turns the bytes of a chat-completions event stream into deltas, one chunk at a time: UTF-8 is
/// decoded across chunk boundaries, lines are handed on as soon as they are complete, comments and
/// lines other than "data: " are skipped, a payload that is not a usable delta skips its line only,
/// and "data: [DONE]" ends the stream.
class SseDeltaDecoder {
public:
    enum class Step {
        More,      ///< every complete line was handled; feed the next chunk
        Done,      ///< "data: [DONE]" was read; the rest is not to be read
        Stopped,   ///< the handler asked to stop
        Malformed, ///< the bytes are not UTF-8
    };
    /// Answers false to stop the stream.
    using Handler = std::function<bool(const AIStreamDelta&)>;

    Step feed(QByteArrayView chunk, const Handler& onDelta);

    /// The delta of one trimmed line, or nothing for a line that carries none.
    static std::optional<AIStreamDelta> deltaOfPayload(QStringView payload);

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_carry;
};

} // namespace kv
