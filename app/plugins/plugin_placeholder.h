#pragma once

#include <QWidget>

namespace kv {

class KalmoPlugin;
class ProviderContainer;

/// What a plugin shows until its feature is built: its icon and display name, nothing else.
/// `compact` gives the small form used in the header bar.
class PluginPlaceholder : public QWidget {
    Q_OBJECT
public:
    enum class Form { full, compact };
    PluginPlaceholder(ProviderContainer& container, const KalmoPlugin& plugin, Form form,
                      QWidget* parent = nullptr);
};

} // namespace kv
