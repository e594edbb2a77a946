/*
 * Shows one task's details in a modal dialog and writes each edit to the task store as it is made.
 * The dialog keeps only the task's id: handlers look the task up again, and applyChange() lays the
 * changed fields over that fresh copy. The store's change signal then runs refresh(), which sets
 * the widgets from the stored task, so edits made here and elsewhere reach the screen the same
 * way. The note is saved while it is typed and once more ahead of the other actions. buildUi() has
 * to run before the first refresh(), which uses the widgets it creates.
 */
#include "task_details_dialog.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/haptics.h"
#include "platform/provider_container.h"
#include "platform/scaffold_messenger.h"
#include "plugins/calendar_day_name.h"
#include "plugins/todo_list/due_date_picker.h"
#include "plugins/todo_list/task_time_dialog.h"
#include "providers/strings_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/single_choice_keys.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

const QColor kRed(0xF4, 0x43, 0x36);
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kGrey(0x9E, 0x9E, 0x9E);
const QColor kIndigo(0x58, 0x56, 0xD6);

// Replaces the colour's own alpha and writes the result as #AARRGGBB, a form Qt style sheets
// accept. With kIndigo and 40 (hex 28) it gives "#285856d6".
QString tint(const QColor& c, int alpha) {
    return QColor(c.red(), c.green(), c.blue(), alpha).name(QColor::HexArgb);
}

// The switch has no default label, so a compiler can warn when a priority is added and not
// handled. Low leaves the switch and shares the grey return below it.
QColor priorityColour(Priority p) {
    switch (p) {
    case Priority::high:
        return kRed;
    case Priority::medium:
        return kGreen;
    case Priority::low:
        break;
    }
    return kGrey;
}

// The number is shown in the priority badge and also ends the chips' object names, where refresh()
// reads it back as one character. It must stay a single digit and agree with the reverse mapping
// there.
int priorityLevel(Priority p) {
    return p == Priority::high ? 3 : p == Priority::medium ? 2 : 1;
}

// The button shows only an icon, so the tip also serves as its accessible name; without it a
// screen reader would have no words for the button.
QToolButton* smallIconButton(const QString& name, const char* icon, const QColor& color, const QString& tip,
                             QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(MaterialIcon::icon(QString::fromLatin1(icon), color, 16));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    if (!tip.isEmpty()) {
        b->setToolTip(tip);
        b->setAccessibleName(tip);
    }
    return b;
}

} // namespace

namespace {
// Wraps the modal call in a task that fireAndForget() can take. The dialog's result is dropped,
// because the edits are stored while the dialog is open and not on its return.
QCoro::Task<> openModal(QDialog* dialog) {
    co_await showModalDialog(dialog);
}
} // namespace

// The conversion to local time comes before the date is taken, since the day can differ:
// 2024-03-05 23:30 UTC is shown as 2024-03-06 at UTC+8. Month and day are padded to two digits, so
// March gives "03".
QString formatTaskDate(const QDateTime& time) {
    const QDate d = time.toLocalTime().date();
    return QString::number(d.year()) + u'-' + QStringLiteral("%1").arg(d.month(), 2, 10, QChar(u'0')) + u'-' +
           QStringLiteral("%1").arg(d.day(), 2, 10, QChar(u'0'));
}

// Both halves convert to local time, so the date and the clock time belong to the same zone. The
// moment 2024-03-05 23:30 UTC reads "2024-03-06 07:30:00" at UTC+8.
QString formatTaskDateTime(const QDateTime& time) {
    return formatTaskDate(time) + u' ' + time.toLocalTime().time().toString(QStringLiteral("HH:mm:ss"));
}

// The strings are read once and must be set before buildUi(), which puts them into the labels;
// refresh() reuses them without asking the provider again. The connections name the dialog as
// receiver, so Qt drops them when it is destroyed.
TaskDetailsDialog::TaskDetailsDialog(ProviderContainer& container, QString taskId, QWidget* parent)
    : QDialog(parent), m_container(container), m_taskId(std::move(taskId)) {
    setObjectName(QStringLiteral("task_details_dialog"));
    m_strings = container.read(stringsProvider).value();
    m_dark = palette().color(QPalette::Window).lightness() < 128;
    setWindowTitle(m_strings.taskDetails());
    buildUi();
    refresh();
    // Changes that arrive while the dialog is open (sync, another screen, the assistant) show.
    connect(&container.read(todoProvider), &Listenable::changed, this, &TaskDetailsDialog::refresh);
    // The list name on the button comes from these two providers and not from the task, so a
    // renamed list or default list would otherwise stay on screen under its old name.
    connect(&container.read(todoListProvider), &Listenable::changed, this, &TaskDetailsDialog::refresh);
    connect(&container.read(effectiveDefaultListNameProvider), &Listenable::changed, this,
            &TaskDetailsDialog::refresh);
}

// Searches the store by id on each call and returns a copy, which stays valid when the store
// changes afterwards. An empty result means the task is gone; callers then do nothing, so a late
// click cannot bring it back.
std::optional<Todo> TaskDetailsDialog::storedTask() const {
    for (const Todo& t : m_container.read(todoProvider).state())
        if (t.id == m_taskId) return t;
    return std::nullopt;
}

// Starts from the task as stored now, not as it was when the dialog opened. Fields that `changes`
// does not name therefore keep what another screen or a sync has written in the meantime.
void TaskDetailsDialog::applyChange(const TodoChanges& changes) {
    const auto stored = storedTask();
    if (!stored) return;
    // The lambda captures nothing and takes the store and the task as parameters. Parameters live
    // in the coroutine's frame, while captures would live in the lambda object, a temporary that
    // is gone once this statement ends, possibly before the coroutine resumes.
    fireAndForget([](TodoNotifier& store, Todo todo) -> QCoro::Task<> {
        co_await store.updateTodo(std::move(todo));
    }(m_container.read(todoProvider), stored->copyWith(m_container.read(todoProvider).stamp(), changes)));
}

// Stores the note without its outer white space, and a blank note as no description at all. The
// comparison keeps needless writes away: with "milk" stored, typing "milk " trims to the same text
// and returns before applyChange().
void TaskDetailsDialog::persistNote(const QString& text) {
    const auto stored = storedTask();
    if (!stored) return;
    const QString note = text.trimmed();
    const std::optional<QString> wanted = note.isEmpty() ? std::nullopt : std::optional<QString>(note);
    if (wanted == stored->description) return;
    TodoChanges changes;
    // Removing the note needs its own flag, because an empty `description` in the changes cannot
    // be told apart from one that was never set.
    if (wanted)
        changes.description = wanted;
    else
        changes.clearDescription = true;
    applyChange(changes);
}

// QDialog's accept() and reject() both end here, so the result code tells the ways out apart. The
// note is saved before the base call, which hides the dialog and reports it finished.
void TaskDetailsDialog::done(int result) {
    // The Close button and the × save the note once more; Escape leaves without a further save.
    if (result == QDialog::Accepted) persistNote(m_note->toPlainText());
    QDialog::done(result);
}

// Puts icon, label and value on one line; the layout makes the row the parent of `value`. The
// label's object name is shared by all rows on purpose: buildUi() finds the labels by it to give
// them one width.
QWidget* TaskDetailsDialog::metaRow(const char* icon, const QColor& color, const QString& label,
                                    QWidget* value) {
    auto* row = new QWidget(this);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 2, 0, 2);
    lay->setSpacing(8);
    auto* i = new QLabel(row);
    i->setPixmap(MaterialIcon::pixmap(QString::fromLatin1(icon), color, 17));
    auto* l = new QLabel(label, row);
    l->setObjectName(QStringLiteral("task_info_meta_label"));
    setScaledFont(l, 13);
    l->setStyleSheet(QStringLiteral("color:%1;").arg(kGrey.name()));
    lay->addWidget(i);
    lay->addWidget(l);
    lay->addWidget(value, 0, Qt::AlignLeft);
    lay->addStretch(1);
    return row;
}

// Creates the widgets once and leaves the task's values to refresh(). The title line and the Close
// button sit outside the scroll area, so they stay in view while the content between them scrolls.
void TaskDetailsDialog::buildUi() {
    auto* outer = new QVBoxLayout(this);

    // Title line.
    auto* head = new QHBoxLayout;
    auto* badge = new QLabel(this);
    badge->setFixedSize(30, 30);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(MaterialIcon::pixmap(QStringLiteral("info_outline"), kIndigo, 18));
    badge->setStyleSheet(QStringLiteral("background:%1;border-radius:15px;").arg(tint(kIndigo, 40)));
    auto* title = new QLabel(m_strings.taskDetails(), this);
    setScaledFont(title, 17, QFont::Bold);
    auto* close = smallIconButton(QStringLiteral("task_info_close_btn"), "close",
                                  palette().color(QPalette::Text), m_strings.close(), this);
    connect(close, &QToolButton::clicked, this, &QDialog::accept);
    head->addWidget(badge);
    head->addWidget(title, 1);
    head->addWidget(close);
    outer->addLayout(head);

    // Content, scrolling when the window is short.
    auto* scroll = new QScrollArea(this);
    // Its controls are the stops, and scroll themselves into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content takes the width of the viewport instead of its own preferred width. With the
    // horizontal scroll bar switched off, anything wider would be out of reach.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* lay = new QVBoxLayout(content);
    lay->setContentsMargins(0, 0, 0, 0);

    // Note section.
    auto* noteHead = new QHBoxLayout;
    auto* noteIcon = new QLabel(content);
    noteIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("notes"), kIndigo, 17));
    auto* noteTitle = new QLabel(m_strings.taskNotes(), content);
    auto* copy = new QToolButton(content);
    copy->setObjectName(QStringLiteral("copy_task_note_btn"));
    copy->setText(m_strings.copyLink());
    copy->setIcon(MaterialIcon::icon(QStringLiteral("content_copy"), kBlue, 14));
    copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    copy->setAutoRaise(true);
    copy->setCursor(Qt::PointingHandCursor);
    copy->setStyleSheet(QStringLiteral("color:%1;").arg(kBlue.name()));
    connect(copy, &QToolButton::clicked, this, &TaskDetailsDialog::copyNote);
    noteHead->addWidget(noteIcon);
    noteHead->addWidget(noteTitle, 1);
    noteHead->addWidget(copy);
    lay->addLayout(noteHead);

    m_note = new QPlainTextEdit(content);
    m_note->setObjectName(QStringLiteral("task_info_note_input"));
    m_note->setPlaceholderText(m_strings.taskNoteHint());
    // Named by its heading: a reader hears what the field holds, not a bare text box.
    m_note->setAccessibleName(m_strings.taskNotes());
    // Tab moves on to the next control instead of entering a tab character, so the keyboard can
    // leave the note.
    m_note->setTabChangesFocus(true);
    m_note->setFrameShape(QFrame::NoFrame);
    m_note->setStyleSheet(QStringLiteral("QPlainTextEdit{background:%1;border-radius:8px;padding:6px;}")
                              .arg(tint(palette().color(QPalette::Text), 18)));
    const int lineH = m_note->fontMetrics().lineSpacing();
    // Room for two lines plus 16 px, but at least 56 px. A line spacing of 18 gives 52 and is
    // raised to 56; a spacing of 24 gives 64.
    m_noteMinHeight = std::max(56, 2 * lineH + 16);
    const QWidget* win = parentWidget() ? parentWidget()->window() : nullptr;
    const int windowH = win ? win->height() : 600;
    // The maximum is never below the minimum, which std::clamp in fitNoteHeight() requires. A
    // window 60 px high would give 42 here, less than the smallest possible minimum of 56.
    m_noteMaxHeight = std::max(m_noteMinHeight, int(0.7 * windowH));
    m_note->setFixedHeight(m_noteMinHeight);
    connect(m_note, &QPlainTextEdit::textChanged, this, &TaskDetailsDialog::onNoteChanged);
    lay->addWidget(m_note);
    m_noteCounter = new QLabel(content);
    m_noteCounter->setObjectName(QStringLiteral("task_info_note_counter"));
    m_noteCounter->setAlignment(Qt::AlignRight);
    m_noteCounter->setStyleSheet(QStringLiteral("color:%1;").arg(kGrey.name()));
    lay->addWidget(m_noteCounter);

    // Details section.
    m_listButton = new QToolButton(content);
    m_listButton->setObjectName(QStringLiteral("task_info_switch_list_btn"));
    m_listButton->setToolTip(m_strings.switchList());
    m_listButton->setCursor(Qt::PointingHandCursor);
    m_listButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_listButton->setLayoutDirection(Qt::RightToLeft); // the arrow after the name
    m_listButton->setIcon(MaterialIcon::icon(QStringLiteral("arrow_drop_down"), kBlue, 16));
    m_listButton->setStyleSheet(
        QStringLiteral("QToolButton{background:%1;color:%2;border-radius:6px;padding:2px 6px;}")
            .arg(tint(kBlue, 30), kBlue.name()));
    // refresh() shortens the shown name to 180 px, which leaves space for the arrow and the
    // padding within these 220 px. The full name still goes into the text given for readers.
    m_listButton->setMaximumWidth(220);
    connect(m_listButton, &QToolButton::clicked, this, &TaskDetailsDialog::showListMenu);
    lay->addWidget(metaRow("folder", kBlue, m_strings.listLabel(), m_listButton));

    m_priorityBadge = new QLabel(content);
    m_priorityBadge->setObjectName(QStringLiteral("task_info_priority_badge"));
    lay->addWidget(metaRow("flag", kGrey, m_strings.priority(), m_priorityBadge));

    auto* chips = new QHBoxLayout;
    const QList<std::pair<Priority, QString>> chipDefs{{Priority::low, m_strings.priorityChipLow()},
                                                       {Priority::medium, m_strings.priorityChipMedium()},
                                                       {Priority::high, m_strings.priorityChipHigh()}};
    for (const auto& [priority, label] : chipDefs) {
        auto* chip = new QPushButton(label, content);
        chip->setObjectName(QStringLiteral("task_info_priority_%1").arg(priorityLevel(priority)));
        chip->setIcon(MaterialIcon::icon(QStringLiteral("flag"), priorityColour(priority), 16));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setCheckable(true);
        // One priority of three: radio buttons to a reader, the task's checked.
        setAccessibleRole(chip, int(QAccessible::RadioButton));
        // The click comes long after `chipDefs` has gone out of scope, so the handler captures a
        // value of its own.
        const Priority p = priority;
        // Listens to clicked, not toggled: refresh() calls setChecked() on the chips, which emits
        // toggled but not clicked, so showing a stored priority does not write it back. As in the
        // other handlers, the note is saved first, as a change of its own.
        connect(chip, &QPushButton::clicked, this, [this, p] {
            persistNote(m_note->toPlainText());
            applyChange({.priority = p});
        });
        chips->addWidget(chip, 1);
        m_priorityChips << chip;
    }
    makeSingleChoice(m_priorityChips);
    lay->addLayout(chips);

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:%1;").arg(tint(kGrey, 80)));
    lay->addWidget(divider);

    m_flag = new QLabel(content);
    m_flag->setObjectName(QStringLiteral("task_info_flag"));
    lay->addWidget(metaRow("flag", kRed, m_strings.flagLabel(), m_flag));

    auto* due = new QWidget(content);
    auto* dueLay = new QHBoxLayout(due);
    dueLay->setContentsMargins(0, 0, 0, 0);
    m_dueButton = new QPushButton(due);
    m_dueButton->setObjectName(QStringLiteral("task_info_due_date_btn"));
    m_dueButton->setFlat(true);
    m_dueButton->setCursor(Qt::PointingHandCursor);
    m_dueButton->setLayoutDirection(Qt::RightToLeft);
    connect(m_dueButton, &QPushButton::clicked, this, &TaskDetailsDialog::pickDueDate);
    m_clearDue = smallIconButton(QStringLiteral("task_info_clear_due_date_btn"), "close", kGrey,
                                 m_strings.clearDueDate(), due);
    connect(m_clearDue, &QToolButton::clicked, this, [this] {
        persistNote(m_note->toPlainText());
        applyChange({.clearDueDate = true});
    });
    dueLay->addWidget(m_dueButton);
    dueLay->addWidget(m_clearDue);
    lay->addWidget(metaRow("calendar_today", kBlue, m_strings.dueTime(), due));

    // Holds both states of the time row at once. refresh() shows either the add button or the
    // badge with its edit and clear buttons, so the widgets need not be created anew when a time
    // is set or removed.
    auto* time = new QWidget(content);
    auto* timeLay = new QHBoxLayout(time);
    timeLay->setContentsMargins(0, 0, 0, 0);
    m_addTime = new QPushButton(m_strings.addTaskTime(), time);
    m_addTime->setObjectName(QStringLiteral("add_task_time_btn"));
    m_addTime->setFlat(true);
    m_addTime->setCursor(Qt::PointingHandCursor);
    m_addTime->setStyleSheet(QStringLiteral("color:%1;").arg(kIndigo.name()));
    connect(m_addTime, &QPushButton::clicked, this, &TaskDetailsDialog::openTimeDialog);
    m_timeBadge = new QLabel(time);
    m_timeBadge->setObjectName(QStringLiteral("task_info_time_badge"));
    m_timeBadge->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:6px;padding:2px 8px;")
                                   .arg(tint(kIndigo, 36), kIndigo.name()));
    m_editTime = smallIconButton(QStringLiteral("edit_task_time_btn"), "edit", kIndigo,
                                 m_strings.editTaskTime(), time);
    connect(m_editTime, &QToolButton::clicked, this, &TaskDetailsDialog::openTimeDialog);
    m_clearTime =
        smallIconButton(QStringLiteral("clear_task_time_btn"), "close", kGrey, m_strings.clearTime(), time);
    connect(m_clearTime, &QToolButton::clicked, this, [this] {
        persistNote(m_note->toPlainText());
        applyChange({.clearTaskTime = true});
    });
    timeLay->addWidget(m_addTime);
    timeLay->addWidget(m_timeBadge);
    timeLay->addWidget(m_editTime);
    timeLay->addWidget(m_clearTime);
    lay->addWidget(metaRow("schedule", kIndigo, m_strings.taskTimeLabel(), time));

    m_created = new QLabel(content);
    m_created->setObjectName(QStringLiteral("task_info_created_time"));
    m_created->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lay->addWidget(metaRow("add_circle_outline", kGrey, m_strings.createdTime(), m_created));
    m_updated = new QLabel(content);
    m_updated->setObjectName(QStringLiteral("task_info_updated_time"));
    m_updated->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lay->addWidget(metaRow("refresh", kGrey, m_strings.updatedTime(), m_updated));
    lay->addStretch(1);

    // The labels' column: 72 px, or wider when a label needs it (so all values line up).
    int labelWidth = 72;
    // Has to come after the last metaRow(): adding a row to the content's layout makes it a child
    // of `content`, which is where this search looks. The first loop finds the widest label, the
    // second applies it. A label of 60 px needs 66 and leaves the column at 72; one of 80 px
    // widens it to 86.
    const auto labels = content->findChildren<QLabel*>(QStringLiteral("task_info_meta_label"));
    for (QLabel* l : labels)
        labelWidth = std::max(labelWidth, l->fontMetrics().horizontalAdvance(l->text()) + 6);
    for (QLabel* l : labels)
        l->setFixedWidth(labelWidth);

    // The scroll area takes ownership of the content. The layout must already be set on it at this
    // point, as Qt does not show a content widget whose layout is added later.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* closeButton = new QPushButton(m_strings.close(), this);
    closeButton->setObjectName(QStringLiteral("task_info_close_action"));
    // Push buttons in a QDialog are auto-default unless told otherwise, which would let Enter
    // press Close.
    closeButton->setDefault(false);
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(closeButton);
    outer->addLayout(actions);

    // Takes 94 % of the parent window's width, up to 460 px: a window of 400 gives 376, and one of
    // 490 or more gives 460. Without a parent the assumed 640 also ends at 460.
    const int windowW = win ? win->width() : 640;
    const int width = std::min(int(0.94 * windowW), 460);
    setMinimumWidth(std::min(width, 460));
    // The height is the content's plus 120 px, at least 420, then limited to 40 px less than the
    // window, where that limit itself does not drop under 320. Content of 500 in a window of 600
    // gives min(620, 560) = 560; a window of 300 gives 320.
    resize(width, std::min(std::max(420, content->sizeHint().height() + 120), std::max(320, windowH - 40)));
    // The dialog opens in the note, where typing goes: Enter starts a line there, it never
    // closes the dialog unseen.
    m_note->setFocus(Qt::OtherFocusReason);
}

// Falls back to the default list's name both when the task has no list and when its list id is not
// found in the store, so the button is not left without a name in either case.
QString TaskDetailsDialog::shownListName(const Todo& todo) const {
    QString name = m_container.read(effectiveDefaultListNameProvider).value();
    if (todo.listId)
        for (const auto& l : m_container.read(todoListProvider).state())
            if (l.id == *todo.listId) return l.name;
    return name;
}

// Runs after each store change, including those this dialog caused, so it must not write to the
// store itself. The first call comes from the constructor, before the dialog is shown; the note
// does not have the focus yet, although buildUi() asked for it, and so receives the stored text.
void TaskDetailsDialog::refresh() {
    const auto stored = storedTask();
    if (!stored) return; // the task is gone: the dialog shows what it last saw
    const Todo& t = *stored;

    // The note follows the store unless the user is typing in it.
    if (!m_note->hasFocus() &&
        m_note->toPlainText().trimmed() != t.description.value_or(QString()).trimmed()) {
        // setPlainText() emits textChanged at once; the flag makes onNoteChanged() return, or
        // loading the note would be handled as typing. That also skips its height update, hence
        // the call to fitNoteHeight() below. Both sides are compared trimmed, so outer spaces that
        // were never stored do not cause the field to be reset.
        m_settingNote = true;
        m_note->setPlainText(t.description.value_or(QString()));
        m_settingNote = false;
        fitNoteHeight();
    }
    // Counts the text as it stands in the field, outer spaces included, in UTF-16 units: an emoji
    // outside the basic plane counts as two. The cap in onNoteChanged() uses the same measure.
    m_noteCounter->setText(QStringLiteral("%1/%2").arg(m_note->toPlainText().size()).arg(kNoteMaxLength));

    const QString listName = shownListName(t);
    // Buttons that show a value are named by what they set, then the value; a change is heard once.
    setValueButton(m_listButton, m_listButton->fontMetrics().elidedText(listName, Qt::ElideRight, 180),
                   m_strings.listLabel() + QStringLiteral(": ") + listName);

    const QColor pc = priorityColour(t.priority);
    m_priorityBadge->setText(m_strings.priorityNumbered(priorityLevel(t.priority)));
    m_priorityBadge->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:6px;padding:2px 8px;")
                                       .arg(tint(pc, 36), pc.name()));
    for (QPushButton* chip : std::as_const(m_priorityChips)) {
        // The level is the last character of the object name set in buildUi():
        // "task_info_priority_3" gives 3 and so high. Renaming the chips would break this, and any
        // other ending gives low.
        const int level = chip->objectName().right(1).toInt();
        const Priority p = level == 3 ? Priority::high : level == 2 ? Priority::medium : Priority::low;
        const QColor c = priorityColour(p);
        const bool on = p == t.priority;
        // The chosen chip reads as checked, not only in its colours.
        chip->setCheckable(true);
        chip->setChecked(on);
        chip->setStyleSheet(
            on ? QStringLiteral("QPushButton{background:%1;border:1.5px solid %2;color:%2;"
                                "font-weight:bold;border-radius:8px;padding:5px;}")
                     .arg(tint(c, 40), c.name())
               : QStringLiteral("QPushButton{border:1px solid %1;color:%2;border-radius:8px;padding:5px;}")
                     .arg(tint(kGrey, 90), c.name()));
    }

    // The flag has no field of its own here; it is another view of high priority, so choosing a
    // different chip also removes it.
    const bool flagged = t.priority == Priority::high;
    m_flag->setText(flagged ? m_strings.flagged() : m_strings.unflagged());
    m_flag->setStyleSheet(QStringLiteral("color:%1;").arg(flagged ? kRed.name() : kGrey.name()));

    const QDateTime now = m_container.read(clockProvider).now();
    const std::optional<Timestamp> due = t.dueInstant();
    // A task is overdue only when its due instant lies strictly before now and it is not
    // completed. Due at 12:00 and seen at 12:01, an open task turns red while a completed one
    // stays blue; without a due date the colour is grey.
    const bool overdue = due && due->toDateTime() < now && !t.isCompleted;
    const QColor dueColour = !t.dueDate ? kGrey : overdue ? kRed : kBlue;
    const QString dueText = due ? formatTaskDate(due->toDateTime()) : m_strings.notSet();
    setValueButton(m_dueButton, dueText, m_strings.dueTime() + QStringLiteral(": ") + dueText);
    m_dueButton->setIcon(MaterialIcon::icon(QStringLiteral("edit_calendar"), dueColour, 16));
    m_dueButton->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;text-align:left;padding:2px 4px;}").arg(dueColour.name()));
    m_clearDue->setVisible(t.dueDate.has_value());

    // An empty time string counts as no time, the same as an unset one. The check also protects
    // the dereference that fills the badge.
    const bool hasTime = t.taskTime && !t.taskTime->isEmpty();
    m_addTime->setVisible(!hasTime);
    m_timeBadge->setVisible(hasTime);
    m_editTime->setVisible(hasTime);
    m_clearTime->setVisible(hasTime);
    if (hasTime) m_timeBadge->setText(*t.taskTime);

    m_created->setText(formatTaskDateTime(t.createdAt.toDateTime()));
    m_updated->setText(formatTaskDateTime(t.updatedAt.toDateTime()));
}

void TaskDetailsDialog::fitNoteHeight() {
    // The field grows with its text up to 70 % of the window, then scrolls.
    int lines = 0;
    // Each block is a paragraph and may wrap into several lines, so the layout's line count is
    // added up. A paragraph not laid out yet can report none and still counts as one. Three
    // paragraphs of 1, 1 and 2 lines at a spacing of 18 give 4 * 18 + 16 = 88 px, before the
    // limits apply.
    for (QTextBlock b = m_note->document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    const int wanted = lines * m_note->fontMetrics().lineSpacing() + 16;
    m_note->setFixedHeight(std::clamp(wanted, m_noteMinHeight, m_noteMaxHeight));
}

// Handles the user's typing and pasting: cut to the cap, count, fit the height, save. Text set by
// the dialog itself is let through by the flag without any of these steps.
void TaskDetailsDialog::onNoteChanged() {
    if (m_settingNote) return;
    QString text = m_note->toPlainText();
    if (text.size() > kNoteMaxLength) {
        // The field takes no more than the cap; what was pasted beyond it is cut.
        QTextCursor cursor = m_note->textCursor();
        // setPlainText() puts the cursor back at the start, so its place is remembered first. The
        // place is limited to the cap, because after a long paste the cursor may stand in the part
        // that is cut, a position the shortened text no longer has.
        const int pos = std::min(cursor.position(), int(kNoteMaxLength));
        m_settingNote = true;
        text.truncate(kNoteMaxLength);
        m_note->setPlainText(text);
        cursor = m_note->textCursor();
        cursor.setPosition(pos);
        m_note->setTextCursor(cursor);
        m_settingNote = false;
    }
    m_noteCounter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kNoteMaxLength));
    fitNoteHeight();
    // Saving makes the store report a change, which comes back as refresh(). That leaves the note
    // alone while it has the focus, so the cursor does not jump during typing.
    persistNote(text);
}

// Copies what the field shows, trimmed, not what is stored. A blank note leaves the clipboard as
// it was. The messenger may be null; then the copy still happens, only without a message.
void TaskDetailsDialog::copyNote() {
    const QString text = m_note->toPlainText().trimmed();
    auto* messenger = rootScaffoldMessengerKey.currentState();
    if (text.isEmpty()) {
        if (messenger) messenger->showSnackBar({m_strings.noteEmpty(), 1000, {}, {}});
        return;
    }
    QGuiApplication::clipboard()->setText(text);
    Haptics::mediumImpact(this);
    if (messenger) messenger->showSnackBar({m_strings.noteCopied(), 1000, {}, {}});
}

// Builds the menu anew for each opening, so it shows the present lists and the present choice.
// Deleting it on close keeps used menus from piling up as children of the dialog.
void TaskDetailsDialog::showListMenu() {
    const auto stored = storedTask();
    if (!stored) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("task_info_list_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto mark = [](QAction* a, bool current) {
        if (!current) return;
        QFont f = a->font();
        f.setBold(true);
        a->setFont(f);
        a->setCheckable(true);
        a->setChecked(true);
    };
    QAction* byDefault = menu->addAction(MaterialIcon::icon(QStringLiteral("inbox"), kBlue, 18),
                                         m_container.read(effectiveDefaultListNameProvider).value());
    byDefault->setObjectName(QStringLiteral("task_info_list_default"));
    mark(byDefault, !stored->listId);
    // Belonging to the default list is stored as having no list id, so this choice clears the id
    // instead of setting one.
    connect(byDefault, &QAction::triggered, this, [this] {
        persistNote(m_note->toPlainText());
        applyChange({.clearListId = true});
    });
    const QList<TodoListModel> lists = m_container.read(activeTodoListsProvider).value();
    if (!lists.isEmpty()) menu->addSeparator();
    for (const auto& l : lists) {
        QAction* a = menu->addAction(MaterialIcon::icon(QStringLiteral("folder"), kGrey, 18), l.name);
        a->setObjectName(QStringLiteral("task_info_list_") + l.id);
        // Only the task's own list is marked. When its id is not among the lists offered here, no
        // entry carries the mark, since the default entry is marked only for a task without an id.
        mark(a, stored->listId == l.id);
        const QString id = l.id;
        connect(a, &QAction::triggered, this, [this, id] {
            persistNote(m_note->toPlainText());
            applyChange({.listId = id});
        });
    }
    // popup() returns at once, unlike exec(). The choice arrives later through the triggered
    // handlers, which is why they capture ids by value and look the task up again.
    menu->popup(m_listButton->mapToGlobal(QPoint(0, 32)));
}

// The picker opens on the task's due day, or on today when there is none. The dereference relies
// on dueLocalDay() having a value whenever dueDate is set.
void TaskDetailsDialog::pickDueDate() {
    const auto stored = storedTask();
    if (!stored) return;
    const QDate initial =
        stored->dueDate ? *stored->dueLocalDay() : m_container.read(clockProvider).now().date();
    // The picker's language follows the app's strings and not the system's locale.
    const QLocale locale =
        m_strings.isZh() ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English);
    auto* picker = new DueDatePicker(initial, locale, this);
    // Its days are heard as the calendar's: today, and the holidays.
    picker->setDayNames([&container = m_container](const QDate& day) { return spokenCalendarDay(container, day); });
    picker->setObjectName(QStringLiteral("task_info_due_date_picker"));
    connect(picker, &DueDatePicker::chosen, this, [this](const QDate& date) {
        persistNote(m_note->toPlainText());
        applyChange({.dueDay = date});
    });
    picker->popupAt(m_dueButton->mapToGlobal(QPoint(0, m_dueButton->height())));
}

// The time dialog stores through the callback, so its changes take the same path as the others and
// start from the task as it is then. It is a child of this dialog, whose `this` the callback
// holds. Once a time is stored, this dialog closes too, as accepted, which saves the note.
void TaskDetailsDialog::openTimeDialog() {
    const auto stored = storedTask();
    if (!stored) return;
    auto* dialog = new TaskTimeDialog(
        m_strings, m_container.read(clockProvider), stored->taskTime,
        [this](const TodoChanges& changes) { applyChange(changes); }, this);
    connect(dialog, &TaskTimeDialog::timeStored, this, &QDialog::accept);
    fireAndForget(openModal(dialog));
}

// Returns the dialog without waiting for it to be closed. The parent also supplies the window that
// buildUi() measures; with none, it assumes 640 by 600.
TaskDetailsDialog* showTaskDetailsDialog(ProviderContainer& container, const QString& taskId,
                                         QWidget* parent) {
    auto* dialog = new TaskDetailsDialog(container, taskId, parent);
    fireAndForget(openModal(dialog));
    return dialog;
}

} // namespace kv
