#pragma once

#include "core/app_strings.h"
#include "models/todo_list_model.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kv {

class NavTile;
class ProviderContainer;

/// The list part of the sidebar: the "My Lists" header with its plus button, the default list
/// (renamed in place), one tile per active list (swipe to delete, menu to edit, archive or
/// delete), the archive section with its archived lists, and the fixed Completed and Recently
/// Deleted tiles.
class NavListsSection : public QWidget {
    Q_OBJECT
public:
    explicit NavListsSection(ProviderContainer& container, QWidget* parent = nullptr);

    static constexpr int kRenameFocusDelayMs = 50;
    static constexpr int kArchiveSnackMs = 3000;
    static constexpr int kDuplicateSnackMs = 4000;

    void refresh();

    NavTile* defaultTile() const { return m_defaultTile; }
    NavTile* listTile(const QString& id) const { return m_listTiles.value(id); }
    NavTile* archivedTile(const QString& id) const { return m_archivedTiles.value(id); }
    bool isArchiveExpanded() const { return m_isArchiveExpanded; }
    bool isRenaming() const { return m_isRenaming; }

    /// The actions of the menus and the header, callable from tests and the keyboard alike.
    void showAddListDialog();
    void showEditListDialog(const QString& id, const QString& name);
    void startDefaultRename();
    void commitDefaultName();
    QCoro::Task<> archiveList(QString id, QString name);
    QCoro::Task<> unarchiveList(QString id);
    /// Asks whether list `id` named `name` is to be deleted; on yes, the keyboard on its tile
    /// goes on to the tile taking its place before the question's window closes.
    QCoro::Task<bool> showDeleteConfirmation(QString id, QString name);
    void executeDelete(const QString& id);
    QCoro::Task<> confirmAndDeleteArchivedList(QString id, QString name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildListTiles(const QList<TodoListModel>& lists);
    void rebuildArchivedTiles(const QList<TodoListModel>& lists);
    void showListMenu(const QString& id, const QPoint& globalPos);
    void showArchivedMenu(const QString& id, const QPoint& globalPos);
    void showDefaultMenu(const QPoint& globalPos);
    /// Once the tile of list `removedId` has gone: when the keyboard was on it (or is lost), it
    /// moves to the list that took its place, else the one before it, else `fallback`.
    void keepFocusAfterRemoval(const QString& removedId, QWidget* fallback);
    /// The control that takes the keyboard from the tile of list `removedId`: the list after it,
    /// else the one before it, else `fallback`.
    QWidget* tileTakingPlaceOf(const QString& removedId, QWidget* fallback) const;
    QString defaultTileTitle() const;
    QString listName(const QString& id) const;

    ProviderContainer& m_container;
    AppStrings m_strings;
    QLabel* m_caption = nullptr;
    QToolButton* m_addList = nullptr;
    NavTile* m_defaultTile = nullptr;
    QWidget* m_listsBox = nullptr;
    QVBoxLayout* m_listsLayout = nullptr;
    QHash<QString, NavTile*> m_listTiles;
    QStringList m_listSignature;
    NavTile* m_archiveTile = nullptr;
    QLabel* m_archiveBadge = nullptr;
    QToolButton* m_archiveExpand = nullptr;
    QWidget* m_archivedBox = nullptr;
    QVBoxLayout* m_archivedLayout = nullptr;
    QHash<QString, NavTile*> m_archivedTiles;
    QStringList m_archivedSignature;
    NavTile* m_completedTile = nullptr;
    NavTile* m_deletedTile = nullptr;
    bool m_isArchiveExpanded = false;
    bool m_isRenaming = false;
};

} // namespace kv
