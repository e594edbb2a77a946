#pragma once

#include "core/marketplace_plugin.h"

#include <QWidget>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace kv {

class ProviderContainer;

/// The screen of a plugin installed from a package: a card describing the package, the entries
/// of its unpacked folder, the version its manifest names, a check for a newer version on the
/// marketplace and the replacement of the folder with that version. Nothing of the package is
/// loaded, run or rendered: its names and texts show as plain text. Chinese texts only. The slot
/// scrolls it.
class DynamicPluginSandboxView : public QWidget {
    Q_OBJECT
public:
    DynamicPluginSandboxView(ProviderContainer& container, MarketplacePluginInfo info, QWidget* parent = nullptr);

    const QString& localVersion() const { return m_localVersion; }
    const std::optional<QString>& latestVersion() const { return m_latestVersion; }
    bool hasUpdate() const { return m_hasUpdate; }
    bool isCheckingUpdate() const { return m_isCheckingUpdate; }
    bool isUpdating() const { return m_isUpdating; }
    bool isRunning() const { return m_isRunning; }
    const QStringList& sandboxFiles() const { return m_sandboxFiles; }

    /// Lists the package folder's direct entries and reads the manifest's version.
    QCoro::Task<> checkSandboxFiles();
    /// Asks the marketplace for the plugin's latest version.
    QCoro::Task<> checkForUpdates();
    /// Downloads the package again and unpacks it over the folder.
    QCoro::Task<> performHotUpdate();
    /// The address where the package's entry page is published.
    QString publicAddress() const;
    /// Opens the dialog with the public address.
    void showWebEntryDialog();

    static bool isVersionNewer(const QString& candidate, const QString& current) {
        return kv::isVersionNewer(candidate, current);
    }

signals:
    /// The state changed and the card was rebuilt.
    void stateChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    /// The colours of the palette the content is drawn with (cards, borders, icons, texts).
    QList<QRgb> themeColors() const;
    void rebuild();
    QWidget* buildDescriptionCard(QWidget* parent);
    QWidget* buildUpdateNotice(QWidget* parent);
    QWidget* buildWorkbench(QWidget* parent);
    void showMessage(const QString& text, bool failure);

    ProviderContainer& m_container;
    MarketplacePluginInfo m_info;
    QString m_localVersion;
    std::optional<QString> m_latestVersion;
    std::optional<QString> m_downloadUrl;
    bool m_hasUpdate = false;
    bool m_isCheckingUpdate = false;
    bool m_isUpdating = false;
    bool m_isRunning = false;
    QStringList m_sandboxFiles;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    /// `themeColors` when the content was last built; a theme change with other colours rebuilds it.
    QList<QRgb> m_builtColors;
    bool m_themeCheckQueued = false;
};

} // namespace kv
