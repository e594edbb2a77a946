#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kv {

class AppStrings;
class ProviderContainer;
struct SyncState;

/// The settings page: the account card, the AI model and its permissions, plugins and workspace
/// channels, appearance and the release notes in one scrolling column at most 800 wide. It keeps no
/// state of its own: it shows the texts, the sync state, the AI configuration and permissions, the
/// plugin state, the general settings and the theme, follows each of them while shown, and writes
/// through their holders at once. Rows that open a dialog do not wait for it.
class SettingsWorkspaceView : public QWidget {
    Q_OBJECT
public:
    /// `showBackButton`: the page was pushed over another screen and closes with Back or Escape.
    SettingsWorkspaceView(ProviderContainer& container, bool showBackButton, QWidget* parent = nullptr);
    ~SettingsWorkspaceView() override;

    bool showBackButton() const { return m_showBackButton; }

    /// The channel row's subtitle for the ids of the workspace channels.
    static QString channelSubtitle(const QStringList& workspaceChannels, const AppStrings& strings);
    /// The account card's message line for a sync state.
    static QString accountMessage(const SyncState& state, const AppStrings& strings);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Row;
    struct Account;
    enum class RowKind { opens, toggles, shows };
    void buildUi();
    QWidget* addSection(QVBoxLayout* column, const QString& key);
    Row* addRow(QWidget* card, const QString& key, const QString& icon, QColor tint, RowKind kind);
    void buildAccountCard(QWidget* parent, QVBoxLayout* column);
    void refresh();
    void refreshAccount();
    void goBack();
    void showAbout();
    bool themeIsDark() const;

    ProviderContainer& m_container;
    const bool m_showBackButton;
    bool m_focusedOnce = false;
    bool m_refreshing = false;
    QScrollArea* m_scroll = nullptr;
    QToolButton* m_back = nullptr;
    QLabel* m_titleTile = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    std::vector<QLabel*> m_sectionTitles;
    std::vector<std::unique_ptr<Row>> m_rows;
    std::unique_ptr<Account> m_account;
    Row* m_aiModel = nullptr;
    Row* m_aiPrompts = nullptr;
    Row* m_permTodo = nullptr;
    Row* m_permMarkdown = nullptr;
    Row* m_plugins = nullptr;
    Row* m_channel = nullptr;
    Row* m_theme = nullptr;
    Row* m_general = nullptr;
    Row* m_font = nullptr;
    Row* m_language = nullptr;
    Row* m_capsule = nullptr;
    Row* m_immersive = nullptr;
    Row* m_changelog = nullptr;
    Row* m_about = nullptr;
    QAbstractButton* m_channelManage = nullptr;
};

/// Pushes the settings page, built from `container`, with its Back button, on the navigator of
/// `context`; completes when the page is closed.
QCoro::Task<> openSettingsPage(ProviderContainer& container, QWidget* context);

} // namespace kv
