// The SAPI dictation backend where no recogniser can be created: made to fail through its seam,
// and as the system offers it (wine has no dictation recogniser).

#include "win_test.h"

#include "speech_recognizer.h"
#include "speech_recognizer_sapi.h"

using namespace kv::speech;

namespace {

HRESULT failingFactory(ISpRecognizer** recognizer) {
    *recognizer = nullptr;
    return REGDB_E_CLASSNOTREG;
}

/// A new recogniser, initialised: answers whether it became available, and its error.
void checkUnavailable(SpeechRecognizer& r) {
    r.stop();
    r.cancel();
    std::string error;
    KV_CHECK(!r.initialize(error));
    KV_CHECK(error.find("not supported") != std::string::npos);
    KV_CHECK(r.locales().empty());
    KV_CHECK(!r.isListening());
    std::string listenError;
    bool called = false;
    RecognizerEvents events;
    events.result = [&](const std::string&, bool) { called = true; };
    KV_CHECK(!r.listen("zh-CN", true, events, listenError));
    KV_CHECK(!listenError.empty());
    r.stop();
    r.cancel();
    KV_CHECK(!called);
    KV_CHECK(!r.isListening());
}

} // namespace

KV_TEST(unavailableWhenTheRecognizerCannotBeCreated) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SetSapiRecognizerFactory(&failingFactory);
    {
        auto r = createSystemSpeechRecognizer();
        checkUnavailable(*r);
    }
    SetSapiRecognizerFactory(nullptr);
    ::CoUninitialize();
}

// What the system offers: wine registers no dictation recogniser, so the backend must say so the
// same way. Where one exists the locale list is not empty and stop and cancel still do nothing
// before a start.
KV_TEST(systemRecognizerAnswersWithoutCrashing) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        auto r = createSystemSpeechRecognizer();
        r->stop();
        r->cancel();
        std::string error;
        if (r->initialize(error)) {
            KV_CHECK(!r->locales().empty());
            r->stop();
            r->cancel();
            KV_CHECK(!r->isListening());
        } else {
            KV_CHECK(error.find("not supported") != std::string::npos);
            KV_CHECK(r->locales().empty());
        }
    }
    ::CoUninitialize();
}

KV_TEST_MAIN
