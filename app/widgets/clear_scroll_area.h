#pragma once

class QScrollArea;
class QWidget;

namespace kv {

/// A frameless scroll area named `objectName` holding `content` (resized with it), both drawing
/// no background of their own, so the view behind them shows through.
QScrollArea* makeClearScrollArea(QWidget* content, const char* objectName);

} // namespace kv
