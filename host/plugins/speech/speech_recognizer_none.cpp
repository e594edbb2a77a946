// Systems without a dictation service (Linux desktops have none in common): the recogniser
// reports itself unavailable.

#include "speech_recognizer.h"

namespace kv::speech {

namespace {

class UnavailableRecognizer : public SpeechRecognizer {
public:
    bool initialize(std::string& error) override {
        error = kNotSupportedMessage;
        return false;
    }
    std::vector<RecognizerLocale> locales() override { return {}; }
    bool listen(const std::string&, bool, RecognizerEvents, std::string& error) override {
        error = kNotSupportedMessage;
        return false;
    }
    void stop() override {}
    void cancel() override {}
    bool isListening() const override { return false; }
};

} // namespace

std::unique_ptr<SpeechRecognizer> createSystemSpeechRecognizer() {
    return std::make_unique<UnavailableRecognizer>();
}

} // namespace kv::speech
