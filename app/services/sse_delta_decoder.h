#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace kv {

/// One streamed piece of a chat answer; never both empty.
struct AIStreamDelta {
    QString content;
    QString reasoning;
    bool operator==(const AIStreamDelta&) const = default;
};

/// Turns the bytes of a chat-completions event stream into deltas, one chunk at a time: lines are
/// handed on as soon as they are complete (a chunk may end anywhere, also inside a character),
/// every complete line must be UTF-8, comments and lines other than "data: " are skipped, a
/// payload that is not a usable delta skips its line only (one nested too deeply to be read at all
/// ends the stream as unreadable), and "data: [DONE]" ends the stream.
class SseDeltaDecoder {
public:
    enum class Step {
        More,      ///< every complete line was handled; feed the next chunk
        Done,      ///< "data: [DONE]" was read; the rest is not to be read
        Stopped,   ///< the handler asked to stop
        Malformed, ///< the bytes are not UTF-8
        Unreadable, ///< a payload is nested too deeply to be read: part of the answer is lost
    };
    /// Answers false to stop the stream.
    using Handler = std::function<bool(const AIStreamDelta&)>;

    Step feed(QByteArrayView chunk, const Handler& onDelta);

    /// The delta of one "data: " payload (UTF-8 JSON), or nothing when it carries none: not an
    /// object, no choices, or a content that is neither text nor null.
    static std::optional<AIStreamDelta> deltaOfPayload(QByteArrayView payload);

private:
    Step handleLine(QByteArrayView line, const Handler& onDelta);
    static std::optional<AIStreamDelta> readPayload(QByteArrayView payload, bool* tooDeep);

    QByteArray m_carry; ///< the unfinished last line
};

} // namespace kv
