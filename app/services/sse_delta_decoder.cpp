#include "sse_delta_decoder.h"

#include <nlohmann/json.hpp>

namespace kv {

namespace {

/// "content"/"reasoning_content" of a delta: a text, or "" when absent or null; anything else makes
/// the line unusable.
bool textOf(const nlohmann::json& delta, const char* key, QString& out) {
    const auto it = delta.find(key);
    if (it == delta.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    const auto& s = it->get_ref<const std::string&>();
    out = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    return true;
}

} // namespace

std::optional<AIStreamDelta> SseDeltaDecoder::deltaOfPayload(QStringView payload) {
    const QByteArray bytes = payload.toUtf8();
    const auto json =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto choices = json.find("choices");
    if (choices == json.end() || !choices->is_array() || choices->empty()) return std::nullopt;
    const auto& first = choices->front();
    if (!first.is_object()) return std::nullopt;
    AIStreamDelta delta;
    const auto d = first.find("delta");
    if (d != first.end() && !d->is_null()) {
        if (!d->is_object()) return std::nullopt;
        if (!textOf(*d, "content", delta.content) || !textOf(*d, "reasoning_content", delta.reasoning))
            return std::nullopt;
    }
    if (delta.content.isEmpty() && delta.reasoning.isEmpty()) return std::nullopt;
    return delta;
}

SseDeltaDecoder::Step SseDeltaDecoder::feed(QByteArrayView chunk, const Handler& onDelta) {
    QString text = m_decoder(chunk);
    if (m_decoder.hasError()) return Step::Malformed;
    if (!m_carry.isEmpty()) {
        text.prepend(m_carry);
        m_carry.clear();
    }
    const QStringView all(text);
    qsizetype start = 0;
    for (qsizetype end = all.indexOf(u'\n'); end >= 0; end = all.indexOf(u'\n', start)) {
        const QStringView line = all.mid(start, end - start).trimmed();
        start = end + 1;
        if (!line.startsWith(u"data: ")) continue; // blank lines, comments, "event:", "id:", "data:x"
        if (line == u"data: [DONE]") return Step::Done;
        const auto delta = deltaOfPayload(line.mid(6).trimmed());
        if (delta && !onDelta(*delta)) return Step::Stopped;
    }
    m_carry = all.mid(start).toString();
    return Step::More;
}

} // namespace kv
