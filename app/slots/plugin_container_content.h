#pragma once

class QWidget;

namespace kv {

class KalmoPlugin;
class ProviderContainer;

/// The plugin's screen as a slot, a carousel page or an overlay window shows it: as it is when
/// the plugin scrolls by itself, else inside an `AutoScrollContainer`. A plugin without a screen
/// gives an empty widget.
QWidget* buildPluginContainerContent(const KalmoPlugin& plugin, ProviderContainer& container,
                                     QWidget* parent = nullptr);

} // namespace kv
