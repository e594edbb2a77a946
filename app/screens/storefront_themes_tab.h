#pragma once

#include <QWidget>

class QVBoxLayout;

namespace kv {

class ProviderContainer;

/// The extension hub's theme gallery: one card per theme ("light", "dark", "matrix"); the current
/// theme's card is marked active, a tap on another applies and stores it. Rebuilt when the theme
/// or the language changes.
class StorefrontThemesTab : public QWidget {
    Q_OBJECT
public:
    explicit StorefrontThemesTab(ProviderContainer& container, QWidget* parent = nullptr);

    static const QStringList& themeNames();

private:
    void rebuild();

    ProviderContainer& m_container;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
};

} // namespace kv
