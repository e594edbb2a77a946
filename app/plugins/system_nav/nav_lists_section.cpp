/*
 * Shows the navigation column for task lists: the default list, the active lists, a fold-out
 * archive, and the completed and deleted views. Clicks write the chosen view to the providers, and
 * refresh() carries provider state back into the tiles; the constructor subscribes to no provider,
 * so a change shows only after refresh() runs. Tiles are kept by list id and made or dropped when
 * the ids or their order change. Menus, swipes and dialogs lead to tasks that can outlast the
 * section, so many of their callbacks hold a QPointer to it and check it before use.
 */
#include "nav_lists_section.h"

#include "platform/async.h"
#include "platform/dialogs.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "plugins/system_nav/list_name_dialog.h"
#include "plugins/system_nav/nav_tile.h"
#include "providers/strings_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/view_state_provider.h"
#include "utils/js_text.h"
#include "widgets/action_menu.h"
#include "widgets/application_style_sheet.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>

namespace kv {

namespace {

const QColor kRed(0xF4, 0x43, 0x36);

// Takes the text colour from the widget's palette, so shades follow light and dark mode. Example:
// black text with alpha 0.55 is written by name(HexArgb) as "#8c000000", the alpha-first form that
// Qt style sheets accept.
QColor textColor(const QWidget* w, double alpha = 1.0) {
    QColor c = w->palette().color(QPalette::Text);
    c.setAlphaF(float(alpha));
    return c;
}

// Deleting a layout item does not delete its widget, so both are handled. The widget goes through
// deleteLater() because the call may come from one of its own signals, and it must live until that
// signal has returned.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

// exceptId lets a list keep its own name during a rename. With a: "Home" and b: "Work", giving b
// the name "Home" is a clash, while "Work" with exceptId b is not. The comparison is exact,
// including case.
bool hasListNamed(const QList<TodoListModel>& lists, const QString& name, const QString& exceptId = {}) {
    for (const auto& l : lists)
        if (l.id != exceptId && l.name == name) return true;
    return false;
}

} // namespace

// Makes the fixed widgets once, in the order they are shown, with empty titles. The two boxes for
// active and archived lists start empty and are filled by the rebuild methods.
NavListsSection::NavListsSection(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    m_strings = container.read(stringsProvider).value();
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 8, 0, 2);
    m_caption = new QLabel(this);
    m_caption->setTextFormat(Qt::PlainText);
    setScaledFont(m_caption, 12, QFont::Bold);
    header->addWidget(m_caption, 1);
    m_addList = new QToolButton(this);
    m_addList->setObjectName(QStringLiteral("nav_add_list_btn"));
    m_addList->setAutoRaise(true);
    m_addList->setCursor(Qt::PointingHandCursor);
    m_addList->setFixedSize(28, 28);
    m_addList->setIconSize(QSize(18, 18));
    connect(m_addList, &QToolButton::clicked, this, &NavListsSection::showAddListDialog);
    header->addWidget(m_addList);
    col->addLayout(header);

    m_defaultTile = new NavTile(QStringLiteral("inbox"), QString(), this);
    m_defaultTile->setObjectName(QStringLiteral("nav_default_list_tile"));
    m_defaultTile->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_defaultTile, &QAbstractButton::clicked, this, [this] {
        // A click on the tile while its name is being edited must not count as opening the list.
        if (m_isRenaming) return;
        m_container.read(listClickCountProvider).recordClick(TodoViewModel::kDefaultListId);
        nav::select(m_container, ViewFilter::kalmoVessa);
    });
    connect(m_defaultTile, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showDefaultMenu(m_defaultTile->mapToGlobal(pos)); });
    QLineEdit* editor = m_defaultTile->editor();
    editor->setObjectName(QStringLiteral("nav_default_list_name_input"));
    // The filter sees Escape, for which QLineEdit has no signal, and the loss of focus, which
    // commits the name.
    editor->installEventFilter(this);
    connect(editor, &QLineEdit::returnPressed, this, &NavListsSection::commitDefaultName);
    col->addWidget(m_defaultTile);

    m_listsBox = new QWidget(this);
    m_listsLayout = new QVBoxLayout(m_listsBox);
    m_listsLayout->setContentsMargins(0, 0, 0, 0);
    m_listsLayout->setSpacing(2);
    col->addWidget(m_listsBox);

    m_archiveTile = new NavTile(QStringLiteral("archive"), QString(), this);
    m_archiveTile->setObjectName(QStringLiteral("nav_archive_directory_tile"));
    m_archiveBadge = new QLabel(m_archiveTile);
    m_archiveBadge->setObjectName(QStringLiteral("nav_archive_badge"));
    m_archiveBadge->setAlignment(Qt::AlignCenter);
    m_archiveBadge->setMinimumWidth(20);
    m_archiveBadge->setFixedHeight(18);
    setScaledFont(m_archiveBadge, 11, QFont::DemiBold);
    // The arrow is a button of its own inside the tile, so unfolding the archive does not also
    // select the archive view.
    m_archiveExpand = new QToolButton(m_archiveTile);
    m_archiveExpand->setObjectName(QStringLiteral("nav_archive_expand_btn"));
    m_archiveExpand->setAutoRaise(true);
    m_archiveExpand->setCursor(Qt::PointingHandCursor);
    m_archiveExpand->setFixedSize(26, 26);
    m_archiveTile->trailing()->addWidget(m_archiveBadge);
    m_archiveTile->trailing()->addWidget(m_archiveExpand);
    connect(m_archiveTile, &QAbstractButton::clicked, this,
            [this] { nav::select(m_container, ViewFilter::archived); });
    connect(m_archiveExpand, &QToolButton::clicked, this, [this] {
        m_isArchiveExpanded = !m_isArchiveExpanded;
        refresh();
    });
    col->addWidget(m_archiveTile);

    m_archivedBox = new QWidget(this);
    m_archivedLayout = new QVBoxLayout(m_archivedBox);
    m_archivedLayout->setContentsMargins(0, 0, 0, 0);
    m_archivedLayout->setSpacing(2);
    col->addWidget(m_archivedBox);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("nav_divider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:rgba(128,128,128,0.25);"));
    col->addSpacing(6);
    col->addWidget(divider);
    col->addSpacing(6);

    m_completedTile = new NavTile(QStringLiteral("check_circle_outline"), QString(), this);
    m_completedTile->setObjectName(QStringLiteral("nav_completed_tile"));
    connect(m_completedTile, &QAbstractButton::clicked, this,
            [this] { nav::select(m_container, ViewFilter::completed); });
    col->addWidget(m_completedTile);
    m_deletedTile = new NavTile(QStringLiteral("delete_outline"), QString(), this);
    m_deletedTile->setObjectName(QStringLiteral("nav_recently_deleted_tile"));
    connect(m_deletedTile, &QAbstractButton::clicked, this,
            [this] { nav::select(m_container, ViewFilter::deleted); });
    col->addWidget(m_deletedTile);

    // Comes last because refresh() touches the widgets made above.
    refresh();
}

// Until the default list has been given a name, updatedAt() is not positive and the title comes
// from the current strings, so it follows the language. After that the stored name is shown as it
// is.
QString NavListsSection::defaultTileTitle() const {
    auto& names = m_container.read(defaultListNameProvider);
    if (names.updatedAt() <= 0) return m_strings.defaultListStockName();
    return names.state();
}

// Searches the whole store rather than just the active lists, so it also serves the archived
// tiles. An unknown id gives an empty name.
QString NavListsSection::listName(const QString& id) const {
    for (const auto& l : m_container.read(todoListProvider).state())
        if (l.id == id) return l.name;
    return {};
}

// Can be called at any time and as often as needed: it reads everything afresh and keeps existing
// tiles where the ids are unchanged. Strings are read first because the titles and tooltips below
// use them.
void NavListsSection::refresh() {
    m_strings = m_container.read(stringsProvider).value();
    const ViewFilter filter = m_container.read(viewFilterProvider).state();
    const std::optional<QString> activeList = m_container.read(activeListIdProvider).state();

    m_caption->setText(m_strings.myLists());
    setStyleSheetIfChanged(m_caption,
                           QStringLiteral("color:%1;").arg(textColor(this, 0.55).name(QColor::HexArgb)));
    nav::setIconIfChanged(m_addList, QStringLiteral("add"), textColor(this, 0.55), 18);
    m_addList->setToolTip(m_strings.newList());
    m_addList->setAccessibleName(m_strings.newList());

    // During a rename the title is left alone; commitDefaultName() and the Escape path lower the
    // flag before they call refresh(), so the right name appears then.
    if (!m_isRenaming) m_defaultTile->setTitle(defaultTileTitle());
    m_defaultTile->setHighlighted(filter == ViewFilter::kalmoVessa);

    rebuildListTiles(m_container.read(activeTodoListsProvider).value());
    // Both conditions are needed, since an id may still be set while another view is open. With
    // the completed filter and active id "a", tile "a" stays plain and only the completed tile is
    // highlighted.
    for (auto it = m_listTiles.cbegin(); it != m_listTiles.cend(); ++it)
        it.value()->setHighlighted(filter == ViewFilter::customList && activeList == it.key());

    const QList<TodoListModel>& archived = m_container.read(archivedTodoListsProvider).value();
    m_archiveTile->setTitle(m_strings.archiveSection());
    m_archiveTile->setHighlighted(filter == ViewFilter::archived);
    m_archiveBadge->setVisible(!archived.isEmpty());
    m_archiveBadge->setText(QString::number(archived.size()));
    setStyleSheetIfChanged(
        m_archiveBadge,
        QStringLiteral("QLabel{background:%1;color:%2;border-radius:9px;padding:0 6px;}")
            .arg(textColor(this, 0.10).name(QColor::HexArgb), textColor(this, 0.70).name(QColor::HexArgb)));
    m_archiveExpand->setVisible(!archived.isEmpty());
    nav::setIconIfChanged(m_archiveExpand,
                          m_isArchiveExpanded ? QStringLiteral("expand_more")
                                              : QStringLiteral("chevron_right"),
                          textColor(this, 0.6), 18);
    const QString expandTip = m_strings.archiveSection();
    m_archiveExpand->setToolTip(expandTip);
    m_archiveExpand->setAccessibleName(expandTip);
    rebuildArchivedTiles(archived);
    // The fold state is kept while the archive is empty, so a box that was open shows again as
    // soon as a list is archived.
    m_archivedBox->setVisible(m_isArchiveExpanded && !archived.isEmpty());
    for (auto it = m_archivedTiles.cbegin(); it != m_archivedTiles.cend(); ++it)
        it.value()->setHighlighted(filter == ViewFilter::customList && activeList == it.key());

    m_completedTile->setTitle(m_strings.completedTile());
    m_completedTile->setHighlighted(filter == ViewFilter::completed);
    m_deletedTile->setTitle(m_strings.recentlyDeletedTile());
    m_deletedTile->setHighlighted(filter == ViewFilter::deleted);
}

// Compares the ids in order with those of the last run and rearranges tiles only if they differ.
// Going from a, b, c to a, c, d reuses the tiles a and c, creates d and drops b. Reusing a tile
// keeps its focus and connections. A rename leaves the ids alone and reaches only the title loop
// at the end.
void NavListsSection::rebuildListTiles(const QList<TodoListModel>& lists) {
    QStringList signature;
    for (const auto& l : lists)
        signature << l.id;
    if (signature != m_listSignature) {
        m_listSignature = signature;
        QHash<QString, NavTile*> kept;
        // Only the layout items are deleted here; the tiles themselves live on in m_listTiles and
        // are put back below in the new order.
        while (QLayoutItem* item = m_listsLayout->takeAt(0))
            delete item;
        for (const auto& l : lists) {
            // take() removes the tile from the old map, so whatever is left there after the loop
            // belongs to lists that are gone.
            NavTile* tile = m_listTiles.take(l.id);
            if (!tile) {
                tile = new NavTile(QStringLiteral("format_list_bulleted"), l.name, m_listsBox);
                tile->setObjectName(QStringLiteral("list_") + l.id);
                tile->setContextMenuPolicy(Qt::CustomContextMenu);
                // The callbacks outlive this loop, so they capture a copy of the id instead of the
                // list entry.
                const QString id = l.id;
                connect(tile, &QAbstractButton::clicked, this, [this, id] {
                    m_container.read(listClickCountProvider).recordClick(id);
                    nav::select(m_container, ViewFilter::customList, id);
                });
                connect(tile, &QWidget::customContextMenuRequested, this,
                        [this, tile, id](const QPoint& pos) { showListMenu(id, tile->mapToGlobal(pos)); });
                QPointer<NavListsSection> self(this);
                // The swipe gets two callbacks, one that asks for confirmation and one that
                // deletes. Both may run when the section no longer exists, hence the guarded
                // pointer; a missing section counts as a refusal.
                tile->enableSwipe(
                    m_container.read(dragArbiterProvider),
                    [self, id]() -> QCoro::Task<bool> {
                        if (!self) co_return false;
                        const QString name = self->listName(id);
                        co_return co_await self->showDeleteConfirmation(id, name);
                    },
                    [self, id] {
                        if (self) self->executeDelete(id);
                    });
            }
            kept.insert(l.id, tile);
            m_listsLayout->addWidget(tile);
        }
        // Deletion is deferred because the rebuild may have been set off by an event of one of
        // these tiles.
        for (NavTile* gone : std::as_const(m_listTiles))
            gone->deleteLater();
        m_listTiles = kept;
        // A tile made later joins the window's focus chain at its end: Tab and the arrow keys
        // take the tiles in the order they are shown, right after the default list.
        QWidget* previous = m_defaultTile;
        for (const auto& l : lists)
            if (NavTile* tile = m_listTiles.value(l.id)) {
                QWidget::setTabOrder(previous, tile);
                previous = tile;
            }
    }
    // Runs on every call, since a changed name does not alter the id signature.
    for (const auto& l : lists)
        if (NavTile* tile = m_listTiles.value(l.id)) tile->setTitle(l.name);
}

// Works like rebuildListTiles(), but makes all tiles anew when the ids or their order change.
// Archived tiles have no swipe, and opening one is not counted as a click.
void NavListsSection::rebuildArchivedTiles(const QList<TodoListModel>& lists) {
    QStringList signature;
    for (const auto& l : lists)
        signature << l.id;
    if (signature != m_archivedSignature) {
        m_archivedSignature = signature;
        clearLayout(m_archivedLayout);
        // The map holds plain pointers to the tiles just scheduled for deletion, so it must be
        // emptied together with the layout.
        m_archivedTiles.clear();
        for (const auto& l : lists) {
            auto* tile = new NavTile(QStringLiteral("inventory_2"), l.name, m_archivedBox);
            tile->setObjectName(QStringLiteral("nav_archived_list_") + l.id);
            tile->setIndent(20);
            tile->setContextMenuPolicy(Qt::CustomContextMenu);
            const QString id = l.id;
            connect(tile, &QAbstractButton::clicked, this,
                    [this, id] { nav::select(m_container, ViewFilter::customList, id); });
            connect(tile, &QWidget::customContextMenuRequested, this,
                    [this, tile, id](const QPoint& pos) { showArchivedMenu(id, tile->mapToGlobal(pos)); });
            m_archivedLayout->addWidget(tile);
            m_archivedTiles.insert(l.id, tile);
        }
    }
    for (const auto& l : lists)
        if (NavTile* tile = m_archivedTiles.value(l.id)) tile->setTitle(l.name);
}

// Handles only the default tile's editor, and only during a rename. Losing focus commits the name,
// and the event still goes on to the editor, which needs it for its own state.
bool NavListsSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_defaultTile->editor()) {
        if (event->type() == QEvent::FocusOut && m_isRenaming) {
            commitDefaultName();
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_isRenaming) {
            // Escape leaves rename mode keeping the stored name.
            m_isRenaming = false;
            // The flag is already lowered here, so a FocusOut sent when the editor closes does not
            // commit the text being given up.
            m_defaultTile->setEditing(false);
            m_defaultTile->setFocus();
            refresh();
            // The key is used up, so Escape does not travel on and close something else.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

/// Opens a tile's menu; one asked for by a key starts on its first entry, so Enter acts on it and
/// a reader hears it at once rather than nothing until the first arrow key.
void popUpFrom(QMenu* menu, const NavTile* tile, const QPoint& globalPos) {
    // popup() returns at once, unlike exec(), so an entry can be made active while the menu is
    // open. The tile may be null when its id is no longer in the map; the menu then opens with no
    // entry chosen.
    menu->popup(globalPos);
    if (tile && tile->menuAskedByKeyboard() && !menu->actions().isEmpty()) menu->setActiveAction(menu->actions().first());
}

} // namespace

void NavListsSection::showDefaultMenu(const QPoint& globalPos) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("default_list_menu"));
    // A new menu is made for each request and deletes itself on closing; otherwise closed menus
    // would pile up as children of the section.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* edit = menu->addAction(MaterialIcon::icon(QStringLiteral("edit"), textColor(this), 18),
                                 m_strings.editListName());
    edit->setObjectName(QStringLiteral("edit"));
    QPointer<NavListsSection> self(this);
    connect(edit, &QAction::triggered, this, [self] {
        if (self) self->startDefaultRename();
    });
    popUpFrom(menu, m_defaultTile, globalPos);
}

// Starts the edit from the title on display, which may be the stock name. The flag is set first,
// so a refresh() during the edit leaves the title alone.
void NavListsSection::startDefaultRename() {
    m_isRenaming = true;
    QLineEdit* editor = m_defaultTile->editor();
    editor->setText(m_defaultTile->title());
    m_defaultTile->setEditing(true);
    QPointer<QLineEdit> field(editor);
    QPointer<NavListsSection> self(this);
    // The focus is moved from a timer, after the menu's signal has returned. The rename may have
    // ended by then, so the flag is checked again along with both pointers.
    QTimer::singleShot(kRenameFocusDelayMs, this, [self, field] {
        if (!self || !field || !self->m_isRenaming) return;
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    });
}

// Enter can lead here twice: once directly, and once through the FocusOut when the editor closes.
// The flag is lowered before setEditing(false), so the second call returns at once. "  Home " is
// stored as "Home"; a blank text stores nothing, and refresh() brings back the old title.
void NavListsSection::commitDefaultName() {
    if (!m_isRenaming) return;
    const QString name = js::trim(m_defaultTile->editor()->text());
    m_isRenaming = false;
    if (!name.isEmpty()) m_container.read(defaultListNameProvider).setName(name);
    m_defaultTile->setEditing(false);
    refresh();
}

// Creates a list without opening it. validate runs inside the dialog and starts the creation; the
// coroutine below picks up that task after the dialog has closed. The two share it through adding,
// because validate is copied into the dialog's callbacks and each copy has to fill the same slot.
void NavListsSection::showAddListDialog() {
    QPointer<NavListsSection> self(this);
    ProviderContainer* c = &m_container;
    const AppStrings s = m_strings;
    // The list being created, started by "Create" while the dialog is still open.
    auto adding = std::make_shared<std::optional<QCoro::Task<TodoListModel>>>();
    auto validate = [c, s, adding](QString name) {
        // A blank name closes the dialog and leaves adding empty, which the coroutine reads as
        // nothing to do.
        if (name.isEmpty()) return true;
        if (hasListNamed(c->read(activeTodoListsProvider).value(), name)) {
            if (auto* m = rootScaffoldMessengerKey.currentState())
                m->showSnackBar(nav::timedSnack(s.listNameExists(), kDuplicateSnackMs));
            return false;
        }
        adding->emplace(c->read(todoListProvider).addList(name));
        return true;
    };
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would vanish with the temporary lambda at the first
    // wait.
    fireAndForget([](QPointer<NavListsSection> self, ProviderContainer*, AppStrings s, auto validate,
                     std::shared_ptr<std::optional<QCoro::Task<TodoListModel>>> adding) -> QCoro::Task<> {
        // The same check is passed for the button and for Enter, so both create the list.
        co_await runListNameDialog(self->window(), QStringLiteral("new_list_dialog"), s.newList(),
                                   s.listNameHint(), QString(), s.listDialogCreate(), s.listDialogCancel(),
                                   validate, validate);
        if (!adding->has_value()) co_return;
        // A task can be moved but not copied, so it is moved out of the shared slot and awaited
        // this once.
        const TodoListModel list = co_await std::move(**adding);
        // The view shown stays as it was (the new list is not selected), but the new list's tile
        // takes the keyboard once the dialog has gone, so the person (and a screen reader) lands
        // on what was just made and opens it with Enter.
        if (!self) co_return;
        // The new tile exists only after a rebuild, so refresh() has to come before the lookup.
        self->refresh();
        if (NavTile* tile = self->listTile(list.id)) tile->setFocus(Qt::OtherFocusReason);
    }(self, c, s, validate, adding));
}

// A blank or unchanged name closes the dialog without storing. No onEnter is passed, so Enter does
// nothing here and the name is saved with the button.
void NavListsSection::showEditListDialog(const QString& id, const QString& current) {
    ProviderContainer* c = &m_container;
    const AppStrings s = m_strings;
    auto validate = [c, s, id, current](QString name) {
        if (name.isEmpty() || name == current) return true;
        // The clash check covers every list not marked deleted, so an archived "Home" also blocks
        // the name "Home". The new-list dialog looks at the active lists only.
        QList<TodoListModel> live;
        for (const auto& l : c->read(todoListProvider).state())
            if (!l.isDeleted) live.append(l);
        if (hasListNamed(live, name, id)) {
            if (auto* m = rootScaffoldMessengerKey.currentState())
                m->showSnackBar(nav::timedSnack(s.listNameExists(), kDuplicateSnackMs));
            return false;
        }
        fireAndForget(c->read(todoListProvider).renameList(id, name));
        return true;
    };
    fireAndForget(runListNameDialog(window(), QStringLiteral("edit_list_dialog"), s.editList(),
                                    s.listNameHint(), current, s.listDialogSave(), s.listDialogCancel(),
                                    validate));
}

// Offers edit, archive and delete for an active list. Each entry looks up the name when it is
// chosen, so a rename that happened while the menu was open is taken into account.
void NavListsSection::showListMenu(const QString& id, const QPoint& globalPos) {
    auto* menu = new ActionMenu(this);
    menu->setObjectName(QStringLiteral("list_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* edit = menu->addAction(MaterialIcon::icon(QStringLiteral("edit"), textColor(this), 18),
                                 m_strings.editList());
    edit->setObjectName(QStringLiteral("edit"));
    auto* archive = menu->addAction(MaterialIcon::icon(QStringLiteral("archive"), textColor(this), 18),
                                    m_strings.archiveList());
    archive->setObjectName(QStringLiteral("archive"));
    auto* del = menu->addAction(MaterialIcon::icon(QStringLiteral("delete_outline"), kRed, 18),
                                m_strings.deleteList());
    del->setObjectName(QStringLiteral("delete"));
    ActionMenu::setTextColor(del, kRed);
    QPointer<NavListsSection> self(this);
    connect(edit, &QAction::triggered, this, [self, id] {
        if (self) self->showEditListDialog(id, self->listName(id));
    });
    connect(archive, &QAction::triggered, this, [self, id] {
        if (!self) return;
        // The tile goes to the archive: the keyboard stays in the lists, on a neighbour.
        self->keepFocusAfterRemoval(id, self->m_defaultTile);
        fireAndForget(self->archiveList(id, self->listName(id)));
    });
    connect(del, &QAction::triggered, this, [self, id] {
        if (!self) return;
        // Again a lambda without captures: the pointer, id and name are parameters, so they last
        // as long as the coroutine.
        fireAndForget([](QPointer<NavListsSection> self, QString id, QString name) -> QCoro::Task<> {
            const bool ok = co_await self->showDeleteConfirmation(id, name);
            // The section may have gone while the question was open, so the pointer is checked
            // again after the wait.
            if (ok && self) self->executeDelete(id);
        }(self, id, self->listName(id)));
    });
    popUpFrom(menu, m_listTiles.value(id), globalPos);
}

// Offers unarchive, edit and delete. Deleting goes through confirmAndDeleteArchivedList(), which
// returns to the archive view instead of the default list.
void NavListsSection::showArchivedMenu(const QString& id, const QPoint& globalPos) {
    auto* menu = new ActionMenu(this);
    menu->setObjectName(QStringLiteral("archived_list_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* unarchive = menu->addAction(MaterialIcon::icon(QStringLiteral("unarchive"), textColor(this), 18),
                                      m_strings.unarchiveList());
    unarchive->setObjectName(QStringLiteral("unarchive"));
    auto* edit = menu->addAction(MaterialIcon::icon(QStringLiteral("edit"), textColor(this), 18),
                                 m_strings.editList());
    edit->setObjectName(QStringLiteral("edit"));
    auto* del = menu->addAction(MaterialIcon::icon(QStringLiteral("delete_outline"), kRed, 18),
                                m_strings.deleteList());
    del->setObjectName(QStringLiteral("delete"));
    ActionMenu::setTextColor(del, kRed);
    QPointer<NavListsSection> self(this);
    connect(unarchive, &QAction::triggered, this, [self, id] {
        if (!self) return;
        Haptics::lightImpact(self.data());
        fireAndForget(self->unarchiveList(id));
    });
    connect(edit, &QAction::triggered, this, [self, id] {
        if (self) self->showEditListDialog(id, self->listName(id));
    });
    connect(del, &QAction::triggered, this, [self, id] {
        if (self) fireAndForget(self->confirmAndDeleteArchivedList(id, self->listName(id)));
    });
    popUpFrom(menu, m_archivedTiles.value(id), globalPos);
}

// Only asks and reports the answer; the callers run executeDelete() when it is true. id serves
// just to find the tile whose focus may have to move.
QCoro::Task<bool> NavListsSection::showDeleteConfirmation(QString id, QString name) {
    Haptics::lightImpact(this);
    ConfirmOptions options{.title = m_strings.deleteList(),
                           .message = m_strings.deleteListMessage(name),
                           .confirmText = m_strings.deleteListConfirmButton(),
                           .cancelText = m_strings.listDialogCancel()};
    // The window gives the keyboard back to the control that last held it: when that is the tile
    // on its way out, a reader would hear it before the tile taking its place.
    options.onConfirm = [self = QPointer<NavListsSection>(this), id] {
        if (!self) return;
        NavTile* tile = self->m_listTiles.value(id);
        // Asks the window, not the application, because the dialog may hold the active focus while
        // the window still remembers which of its own widgets had it last. If that is not this
        // tile, nothing is moved.
        if (!tile || self->window()->focusWidget() != tile) return;
        if (QWidget* next = self->tileTakingPlaceOf(id, self->m_defaultTile); next && next->isVisible())
            next->setFocus(Qt::OtherFocusReason);
    };
    QWidget* parent = window();
    const bool ok = co_await showConfirmDialog(parent, std::move(options));
    if (ok) Haptics::mediumImpact(this);
    co_return ok;
}

// Picks the tile after the removed one, else the one before it, else the fallback. With a, b, c on
// show, removing b tries c and then a; removing c tries b. An id not on show, or a sole tile,
// gives the fallback. It must be called while the tile is still in the layout.
QWidget* NavListsSection::tileTakingPlaceOf(const QString& removedId, QWidget* fallback) const {
    // The neighbours in the order shown now, before the tile goes.
    QStringList order;
    for (int i = 0; i < m_listsLayout->count(); ++i)
        if (QWidget* w = m_listsLayout->itemAt(i)->widget();
            w && m_listTiles.value(w->objectName().mid(5)) == w)
            order << w->objectName().mid(5);
    const qsizetype at = order.indexOf(removedId);
    QStringList candidates;
    if (at >= 0) {
        if (at + 1 < order.size()) candidates << order[at + 1];
        if (at > 0) candidates << order[at - 1];
    }
    // Candidates that are not visible are passed over, since they could not take the keyboard.
    for (const QString& id : candidates)
        if (NavTile* tile = m_listTiles.value(id); tile && tile->isVisible()) return tile;
    return fallback;
}

// Call this before the list is removed, because the neighbour is worked out from the current
// order. The check itself runs later, up to twice: on the next turn of the event loop and when the
// tile is destroyed.
void NavListsSection::keepFocusAfterRemoval(const QString& removedId, QWidget* fallback) {
    QWidget* tile = m_listTiles.value(removedId);
    QPointer<QWidget> removed = tile;
    QPointer<QWidget> next = tileTakingPlaceOf(removedId, fallback);
    QPointer<QWidget> other = fallback;
    const auto settle = [self = QPointer<NavListsSection>(this), removed, next, other] {
        if (!self) return;
        const QWidget* f = QApplication::focusWidget();
        // Focus counts as lost when nothing visible has it, when the outgoing tile still has it,
        // or when it sits in another window. Otherwise the person has moved on, and the second
        // check must not pull the focus back.
        const bool lost = !f || !f->isVisible() || f == removed || f->window() != self->window();
        if (!lost) return;
        for (QWidget* w : {next.data(), other.data()})
            if (w && w != removed && w->isVisible()) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
    };
    QTimer::singleShot(0, this, settle);
    // A list that leaves the store later (an archived one) takes the keyboard with its tile only
    // when the tile goes: look again then.
    if (tile) connect(tile, &QObject::destroyed, this, settle, Qt::QueuedConnection);
}

// Deletes without asking, so confirmation must come first. The neighbour is found before the list
// leaves the store; then the removal of the list and of its tasks are started without waiting for
// either.
void NavListsSection::executeDelete(const QString& id) {
    keepFocusAfterRemoval(id, m_defaultTile);
    Haptics::mediumImpact(this);
    fireAndForget(m_container.read(todoListProvider).deleteList(id));
    fireAndForget(m_container.read(todoProvider).softDeleteTasksForList(id));
    // Only the deletion of the open list changes the view: it falls back to the default list, and
    // the stale id is cleared.
    if (m_container.read(activeListIdProvider).state() == id) {
        m_container.read(viewFilterProvider).set(ViewFilter::kalmoVessa);
        m_container.read(activeListIdProvider).set(std::nullopt);
    }
}

// Leaves the view change and the undo message to archiveListWithUndo(). The tiles are not touched
// here; they move on the next refresh().
QCoro::Task<> NavListsSection::archiveList(QString id, QString name) {
    auto archiving = archiveListWithUndo(m_container, std::move(id), std::move(name));
    co_await archiving;
}

// Puts the list back without selecting it or showing a message.
QCoro::Task<> NavListsSection::unarchiveList(QString id) {
    ProviderContainer* c = &m_container;
    co_await c->read(todoListProvider).unarchiveList(id);
}

// Asks, deletes and tidies up in one task. Unlike executeDelete(), it waits for the list to be
// deleted before its tasks are soft-deleted, and changes the view only after both.
QCoro::Task<> NavListsSection::confirmAndDeleteArchivedList(QString id, QString name) {
    Haptics::lightImpact(this);
    ProviderContainer* c = &m_container;
    ConfirmOptions options{.title = m_strings.deleteList(),
                           .message = m_strings.deleteArchivedListMessage(name),
                           .confirmText = m_strings.deleteListConfirmButton(),
                           .cancelText = m_strings.listDialogCancel()};
    QWidget* parent = window();
    const bool ok = co_await showConfirmDialog(parent, std::move(options));
    if (!ok) co_return;
    Haptics::mediumImpact(this);
    // From here on only the local container pointer and the copied id are used, not the section's
    // members.
    co_await c->read(todoListProvider).deleteList(id);
    co_await c->read(todoProvider).softDeleteTasksForList(id);
    // Looked up after the waits, so it is the list open now that counts. If it is the deleted one,
    // the view goes back to the archive it was opened from.
    if (c->read(activeListIdProvider).state() == id) {
        c->read(activeListIdProvider).set(std::nullopt);
        c->read(viewFilterProvider).set(ViewFilter::archived);
    }
}

} // namespace kv
