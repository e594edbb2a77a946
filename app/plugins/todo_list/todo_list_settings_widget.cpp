/*
 * Builds a settings panel whose controls are views of the stored general settings. The constructor
 * creates the widgets without texts, connects them, and leaves every text, icon and selection to
 * refresh(). A user's choice runs a handler that compares it with the stored value and writes only
 * a difference. A change of the settings or of the language runs refresh(), which sets the
 * controls again. While doing so it holds back their signals, so that showing a value is not taken
 * for a choice.
 */
#include "todo_list_settings_widget.h"

#include "providers/general_settings_provider.h"
#include "providers/strings_provider.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/single_choice_keys.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// The index here is also the button id, the index into m_densityButtons and the position of the
// icon and the text in their arrays. A reordering has to be made in all of them: id 1 is standard,
// drawn with "density_medium".
constexpr TaskDensity kDensities[3] = {TaskDensity::loose, TaskDensity::standard, TaskDensity::compact};
// Each density's segment icon: the glyph size follows the spacing it stands for.
const char* const kDensityIcons[3] = {"density_large", "density_medium", "density_small"};

QLabel* heading(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    setScaledFont(label, 13, QFont::Bold);
    return label;
}

QLabel* hint(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    setScaledFont(label, 12);
    return label;
}

// A plain frame is drawn in its foreground colour, so the Mid role sets the shade of the line.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// The width follows the entries, which refresh() replaces when the language changes.
QComboBox* dropDown(QWidget* parent, const char* key) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(key));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setScaledFont(box, 13);
    return box;
}

/// Fills `box` with (text, value name) pairs, keeping the entry order, and selects `current`.
void fill(QComboBox* box, const QList<QPair<QString, QString>>& entries, const QString& current) {
    // Without the block, refilling would write a setting. The first entry added to an empty box
    // becomes the current one, so with "manual" stored the handler would see index 0 and store
    // oldestFirst.
    const QSignalBlocker block(box);
    box->clear();
    for (const auto& [text, value] : entries)
        box->addItem(text, value);
    // findData() gives -1 for a name that is not among the entries, which leaves the box with
    // nothing selected.
    box->setCurrentIndex(box->findData(current));
}

} // namespace

TodoListSettingsWidget::TodoListSettingsWidget(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("todo_list_settings"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);

    // Density: a full-width segmented control with exactly one segment chosen.
    m_densityHeading = heading(this);
    m_densityHint = hint(this);
    lay->addWidget(m_densityHeading);
    lay->addWidget(m_densityHint);
    lay->addSpacing(6);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_density = new QButtonGroup(this);
    m_density->setExclusive(true);
    for (int i = 0; i < 3; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("todo_settings_density_") + taskDensityName(kDensities[i]));
        b->setCheckable(true);
        // One density of three: radio buttons to a reader, the chosen one checked.
        setAccessibleRole(b, int(QAccessible::RadioButton));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setMinimumHeight(34);
        b->setCursor(Qt::PointingHandCursor);
        setScaledFont(b, 13);
        // The id handed to idClicked is the index into kDensities.
        m_density->addButton(b, i);
        m_densityButtons[i] = b;
        segments->addWidget(b);
    }
    lay->addLayout(segments);
    // Called after the loop, since the group has its buttons only then.
    makeSingleChoice(m_density->buttons());
    // idClicked comes from clicks and not from setChecked(), so refresh() does not lead back here.
    connect(m_density, &QButtonGroup::idClicked, this, [this](int id) {
        if (id < 0 || id > 2) return;
        auto& settings = m_container.read(generalSettingsProvider);
        // A click on the segment already chosen is reported too; it ends here without a write.
        if (settings.state().taskDensity == kDensities[id]) return;
        // Publishes at once; a failed write is reported by the preference store.
        auto step = settings.setTaskDensity(kDensities[id]);
        Q_UNUSED(step);
    });
    lay->addSpacing(10);
    lay->addWidget(divider(this));
    lay->addSpacing(6);

    // Keep completed tasks: a switch row.
    auto* keepRow = new QHBoxLayout;
    auto* keepTexts = new QVBoxLayout;
    keepTexts->setSpacing(2);
    m_keepHeading = heading(this);
    m_keepHint = hint(this);
    keepTexts->addWidget(m_keepHeading);
    keepTexts->addWidget(m_keepHint);
    keepRow->addLayout(keepTexts, 1);
    m_keep = new QCheckBox(this);
    m_keep->setObjectName(QStringLiteral("todo_settings_keep_completed"));
    keepRow->addWidget(m_keep, 0, Qt::AlignVCenter);
    lay->addLayout(keepRow);
    // Unlike a click signal, toggled is also emitted by setChecked(), which is why refresh()
    // blocks it.
    connect(m_keep, &QCheckBox::toggled, this, [this](bool on) {
        auto& settings = m_container.read(generalSettingsProvider);
        if (settings.state().keepCompletedTasks == on) return;
        auto step = settings.setKeepCompletedTasks(on);
        Q_UNUSED(step);
    });
    lay->addSpacing(6);
    lay->addWidget(divider(this));
    lay->addSpacing(6);

    // Sort order and new task position: a heading and hint beside a compact drop-down each.
    auto addDropDownRow = [this, lay](QLabel*& head, QLabel*& note, QComboBox* box) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Both labels are references to the caller's members, filled in here so that refresh() can
        // set their texts later.
        head = heading(this);
        note = hint(this);
        texts->addWidget(head);
        texts->addWidget(note);
        // The texts take all the spare width and the hint wraps within it, while the box keeps its
        // own width.
        row->addLayout(texts, 1);
        row->addWidget(box, 0, Qt::AlignVCenter);
        head->setBuddy(box); // the drop-down is named by its heading
        lay->addLayout(row);
    };
    // The box has to exist before its row, which lays it out and makes it the heading's buddy.
    m_sort = dropDown(this, "todo_settings_sort_order");
    addDropDownRow(m_sortHeading, m_sortHint, m_sort);
    connect(m_sort, &QComboBox::currentIndexChanged, this, [this](int index) {
        // -1 means that nothing is selected, so there is no entry data to read.
        if (index < 0) return;
        // The choice is read from the entry's value name, not from its position or its translated
        // text, so entries can be reordered in refresh() without changing what is stored.
        const TodoSortOrder order = todoSortOrderFromName(m_sort->itemData(index).toString());
        auto& settings = m_container.read(generalSettingsProvider);
        if (settings.state().sortOrder == order) return;
        auto step = settings.setSortOrder(order);
        Q_UNUSED(step);
    });
    lay->addSpacing(6);
    lay->addWidget(divider(this));
    lay->addSpacing(6);
    m_position = dropDown(this, "todo_settings_new_task_position");
    addDropDownRow(m_positionHeading, m_positionHint, m_position);
    connect(m_position, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        const NewTaskPosition pos = newTaskPositionFromName(m_position->itemData(index).toString());
        auto& settings = m_container.read(generalSettingsProvider);
        if (settings.state().newTaskPosition == pos) return;
        auto step = settings.setNewTaskPosition(pos);
        Q_UNUSED(step);
    });

    // With the panel as context, both connections end when it is destroyed. The container is held
    // by reference and has to outlive the panel.
    connect(&container.read(generalSettingsProvider), &Listenable::changed, this, [this] { refresh(); });
    connect(&container.read(stringsProvider), &Listenable::changed, this, [this] { refresh(); });
    // Comes last because refresh() uses every label and control created above.
    refresh();
}

// Sets everything again whichever source changed, and can run any number of times.
void TodoListSettingsWidget::refresh() {
    const AppStrings s = m_container.read(stringsProvider).value();
    const GeneralSettings g = m_container.read(generalSettingsProvider).state();

    m_densityHeading->setText(s.taskDensityHeading());
    m_densityHint->setText(s.taskDensityHint());
    // In the order of kDensities.
    const QString densityTexts[3] = {s.densityLoose(), s.densityStandard(), s.densityCompact()};
    const QColor iconColor = palette().color(QPalette::ButtonText);
    for (int i = 0; i < 3; ++i) {
        QToolButton* b = m_densityButtons[i];
        b->setText(densityTexts[i]);
        b->setIcon(MaterialIcon::icon(QLatin1String(kDensityIcons[i]), iconColor, 18));
        const QSignalBlocker block(b);
        // The group does not let its checked button be unchecked directly. Going from loose to
        // compact, the call with false on button 0 has no effect; checking button 2 then makes the
        // group release button 0.
        b->setChecked(g.taskDensity == kDensities[i]);
    }

    m_keepHeading->setText(s.keepCompletedTasks());
    m_keepHint->setText(s.keepCompletedTasksHint());
    {
        // The inner scope ends the block right after the update, so the user's next toggle is
        // reported again.
        const QSignalBlocker block(m_keep);
        m_keep->setChecked(g.keepCompletedTasks);
    }

    m_sortHeading->setText(s.sortOrderHeading());
    m_sortHint->setText(s.sortOrderHint());
    fill(m_sort,
         {{s.sortOldestFirst(), todoSortOrderName(TodoSortOrder::oldestFirst)},
          {s.sortNewestFirst(), todoSortOrderName(TodoSortOrder::newestFirst)},
          {s.sortManual(), todoSortOrderName(TodoSortOrder::manual)}},
         todoSortOrderName(g.sortOrder));

    m_positionHeading->setText(s.newTaskPositionHeading());
    m_positionHint->setText(s.newTaskPositionHint());
    // The value names given as entry data are what the handler turns back into a position with
    // newTaskPositionFromName().
    fill(m_position,
         {{s.positionTop(), newTaskPositionName(NewTaskPosition::top)},
          {s.positionBottom(), newTaskPositionName(NewTaskPosition::bottom)}},
         newTaskPositionName(g.newTaskPosition));
}

} // namespace kv
