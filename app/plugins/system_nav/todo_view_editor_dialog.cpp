/*
 * Builds and runs the dialog in which a smart view is created or edited, and hands the saved view
 * to a coroutine caller. `buildUi` makes the widgets; the handlers of the choices write a member
 * field and call `rebuild`, which draws the dialog again from those fields. `buildCandidateView`
 * turns the fields into a model that both the live match count and saving use, so the count
 * describes what would be stored. Changes of language, tasks or lists end in `rebuild` too. Saving
 * and deleting write to the view store at once; cancelling leaves it alone.
 */
#include "todo_view_editor_dialog.h"

#include "models/todo_view_registry.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/scaffold_messenger.h"
#include "plugins/system_nav/nav_tile.h"
#include "providers/strings_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/todo_view_provider.h"
#include "providers/view_state_provider.h"
#include "utils/js_text.h"
#include "utils/smart_view_counts.h"
#include "widgets/accessible_roles.h"
#include "widgets/application_style_sheet.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/one_line_name.h"
#include "widgets/single_choice_keys.h"

#include <QAccessible>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// The strings double as keys: `rebuild` compares them with `m_colorHex` letter for letter, case
// included. A view whose colour is not in this list, or is spelled "#2196f3", matches no swatch,
// yet keeps its colour until one is clicked.
const QStringList& swatches() {
    static const QStringList list = {"#2196F3", "#F44336", "#607D8B", "#6366F1", "#10B981",
                                     "#F59E0B", "#8B5CF6", "#EC4899", "#14B8A6", "#FF5722"};
    return list;
}

// The order here is the order of the chips. Both `buildUi` and `rebuild` walk this list, so a type
// left out of it gets no chip.
const QList<ViewTimeRangeType>& ranges() {
    static const QList<ViewTimeRangeType> list = {ViewTimeRangeType::any,        ViewTimeRangeType::today,
                                                  ViewTimeRangeType::overdue,    ViewTimeRangeType::next7Days,
                                                  ViewTimeRangeType::thisWeek,   ViewTimeRangeType::thisMonth,
                                                  ViewTimeRangeType::customRange};
    return list;
}

QString rangeLabel(ViewTimeRangeType t, const AppStrings& s) {
    switch (t) {
    case ViewTimeRangeType::any:
        return s.rangeAnyTime();
    case ViewTimeRangeType::today:
        return s.rangeToday();
    case ViewTimeRangeType::overdue:
        return s.rangeOverdue();
    case ViewTimeRangeType::next7Days:
        return s.rangeNext7Days();
    case ViewTimeRangeType::thisWeek:
        return s.rangeThisWeek();
    case ViewTimeRangeType::thisMonth:
        return s.rangeThisMonth();
    case ViewTimeRangeType::customRange:
        return s.rangeCustom();
    }
    // Reached by a value outside the cases above. The string is null, not just empty, and
    // `rebuild` leaves a chip's text as it is for a null label.
    return {};
}

// These words end the chips' keys, which `rebuild` spells out in full, as in
// "view_editor_priority_low". Change them in both places together.
QString priorityKey(Priority p) {
    switch (p) {
    case Priority::low:
        return QStringLiteral("low");
    case Priority::medium:
        return QStringLiteral("medium");
    case Priority::high:
        return QStringLiteral("high");
    }
    return {};
}

// One fixed form in every language, for example 2024-03-05.
QString dateText(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QLabel* sectionLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    setScaledFont(l, 13, QFont::DemiBold);
    return l;
}

// Adds the value at the end, or removes each copy of it, so the list keeps the order of the
// clicks: [low, high] becomes [high] when low is toggled, and [high, low] when it is toggled
// again.
template <class T> void toggleIn(QList<T>& list, const T& value) {
    if (list.contains(value))
        list.removeAll(value);
    else
        list.append(value);
}

// Asks for one date and passes it to the editor. The editor may be destroyed while the picker is
// open, so it is held by a QPointer and tested after the wait.
QCoro::Task<> runDatePicker(QPointer<TodoViewEditorDialog> dialog, bool start, QDate initial) {
    auto* picker = new QDialog(dialog);
    picker->setObjectName(QStringLiteral("view_editor_date_picker"));
    auto* lay = new QVBoxLayout(picker);
    auto* calendar = new QCalendarWidget(picker);
    calendar->setObjectName(QStringLiteral("view_editor_calendar"));
    calendar->setDateRange(QDate(2000, 1, 1), QDate(2100, 1, 1));
    // The selection comes after the range because the calendar keeps the selected date within it.
    calendar->setSelectedDate(initial);
    lay->addWidget(calendar);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, picker);
    lay->addWidget(box);
    QObject::connect(box, &QDialogButtonBox::accepted, picker, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, picker, &QDialog::reject);
    // Enter or a double click on a day accepts the picker, the same as the Ok button.
    QObject::connect(calendar, &QCalendarWidget::activated, picker, &QDialog::accept);
    // Shared between the coroutine and the lambda, so the answer can be read after the wait
    // without touching the picker or its calendar. It stays an invalid date unless the picker is
    // accepted, which is how a cancel is told from a choice.
    auto chosen = std::make_shared<QDate>();
    QObject::connect(picker, &QDialog::accepted, picker,
                     [chosen, calendar] { *chosen = calendar->selectedDate(); });
    calendar->setFocus();
    co_await showModalDialog(picker);
    if (!dialog || !chosen->isValid()) co_return;
    if (start)
        dialog->setCustomStart(*chosen);
    else
        dialog->setCustomEnd(*chosen);
}

} // namespace

// Yields the saved view, or nothing when the dialog was cancelled or the view was deleted.
// `container` is held by reference across the wait, so it has to outlive the dialog.
QCoro::Task<std::optional<TodoViewModel>>
showTodoViewEditorDialog(QWidget* context, ProviderContainer& container,
                         std::optional<TodoViewModel> existingView) {
    // Worked out before `existingView` is moved into the dialog below.
    const bool creating = !existingView;
    // The window can be closed while the coroutine waits; the QPointer then turns null and the
    // announcement is left out.
    const QPointer<QWidget> window(context ? context->window() : nullptr);
    auto* dialog = new TodoViewEditorDialog(container, std::move(existingView), window);
    // Filled by `viewSaved`, which the dialog emits before it closes. The lambda holds its own
    // share, so the value does not depend on the dialog's lifetime once the wait is over.
    auto result = std::make_shared<std::optional<TodoViewModel>>();
    QObject::connect(dialog, &TodoViewEditorDialog::viewSaved, dialog,
                     [result](const TodoViewModel& v) { *result = v; });
    co_await showModalDialog(dialog);
    if (creating && *result && window) {
        // Heard once the dialog has closed and the keyboard is back in the window.
        const AppStrings s = container.read(stringsProvider).value();
        announceInWindow(
            window, s.viewCreated((*result)->resolveDisplayName(s.smartViewAll(), s.smartViewFlagged(),
                                                                s.smartViewScheduled(), s.smartViewToday())));
    }
    co_return *result;
}

// The order matters. The texts and the view's fields are set first because `buildUi` reads them,
// and the name is filled in after `buildUi` because that makes the field. Setting the name can
// already run `rebuild`, which needs all the widgets to be there.
TodoViewEditorDialog::TodoViewEditorDialog(ProviderContainer& container,
                                           std::optional<TodoViewModel> existingView, QWidget* parent)
    : QDialog(parent), m_container(container), m_existing(std::move(existingView)) {
    setObjectName(QStringLiteral("todo_view_editor_dialog"));
    m_strings = container.read(stringsProvider).value();
    if (m_existing) {
        const TodoViewModel& v = *m_existing;
        m_iconKey = v.iconKey;
        m_colorHex = v.colorHex;
        m_selectedListIds = v.listIds;
        m_selectedPriorities = v.priorities;
        m_scheduledFilter = v.scheduledFilter;
        m_timeRangeType = v.timeRangeType;
        m_timeField = v.timeField;
        // A missing bound stays empty here, and `rebuild` then shows the button's general label in
        // place of a date.
        if (v.customStartDate) m_customStart = v.customStartDate->localDate();
        if (v.customEndDate) m_customEnd = v.customEndDate->localDate();
        m_showCompleted = v.showCompleted;
        // Kept as it was when the dialog opened. `buildCandidateView` compares the field with it
        // to tell whether the user changed the name; a change of language meanwhile alters neither
        // of the two.
        m_initialResolvedName =
            v.resolveDisplayName(m_strings.smartViewAll(), m_strings.smartViewFlagged(),
                                 m_strings.smartViewScheduled(), m_strings.smartViewToday());
    }
    buildUi();
    if (m_existing) m_name->setText(m_initialResolvedName);
    // `rebuild` reads its texts from the copy in `m_strings`, so the copy is renewed first.
    connect(&container.read(stringsProvider), &Listenable::changed, this, [this] {
        m_strings = m_container.read(stringsProvider).value();
        rebuild();
    });
    connect(&container.read(todoProvider), &Listenable::changed, this, [this] { rebuild(); });
    connect(&container.read(todoListProvider), &Listenable::changed, this, [this] { rebuild(); });
    // Needed for a new view, where no name was set and so nothing has drawn the dialog yet.
    rebuild();
}

TodoViewEditorDialog::~TodoViewEditorDialog() = default;

// Sizes the dialog to its host window on each show. The height is nine tenths of the host's, held
// between 320 and 760: a host 700 high gives 630, one of 1000 gives 760 and one of 300 gives 320.
// Without a parent the height is reckoned from 800, which gives 720, and the width from the
// screen.
void TodoViewEditorDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    const int available =
        host ? host->width() : (screen() ? screen()->availableGeometry().width() : kMaxWidth);
    const int w = std::min(kMaxWidth, int(available * 0.94));
    const int availableH = host ? host->height() : 800;
    resize(w, std::max(320, std::min(int(availableH * 0.9), 760)));
    m_name->setFocus();
}

// Makes a checkable button and files it in `m_chips` under `key`, by which `rebuild` finds it
// again. The key must be unique, as a second chip under it would take the first one's place in the
// map. `row` must already have its layout.
QPushButton* TodoViewEditorDialog::addChip(QWidget* row, const QString& key, const QString& text) {
    auto* chip = new QPushButton(text, row);
    chip->setObjectName(key);
    chip->setCheckable(true);
    // Buttons in a QDialog are auto-default unless told otherwise, and a focused chip would then
    // take Enter away from the save button.
    chip->setAutoDefault(false);
    chip->setCursor(Qt::PointingHandCursor);
    row->layout()->addWidget(chip);
    m_chips.insert(key, chip);
    return chip;
}

// Makes the widgets and wires them up; called once, from the constructor. A handler for a choice
// sets its field and calls `rebuild`, and leaves the look of the buttons to that. A click on a
// chip that is already on would switch it off by itself, for instance; `rebuild` sets it again
// from the field.
void TodoViewEditorDialog::buildUi() {
    setWindowTitle(m_existing ? m_strings.editView() : m_strings.newSmartView());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header: badge, title, live count and the close button.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 16, 12, 8);
    m_badge = new QLabel(header);
    m_badge->setObjectName(QStringLiteral("view_editor_badge"));
    m_badge->setFixedSize(44, 44);
    m_badge->setAlignment(Qt::AlignCenter);
    headerRow->addWidget(m_badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(header);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setProperty("kvTextStyle", "titleMedium");
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("view_editor_match_count"));
    m_count->setTextFormat(Qt::PlainText);
    setScaledFont(m_count, 12);
    titles->addWidget(m_title);
    titles->addWidget(m_count);
    headerRow->addLayout(titles, 1);
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("view_editor_close_btn"));
    close->setAutoRaise(true);
    close->setIcon(MaterialIcon::icon(QStringLiteral("close"), palette().color(QPalette::Text), 20));
    close->setToolTip(m_strings.close());
    close->setAccessibleName(m_strings.close());
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(close, 0, Qt::AlignTop);
    outer->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(20, 4, 20, 12);
    col->setSpacing(8);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // Name.
    col->addWidget(sectionLabel(m_strings.viewNameSection(), body));
    m_name = new QLineEdit(body);
    keepNameOnOneLine(m_name);
    m_name->setObjectName(QStringLiteral("view_editor_name_input"));
    m_name->setPlaceholderText(m_strings.viewNameHint());
    m_name->setAccessibleName(m_strings.viewNameSection());
    // Each keystroke redraws the dialog. `rebuild` must therefore not set this field's text, or it
    // would call itself again.
    connect(m_name, &QLineEdit::textChanged, this, [this] { rebuild(); });
    col->addWidget(m_name);

    // Colour and icon.
    col->addWidget(sectionLabel(m_strings.iconAndColorSection(), body));
    auto* colors = new QWidget(body);
    auto* colorFlow = new FlowLayout(colors, 8, 8);
    colorFlow->setRowsLeftAligned(true);
    colorFlow->setContentsMargins(0, 0, 0, 0);
    QList<QAbstractButton*> colorChoice;
    for (const QString& hex : swatches()) {
        auto* b = new QToolButton(colors);
        colorChoice << b;
        b->setObjectName(QStringLiteral("view_editor_color_") + hex);
        b->setFixedSize(30, 30);
        b->setCursor(Qt::PointingHandCursor);
        // Checked on the chosen colour, so the choice is not told by the tick's picture alone; one
        // colour of several, a radio button to a reader.
        b->setCheckable(true);
        setAccessibleRole(b, int(QAccessible::RadioButton));
        connect(b, &QToolButton::clicked, this, [this, hex] {
            m_colorHex = hex;
            rebuild();
        });
        colorFlow->addWidget(b);
        m_colorButtons.insert(hex, b);
    }
    makeSingleChoice(colorChoice);
    col->addWidget(colors);
    auto* icons = new QWidget(body);
    auto* iconFlow = new FlowLayout(icons, 6, 6);
    iconFlow->setRowsLeftAligned(true);
    iconFlow->setContentsMargins(0, 0, 0, 0);
    QList<QAbstractButton*> iconChoice;
    for (const TodoViewIconOption& opt : TodoViewRegistry::iconOptions()) {
        auto* b = new QToolButton(icons);
        iconChoice << b;
        b->setObjectName(QStringLiteral("view_editor_icon_") + opt.key);
        b->setFixedSize(36, 36);
        b->setIconSize(QSize(20, 20));
        b->setCursor(Qt::PointingHandCursor);
        // One icon of several: a radio button to a reader, the chosen one checked.
        setAccessibleRole(b, int(QAccessible::RadioButton));
        // Copied so that the click handler owns its key and does not rely on the loop's reference.
        const QString key = opt.key;
        connect(b, &QToolButton::clicked, this, [this, key] {
            m_iconKey = key;
            rebuild();
        });
        iconFlow->addWidget(b);
        m_iconButtons.insert(opt.key, b);
    }
    makeSingleChoice(iconChoice);
    col->addWidget(icons);

    // Lists.
    col->addWidget(sectionLabel(m_strings.viewListsSection(), body));
    m_listRow = new QWidget(body);
    auto* listFlow = new FlowLayout(m_listRow, 6, 6);
    listFlow->setRowsLeftAligned(true);
    listFlow->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_listRow);

    // Priorities.
    col->addWidget(sectionLabel(m_strings.viewPrioritySection(), body));
    auto* prioRow = new QWidget(body);
    auto* prioFlow = new FlowLayout(prioRow, 6, 6);
    prioFlow->setRowsLeftAligned(true);
    prioFlow->setContentsMargins(0, 0, 0, 0);
    connect(addChip(prioRow, QStringLiteral("view_editor_priority_any"), m_strings.priorityAny()),
            &QPushButton::clicked, this, [this] {
                // An empty list stands for any priority, so there is no separate value for it.
                m_selectedPriorities.clear();
                rebuild();
            });
    const std::pair<Priority, QString> prios[] = {{Priority::low, m_strings.priorityLowChip()},
                                                  {Priority::medium, m_strings.priorityMediumChip()},
                                                  {Priority::high, m_strings.priorityHighFlaggedChip()}};
    // Several priorities can be on at once, so these chips are not made a single choice. With just
    // high chosen, a click on it empties the list, and `rebuild` then checks the "any" chip.
    for (const auto& [p, text] : prios) {
        auto* chip = addChip(prioRow, QStringLiteral("view_editor_priority_") + priorityKey(p), text);
        const QColor flag = p == Priority::high     ? QColor(0xF4, 0x43, 0x36)
                            : p == Priority::medium ? QColor(0x4C, 0xAF, 0x50)
                                                    : QColor(0x9E, 0x9E, 0x9E);
        chip->setIcon(MaterialIcon::icon(QStringLiteral("flag"), flag, 14));
        // The click handler captures this copy and so does not reach back into the local array
        // `prios`.
        const Priority prio = p;
        connect(chip, &QPushButton::clicked, this, [this, prio] {
            toggleIn(m_selectedPriorities, prio);
            rebuild();
        });
    }
    col->addWidget(prioRow);

    // Schedule status.
    col->addWidget(sectionLabel(m_strings.scheduleSection(), body));
    auto* schedRow = new QWidget(body);
    auto* schedFlow = new FlowLayout(schedRow, 6, 6);
    schedFlow->setRowsLeftAligned(true);
    schedFlow->setContentsMargins(0, 0, 0, 0);
    const std::pair<ViewScheduledFilter, QString> scheds[] = {
        {ViewScheduledFilter::any, m_strings.scheduledAny()},
        {ViewScheduledFilter::scheduledOnly, m_strings.scheduledOnly()},
        {ViewScheduledFilter::unscheduledOnly, m_strings.unscheduledOnly()}};
    QList<QAbstractButton*> schedChoice;
    for (const auto& [value, text] : scheds) {
        const ViewScheduledFilter v = value;
        // The chip's key ends in `toString(v)`, while `rebuild` writes the same keys out as
        // literals. If the two drift apart, `rebuild` finds no chip and skips it without a word.
        // The time field chips below follow the same rule.
        QPushButton* chip = addChip(schedRow, QStringLiteral("view_editor_scheduled_") + toString(v), text);
        schedChoice << chip;
        connect(chip, &QPushButton::clicked, this, [this, v] {
            m_scheduledFilter = v;
            rebuild();
        });
    }
    // Either or: one choice, one Tab stop, heard as radio buttons.
    makeSingleChoice(schedChoice);
    col->addWidget(schedRow);

    // Time range.
    col->addWidget(sectionLabel(m_strings.timeRangeSection(), body));
    auto* fieldRow = new QWidget(body);
    auto* fieldFlow = new FlowLayout(fieldRow, 6, 6);
    fieldFlow->setRowsLeftAligned(true);
    fieldFlow->setContentsMargins(0, 0, 0, 0);
    const std::pair<ViewTimeField, QString> fields[] = {
        {ViewTimeField::dueDate, m_strings.byDueDate()},
        {ViewTimeField::createdAt, m_strings.byCreatedDate()}};
    QList<QAbstractButton*> fieldChoice;
    for (const auto& [value, text] : fields) {
        const ViewTimeField v = value;
        QPushButton* chip = addChip(fieldRow, QStringLiteral("view_editor_time_field_") + toString(v), text);
        fieldChoice << chip;
        connect(chip, &QPushButton::clicked, this, [this, v] {
            m_timeField = v;
            rebuild();
        });
    }
    makeSingleChoice(fieldChoice);
    col->addWidget(fieldRow);
    auto* rangeRow = new QWidget(body);
    auto* rangeFlow = new FlowLayout(rangeRow, 6, 6);
    rangeFlow->setRowsLeftAligned(true);
    rangeFlow->setContentsMargins(0, 0, 0, 0);
    QList<QAbstractButton*> rangeChoice;
    for (ViewTimeRangeType t : ranges()) {
        QPushButton* chip = addChip(rangeRow, QStringLiteral("view_editor_time_range_") + toString(t),
                                    rangeLabel(t, m_strings));
        rangeChoice << chip;
        connect(chip, &QPushButton::clicked, this, [this, t] {
            m_timeRangeType = t;
            rebuild();
        });
    }
    makeSingleChoice(rangeChoice);
    col->addWidget(rangeRow);

    // Belongs to the custom range; `rebuild` shows or hides the row as the range type changes.
    m_dateRow = new QWidget(body);
    auto* dates = new QHBoxLayout(m_dateRow);
    dates->setContentsMargins(0, 0, 0, 0);
    m_startButton = new QPushButton(m_dateRow);
    m_startButton->setObjectName(QStringLiteral("view_editor_start_date_btn"));
    m_startButton->setAutoDefault(false);
    m_startButton->setIcon(MaterialIcon::icon(QStringLiteral("calendar_today"), nav::selectionBlue(), 16));
    m_endButton = new QPushButton(m_dateRow);
    m_endButton->setObjectName(QStringLiteral("view_editor_end_date_btn"));
    m_endButton->setAutoDefault(false);
    m_endButton->setIcon(MaterialIcon::icon(QStringLiteral("event"), nav::selectionBlue(), 16));
    dates->addWidget(m_startButton, 1);
    auto* tilde = new QLabel(QStringLiteral("~"), m_dateRow);
    dates->addWidget(tilde);
    dates->addWidget(m_endButton, 1);
    connect(m_startButton, &QPushButton::clicked, this, [this] { pickCustomDate(true); });
    connect(m_endButton, &QPushButton::clicked, this, [this] { pickCustomDate(false); });
    col->addWidget(m_dateRow);

    // Show completed.
    m_showCompletedSwitch = new QCheckBox(body);
    m_showCompletedSwitch->setObjectName(QStringLiteral("view_editor_show_completed_switch"));
    // Set before the signal is connected: `toggled` would run `rebuild` now, and that needs the
    // save button made further down.
    m_showCompletedSwitch->setChecked(m_showCompleted);
    connect(m_showCompletedSwitch, &QCheckBox::toggled, this, [this](bool on) {
        m_showCompleted = on;
        rebuild();
    });
    col->addWidget(m_showCompletedSwitch);
    // Has no member of its own; `rebuild` finds this label, like the cancel button, by its object
    // name, so the names must stay the same in both places.
    auto* switchLine = new QLabel(body);
    switchLine->setObjectName(QStringLiteral("view_editor_show_completed_line"));
    switchLine->setWordWrap(true);
    setScaledFont(switchLine, 11);
    col->addWidget(switchLine);
    col->addStretch(1);

    // Actions.
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(20, 8, 20, 16);
    // Made for an existing view alone, which is why `rebuild` tests the pointer before it sets the
    // text.
    if (m_existing) {
        m_deleteButton = new QPushButton(this);
        m_deleteButton->setObjectName(QStringLiteral("view_editor_delete_btn"));
        m_deleteButton->setAutoDefault(false);
        m_deleteButton->setStyleSheet(QStringLiteral("QPushButton{color:#F44336;}"));
        connect(m_deleteButton, &QPushButton::clicked, this, &TodoViewEditorDialog::handleDelete);
        actions->addWidget(m_deleteButton);
    }
    actions->addStretch(1);
    auto* cancel = new QPushButton(this);
    cancel->setObjectName(QStringLiteral("view_editor_cancel_btn"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel);
    m_saveButton = new QPushButton(this);
    m_saveButton->setObjectName(QStringLiteral("view_editor_save_btn"));
    // Enter in the name field presses this button. The dialog's other push buttons have
    // auto-default switched off, so moving the focus to one of them does not take the role away.
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &TodoViewEditorDialog::handleSave);
    actions->addWidget(m_saveButton);
    outer->addLayout(actions);

    // Texts that follow the language are set in `rebuild`; keep their owners reachable.
    switchLine->setProperty("kvRole", "showCompletedLine");
    cancel->setProperty("kvRole", "cancel");
}

// Remakes the chips of the lists row when the lists have changed, and otherwise returns early. It
// runs on every `rebuild`, thus on every keystroke in the name, and remaking the chips each time
// would take the focus from one that has it.
void TodoViewEditorDialog::rebuildListChips() {
    const QList<TodoListModel>& lists = m_container.read(activeTodoListsProvider).value();
    QStringList ids;
    // These two entries are there even when there are no lists, so an empty record of earlier
    // chips does not match and the first call makes the chips.
    ids << QStringLiteral("all") << QStringLiteral("default");
    for (const auto& l : lists)
        ids << l.id + u'\x1f' + l.name;
    if (ids == m_listChipIds) return;
    m_listChipIds = ids;
    for (auto it = m_chips.begin(); it != m_chips.end();) {
        // `m_chips` holds the chips of all rows; the parent tells which ones belong to this row.
        if (it.value()->parentWidget() == m_listRow) {
            // Deleted later, not now, because this can run inside the `clicked` signal of one of
            // these very chips. The map forgets the chip at once, so the rest of `rebuild` does
            // not style or check it.
            it.value()->deleteLater();
            it = m_chips.erase(it);
        } else {
            ++it;
        }
    }
    // Index 0 each time, as the remaining items move up. Taking an item passes it to the caller,
    // who has to delete it; that frees the layout item and not the chip it held.
    while (QLayoutItem* item = m_listRow->layout()->takeAt(0))
        delete item;
    // Made without text: `rebuild` sets the labels of this chip and the next one after this call,
    // so they follow the language and the default list's name.
    connect(addChip(m_listRow, QStringLiteral("view_editor_list_all"), QString()), &QPushButton::clicked,
            this, [this] {
                m_selectedListIds.clear();
                rebuild();
            });
    connect(addChip(m_listRow, QStringLiteral("view_editor_list_default"), QString()), &QPushButton::clicked,
            this, [this] {
                // The default list has no entry of its own in the loop below; it is stored among
                // the chosen ids under this fixed id and toggled like the others.
                toggleIn(m_selectedListIds, TodoViewModel::kDefaultListId);
                rebuild();
            });
    for (const auto& l : lists) {
        const QString id = l.id;
        auto* chip = addChip(m_listRow, QStringLiteral("view_editor_list_") + id, l.name);
        connect(chip, &QPushButton::clicked, this, [this, id] {
            toggleIn(m_selectedListIds, id);
            rebuild();
        });
    }
}

// Draws everything that depends on the fields, the texts, the tasks or the lists. It changes none
// of the user's choices, so it can be called at any time once `buildUi` is done, and as often as
// needed.
void TodoViewEditorDialog::rebuild() {
    const AppStrings& s = m_strings;
    // Comes first: the styling and the checks below go through `m_chips`, which must already hold
    // the chips of the present lists.
    rebuildListChips();
    const TodoViewModel candidate = buildCandidateView();
    const QColor color = TodoViewRegistry::colorFromHex(m_colorHex);
    const bool dark = nav::isDarkPalette(this);

    setWindowTitle(m_existing ? s.editView() : s.newSmartView());
    m_title->setText(m_existing ? s.editView() : s.newSmartView());
    QColor tint = color;
    // A stronger tint on a dark palette, where the faint one would hardly stand out.
    tint.setAlphaF(dark ? 0.22f : 0.14f);
    m_badge->setPixmap(
        MaterialIcon::pixmap(TodoViewRegistry::iconForKey(m_iconKey), color, 24, devicePixelRatioF()));
    // The radius is half the badge's 44 pixels, which makes it a circle. HexArgb keeps the tint's
    // transparency, which the plain colour name would drop.
    setStyleSheetIfChanged(
        m_badge, QStringLiteral("QLabel{background:%1;border-radius:22px;}").arg(tint.name(QColor::HexArgb)));
    // Counts against the unsaved choices, so the number moves with each click. The day comes from
    // the clock provider, not from the system directly.
    const ViewMatchCount c = countViewMatches(m_container.read(todoProvider).state(), candidate,
                                              m_container.read(clockProvider).now().date());
    m_count->setText(s.viewMatchCount(c.open, c.done, m_showCompleted));

    m_name->setPlaceholderText(s.viewNameHint());

    const QColor text = palette().color(QPalette::Text);
    // One style for all chips, drawn in the view's colour. The focus rule stands after the checked
    // one, so a chip that is both gets the thicker border. The alpha is part of the colour's name:
    // black text at 60 gives #3c000000.
    const QString chipStyle =
        QStringLiteral(
            "QPushButton{border:1px solid %1;border-radius:14px;padding:4px 12px;background:transparent;}"
            "QPushButton:checked{background:%2;border-color:%3;color:%3;}"
            "QPushButton:focus{border:2px solid %3;}")
            .arg(QColor(text.red(), text.green(), text.blue(), 60).name(QColor::HexArgb),
                 QColor(color.red(), color.green(), color.blue(), dark ? 70 : 40).name(QColor::HexArgb),
                 color.name());
    for (QPushButton* chip : std::as_const(m_chips))
        setStyleSheetIfChanged(chip, chipStyle);

    // The 15 pixel radius is half the swatch's 30, so it is round. On a swatch that is both chosen
    // and focused, the focus border replaces the 3 pixel one, and the tick still shows the choice.
    for (auto it = m_colorButtons.cbegin(); it != m_colorButtons.cend(); ++it) {
        const bool selected = it.key() == m_colorHex;
        const QColor swatch = TodoViewRegistry::colorFromHex(it.key());
        it.value()->setChecked(selected);
        it.value()->setToolTip(s.colorName(it.key()));
        it.value()->setAccessibleName(s.colorName(it.key()));
        it.value()->setIcon(selected ? MaterialIcon::icon(QStringLiteral("check"), Qt::white, 16) : QIcon());
        setStyleSheetIfChanged(
            it.value(),
            QStringLiteral("QToolButton{background:%1;border-radius:15px;border:%2;}"
                           "QToolButton:focus{border:2px solid %3;}")
                .arg(swatch.name(),
                     selected ? QStringLiteral("3px solid %1").arg(text.name()) : QStringLiteral("none"),
                     nav::selectionBlue().name()));
    }
    for (const TodoViewIconOption& opt : TodoViewRegistry::iconOptions()) {
        QToolButton* b = m_iconButtons.value(opt.key);
        if (!b) continue;
        const bool selected = opt.key == m_iconKey;
        // Must come before `setChecked`, which has no effect on a button that is not checkable.
        // Repeating it on later calls changes nothing.
        b->setCheckable(true);
        b->setChecked(selected);
        const QString label = s.isZh() ? opt.zhLabel : opt.enLabel;
        b->setToolTip(label);
        b->setAccessibleName(label);
        QColor off = text;
        off.setAlphaF(0.6f);
        b->setIcon(MaterialIcon::icon(opt.icon, selected ? color : off, 20));
        setStyleSheetIfChanged(
            b, selected ? QStringLiteral("QToolButton{background:%1;border:2px solid %2;border-radius:10px;}")
                              .arg(tint.name(QColor::HexArgb), color.name())
                        : QStringLiteral("QToolButton{background:transparent;border:1px solid transparent;"
                                         "border-radius:10px;}QToolButton:focus{border:2px solid %1;}")
                              .arg(nav::selectionBlue().name()));
    }

    // Checks the chip under `key` and, unless `label` is null, sets its text. A key without a chip
    // is passed over.
    auto setChip = [this](const QString& key, bool checked, const QString& label = QString()) {
        if (QPushButton* chip = m_chips.value(key)) {
            chip->setChecked(checked);
            if (!label.isNull()) chip->setText(label);
        }
    };
    // The "all" chip is a reading of the empty list, not a stored choice: it comes on by itself
    // when the last chosen list is toggled off.
    setChip(QStringLiteral("view_editor_list_all"), m_selectedListIds.isEmpty(), s.allLists());
    setChip(QStringLiteral("view_editor_list_default"),
            m_selectedListIds.contains(TodoViewModel::kDefaultListId),
            m_container.read(effectiveDefaultListNameProvider).value());
    // No label is passed: these chips got their names when they were made, and a renamed list has
    // them made again.
    for (const auto& l : m_container.read(activeTodoListsProvider).value())
        setChip(QStringLiteral("view_editor_list_") + l.id, m_selectedListIds.contains(l.id));
    setChip(QStringLiteral("view_editor_priority_any"), m_selectedPriorities.isEmpty(), s.priorityAny());
    setChip(QStringLiteral("view_editor_priority_low"), m_selectedPriorities.contains(Priority::low),
            s.priorityLowChip());
    setChip(QStringLiteral("view_editor_priority_medium"), m_selectedPriorities.contains(Priority::medium),
            s.priorityMediumChip());
    setChip(QStringLiteral("view_editor_priority_high"), m_selectedPriorities.contains(Priority::high),
            s.priorityHighFlaggedChip());
    setChip(QStringLiteral("view_editor_scheduled_any"), m_scheduledFilter == ViewScheduledFilter::any,
            s.scheduledAny());
    setChip(QStringLiteral("view_editor_scheduled_scheduledOnly"),
            m_scheduledFilter == ViewScheduledFilter::scheduledOnly, s.scheduledOnly());
    setChip(QStringLiteral("view_editor_scheduled_unscheduledOnly"),
            m_scheduledFilter == ViewScheduledFilter::unscheduledOnly, s.unscheduledOnly());
    setChip(QStringLiteral("view_editor_time_field_dueDate"), m_timeField == ViewTimeField::dueDate,
            s.byDueDate());
    setChip(QStringLiteral("view_editor_time_field_createdAt"), m_timeField == ViewTimeField::createdAt,
            s.byCreatedDate());
    for (ViewTimeRangeType t : ranges())
        setChip(QStringLiteral("view_editor_time_range_") + toString(t), m_timeRangeType == t,
                rangeLabel(t, s));

    // Hiding the row keeps the dates, so going to another range and back within the dialog brings
    // them up again.
    m_dateRow->setVisible(m_timeRangeType == ViewTimeRangeType::customRange);
    m_startButton->setText(m_customStart ? dateText(*m_customStart) : s.startDate());
    m_endButton->setText(m_customEnd ? dateText(*m_customEnd) : s.endDate());

    m_showCompletedSwitch->setText(s.showCompletedSwitch());
    if (auto* line = findChild<QLabel*>(QStringLiteral("view_editor_show_completed_line")))
        line->setText(s.showCompletedLine());
    if (m_deleteButton)
        m_deleteButton->setText(m_existing->isSystem ? s.hideViewButton() : s.deleteViewButton());
    if (auto* cancel = findChild<QPushButton*>(QStringLiteral("view_editor_cancel_btn")))
        cancel->setText(s.viewEditorCancel());
    m_saveButton->setText(m_existing ? s.viewEditorSave() : s.viewEditorCreate());
}

// Builds the view as the fields describe it now, without storing anything. For an existing view
// the id, the creation time and the system mark carry over; a new one keeps the model's default
// id, and `handleSave` goes on with the view that `addView` returns.
TodoViewModel TodoViewEditorDialog::buildCandidateView() const {
    TodoViewModel v;
    const QString trimmed = js::trim(m_name->text());
    if (m_existing) {
        v.id = m_existing->id;
        v.createdAt = m_existing->createdAt;
        v.isSystem = m_existing->isSystem;
    }
    // A system view whose name was left alone keeps its stored name and stays uncustomised, so its
    // shown name can go on following the language. Editing the name, or having customised it
    // before, leads to the other branch, which stores the text as typed, less the space around it.
    if (m_existing && m_existing->isSystem && !m_existing->isNameCustomized &&
        trimmed == m_initialResolvedName) {
        v.name = m_existing->name;
        v.isNameCustomized = false;
    } else {
        v.name = trimmed.isEmpty() ? QStringLiteral("View") : trimmed;
        v.isNameCustomized = true;
    }
    // Saving a view that was hidden brings it back into sight.
    v.isHidden = false;
    v.iconKey = m_iconKey;
    v.colorHex = m_colorHex;
    v.listIds = m_selectedListIds;
    v.priorities = m_selectedPriorities;
    v.scheduledFilter = m_scheduledFilter;
    v.timeRangeType = m_timeRangeType;
    v.timeField = m_timeField;
    v.showCompleted = m_showCompleted;
    // Dates are stored for the custom range alone, so saving with another range drops any picked
    // earlier. Either bound may be missing. Both are stored as the first moment of their day in
    // local time, and the constructor turns them back into dates with `localDate`.
    if (m_timeRangeType == ViewTimeRangeType::customRange) {
        if (m_customStart) v.customStartDate = Timestamp::fromDateTime(m_customStart->startOfDay());
        if (m_customEnd) v.customEndDate = Timestamp::fromDateTime(m_customEnd->startOfDay());
    }
    v.updatedAt = Timestamp::now();
    // A new view starts with two equal times, taken from a single reading of the clock.
    if (!m_existing) v.createdAt = v.updatedAt;
    return v;
}

// Keeps the start from passing the end by moving the end along: with an end on the 5th, picking
// the 10th as the start gives a range from the 10th to the 10th. An end not yet chosen stays open.
void TodoViewEditorDialog::setCustomStart(const QDate& date) {
    m_customStart = date;
    if (m_customEnd && *m_customEnd < date) m_customEnd = date;
    rebuild();
}

// The mirror case, where the start gives way: with a start on the 10th, picking the 5th as the end
// moves both to the 5th.
void TodoViewEditorDialog::setCustomEnd(const QDate& date) {
    m_customEnd = date;
    if (m_customStart && *m_customStart > date) m_customStart = date;
    rebuild();
}

// Chooses the day the calendar opens on. The start button uses the start date, else today; the end
// button uses the end date, else the start date, else today. An invalid QDate stands for "none"
// until the last step.
void TodoViewEditorDialog::pickCustomDate(bool start) {
    QDate initial =
        start ? m_customStart.value_or(QDate()) : m_customEnd.value_or(m_customStart.value_or(QDate()));
    if (!initial.isValid()) initial = m_container.read(clockProvider).now().date();
    // Returns while the picker is still open; the date arrives later through `setCustomStart` or
    // `setCustomEnd`.
    fireAndForget(runDatePicker(QPointer<TodoViewEditorDialog>(this), start, initial));
}

void TodoViewEditorDialog::handleSave() {
    // A name of nothing but spaces counts as empty. The dialog then stays open with all its
    // choices, and nothing is stored.
    if (js::trim(m_name->text()).isEmpty()) {
        if (auto* messenger = rootScaffoldMessengerKey.currentState())
            messenger->showSnackBar(nav::timedSnack(m_strings.enterViewName(), kNameSnackMs));
        return;
    }
    const TodoViewModel candidate = buildCandidateView();
    auto& store = m_container.read(todoViewProvider);
    TodoViewModel saved = candidate;
    if (m_existing)
        store.updateView(candidate);
    else
        saved = store.addView(candidate);
    m_saved = saved;
    // Emitted before `accept`, so the waiting coroutine already has its result when the dialog
    // closes.
    emit viewSaved(saved);
    accept();
}

// Deletes without asking again, then leaves the deleted view if it was the one on show.
void TodoViewEditorDialog::handleDelete() {
    if (!m_existing) return;
    const QString id = m_existing->id;
    // The selection is read before the deletion, so the test below is about what was on show at
    // the click, whatever the store changes.
    const std::optional<QString> activeId = m_container.read(activeViewIdProvider).state();
    const ViewFilter filter = m_container.read(viewFilterProvider).state();
    m_container.read(todoViewProvider).deleteView(id);
    // A view is on show in one of two ways: under the custom filter, when the active id is its
    // own, or under one of the four built-in filters named here, when its id maps to that filter.
    // With any other filter the selection is left as it is.
    const bool shown = (filter == ViewFilter::customView && activeId == id) ||
                       (filter != ViewFilter::customView && filter == nav::filterForViewId(id) &&
                        (filter == ViewFilter::today || filter == ViewFilter::scheduled ||
                         filter == ViewFilter::all || filter == ViewFilter::flagged));
    if (shown) nav::select(m_container, ViewFilter::kalmoVessa);
    // Closed as a rejection: `viewSaved` is not emitted, and the caller gets an empty result, just
    // as after a cancel.
    reject();
}

} // namespace kv
