/*
 * Runs the task list page: it builds the header, search bar, banner, bin switch and rows, and
 * turns what the person does into calls on the providers. When a watched provider publishes,
 * scheduleRefresh() queues one refresh(), which re-reads the sources and hands the result to the
 * model and widgets. Writes go to the task store through coroutines and come back by that same
 * path. The add field and the title editor store their text when they lose the focus, one turn
 * later, through settleFocusLoss(). An application-wide event filter watches presses, moves, wheel
 * steps and the copy key, which feed the search pull, the swipe panels and the reorder geometry.
 */
#include "system_list_screen.h"

#include "core/bilingual_text.h"
#include "core/text_scale.h"
#include "core/theme_data.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/calendar_day_name.h"
#include "plugins/system_nav/todo_view_editor_dialog.h"
#include "plugins/todo_list/archived_list_banner.h"
#include "plugins/todo_list/completed_section.h"
#include "plugins/todo_list/core/sort_animation_rules.h"
#include "plugins/todo_list/due_date_picker.h"
#include "plugins/todo_list/lists_panel.h"
#include "plugins/todo_list/priority_menu.h"
#include "plugins/todo_list/pull_down_search_bar.h"
#include "plugins/todo_list/recycle_bin_switch.h"
#include "plugins/todo_list/rows_drawn_report.h"
#include "plugins/todo_list/swipe_gesture.h"
#include "plugins/todo_list/task_details_dialog.h"
#include "plugins/todo_list/task_list_view.h"
#include "plugins/todo_list/task_time_dialog.h"
#include "plugins/todo_list/task_title_editor.h"
#include "plugins/todo_list/todo_title_menu.h"
#include "providers/completed_summary_provider.h"
#include "providers/font_settings_provider.h"
#include "providers/general_settings_provider.h"
#include "providers/strings_provider.h"
#include "providers/theme_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/todo_view_provider.h"
#include "providers/view_state_provider.h"
#include "providers/workspace_page_controller.h"
#include "services/ai_service.h"
#include "utils/js_text.h"
#include "widgets/elided_label.h"
#include "widgets/accessible_roles.h"
#include "widgets/literal_text.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <array>

namespace kv {

namespace {

// Shared by the header's and the footer's add button. No icon or colour is set here because both
// depend on the palette: stylePlusButton() has to follow, and again after a theme change.
QToolButton* makePlusButton(const QString& name, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(TaskRowDelegate::kFooterButtonSize, TaskRowDelegate::kFooterButtonSize);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    return b;
}

/// The plus buttons in the theme's accent, with a visible ring while they hold the focus.
void stylePlusButton(QToolButton* b, const QPalette& palette) {
    // Null is accepted because the constructor calls applyAppearance() before ensureFooterWidget()
    // has made the bottom button.
    if (!b) return;
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor onAccent = palette.color(QPalette::HighlightedText);
    b->setIcon(MaterialIcon::icon(QStringLiteral("add"), onAccent, 20));
    // darker(115) divides the colour's brightness by 1.15 for the hover state, so a brightness of
    // 230 becomes 200.
    b->setStyleSheet(
        QStringLiteral("QToolButton{background:%1;border:none;border-radius:14px;}"
                       "QToolButton:hover{background:%2;}"
                       "QToolButton:focus{border:2px solid %3;}")
            .arg(accent.name(), accent.darker(115).name(), palette.color(QPalette::Text).name()));
}

QToolButton* makeHeaderIconButton(const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIconSize(QSize(22, 22));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// Walks up through the parents because the widget with the focus may be a part inside an editor,
// such as the line edit of a spin box. Null gives false.
bool isTextEditor(QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (w->inherits("QLineEdit") || w->inherits("QTextEdit") || w->inherits("QPlainTextEdit") ||
            w->inherits("QAbstractSpinBox"))
            return true;
    }
    return false;
}

} // namespace

// Puts the row's top 28 % down the viewport. With offset 100, a row top at 500 and a viewport of
// 600 px the target is 100 + 500 - 168 = 432, held between 0 and the largest offset. A target
// within 4 px of the present offset gives none, so the page does not twitch. max(0, maxOffset)
// keeps the clamp's bounds in order.
std::optional<int> scrollTargetForRow(int offset, int rowTopInViewport, int viewportHeight, int maxOffset) {
    const int target =
        std::clamp(int(offset + rowTopInViewport - 0.28 * viewportHeight), 0, std::max(0, maxOffset));
    if (std::abs(offset - target) <= 4) return std::nullopt;
    return target;
}

// The build order matters. Header, search bar, model and view must exist before applyAppearance()
// and refresh() run at the end, since those use them without null checks. The sources are watched
// before that first refresh(), so a change published later is not missed.
SystemListScreen::SystemListScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_timeScale(container.read(timeScaleProvider)) {
    setObjectName(QStringLiteral("system_list_screen"));
    m_strings = container.read(stringsProvider).value();
    // The row's menus and pickers are pop-ups: a screen reader finds them while they are open.
    ensureAccessibleRoles();

    // A task added by Enter shows as a new row away from the field, which empties and keeps the
    // keyboard: a reader is told it once, as an alert.
    m_addedStatus = makeStatusAnnouncer(this, QStringLiteral("todolist_added_status"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kCardMargin + 4, 0, kCardMargin + 4, 0);
    // A long list name ends in "…" at the room the header leaves it (its tooltip is whole).
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("todolist_title_clickable"));
    m_title->setTextFormat(Qt::PlainText);
    setScaledFont(m_title, 22, QFont::Bold);
    header->addWidget(m_title);
    auto* titleMenu = new TodoTitleMenu(container, m_title, this);
    // A sort chosen in the title menu takes the same animated path as the quick sort button.
    titleMenu->setSortHandler([this](SmartSortMode mode) { _applySmartSortWithAnimation(mode); });
    header->addWidget(titleMenu);
    header->addStretch(1);
    // The action buttons, each shown under its own condition, in this order: the recycle bin's
    // empty button, edit the shown smart view, quick sort, add at the top.
    m_headerButtons = new QHBoxLayout;
    m_headerButtons->setSpacing(4);
    m_emptyTrash = new QToolButton(this);
    m_emptyTrash->setObjectName(QStringLiteral("todolist_empty_trash_btn"));
    m_emptyTrash->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_emptyTrash->setCursor(Qt::PointingHandCursor);
    m_emptyTrash->setFocusPolicy(Qt::StrongFocus);
    m_emptyTrash->setIcon(MaterialIcon::icon(QStringLiteral("delete_forever"), QColor(0xE5, 0x39, 0x35), 18));
    m_emptyTrash->setText(m_strings.emptyTrash());
    setScaledFont(m_emptyTrash, 13, QFont::DemiBold);
    m_emptyTrash->setVisible(false);
    m_headerButtons->addWidget(m_emptyTrash);
    m_editViewButton = makeHeaderIconButton(QStringLiteral("todolist_edit_view_btn"), this);
    m_quickSortButton = makeHeaderIconButton(QStringLiteral("todolist_quick_sort_button"), this);
    m_headerAdd = makePlusButton(QStringLiteral("todolist_add_top_button"), m_strings.addTask(), this);
    m_headerButtons->addWidget(m_editViewButton);
    m_headerButtons->addWidget(m_quickSortButton);
    m_headerButtons->addWidget(m_headerAdd);
    header->addLayout(m_headerButtons);
    layout->addLayout(header);

    // The search region under the header: its height follows the bar in and out.
    m_searchRegion = new QWidget(this);
    m_searchRegion->setObjectName(QStringLiteral("todolist_search_region"));
    auto* regionLayout = new QVBoxLayout(m_searchRegion);
    regionLayout->setContentsMargins(0, 0, 0, 0);
    m_searchBar = new PullDownSearchBar(&m_timeScale, m_searchRegion);
    m_searchBar->setStrings(m_strings);
    regionLayout->addWidget(m_searchBar);
    // Starts at height 0 and hidden, which matches the "not shown" state that updateSearchRegion()
    // compares with.
    m_searchRegion->setMaximumHeight(0);
    m_searchRegion->hide();
    layout->addWidget(m_searchRegion);
    m_searchRegionAnimation = new QPropertyAnimation(m_searchRegion, "maximumHeight", this);
    m_searchRegionAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // At the end of opening, the height cap is lifted so the bar can still grow, for example by
    // its status line. At the end of closing, the region is hidden, because a visible widget of
    // height 0 would still cost the layout its spacing. stop() does not raise finished, so a
    // reversed slide skips this.
    connect(m_searchRegionAnimation, &QPropertyAnimation::finished, this, [this] {
        if (m_searchRegionShown)
            m_searchRegion->setMaximumHeight(QWIDGETSIZE_MAX);
        else
            m_searchRegion->hide();
    });
    m_wheelQuiet = new QTimer(this);
    m_wheelQuiet->setObjectName(QStringLiteral("todo_wheel_gesture_timer"));
    m_wheelQuiet->setSingleShot(true);
    // Many wheels report no end of a gesture. A quiet gap after the last step counts as the end,
    // and the pull gesture is told so unless a row is being dragged.
    connect(m_wheelQuiet, &QTimer::timeout, this, [this] {
        m_wheelGesture = false;
        if (!reorderInProgress()) m_pull.scrollEnd();
    });
    m_archivedBanner = new ArchivedListBanner(container, this);
    m_archivedBanner->setVisible(false);
    layout->addWidget(m_archivedBanner);
    m_trashSwitch = new RecycleBinSwitch(this);
    m_trashSwitch->setVisible(false);
    layout->addWidget(m_trashSwitch);
    connect(m_trashSwitch, &RecycleBinSwitch::tabChosen, this, &SystemListScreen::setTrashTab);
    connect(m_emptyTrash, &QToolButton::clicked, this,
            [this] { fireAndForget(emptyTrashWithConfirmation(this, m_container, m_trashTab)); });

    m_model = new TaskListModel(this);
    m_view = new TaskListView(m_model, m_container.read(dragArbiterProvider), &m_timeScale, this);
    layout->addWidget(m_view, 1);
    // The list's own accessible object lists only its rows: what stands on them (the buttons of
    // the section rows, the add field and a title's editor) is reached through the viewport that
    // holds them, put beside the list.
    exposeInsideHost(m_view->viewport(), this);
    // Rows that hold a widget take their height from it. A widget that wraps is asked for its
    // height at the row's width, others for their size hint. 40 stands in until the widget is
    // placed.
    m_view->rowDelegate()->setWidgetRowHeight([this](int row, int width) {
        QWidget* w = m_view->indexWidget(m_model->index(row));
        if (!w) return 40;
        return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    });

    // The typed text goes to the provider, not straight to the rows. The provider's change queues
    // refresh(), which also writes the query back into the field through setQuery().
    connect(m_searchBar, &PullDownSearchBar::queryEdited, this,
            [this](const QString& text) { m_container.read(searchQueryProvider).set(text); });
    // The field is emptied by hand as well as the provider, since setQuery() leaves the field's
    // text alone while an input method is composing in it.
    connect(m_searchBar, &PullDownSearchBar::clearRequested, this, [this] {
        m_searchBar->field()->clear();
        m_container.read(searchQueryProvider).set(QString());
    });
    connect(m_searchBar, &PullDownSearchBar::cancelRequested, this, &SystemListScreen::_closePullDownSearch);
    connect(m_searchBar, &PullDownSearchBar::focusLeft, this, [this] {
        // Decided after the press that took the focus has been claimed: a press that lifts a row
        // to reorder it leaves the bar alone.
        QTimer::singleShot(0, this, [this, opening = m_searchOpenings] {
            // The opening number was captured when the focus left. If the bar was closed and
            // opened again before this turn, say from opening 3 to 4, the late check belongs to
            // the old opening and must not hide the new bar.
            if (opening != m_searchOpenings || reorderInProgress()) return;
            if (m_isSearchOpen && searchQuery().isEmpty()) _hideEmptySearchBar();
        });
    });
    // A change of what the list shows takes an empty bar away.
    const auto hideOnNavigation = [this] {
        if (m_isSearchOpen && searchQuery().isEmpty()) _hideEmptySearchBar();
    };
    connect(&container.read(viewFilterProvider), &Listenable::changed, this, hideOnNavigation);
    connect(&container.read(activeListIdProvider), &Listenable::changed, this, hideOnNavigation);
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, &SystemListScreen::onPageScrolled);
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    // With the bar already open the shortcut just returns the keyboard to the field.
    // _openPullDownSearch() would return at its guard without moving the focus.
    connect(find, &QShortcut::activated, this, [this] {
        if (m_isSearchOpen)
            m_searchBar->field()->setFocus(Qt::ShortcutFocusReason);
        else
            _openPullDownSearch();
    });

    connect(m_headerAdd, &QToolButton::clicked, this, [this] { openAddTile(AddPosition::top); });
    connect(m_editViewButton, &QToolButton::clicked, this, &SystemListScreen::openViewEditor);
    connect(m_quickSortButton, &QToolButton::clicked, this, [this] {
        // One press moves from the present sort mode to the one SortAnimationRules::next() gives.
        _applySmartSortWithAnimation(
            SortAnimationRules::next(m_container.read(smartSortModeProvider).state()));
    });
    connect(&container.read(smartSortModeProvider), &Listenable::changed, this,
            &SystemListScreen::updateHeaderIcons);
    connect(m_view->rowDelegate(), &TaskRowDelegate::editorCreated, this, &SystemListScreen::onEditorCreated);
    // A press that closed another row's swipe panel set m_pressClosedPanel, and the click that
    // ends that press is swallowed here. exchange() clears the flag at the same time, so the next
    // tap counts again.
    connect(m_view, &TaskListView::titleClicked, this, [this](const QString& id) {
        if (!std::exchange(m_pressClosedPanel, false)) onTitleTapped(id);
    });
    connect(m_view, &TaskListView::titleActivated, this, &SystemListScreen::onTitleTapped);
    connect(m_view, &TaskListView::detailsActivated, this, &SystemListScreen::taskDetailsRequested);
    // Copying by this signal is off while a title is being edited. A long press on a title is
    // connected to copyTask() directly, below.
    connect(m_view, &TaskListView::copyRequested, this, [this](const QString& id) {
        if (!m_editingId) copyTask(id);
    });
    connect(m_view, &TaskListView::titleLongPressed, this, &SystemListScreen::copyTask);
    // The circle's click is swallowed in the same way after a press that closed a panel. Otherwise
    // it goes out as toggleCompleteRequested, which the row menu emits too, so both end in
    // _handleToggleComplete().
    connect(m_view, &TaskListView::circleClicked, this, [this](const QString& id) {
        if (!std::exchange(m_pressClosedPanel, false)) emit toggleCompleteRequested(id);
    });
    connect(this, &SystemListScreen::toggleCompleteRequested, this, &SystemListScreen::_handleToggleComplete);
    // The event filter spares the search bar when a circle is pressed, since that press may lift
    // the row for reordering. An ordinary click on the circle therefore takes an empty bar away
    // here.
    connect(m_view, &TaskListView::circleClicked, this, [this] {
        if (m_isSearchOpen && searchQuery().isEmpty()) _hideEmptySearchBar();
    });
    connect(this, &SystemListScreen::taskDetailsRequested, this,
            [this](const QString& id) { showTaskDetailsDialog(m_container, id, this); });
    connect(m_view, &TaskListView::completionFinished, this, &SystemListScreen::onCompletionFinished);
    connect(m_view, &TaskListView::flagClicked, this, [this](const QString& id) { cyclePriority(id, true); });
    connect(m_view, &TaskListView::flagMenuRequested, this, &SystemListScreen::showPriorityMenu);
    connect(m_view, &TaskListView::rowMenuRequested, this, &SystemListScreen::showRowMenu);
    connect(m_view, &TaskListView::deleteRequested, this, &SystemListScreen::_triggerDeleteWithConfirmation);
    // No list in the bin's lists tab: the keyboard sent to the list (Ctrl+1, F6) would rest on
    // the bare rows, seen nowhere; the tab says where the person is.
    connect(m_view, &TaskListView::keyboardFoundEmptyPanel, this, [this] { focusBinListsTab(); });
    // The hover buttons act on the row they stand on, whichever row is current. Priority passes
    // false, so this path gives no haptic.
    connect(m_view, &TaskListView::hoverActionClicked, this,
            [this](RowControl control, const QString& id, const QPoint& global) {
                switch (control) {
                case RowControl::hoverCopy:
                    copyTask(id);
                    break;
                case RowControl::hoverPriority:
                    cyclePriority(id, false);
                    break;
                case RowControl::hoverDue:
                    showDueDatePicker(id, global);
                    break;
                case RowControl::hoverInfo:
                    emit taskDetailsRequested(id);
                    break;
                default:
                    break;
                }
            });
    connectSwipe();
    connectReorder();
    reportFirstRowsDrawn(m_view->viewport(), m_model);
    // A row's widget is tied to its row and goes when the row is removed. After rows come or go,
    // both helpers look again at which rows need a widget and make those that are missing.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        ensureFooterWidget();
        ensureSectionWidgets();
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        ensureFooterWidget();
        ensureSectionWidgets();
    });

    // Everything the screen shows is re-read on one queued refresh after any of its sources publish.
    const auto watch = [this](Listenable& source) {
        connect(&source, &Listenable::changed, this, &SystemListScreen::scheduleRefresh);
    };
    watch(container.read(filteredTodosProvider));
    watch(container.read(todoProvider));
    watch(container.read(viewFilterProvider));
    watch(container.read(activeListIdProvider));
    watch(container.read(activeSmartViewProvider));
    watch(container.read(visibleTodoViewsProvider));
    watch(container.read(activeViewIdProvider));
    watch(container.read(todoListProvider));
    watch(container.read(effectiveDefaultListNameProvider));
    watch(container.read(searchQueryProvider));
    watch(container.read(stringsProvider));
    watch(container.read(completedViewModeProvider));
    watch(container.read(completedSummaryProvider));
    // Settings and theme changes go to applyAppearance() instead of the queued refresh, because
    // they alter fonts, colours, density and whether rows may be dragged, not the tasks read from
    // the store.
    connect(&container.read(generalSettingsProvider), &Listenable::changed, this,
            &SystemListScreen::applyAppearance);
    connect(&container.read(themeProvider), &Listenable::changed, this, &SystemListScreen::applyAppearance);

    // From here on, events of the whole application pass through eventFilter(), so this comes
    // after the members it reads have been set. Watching the application is what lets it see
    // presses outside this screen's children and moves delivered to other widgets.
    qApp->installEventFilter(this);
    applyAppearance();
    refresh();
    // Covers the case where the first refresh() raised no row signal. If the footer already has
    // its button this returns at once.
    ensureFooterWidget();
}

SystemListScreen::~SystemListScreen() {
    // Done in the destructor's body, while the members are still alive, so no event reaches
    // eventFilter() during their teardown.
    qApp->removeEventFilter(this);
}

// Several providers often publish for one change, and the flag folds them into a single refresh()
// on a later turn of the event loop. It is cleared before refresh() runs, so that a source
// publishing during the refresh queues another one.
void SystemListScreen::scheduleRefresh() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshQueued = false;
            refresh();
        },
        Qt::QueuedConnection);
}

// Pushes theme, font, text scale, density and palette into what does not pick them up by itself:
// the row delegate is not a widget, and the icons and style sheets hold fixed colours. The rows
// are laid out again at the end because density and font change their heights. It may run
// repeatedly, also from changeEvent().
void SystemListScreen::applyAppearance() {
    const ThemeData theme =
        getThemeData(m_container.read(themeProvider).state(), m_container.read(fontSettingsProvider).state());
    auto* delegate = m_view->rowDelegate();
    delegate->setDark(theme.isDark);
    delegate->setDensity(m_container.read(generalSettingsProvider).state().taskDensity);
    delegate->setBaseFont(font(), TextScale::of(this));
    delegate->setPalette(palette());
    stylePlusButton(m_headerAdd, palette());
    stylePlusButton(m_bottomAdd, palette());
    m_searchBar->setDark(theme.isDark);
    updateHeaderIcons();
    // The transparent 2 px border keeps the room that the focus ring later takes, so the label
    // does not shift when the button gets the keyboard.
    m_emptyTrash->setStyleSheet(QStringLiteral("QToolButton{color:#E53935;border:2px solid transparent;"
                                               "border-radius:8px;padding:2px 6px;background:transparent;}"
                                               "QToolButton:hover{background:rgba(229,57,53,0.10);}"
                                               "QToolButton:focus{border-color:%1;}")
                                    .arg(palette().color(QPalette::Highlight).name()));
    updateReorderEnabled();
    m_view->relayout();
    m_view->viewport()->update();
}

void SystemListScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A screen built before it is placed takes the text scale of the window it lands in.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ParentChange)
        applyAppearance();
}

// Works from a full re-read instead of from what changed. sortStep(), setTrashTab() and
// restoreAndShow() can therefore call it directly when the rows must be right at once, without
// waiting for the queued turn.
void SystemListScreen::refresh() {
    const AppStrings strings = m_container.read(stringsProvider).value();
    // Compared before m_strings is overwritten. The flag then guards the texts that depend on the
    // language alone, such as tooltips and placeholders.
    const bool languageChanged = !(strings == m_strings);
    m_strings = strings;
    m_view->rowDelegate()->setStrings(strings);

    const ViewFilter filter = m_container.read(viewFilterProvider).state();
    const std::optional<QString> activeListId = m_container.read(activeListIdProvider).state();
    const std::optional<TodoViewModel> smartView = m_container.read(activeSmartViewProvider).value();
    const QList<TodoListModel>& lists = m_container.read(todoListProvider).state();
    const QString defaultListName = m_container.read(effectiveDefaultListNameProvider).value();
    // The trimmed query decides what is shown and fills the messages. The field is given the
    // untrimmed one further down, so a space typed between two words is not taken away.
    const QString query = js::trim(m_container.read(searchQueryProvider).state());
    const QList<Todo>& filtered = m_container.read(filteredTodosProvider).value();

    const bool hasQuery = !query.isEmpty();
    // Decides whether completed tasks are taken out into a section of their own. An ordinary list
    // is split. The completed view is not, since there they are the main rows, unless a search is
    // on. The bin is not split in either case.
    const bool split = filter != ViewFilter::deleted &&
                       (hasQuery || (filter != ViewFilter::completed && filter != ViewFilter::archived));
    QList<Todo> open;
    QList<Todo> completed;
    const bool anyCompleted =
        split && std::any_of(filtered.begin(), filtered.end(), [](const Todo& t) { return t.isCompleted; });
    if (anyCompleted) {
        open.reserve(filtered.size());
        for (const Todo& t : filtered)
            (t.isCompleted ? completed : open).push_back(t);
    } else {
        // Nothing to take out: the list is shared, not copied.
        open = filtered;
    }
    // The archive and the recycle bin's lists segment show lists instead of tasks (a search shows
    // the matching tasks instead).
    const bool panel =
        !hasQuery && (filter == ViewFilter::archived || (filter == ViewFilter::deleted && m_trashTab == 1));
    // Kept as a member because updateSectionWidgets() also runs outside refresh(), after rows were
    // inserted or removed, and needs to know which kind of lists the panel holds.
    m_panelArchived = filter == ViewFilter::archived;

    const TodoListModel* viewedArchived = nullptr;
    const TodoListModel* activeList = nullptr;
    for (const auto& l : lists) {
        if (activeListId && l.id == *activeListId && !l.isDeleted) {
            activeList = &l;
            if (filter == ViewFilter::customList && l.isArchived && !l.isDeleted) viewedArchived = &l;
        }
    }
    // The active list is missing or deleted. Falling back changes providers, which should not
    // happen in the middle of reading them, so the check runs on a later turn with the id seen
    // now.
    if (filter == ViewFilter::customList && activeListId && !activeList) {
        const QString id = *activeListId;
        QTimer::singleShot(0, this, [this, id] { checkVanishedList(id); });
    }
    // Queued on each refresh of a custom view. checkVanishedView() returns without a change when
    // the view still exists.
    if (filter == ViewFilter::customView) QTimer::singleShot(0, this, [this] { checkVanishedView(); });
    m_addAllowed = filter == ViewFilter::kalmoVessa ||
                   (filter == ViewFilter::customList && !viewedArchived) || smartView.has_value();

    m_title->setText(TodoTitleMenu::titleText(m_container));
    m_title->setToolTip(m_title->text());
    // A reader names the list of rows by the list or view it shows.
    m_view->setAccessibleName(m_title->text());
    m_headerAdd->setVisible(m_addAllowed);
    if (languageChanged) m_searchBar->setStrings(strings);
    // The field mirrors the query (unless an input method is composing in it).
    m_searchBar->setQuery(m_container.read(searchQueryProvider).state());
    // Without a query the text is empty, which takes the status line away. Otherwise it tells how
    // many tasks matched, with its own wording for the bin.
    m_searchBar->setStatus(!hasQuery ? QString()
                           : filter == ViewFilter::deleted
                               ? strings.trashSearchStatus(query, int(filtered.size()))
                               : strings.taskSearchStatus(query, int(filtered.size())));
    updateSearchRegion();
    m_editViewButton->setVisible(smartView.has_value());
    m_quickSortButton->setVisible(filter != ViewFilter::deleted && filter != ViewFilter::archived);
    m_emptyTrash->setVisible(filter == ViewFilter::deleted);
    if (languageChanged) {
        m_headerAdd->setToolTip(strings.addTask());
        m_headerAdd->setAccessibleName(strings.addTask());
        m_emptyTrash->setText(strings.emptyTrash());
        updateHeaderIcons();
    }
    m_archivedBanner->setVisible(viewedArchived != nullptr);
    if (viewedArchived) m_archivedBanner->setList(viewedArchived->id, strings);
    m_trashSwitch->setVisible(filter == ViewFilter::deleted);
    if (filter == ViewFilter::deleted)
        m_trashSwitch->setState(m_trashTab, int(filtered.size()),
                                int(m_container.read(deletedTodoListsProvider).value().size()), strings);

    // What the rows need beyond their own task. The active list is passed for a custom list alone,
    // and names are gathered for all lists, archived and deleted ones included, so that a task's
    // list can be looked up by id.
    TaskRowContext context;
    context.activeListId = filter == ViewFilter::customList ? activeListId : std::nullopt;
    context.searchQuery = query;
    context.defaultListName = defaultListName;
    for (const auto& l : lists)
        context.listNames.insert(l.id, l.name);
    context.today = m_container.read(clockProvider).now().date();
    m_model->setRowContext(std::move(context));

    // The first case that fits wins, and a search comes first: a search in the bin without a match
    // says that nothing matched, not that the bin is empty. anyCompleted means that no open task
    // may be left while completed ones are.
    QString empty;
    if (hasQuery)
        empty = strings.taskListNoMatch(query);
    else if (filter == ViewFilter::deleted)
        empty = strings.taskListNoDeleted();
    else if (anyCompleted)
        empty = strings.taskListAllCompleted();
    else
        empty = strings.taskListEmpty();
    m_model->setEmptyTexts(empty, filter == ViewFilter::deleted ? QString() : strings.taskListMotto());
    m_model->setReaderTexts(
        {.addTile = strings.addTaskHint(),
         .footer = strings.addTask(),
         .completedHeader = strings.completedHeader(int(completed.size())),
         .done = strings.completedTile(),
         .priorityMedium = strings.priorityHeardMedium(),
         .priorityHigh = strings.priorityHeardHigh(),
         .completedSummary = strings.completedModeSummary(),
         .panel = filter == ViewFilter::archived
                      ? strings.archiveSection()
                      : strings.trashListsTab(int(m_container.read(deletedTodoListsProvider).value().size())),
         .end = strings.taskListEnd()});
    m_model->setAddAllowed(m_addAllowed);
    // Lets the model tell a store that has not been read yet from one that holds no tasks.
    m_model->setLoading(!m_container.read(todoProvider).isLoaded());
    m_model->setPanel(panel);
    // Lists shown in place of tasks are worked by their rows' buttons: the list itself, which then
    // has no row of its own to show the focus on, is no Tab stop.
    m_view->setFocusPolicy(panel ? Qt::ClickFocus : Qt::StrongFocus);
    // While lists are shown instead of tasks the model gets no task rows. The completed list is
    // empty as well then, since a panel implies a filter for which nothing was split off.
    m_model->setTasks(panel ? QList<Todo>() : std::move(open));
    const CompletedViewMode mode = m_container.read(completedViewModeProvider).state();
    m_model->setCompleted(std::move(completed), mode == CompletedViewMode::summary ? CompletedSection::summary
                                                                                   : CompletedSection::list);
    // With no completed tasks left, the remembered request is forgotten, so the same set of tasks
    // can ask for a summary again later.
    if (!anyCompleted) m_summaryRequestSignature.reset();
    updateReorderEnabled();
    updateSectionWidgets();

    // An edit whose task left the shown rows ends without storing anything.
    if (m_editingId && m_model->rowOfTask(*m_editingId) < 0) {
        m_editingId.reset();
        m_model->setEditingId(std::nullopt);
        updateSpacer();
    }
    if (m_bottomAdd) {
        m_bottomAdd->setVisible(m_addAllowed);
        if (languageChanged) m_bottomAdd->setToolTip(strings.addTask());
    }
    if (m_addEditor && languageChanged) {
        m_addEditor->setPlaceholderText(strings.addTaskHint());
        m_addEditor->setAccessibleName(strings.addTaskHint());
    }
    if (m_editEditor && languageChanged) m_editEditor->setAccessibleName(strings.editTaskTitle());
    // A restored task waits here for its row. If the row exists, the keyboard lands on it. If the
    // stored task is still marked deleted, the write is not through and the id is kept for a later
    // refresh. If it is restored elsewhere or gone from the store, the wait ends.
    if (m_landOnTask) {
        if (m_model->rowOfTask(*m_landOnTask) >= 0)
            m_view->landOnTask(*std::exchange(m_landOnTask, std::nullopt));
        else if (const auto t = storedTodo(*m_landOnTask); !t || !t->isDeleted)
            m_landOnTask.reset(); // restored where this list does not show it
    }
}

// Icons are drawn in a fixed colour and tips in a fixed language, so this runs after a change of
// palette, language or sort mode. The quick sort button shows the mode now in force, not the one a
// press would choose.
void SystemListScreen::updateHeaderIcons() {
    const QColor ink = palette().color(QPalette::WindowText);
    m_editViewButton->setIcon(MaterialIcon::icon(QStringLiteral("tune"), ink, 22));
    m_editViewButton->setToolTip(m_strings.editViewButton());
    m_editViewButton->setAccessibleName(m_strings.editViewButton());
    const SmartSortMode mode = m_container.read(smartSortModeProvider).state();
    m_quickSortButton->setIcon(MaterialIcon::icon(SortAnimationRules::iconName(mode), ink, 22));
    const QString tip = m_strings.quickSortTooltip(m_strings.sortModeTitle(int(mode)));
    m_quickSortButton->setToolTip(tip);
    m_quickSortButton->setAccessibleName(tip);
}

void SystemListScreen::openViewEditor() {
    const std::optional<TodoViewModel> view = m_container.read(activeSmartViewProvider).value();
    if (!view) return;
    // The lambda captures nothing and gets what it needs as arguments. A coroutine copies its
    // parameters into its own frame, whereas captures would be lost with the temporary lambda at
    // the end of this statement. The other lambdas started with fireAndForget in this class do the
    // same.
    fireAndForget(
        [](QPointer<SystemListScreen> self, ProviderContainer* c, TodoViewModel view) -> QCoro::Task<> {
            auto editing = showTodoViewEditorDialog(self ? self->window() : nullptr, *c, std::move(view));
            co_await editing;
        }(QPointer<SystemListScreen>(this), &m_container, *view));
}

// The tasks a sort works on: those now shown that are not completed, in their shown order. Both
// runSmartSort() and each sortStep() read them here, so the steps' indices count in the same kind
// of list.
QList<Todo> SystemListScreen::openFilteredTasks() const {
    const QList<Todo>& filtered = m_container.read(filteredTodosProvider).value();
    // Nothing to take out: the list is shared, not copied.
    if (std::none_of(filtered.begin(), filtered.end(), [](const Todo& t) { return t.isCompleted; }))
        return filtered;
    QList<Todo> open;
    for (const Todo& t : filtered)
        if (!t.isCompleted) open.push_back(t);
    return open;
}

// One move of the sort animation, with a fixed order of calls. The view first notes where the rows
// stand, then the store changes its order, then refresh() moves the row. Noting the places after
// the change would leave nothing to slide from.
void SystemListScreen::sortStep(const SortMoveStep& step) {
    const QList<Todo> now = openFilteredTasks();
    // The rows' previous places: the open tasks as they stand now (shared, not copied).
    m_view->startSortStep(now, step.from, step.taskId);
    m_container.read(todoProvider).reorderInMemory(step.from, step.to, now);
    // The rows follow the move in this step (the model moves one row).
    refresh();
}

void SystemListScreen::_applySmartSortWithAnimation(SmartSortMode mode) {
    fireAndForget(runSmartSort(QPointer<SystemListScreen>(this), mode));
}

void SystemListScreen::showSortToast(SmartSortMode mode) {
    ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState();
    if (!messenger) return;
    const bool dark =
        getThemeData(m_container.read(themeProvider).state(), m_container.read(fontSettingsProvider).state())
            .isDark;
    SnackBar bar;
    bar.key = QStringLiteral("smart_sort_toast");
    bar.textKey = QStringLiteral("smart_sort_toast_text");
    bar.text = m_strings.sortModeSwitched(m_strings.sortModeTitle(int(mode)));
    bar.durationMs = SortAnimationRules::kToastMs;
    bar.icon = MaterialIcon::icon(SortAnimationRules::iconName(mode), QColor(0xFF, 0xC1, 0x07), 16);
    bar.background = dark ? QColor(0x2C, 0x2C, 0x2E) : QColor(0x1C, 0x1C, 0x1E);
    bar.boldText = true;
    bar.centerContent = true;
    bar.cornerRadius = 24;
    // Leaves 48 px on each side of the host but not less than 120 px: a host of 400 gives 304, and
    // one of 200 would give 104 and is raised to 120.
    if (QWidget* host = messenger->parentWidget()) bar.width = std::max(120, host->width() - 2 * 48);
    messenger->hideCurrentSnackBar();
    messenger->showSnackBar(bar);
}

// Sets the mode and shows the toast, then plays the moves one at a time and stores the final order
// once at the end. It is static and holds a guarded pointer because the screen may be closed
// during a wait, so self is tested again after each delay. The haptics and the toast come before
// any sorting, which makes the press answer at once.
QCoro::Task<> SystemListScreen::runSmartSort(QPointer<SystemListScreen> self, SmartSortMode mode) {
    if (!self) co_return;
    ProviderContainer& c = self->m_container;
    QPointer<TodoNotifier> store = &c.read(todoProvider);
    Haptics::mediumImpact(self.data());
    c.read(smartSortModeProvider).set(mode);
    self->showSortToast(mode);

    const QList<Todo> open = self->openFilteredTasks();
    // With one open task or none there is nothing to animate, but the mode is still applied in the
    // store.
    if (open.size() <= 1) {
        auto saving = store->applySmartSort(mode, open);
        co_await saving;
        co_return;
    }
    const QList<Todo> target = TodoSmartSorter::sort(open, mode, c.read(clockProvider).now().date());
    // The moves are to be played in order: each index counts in the list as the earlier moves left
    // it, which is why sortStep() reads the open tasks afresh.
    const QList<SortMoveStep> moves = TodoSmartSorter::calculateSequentialMoves(open, target);
    if (moves.isEmpty()) {
        auto saving = store->applySmartSort(mode, target);
        co_await saving;
        co_return;
    }

    self->m_isSortAnimating = true;
    // Numbers this run. If run 5 is waiting when another press starts run 6, current() turns false
    // for run 5, which then leaves without storing its order.
    const int generation = ++self->m_sortAnimationGeneration;
    // The step time is worked out from the number of moves, then scaled once for the whole run.
    self->m_sortStepMs = SortAnimationRules::stepMs(moves.size());
    const int stepMs = self->m_timeScale.ms(self->m_sortStepMs);
    const int settleMs = self->m_timeScale.ms(SortAnimationRules::kSettleMs);
    // Capturing self by reference is sound here because it is the coroutine's own parameter and
    // lives in its frame as long as this lambda does.
    const auto current = [&self, generation] {
        return self && self->m_sortAnimationGeneration == generation;
    };
    for (const SortMoveStep& step : moves) {
        // Tested before each step, since the wait below gives the event loop time to close the
        // screen or to start a newer run.
        if (!current() || !store) break;
        self->sortStep(step);
        Haptics::selectionClick(self.data());
        auto wait = delay(stepMs);
        co_await wait;
    }
    if (!current() || !store) co_return;
    self->m_view->setSortMovingTask(QString());
    auto settle = delay(settleMs);
    co_await settle;
    // A newer run that started while this one settled stores its own order; this one stores none.
    if (!current() || !store) co_return;
    self->m_view->endSortAnimation();
    self->m_isSortAnimating = false;
    // The target order was computed before the animation, and it is this list that is stored, not
    // the one the steps left behind.
    auto saving = store->applySmartSort(mode, target);
    co_await saving;
}

QString SystemListScreen::searchQuery() const {
    return js::trim(m_container.read(searchQueryProvider).state());
}

// The region shows while the bar is open or a query is set, so results are not left without the
// field that explains them. A slide starts from the present height: with a full height of 90, a
// bar caught at 40 while closing opens again from 40. min() is needed since an open region has no
// cap and may be higher than the bar's size hint.
void SystemListScreen::updateSearchRegion() {
    const bool shown = m_isSearchOpen || !searchQuery().isEmpty();
    if (shown == m_searchRegionShown) return;
    m_searchRegionShown = shown;
    const int full = m_searchBar->sizeHint().height();
    const int from = std::min(m_searchRegion->isVisible() ? m_searchRegion->height() : 0, full);
    m_searchRegionAnimation->stop();
    m_searchRegion->setMaximumHeight(from);
    if (shown) m_searchRegion->show();
    const int ms = m_timeScale.ms(kSearchRegionMs);
    // With animations scaled to nothing, the end state is set directly. These lines must match
    // what the finished handler in the constructor does.
    if (ms <= 0) {
        m_searchRegion->setMaximumHeight(shown ? QWIDGETSIZE_MAX : 0);
        if (!shown) m_searchRegion->hide();
        return;
    }
    m_searchRegionAnimation->setStartValue(from);
    m_searchRegionAnimation->setEndValue(shown ? full : 0);
    m_searchRegionAnimation->setDuration(ms);
    m_searchRegionAnimation->start();
}

// Counts the opening so that a focus check left over from an earlier one can be recognised. The
// field gets the focus on the next turn, after the region has been shown, and the guarded pointer
// covers the bar being gone by then.
void SystemListScreen::_openPullDownSearch() {
    if (m_isSearchOpen) return;
    Haptics::selectionClick(this);
    m_isSearchOpen = true;
    ++m_searchOpenings;
    m_pull.opened();
    updateSearchRegion();
    QPointer<PullDownSearchBar> bar = m_searchBar;
    QTimer::singleShot(0, this, [bar] {
        if (bar) bar->field()->setFocus(Qt::OtherFocusReason);
    });
}

// Refuses while a query is set, so callers may ask without harm. The focus is moved to the list
// before the region starts to close, because Qt would otherwise pass it to some other widget once
// the focused field is hidden.
void SystemListScreen::_hideEmptySearchBar() {
    if (!m_isSearchOpen || !searchQuery().isEmpty()) return;
    m_isSearchOpen = false;
    m_pull.reset();
    // The keyboard stays in the list.
    if (m_searchBar->field()->hasFocus()) m_view->setFocus(Qt::OtherFocusReason);
    updateSearchRegion();
}

// Unlike _hideEmptySearchBar() this also drops the query. Flag and query must both be cleared
// before updateSearchRegion(), as either of them alone keeps the region shown.
void SystemListScreen::_closePullDownSearch() {
    m_isSearchOpen = false;
    m_pull.reset();
    if (m_searchBar->field()->hasFocus()) m_view->setFocus(Qt::OtherFocusReason);
    m_searchBar->field()->clear();
    m_container.read(searchQueryProvider).set(QString());
    updateSearchRegion();
}

// The flag of this class spans from reorderStarted to reorderEnded. The view and its tracker are
// asked too, so that the search gestures stay still for as long as any of the three reports a
// drag.
bool SystemListScreen::reorderInProgress() const {
    return m_isReordering || m_view->isReordering() || m_view->reorderTracker()->isDragging();
}

void SystemListScreen::applyPullAction(PullDownSearchGesture::Action action) {
    switch (action) {
    case PullDownSearchGesture::Action::open:
        _openPullDownSearch();
        break;
    case PullDownSearchGesture::Action::hide:
        _hideEmptySearchBar();
        break;
    case PullDownSearchGesture::Action::none:
        break;
    }
}

// The query is taken untrimmed here, so a field holding a few spaces counts as having a query,
// although searchQuery() calls it empty.
void SystemListScreen::onPageOverscroll(double amount, double position) {
    if (reorderInProgress()) return;
    const bool anyQuery = !m_container.read(searchQueryProvider).state().isEmpty();
    applyPullAction(m_pull.overscroll(amount, position, m_isSearchOpen, anyQuery));
}

void SystemListScreen::onPageScrolled(int value) {
    // The last value is updated before the reorder check. If a drag scrolls the page from 100 to
    // 400, the next scroll to 410 then gives a delta of 10, not 310.
    const int delta = value - std::exchange(m_lastScrollValue, value);
    if (reorderInProgress()) return;
    const bool anyQuery = !m_container.read(searchQueryProvider).state().isEmpty();
    applyPullAction(m_pull.scrollUpdate(value, delta, m_isSearchOpen, anyQuery));
}

// Runs from the event filter, before the view handles the step, so the scroll bar still holds the
// old position. Touchpads give pixel distances, which are taken as they are. A wheel notch of 120
// at three lines and a single step of 20 gives 60 px.
void SystemListScreen::onWheel(QWheelEvent* event) {
    if (reorderInProgress()) return;
    QScrollBar* bar = m_view->verticalScrollBar();
    // Upward wheel steps are positive; the page's offset moves the other way.
    const double dy =
        !event->pixelDelta().isNull()
            ? event->pixelDelta().y()
            : event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * bar->singleStep();
    // A device that reports phases starts a gesture with ScrollBegin. For others the first step
    // after a quiet gap starts it.
    if (event->phase() == Qt::ScrollBegin || !m_wheelGesture) {
        m_wheelGesture = true;
        m_pull.scrollStart();
    }
    if (event->phase() == Qt::ScrollEnd) {
        m_wheelQuiet->stop();
        m_wheelGesture = false;
        m_pull.scrollEnd();
        return;
    }
    // Restarted by each step, so the gesture ends when the steps stop. At least 1 ms is kept,
    // since a time scale that gives 0 would end the gesture on the very next turn.
    m_wheelQuiet->start(std::max(1, m_timeScale.ms(kWheelGestureGapMs)));
    if (dy == 0) return;
    // The part that falls outside the scroll range is the overscroll. At value 20 with a minimum
    // of 0, a step of 60 px aims at -40 and reports -40 at position 0.
    const double target = bar->value() - dy;
    if (target < bar->minimum())
        onPageOverscroll(target - bar->minimum(), bar->minimum());
    else if (target > bar->maximum())
        onPageOverscroll(target - bar->maximum(), bar->maximum());
}

// The scroll behaviour may not be available yet, in which case nothing is marked and the next
// showEvent() tries again. Once it is found, the flag keeps later shows from connecting a second
// time.
void SystemListScreen::connectPageDrag() {
    if (m_pageDragConnected) return;
    AppScrollBehavior* scroll = AppScrollBehavior::of(m_view);
    if (!scroll) return;
    m_pageDragConnected = true;
    scroll->setReportsOverscroll(true);
    connect(scroll, &AppScrollBehavior::dragStarted, this, [this] {
        if (!reorderInProgress()) m_pull.scrollStart();
    });
    connect(scroll, &AppScrollBehavior::overscrolled, this,
            [this](double amount) { onPageOverscroll(amount, m_view->verticalScrollBar()->value()); });
    connect(scroll, &AppScrollBehavior::dragEnded, this, [this] {
        if (!reorderInProgress()) m_pull.scrollEnd();
    });
}

void SystemListScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Made once the page sits in its window, so its glide takes the window's time scale.
    connectPageDrag();
}

void SystemListScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A window being dragged larger sends many resizes, and one queued check serves them all.
    if (m_metricsQueued) return;
    m_metricsQueued = true;
    // After the frame of the new size: the rows have their new places.
    QTimer::singleShot(0, this, &SystemListScreen::onWindowMetricsChanged);
}

// Keeps the field being typed in within view after the window changed its size: the edited title,
// else the add tile if it stands at the bottom. A tile at the top is left alone.
void SystemListScreen::onWindowMetricsChanged() {
    m_metricsQueued = false;
    if (m_editingId) {
        if (const int row = m_model->rowOfTask(*m_editingId); row >= 0) scrollToRow(row);
    } else if (m_isAdding && m_model->addPosition() == AddPosition::bottom) {
        scrollToRow(m_model->addTileRow());
    }
}

// Runs a turn after refresh() saw the list missing, so it checks again that a custom list is
// shown, that it is still this one, and that the store has no undeleted list with the id. Then the
// page falls back to the default list.
void SystemListScreen::checkVanishedList(const QString& listId) {
    if (m_container.read(viewFilterProvider).state() != ViewFilter::customList) return;
    if (m_container.read(activeListIdProvider).state() != listId) return;
    for (const auto& l : m_container.read(todoListProvider).state())
        if (l.id == listId && !l.isDeleted) return;
    m_container.read(activeListIdProvider).set(std::nullopt);
    m_container.read(viewFilterProvider).set(ViewFilter::kalmoVessa);
}

// The counterpart for a custom view. No view id at all counts as vanished too, so the filter
// cannot stay on a view that is not there.
void SystemListScreen::checkVanishedView() {
    if (m_container.read(viewFilterProvider).state() != ViewFilter::customView) return;
    const std::optional<QString> viewId = m_container.read(activeViewIdProvider).state();
    if (viewId) {
        for (const auto& v : m_container.read(visibleTodoViewsProvider).value())
            if (v.id == *viewId) return;
    }
    m_container.read(activeViewIdProvider).set(std::nullopt);
    m_container.read(viewFilterProvider).set(ViewFilter::kalmoVessa);
}

// Can be called at any time and returns if the footer row still holds its button. setIndexWidget()
// gives the holder to the view, so a holder lost with its row is replaced by a new one. The new
// button is styled here because applyAppearance() may already have run.
void SystemListScreen::ensureFooterWidget() {
    const QModelIndex footer = m_model->index(m_model->footerRow());
    if (m_bottomAdd && m_view->indexWidget(footer)) return;
    auto* holder = new QWidget;
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* lay = new QHBoxLayout(holder);
    lay->setContentsMargins(0, 8, kCardMargin + 4, 0);
    lay->addStretch(1);
    m_bottomAdd = makePlusButton(QStringLiteral("todolist_add_bottom_button"), m_strings.addTask(), holder);
    lay->addWidget(m_bottomAdd, 0, Qt::AlignTop);
    m_bottomAdd->setVisible(m_addAllowed);
    stylePlusButton(m_bottomAdd, palette());
    connect(m_bottomAdd, &QToolButton::clicked, this, [this] { openAddTile(AddPosition::bottom); });
    m_view->setIndexWidget(footer, holder);
}

// The chosen half lives in this class and not in a provider, so nothing publishes the change and
// refresh() is called by hand. The same tab again costs nothing.
void SystemListScreen::setTrashTab(int tab) {
    if (tab == m_trashTab) return;
    m_trashTab = tab;
    refresh();
}

void SystemListScreen::ensureSectionWidgets() {
    const auto place = [this](int row, QWidget* widget) {
        const QModelIndex index = m_model->index(row);
        m_view->setIndexWidget(index, widget);
        emit m_view->rowDelegate()->sizeHintChanged(index);
    };
    if (const int row = m_model->completedHeaderRow();
        row >= 0 && !m_view->indexWidget(m_model->index(row))) {
        auto* header = new CompletedHeaderLine;
        connect(header, &CompletedHeaderLine::toggled, this, &SystemListScreen::toggleCompletedMode);
        m_completedHeader = header;
        place(row, header);
    }
    if (const int row = m_model->completedSummaryRow();
        row >= 0 && !m_view->indexWidget(m_model->index(row))) {
        auto* holder = new QWidget;
        holder->setAttribute(Qt::WA_TranslucentBackground);
        auto* lay = new QVBoxLayout(holder);
        lay->setContentsMargins(kCardMargin, 0, kCardMargin, 0);
        auto* card = new CompletedSummaryCard(holder);
        lay->addWidget(card);
        // The row's widget is the holder, not the card inside it, so the holder is what
        // rowWidgetResized() must be given to find the row.
        connect(card, &CompletedSummaryCard::heightChanged, this,
                [this, holder] { rowWidgetResized(holder); });
        m_summaryCard = card;
        place(row, holder);
    }
    if (const int row = m_model->panelRow(); row >= 0 && !m_view->indexWidget(m_model->index(row))) {
        auto* panel = new ListsPanel(m_container);
        connect(panel, &ListsPanel::heightChanged, this, [this, panel] { rowWidgetResized(panel); });
        // The last row went with the focus on it: the keyboard goes to what stands above the
        // rows, the recycle bin's lists tab, else the list.
        connect(panel, &ListsPanel::focusLeft, this, [this] {
            if (!focusBinListsTab()) m_view->setFocus(Qt::OtherFocusReason);
        });
        m_listsPanel = panel;
        place(row, panel);
    }
    updateSectionWidgets();
}

// False means that the tab could not take the keyboard, as when the bin is not shown. The caller
// then decides where the focus goes.
bool SystemListScreen::focusBinListsTab() {
    auto* tab = m_trashSwitch->findChild<QWidget*>(QStringLiteral("todolist_trash_tab_lists"));
    if (!m_trashSwitch->isVisible() || !tab || !tab->isVisible()) return false;
    tab->setFocus(Qt::OtherFocusReason);
    return true;
}

// Looks the row up by its widget at the moment of the change, since rows above may have come or
// gone since the widget was placed. A row that is not shown is negative and skipped.
void SystemListScreen::rowWidgetResized(QWidget* widget) {
    for (const int row :
         {m_model->completedSummaryRow(), m_model->panelRow(), m_model->completedHeaderRow()}) {
        if (row < 0) continue;
        const QModelIndex index = m_model->index(row);
        if (m_view->indexWidget(index) == widget) emit m_view->rowDelegate()->sizeHintChanged(index);
    }
}

// Fills the widgets that exist with the present counts, texts and lists. They may be missing, for
// example when refresh() calls this before a row was ever made, hence the null checks.
void SystemListScreen::updateSectionWidgets() {
    const QList<Todo>& completed = m_model->completedTasks();
    const CompletedSection section = m_model->completedSection();
    if (m_completedHeader && section != CompletedSection::none)
        m_completedHeader->setState(int(completed.size()), section == CompletedSection::summary, m_strings);
    if (section == CompletedSection::summary) updateSummary();
    if (m_listsPanel && m_model->panelShown()) {
        const ListsPanel::Kind kind =
            m_panelArchived ? ListsPanel::Kind::archived : ListsPanel::Kind::deleted;
        const QList<TodoListModel> lists = m_panelArchived
                                               ? m_container.read(archivedTodoListsProvider).value()
                                               : m_container.read(deletedTodoListsProvider).value();
        m_listsPanel->setContent(kind, lists, m_container.read(todoProvider).state(), m_strings);
    }
}

// Shows the best text at hand: a stored summary for exactly these tasks and this language, else a
// notice while one is being made, else a sentence built locally. The signature ties a summary to
// its set of tasks, so one made for an earlier set is not shown for this one.
void SystemListScreen::updateSummary() {
    const QList<Todo>& completed = m_model->completedTasks();
    const CompletedSummaryState& state = m_container.read(completedSummaryProvider).state();
    const QString signature = CompletedSummaryNotifier::computeSignature(completed, m_strings.isZh());
    const std::optional<QString> known = state.summaryForSignature(signature);
    const bool generating = state.isLoading && state.signature == signature;
    // refresh() may run several times between asking and the provider reporting that it is
    // working. The remembered signature keeps those runs from asking again, and it is dropped once
    // the provider has the summary or is making it.
    if (known || generating) {
        m_summaryRequestSignature.reset();
    } else if (m_summaryRequestSignature != signature) {
        // One request per set of completed tasks and language; it starts after this turn.
        m_summaryRequestSignature = signature;
        QPointer<SystemListScreen> self(this);
        // The tasks are copied into the timer, so the request is about the set whose signature was
        // just noted even if the list changes before it runs.
        QTimer::singleShot(0, this, [self, tasks = completed] {
            if (!self || !self->isVisible()) return;
            fireAndForget(self->m_container.read(completedSummaryProvider).summarizeCompletedTasks(tasks));
        });
    }
    QString text;
    // A known but empty summary is not asked for again, and the locally built sentence stands in
    // for it.
    if (known && !known->isEmpty())
        text = *known;
    else if (generating)
        text = m_strings.completedSummaryGenerating();
    else
        text = AIService::buildLocalCompletedOneLineSummary(completed, m_strings.isZh());
    if (m_summaryCard) m_summaryCard->setSummary(text, generating);
}

// Switches the stored mode; the rows follow on the queued refresh. The summary is requested right
// here with the tasks the model holds at this moment, as the person has just asked to see it.
void SystemListScreen::toggleCompletedMode() {
    Haptics::selectionClick(this);
    auto& mode = m_container.read(completedViewModeProvider);
    const CompletedViewMode next =
        mode.state() == CompletedViewMode::summary ? CompletedViewMode::list : CompletedViewMode::summary;
    mode.setMode(next);
    if (next == CompletedViewMode::summary)
        fireAndForget(
            m_container.read(completedSummaryProvider).summarizeCompletedTasks(m_model->completedTasks()));
}

// Does not store anything yet. The queued turn lets the code that took the focus finish first:
// cancelAdd() and cancelEdit() move the focus themselves and then clear the editor pointer, so the
// later check finds no field to commit.
void SystemListScreen::onFieldFocusLost(TaskTitleEditor* editor) {
    m_focusLostField = editor;
    QMetaObject::invokeMethod(this, &SystemListScreen::settleFocusLoss, Qt::QueuedConnection);
}

// Also called directly by the tap handlers, so that typed text is stored before they act. The
// field is taken out first, which makes the queued call that follows do nothing. A field that has
// got the focus back is left open.
void SystemListScreen::settleFocusLoss() {
    const QPointer<TaskTitleEditor> field = std::exchange(m_focusLostField, nullptr);
    if (!field || field->hasFocus()) return;
    if (field == m_addEditor)
        commitNewTask(false);
    else if (field == m_editEditor)
        commitEdit(false);
}

void SystemListScreen::cancelAdd() {
    if (!m_isAdding) return;
    // The list keeps the keyboard; the field's focus loss then finds the tile closed.
    m_view->setFocus(Qt::OtherFocusReason);
    closeAddTile();
}

// The order keeps the edit from being stored. The focus moves to the list, then the id and the
// editor pointer are cleared before the queued focus-loss check can compare them. The list ends on
// the edited task, so the arrow keys go on from there.
void SystemListScreen::cancelEdit() {
    if (!m_editingId) return;
    const QString id = *m_editingId;
    m_view->setFocus(Qt::OtherFocusReason);
    m_editingId.reset();
    m_editEditor = nullptr;
    const int row = m_model->rowOfTask(id);
    m_model->setEditingId(std::nullopt);
    if (row >= 0) m_view->closePersistentEditor(m_model->index(row));
    updateSpacer();
    m_view->setCurrentTask(id);
}

// Settles a pending focus loss first, so a title still being edited is stored before the tile
// opens. If the tile is already open at this end, the field just gets the focus. Otherwise the
// tile is opened or moved, with its text carried over to the new field.
void SystemListScreen::openAddTile(AddPosition position) {
    settleFocusLoss();
    if (m_isAdding && m_model->addPosition() == position) {
        focusLater(m_addEditor);
        return;
    }
    // Moving the tile keeps what was typed.
    const QString typed = m_addEditor ? m_addEditor->text() : QString();
    m_isAdding = true;
    m_model->setAddTile(true, position);
    const int row = m_model->addTileRow();
    // The lines below rely on onEditorCreated() having put the new field into m_addEditor while
    // the persistent editor was opened.
    m_view->openPersistentEditor(m_model->index(row));
    if (m_addEditor && !typed.isEmpty()) m_addEditor->setText(typed);
    updateSpacer();
    scrollToRow(row);
    focusLater(m_addEditor);
}

// An empty key means the add tile, any other key is the id of the task whose title is edited. Both
// fields report a lost focus through onFieldFocusLost(), and Enter and Escape lead to their own
// commit and cancel methods.
void SystemListScreen::onEditorCreated(TaskTitleEditor* editor, const QString& key) {
    if (key.isEmpty()) {
        m_addEditor = editor;
        editor->setObjectName(m_model->addPosition() == AddPosition::top ? QStringLiteral("add_tile_top")
                                                                         : QStringLiteral("add_tile_bottom"));
        connect(editor, &TaskTitleEditor::submitted, this, [this] { commitNewTask(true); });
        connect(editor, &TaskTitleEditor::cancelled, this, &SystemListScreen::cancelAdd);
        connect(editor, &TaskTitleEditor::focusLost, this, [this, editor] { onFieldFocusLost(editor); });
    } else {
        m_editEditor = editor;
        // The text comes from the stored task, not from what the row displays.
        if (const auto todo = storedTodo(key)) editor->setText(todo->title);
        connect(editor, &TaskTitleEditor::submitted, this, [this, key] {
            // Enter on a completed task's title stores it without opening the add tile.
            const int row = m_model->rowOfTask(key);
            commitEdit(row < 0 || m_model->rowKind(row) == TaskListModel::RowKind::task);
        });
        connect(editor, &TaskTitleEditor::cancelled, this, &SystemListScreen::cancelEdit);
        connect(editor, &TaskTitleEditor::focusLost, this, [this, editor] { onFieldFocusLost(editor); });
    }
    connect(editor, &TaskTitleEditor::pasteShortened, this, [this](int kept) {
        if (auto* messenger = rootScaffoldMessengerKey.currentState()) {
            messenger->hideCurrentSnackBar();
            const QString text = m_strings.isZh()
                                     ? QStringLiteral("粘贴的文字太长，只放入了前 %1 个字")
                                     : QStringLiteral("The pasted text was too long: only its first %1 characters went in");
            messenger->showSnackBar({text.arg(kept), 3000, {}, {}});
        }
    });
}

// Waits for kFocusDelayMs at the window's time scale. The guarded pointer makes this harmless if
// the editor has been closed meanwhile or was null to begin with.
void SystemListScreen::focusLater(QPointer<TaskTitleEditor> editor) {
    QTimer::singleShot(m_timeScale.ms(kFocusDelayMs), this, [editor] {
        if (editor) editor->setFocus(Qt::OtherFocusReason);
    });
}

// keepFocus is true for Enter and false for a lost focus. Enter on "  Milk " stores "Milk",
// empties the field and keeps the tile for the next task. An empty title stores nothing and closes
// the tile in both cases.
void SystemListScreen::commitNewTask(bool keepFocus) {
    if (!m_isAdding) return;
    const QString title = m_addEditor ? js::trim(m_addEditor->text()) : QString();
    if (!title.isEmpty()) {
        NewTodo options;
        options.insertAtTop = m_model->addPosition() == AddPosition::top;
        // A smart view supplies day, list and priority for the new task. Elsewhere the task goes
        // into the active list, and with none active it gets no list id.
        if (const auto view = m_container.read(activeSmartViewProvider).value()) {
            const NewTaskDefaults defaults =
                view->buildNewTaskDefaults(m_container.read(clockProvider).now().date());
            options.dueDay = defaults.dueDay;
            options.listId = defaults.listId;
            options.priority = defaults.priority;
        } else {
            options.listId = m_container.read(activeListIdProvider).state();
        }
        // Heard once it is stored, while the field keeps the keyboard for the next one.
        QPointer<QWidget> status = keepFocus ? m_addedStatus : nullptr;
        // The announcement follows the write, so it is not heard before the task is in the store.
        // After a lost focus the status pointer is null and nothing is said.
        fireAndForget([](TodoNotifier& store, QString title, NewTodo options, QPointer<QWidget> status,
                         QString said) -> QCoro::Task<> {
            co_await store.addTodo(std::move(title), std::move(options));
            if (status) announceStatus(status, said);
        }(m_container.read(todoProvider), title, options, status, m_strings.quickAddTaskAdded(title)));
        if (keepFocus) {
            if (m_addEditor) m_addEditor->setText(QString());
            // The tile stays in view as the rows above it grow.
            QTimer::singleShot(0, this, [this] {
                if (m_isAdding) m_view->scrollTo(m_model->index(m_model->addTileRow()));
            });
            focusLater(m_addEditor);
            return;
        }
    }
    closeAddTile();
}

// The position is handed back unchanged, so the model remembers at which end the tile stood.
// commitEdit() reads it to open the next tile there.
void SystemListScreen::closeAddTile() {
    m_isAdding = false;
    if (m_addEditor) m_addEditor->setText(QString());
    m_addEditor = nullptr;
    m_model->setAddTile(false, m_model->addPosition());
    updateSpacer();
}

// The tests run from the most pressing state to the least: an open swipe panel, a completion under
// way, a row slid aside, a deleted task, and at last plain editing. The first that applies uses up
// the tap.
void SystemListScreen::onTitleTapped(const QString& taskId) {
    settleFocusLoss();
    // An open swipe panel closes first and takes the tap.
    auto& swiped = m_container.read(activeSwipedTaskIdProvider);
    if (swiped.state()) {
        swiped.clear();
        return;
    }
    // While the title is being struck or held, a tap takes the completion back. Once the row is
    // folding it is too late, and the tap is ignored so that no editor opens in a row that is
    // leaving.
    switch (m_view->completionPhase(taskId)) {
    case CompletionPhase::striking:
    case CompletionPhase::holding:
        _cancelPendingCompletion(taskId);
        return;
    case CompletionPhase::folding:
    case CompletionPhase::finished:
        return;
    case CompletionPhase::idle:
        break;
    }
    // A row can be slid without holding the open slot, which SwipeRules grants beyond 10 px. One
    // standing at 6 px is caught here.
    if (m_view->slideOffset(taskId) > 0) {
        m_view->closeActionPanel(taskId);
        return;
    }
    const auto todo = storedTodo(taskId);
    if (todo && todo->isDeleted) {
        restoreAndShow(*todo);
        return;
    }
    startEditing(taskId);
}

// Mirrors onTitleTapped() up to the deleted case. A completed task is reopened in the store at
// once, while an open one starts its animation and is stored when that ends, in
// onCompletionFinished().
void SystemListScreen::_handleToggleComplete(const QString& taskId) {
    settleFocusLoss();
    auto& swiped = m_container.read(activeSwipedTaskIdProvider);
    if (swiped.state()) {
        swiped.clear();
        return;
    }
    if (m_view->slideOffset(taskId) > 0) {
        m_view->closeActionPanel(taskId);
        return;
    }
    const auto todo = storedTodo(taskId);
    // The task may have left the store between the click and this call.
    if (!todo) return;
    if (todo->isDeleted) {
        Haptics::mediumImpact(this);
        restoreAndShow(*todo);
        return;
    }
    if (todo->isCompleted) {
        Haptics::lightImpact(this);
        // Heard as open at once, before the row leaves the completed section under the keyboard;
        // a write that does not go through shows it done again.
        m_view->showDoneAhead(taskId, false);
        // Passing nullopt after the write removes the state shown ahead, so the row goes back to
        // what the store says whether or not the write went through.
        fireAndForget([](TodoNotifier& store, Todo todo, QPointer<TaskListView> view) -> QCoro::Task<> {
            const QString id = todo.id;
            co_await store.toggleComplete(std::move(todo));
            if (view) view->showDoneAhead(id, std::nullopt);
        }(m_container.read(todoProvider), *todo, QPointer<TaskListView>(m_view)));
        return;
    }
    switch (m_view->completionPhase(taskId)) {
    case CompletionPhase::striking:
    case CompletionPhase::holding:
        _cancelPendingCompletion(taskId);
        return;
    case CompletionPhase::folding:
    case CompletionPhase::finished:
        return;
    case CompletionPhase::idle:
        break;
    }
    Haptics::mediumImpact(this);
    // Nothing is written here. The view reports completionFinished at the end, and until the row
    // folds the person can still cancel.
    m_view->startCompletion(taskId);
}

void SystemListScreen::_cancelPendingCompletion(const QString& taskId) {
    Haptics::lightImpact(this);
    m_view->cancelCompletion(taskId);
}

// Starts the write, moves to the list that will hold the task and refreshes, without waiting for
// the store. The task may still be marked deleted at that point, and refresh() then keeps
// m_landOnTask until its row appears.
void SystemListScreen::restoreAndShow(const Todo& todo) {
    // The row that takes the keyboard is heard by the task's name; what happened to it is told
    // once the store has it back.
    fireAndForget([](TodoNotifier& store, QString id, QPointer<QWidget> status, QString said) -> QCoro::Task<> {
        // The screen (and its container) may be gone by the time the store has the task back.
        const QPointer<TodoNotifier> alive(&store);
        co_await store.restoreTodo(id);
        if (!alive || !status) co_return;
        const QList<Todo>& tasks = store.state();
        // The announcement is made only if the task is really back, so a write that failed is not
        // told as a success.
        const bool back = std::any_of(tasks.begin(), tasks.end(),
                                      [&id](const Todo& t) { return t.id == id && !t.isDeleted; });
        if (status && back) announceStatus(status, said);
    }(m_container.read(todoProvider), todo.id, m_addedStatus,
                     // Concatenated: the title is told exactly as written, "%1" included.
                     pickText(m_strings.isZh(), "已恢复待办: ", "Restored task: ") + todo.title));
    _navigateToRestoredTask(todo);
    // The restored task's row, in the list now shown, takes the keyboard and is heard there. The
    // rows are built for that list at once, before the keyboard coming back from a menu is heard.
    m_landOnTask = todo.id;
    refresh();
}

// A task with a list id opens that list, others open the default one. The id is not checked here:
// if its list is gone, refresh() finds no active list and checkVanishedList() falls back.
void SystemListScreen::_navigateToRestoredTask(const Todo& todo) {
    if (todo.listId) {
        m_container.read(activeListIdProvider).set(todo.listId);
        m_container.read(viewFilterProvider).set(ViewFilter::customList);
    } else {
        m_container.read(activeListIdProvider).set(std::nullopt);
        m_container.read(viewFilterProvider).set(ViewFilter::kalmoVessa);
    }
}

// One provider holds the id of the single open row, and the view and the provider keep each other
// in step through these connections. Claiming the slot names the row, and the provider's change
// then closes the others.
void SystemListScreen::connectSwipe() {
    auto& swiped = m_container.read(activeSwipedTaskIdProvider);
    connect(m_view, &TaskListView::swipeSlotClaimed, this, [&swiped](const QString& id) {
        if (swiped.state() != id) swiped.set(id);
    });
    connect(m_view, &TaskListView::swipeClosed, this,
            [&swiped](const QString& id) { swiped.clearIfMatches(id); });
    // One open row: every other row closes when the holder names another row (or none).
    connect(&swiped, &Listenable::changed, this,
            [this, &swiped] { m_view->closeOtherPanels(swiped.state()); });
    connect(m_view, &TaskListView::swipeDeleteRequested, this,
            &SystemListScreen::_triggerDeleteWithConfirmation);
    connect(m_view, &TaskListView::actionPanelClicked, this, &SystemListScreen::onActionPanelClicked);
    connect(m_view, &TaskListView::selectionMenuRequested, this, &SystemListScreen::showSelectionMenu);
    // The start of a scroll closes an open row.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [&swiped] {
        if (swiped.state()) swiped.clear();
    });
    // A leftward drag on a closed row pages the workspace carousel.
    m_view->setWorkspaceDrag({
        .begin =
            [this] {
                auto& pages = m_container.read(workspacePageControllerProvider);
                // False refuses the drag when no page view is attached, so the update and end
                // calls have a started drag to work on.
                if (!pages.hasClients()) return false;
                pages.beginDrag();
                return true;
            },
        .update = [this](double dx) { m_container.read(workspacePageControllerProvider).dragUpdate(dx); },
        .end = [this](double v) { m_container.read(workspacePageControllerProvider).endDrag(v); },
        .cancel = [this] { m_container.read(workspacePageControllerProvider).cancelDrag(); },
    });
}

void SystemListScreen::connectReorder() {
    connect(m_view, &TaskListView::reorderStarted, this, &SystemListScreen::onReorderStart);
    connect(m_view, &TaskListView::reorderEnded, this, &SystemListScreen::onReorderEnd);
    connect(m_view, &TaskListView::reorderMoved, this, &SystemListScreen::onReorderMove);
}

// Dragging needs a list of open tasks and the manual sort order, as another order would not keep
// the new place. The sort order is a general setting, whose change leads to applyAppearance(), and
// the filter leads to refresh(), so both call this.
void SystemListScreen::updateReorderEnabled() {
    const ViewFilter filter = m_container.read(viewFilterProvider).state();
    const bool openTasks =
        filter != ViewFilter::deleted && filter != ViewFilter::completed && filter != ViewFilter::archived;
    m_view->setReorderEnabled(openTasks && m_container.read(generalSettingsProvider).state().sortOrder ==
                                               TodoSortOrder::manual);
}

// Notes which task is dragged and where it and the outer rows stood. With the tile open at the
// top, row 3 is task index 2. A drag on the tile itself clears the index, and onReorderEnd() then
// does nothing.
void SystemListScreen::onReorderStart(int row) {
    m_isReordering = true;
    const int count = int(m_model->tasks().size());
    const bool tileAtTop = m_isAdding && m_model->addPosition() == AddPosition::top;
    const int k = ReorderRules::dragIndexOfRow(row, m_isAdding, tileAtTop);
    if (k < 0 || k >= count) {
        m_dragIndex.reset();
        return;
    }
    m_dragIndex = k;
    // Row edges on screen; a field whose row is not laid out keeps its earlier value.
    const auto globalRect = [this](const QString& id) -> std::optional<QRect> {
        // Rectangles are turned into global pixels because the event filter records the pointer in
        // global pixels too, and the boundary rule compares the two.
        const QRect r = m_view->taskRowRect(id);
        if (!r.isValid()) return std::nullopt;
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    };
    const QList<Todo>& tasks = m_model->tasks();
    if (const auto r = globalRect(tasks.at(k).id)) {
        m_reorderGeometry.dragItemTop = r->top();
        m_reorderGeometry.dragItemHeight = r->height();
    }
    if (const auto r = globalRect(tasks.first().id)) {
        m_reorderGeometry.firstItemTop = r->top();
        m_reorderGeometry.firstItemHeight = r->height();
    }
    if (const auto r = globalRect(tasks.last().id)) {
        m_reorderGeometry.lastItemHeight = r->height();
        m_reorderGeometry.lastItemBottom = r->top() + r->height();
    }
}

// Handles the drag that the list took for no move; a real move arrives through onReorderMove().
// With 5 tasks, task 1 dragged well above the first row still ends on its own row, and the
// boundary rule gives target 0.
void SystemListScreen::onReorderEnd(int row) {
    const std::optional<int> k = std::exchange(m_dragIndex, std::nullopt);
    m_isReordering = false;
    const int count = int(m_model->tasks().size());
    if (!k || *k < 0 || *k >= count) return;
    const bool tileAtTop = m_isAdding && m_model->addPosition() == AddPosition::top;
    // Turns the task index back into a row, the reverse of dragIndexOfRow(). Any other end row
    // means that the list has moved something itself.
    const int startRow = tileAtTop ? *k + 1 : *k;
    if (row != startRow) return;
    // The list saw no move, but the pointer went past the first or the last row.
    const int to = ReorderRules::resolveBoundaryDropIndex(*k, *k, count, m_reorderGeometry);
    if (to == *k) return;
    // The list is copied now because from and to count in it. The move runs after a delay, and by
    // then the model may hold other rows.
    const QList<Todo> tasks = m_model->tasks();
    const int from = *k;
    QTimer::singleShot(m_timeScale.ms(ReorderRules::kFallbackMs), this, [this, from, to, tasks] {
        if (isVisible()) reorder(from, to, tasks);
    });
}

// First rows become indices, then the boundary rule may override the target. With the tile on top
// and 4 tasks, row 3 dropped at row 1 gives from 2 and to 0. A drag of the tile gives no move.
void SystemListScreen::onReorderMove(int oldRow, int newRow) {
    const int count = int(m_model->tasks().size());
    const bool tileAtTop = m_isAdding && m_model->addPosition() == AddPosition::top;
    const auto move = ReorderRules::dropMove(oldRow, newRow, count, m_isAdding, tileAtTop);
    if (!move) return;
    reorder(move->first,
            ReorderRules::resolveBoundaryDropIndex(move->first, move->second, count, m_reorderGeometry),
            m_model->tasks());
}

// The target counts before the task is taken out, so a value equal to the list's size means the
// last place. The list goes along since the indices refer to the shown tasks, not to the whole
// store.
void SystemListScreen::reorder(int from, int to, QList<Todo> tasks) {
    fireAndForget([](TodoNotifier& store, int from, int to, QList<Todo> tasks) -> QCoro::Task<> {
        co_await store.reorderTodos(from, to, std::move(tasks));
    }(m_container.read(todoProvider), from, to, std::move(tasks)));
}

void SystemListScreen::showSelectionMenu(const QString& id, const QPoint& globalPos) {
    const auto todo = storedTodo(id);
    const auto selected = m_view->selection();
    // Both are needed: the task may be gone and the selection cleared by the time the menu is
    // asked for.
    if (!todo || !selected) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("task_selection_menu"));
    // The menu's parent is the screen, so without this each opened menu would stay in memory until
    // the screen closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove =
        menu->addAction(todo->isDeleted ? m_strings.deletePermanently() : m_strings.deleteAction());
    remove->setObjectName(QStringLiteral("task_selection_delete"));
    connect(remove, &QAction::triggered, this, [this, id] {
        m_view->clearSelection();
        _triggerDeleteWithConfirmation(id);
    });
    QAction* copy = menu->addAction(m_strings.copyLink());
    copy->setObjectName(QStringLiteral("task_selection_copy"));
    // Taken when the menu opens, so Copy still has the text if the selection changes while the
    // menu is up.
    const QString text = selected->second;
    connect(copy, &QAction::triggered, this, [text] { QGuiApplication::clipboard()->setText(text); });
    menu->popup(globalPos);
}

// Closes the panel before acting, so the picker or dialog does not stand over an open row. The
// haptic is given here, which is why cyclePriority() is told to give none.
void SystemListScreen::onActionPanelClicked(RowControl control, const QString& id, const QPoint& globalPos) {
    switch (control) {
    case RowControl::actionPriority:
        Haptics::mediumImpact(this);
        m_view->closeActionPanel(id);
        cyclePriority(id, false);
        break;
    case RowControl::actionDue:
        Haptics::selectionClick(this);
        m_view->closeActionPanel(id);
        showDueDatePicker(id, globalPos);
        break;
    case RowControl::actionInfo:
        Haptics::selectionClick(this);
        m_view->closeActionPanel(id);
        emit taskDetailsRequested(id);
        break;
    default:
        break;
    }
}

// Slides the row to 85 % of the window's width while the question shows, 850 px in a window of
// 1000. A refusal slides it back, and a yes slides it out and deletes at the end of the slide. A
// task already in the bin is deleted for good, others are moved to the bin, with wording to match.
void SystemListScreen::_triggerDeleteWithConfirmation(const QString& taskId) {
    const auto todo = storedTodo(taskId);
    if (!todo) return;
    const double width = window()->width();
    m_view->slideTo(taskId, SwipeRules::kConfirmShare * width);
    ConfirmOptions options;
    options.title = todo->isDeleted ? m_strings.deletePermanently() : m_strings.deleteTaskTitle();
    options.message = todo->isDeleted ? m_strings.deleteTaskPermanentlyQuestion(todo->title)
                                      : m_strings.deleteTaskQuestion(todo->title);
    options.cancelText = m_strings.taskDialogCancel();
    options.confirmText = todo->isDeleted ? m_strings.deletePermanently() : m_strings.deleteAction();
    QPointer<SystemListScreen> self = this;
    const bool hard = todo->isDeleted;
    fireAndForget([](QPointer<SystemListScreen> self, QString id, ConfirmOptions options, bool hard,
                     double width) -> QCoro::Task<> {
        // The dialog can stay open for long, so nothing read before this point is relied on
        // without a new check: the screen and the row are both looked up again.
        const bool yes = co_await showConfirmDialog(self, options);
        // The row may be gone meanwhile (the task deleted elsewhere, the screen closed).
        if (!self || self->m_model->rowOfTask(id) < 0) co_return;
        TaskListView* view = self->m_view;
        if (!yes) {
            Haptics::lightImpact(self.data());
            // Gives the slot back if this row held it. A row opened from the keyboard or the menu
            // may not have held it, which clearIfMatches() allows for.
            self->m_container.read(activeSwipedTaskIdProvider).clearIfMatches(id);
            view->slideTo(id, 0);
            co_return;
        }
        Haptics::heavyImpact(self.data());
        // The keyboard goes on to a neighbour once the row has slid out: working down the bin,
        // to the task below; in a list, back to the task above, as when a task is completed.
        view->leaveTask(id, hard ? 1 : -1);
        // The store is changed in the callback, after the slide, because deleting first would
        // remove the row in the middle of its movement. Being a later turn, the callback tests the
        // screen again.
        view->slideTo(id, width, [self, id, hard] {
            if (!self) return;
            Haptics::heavyImpact(self.data());
            self->m_container.read(activeSwipedTaskIdProvider).clearIfMatches(id);
            TodoNotifier& store = self->m_container.read(todoProvider);
            if (hard)
                fireAndForget(store.hardDeleteTodo(id));
            else
                fireAndForget(store.deleteTodo(id));
        });
    }(self, taskId, options, hard, width));
}

void SystemListScreen::onCompletionFinished(const QString& taskId) {
    const auto todo = storedTodo(taskId);
    // The task is read again since the animation took time. If it was completed or deleted from
    // elsewhere meanwhile, toggling would undo that, so just the row's animation state is ended.
    if (!todo || todo->isCompleted || todo->isDeleted) {
        m_view->endCompletion(taskId);
        return;
    }
    QPointer<TaskListView> view = m_view;
    QPointer<TodoNotifier> store = &m_container.read(todoProvider);
    fireAndForget([](QPointer<TodoNotifier> store, Todo todo, QPointer<TaskListView> view) -> QCoro::Task<> {
        co_await store->toggleComplete(todo);
        // The store (and its container) may be gone once the write has finished.
        if (!store || !view) co_return;
        // A write that did not go through leaves the task open: show its row again.
        bool stillOpen = false;
        for (const Todo& t : store->state())
            if (t.id == todo.id) stillOpen = !t.isCompleted;
        // After a successful write nothing more is done here: the store publishes and the refresh
        // takes the row out of the open tasks. Ending the completion in that case could show the
        // folded row again.
        if (stillOpen) view->endCompletion(todo.id);
    }(store, *todo, view));
}

void SystemListScreen::startEditing(const QString& taskId) {
    // Has to come before the row is looked up. Settling can close an add tile at the top, and a
    // task on row 3 is then on row 2.
    settleFocusLoss();
    m_view->clearSelection();
    const int row = m_model->rowOfTask(taskId);
    if (row < 0) return;
    if (m_editingId == taskId) {
        focusLater(m_editEditor);
        return;
    }
    if (m_editingId) {
        // The previous edit is dropped unless its field already lost the focus and committed.
        const int oldRow = m_model->rowOfTask(*m_editingId);
        // The pointer is cleared before the old editor closes, so the focus loss this causes
        // matches no field and does not commit the dropped text.
        m_editEditor = nullptr;
        m_editingId.reset();
        if (oldRow >= 0) m_view->closePersistentEditor(m_model->index(oldRow));
    }
    m_editingId = taskId;
    m_model->setEditingId(taskId);
    m_view->openPersistentEditor(m_model->index(row));
    updateSpacer();
    scrollToRow(row);
    focusLater(m_editEditor);
}

// startAdding is true for Enter on an open task and leads on to the add tile. An empty title
// leaves the stored one as it was, and an unchanged title writes nothing. If the task has left the
// store, the editor is just closed.
void SystemListScreen::commitEdit(bool startAdding) {
    if (!m_editingId) return;
    const QString id = *m_editingId;
    const QString title = m_editEditor ? js::trim(m_editEditor->text()) : QString();
    if (!title.isEmpty()) {
        if (const auto todo = storedTodo(id)) {
            if (todo->title != title) updateTodo(todo->copyWith(stamp(), titleEditChanges(*todo, title)));
        }
    }
    // The editing state is cleared before openAddTile(), which settles focus losses itself: a
    // nested commitEdit() then returns at its first line.
    m_editingId.reset();
    const QPointer<TaskTitleEditor> editor = std::exchange(m_editEditor, nullptr);
    m_model->setEditingId(std::nullopt);
    if (startAdding) {
        openAddTile(m_model->addPosition());
        // The keyboard goes from the title straight to the add field before the title's editor
        // closes, so it never rests on the list or the row in between (each would be heard).
        if (editor && editor->hasFocus() && m_addEditor) m_addEditor->setFocus(Qt::OtherFocusReason);
    }
    // Looked up after the tile has opened, because a tile added at the top moves the task from row
    // 3 to row 4.
    const int row = m_model->rowOfTask(id);
    if (row >= 0) m_view->closePersistentEditor(m_model->index(row));
    // With startAdding, openAddTile() has already brought the spacer up to date.
    if (!startAdding) updateSpacer();
}

// The spacer row at the end of the list changes size while a title or the add field is open. The
// signal makes the view measure that row again, and an unchanged state returns early to spare it
// the work.
void SystemListScreen::updateSpacer() {
    const bool grown = m_isAdding || m_editingId.has_value();
    auto* delegate = m_view->rowDelegate();
    if (delegate->editingSpacer() == grown) return;
    delegate->setEditingSpacer(grown);
    emit delegate->sizeHintChanged(m_model->index(m_model->spacerRow()));
}

// Waits a turn so that rows just inserted or resized have their places. The row number is checked
// again, since rows may have gone meanwhile.
void SystemListScreen::scrollToRow(int row) {
    QTimer::singleShot(0, this, [this, row] {
        if (row < 0 || row >= m_model->rowCount()) return;
        const QRect r = m_view->visualRect(m_model->index(row));
        if (!r.isValid()) return;
        QScrollBar* bar = m_view->verticalScrollBar();
        const auto target =
            scrollTargetForRow(bar->value(), r.top(), m_view->viewport()->height(), bar->maximum());
        if (!target) return;
        // No start value is set, so the animation begins at the bar's position when it starts.
        // Moving the bar raises valueChanged like any scroll, which also closes an open swipe
        // panel.
        auto* anim = new QPropertyAnimation(bar, "value", this);
        anim->setDuration(m_timeScale.ms(kScrollIntoViewMs));
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->setEndValue(*target);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// Searches the whole store, deleted and completed tasks included, not just the shown rows. It
// returns a copy, which stays valid when the store changes. None means that the task is gone, and
// callers stop there.
std::optional<Todo> SystemListScreen::storedTodo(const QString& id) const {
    for (const Todo& t : m_container.read(todoProvider).state())
        if (t.id == id) return t;
    return std::nullopt;
}

// Writes a whole task. Callers therefore read the stored task right before and change single
// fields with copyWith(), so that an edit made while a menu or dialog was open is not overwritten.
void SystemListScreen::updateTodo(const Todo& todo) {
    fireAndForget([](TodoNotifier& store, Todo todo) -> QCoro::Task<> {
        co_await store.updateTodo(std::move(todo));
    }(m_container.read(todoProvider), todo));
}

Timestamp SystemListScreen::stamp() const {
    return m_container.read(todoProvider).stamp();
}

// Moves to the next priority from the stored one. haptic is false where the caller has already
// given one or wants none.
void SystemListScreen::cyclePriority(const QString& id, bool haptic) {
    const auto todo = storedTodo(id);
    if (!todo) return;
    if (haptic) Haptics::lightImpact(this);
    updateTodo(todo->copyWith(stamp(), {.priority = nextPriority(todo->priority)}));
}

void SystemListScreen::setPriority(const QString& id, Priority priority) {
    const auto todo = storedTodo(id);
    if (!todo) return;
    Haptics::lightImpact(this);
    updateTodo(todo->copyWith(stamp(), {.priority = priority}));
}

void SystemListScreen::showPriorityMenu(const QString& id, const QPoint& globalPos) {
    const auto todo = storedTodo(id);
    if (!todo) return;
    auto* menu = new PriorityMenu(m_strings, todo->priority, this);
    connect(menu, &PriorityMenu::chosen, this, [this, id](Priority p) { setPriority(id, p); });
    menu->popupAt(globalPos);
}

// The entries capture the task's id and not the task, and each reads it again when chosen, because
// the menu can stay open while the store changes. Labels and check marks show the state at
// opening.
void SystemListScreen::showRowMenu(const QString& id, const QPoint& globalPos) {
    const auto todo = storedTodo(id);
    if (!todo) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("task_row_menu"));
    // A screen reader names the menu after its task.
    menu->setAccessibleName(todo->title);
    // The keys that do the same on the row are shown beside the entries (the list answers them).
    // As the entries' shortcuts they stand in the menu's key column and a reader hears them as the
    // entry's shortcut, apart from its name; a menu that only pops up never fires them itself.
    const auto hintKey = [](QAction* a, const QKeySequence& keys) { a->setShortcut(keys); };
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Adds an entry with icon and object name and connects its action. The action is returned so
    // that the caller can attach a key hint or highlight it.
    const auto add = [&](QMenu* into, const QString& key, const QString& icon, const QString& text,
                         auto&& run) {
        QAction* a =
            into->addAction(MaterialIcon::icon(icon, palette().color(QPalette::WindowText), 18), text);
        a->setObjectName(key);
        connect(a, &QAction::triggered, this, std::forward<decltype(run)>(run));
        return a;
    };
    const bool zh = m_strings.isZh();
    // The wording depends on the task's state, but all three send the same signal.
    // _handleToggleComplete() looks at the stored task again and decides what to do.
    const QString done = todo->isDeleted     ? pickText(zh, "恢复", "Restore")
                         : todo->isCompleted ? pickText(zh, "标记为未完成", "Mark as not done")
                                             : pickText(zh, "完成", "Complete");
    QAction* complete = add(menu, QStringLiteral("task_row_menu_complete"), QStringLiteral("check_circle"),
                            done, [this, id] { emit toggleCompleteRequested(id); });
    hintKey(complete, QKeySequence(Qt::Key_Space));
    QAction* details = add(menu, QStringLiteral("task_row_menu_details"), QStringLiteral("info"),
                           m_strings.taskDetails(), [this, id] { emit taskDetailsRequested(id); });
    hintKey(details, QKeySequence(Qt::ALT | Qt::Key_Return));
    add(menu, QStringLiteral("task_row_menu_time"), QStringLiteral("schedule"), m_strings.setTaskTime(),
        [this, id] {
            const auto current = storedTodo(id);
            if (!current) return;
            auto* dialog = new TaskTimeDialog(
                m_strings, m_container.read(clockProvider), current->taskTime,
                [this, id](const TodoChanges& changes) {
                    // Read once more when the dialog reports its changes, which may be long after
                    // it opened. The changes then apply to the task as it is by that time.
                    if (const auto now = storedTodo(id)) updateTodo(now->copyWith(stamp(), changes));
                },
                this);
            fireAndForget([](QDialog* d) -> QCoro::Task<> { co_await showModalDialog(d); }(dialog));
        });
    add(menu, QStringLiteral("task_row_menu_due"), QStringLiteral("event"), m_strings.dueDate(),
        [this, id, globalPos] { showDueDatePicker(id, globalPos); });
    QMenu* priority = menu->addMenu(m_strings.priority());
    priority->setObjectName(QStringLiteral("task_row_menu_priority"));
    // An open submenu is heard by the entry that opened it.
    priority->setAccessibleName(priority->title());
    const std::array<std::pair<Priority, QString>, 3> levels{
        std::pair{Priority::high, m_strings.priorityHighRed()},
        std::pair{Priority::medium, m_strings.priorityMediumGreen()},
        std::pair{Priority::low, m_strings.priorityLowGrey()}};
    for (const auto& [level, text] : levels) {
        QAction* a =
            priority->addAction(MaterialIcon::icon(QStringLiteral("flag"), priorityColor(level), 18), text);
        a->setObjectName(QStringLiteral("task_row_menu_priority_") + priorityName(level));
        a->setCheckable(true);
        a->setChecked(todo->priority == level);
        const Priority chosen = level;
        connect(a, &QAction::triggered, this, [this, id, chosen] { setPriority(id, chosen); });
    }
    QMenu* lists = menu->addMenu(pickText(zh, "移动到列表", "Move to list"));
    lists->setObjectName(QStringLiteral("task_row_menu_list"));
    lists->setAccessibleName(lists->title());
    // List names are free text, and Qt reads "&" in a menu text as the mark of an access key, so
    // they go through literalText().
    QAction* byDefault =
        lists->addAction(literalText(m_container.read(effectiveDefaultListNameProvider).value()));
    byDefault->setObjectName(QStringLiteral("task_row_menu_list_default"));
    byDefault->setCheckable(true);
    byDefault->setChecked(!todo->listId);
    connect(byDefault, &QAction::triggered, this, [this, id] {
        // A separate flag is needed to take a task out of its list: changes that carry no list id,
        // such as those from setPriority(), leave the list as it is.
        if (const auto now = storedTodo(id)) updateTodo(now->copyWith(stamp(), {.clearListId = true}));
    });
    // Offers the lists that the active-lists provider gives. If the task's own list is not among
    // them, no entry is checked, and the default one is not checked either.
    for (const TodoListModel& l : m_container.read(activeTodoListsProvider).value()) {
        QAction* a = lists->addAction(literalText(l.name));
        a->setObjectName(QStringLiteral("task_row_menu_list_") + l.id);
        a->setCheckable(true);
        a->setChecked(todo->listId == l.id);
        const QString listId = l.id;
        connect(a, &QAction::triggered, this, [this, id, listId] {
            if (const auto now = storedTodo(id)) updateTodo(now->copyWith(stamp(), {.listId = listId}));
        });
    }
    menu->addSeparator();
    QAction* copy = add(menu, QStringLiteral("task_row_menu_copy"), QStringLiteral("content_copy"),
                        m_strings.copyContent(), [this, id] { copyTask(id); });
    hintKey(copy, QKeySequence(QKeySequence::Copy));
    QAction* remove = add(menu, QStringLiteral("task_row_menu_delete"), QStringLiteral("delete"),
                          todo->isDeleted ? m_strings.deletePermanently() : m_strings.deleteAction(),
                          [this, id] { _triggerDeleteWithConfirmation(id); });
    hintKey(remove, QKeySequence(Qt::Key_Delete));
    menu->popup(globalPos);
    // Opened from the keyboard: the first entry is highlighted, so Enter acts on it and a reader
    // hears it at once instead of nothing until the first arrow key.
    menu->setActiveAction(complete);
}

void SystemListScreen::showDueDatePicker(const QString& id, const QPoint& globalPos) {
    const auto todo = storedTodo(id);
    if (!todo) return;
    // Opens on the task's due day, or on today when it has none.
    const QDate initial = todo->dueDate ? *todo->dueLocalDay() : m_container.read(clockProvider).now().date();
    const QLocale locale =
        m_strings.isZh() ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English);
    auto* picker = new DueDatePicker(initial, locale, this);
    // Its days are heard as the calendar's: today, and the holidays.
    picker->setDayNames([&container = m_container](const QDate& day) { return spokenCalendarDay(container, day); });
    connect(picker, &DueDatePicker::chosen, this, [this, id](const QDate& date) {
        // The task may have been changed or removed while the picker was open, so it is read again
        // before the day is set.
        const auto current = storedTodo(id);
        if (!current) return;
        updateTodo(current->copyWith(stamp(), {.dueDay = date}));
    });
    picker->popupAt(globalPos);
}

// Copies the title exactly as stored, even when the row shows it shortened or has a part of it
// selected.
void SystemListScreen::copyTask(const QString& id) {
    const auto todo = storedTodo(id);
    if (!todo) return;
    QGuiApplication::clipboard()->setText(todo->title);
    Haptics::mediumImpact(this);
    if (auto* messenger = rootScaffoldMessengerKey.currentState()) {
        messenger->hideCurrentSnackBar();
        messenger->showSnackBar({m_strings.taskCopied(), 1000, {}, {}});
    }
}

// Called for both ShortcutOverride and KeyPress. Accepting the first tells Qt to deliver the key
// as a press instead of firing a shortcut, and the clipboard is written at the second, so one
// stroke copies once. True means that the key belongs to this screen.
bool SystemListScreen::handleHoverCopyKey(QKeyEvent* event) {
    // The list's current row when the list has the keyboard, else the row under the pointer.
    auto hovered = m_view->hoveredTaskId();
    if (m_view->hasFocus())
        if (const auto current = m_view->currentTaskId()) hovered = current;
    if (event->key() != Qt::Key_C) return false;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Control or Meta is required, and Alt or Shift rules the key out, so combinations such as
    // Ctrl+Shift+C stay free for others.
    if (!(mods & (Qt::ControlModifier | Qt::MetaModifier))) return false;
    if (mods & (Qt::AltModifier | Qt::ShiftModifier)) return false;
    // Text selected in a title is what Control+C copies.
    if (const auto selected = m_view->selection();
        selected && isVisible() && window()->isActiveWindow() && !isTextEditor(QApplication::focusWidget())) {
        if (event->type() == QEvent::KeyPress) QGuiApplication::clipboard()->setText(selected->second);
        return true;
    }
    // From here on the key is claimed when there is a row to copy and nothing else has a better
    // right to it: not an edit in progress, an inactive window, a modal dialog, an open pop-up or
    // a text field with the focus.
    if (!hovered || m_editingId) return false;
    if (!isVisible() || !window()->isActiveWindow()) return false;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window()) return false;
    if (QApplication::activePopupWidget()) return false;
    if (isTextEditor(QApplication::focusWidget())) return false;
    if (event->type() == QEvent::KeyPress) copyTask(*hovered);
    return true;
}

// Closes the open swipe panel when a press lands elsewhere on this screen. A press on the rows
// that did so sets m_pressClosedPanel, and the click handlers then swallow the click that follows.
// Without the flag one tap would close the panel and also edit or complete the row under it.
void SystemListScreen::clearSwipeOnPress(QWidget* target, QMouseEvent* event) {
    auto& swiped = m_container.read(activeSwipedTaskIdProvider);
    const std::optional<QString> open = swiped.state();
    // Each new press on the rows starts with the flag down, so one left over from a press that
    // ended in no click does not swallow a later tap.
    if (target == m_view->viewport()) m_pressClosedPanel = false;
    if (!open || !target || (target != this && !isAncestorOf(target))) return;
    // A press on the open row itself is its own: it may drag the row further or hit its panel.
    if (target == m_view->viewport()) {
        const QModelIndex index = m_view->indexAt(event->position().toPoint());
        const Todo* t = index.isValid() ? m_model->taskAt(index.row()) : nullptr;
        if (t && t->id == *open) return;
    }
    swiped.clear();
    if (target == m_view->viewport()) m_pressClosedPanel = true;
}

// Sees the events of the whole application. Apart from the copy key, the cases just observe and
// let the event go on to its receiver, so presses and wheel steps still reach the rows.
bool SystemListScreen::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        if (handleHoverCopyKey(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (handleHoverCopyKey(static_cast<QKeyEvent*>(event))) return true;
        break;
    case QEvent::MouseMove:
        // The moves of a press on the rows, wherever they are delivered (a drag that the arbiter
        // owns never reaches the rows' viewport).
        if (m_pointerOnRows && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton))
            m_reorderGeometry.pointerLastY = static_cast<QMouseEvent*>(event)->globalPosition().y();
        break;
    case QEvent::MouseButtonRelease:
        // Moves after the release no longer belong to a press on the rows and must not change the
        // recorded pointer position.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) m_pointerOnRows = false;
        break;
    case QEvent::Wheel:
        if (watched == m_view->viewport()) onWheel(static_cast<QWheelEvent*>(event));
        break;
    case QEvent::MouseButtonPress: {
        // A press outside the search bar takes the focus from its field; an empty bar goes.
        if (m_searchRegionShown) {
            // An application-wide filter also sees events sent to window objects that are not
            // widgets. The cast gives null for those, and the tests below skip them.
            auto* target = qobject_cast<QWidget*>(watched);
            // A press that may lift a row to reorder it leaves the bar alone (its click acts later).
            const bool liftsRow =
                target == m_view->viewport() && m_view->reorderEnabled() &&
                m_view->controlAt(static_cast<QMouseEvent*>(event)->position().toPoint()).first ==
                    RowControl::circle;
            // The window test leaves presses in dialogs and pop-ups alone, so using a menu does
            // not close the search bar.
            if (target && target->window() == window() && !m_searchBar->holds(target) && !liftsRow) {
                if (m_searchBar->field()->hasFocus()) m_searchBar->field()->clearFocus();
                if (m_isSearchOpen && searchQuery().isEmpty()) _hideEmptySearchBar();
            }
        }
        if (watched == m_view->viewport()) {
            const double y = static_cast<QMouseEvent*>(event)->globalPosition().y();
            // Down and last start out equal, so a press that has not moved counts as a distance of
            // 0 and the boundary rule cannot act on values from an earlier drag.
            m_reorderGeometry.pointerDownY = y;
            m_reorderGeometry.pointerLastY = y;
            m_pointerOnRows = true;
        }
        clearSwipeOnPress(qobject_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
        // A press outside the focused field of this screen takes the focus from it (which commits).
        QWidget* focused = QApplication::focusWidget();
        // What follows concerns the add field and the title editor alone. Any other focused widget
        // is left as it is.
        if (!focused || (focused != m_addEditor && focused != m_editEditor)) break;
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target || target->window() != window()) break;
        // A press inside the field, or on a part of it, places the cursor and must not commit.
        if (target == focused || focused->isAncestorOf(target)) break;
        // The rows take the focus themselves once they know which part was pressed.
        if (target == m_view->viewport()) break;
        // Losing the focus makes the field report focusLost, and the queued settleFocusLoss() then
        // stores what was typed.
        focused->clearFocus();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv
