#pragma once

// The contract between the application and the host's share plugin: one channel, two methods.
// The host registers a platform handler for `kName`; the application calls it.

namespace kv::share_channel {

/// The channel's name.
inline constexpr const char* kName = "kalmo/share";

/// Shares files. Arguments (a map): "paths" (list of absolute file paths), "mimeTypes" (list,
/// one per path), "subject" (text). Answers the sheet's result as text: "success", "dismissed"
/// or "unavailable".
inline constexpr const char* kShareFiles = "shareFiles";

/// Shares text. Arguments (a map): "text", "subject". Answers as `kShareFiles`.
inline constexpr const char* kShareText = "shareText";

} // namespace kv::share_channel
