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

class SingleChoiceKeys : public QObject {
public:
    SingleChoiceKeys(const QList<QAbstractButton*>& buttons, QObject* owner) : QObject(owner) {
        for (QAbstractButton* b : buttons) {
            m_buttons << b;
            b->installEventFilter(this);
            setAccessibleRole(b, int(QAccessible::RadioButton));
            // An option is no action: in a dialog, Enter on it is the dialog's main action (a push
            // button there would otherwise take Enter for itself, and become the default on focus).
            if (auto* push = qobject_cast<QPushButton*>(b)) push->setAutoDefault(false);
            connect(b, &QAbstractButton::toggled, this, [this] { updateStop(); });
        }
        updateStop();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) updateStop();
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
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
        const int count = int(m_buttons.size());
        for (int i = 1; i < count; ++i) {
            QAbstractButton* next = m_buttons[((from + step * i) % count + count) % count];
            if (!next || !next->isVisibleTo(next->window()) || !next->isEnabled()) continue;
            next->setFocusPolicy(Qt::StrongFocus);
            next->setFocus(Qt::OtherFocusReason);
            next->click();
            updateStop();
            return true;
        }
        return true;
    }

private:
    int indexOf(QObject* o) const {
        for (int i = 0; i < m_buttons.size(); ++i)
            if (m_buttons[i] == o) return i;
        return -1;
    }

    /// One Tab stop: the checked button, else the one with the keyboard, else the first shown.
    void updateStop() {
        QAbstractButton* stop = nullptr;
        for (QAbstractButton* b : std::as_const(m_buttons))
            if (b && b->isChecked()) stop = b;
        if (!stop)
            for (QAbstractButton* b : std::as_const(m_buttons))
                if (b && b->hasFocus()) stop = b;
        if (!stop)
            for (QAbstractButton* b : std::as_const(m_buttons))
                if (b && !b->isHidden()) {
                    stop = b;
                    break;
                }
        for (QAbstractButton* b : std::as_const(m_buttons))
            if (b) b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }

    QList<QPointer<QAbstractButton>> m_buttons;
};

} // namespace

QObject* makeSingleChoice(const QList<QAbstractButton*>& buttons) {
    if (buttons.isEmpty()) return nullptr;
    return new SingleChoiceKeys(buttons, buttons.first());
}

} // namespace kv
