#include "todo_title_menu.h"

#include "core/text_scale.h"
#include "models/todo_view_registry.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/haptics.h"
#include "plugins/system_nav/list_name_dialog.h"
#include "plugins/system_nav/nav_tile.h"
#include "plugins/system_nav/todo_view_editor_dialog.h"
#include "plugins/todo_list/core/sort_animation_rules.h"
#include "plugins/todo_list/core/title_menu_rules.h"
#include "providers/strings_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/todo_view_provider.h"
#include "providers/view_state_provider.h"
#include "utils/js_text.h"
#include "widgets/elided_label.h"
#include "widgets/material_icon.h"
#include "widgets/popup_placement.h"
#include "widgets/scaled_font.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace kv {

namespace {

const QColor kMenuBlue(0x21, 0x96, 0xF3);
const QColor kMenuAmber(0xFF, 0xA0, 0x00);
const QColor kMenuIndigo(0x3F, 0x51, 0xB5);
const QColor kMenuGreen(0x4C, 0xAF, 0x50);
const QColor kMenuGrey(0x9E, 0x9E, 0x9E);

/// One row of the menu drawn as a widget: an icon, a title (and an optional subtitle), a count
/// badge and a check mark. A click triggers its action, as a plain entry does; the keyboard stays
/// with the menu, which moves its highlight over the rows and triggers the highlighted one on Enter.
/// So a reader hears each row once, as the menu's entry (a row that took the focus itself would be
/// heard a second time).
class MenuRow : public QWidget {
public:
    MenuRow(QAction* action, QMenu* menu) : QWidget(menu), m_action(action), m_menu(menu) {
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
        // The highlight follows the menu's, by keys as by the pointer.
        connect(menu, &QMenu::hovered, this, [this] { update(); });
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) activate();
    }
    void paintEvent(QPaintEvent*) override {
        if (!underMouse() && !(m_menu && m_menu->activeAction() == m_action)) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = palette().color(QPalette::Highlight);
        c.setAlphaF(0.14f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(rect().adjusted(4, 1, -4, -1), 8, 8);
    }
    void enterEvent(QEnterEvent* e) override {
        update();
        QWidget::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        QWidget::leaveEvent(e);
    }

private:
    void activate() {
        QPointer<QAction> action(m_action);
        // Close first: the choice may open a dialog, which must not sit under the menu.
        if (m_menu) m_menu->close();
        if (action) action->trigger();
    }
    QAction* m_action;
    QPointer<QMenu> m_menu;
};

/// The switcher's menu: Space chooses the highlighted entry too, as Enter does (the style's menus
/// leave Space to the search by typed letters).
class TitleMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier)
            if (QAction* a = activeAction(); a && a->isEnabled() && !a->isSeparator()) {
                QPointer<QAction> action(a);
                // Closed first, as a click closes it: the choice may open a dialog.
                close();
                if (action) action->trigger();
                return;
            }
        QMenu::keyPressEvent(e);
    }
};

struct TitleMenuEntry {
    QString key{};
    QString value{};
    QString icon{};
    QColor iconColor{};
    QString title{};
    QString subtitle{};
    int count = 0;
    bool selected = false;
    int height = 40;
    /// Sort entries show the selection in amber and without the blue tint.
    bool sortEntry = false;
};

/// The property naming the entry that stands for what is shown (or the current sort mode).
constexpr const char* kCurrentEntry = "kvCurrentEntry";

/// Menu texts are shown as they are: an "&" (as in "Views & Filters" or a list's name) is not a
/// mnemonic marker.
QString literalMenuText(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QWidgetAction* addRow(QMenu* menu, const TitleMenuEntry& entry, bool dark) {
    auto* action = new QWidgetAction(menu);
    action->setObjectName(entry.key);
    action->setData(entry.value);
    // Literal, as every text of the menu: an "&" in a list's name is no mnemonic.
    action->setText(literalMenuText(entry.title));
    // Every row is one choice among its kind (a list or view to show, a sort mode): the entry of
    // the current one is checked, which a reader says along with its name.
    action->setCheckable(true);
    action->setChecked(entry.selected);
    if (entry.selected && !entry.sortEntry) action->setProperty(kCurrentEntry, true);
    auto* row = new MenuRow(action, menu);
    row->setObjectName(entry.key.isEmpty() ? QString() : entry.key + QStringLiteral("_row"));
    row->setFixedHeight(entry.height);
    row->setMinimumWidth(260);
    row->setAccessibleName(entry.title);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(14, 0, 12, 0);
    lay->setSpacing(10);
    const QColor iconColor = entry.sortEntry ? (entry.selected ? kMenuAmber : kMenuGrey)
                                             : (entry.selected ? kMenuBlue : entry.iconColor);
    auto* icon = new QLabel(row);
    icon->setPixmap(MaterialIcon::pixmap(entry.icon, iconColor, 20, row->devicePixelRatioF()));
    lay->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    // A long name ends in "…" (the whole name is its tooltip and the row's name).
    auto* title = new ElidedLabel(row);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    title->setText(entry.title);
    title->setToolTip(entry.title);
    title->setMinimumWidth(40);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setScaledFont(title, 14, entry.selected ? QFont::Bold : QFont::Normal);
    if (entry.selected && !entry.sortEntry)
        title->setStyleSheet(QStringLiteral("color:%1;").arg(kMenuBlue.name()));
    texts->addWidget(title);
    int textHeight = title->sizeHint().height();
    if (!entry.subtitle.isEmpty()) {
        auto* sub = new QLabel(row);
        sub->setTextFormat(Qt::PlainText);
        sub->setText(entry.subtitle);
        sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        sub->setStyleSheet(QStringLiteral("color:%1;").arg(kMenuGrey.name()));
        setScaledFont(sub, 11);
        texts->addWidget(sub);
        textHeight += sub->sizeHint().height();
        // The row is wide enough for its subtitle: 14 + icon 20 + 10 before it, a check mark and
        // the margin after it.
        const int needed =
            14 + 20 + 10 + sub->fontMetrics().horizontalAdvance(entry.subtitle) + 10 + 18 + 12 + 4;
        row->setMinimumWidth(std::max(row->minimumWidth(), needed));
    }
    // Taller than the design's height when the text size needs it: no line is cut.
    constexpr int kRowTextPadding = 6;
    row->setFixedHeight(std::max(entry.height, textHeight + kRowTextPadding));
    lay->addLayout(texts, 1);
    if (entry.count > 0) {
        auto* badge = new QLabel(QString::number(entry.count), row);
        badge->setObjectName(QStringLiteral("badge"));
        badge->setAlignment(Qt::AlignCenter);
        badge->setMinimumWidth(22);
        const QColor tint = entry.selected ? kMenuBlue : kMenuGrey;
        QColor bg = tint;
        bg.setAlphaF(dark ? 0.28f : 0.16f);
        badge->setStyleSheet(QStringLiteral("QLabel{color:%1;background:rgba(%2,%3,%4,%5);border-radius:9px;"
                                            "padding:1px 7px;}")
                                 .arg(entry.selected
                                          ? kMenuBlue.name()
                                          : (dark ? QStringLiteral("#BDBDBD") : QStringLiteral("#616161")))
                                 .arg(bg.red())
                                 .arg(bg.green())
                                 .arg(bg.blue())
                                 .arg(bg.alphaF()));
        setScaledFont(badge, 11, QFont::DemiBold);
        // As tall as its number, in the middle of the row (not a capsule the row's height).
        lay->addWidget(badge, 0, Qt::AlignVCenter);
    }
    if (entry.selected) {
        auto* check = new QLabel(row);
        check->setObjectName(QStringLiteral("check"));
        check->setPixmap(MaterialIcon::pixmap(
            QStringLiteral("check"), entry.sortEntry ? kMenuAmber : kMenuBlue, 18, row->devicePixelRatioF()));
        lay->addWidget(check);
    }
    action->setDefaultWidget(row);
    menu->addAction(action);
    return action;
}

QAction* addHeader(QMenu* menu, const QString& text) {
    auto* action = menu->addAction(literalMenuText(text.toUpper()));
    action->setEnabled(false);
    QFont f = action->font();
    f.setBold(true);
    // A little smaller than the rows (the application font is sized in pixels, so no point size).
    action->setFont(TextScale::font(menu, f, TextScale::kBodyPx * 0.85));
    return action;
}

QAction* addActionRow(QMenu* menu, const QString& key, const QString& value, const QString& icon,
                      const QColor& color, const QString& text) {
    auto* action = menu->addAction(MaterialIcon::icon(icon, color, 20), literalMenuText(text));
    action->setObjectName(key);
    action->setData(value);
    return action;
}

/// A view's name in the title and the menu: the "all" view reads "All Tasks" here, where the
/// sidebar's card is short.
QString viewTitle(const TodoViewModel& v, const AppStrings& s) {
    return v.resolveDisplayName(s.allTasksTitle(), s.smartViewFlagged(), s.smartViewScheduled(),
                                s.smartViewToday());
}

/// The default list's name as the menu and the rename dialog show it.
QString defaultListTitle(ProviderContainer& c, const AppStrings& s) {
    auto& names = c.read(defaultListNameProvider);
    return names.updatedAt() < 1 ? s.defaultListStockName() : names.state();
}

QCoro::Task<> newViewFlow(QPointer<TodoTitleMenu> self, ProviderContainer* c) {
    QWidget* context = self ? self->window() : nullptr;
    auto editing = showTodoViewEditorDialog(context, *c);
    const std::optional<TodoViewModel> saved = co_await editing;
    if (saved && self) nav::activateSmartView(*c, *saved);
}

QCoro::Task<> editViewFlow(QPointer<TodoTitleMenu> self, ProviderContainer* c, TodoViewModel view) {
    QWidget* context = self ? self->window() : nullptr;
    auto editing = showTodoViewEditorDialog(context, *c, std::move(view));
    co_await editing;
}

QCoro::Task<> sortNow(ProviderContainer* c, SmartSortMode mode, QList<Todo> visible) {
    auto sorting = c->read(todoProvider).applySmartSort(mode, std::move(visible));
    co_await sorting;
}

} // namespace

TodoTitleMenu::TodoTitleMenu(ProviderContainer& container, QLabel* title, QWidget* parent)
    : QToolButton(parent), m_container(container), m_title(title) {
    setObjectName(QStringLiteral("todolist_title_dropdown"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setIcon(
        MaterialIcon::icon(QStringLiteral("keyboard_arrow_down"), palette().color(QPalette::WindowText), 22));
    setIconSize(QSize(22, 22));
    connect(this, &QToolButton::clicked, this, &TodoTitleMenu::showMenu);
    if (m_title) {
        m_title->setCursor(Qt::PointingHandCursor);
        m_title->installEventFilter(this);
    }
    connect(&container.read(stringsProvider), &Listenable::changed, this, &TodoTitleMenu::retranslate);
    retranslate();
}

void TodoTitleMenu::retranslate() {
    const QString tip = m_container.read(stringsProvider).value().switchListTooltip();
    setToolTip(tip);
    setAccessibleName(tip);
    if (m_title) m_title->setToolTip(tip);
}

void TodoTitleMenu::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        setIcon(MaterialIcon::icon(QStringLiteral("keyboard_arrow_down"),
                                   palette().color(QPalette::WindowText), 22));
    QToolButton::changeEvent(event);
}

bool TodoTitleMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_title && event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton && m_title->rect().contains(e->position().toPoint())) showMenu();
    }
    return QToolButton::eventFilter(watched, event);
}

QString TodoTitleMenu::titleText(ProviderContainer& c) {
    const AppStrings s = c.read(stringsProvider).value();
    if (const std::optional<TodoViewModel>& view = c.read(activeSmartViewProvider).value())
        return viewTitle(*view, s);
    switch (c.read(viewFilterProvider).state()) {
    case ViewFilter::kalmoVessa: {
        auto& names = c.read(defaultListNameProvider);
        return names.updatedAt() > 0 ? names.state() : s.defaultListStockName();
    }
    case ViewFilter::completed:
        return s.completedTile();
    case ViewFilter::deleted:
        return s.recentlyDeletedTile();
    case ViewFilter::archived:
        return s.archiveSection();
    case ViewFilter::customList:
        if (const std::optional<QString> id = c.read(activeListIdProvider).state())
            for (const TodoListModel& l : c.read(todoListProvider).state())
                if (!l.isDeleted && l.id == *id) return l.name;
        return c.read(effectiveDefaultListNameProvider).value();
    default:
        return c.read(effectiveDefaultListNameProvider).value();
    }
}

QMenu* TodoTitleMenu::buildMenu() {
    ProviderContainer& c = m_container;
    const AppStrings s = c.read(stringsProvider).value();
    const bool dark = nav::isDarkPalette(this);
    const ViewFilter filter = c.read(viewFilterProvider).state();
    const std::optional<QString> activeListId = c.read(activeListIdProvider).state();
    const QList<Todo>& todos = c.read(todoProvider).state();
    const std::optional<TodoViewModel> activeView = c.read(activeSmartViewProvider).value();

    auto* menu = new TitleMenu(this);
    menu->setObjectName(QStringLiteral("todolist_title_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Heard by this name as it opens.
    menu->setAccessibleName(s.switchListTooltip());

    // My Lists
    addHeader(menu, s.myLists());
    QuickSwitchInput in;
    in.filter = filter;
    in.activeListId = activeListId;
    in.activeLists = c.read(activeTodoListsProvider).value();
    in.clickCounts = c.read(listClickCountProvider).state();
    in.todos = todos;
    in.defaultListTitle = defaultListTitle(c, s);
    in.dark = dark;
    for (const QuickSwitchEntry& e : buildQuickSwitchEntries(in))
        addRow(menu,
               {.key = QStringLiteral("quick_switch_") + e.value,
                .value = e.value,
                .icon = e.icon,
                .iconColor = e.iconColor,
                .title = e.title,
                .count = e.count,
                .selected = e.isSelected},
               dark);
    addActionRow(menu, {}, QStringLiteral("action_new_list"), QStringLiteral("add"), kMenuBlue, s.newList());
    const bool listShown = filter == ViewFilter::customList && activeListId.has_value();
    if (filter == ViewFilter::kalmoVessa || listShown)
        addActionRow(menu, {}, QStringLiteral("action_rename_current_list"), QStringLiteral("edit"),
                     palette().color(QPalette::WindowText), s.editListName());
    if (listShown) {
        bool archived = false;
        for (const TodoListModel& l : c.read(archivedTodoListsProvider).value())
            archived = archived || l.id == *activeListId;
        if (archived)
            addActionRow(menu, QStringLiteral("quick_switch_unarchive_current_list"),
                         QStringLiteral("action_unarchive_current_list"), QStringLiteral("unarchive"),
                         kMenuAmber, s.unarchiveList());
        else
            addActionRow(menu, QStringLiteral("quick_switch_archive_current_list"),
                         QStringLiteral("action_archive_current_list"), QStringLiteral("archive"), kMenuAmber,
                         s.archiveList());
    }
    menu->addSeparator();

    // Views & Filters
    const QDate today = c.read(clockProvider).now().date();
    addHeader(menu, s.viewsAndFilters());
    for (const TodoViewModel& v : c.read(visibleTodoViewsProvider).value())
        addRow(menu,
               {.key = QStringLiteral("quick_switch_view_") + v.id,
                .value = QStringLiteral("view_") + v.id,
                .icon = TodoViewRegistry::iconForKey(v.iconKey),
                .iconColor = TodoViewRegistry::colorFromHex(v.colorHex),
                .title = viewTitle(v, s),
                .count = openTasksMatching(v, todos, today),
                .selected = activeView && activeView->id == v.id,
                .height = 38},
               dark);
    int completed = 0;
    for (const Todo& t : todos)
        if (t.isCompleted && !t.isDeleted) ++completed;
    addRow(menu,
           {.value = QStringLiteral("filter_completed"),
            .icon = QStringLiteral("check_circle"),
            .iconColor = kMenuGreen,
            .title = s.completedTile(),
            .count = completed,
            .selected = filter == ViewFilter::completed,
            .height = 38},
           dark);
    addActionRow(menu, QStringLiteral("quick_switch_action_new_view"), QStringLiteral("action_new_view"),
                 QStringLiteral("add_box"), kMenuIndigo, s.newSmartView());
    if (activeView)
        addActionRow(menu, QStringLiteral("quick_switch_action_edit_view"),
                     QStringLiteral("action_edit_current_view"), QStringLiteral("tune"), kMenuIndigo,
                     s.editCurrentViewEntry());
    menu->addSeparator();

    // Sort Modes
    addHeader(menu, s.sortModes());
    const SmartSortMode current = c.read(smartSortModeProvider).state();
    for (SmartSortMode m :
         {SmartSortMode::smart, SmartSortMode::quick, SmartSortMode::oldest, SmartSortMode::timeline}) {
        const QString value = QStringLiteral("action_sort_") + smartSortModeName(m);
        addRow(menu,
               {.key = m == SmartSortMode::smart ? QStringLiteral("action_smart_sort_item") : value,
                .value = value,
                .icon = SortAnimationRules::iconName(m),
                .title = s.sortModeTitle(int(m)),
                .subtitle = s.sortModeSubtitle(int(m)),
                .selected = m == current,
                .height = 44,
                .sortEntry = true},
               dark);
    }

    QPointer<TodoTitleMenu> self(this);
    for (QAction* a : menu->actions()) {
        const QString value = a->data().toString();
        if (value.isEmpty()) continue;
        connect(a, &QAction::triggered, this, [self, value] {
            if (self) self->select(value);
        });
    }
    return menu;
}

void TodoTitleMenu::showMenu() {
    if (m_menu) m_menu->close();
    m_menu = buildMenu();
    QWidget* anchor = m_title ? static_cast<QWidget*>(m_title) : this;
    // Inside the window: above the title or moved up when it does not fit below.
    const QWidget* window = anchor->window();
    const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
    m_menu->ensurePolished();
    QSize size = m_menu->sizeHint();
    QRect room = inside;
    if (size.height() > inside.height()) {
        // Taller than the window: a menu scrolls its entries only at the screen's edge, so one held
        // to the window's height would hide its last entries. It starts at the window's top and
        // reaches past its bottom, at most as high as the screen (scrolling beyond that).
        const QRect screen = window->screen() ? window->screen()->availableGeometry() : inside;
        size.setHeight(std::min(size.height(), screen.height()));
        m_menu->setMaximumHeight(size.height());
        const int top = std::max(screen.top(), std::min(inside.top(), screen.bottom() + 1 - size.height()));
        room = QRect(inside.left(), top, inside.width(), size.height());
    }
    const QRect placed = placePopupInside(room, size, anchor->mapToGlobal(QPoint(0, anchor->height())));
    m_menu->popup(placed.topLeft());
    // It opens on what is shown: the keyboard starts there and a reader hears it, checked.
    for (QAction* a : m_menu->actions())
        if (a->property(kCurrentEntry).toBool()) {
            m_menu->setActiveAction(a);
            break;
        }
}

void TodoTitleMenu::selectSmartView(const TodoViewModel& view) {
    nav::activateSmartView(m_container, view);
}

void TodoTitleMenu::select(const QString& value) {
    ProviderContainer& c = m_container;
    Haptics::lightImpact(this);
    if (value == QLatin1String("filter_kalmoVessa")) {
        c.read(listClickCountProvider).recordClick(TodoViewModel::kDefaultListId);
        nav::select(c, ViewFilter::kalmoVessa);
    } else if (value.startsWith(QLatin1String("list_"))) {
        const QString id = value.mid(5);
        c.read(listClickCountProvider).recordClick(id);
        nav::select(c, ViewFilter::customList, id);
    } else if (value.startsWith(QLatin1String("view_"))) {
        const QString id = value.mid(5);
        for (const TodoViewModel& v : c.read(visibleTodoViewsProvider).value())
            if (v.id == id) {
                selectSmartView(v);
                break;
            }
    } else if (value == QLatin1String("filter_completed")) {
        nav::select(c, ViewFilter::completed);
    } else if (value == QLatin1String("action_new_view")) {
        fireAndForget(newViewFlow(QPointer<TodoTitleMenu>(this), &c));
    } else if (value == QLatin1String("action_edit_current_view")) {
        if (const std::optional<TodoViewModel> view = c.read(activeSmartViewProvider).value())
            fireAndForget(editViewFlow(QPointer<TodoTitleMenu>(this), &c, *view));
    } else if (value.startsWith(QLatin1String("action_sort_"))) {
        const SmartSortMode mode = smartSortModeFromName(value.mid(12));
        if (m_sortHandler) {
            m_sortHandler(mode);
            return;
        }
        c.read(smartSortModeProvider).set(mode);
        // The open tasks as the list shows them, sorted at once.
        const ViewFilter filter = c.read(viewFilterProvider).state();
        const bool hasQuery = !js::trim(c.read(searchQueryProvider).state()).isEmpty();
        const bool split = filter != ViewFilter::deleted &&
                           (hasQuery || (filter != ViewFilter::completed && filter != ViewFilter::archived));
        QList<Todo> open;
        for (const Todo& t : c.read(filteredTodosProvider).value())
            if (!split || !t.isCompleted) open.push_back(t);
        fireAndForget(sortNow(&c, mode, std::move(open)));
    } else if (value == QLatin1String("action_new_list")) {
        showAddListDialog(window(), c);
    } else if (value == QLatin1String("action_rename_current_list")) {
        showRenameDialog();
    } else if (value == QLatin1String("action_archive_current_list")) {
        if (const std::optional<QString> id = c.read(activeListIdProvider).state()) {
            QString name;
            for (const TodoListModel& l : c.read(todoListProvider).state())
                if (l.id == *id && !l.isDeleted) name = l.name;
            fireAndForget(archiveListWithUndo(c, *id, name));
        }
    } else if (value == QLatin1String("action_unarchive_current_list")) {
        if (const std::optional<QString> id = c.read(activeListIdProvider).state())
            fireAndForget(c.read(todoListProvider).unarchiveList(*id));
    }
}

void TodoTitleMenu::showRenameDialog() {
    ProviderContainer& c = m_container;
    const AppStrings s = c.read(stringsProvider).value();
    const ViewFilter filter = c.read(viewFilterProvider).state();
    const std::optional<QString> id = c.read(activeListIdProvider).state();
    if (filter == ViewFilter::kalmoVessa) {
        showRenameListDialog(window(), c, std::nullopt, filter, defaultListTitle(c, s));
        return;
    }
    QString name = s.customListFallback();
    if (id)
        for (const TodoListModel& l : c.read(todoListProvider).state())
            if (!l.isDeleted && l.id == *id) {
                name = l.name;
                break;
            }
    showRenameListDialog(window(), c, id, filter, name);
}

} // namespace kv
