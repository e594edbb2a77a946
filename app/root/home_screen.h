#pragma once

#include <QWidget>

namespace kv {

class ProviderContainer;

/// The home screen: the slot layout and nothing else.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(ProviderContainer& container, QWidget* parent = nullptr);
};

} // namespace kv
