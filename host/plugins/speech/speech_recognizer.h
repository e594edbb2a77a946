#pragma once

// The system's dictation behind one small interface, free of the toolkit so that every system's
// backend builds with that system's own headers only. The speech recognition plugin drives it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv::speech {

struct RecognizerLocale {
    std::string id;   ///< e.g. "zh-CN"
    std::string name; ///< the system's name of the language
};

/// What the recogniser reports while it listens, on the thread that started it.
struct RecognizerEvents {
    /// Recognised words: partial results while listening, then the final one.
    std::function<void(const std::string& words, bool isFinal)> result;
    /// Speech was heard (used to restart the pause timer).
    std::function<void()> soundHeard;
    /// Listening ended on the recogniser's own account (its final result came first).
    std::function<void()> ended;
    /// A failure while listening; `permanent` when the recogniser cannot go on.
    std::function<void(const std::string& message, bool permanent)> error;
};

class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    /// Prepares the recogniser; false with the reason in `error` when there is none.
    virtual bool initialize(std::string& error) = 0;
    /// The languages it recognises (empty before a successful `initialize`).
    virtual std::vector<RecognizerLocale> locales() = 0;
    /// Starts one dictation in `localeId` (the recogniser's default when empty or unknown).
    virtual bool listen(const std::string& localeId, bool partialResults, RecognizerEvents events,
                        std::string& error) = 0;
    /// Ends listening; the final result is reported first. Does nothing when not listening.
    virtual void stop() = 0;
    /// Ends listening without a result. Does nothing when not listening.
    virtual void cancel() = 0;
    virtual bool isListening() const = 0;
};

/// This system's recogniser.
std::unique_ptr<SpeechRecognizer> createSystemSpeechRecognizer();

/// The text every backend reports when the system offers no dictation.
inline constexpr const char* kNotSupportedMessage = "Speech recognition is not supported on this system";

} // namespace kv::speech
