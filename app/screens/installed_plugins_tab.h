#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace kv {

class KalmoPlugin;
class ProviderContainer;

/// The extension hub's "Installed" tab: every installed plugin with its state, filtered to all,
/// core components or extensions, a switch per extension and a window per plugin with its slot,
/// settings, information and (for extensions) its removal. Rebuilt whenever the slot manager's
/// state or the language changes.
class InstalledPluginsTab : public QWidget {
    Q_OBJECT
public:
    enum Filter { all = 0, core = 1, extensions = 2 };

    explicit InstalledPluginsTab(ProviderContainer& container, QWidget* parent = nullptr);
    int filter() const { return m_filter; }
    void setFilter(int filter);

private:
    void rebuild();
    QWidget* buildRow(const KalmoPlugin& plugin, QWidget* parent);

    ProviderContainer& m_container;
    int m_filter = all;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
};

/// The details and settings window of one installed plugin.
class PluginDetailsDialog : public QDialog {
    Q_OBJECT
public:
    PluginDetailsDialog(ProviderContainer& container, QString pluginId, QWidget* parent = nullptr);
    const QString& pluginId() const { return m_pluginId; }

private:
    void rebuild();

    ProviderContainer& m_container;
    QString m_pluginId;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
};

/// Opens the window of plugin `pluginId` over `context`'s window; it deletes itself when closed.
PluginDetailsDialog* showPluginDetailsAndSettings(ProviderContainer& container, QWidget* context,
                                                  const QString& pluginId);

} // namespace kv
