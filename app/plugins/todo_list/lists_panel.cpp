/*
 * Shows archived or deleted lists as a card of rows and carries out what their buttons ask for.
 * setContent() turns lists and tasks into entries, and rebuild() replaces the rows when the
 * entries, the kind or the strings have changed. The actions call the providers and leave the rows
 * alone; these change when setContent() is called with new data. Deleting for good, deleting an
 * archived list and emptying the bin are coroutines that wait for a confirmation first. restyle()
 * builds the one style sheet from the window's palette, while heightChanged and focusLeft tell the
 * owner when to resize or refocus.
 */
#include "lists_panel.h"

#include "platform/async.h"
#include "platform/dialogs.h"
#include "platform/haptics.h"
#include "platform/provider_container.h"
#include "platform/scaffold_messenger.h"
#include "plugins/system_nav/list_name_dialog.h"
#include "plugins/system_nav/nav_tile.h"
#include "plugins/todo_list/task_row_delegate.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "widgets/application_style_sheet.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kv {

namespace {

constexpr int kRestoredSnackMs = 4000;
constexpr int kUnarchivedSnackMs = 2000;

QColor amber() {
    return QColor(0xFF, 0xB3, 0x00);
}
QColor orange() {
    return QColor(0xFB, 0x8C, 0x00);
}
QColor red() {
    return QColor(0xE5, 0x39, 0x35);
}

/// "#RRGGBB" (opaque) or "#AARRGGBB"; anything else gives an invalid colour.
QColor listColor(const std::optional<QString>& hex) {
    if (!hex) return {};
    static const QRegularExpression form(QStringLiteral("^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
    // The form is checked first because QColor::fromString() also accepts colour names such as
    // "red" and short forms such as "#F00".
    if (!form.match(*hex).hasMatch()) return {};
    return QColor::fromString(*hex);
}

/// A label that cuts its one line with an ellipsis at its width.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The whole text is kept apart from the label's own text, which holds the cut version; the
    // tooltip shows the whole.
    void setFullText(const QString& text) {
        m_full = text;
        setToolTip(text);
        updateText();
    }
    // A minimum width of 0 lets the layout squeeze the label below its text; QLabel's own minimum
    // would push the buttons aside.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override {
        // Measured from the full text: a hint taken from the cut text would shrink with it. It
        // also means that cutting the text again in resizeEvent() does not change the width asked
        // for.
        return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        updateText();
    }
    void changeEvent(QEvent* e) override {
        QLabel::changeEvent(e);
        // A new font changes how much text fits even when the width stays the same.
        if (e->type() == QEvent::FontChange) updateText();
    }

private:
    void updateText() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()))); }
    QString m_full;
};

/// A list row: focusable; a click, Enter or Space runs `onActivate` when it is set.
class PanelRow : public QFrame {
public:
    explicit PanelRow(std::function<void()> onActivate, QWidget* parent = nullptr)
        : QFrame(parent), m_onActivate(std::move(onActivate)) {
        // A row without a callback stays out of the tab order, so the keyboard goes straight to
        // its buttons.
        setFocusPolicy(m_onActivate ? Qt::StrongFocus : Qt::NoFocus);
        if (m_onActivate) setCursor(Qt::PointingHandCursor);
        // Has Qt repaint the row as the pointer enters and leaves, for the :hover colour set in
        // restyle().
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        QFrame::mouseReleaseEvent(e);
        // The release must still be inside the row, so pressing and then dragging off cancels the
        // click.
        if (m_onActivate && rect().contains(e->position().toPoint()) && e->button() == Qt::LeftButton)
            m_onActivate();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (m_onActivate &&
            (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
            m_onActivate();
            // Returns without the base class, which would ignore the event and let it travel on to
            // the parent.
            return;
        }
        QFrame::keyPressEvent(e);
    }

private:
    std::function<void()> m_onActivate;
};

// `key` becomes the object name and must end with the list's id: rebuild() cuts the id off to find
// the same button in another row. The button shows only an icon, so the tip also serves as its
// accessible name.
QToolButton* rowButton(const QString& key, const QString& icon, const QColor& color, const QString& tip,
                       QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(key);
    b->setIcon(MaterialIcon::icon(icon, color, 20));
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(32, 32);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    return b;
}

} // namespace

ListsPanel::ListsPanel(ProviderContainer& container, QWidget* parent)
    : QFrame(parent), m_container(container) {
    setObjectName(QStringLiteral("todolist_lists_panel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kCardMargin, 0, kCardMargin, 0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("lists_panel_card"));
    outer->addWidget(card);
    m_rows = new QVBoxLayout(card);
    m_rows->setContentsMargins(4, 4, 4, 4);
    m_rows->setSpacing(0);
    restyle();
}

// Counts the list's tasks whatever their state, unlike openAndDone(). With 2 open, 1 completed and
// 3 deleted tasks this gives 6 and openAndDone() gives {2, 1}. A task without a list id matches no
// list.
int ListsPanel::taskCount(const QString& listId, const QList<Todo>& allTasks) {
    int n = 0;
    for (const Todo& t : allTasks)
        if (t.listId == listId) ++n;
    return n;
}

std::pair<int, int> ListsPanel::openAndDone(const QString& listId, const QList<Todo>& allTasks) {
    int open = 0, done = 0;
    for (const Todo& t : allTasks) {
        if (t.isDeleted || t.listId != listId) continue;
        (t.isCompleted ? done : open)++;
    }
    return {open, done};
}

void ListsPanel::setContent(Kind kind, const QList<TodoListModel>& lists, const QList<Todo>& allTasks,
                            const AppStrings& strings) {
    QList<Entry> entries;
    entries.reserve(lists.size());
    for (const auto& l : lists) {
        // The count stays 0 for archived lists, whose numbers are held in the subtitle alone.
        Entry e{l.id, l.name, {}, listColor(l.colorHex), 0};
        if (kind == Kind::deleted) {
            e.count = taskCount(l.id, allTasks);
            e.subtitle = strings.deletedListTaskCount(e.count);
        } else {
            const auto [open, done] = openAndDone(l.id, allTasks);
            e.subtitle = strings.archivedListCounts(open, done);
        }
        entries << e;
    }
    // Unchanged content keeps its widgets, and with them focus and hover. The strings are compared
    // too because the rows have their texts built in. m_built forces the first build, as an empty
    // first content could otherwise equal the initial members and the empty message would not
    // appear.
    if (m_built && kind == m_kind && entries == m_entries && strings == m_strings) return;
    // Stored before rebuild(), which takes no arguments and reads these members.
    m_kind = kind;
    m_entries = std::move(entries);
    m_strings = strings;
    m_built = true;
    rebuild();
}

void ListsPanel::rebuild() {
    // The keyboard stays where the person acted: a focused control of a row that is rebuilt keeps
    // the focus in its new row; when its row went (a list restored, unarchived or deleted) the same
    // control of the row that takes its place (else of the row above) takes it, and with no row
    // left the screen puts it next to the panel. The new rows take the focus before the old ones
    // go, so that the focus never passes through another control on the way.
    QString focusedKey;
    QString focusedKind; // the control's key without its list's id
    int focusedRow = -1;
    if (QWidget* f = focusWidget(); f && isAncestorOf(f)) {
        focusedKey = f->objectName();
        // Climbs from the focused control to the nearest widget carrying a list id. The loop
        // starts at the control itself, so a focused row is found as well as a button inside one.
        for (QWidget* p = f; p && p != this; p = p->parentWidget()) {
            const QString id = p->property("kvListId").toString();
            if (id.isEmpty()) continue;
            // Three rows sit at layout positions 0, 2 and 4 with dividers at 1 and 3, so position
            // 4 gives row 2.
            focusedRow = m_rows->indexOf(p) / 2; // rows and dividers alternate
            // For a list with id "42", "restore_list_btn_42" becomes "restore_list_btn_", to which
            // another list's id can be added.
            if (focusedKey.endsWith(id)) focusedKind = focusedKey.chopped(id.size());
            break;
        }
    }
    QList<QWidget*> old;
    // takeAt() hands over the layout item but not its widget: the item is deleted here, while the
    // widget remains a child of the card until the end of this method.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Renamed at once, so that a search by key finds only the new rows.
            for (QWidget* c : w->findChildren<QWidget*>())
                c->setObjectName(QString());
            w->setObjectName(QString());
            old << w;
        }
        delete item;
    }
    if (m_entries.isEmpty()) {
        auto* empty = new QWidget;
        auto* lay = new QVBoxLayout(empty);
        lay->setContentsMargins(16, 28, 16, 28);
        lay->setSpacing(8);
        // Read from the window, as in restyle(), so that the panel's own sheet does not influence
        // the colour.
        const QColor hint = window()->palette().color(QPalette::PlaceholderText);
        if (m_kind == Kind::archived) {
            auto* icon = new QLabel(empty);
            icon->setAlignment(Qt::AlignCenter);
            icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("archive"), hint, 40, devicePixelRatioF()));
            lay->addWidget(icon);
        }
        auto* text = new QLabel(
            m_kind == Kind::archived ? m_strings.noArchivedLists() : m_strings.noDeletedLists(), empty);
        text->setObjectName(QStringLiteral("lists_panel_empty"));
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("color:%1;").arg(hint.name()));
        setScaledFont(text, 15, QFont::Medium);
        lay->addWidget(text);
        m_rows->addWidget(empty);
    } else {
        for (int i = 0; i < m_entries.size(); ++i) {
            if (i > 0) {
                auto* line = new QFrame;
                line->setObjectName(QStringLiteral("lists_panel_divider"));
                line->setFixedHeight(1);
                m_rows->addWidget(line);
            }
            m_rows->addWidget(makeRow(m_entries.at(i)));
        }
    }
    // A layout shows the widgets added to a shown parent only in a later turn of the event loop,
    // and leaves them out of its size until then: shown now, they count in the height the list
    // asks for below.
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget* w = m_rows->itemAt(i)->widget()) w->show();
    restyle();
    if (!focusedKey.isEmpty()) {
        QWidget* again = findChild<QWidget*>(focusedKey);
        // The clamp picks the neighbour. If row 1 of three goes, the row that followed it is now
        // at index 1; if row 2 goes, min(2, 1) gives the row above. After a switch between
        // archived and deleted lists the key prefixes differ, so nothing is found and focusLeft is
        // emitted.
        if (!again && focusedRow >= 0 && !focusedKind.isEmpty() && !m_entries.isEmpty())
            again = findChild<QWidget*>(
                focusedKind + m_entries.at(std::min<qsizetype>(focusedRow, m_entries.size() - 1)).id);
        if (again)
            again->setFocus(Qt::OtherFocusReason);
        else
            emit focusLeft();
    }
    for (QWidget* w : std::as_const(old)) {
        // Out of the tree at once, deleted later (a button of the old row may still be on the
        // stack).
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    updateGeometry();
    // Sent last, when the new rows are in place and the old ones are out of the tree.
    emit heightChanged();
}

// Builds one row for the current kind: archived rows open their list and offer unarchive, rename
// and delete, while deleted rows offer restore and permanent delete. The row has no parent yet;
// adding it to the layout in rebuild() gives it one.
QWidget* ListsPanel::makeRow(const Entry& e) {
    const bool archived = m_kind == Kind::archived;
    // Copied because the button callbacks outlive this call, and the entry behind `e` goes when
    // setContent() replaces m_entries.
    const QString id = e.id;
    const QString name = e.name;
    auto* row = new PanelRow(archived ? std::function<void()>([this, id] { openList(id); })
                                      : std::function<void()>());
    // rebuild() looks for this property to learn which row holds the focus.
    row->setProperty("kvListId", id);
    row->setObjectName(
        (archived ? QStringLiteral("archived_list_item_") : QStringLiteral("deleted_list_item_")) + id);
    // Matches the QFrame[kvPanelRow="true"] rules in restyle().
    row->setProperty("kvPanelRow", true);
    row->setAccessibleName(e.name + QStringLiteral(", ") + e.subtitle);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(10, 8, 6, 8);
    lay->setSpacing(12);

    // Going through rgb() drops the alpha of an "#AARRGGBB" colour, so a nearly transparent list
    // colour still gives a visible icon. Deleted lists ignore their own colour.
    const QColor tint = archived ? (e.color.isValid() ? QColor(e.color.rgb()) : amber()) : orange();
    auto* icon = new QLabel(row);
    icon->setFixedSize(34, 34);
    icon->setAlignment(Qt::AlignCenter);
    QColor back = tint;
    back.setAlphaF(0.15);
    // HexArgb keeps the 15% alpha; the default name() would write the colour as opaque.
    icon->setStyleSheet(QStringLiteral("background:%1;border-radius:9px;").arg(back.name(QColor::HexArgb)));
    icon->setPixmap(MaterialIcon::pixmap(archived ? QStringLiteral("inventory_2")
                                                  : QStringLiteral("format_list_bulleted"),
                                         tint, 18, devicePixelRatioF()));
    lay->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new ElidedLabel(row);
    title->setObjectName(QStringLiteral("list_name"));
    // List names are typed by people: as plain text, a name like "<b>x</b>" is shown as written
    // instead of being read as markup.
    title->setTextFormat(Qt::PlainText);
    setScaledFont(title, 15, QFont::Bold);
    title->setFullText(e.name);
    texts->addWidget(title);
    auto* subtitle = new QLabel(e.subtitle, row);
    subtitle->setObjectName(QStringLiteral("list_subtitle"));
    subtitle->setTextFormat(Qt::PlainText);
    setScaledFont(subtitle, 12);
    texts->addWidget(subtitle);
    // The stretch gives the texts all the spare width, which keeps the buttons at the right edge.
    lay->addLayout(texts, 1);

    if (archived) {
        auto* un = rowButton(QStringLiteral("unarchive_list_btn_") + id, QStringLiteral("unarchive"),
                             QColor(0x42, 0xA5, 0xF5), m_strings.unarchiveList(), row);
        auto* edit =
            rowButton(QStringLiteral("rename_archived_list_btn_") + id, QStringLiteral("edit"),
                      window()->palette().color(QPalette::PlaceholderText), m_strings.editList(), row);
        auto* del = rowButton(QStringLiteral("delete_archived_list_btn_") + id, QStringLiteral("delete"),
                              red(), m_strings.deleteList(), row);
        connect(un, &QToolButton::clicked, this, [this, id, name] { unarchive(id, name); });
        connect(edit, &QToolButton::clicked, this, [this, id, name] { rename(id, name); });
        connect(del, &QToolButton::clicked, this,
                [this, id, name] { fireAndForget(confirmDeleteArchived(id, name)); });
        lay->addWidget(un);
        lay->addWidget(edit);
        lay->addWidget(del);
    } else {
        // The number shown in the confirmation is the one this row was built with.
        const int count = e.count;
        auto* restoreBtn = rowButton(QStringLiteral("restore_list_btn_") + id, QStringLiteral("restore"),
                                     orange(), m_strings.restoreList(), row);
        auto* del = rowButton(QStringLiteral("delete_list_forever_btn_") + id,
                              QStringLiteral("delete_forever"), red(), m_strings.deletePermanently(), row);
        connect(restoreBtn, &QToolButton::clicked, this, [this, id, name] { restore(id, name); });
        connect(del, &QToolButton::clicked, this,
                [this, id, name, count] { fireAndForget(confirmDeleteForever(id, name, count)); });
        lay->addWidget(restoreBtn);
        lay->addWidget(del);
    }
    return row;
}

bool ListsPanel::event(QEvent* event) {
    // The base class handles the event first and its result is returned unchanged, so the
    // reactions below consume nothing.
    const bool handled = QFrame::event(event);
    // The card's content changed its size (rows came or went, a text wrapped): the list gives
    // the panel's row its new height.
    if (event->type() == QEvent::LayoutRequest) emit heightChanged();
    // A theme switch: this panel keeps a sheet of its own, so the new palette does not always
    // reach it as its own change; the application's change always comes.
    if (event->type() == QEvent::ApplicationPaletteChange) queueRestyle();
    return handled;
}

void ListsPanel::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
    // Restyles again in a later turn of the event loop, with the palette the window has by then.
    // Setting the sheet can itself raise a StyleChange and queue one more pass; that pass builds
    // the same text as long as the palette stays the same.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) queueRestyle();
    if (event->type() == QEvent::FontChange) emit heightChanged();
}

// Merges a burst of change events into one pass. With the panel as the timer's context, the call
// is dropped if the panel is destroyed first.
void ListsPanel::queueRestyle() {
    if (m_restyleQueued) return;
    m_restyleQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before restyle(), so a change raised during it can queue another pass.
        m_restyleQueued = false;
        restyle();
    });
}

void ListsPanel::restyle() {
    // Colours come from the window (the theme): neither this widget's own sheet nor the list
    // view's transparent background may feed back.
    const QPalette pal = window()->palette();
    // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark and gets a
    // slightly stronger divider.
    const bool dark = pal.color(QPalette::Window).lightness() < 128;
    QColor divider = pal.color(QPalette::Text);
    divider.setAlphaF(dark ? 0.10 : 0.07);
    QColor hover = pal.color(QPalette::Text);
    hover.setAlphaF(0.04);
    const QColor subtitle = pal.color(QPalette::PlaceholderText);
    // The border is always 2px and merely changes from transparent to the highlight colour, so
    // focusing a row does not shift its content. The divider's 56px equal the row's left margin of
    // 10, the icon's 34 and the gap of 12, which starts it about where the names do.
    setStyleSheetIfChanged(
        this,
        QStringLiteral("QFrame#lists_panel_card{background:%1;border-radius:12px;}"
                       "QFrame#lists_panel_divider{background:%2;margin-left:56px;}"
                       "QFrame[kvPanelRow=\"true\"]{border-radius:8px;border:2px solid transparent;}"
                       "QFrame[kvPanelRow=\"true\"]:hover{background:%3;}"
                       "QFrame[kvPanelRow=\"true\"]:focus{border-color:%4;}"
                       "QLabel#list_name{color:%5;}"
                       "QLabel#list_subtitle{color:%6;}")
            .arg(pal.color(QPalette::Base).name(), divider.name(QColor::HexArgb), hover.name(QColor::HexArgb),
                 pal.color(QPalette::Highlight).name(), pal.color(QPalette::Text).name(), subtitle.name()));
}

void ListsPanel::openList(const QString& id) {
    Haptics::selectionClick(this);
    nav::select(m_container, ViewFilter::customList, id);
}

void ListsPanel::unarchive(const QString& id, const QString& name) {
    Haptics::lightImpact(this);
    // Started and not awaited: the message below appears without waiting for the result.
    fireAndForget(m_container.read(todoListProvider).unarchiveList(id));
    auto* messenger = rootScaffoldMessengerKey.currentState();
    // Without a messenger only the message is lost; the list has already been told to unarchive.
    if (!messenger) return;
    messenger->hideCurrentSnackBar();
    SnackBar bar = nav::timedSnack(m_strings.listUnarchived(name), kUnarchivedSnackMs);
    bar.icon = MaterialIcon::icon(QStringLiteral("unarchive"), QColor(0x90, 0xCA, 0xF9), 20);
    messenger->showSnackBar(bar);
}

void ListsPanel::rename(const QString& id, const QString& name) {
    showRenameListDialog(window(), m_container, id, ViewFilter::customList, name);
}

// The id and name are taken by value so that the coroutine keeps its own copies: references into
// the button's callback would dangle if the row were rebuilt while the dialog is open.
QCoro::Task<> ListsPanel::confirmDeleteArchived(QString id, QString name) {
    Haptics::lightImpact(this);
    // Becomes null if the container is destroyed while the question is open, which the check after
    // the dialog looks at.
    QPointer<ProviderContainer> c(&m_container);
    ConfirmOptions options{.title = m_strings.deleteList(),
                           .message = m_strings.deleteArchivedListMessage(name),
                           .confirmText = m_strings.deleteListConfirmButton(),
                           .cancelText = m_strings.listDialogCancel()};
    QWidget* parent = window();
    const bool ok = co_await showConfirmDialog(parent, std::move(options));
    if (!ok || !c) co_return;
    Haptics::mediumImpact(this);
    TodoListNotifier& lists = c->read(todoListProvider);
    TodoNotifier& tasks = c->read(todoProvider);
    {
        // The list's deletion is awaited before its tasks are touched, so if it throws the tasks
        // stay as they are.
        auto deleting = lists.deleteList(id);
        co_await deleting;
    }
    auto moving = tasks.softDeleteTasksForList(id);
    co_await moving;
}

void ListsPanel::restore(const QString& id, const QString& name) {
    Haptics::lightImpact(this);
    // Started in this order: the list first, then its tasks.
    fireAndForget(m_container.read(todoListProvider).restoreList(id));
    fireAndForget(m_container.read(todoProvider).restoreTasksForList(id));
    auto* messenger = rootScaffoldMessengerKey.currentState();
    if (!messenger) return;
    messenger->hideCurrentSnackBar();
    messenger->showSnackBar(nav::timedSnack(m_strings.listRestored(name), kRestoredSnackMs));
}

// Follows the same steps as confirmDeleteArchived(), but through the hard-delete calls for both
// the list and its tasks, and with the task count in the question.
QCoro::Task<> ListsPanel::confirmDeleteForever(QString id, QString name, int count) {
    Haptics::lightImpact(this);
    QPointer<ProviderContainer> c(&m_container);
    ConfirmOptions options{.title = m_strings.deletePermanently(),
                           .message = m_strings.deleteListForeverMessage(name, count),
                           .confirmText = m_strings.deleteListConfirmButton(),
                           .cancelText = m_strings.listDialogCancel()};
    QWidget* parent = window();
    const bool ok = co_await showConfirmDialog(parent, std::move(options));
    if (!ok || !c) co_return;
    Haptics::heavyImpact(this);
    TodoListNotifier& lists = c->read(todoListProvider);
    TodoNotifier& tasks = c->read(todoProvider);
    {
        auto deleting = lists.hardDeleteList(id);
        co_await deleting;
    }
    auto removing = tasks.hardDeleteTasksForList(id);
    co_await removing;
}

// Segment 1 empties the deleted lists, and any other value the deleted tasks. It needs no panel,
// just a parent for the dialog and the container.
QCoro::Task<> emptyTrashWithConfirmation(QWidget* parent, ProviderContainer& container, int segment) {
    container.read(hapticsProvider).lightImpact();
    QPointer<ProviderContainer> c(&container);
    // A copy, since it lives in the coroutine across the waits.
    const AppStrings s = container.read(stringsProvider).value();
    const bool lists = segment == 1;
    // The ids are noted before the question is asked, because the provider's value may change
    // while the dialog is open.
    QStringList shown;
    for (const auto& l : container.read(deletedTodoListsProvider).value())
        shown << l.id;
    ConfirmOptions options{.title = lists ? s.emptyDeletedListsTitle() : s.emptyDeletedTasksTitle(),
                           .message = lists ? s.emptyDeletedListsMessage() : s.emptyDeletedTasksMessage(),
                           .confirmText = s.emptyTrash(),
                           .cancelText = s.listDialogCancel()};
    auto asking = showConfirmDialog(parent, std::move(options));
    const bool ok = co_await asking;
    if (!ok || !c) co_return;
    c->read(hapticsProvider).heavyImpact();
    TodoNotifier& tasks = c->read(todoProvider);
    if (!lists) {
        auto emptying = tasks.emptyTrash();
        co_await emptying;
        co_return;
    }
    // The lists the person saw go, and the tasks of exactly the lists removed: a list deleted
    // while the question was open stays in the recycle bin with its tasks.
    QStringList removed;
    {
        // The snapshot is passed as a set optional even when it is empty, which keeps "none of
        // them" distinct from "no restriction given".
        auto removing = c->read(todoListProvider).emptyDeletedLists(std::optional<QStringList>(shown));
        removed = co_await removing;
    }
    // The container is checked again after this second wait. When no list was removed there are no
    // tasks to delete either.
    if (!c || removed.isEmpty()) co_return;
    auto deleting = tasks.hardDeleteTasksForLists(removed);
    co_await deleting;
}

} // namespace kv
