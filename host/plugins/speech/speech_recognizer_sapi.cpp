// SAPI 5 dictation: an in-process recogniser on the default microphone with a dictation grammar.
// Its events arrive through SAPI's notification window on the thread that created it (the UI
// thread, which runs a message loop). Partial results are the phrases recognised so far followed
// by the current hypothesis; the final result is the recognised phrases.

#include "speech_recognizer.h"
#include "speech_recognizer_sapi.h"

#include <string>

namespace kv::speech {

namespace {

// SAPI's event masks must carry both reserved bits; SetInterest rejects a mask without them, so
// Interest() adds them to the event's own bit. The shift is done on a 64-bit one because the mask
// is a ULONGLONG.
constexpr ULONGLONG kFlagCheck = (1ULL << SPEI_RESERVED1) | (1ULL << SPEI_RESERVED2);
constexpr ULONGLONG Interest(SPEVENTENUM e) {
    return (1ULL << e) | kFlagCheck;
}

constexpr const wchar_t kRecognizersCategory[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Recognizers";

HRESULT CreateSystemRecognizer(ISpRecognizer** recognizer) {
    return ::CoCreateInstance(CLSID_SpInprocRecognizer, nullptr, CLSCTX_ALL, IID_ISpRecognizer,
                              reinterpret_cast<void**>(recognizer));
}

SapiRecognizerFactory recognizerFactory = &CreateSystemRecognizer;

template <class T> void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Converts in two passes: the first call measures, the second fills. With -1 as the input length
// the size counts the terminating null, so "zh-CN" measures 6 and the string is made 5 long; the
// terminator lands on the string's own null. Null, empty or unconvertible text gives an empty
// string.
std::string Utf8(const wchar_t* text) {
    if (!text || !*text) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(size_t(size - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string Hex(HRESULT hr) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
    return buffer;
}

/// The languages of a recogniser token: its "Language" attribute holds hexadecimal LCIDs
/// separated by semicolons.
std::vector<LCID> TokenLanguages(ISpObjectToken* token) {
    std::vector<LCID> ids;
    ISpDataKey* attributes = nullptr;
    if (FAILED(token->OpenKey(L"Attributes", &attributes))) return ids;
    wchar_t* value = nullptr;
    if (SUCCEEDED(attributes->GetStringValue(L"Language", &value)) && value) {
        std::wstring list(value);
        ::CoTaskMemFree(value);
        // Traced on "409;9": the first semicolon is at 3, giving 0x409 (1033), and start moves to
        // 4; no further semicolon is found, so the rest gives 9 and the loop ends. Empty items are
        // skipped, and a token without the attribute gives an empty list.
        size_t start = 0;
        while (start < list.size()) {
            const size_t end = list.find(L';', start);
            const std::wstring item = list.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            if (!item.empty()) ids.push_back(LCID(wcstoul(item.c_str(), nullptr, 16)));
            if (end == std::wstring::npos) break;
            start = end + 1;
        }
    }
    attributes->Release();
    return ids;
}

std::string LocaleId(LCID lcid) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (!::LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, 0)) return {};
    return Utf8(name);
}

std::string LocaleDisplayName(LCID lcid) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    wchar_t display[128] = {};
    if (!::LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, 0)) return {};
    // Falls back to the locale id, so a language that has an id is still listed with a name.
    if (!::GetLocaleInfoEx(name, LOCALE_SLOCALIZEDDISPLAYNAME, display, 128)) return Utf8(name);
    return Utf8(display);
}

// Owns three COM objects, created in the order recogniser, context, grammar and given back in
// reverse. After initialize() returns, recognizer is non-null only if it succeeded, so it doubles
// as the initialised mark. listen() activates the grammar, Drain() turns queued SAPI events into
// callbacks, and listening gates them. There is no locking, so calls belong on the thread that
// called initialize(), where the notifications arrive too.
class SapiRecognizer : public SpeechRecognizer {
public:
    ~SapiRecognizer() override {
        cancel();
        // The context holds a raw pointer to this object, so notifications are cut off before
        // anything is released.
        if (context) context->SetNotifySink(nullptr);
        Release(grammar);
        Release(context);
        Release(recognizer);
    }

    bool initialize(std::string& error) override {
        if (recognizer) return true;
        const HRESULT created = recognizerFactory(&recognizer);
        if (FAILED(created) || !recognizer) {
            recognizer = nullptr;
            error = std::string(kNotSupportedMessage) + " (no dictation recogniser: " + Hex(created) + ")";
            return false;
        }
        ISpObjectToken* token = nullptr;
        if (SUCCEEDED(recognizer->GetRecognizer(&token)) && token) {
            languages = TokenLanguages(token);
            token->Release();
        }
        // The default microphone.
        IUnknown* audio = nullptr;
        HRESULT hr = ::CoCreateInstance(CLSID_SpMMAudioIn, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&audio));
        if (SUCCEEDED(hr)) {
            hr = recognizer->SetInput(audio, TRUE);
            // The recogniser holds its own reference to the input, so this one is given back
            // whether or not SetInput succeeded.
            audio->Release();
        }
        if (SUCCEEDED(hr)) hr = recognizer->CreateRecoContext(&context);
        if (SUCCEEDED(hr)) hr = context->SetNotifyCallbackFunction(&SapiRecognizer::Notified, 0, reinterpret_cast<LPARAM>(this));
        if (SUCCEEDED(hr))
            hr = context->SetInterest(Interest(SPEI_RECOGNITION) | Interest(SPEI_HYPOTHESIS) |
                                          Interest(SPEI_SOUND_START) | Interest(SPEI_END_SR_STREAM),
                                      Interest(SPEI_RECOGNITION) | Interest(SPEI_HYPOTHESIS) |
                                          Interest(SPEI_SOUND_START) | Interest(SPEI_END_SR_STREAM));
        if (SUCCEEDED(hr)) hr = context->CreateGrammar(1, &grammar);
        if (SUCCEEDED(hr)) hr = grammar->LoadDictation(nullptr, SPLO_STATIC);
        // Back to the untouched state: with recognizer null again, a later initialize() starts
        // afresh instead of returning true at once.
        if (FAILED(hr)) {
            Release(grammar);
            Release(context);
            Release(recognizer);
            languages.clear();
            error = std::string(kNotSupportedMessage) + " (dictation could not be prepared: " + Hex(hr) + ")";
            return false;
        }
        return true;
    }

    std::vector<RecognizerLocale> locales() override {
        std::vector<RecognizerLocale> list;
        if (!recognizer) return list;
        for (LCID id : languages) {
            const std::string locale = LocaleId(id);
            if (!locale.empty()) list.push_back({locale, LocaleDisplayName(id)});
        }
        return list;
    }

    bool listen(const std::string& localeId, bool partialResults, RecognizerEvents e, std::string& error) override {
        if (!recognizer || !grammar) {
            error = kNotSupportedMessage;
            return false;
        }
        // A dictation still running is dropped without a final result. Recognisers can be switched
        // only while inactive, so this comes before SelectRecognizerFor().
        if (listening) cancel();
        SelectRecognizerFor(localeId);
        events = std::move(e);
        partial = partialResults;
        phrases.clear();
        const HRESULT hr = grammar->SetDictationState(SPRS_ACTIVE);
        if (FAILED(hr)) {
            error = "Dictation could not start: " + Hex(hr);
            return false;
        }
        recognizer->SetRecoState(SPRST_ACTIVE);
        listening = true;
        return true;
    }

    void stop() override {
        if (!listening) return;
        // Deactivate() has cleared listening by the time the result goes out, so a callback that
        // calls stop() or cancel() again does nothing. The phrases are reported even when empty.
        Deactivate();
        if (events.result) events.result(phrases, true);
    }

    void cancel() override {
        if (!listening) return;
        Deactivate();
    }

    bool isListening() const override { return listening; }

private:
    void Deactivate() {
        // Cleared before SAPI is told, so events drained from here until the next listen() are
        // dropped by Handle().
        listening = false;
        if (grammar) grammar->SetDictationState(SPRS_INACTIVE);
        if (recognizer) recognizer->SetRecoState(SPRST_INACTIVE);
    }

    /// Switches to the installed recogniser of `localeId` when there is one (only while inactive).
    void SelectRecognizerFor(const std::string& localeId) {
        if (localeId.empty()) return;
        for (LCID id : languages)
            if (LocaleId(id) == localeId) return; // the current one speaks it
        ISpObjectTokenCategory* category = nullptr;
        if (FAILED(::CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL, IID_ISpObjectTokenCategory,
                                      reinterpret_cast<void**>(&category))))
            return;
        IEnumSpObjectTokens* tokens = nullptr;
        if (SUCCEEDED(category->SetId(kRecognizersCategory, FALSE)) &&
            SUCCEEDED(category->EnumTokens(nullptr, nullptr, &tokens))) {
            ISpObjectToken* token = nullptr;
            while (tokens->Next(1, &token, nullptr) == S_OK) {
                const std::vector<LCID> ids = TokenLanguages(token);
                bool speaks = false;
                for (LCID id : ids) speaks = speaks || LocaleId(id) == localeId;
                // The language list is replaced only when the switch succeeded, so it keeps
                // describing the recogniser in use. The search ends at the first token that speaks
                // the language, even if selecting it failed; with no match the current recogniser
                // stays.
                if (speaks && SUCCEEDED(recognizer->SetRecognizer(token))) languages = ids;
                token->Release();
                if (speaks) break;
            }
            tokens->Release();
        }
        category->Release();
    }

    static void __stdcall Notified(WPARAM, LPARAM self) {
        reinterpret_cast<SapiRecognizer*>(self)->Drain();
    }

    void Drain() {
        if (!context) return;
        SPEVENT event{};
        ULONG fetched = 0;
        // One notification can stand for several queued events, so the queue is read until empty.
        // Each event is freed even when Handle() ignored it, since GetEvents() passes ownership of
        // its parameter to the caller.
        while (context->GetEvents(1, &event, &fetched) == S_OK && fetched == 1) {
            Handle(event);
            Free(event);
        }
    }

    void Handle(const SPEVENT& event) {
        if (!listening) return;
        switch (event.eEventId) {
        case SPEI_SOUND_START:
            if (events.soundHeard) events.soundHeard();
            break;
        case SPEI_HYPOTHESIS:
        case SPEI_RECOGNITION: {
            // A recognised phrase is added to phrases for good; a hypothesis is only appended to
            // the reported text and replaced by the next. With phrases "a", hypothesis "b" reports
            // "ab", then recognition "bc" stores and reports "abc". Neither is marked final here:
            // only stop() reports with true. Without partial results, hypotheses are withheld but
            // recognised phrases still go out.
            const bool final = event.eEventId == SPEI_RECOGNITION;
            std::string text = Text(event);
            if (final) {
                phrases += text;
                text.clear();
            }
            if ((partial || final) && events.result) events.result(phrases + text, false);
            break;
        }
        case SPEI_END_SR_STREAM:
            // The microphone went away.
            if (events.error) events.error("audio stream ended", true);
            break;
        default:
            break;
        }
    }

    static std::string Text(const SPEVENT& event) {
        // Only an event that carries an object can be read as a result. The object stays owned by
        // the event and is released by Free().
        if (event.elParamType != SPET_LPARAM_IS_OBJECT || !event.lParam) return {};
        auto result = reinterpret_cast<ISpRecoResult*>(event.lParam);
        wchar_t* text = nullptr;
        std::string out;
        if (SUCCEEDED(result->GetText(ULONG(SPPR_ALL_ELEMENTS), ULONG(SPPR_ALL_ELEMENTS), TRUE, &text, nullptr))) {
            out = Utf8(text);
            ::CoTaskMemFree(text);
        }
        return out;
    }

    static void Free(SPEVENT& event) {
        switch (event.elParamType) {
        case SPET_LPARAM_IS_OBJECT:
            if (event.lParam) reinterpret_cast<IUnknown*>(event.lParam)->Release();
            break;
        case SPET_LPARAM_IS_POINTER:
        case SPET_LPARAM_IS_STRING:
            ::CoTaskMemFree(reinterpret_cast<void*>(event.lParam));
            break;
        default:
            break;
        }
        event.lParam = 0;
    }

    ISpRecognizer* recognizer = nullptr;
    ISpRecoContext* context = nullptr;
    ISpRecoGrammar* grammar = nullptr;
    // LCIDs of the recogniser in use, read from its token; replaced when listen() switches
    // recognisers.
    std::vector<LCID> languages;
    RecognizerEvents events;
    std::string phrases;
    bool partial = true;
    bool listening = false;
};

} // namespace

void SetSapiRecognizerFactory(SapiRecognizerFactory factory) {
    recognizerFactory = factory ? factory : &CreateSystemRecognizer;
}

std::unique_ptr<SpeechRecognizer> createSystemSpeechRecognizer() {
    return std::make_unique<SapiRecognizer>();
}

} // namespace kv::speech
