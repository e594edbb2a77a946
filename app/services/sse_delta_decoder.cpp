/*
 * Cuts a byte stream into lines and reads the answer text and reasoning text out of each "data: "
 * line. feed joins the carried rest of the last chunk with the new bytes and passes complete lines
 * to handleLine, which filters them and has readPayload run a DeltaReader over the JSON. The
 * reader follows the parser's callbacks with a stack of frames, each knowing its role on the path
 * to the delta. The only state kept between chunks is m_carry, so one decoder belongs to one
 * stream and chunks must come in order.
 */
#include "sse_delta_decoder.h"

#include "platform/json_depth.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

namespace kv {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Returns a window into the same bytes, not a copy; a line of blanks only gives an empty view.
QByteArrayView trimmed(QByteArrayView v) {
    qsizetype b = 0, e = v.size();
    while (b < e && isBlank(v[b]))
        ++b;
    while (e > b && isBlank(v[e - 1]))
        --e;
    return v.sliced(b, e - b);
}

/// Reads only choices[0].delta.content and .reasoning_content of a payload, without building the
/// document: a payload arrives for every few characters of an answer.
class DeltaReader : public nlohmann::json_sax<nlohmann::json> {
public:
    AIStreamDelta delta;
    bool usable = true; ///< false once a wanted value has the wrong type
    bool topIsObject = false;
    bool deep = false; ///< nested deeper than any delta: the part cannot be read at all

    bool null() override { return value(Kind::Null, nullptr); }
    bool boolean(bool) override { return value(Kind::Other, nullptr); }
    bool number_integer(number_integer_t) override { return value(Kind::Other, nullptr); }
    bool number_unsigned(number_unsigned_t) override { return value(Kind::Other, nullptr); }
    bool number_float(number_float_t, const string_t&) override { return value(Kind::Other, nullptr); }
    bool string(string_t& s) override { return value(Kind::String, &s); }
    bool binary(binary_t&) override { return value(Kind::Other, nullptr); }
    bool start_object(std::size_t) override {
        if (tooDeep()) return false;
        const Role role = roleOfNextValue();
        if (m_frames.empty()) topIsObject = true;
        if (role == Role::Content || role == Role::Reasoning) usable = false;
        // A "choices" that is an object is no list of choices, so its frame is demoted to Other
        // and nothing below it can pass for the first choice.
        m_frames.push_back({false, 0, {}, role == Role::Choices ? Role::Other : role});
        return usable;
    }
    bool end_object() override { return pop(); }
    bool start_array(std::size_t) override {
        if (tooDeep()) return false;
        const Role role = roleOfNextValue();
        if (role == Role::Content || role == Role::Reasoning || role == Role::Delta) usable = false;
        if (role == Role::FirstChoice) m_firstChoiceIsObject = false;
        // Only the choices array keeps its role. A top-level array gets Other, and topIsObject
        // stays false, so readPayload rejects it.
        m_frames.push_back({true, 0, {}, role == Role::Choices ? Role::Choices : Role::Other});
        return usable;
    }
    bool end_array() override { return pop(); }
    bool key(string_t& k) override {
        // The key stays in the frame until the next one replaces it, which is how roleOfNextValue
        // knows the member whose value starts.
        m_frames.back().key = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        usable = false;
        return false;
    }

private:
    enum class Kind { Null, String, Other };
    enum class Role { Other, Top, Choices, FirstChoice, Delta, Content, Reasoning };
    struct Frame {
        bool isArray;
        int index;
        std::string key;
        Role role;
    };

    /// What the value about to start is, from its container and key.
    Role roleOfNextValue() {
        if (m_frames.empty()) return Role::Top;
        Frame& parent = m_frames.back();
        // Array elements are counted as they start, so this must run exactly once per value. A
        // second call for choices[0] would see index 1 and lose the FirstChoice role.
        const int index = parent.index;
        if (parent.isArray) ++parent.index;
        switch (parent.role) {
        case Role::Top:
            return parent.key == "choices" ? Role::Choices : Role::Other;
        case Role::Choices:
            return index == 0 ? Role::FirstChoice : Role::Other;
        case Role::FirstChoice:
            return parent.key == "delta" ? Role::Delta : Role::Other;
        case Role::Delta:
            if (parent.key == "content") return Role::Content;
            if (parent.key == "reasoning_content") return Role::Reasoning;
            return Role::Other;
        default:
            return Role::Other;
        }
    }

    bool value(Kind kind, string_t* s) {
        // Reasoning is treated as Content after being noted in m_reasoning, so both texts share
        // the type check below and differ only in the field they are stored in.
        Role role = roleOfNextValue();
        if (role == Role::Reasoning)
            role = Role::Content, m_reasoning = true;
        else
            m_reasoning = false;
        // A null delta is tolerated and leaves both texts empty; any other scalar there makes the
        // payload unusable.
        if (role == Role::Delta && kind != Kind::Null) usable = false;
        if (role == Role::FirstChoice) m_firstChoiceIsObject = false;
        if (role == Role::Content) {
            if (kind == Kind::Other) usable = false;
            if (kind == Kind::String) {
                const QString text = QString::fromUtf8(s->data(), static_cast<qsizetype>(s->size()));
                (m_reasoning ? delta.reasoning : delta.content) = text;
            }
        }
        return usable;
    }

    /// A payload nested deeper than any delta is refused like a malformed one.
    bool tooDeep() {
        // Runs before a frame is pushed, so the stack never grows beyond kJsonMaxDepth entries.
        if (m_frames.size() < size_t(kJsonMaxDepth)) return false;
        usable = false;
        deep = true;
        return true;
    }

    bool pop() {
        m_frames.pop_back();
        return true;
    }

    std::vector<Frame> m_frames;
    // Starts true, so an empty choices array is not refused by this flag; such a payload is
    // dropped because both texts are empty.
    bool m_firstChoiceIsObject = true;
    bool m_reasoning = false;

public:
    bool firstChoiceIsObject() const { return m_firstChoiceIsObject; }
};

} // namespace

std::optional<AIStreamDelta> SseDeltaDecoder::deltaOfPayload(QByteArrayView payload) {
    return readPayload(payload, nullptr);
}

std::optional<AIStreamDelta> SseDeltaDecoder::readPayload(QByteArrayView payload, bool* tooDeep) {
    DeltaReader reader;
    const char* begin = payload.data();
    // sax_parse also returns false when one of the reader's callbacks does, so this covers both
    // broken JSON and a refused value.
    const bool parsed = nlohmann::json::sax_parse(begin, begin + payload.size(), &reader);
    if (tooDeep) *tooDeep = reader.deep;
    if (!parsed || !reader.usable || !reader.topIsObject || !reader.firstChoiceIsObject())
        return std::nullopt;
    // A delta such as {"role":"assistant"} is well formed but carries no text, so it gives
    // nothing.
    if (reader.delta.content.isEmpty() && reader.delta.reasoning.isEmpty()) return std::nullopt;
    return std::move(reader.delta);
}

SseDeltaDecoder::Step SseDeltaDecoder::handleLine(QByteArrayView raw, const Handler& onDelta) {
    // Checked before any filtering, so broken bytes in a comment line end the stream too. It is
    // done per complete line, because a chunk may end inside a character.
    if (!raw.isValidUtf8()) return Step::Malformed;
    const QByteArrayView line = trimmed(raw);
    // Trimming has already removed the "\r" of a CRLF line end. It also turns a bare "data: " into
    // "data:", which is skipped here.
    if (!line.startsWith("data: ")) return Step::More; // blank lines, comments, "event:", "id:", "data:x"
    if (line == "data: [DONE]") return Step::Done;
    bool tooDeep = false;
    const auto delta = readPayload(trimmed(line.sliced(6)), &tooDeep);
    // A part nested beyond any delta is no delta to skip: what it held is lost, and the reader
    // of the answer must know.
    if (tooDeep) return Step::Unreadable;
    if (delta && !onDelta(*delta)) return Step::Stopped;
    return Step::More;
}

SseDeltaDecoder::Step SseDeltaDecoder::feed(QByteArrayView chunk, const Handler& onDelta) {
    qsizetype start = 0;
    if (!m_carry.isEmpty()) {
        // Finish the carried line first; a character cut by the chunk boundary is whole again.
        const void* nl = std::memchr(chunk.data(), '\n', static_cast<size_t>(chunk.size()));
        if (!nl) {
            m_carry.append(chunk);
            return Step::More;
        }
        const qsizetype end = static_cast<const char*>(nl) - chunk.data();
        m_carry.append(chunk.first(end));
        // Emptying the carry while taking the line leaves no old bytes behind if the step below
        // ends the stream.
        const QByteArray line = std::exchange(m_carry, {});
        if (const Step step = handleLine(line, onDelta); step != Step::More) return step;
        start = end + 1;
    }
    const char* data = chunk.data();
    while (start < chunk.size()) {
        const void* nl = std::memchr(data + start, '\n', static_cast<size_t>(chunk.size() - start));
        if (!nl) break;
        const qsizetype end = static_cast<const char*>(nl) - data;
        if (const Step step = handleLine(chunk.sliced(start, end - start), onDelta); step != Step::More)
            return step;
        start = end + 1;
    }
    // The view belongs to the caller, so the rest is copied. A chunk "data: x\nda" leaves "da",
    // which is handled only once its newline arrives; a chunk ending in a newline leaves nothing.
    m_carry = chunk.sliced(start).toByteArray();
    return Step::More;
}

} // namespace kv
