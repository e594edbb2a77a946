#include "task_time_dialog.h"

#include "models/todo.h"
#include "platform/clock.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

const QColor kTimeIndigo(0x58, 0x56, 0xD6);
const QColor kTimeRed(0xF4, 0x43, 0x36);

/// Chips wrap onto further lines, 6 px apart both ways.
class WrapRow : public QWidget {
public:
    explicit WrapRow(QWidget* parent) : QWidget(parent) {}
    void addChip(QWidget* w) {
        w->setParent(this);
        m_items << w;
        updateGeometry();
    }
    // Tells the parent layout that the height follows from the width, so that it asks
    // `heightForWidth` and makes room for every wrapped line.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    // 320 is just a preferred width; the height is the one the chips need at that width.
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Measuring and placing share this one pass, so the height reported is the height the chips
    // really take. For a width of 200 and three chips of 90 by 24, the second starts at 96 and
    // ends at 186; the third would end at 282, so it goes to x 0, y 30, and the result is 54.
    // Without chips it is 0.
    int place(int width, bool apply) const {
        int x = 0, y = 0, rowH = 0;
        for (QWidget* w : m_items) {
            const QSize s = w->sizeHint();
            // A chip wider than the whole row stays at the start of its line; without `x > 0` it
            // would leave an empty line above itself.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += rowH + 6;
                rowH = 0;
            }
            if (apply) w->setGeometry(x, y, s.width(), s.height());
            x += s.width() + 6;
            rowH = std::max(rowH, s.height());
        }
        return y + rowH;
    }
    QList<QWidget*> m_items;
};

} // namespace

// Each text is both the chip's label and the value stored, and its position gives the number in
// the chip's object name.
const QStringList& TaskTimeDialog::presets() {
    static const QStringList list{QStringLiteral("09:00 - 10:00"), QStringLiteral("10:00 - 11:30"),
                                  QStringLiteral("14:00 - 15:30"), QStringLiteral("16:00 - 17:00"),
                                  QStringLiteral("19:00 - 20:30"), QStringLiteral("全天")};
    return list;
}

// Picking 09:00 in an empty field gives "09:00", then 10:30 gives "09:00 - 10:30"; a third pick
// finds the hyphen and starts over with that time alone. The order of the two times is not
// checked.
QString TaskTimeDialog::withPickedTime(const QString& field, const QTime& time) {
    const QString picked = time.toString(QStringLiteral("HH:mm"));
    if (!field.isEmpty() && !field.contains(u'-') && !field.contains(u'~'))
        return field.trimmed() + QStringLiteral(" - ") + picked;
    return picked;
}

// `presentTime` is kept as a reference, so the clock must outlive the dialog; the strings are
// copied.
TaskTimeDialog::TaskTimeDialog(const AppStrings& strings, const Clock& presentTime,
                               const std::optional<QString>& taskTime,
                               std::function<void(const TodoChanges&)> apply, QWidget* parent)
    : QDialog(parent), m_strings(strings), m_clock(presentTime), m_apply(std::move(apply)) {
    setObjectName(QStringLiteral("task_time_dialog"));
    setWindowTitle(strings.setTaskTime());
    auto* layout = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("schedule"), kTimeIndigo, 20));
    auto* title = new QLabel(strings.setTaskTime(), this);
    setScaledFont(title, 16, QFont::Bold);
    head->addWidget(icon);
    head->addWidget(title, 1);
    layout->addLayout(head);

    auto* field = new QHBoxLayout;
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("task_time_dialog_input"));
    m_input->setPlaceholderText(strings.taskTimeHint());
    m_input->setText(taskTime.value_or(QString()));
    m_input->setMinimumWidth(280);
    m_input->setStyleSheet(
        QStringLiteral("QLineEdit{border:1px solid palette(mid);border-radius:8px;padding:6px 8px;}"));
    auto* clock = new QToolButton(this);
    clock->setObjectName(QStringLiteral("task_time_pick_btn"));
    clock->setIcon(MaterialIcon::icon(QStringLiteral("schedule"), kTimeIndigo, 20));
    clock->setToolTip(strings.selectTime());
    clock->setAccessibleName(strings.selectTime());
    field->addWidget(m_input, 1);
    field->addWidget(clock);
    layout->addLayout(field);
    // The layout already puts its own spacing between the field and the chips, so only the rest is
    // added: with a spacing of 6, another 6 makes 12.
    layout->addSpacing(12 - layout->spacing());

    auto* chips = new WrapRow(this);
    int i = 0;
    for (const QString& preset : presets()) {
        auto* chip = new QPushButton(preset);
        chip->setObjectName(QStringLiteral("task_time_preset_%1").arg(i++));
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, preset] {
            m_input->setText(preset);
            updatePresets();
        });
        chips->addChip(chip);
        m_presetChips << chip;
    }
    layout->addWidget(chips);

    // Clear Time (when there is a time), Cancel, then Save, in this order.
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    // Decided once, from the time the dialog was opened with; typing does not bring the button up.
    if (taskTime && !taskTime->isEmpty()) {
        auto* clear = new QPushButton(strings.clearTime(), this);
        clear->setObjectName(QStringLiteral("task_time_clear_btn"));
        // A button with auto-default would become the default while focused; without it, Enter
        // still means Save.
        clear->setAutoDefault(false);
        clear->setStyleSheet(QStringLiteral("color:%1;").arg(kTimeRed.name()));
        connect(clear, &QPushButton::clicked, this, &TaskTimeDialog::clearTime);
        actions->addWidget(clear);
    }
    auto* cancel = new QPushButton(strings.taskDialogCancel(), this);
    cancel->setObjectName(QStringLiteral("task_time_cancel_btn"));
    cancel->setAutoDefault(false);
    auto* saveButton = new QPushButton(strings.taskDialogSave(), this);
    saveButton->setObjectName(QStringLiteral("task_time_save_btn"));
    saveButton->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, &TaskTimeDialog::save);
    actions->addWidget(cancel);
    actions->addWidget(saveButton);
    layout->addLayout(actions);

    connect(clock, &QToolButton::clicked, this, &TaskTimeDialog::pickTime);
    connect(m_input, &QLineEdit::textChanged, this, &TaskTimeDialog::updatePresets);
    // The field's text was set before `textChanged` was connected, so the first highlighting needs
    // its own call.
    updatePresets();
    m_input->setFocus();
}

// A chip lights up only when the trimmed text equals its label exactly: "09:00-10:00" without the
// blanks matches none.
void TaskTimeDialog::updatePresets() {
    const QString current = m_input->text().trimmed();
    for (QPushButton* chip : std::as_const(m_presetChips)) {
        const bool on = chip->text() == current;
        // The fill is the indigo at alpha 40 of 255; `HexArgb` is needed because the plain
        // `name()` drops the alpha.
        chip->setStyleSheet(
            on ? QStringLiteral("QPushButton{background:%1;border:1px solid %2;color:%2;font-weight:bold;"
                                "border-radius:12px;padding:3px 10px;}")
                     .arg(QColor(kTimeIndigo.red(), kTimeIndigo.green(), kTimeIndigo.blue(), 40)
                              .name(QColor::HexArgb),
                          kTimeIndigo.name())
               : QStringLiteral(
                     "QPushButton{border:1px solid palette(mid);border-radius:12px;padding:3px 10px;}"));
    }
}

// Reads the field when the pick is accepted, so the time joins whatever text is there then.
void TaskTimeDialog::applyPickedTime(const QTime& time) {
    m_input->setText(withPickedTime(m_input->text(), time));
    updatePresets();
}

// `open` returns at once and the result arrives through `accepted`.
void TaskTimeDialog::pickTime() {
    auto* picker = new TimePickerDialog(m_strings, m_clock.now().time(), this);
    connect(picker, &QDialog::accepted, this,
            [this, picker] { applyPickedTime(picker->timeEdit()->time()); });
    // `finished` comes after either outcome, so a cancelled picker is deleted too instead of
    // staying until this dialog goes. The deletion waits for the event loop, so the `accepted`
    // handler can still read the picker.
    connect(picker, &QDialog::finished, picker, &QObject::deleteLater);
    picker->setWindowModality(Qt::WindowModal);
    picker->open();
}

void TaskTimeDialog::save() {
    const QString text = m_input->text().trimmed();
    TodoChanges changes;
    // An emptied field clears the time through the flag instead of storing an empty text.
    if (text.isEmpty())
        changes.clearTaskTime = true;
    else
        changes.taskTime = text;
    // Calling an empty `std::function` would throw, hence the test. The change is handed over
    // before `accept`, so handlers of `accepted` run after it.
    if (m_apply) m_apply(changes);
    accept();
    emit timeStored();
}

// Leaves the field's text out of account, even if it was edited meanwhile.
void TaskTimeDialog::clearTime() {
    if (m_apply) m_apply(TodoChanges{.clearTaskTime = true});
    accept();
    emit timeStored();
}

TimePickerDialog::TimePickerDialog(const AppStrings& strings, const QTime& initial, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("task_time_picker"));
    setWindowTitle(strings.selectTime());
    auto* layout = new QVBoxLayout(this);
    // Seconds are dropped, so 14:37:52 opens, and is returned if left alone, as 14:37:00.
    m_edit = new QTimeEdit(QTime(initial.hour(), initial.minute()), this);
    m_edit->setObjectName(QStringLiteral("task_time_picker_edit"));
    m_edit->setDisplayFormat(QStringLiteral("HH:mm"));
    setScaledFont(m_edit, 28);
    m_edit->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_edit);
    // The box places the buttons by their roles in the platform's usual order, not in the order
    // they are added.
    auto* box = new QDialogButtonBox(this);
    auto* cancel = box->addButton(strings.taskDialogCancel(), QDialogButtonBox::RejectRole);
    auto* ok = box->addButton(strings.timePickerOk(), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("task_time_picker_ok"));
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(box);
    m_edit->setFocus();
}

} // namespace kv
