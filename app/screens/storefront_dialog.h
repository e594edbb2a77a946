#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <qcoro/qcorotask.h>

class QAbstractButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kv {

class BusySpinner;
class InstalledPluginsTab;
class ProviderContainer;
class SegmentedControl;
class StorefrontBrowseView;
class StorefrontThemesTab;

/// The extension hub, opened on tab `initialTab` (0 Discover, 1 Plugins, 2 Themes, 3 AI Agents,
/// 4 Installed). It draws its own frame and close button. On windows of 750 pixels or more it is a
/// dialog with rounded corners and a side column of tabs, 1000 × 680 where the window has room for
/// that and smaller where it has not; below that it covers the window as a panel with a top bar
/// (refresh and close) and a segmented tab strip. It follows its window's width while open, keeping its tab
/// and content. Opening it starts a marketplace refresh without waiting for it.
class StorefrontDialog : public QDialog {
    Q_OBJECT
public:
    StorefrontDialog(ProviderContainer& container, int initialTab, QWidget* parent = nullptr);
    ~StorefrontDialog() override;

    int currentTab() const { return m_tab; }
    /// Shows tab `tab` with a short cross-fade.
    void setCurrentTab(int tab);
    bool isWide() const { return m_wide; }
    bool isSyncing() const { return m_isSyncing; }
    StorefrontBrowseView* browseView() const { return m_browse; }

    /// Fetches the marketplace list into the catalogue; the grid shows the new entries as they come.
    /// Does nothing while a refresh of this hub runs.
    QCoro::Task<> syncRemoteMarketplace();

    /// Where the wide hub lies in `window` (in its coordinates): centred, at most 1000 × 680,
    /// 32 from the sides and 24 from the top and bottom edges, and ending above the window's
    /// visible floating controls (the dock bar, the floating assistant).
    static QRect wideGeometry(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyWidth();
    void buildFrame();
    QWidget* buildSideColumn();
    QWidget* buildTopBar();
    void showTabPage();
    void refreshTabMarks();
    void refreshSyncControl();
    int hostWidth() const;
    void placeOverHost();
    void updateMask();

    ProviderContainer& m_container;
    QPointer<QWidget> m_host;
    int m_tab = 0;
    bool m_wide = true;
    bool m_isSyncing = false;
    bool m_framePending = false;

    QVBoxLayout* m_root = nullptr;
    QWidget* m_frame = nullptr;
    QStackedWidget* m_stack = nullptr;
    StorefrontBrowseView* m_browse = nullptr;
    StorefrontThemesTab* m_themes = nullptr;
    InstalledPluginsTab* m_installed = nullptr;
    QList<QAbstractButton*> m_tabButtons;
    SegmentedControl* m_segments = nullptr;
    QToolButton* m_refresh = nullptr;
    BusySpinner* m_spinner = nullptr;
};

/// Opens the extension hub on `initialTab` as a modal dialog over a black barrier at 60 % opacity
/// covering `context`'s window; the barrier goes when the dialog closes. Returns the dialog.
StorefrontDialog* showStorefrontDialog(ProviderContainer& container, QWidget* context, int initialTab = 0);

} // namespace kv
