#include "dialogs.h"

#include "floating_controls.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <coroutine>
#include <memory>
#include <optional>

namespace kv {

namespace {

/// Waits for the end of a dialog: its first `finished`, or its destruction (answered as rejected).
/// A dialog may finish more than once (`close()` and then `reject()` from two handlers of one
/// dismissal); only the first end counts, and what it queued dies with the waiter, so nothing
/// reaches a waiter that has already moved on.
class DialogEnd {
public:
    explicit DialogEnd(QDialog* dialog) : m(std::make_shared<State>()) { m->dialog = dialog; }

    bool await_ready() const noexcept { return !m->dialog; }
    void await_suspend(std::coroutine_handle<> waiting) {
        State* state = m.get();
        state->waiting = waiting;
        QObject::connect(state->dialog, &QDialog::finished, &state->context,
                         [state](int result) { state->settle(result); });
        QObject::connect(state->dialog, &QObject::destroyed, &state->context,
                         [state] { state->settle(QDialog::Rejected); });
    }
    int await_resume() const noexcept { return m->result.value_or(QDialog::Rejected); }

private:
    struct State {
        QPointer<QDialog> dialog;
        QObject context; // receiver of the connections and of the queued resume
        std::coroutine_handle<> waiting;
        std::optional<int> result;

        void settle(int r) {
            if (result) return;
            result = r;
            // Resumed from the event loop, not from inside the dialog's own `done()`.
            QMetaObject::invokeMethod(
                &context, [waiting = waiting] { waiting.resume(); }, Qt::QueuedConnection);
        }
    };
    std::shared_ptr<State> m;
};

const char* const kFloatingControl = "kvFloatingControl";
const char* const kClosesOnClickBeside = "kvClosesOnClickBeside";
const char* const kClosesDialog = "kvClosesDialog";

/// A dialog never opens with the keyboard on a control that only closes it (a title row's ×, the
/// first control of many dialogs): the focus goes to the first control after it that takes Tab.
/// Otherwise the dialog opens as Qt opens it (on the control its builder chose, else on its
/// default button or its first control).
void openOnFirstField(QDialog* dialog) {
    const auto takesTab = [dialog](QWidget* w) {
        return dialog->isAncestorOf(w) && !w->focusProxy() &&
               (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisibleTo(dialog);
    };
    QWidget* start = dialog->focusWidget();
    if (!start)
        for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain())
            if (takesTab(w)) {
                start = w;
                break;
            }
    if (!start || !start->property(kClosesDialog).toBool()) return;
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain())
        if (w != dialog && takesTab(w) && !w->property(kClosesDialog).toBool()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

/// While a dialog is open over `window`, hands the keyboard back to the topmost dialog whenever
/// the window is activated (a window manager activates the window a click lands on, even one that
/// the dialog blocks, and typed keys would then go nowhere).
class KeyboardStaysInDialog : public QObject {
public:
    KeyboardStaysInDialog(QDialog* dialog, QWidget* window)
        : QObject(dialog), m_dialog(dialog), m_window(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::WindowActivate && m_dialog &&
            m_dialog->isVisible()) {
            QPointer<QDialog> dialog = m_dialog;
            QMetaObject::invokeMethod(
                this,
                [dialog] {
                    if (!dialog || !dialog->isVisible()) return;
                    QWidget* top = QApplication::activeModalWidget();
                    (top ? top : dialog.data())->activateWindow();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QDialog> m_dialog;
    QPointer<QWidget> m_window;
};

/// A dialog shown over `dialog`: a visible dialog window opened from it (or from one opened from
/// it), the innermost one when there are several; else the application's modal window when it is
/// another one. None when `dialog` is on top.
QWidget* openOver(QDialog* dialog) {
    const auto openedFrom = [dialog](const QWidget* w) {
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (p == dialog) return true;
        return false;
    };
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != dialog && w->isVisible() && qobject_cast<QDialog*>(w) && openedFrom(w) &&
            (!found || [&] {
                for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
                    if (p == found) return true;
                return false;
            }()))
            found = w;
    if (found) return found;
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != dialog ? modal : nullptr;
}

class DialogBarrier : public QWidget {
public:
    DialogBarrier(QWidget* window, double opacity) : QWidget(window), m_color(0, 0, 0) {
        m_color.setAlphaF(std::clamp(opacity, 0.0, 1.0));
        setGeometry(window->rect());
        // A press on the barrier is its own, never the start of a drag of what lies under it.
        setProperty("kvOwnsDrag", true);
        window->installEventFilter(this);
    }
    void setClosesDialog(QDialog* dialog) { m_closes = dialog; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }
    void mousePressEvent(QMouseEvent* event) override {
        // The barrier takes every click on the window it dims: nothing under it reacts.
        event->accept();
        if (!m_closes || !m_closes->isVisible()) return;
        // A window the dialog opened over itself (a question, a preview) answers first: the click
        // brings it forward and closes nothing.
        if (QWidget* over = openOver(m_closes)) {
            over->raise();
            over->activateWindow();
            return;
        }
        m_closes->reject();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

private:
    QColor m_color;
    QPointer<QDialog> m_closes;
};

/// Cuts a card shown inside its window to a rounded shape whenever it changes size. A mask needs
/// no compositor: the window behind shows at the corners.
class RoundedCorners : public QObject {
public:
    RoundedCorners(QWidget* card, qreal radius) : QObject(card), m_radius(radius) {
        card->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            auto* card = static_cast<QWidget*>(watched);
            QPainterPath path;
            path.addRoundedRect(QRectF(card->rect()), m_radius, m_radius);
            card->setMask(QRegion(path.toFillPolygon().toPolygon()));
        }
        return false;
    }

private:
    qreal m_radius;
};

constexpr qreal kCardRadius = 16;

/// A card has no title bar to name it: when none of its labels says its window title, a heading
/// saying it is put at the top of its column.
void addHeadingIfUntitled(QDialog* dialog) {
    const QString title = dialog->windowTitle().trimmed();
    auto* column = qobject_cast<QBoxLayout*>(dialog->layout());
    if (title.isEmpty() || !column || column->direction() != QBoxLayout::TopToBottom) return;
    const auto labels = dialog->findChildren<QLabel*>();
    if (std::any_of(labels.begin(), labels.end(), [&](const QLabel* l) { return l->text().trimmed() == title; }))
        return;
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialog_heading"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setProperty("kvTextStyle", "titleMedium");
    column->insertWidget(0, heading);
    QObject::connect(dialog, &QWidget::windowTitleChanged, heading,
                     [heading](const QString& text) { heading->setText(text.trimmed()); });
}

/// Whether `window` is already dimmed by a barrier of an open dialog.
bool hasBarrier(const QWidget* window) {
    const auto children = window->children();
    return std::any_of(children.begin(), children.end(), [](const QObject* child) {
        const auto* barrier = dynamic_cast<const DialogBarrier*>(child);
        return barrier && barrier->isVisible();
    });
}

/// A card's rounded corners want more room than a framed window's: a layout left at the style's
/// margins is given wider ones.
void padCard(QDialog* dialog) {
    constexpr int kCardPadding = 20;
    QLayout* layout = dialog->layout();
    if (!layout) return;
    const int standard = dialog->style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, dialog);
    const QMargins m = layout->contentsMargins();
    if (m.left() == standard && m.right() == standard && m.left() < kCardPadding)
        layout->setContentsMargins(kCardPadding, std::max(m.top(), kCardPadding - 4), kCardPadding,
                                   std::max(m.bottom(), kCardPadding - 4));
}

/// Keeps the top-level `dialog` inside `window`, `kCardMargin` pixels clear of its edges where it
/// fits: no larger than that room (as far as its minimum size allows; a narrower card that wraps
/// its text grows taller) and centred over the window.
void placeInside(QDialog* dialog, const QWidget* window) {
    constexpr int kCardMargin = 16;
    const QSize room = window->size() - QSize(2 * kCardMargin, 2 * kCardMargin);
    // Never past the window: a card whose content asks for more room than the window has gets
    // the window's room (what does not fit is cut, not put out of reach beyond the window).
    if (!room.isEmpty() && (dialog->minimumWidth() > room.width() || dialog->minimumHeight() > room.height()))
        dialog->setMinimumSize(dialog->minimumSize().boundedTo(room));
    QSize size = dialog->size().boundedTo(room).expandedTo(dialog->minimumSize());
    // As high as its wrapped lines need at that width: the size it was given may have been worked
    // out before the text size reached its fonts.
    if (dialog->hasHeightForWidth())
        size.setHeight(std::max(size.height(), std::min(room.height(), dialog->heightForWidth(size.width()))));
    if (size != dialog->size()) dialog->resize(size);
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    dialog->move(origin.x() + std::max(0, (window->width() - size.width()) / 2),
                 origin.y() + std::max(0, (window->height() - size.height()) / 2));
}

} // namespace

QWidget* showDialogBarrier(QWidget* window, const QString& name, double opacity) {
    auto* barrier = new DialogBarrier(window, opacity);
    barrier->setObjectName(name);
    barrier->setProperty(kDialogBarrierProperty, true);
    barrier->show();
    barrier->raise();
    return barrier;
}

void setClosesOnClickBeside(QDialog* dialog) {
    dialog->setProperty(kClosesOnClickBeside, true);
}

void closeOnBarrierClick(QWidget* barrier, QDialog* dialog) {
    if (auto* b = dynamic_cast<DialogBarrier*>(barrier)) b->setClosesDialog(dialog);
}

void setFloatingControl(QWidget* widget) {
    widget->setProperty(kFloatingControl, true);
    detail::watchFloatingControl(widget);
}

QRect dialogArea(const QWidget* window, int left, int right, int gap) {
    QRect area = window->rect();
    // A lasting notice along the window's top stays in sight.
    if (const int top = coverableTop(window, gap); top > 0) area.setTop(top);
    const auto controls = window->findChildren<QWidget*>();
    for (const QWidget* w : controls) {
        if (!w->property(kFloatingControl).toBool() || !w->isVisibleTo(window)) continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        if (r.right() < left || r.left() > right || r.isEmpty()) continue;
        area.setBottom(std::min(area.bottom(), r.top() - gap - 1));
    }
    if (area.height() < 0) area.setHeight(0);
    return area;
}

void keepClearOfFloatingControls(QWidget* dialog) {
    QWidget* parent = dialog->parentWidget();
    if (!parent || !dialog->isWindow()) return;
    QWidget* window = parent->window();
    const QRect frame = dialog->frameGeometry();
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    const QRect area =
        dialogArea(window, frame.left() - origin.x(), frame.right() - origin.x()).translated(origin);
    // A dialog that covers the whole window is left alone, unless a lasting notice must show.
    if (frame.height() >= window->height() && area.top() == origin.y()) return;
    if (frame.bottom() <= area.bottom() && frame.top() >= area.top()) return;
    const int frameExtra = frame.height() - dialog->height();
    int height = dialog->height();
    if (frame.height() > area.height())
        height = std::max(dialog->minimumSizeHint().height(), area.height() - frameExtra);
    if (height != dialog->height()) dialog->resize(dialog->width(), height);
    int top = std::min(frame.top(), area.bottom() + 1 - (height + frameExtra));
    top = std::max(area.top(), top);
    dialog->move(frame.left(), top);
}

QCoro::Task<int> showModalDialog(QDialog* dialog) {
    QPointer<QDialog> guard = dialog;
    QPointer<QWidget> window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    // A dialog that comes with a frame is shown as a card inside its window: no title bar of the
    // window manager, rounded corners, over a barrier that dims the window. (One that is already
    // frameless shapes, places and dims itself.)
    QPointer<QWidget> barrier;
    const bool card = window && !(dialog->windowFlags() & Qt::FramelessWindowHint);
    if (window) new KeyboardStaysInDialog(dialog, window);
    if (card) {
        dialog->setWindowFlag(Qt::FramelessWindowHint);
        new RoundedCorners(dialog, kCardRadius);
        addHeadingIfUntitled(dialog);
        padCard(dialog);
        if (!hasBarrier(window)) barrier = showDialogBarrier(window, QStringLiteral("dialog_barrier"));
    }
    openOnFirstField(dialog);
    if (barrier && dialog->property(kClosesOnClickBeside).toBool()) {
        // The barrier takes the click beside the dialog and closes it; the window must not be
        // blocked for the click to reach the barrier, which keeps everything under it from input.
        closeOnBarrierClick(barrier, dialog);
        dialog->setWindowModality(Qt::NonModal);
        dialog->show();
    } else {
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
    }
    // The dialog asks for the keyboard itself when its window has it: where no window manager
    // hands it over (and for a dialog that leaves the window unblocked, not even the system does),
    // Tab and Space would go on acting on the window behind it.
    if (window && window->isActiveWindow()) dialog->activateWindow();
    // The focus is drawn as keyboard focus is, so the person sees where typing or Space goes (set
    // once shown: showing a window clears it).
    dialog->setAttribute(Qt::WA_KeyboardFocusChange);
    if (card) placeInside(dialog, window);
    keepClearOfFloatingControls(dialog);
    const int result = co_await DialogEnd(dialog);
    if (guard) guard->deleteLater();
    delete barrier.data();
    // A window manager hands the keyboard back to the window the dialog stood over; without one
    // (or while it has not yet) no window is active and the keys typed next go nowhere. The window
    // is asked for here, and takes the keyboard back where it was.
    // (Qt may already count the window active while the system still holds the dialog's window
    // as the one with the keyboard, and takes it away with that window: it is asked for all the
    // same. A window opened meanwhile, another dialog, keeps it.)
    if (QWidget* active = QApplication::activeWindow();
        window && window->isVisible() && (!active || !active->isVisible() || active == window))
        window->activateWindow();
    co_return result;
}

void setClosesDialog(QWidget* control) {
    control->setProperty(kClosesDialog, true);
}

QCoro::Task<bool> showConfirmDialog(QWidget* parent, ConfirmOptions o) {
    auto dlg = new QDialog(parent);
    dlg->setObjectName("confirm_dialog");
    dlg->setWindowTitle(o.title);
    // A card of a readable measure, whatever the length of the question.
    dlg->setMaximumWidth(440);
    auto lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(24, 20, 24, 16);
    lay->setSpacing(12);
    auto title = new QLabel(o.title, dlg);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    // The application's type scale sizes it (and follows the text scale).
    title->setProperty("kvTextStyle", "titleMedium");
    auto msg = new QLabel(o.message, dlg);
    msg->setTextFormat(Qt::PlainText);
    msg->setWordWrap(true);
    lay->addWidget(title);
    lay->addWidget(msg);
    // Cancel first, then the answer, whatever order the desktop's button boxes use.
    auto box = new QHBoxLayout;
    box->addStretch(1);
    auto cancel = new QPushButton(o.cancelText, dlg);
    cancel->setObjectName("confirm_dialog_cancel");
    auto ok = new QPushButton(o.confirmText, dlg);
    ok->setObjectName("confirm_dialog_confirm");
    box->addWidget(cancel);
    box->addWidget(ok);
    if (o.destructive) {
        ok->setStyleSheet(QStringLiteral("color:%1;font-weight:600;")
                              .arg(ok->palette().color(QPalette::BrightText).name()));
        // A destructive question never answers yes to a stray Enter: Cancel is the default
        // button and holds the focus; the person reaches the red button with Tab or the mouse.
        ok->setAutoDefault(false);
        cancel->setDefault(true);
        cancel->setFocus();
    } else {
        ok->setDefault(true);
    }
    QObject::connect(ok, &QPushButton::clicked, dlg, [dlg, confirmed = std::move(o.onConfirm)] {
        if (confirmed) confirmed();
        dlg->accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    lay->addLayout(box);
    if (o.closesOnClickBeside) setClosesOnClickBeside(dlg);
    const int r = co_await showModalDialog(dlg);
    co_return r == QDialog::Accepted;
}

} // namespace kv
