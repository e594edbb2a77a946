#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

namespace kv {

class ProviderContainer;

/// Pushes the settings page, built from `container`, with its Back button, on the navigator of `context`;
/// completes when the page is closed. Until the settings pages are built the page holds only the Back button.
QCoro::Task<> openSettingsPage(ProviderContainer& container, QWidget* context);

} // namespace kv
