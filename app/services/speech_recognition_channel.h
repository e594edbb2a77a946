#pragma once

// The contract between the application and the host's speech recognition plugin: one channel with
// six methods and one event stream. The host registers a platform handler and a stream handler
// for `kName` where the platform has a recogniser; `SpeechRecognitionService` calls them; tests
// register a scripted recogniser in their own messenger. Without a handler the application treats
// recognition as unavailable.

namespace kv::speech_recognition_channel {

/// The channel's name.
inline constexpr const char* kName = "kalmo_vessa/speech_recognition";

/// Prepares the recogniser. No arguments; answers a bool: whether recognition is available. A
/// failure is a `PlatformException` whose message says why.
inline constexpr const char* kInitialize = "initialize";

/// The recogniser's locales. No arguments; answers a list of maps {kLocaleId, kLocaleName}.
inline constexpr const char* kLocales = "locales";

/// Starts one dictation. Arguments: the map of listen keys below; answers null once listening
/// (results, status and errors then come as events), or fails with a `PlatformException`.
inline constexpr const char* kListen = "listen";

/// Ends listening; the recogniser delivers its final result. Answers null.
inline constexpr const char* kStop = "stop";

/// Ends listening without a result. Answers null.
inline constexpr const char* kCancel = "cancel";

/// Answers a bool: whether the recogniser is listening.
inline constexpr const char* kIsListening = "isListening";

/// What the recogniser reports, for as long as the application is subscribed (it subscribes
/// before `kInitialize`). Every event is a map whose `kEventKind` is one of the kinds below.
inline constexpr const char* kEvents = "events";

// Locale entry keys.
inline constexpr const char* kLocaleId = "localeId";
inline constexpr const char* kLocaleName = "name";

// Listen keys.
inline constexpr const char* kListenLocaleId = "localeId";         ///< text
inline constexpr const char* kPartialResults = "partialResults";   ///< bool
inline constexpr const char* kListenMode = "listenMode";           ///< text: "dictation"
inline constexpr const char* kOnDevice = "onDevice";               ///< bool
inline constexpr const char* kAutoPunctuation = "autoPunctuation"; ///< bool
inline constexpr const char* kEnableHaptics = "enableHaptics";     ///< bool
inline constexpr const char* kCancelOnError = "cancelOnError";     ///< bool
inline constexpr const char* kPauseForMs = "pauseForMs";           ///< int: end after this silence
inline constexpr const char* kListenForMs = "listenForMs";         ///< int: end after this long

inline constexpr const char* kListenModeDictation = "dictation";

// Events.
inline constexpr const char* kEventKind = "kind";
/// {kind: "status", status: one of the status texts below}.
inline constexpr const char* kKindStatus = "status";
inline constexpr const char* kStatus = "status";
inline constexpr const char* kStatusListening = "listening";
inline constexpr const char* kStatusNotListening = "notListening";
inline constexpr const char* kStatusDone = "done";
/// {kind: "error", message: text, permanent: bool}.
inline constexpr const char* kKindError = "error";
inline constexpr const char* kErrorMessage = "message";
inline constexpr const char* kErrorPermanent = "permanent";
/// {kind: "result", words: text, final: bool}.
inline constexpr const char* kKindResult = "result";
inline constexpr const char* kWords = "words";
inline constexpr const char* kFinal = "final";

} // namespace kv::speech_recognition_channel
