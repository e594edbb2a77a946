/*
 * Draws the two-way tab switch from a pair of checkable tool buttons, with m_tab holding which one
 * is chosen. A click records the new tab, restyles and emits tabChosen, while setState() lets the
 * owner push in the tab and the counts without a signal. Colours are worked out from the window's
 * palette and written into a style sheet, so a theme change has to be caught by event() and
 * changeEvent(), which both end in restyle(). queueRestyle() folds a burst of such events into one
 * pass on a later turn.
 */
#include "recycle_bin_switch.h"

#include "platform/haptics.h"
#include "plugins/system_nav/nav_tile.h"
#include "plugins/todo_list/task_row_delegate.h"
#include "widgets/accessible_roles.h"
#include "widgets/application_style_sheet.h"
#include "widgets/scaled_font.h"
#include "widgets/single_choice_keys.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

namespace kv {

RecycleBinSwitch::RecycleBinSwitch(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("todolist_trash_switch"));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(3, 3, 3, 3);
    lay->setSpacing(3);
    m_tasks = new QToolButton(this);
    m_tasks->setObjectName(QStringLiteral("todolist_trash_tab_tasks"));
    m_lists = new QToolButton(this);
    m_lists->setObjectName(QStringLiteral("todolist_trash_tab_lists"));
    // Each click handler captures this counter by value, so the tasks button keeps 0 and the lists
    // button keeps 1, the same numbers m_tab and tabChosen use.
    int index = 0;
    for (QToolButton* b : {m_tasks, m_lists}) {
        b->setCheckable(true);
        b->setAutoExclusive(false);
        // The two tabs are one choice: radio buttons to a reader, the shown one checked.
        setAccessibleRole(b, int(QAccessible::RadioButton));
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setMinimumHeight(30);
        b->installEventFilter(this);
        lay->addWidget(b, 1);
        connect(b, &QToolButton::clicked, this, [this, index] {
            Haptics::selectionClick(this);
            // Qt has already flipped the pressed button's checked state when clicked arrives.
            // Pressing the shown tab would leave neither checked, so both states are set again
            // from the index.
            m_tasks->setChecked(index == 0);
            m_lists->setChecked(index == 1);
            if (index != m_tab) {
                m_tab = index;
                restyle();
                emit tabChosen(index);
            }
        });
        ++index;
    }
    // The two tabs are one Tab stop, the shown tab; the arrows show the other.
    makeSingleChoice(QList<QAbstractButton*>{m_tasks, m_lists});
    restyle();
}

// setChecked() and setText() do not raise clicked, so the owner can call this while it answers
// tabChosen without starting a loop.
void RecycleBinSwitch::setState(int tab, int taskCount, int listCount, const AppStrings& strings) {
    m_tab = tab;
    m_tasks->setText(strings.trashTasksTab(taskCount));
    m_lists->setText(strings.trashListsTab(listCount));
    m_tasks->setChecked(tab == 0);
    m_lists->setChecked(tab == 1);
    restyle();
}

// Return and Enter press the focused tab through click(), the same path as the mouse, and go no
// further. The cast holds because the filter is installed on the two tool buttons alone.
bool RecycleBinSwitch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            static_cast<QToolButton*>(watched)->click();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

bool RecycleBinSwitch::event(QEvent* event) {
    const bool handled = QFrame::event(event);
    // A theme switch: this switch keeps a sheet of its own, so the new palette does not always
    // reach it as its own change; the application's change always comes.
    if (event->type() == QEvent::ApplicationPaletteChange) queueRestyle();
    return handled;
}

void RecycleBinSwitch::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) queueRestyle();
}

void RecycleBinSwitch::queueRestyle() {
    if (m_restyleQueued) return;
    m_restyleQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before restyle(), so that a change event set off by the new sheet can queue one
        // more pass.
        m_restyleQueued = false;
        restyle();
    });
}

void RecycleBinSwitch::restyle() {
    // Colours come from the window (the theme): neither this widget's own sheet nor the list
    // view's transparent background may feed back.
    const QPalette pal = window()->palette();
    // Lightness runs from 0 to 255: a window colour of #1C1C1E has 29 and counts as dark, white
    // has 255 and counts as light.
    const bool dark = pal.color(QPalette::Window).lightness() < 128;
    QColor track = pal.color(QPalette::Text);
    track.setAlphaF(dark ? 0.10 : 0.06);
    const QColor raised = pal.color(QPalette::Base);
    const QColor text = pal.color(QPalette::Text);
    const QColor hint = pal.color(QPalette::PlaceholderText);
    // The track is written with HexArgb because a plain name() would drop its alpha and paint it
    // solid. A new sheet brings a StyleChange and so another queued pass, which builds the same
    // string while the palette stays the same.
    setStyleSheetIfChanged(
        this, QStringLiteral("QFrame#todolist_trash_switch{background:%1;border-radius:10px;margin:0 %2px;}"
                             "QToolButton{border:2px solid transparent;border-radius:8px;color:%3;"
                             "background:transparent;}"
                             "QToolButton:checked{background:%4;color:%5;}"
                             "QToolButton:focus{border-color:%6;}")
                  .arg(track.name(QColor::HexArgb))
                  .arg(kCardMargin)
                  .arg(hint.name(), raised.name(), text.name(), pal.color(QPalette::Highlight).name()));
    setScaledFont(m_tasks, 13, m_tab == 0 ? QFont::Bold : QFont::Normal);
    setScaledFont(m_lists, 13, m_tab == 1 ? QFont::Bold : QFont::Normal);
}

} // namespace kv
