#pragma once

class QWidget;

namespace kv {

/// Opens the AI chat bottom sheet over the window of `context` and returns at once. Until the AI
/// workspace is built the sheet is empty.
void showKalmoAiBottomSheet(QWidget* context);

} // namespace kv
