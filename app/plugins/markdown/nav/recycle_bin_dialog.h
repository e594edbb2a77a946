#pragma once

#include "core/app_strings.h"
#include "providers/sync_provider.h"

#include <QDialog>
#include <functional>
#include <QListView>
#include <QStyledItemDelegate>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kv {

class ProviderContainer;
class RecycleBinModel;

/// Opens the recycle bin over the window of `context` and returns at once.
void showRecycleBinDialog(QWidget* context, ProviderContainer& container);

/// The read-only preview of one entry over the bin; returns at once.
void showPreviewNoteDialog(QWidget* bin, const MarkdownNote& entry, bool dark, const AppStrings& strings);
/// Asks, then deletes the entry for good; the message shows while `bin` exists.
QCoro::Task<> confirmPermanentlyDeleteNote(QWidget* bin, ProviderContainer& container, MarkdownNote entry,
                                           AppStrings strings,
                                           std::function<void()> onConfirm = {});
/// Asks, then empties the bin; the message shows while `bin` exists.
QCoro::Task<> confirmEmptyRecycleBin(QWidget* bin, ProviderContainer& container, AppStrings strings);

/// The bin's rows: a document tile, the title, the folder with the days-left badge, and three
/// compact buttons (preview, restore, delete permanently). Only the rows in view are painted.
class RecycleBinDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Action { preview, restore, deleteForever };
    static constexpr int kRowHeight = 64;
    static constexpr int kButtonSize = 32;

    explicit RecycleBinDelegate(QObject* parent = nullptr);
    void setStrings(const AppStrings& s) { m_strings = s; }
    /// The button under the keyboard focus in the current row.
    void setFocusedAction(Action a) { m_focused = a; }
    Action focusedAction() const { return m_focused; }
    /// Where an action's button lies in a row.
    static QRect actionRect(const QRect& row, Action action);
    QString actionTooltip(Action action) const;
    /// What a row shows under its title: the folder ("根目录" / "Root" for the root) and the
    /// days-left badge.
    QString folderLabel(const QModelIndex& index) const;
    QString badgeText(const QModelIndex& index) const;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void actionTriggered(int row, kv::RecycleBinDelegate::Action action);

private:
    AppStrings m_strings;
    Action m_focused = Action::preview;
};

/// The bin's list: Up and Down choose an entry, Left and Right its button, Enter or Space presses
/// it, Delete asks to delete the entry for good.
class RecycleBinListView : public QListView {
    Q_OBJECT
public:
    explicit RecycleBinListView(RecycleBinDelegate* delegate, QWidget* parent = nullptr);
    RecycleBinDelegate* rowDelegate() const { return m_delegate; }
    /// Makes `index` current without telling a reader: the entry that was current, set back once
    /// the entries were read again, is no news.
    void setCurrentQuietly(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    /// Tells a reader that the current row's focused button holds the keyboard.
    void announceFocusedButton();

    RecycleBinDelegate* m_delegate;
    bool m_quiet = false;
};

/// The recycle bin: the entries the notes store keeps (newest deletion first) with their days
/// left; it follows the store while open.
class RecycleBinDialog : public QDialog {
    Q_OBJECT
public:
    RecycleBinDialog(ProviderContainer& container, QWidget* parent);

    RecycleBinModel* model() const { return m_model; }
    RecycleBinListView* list() const { return m_list; }
    RecycleBinDelegate* delegate() const { return m_delegate; }
    /// Runs a row's action as its button does.
    void trigger(int row, RecycleBinDelegate::Action action);
    /// Re-reads the entries, the clock and the texts.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> restore(MarkdownNote entry);
    void applyLook();
    bool isDark() const;

    ProviderContainer& m_container;
    AppStrings m_strings;
    RecycleBinModel* m_model = nullptr;
    RecycleBinDelegate* m_delegate = nullptr;
    RecycleBinListView* m_list = nullptr;
    QString m_leavingId; ///< an entry deleted for good whose row has not yet gone
    int m_leavingRow = -1; ///< its row, where the row taking its place will be
    QStackedWidget* m_body = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyText = nullptr;
    QPushButton* m_emptyBin = nullptr;
    QToolButton* m_close = nullptr;
    std::optional<bool> m_styledDark;
};

} // namespace kv
