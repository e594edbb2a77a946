#pragma once

#include <QByteArray>
#include <functional>

class QWidget;

namespace kv {

/// Whether the environment variable `name` asks the program to report a frame (set, even empty).
bool frameReportRequested(const char* name);

/// Writes `line()` and a line break to the standard error once, right after the first paint of
/// `widget` for which `shows()` holds, then calls `after` (if any). The watch goes with `widget`.
/// The start-up benchmarks start the program and wait for such lines.
void reportFirstFrame(QWidget* widget, std::function<bool()> shows, std::function<QByteArray()> line,
                      std::function<void()> after = {});

} // namespace kv
