/*
 * Turns a set of widgets into one keyboard choice through an event filter installed on each
 * option. An arrow key moves the focus to the next usable option and chooses it, by callback or by
 * click. Whenever a choice, a mark or visibility changes, `updateStop` works out again which
 * single option Tab may reach. The options are held as `QPointer`s, so one destroyed early reads
 * as null and is passed over.
 */
#include "single_choice_keys.h"

#include "widgets/accessible_roles.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace kv {

namespace {

/// The property that marks the chosen one of options that are not checkable (they draw their
/// choice themselves and tell a reader through it).
constexpr const char* kChosenProperty = "kvAccessibleChecked";

class SingleChoiceKeys : public QObject {
public:
    SingleChoiceKeys(const QList<QWidget*>& options, ChooseOption choose, QObject* owner)
        : QObject(owner), m_choose(choose) {
        for (QWidget* w : options) {
            m_options << w;
            w->installEventFilter(this);
            setAccessibleRole(w, int(QAccessible::RadioButton));
            // An option is no action: in a dialog, Enter on it is the dialog's main action (a push
            // button there would otherwise take Enter for itself, and become the default on focus).
            if (auto* push = qobject_cast<QPushButton*>(w)) push->setAutoDefault(false);
            if (auto* button = qobject_cast<QAbstractButton*>(w))
                connect(button, &QAbstractButton::toggled, this, [this] { updateStop(); });
        }
        updateStop();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) updateStop();
        if (event->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kChosenProperty)
            updateStop();
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys may carry the keypad modifier, so that one is let through; with Ctrl, Shift
        // or Alt the key is left to the option.
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        int step = 0;
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            step = -1;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            step = 1;
            break;
        default:
            return false;
        }
        const int from = indexOf(watched);
        if (from < 0) return false;
        const int count = int(m_options.size());
        for (int i = 1; i < count; ++i) {
            // Adding `count` keeps the index positive, as `%` can give a negative result: from 0
            // with step -1 and three options, -1 becomes 2, the last one. Options that are gone,
            // hidden or disabled are stepped over.
            QWidget* next = m_options[((from + step * i) % count + count) % count];
            if (!next || !next->isVisibleTo(next->window()) || !next->isEnabled()) continue;
            next->setFocusPolicy(Qt::StrongFocus);
            next->setFocus(Qt::OtherFocusReason);
            if (m_choose)
                m_choose(next);
            else if (auto* button = qobject_cast<QAbstractButton*>(next))
                button->click();
            // The choice may have been turned down by the owner, so the Tab stop is taken from the
            // actual state and not assumed to be `next`.
            updateStop();
            return true;
        }
        // With no other usable option the key is still consumed, so it does not go on to move the
        // focus elsewhere.
        return true;
    }

private:
    int indexOf(QObject* o) const {
        for (int i = 0; i < m_options.size(); ++i)
            if (m_options[i] == o) return i;
        return -1;
    }

    static bool isChosen(QWidget* w) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        return (button && button->isChecked()) || w->property(kChosenProperty).toBool();
    }

    /// One Tab stop: the chosen option, else the one with the keyboard, else the first shown.
    void updateStop() {
        QWidget* stop = nullptr;
        // If several options are marked chosen, the last one wins.
        for (QWidget* w : std::as_const(m_options))
            if (w && isChosen(w)) stop = w;
        if (!stop)
            for (QWidget* w : std::as_const(m_options))
                if (w && w->hasFocus()) stop = w;
        // `isHidden` is false for an option whose window is merely not shown yet, so a stop is
        // found already while a dialog is being built.
        if (!stop)
            for (QWidget* w : std::as_const(m_options))
                if (w && !w->isHidden()) {
                    stop = w;
                    break;
                }
        // The others keep click focus: the mouse can still focus them while Tab passes them by.
        for (QWidget* w : std::as_const(m_options))
            if (w) w->setFocusPolicy(w == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }

    QList<QPointer<QWidget>> m_options;
    ChooseOption m_choose = nullptr;
};

} // namespace

QObject* makeSingleChoice(const QList<QAbstractButton*>& buttons) {
    return makeSingleChoice(QList<QWidget*>(buttons.cbegin(), buttons.cend()), nullptr);
}

QObject* makeSingleChoice(const QList<QWidget*>& options, ChooseOption choose) {
    if (options.isEmpty()) return nullptr;
    // The first option owns the group, so the filter ends with it even if the other options live
    // on.
    return new SingleChoiceKeys(options, choose, options.first());
}

} // namespace kv
