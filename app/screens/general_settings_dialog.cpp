/*
 * Builds a scrolling modal dialog of general settings, grouped into cards of rows, and keeps it in
 * step with the stored values. The constructor creates the controls once, and each row leaves a
 * text setter in `m_texts` so that a language change can relabel it in place. A user's choice goes
 * straight to the settings or theme provider; a change there calls `refresh()`, which reads the
 * state again and puts it into the controls. `m_refreshing` is set meanwhile, so that the slider's
 * own signal isn't taken for a user's choice. Colours follow a separate path: `applyColors()` runs
 * once at the end of construction and again when the palette or style changes.
 */
#include "screens/general_settings_dialog.h"

#include "core/app_strings.h"
#include "platform/dialogs.h"
#include "providers/general_settings_provider.h"
#include "providers/strings_provider.h"
#include "providers/theme_provider.h"
#include "screens/settings_dialog_parts.h"
#include "widgets/accessible_roles.h"
#include "widgets/literal_text.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"
#include "widgets/segmented_control.h"
#include "widgets/toggle_switch.h"
#include "widgets/wheel_scrolls_page.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kv {

namespace {

using Text = QString (AppStrings::*)() const;
namespace parts = settings_dialog;

constexpr int kMaxContentWidth = 520;
constexpr double kWidthShare = 0.94;
// The slider counts whole steps from 0 to 10 while the stored sensitivity is a fraction, so step 7
// stands for 0.7.
constexpr int kSensitivitySteps = 10;

/// The theme selector's entries: value, icon, label.
struct ThemeEntry {
    // Stored as the item's data, compared with the active theme's name in `refresh()` and handed
    // to the theme notifier in `chooseTheme()`.
    const char* value;
    const char* icon;
    Text label;
};
// The order here is the order in the selector. Labels, icons, the current index and the user's
// choice all use a position in this table as the combo box index, so nothing else may be inserted
// into the selector ahead of these entries.
constexpr ThemeEntry kThemes[] = {
    {"auto", "schedule", &AppStrings::generalThemeSystem},
    {"light", "light_mode", &AppStrings::generalThemeLight},
    {"dark", "dark_mode", &AppStrings::generalThemeDark},
};

/// The content's width over `parent`'s window: 94 % of it, at most 520.
int contentWidth(const QWidget* parent) {
    // With no parent there is no window to measure, so the upper limit is used.
    if (!parent) return kMaxContentWidth;
    // The product is cut to whole pixels: a 501 pixel window gives 470, while a 600 pixel one
    // would give 564 and is held at 520.
    return std::min(kMaxContentWidth, int(parent->window()->width() * kWidthShare));
}

} // namespace

// Builds all controls first, then starts listening, and only then fills in values and colours.
// `refresh()` and `applyColors()` use nearly every member pointer without a null check, so a new
// control has to be created before they are called.
GeneralSettingsDialog::GeneralSettingsDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent), m_container(container) {
    setObjectName("general_settings_dialog");
    auto root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 12);
    root->setSpacing(12);

    auto title = parts::titleRow(this, QStringLiteral("general_settings_title"));
    m_titleIcon = title.icon;
    m_title = title.title;
    m_closeIcon = new QToolButton(this);
    m_closeIcon->setObjectName("general_settings_close_icon");
    m_closeIcon->setAutoRaise(true);
    m_closeIcon->setFocusPolicy(Qt::StrongFocus);
    setClosesDialog(m_closeIcon);
    m_closeIcon->setIconSize(QSize(20, 20));
    connect(m_closeIcon, &QToolButton::clicked, this, &QDialog::reject);
    title.row->addWidget(m_closeIcon);
    root->addLayout(title.row);

    // Created without a parent and handed to `parts::scroller` further down, once its rows are in
    // place.
    auto content = new QWidget();
    content->setObjectName("general_settings_content");
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 10, 4);
    column->setSpacing(8);

    // Appearance: theme, density, the two layout switches.
    Section appearance = addSection(column, QStringLiteral("appearance"), QStringLiteral("palette"),
                                    &AppStrings::generalSectionAppearance);
    m_theme = selector(QStringLiteral("general_theme_selector"));
    // Items start with empty labels; the setter registered next fills them in on every
    // `retranslate()`, so a language change keeps the items and the selection.
    for (const ThemeEntry& e : kThemes)
        m_theme->addItem(QString(), QString::fromLatin1(e.value));
    m_texts << [this](const AppStrings& s) {
        for (int i = 0; i < int(std::size(kThemes)); ++i)
            m_theme->setItemText(i, (s.*kThemes[i].label)());
    };
    // `activated` fires only for a choice made by the user, so the `setCurrentIndex` call in
    // `refresh()` can't come back here as a choice.
    connect(m_theme, &QComboBox::activated, this, &GeneralSettingsDialog::chooseTheme);
    addRow(appearance, QStringLiteral("theme"), m_theme, false);

    m_density = new SegmentedControl(this);
    m_density->setObjectName("general_density_control");
    connect(m_density, &SegmentedControl::segmentTapped, this, [this](int value) {
        auto& settings = m_container.read(generalSettingsProvider);
        const auto density = static_cast<TaskDensity>(value);
        // Tapping the selected part keeps it: there is always exactly one density.
        if (settings.state().taskDensity == density) return;
        auto write = settings.setTaskDensity(density); // a failed write is reported by the store
        Q_UNUSED(write);
    });
    // The segments are replaced as a whole on each text change. Each carries its density as an
    // int, the same number that `segmentTapped` reports and `refresh()` selects by.
    m_texts << [this](const AppStrings& s) {
        m_density->setSegments({
            {s.generalDensityLoose(), int(TaskDensity::loose), QStringLiteral("general_density_loose")},
            {s.generalDensityStandard(), int(TaskDensity::standard),
             QStringLiteral("general_density_standard")},
            {s.generalDensityCompact(), int(TaskDensity::compact), QStringLiteral("general_density_compact")},
        });
    };
    addStackedRow(appearance, QStringLiteral("density"), m_density, true);

    m_capsule = addSwitchRow(appearance, QStringLiteral("workspace_switcher"));
    connect(m_capsule, &ToggleSwitch::clicked, this, [this](bool on) {
        auto write = m_container.read(generalSettingsProvider).setShowWorkspaceCapsule(on);
        Q_UNUSED(write);
    });
    m_immersive = addSwitchRow(appearance, QStringLiteral("immersive"));
    connect(m_immersive, &ToggleSwitch::clicked, this, [this](bool on) {
        auto write = m_container.read(generalSettingsProvider).setMobileImmersiveLayout(on);
        Q_UNUSED(write);
    });

    // Tasks: keep completed, sort order, new task position.
    Section tasks = addSection(column, QStringLiteral("tasks"), QStringLiteral("task_alt"),
                               &AppStrings::generalSectionTasks);
    m_keepCompleted = addSwitchRow(tasks, QStringLiteral("keep_completed"));
    connect(m_keepCompleted, &ToggleSwitch::clicked, this, [this](bool on) {
        auto write = m_container.read(generalSettingsProvider).setKeepCompletedTasks(on);
        Q_UNUSED(write);
    });
    // Labels are set by position and values are read from the item data, so the order of this loop
    // must match the indices 0 to 2 in the setter below.
    m_sortOrder = selector(QStringLiteral("general_sort_order_selector"));
    for (TodoSortOrder o : {TodoSortOrder::oldestFirst, TodoSortOrder::newestFirst, TodoSortOrder::manual})
        m_sortOrder->addItem(QString(), int(o));
    m_texts << [this](const AppStrings& s) {
        m_sortOrder->setItemText(0, s.generalSortOldestFirst());
        m_sortOrder->setItemText(1, s.generalSortNewestFirst());
        m_sortOrder->setItemText(2, s.generalSortManual());
    };
    connect(m_sortOrder, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return; // no choice reported: nothing changes
        // The enum value comes from the item's data rather than from its position, so the stored
        // order doesn't depend on how the list is arranged.
        const auto order = static_cast<TodoSortOrder>(m_sortOrder->itemData(index).toInt());
        auto write = m_container.read(generalSettingsProvider).setSortOrder(order);
        Q_UNUSED(write);
    });
    addStackedRow(tasks, QStringLiteral("sort_order"), m_sortOrder, false);
    m_newTaskPosition = selector(QStringLiteral("general_new_task_position_selector"));
    // As with the sort order, the position in this loop decides which label an item gets, and its
    // data decides what is stored.
    for (NewTaskPosition p : {NewTaskPosition::top, NewTaskPosition::bottom})
        m_newTaskPosition->addItem(QString(), int(p));
    m_texts << [this](const AppStrings& s) {
        m_newTaskPosition->setItemText(0, s.generalPositionTop());
        m_newTaskPosition->setItemText(1, s.generalPositionBottom());
    };
    connect(m_newTaskPosition, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        const auto position = static_cast<NewTaskPosition>(m_newTaskPosition->itemData(index).toInt());
        auto write = m_container.read(generalSettingsProvider).setNewTaskPosition(position);
        Q_UNUSED(write);
    });
    addStackedRow(tasks, QStringLiteral("new_task_position"), m_newTaskPosition, false);

    // Gestures: the swipe sensitivity in tenths.
    Section gestures = addSection(column, QStringLiteral("gestures"), QStringLiteral("swap_horiz"),
                                  &AppStrings::generalSectionGestures);
    // Holds the slider and its two end labels as one block. Adding it to the card's layout later
    // moves it from the dialog to the card.
    auto sensitivity = new QWidget(this);
    auto sensitivityColumn = new QVBoxLayout(sensitivity);
    sensitivityColumn->setContentsMargins(0, 0, 0, 0);
    sensitivityColumn->setSpacing(2);
    m_sensitivity = new QSlider(Qt::Horizontal, sensitivity);
    m_sensitivity->setObjectName("general_sensitivity_slider");
    m_sensitivity->setRange(0, kSensitivitySteps);
    m_sensitivity->setSingleStep(1);
    m_sensitivity->setPageStep(1);
    m_sensitivity->setFocusPolicy(Qt::StrongFocus);
    // Every step reached while dragging is stored at once.
    connect(m_sensitivity, &QSlider::valueChanged, this, [this](int step) {
        // `refresh()` moves the slider too. Without this check a stored 0.44 would set step 4 and
        // be written back at once as 0.4, though the user touched nothing.
        if (m_refreshing) return;
        // The divisor is a double on purpose: step 7 gives 0.7, where integer division would give
        // 0 for every step below 10.
        auto write =
            m_container.read(generalSettingsProvider).setSwipeSensitivity(step / double(kSensitivitySteps));
        Q_UNUSED(write);
    });
    sensitivityColumn->addWidget(m_sensitivity);
    auto ends = new QHBoxLayout();
    auto light = parts::text(sensitivity, QStringLiteral("general_sensitivity_light"), 12);
    auto heavy = parts::text(sensitivity, QStringLiteral("general_sensitivity_heavy"), 12);
    light->setProperty("kvColor", "onSurfaceVariant");
    heavy->setProperty("kvColor", "onSurfaceVariant");
    ends->addWidget(light);
    ends->addStretch(1);
    ends->addWidget(heavy);
    sensitivityColumn->addLayout(ends);
    m_texts << [light, heavy](const AppStrings& s) {
        light->setText(s.generalSwipeLight());
        heavy->setText(s.generalSwipeHeavy());
    };
    m_sensitivityBadge = parts::badge(this, QStringLiteral("general_sensitivity_badge"));
    addRow(gestures, QStringLiteral("sensitivity"), m_sensitivityBadge, true);
    // Added directly rather than through `addRow()`, so no divider comes between the slider and
    // the title it belongs to.
    gestures.rows->addWidget(sensitivity);

    // About: the version.
    Section about = addSection(column, QStringLiteral("about"), QStringLiteral("info_outline"),
                               &AppStrings::generalSectionAbout);
    m_versionBadge = parts::badge(this, QStringLiteral("general_version_badge"));
    addRow(about, QStringLiteral("version"), m_versionBadge, false);
    // Takes up spare height below the last card, so the cards stay together at the top.
    column->addStretch(1);

    m_scroll = parts::scroller(this, content, QStringLiteral("general_settings_scroll"));
    // Worked out once from the parent's window; resizing that window while the dialog is open
    // doesn't change it.
    m_scroll->setFixedWidth(contentWidth(parent));
    root->addWidget(m_scroll, 1);
    m_close = parts::addCloseButton(root, this, QStringLiteral("general_settings_close"));

    // Follow the values, the theme and the texts while open.
    Ref ref(container);
    // The three listeners share one handler because `refresh()` reads all three providers again,
    // whichever of them changed.
    ref.listen(generalSettingsProvider, this, [this] { refresh(); });
    ref.listen(themeProvider, this, [this] { refresh(); });
    ref.listen(stringsProvider, this, [this] { refresh(); });
    refresh();
    // Needs the finished lists of sections and dividers, since it styles only what they hold at
    // the time of the call.
    applyColors();

    parts::fitHeight(m_scroll, parent, 560);
}

QCoro::Task<> GeneralSettingsDialog::present(ProviderContainer& container, QWidget* parent) {
    auto* dialog = new GeneralSettingsDialog(container, parent);
    // A click on the dimmed window beside it closes it, as Escape and its close button do.
    setClosesOnClickBeside(dialog);
    co_await showModalDialog(dialog);
}

// Adds an icon and label header and an empty card to the end of the content. The returned
// `Section` is a copy of the one kept in `m_sections`, but both point to the same widgets, so rows
// added through either end up in the same card.
GeneralSettingsDialog::Section GeneralSettingsDialog::addSection(QVBoxLayout* content, const QString& key,
                                                                 const QString& iconName, Text label) {
    Section section;
    section.iconName = iconName;
    auto header = new QHBoxLayout();
    header->setContentsMargins(4, 8, 0, 0);
    header->setSpacing(6);
    // The layout's parent widget is the scrolled content, so header and card become its children
    // rather than the dialog's.
    section.icon = new QLabel(content->parentWidget());
    section.icon->setFixedSize(18, 18);
    section.label = parts::text(content->parentWidget(), "general_section_" + key, 13, QFont::DemiBold);
    section.label->setProperty("kvColor", "primary");
    header->addWidget(section.icon);
    header->addWidget(section.label, 1);
    content->addLayout(header);
    section.card = new QFrame(content->parentWidget());
    // This name is also the style sheet selector in `applyColors()`, so it must be unique among
    // the cards and valid as a selector.
    section.card->setObjectName("general_card_" + key);
    section.rows = new QVBoxLayout(section.card);
    section.rows->setContentsMargins(16, 4, 16, 8);
    section.rows->setSpacing(0);
    content->addWidget(section.card);
    // Copies the struct, so every field has to be set before this point for `applyColors()` to see
    // it.
    m_sections << section;
    // Captures the label pointer by itself because `section` is a local that is gone when the
    // setter runs.
    m_texts << [l = section.label, label](const AppStrings& s) { l->setText((s.*label)()); };
    return section;
}

namespace {
/// The title and hint texts of each row, by key.
struct RowTexts {
    const char* key;
    Text title;
    Text hint;
};
// Each key passed to `addRow()` needs an entry here, and a null hint marks a row without one. The
// `hasHint` argument should agree with it: true without a hint text would leave an empty label in
// the row.
constexpr RowTexts kRowTexts[] = {
    {"theme", &AppStrings::generalThemeAndAppearance, nullptr},
    {"density", &AppStrings::generalTaskDensity, &AppStrings::generalTaskDensityHint},
    {"workspace_switcher", &AppStrings::generalWorkspaceSwitcher, &AppStrings::generalWorkspaceSwitcherHint},
    {"immersive", &AppStrings::generalImmersiveMode, &AppStrings::generalImmersiveModeHint},
    {"keep_completed", &AppStrings::generalKeepCompleted, &AppStrings::generalKeepCompletedHint},
    {"sort_order", &AppStrings::generalSortOrder, nullptr},
    {"new_task_position", &AppStrings::generalNewTaskPosition, nullptr},
    {"sensitivity", &AppStrings::generalSwipeSensitivity, &AppStrings::generalSwipeSensitivityHint},
    {"version", &AppStrings::generalVersion, nullptr},
};
const RowTexts& rowTexts(const QString& key) {
    for (const RowTexts& r : kRowTexts)
        if (key == QLatin1String(r.key)) return r;
    // An unknown key is undefined behaviour rather than a reported error, so a new row's entry
    // must be added to the table before the row is.
    Q_UNREACHABLE();
}
} // namespace

// Puts title, optional hint and optional trailing control side by side in the card and registers
// the setter for their texts. The labels stay empty until the first `retranslate()`.
void GeneralSettingsDialog::addRow(Section& section, const QString& key, QWidget* trailing, bool hasHint) {
    QWidget* card = section.card;
    // Only a card's first row finds the layout empty, so dividers appear between rows and not
    // above the first.
    if (section.rows->count() > 0) {
        auto line = parts::divider(card);
        m_dividers << line;
        section.rows->addWidget(line);
    }
    auto row = new QWidget(card);
    row->setObjectName("general_row_" + key);
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(12);
    auto texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto title = parts::text(row, "general_row_" + key + "_title", 14, QFont::Medium);
    title->setWordWrap(true);
    texts->addWidget(title);
    QLabel* hint = nullptr;
    if (hasHint) {
        hint = parts::text(row, "general_row_" + key + "_hint", 12);
        hint->setWordWrap(true);
        hint->setProperty("kvColor", "onSurfaceVariant");
        m_hints << hint;
        texts->addWidget(hint);
    }
    layout->addLayout(texts, 1);
    // Null when called from `addStackedRow()`, which puts its control below the row instead.
    if (trailing) {
        trailing->setParent(row);
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
        // A drop-down list is named by its row's title, not by its value.
        if (qobject_cast<QComboBox*>(trailing)) title->setBuddy(trailing);
    }
    section.rows->addWidget(row);
    const RowTexts& t = rowTexts(key);
    // `t` is captured by value, and the buddy is looked up when the setter runs, not now. That
    // matters for stacked rows, whose title gets its buddy only after this method has returned.
    m_texts << [title, hint, t](const AppStrings& s) {
        // A title that names a control reads "&" as a shortcut mark: "Theme & Appearance" as written.
        title->setText(title->buddy() ? literalText((s.*t.title)()) : (s.*t.title)());
        if (hint && t.hint) hint->setText((s.*t.hint)());
    };
}

// Used for controls that take the card's full width. It builds an ordinary row without a trailing
// control, then adds `below` under it without a divider.
void GeneralSettingsDialog::addStackedRow(Section& section, const QString& key, QWidget* below,
                                          bool hasHint) {
    addRow(section, key, nullptr, hasHint);
    below->setParent(section.card);
    // `addRow()` doesn't return the title, so it is found again by the object name built from the
    // key; the two name patterns must stay the same.
    if (auto* title = section.card->findChild<QLabel*>("general_row_" + key + "_title"))
        title->setBuddy(below);
    section.rows->addWidget(below);
    // The card's layout has no spacing of its own, so this keeps the control clear of the next
    // divider.
    section.rows->addSpacing(12);
}

// The row always has a hint, so the key's entry in `kRowTexts` needs one. The caller connects the
// returned switch to its setting.
ToggleSwitch* GeneralSettingsDialog::addSwitchRow(Section& section, const QString& key) {
    auto toggle = new ToggleSwitch(section.card);
    toggle->setObjectName("general_" + key + "_switch");
    addRow(section, key, toggle, true);
    const RowTexts& t = rowTexts(key);
    // `addRow()` makes the title a buddy only for combo boxes, so the switch gets the title as its
    // accessible name here.
    m_texts << [toggle, t](const AppStrings& s) { toggle->setAccessibleName((s.*t.title)()); };
    return toggle;
}

QComboBox* GeneralSettingsDialog::selector(const QString& key) {
    auto combo = new QComboBox(this);
    wheelScrollsPage(combo);
    combo->setObjectName(key);
    // Labels arrive after creation and change with the language, so the width has to follow the
    // contents beyond the first show.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setMinimumHeight(36);
    setScaledFont(combo, 14);
    return combo;
}

// `applyColors()` sets style sheets on child widgets only. Setting one on the dialog itself there
// would raise another style change here and repeat without end.
void GeneralSettingsDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColors();
}

// Sets the fixed texts directly and runs every setter in `m_texts` for the rows and sections. It
// touches all the controls, so it can't run before the constructor has created them.
void GeneralSettingsDialog::retranslate(const AppStrings& s) {
    setWindowTitle(s.generalSettingsTitle());
    m_title->setText(s.generalSettingsTitle());
    m_closeIcon->setToolTip(s.close());
    m_closeIcon->setAccessibleName(s.close());
    m_close->setText(s.close());
    for (const auto& setText : std::as_const(m_texts))
        setText(s);
    m_theme->setAccessibleName(s.generalThemeAndAppearance());
    m_density->setAccessibleName(s.generalTaskDensity());
    m_sortOrder->setAccessibleName(s.generalSortOrder());
    m_newTaskPosition->setAccessibleName(s.generalNewTaskPosition());
    m_sensitivity->setAccessibleName(s.generalSwipeSensitivity());
    m_versionBadge->setText(s.appVersionLabel());
}

void GeneralSettingsDialog::refresh() {
    if (m_refreshing) return;
    // Serves two purposes: a nested call returns at once, and the slider's handler ignores the
    // value set below. An early return added before the flag is cleared would block later
    // refreshes and stop the slider from storing anything.
    m_refreshing = true;
    const AppStrings s = m_container.read(stringsProvider).value();
    // Comes before the values are set, because it also creates the density segments that
    // `setSelectedValue` then chooses from.
    retranslate(s);

    const ThemeNotifier& theme = m_container.read(themeProvider);
    int themeIndex = -1;
    // Automatic mode takes precedence over the theme's name, so the selector shows the "auto"
    // entry even while the state names a light or dark theme.
    const QString active = theme.isAuto() ? QStringLiteral("auto") : theme.state();
    for (int i = 0; i < int(std::size(kThemes)); ++i)
        if (active == QLatin1String(kThemes[i].value)) themeIndex = i;
    {
        const QSignalBlocker block(m_theme);
        // An index of -1 clears the selection, and only then does a combo box show its placeholder
        // text.
        m_theme->setCurrentIndex(themeIndex);
        // A theme without an entry (the store's themes) shows its name until an entry is chosen.
        m_theme->setPlaceholderText(themeIndex < 0 ? active : QString());
    }

    const GeneralSettings& g = m_container.read(generalSettingsProvider).state();
    m_density->setSelectedValue(int(g.taskDensity));
    // Set quietly while the dialog is built; a change seen is heard.
    setButtonChecked(m_capsule, g.showWorkspaceCapsule);
    setButtonChecked(m_immersive, g.mobileImmersiveLayout);
    setButtonChecked(m_keepCompleted, g.keepCompletedTasks);
    {
        const QSignalBlocker block(m_sortOrder);
        // `findData` gives -1 for a value without an item, which leaves the selector empty instead
        // of showing a wrong choice.
        m_sortOrder->setCurrentIndex(m_sortOrder->findData(int(g.sortOrder)));
    }
    {
        const QSignalBlocker block(m_newTaskPosition);
        m_newTaskPosition->setCurrentIndex(m_newTaskPosition->findData(int(g.newTaskPosition)));
    }
    // Rounds to the nearest step, so 0.68 puts the slider at 7, while the badge below is still
    // given the exact 0.68.
    m_sensitivity->setValue(int(std::lround(g.swipeSensitivity * kSensitivitySteps)));
    m_sensitivityBadge->setText(s.generalSwipePercent(g.swipeSensitivity));
    m_refreshing = false;
}

// Derives every colour from the current palette and can be repeated freely, as each call replaces
// the icons and styles of the one before.
void GeneralSettingsDialog::applyColors() {
    const QPalette pal = palette();
    const bool dark = windowIsDark(this);
    const QColor primary = pal.color(QPalette::Highlight);
    const QColor text = pal.color(QPalette::WindowText);
    parts::setIcon(m_titleIcon, QStringLiteral("tune"), primary, 24);
    m_closeIcon->setIcon(MaterialIcon::icon(QStringLiteral("close"), text, 20));
    // Item icons are pixmaps in a fixed colour, so they have to be made again when the text colour
    // changes.
    for (int i = 0; i < int(std::size(kThemes)); ++i)
        m_theme->setItemIcon(i, MaterialIcon::icon(QString::fromLatin1(kThemes[i].icon), text, 18));
    // A dark window gets a card tinted with 6 % of the text colour, a light one the palette's base
    // colour.
    const QColor cardFill = dark ? withOpacity(text, 0.06) : pal.color(QPalette::Base);
    const QColor cardEdge = withOpacity(text, dark ? 0.10 : 0.08);
    for (const Section& section : std::as_const(m_sections)) {
        parts::setIcon(section.icon, section.iconName, primary, 18);
        // The selector names this one card. A plain `QFrame` rule would also reach the labels and
        // dividers inside it, since `QLabel` is a `QFrame` too, and give them borders.
        section.card->setStyleSheet(
            QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 14px; }")
                .arg(section.card->objectName(), cssRgba(cardFill), cssRgba(cardEdge)));
    }
    for (QFrame* line : std::as_const(m_dividers))
        parts::styleDivider(line, withOpacity(text, 0.08));
    parts::styleBadge(m_sensitivityBadge, primary, withOpacity(primary, 0.12));
    parts::styleBadge(m_versionBadge, withOpacity(text, 0.7), withOpacity(text, 0.08));
}

// Turns the selector's index into a theme: index 0 returns to automatic mode, while 1 and 2 set
// "light" and "dark" by name.
void GeneralSettingsDialog::chooseTheme(int index) {
    if (index < 0 || index >= int(std::size(kThemes))) return; // no choice reported: nothing changes
    ThemeNotifier& theme = m_container.read(themeProvider);
    const QString value = QString::fromLatin1(kThemes[index].value);
    if (value == QLatin1String("auto"))
        theme.resetToAuto();
    else
        theme.setTheme(value);
    refresh(); // the published theme may be the same name while the automatic mode changed
}

} // namespace kv
