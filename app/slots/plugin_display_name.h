#pragma once

#include <QString>

namespace kv {

class AppStrings;
class KalmoPlugin;

/// The plugin's name in the current language: the built-in ids have names of their own in both
/// languages; any other plugin (store plugins, for example) shows its `name` unchanged.
QString getPluginDisplayName(const KalmoPlugin& plugin, const AppStrings& texts);

} // namespace kv
