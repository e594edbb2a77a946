#include "scaffold_messenger.h"

#include "bar_clearance.h"

#include "bottom_sheet.h"
#include "dialogs.h"
#include "time_scale.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <optional>

namespace kv {

GlobalKey<ScaffoldMessenger> rootScaffoldMessengerKey;

namespace {

const char* const kSnackBarProperty = "kvSnackBar";

/// The widgets bars keep clear of (`keepClearOfBars`); those deleted drop out.
QList<QPointer<QWidget>>& keptClearWidgets() {
    static QList<QPointer<QWidget>> widgets;
    return widgets;
}

/// The space kept between a bar and what it stands clear of.
constexpr int kClearance = 8;

/// Per messenger, the dialog that had no room for its current bar: the bar floats on the window
/// under that dialog, clear of it.
QHash<const QObject*, QPointer<QWidget>>& outsides() {
    static QHash<const QObject*, QPointer<QWidget>> map;
    return map;
}
QWidget* outsideOf(const ScaffoldMessenger* m) {
    return outsides().value(m);
}
void setOutside(const ScaffoldMessenger* m, QWidget* dialog) {
    if (dialog)
        outsides().insert(m, dialog);
    else
        outsides().remove(m);
}

/// Whether `w` is a control a person uses: a button, a field, a choice, a slider (not a scroll
/// bar). A text view that only shows text is not one.
bool isControl(const QWidget* w) {
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
        qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w))
        return true;
    if (auto* edit = qobject_cast<const QTextEdit*>(w)) return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(w)) return !edit->isReadOnly();
    return qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w);
}

/// The part of `w` that shows in `cover` (in its coordinates): clipped by every widget above it,
/// a scroll area's viewport among them.
QRect shownPart(const QWidget* w, const QWidget* cover) {
    QRect rect(w->mapTo(cover, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != cover; p = p->parentWidget())
        rect &= QRect(p->mapTo(cover, QPoint(0, 0)), p->size());
    return rect & cover->rect();
}

/// Of the field holding the keyboard, the part a bar must leave clear: the whole field, or for a
/// tall text field the lines around its caret.
QRect focusedPart(const QWidget* field, const QWidget* cover) {
    QRect caret;
    if (auto* edit = qobject_cast<const QTextEdit*>(field))
        caret = edit->cursorRect().translated(edit->viewport()->mapTo(field, QPoint(0, 0)));
    else if (auto* edit = qobject_cast<const QPlainTextEdit*>(field))
        caret = edit->cursorRect().translated(edit->viewport()->mapTo(field, QPoint(0, 0)));
    if (!caret.isValid() || field->height() <= cover->height() / 3) return shownPart(field, cover);
    const int line = std::max(caret.height(), 16);
    const QRect band(QPoint(0, caret.top() - line), QPoint(field->width() - 1, caret.bottom() + line));
    return QRect(field->mapTo(cover, band.topLeft()), band.size()) & shownPart(field, cover);
}

/// The rectangles of `cover` (in its coordinates) that the bar of `m` must not cover: the
/// controls of the dialog it is in, or of the bottom sheets over the window it is on (of one in a
/// scroll area, the part it shows), the field holding the keyboard wherever it is, the widgets
/// marked with `keepClearOfBars`, and the dialog it did not fit in.
QList<QRect> keptClear(const ScaffoldMessenger* m, QWidget* cover) {
    QList<QRect> rects;
    if (!cover) return rects;
    const auto rectOf = [cover](const QWidget* w) { return QRect(w->mapTo(cover, QPoint(0, 0)), w->size()); };
    const auto usable = [m, cover](const QWidget* w) {
        return w->isVisible() && w->window() == cover->window() && cover->isAncestorOf(w) && !m->isAncestorOf(w);
    };
    QList<QWidget*> scopes;
    if (qobject_cast<QDialog*>(cover)) scopes << cover;
    for (QObject* child : cover->children()) {
        auto* sheet = qobject_cast<BottomSheet*>(child);
        if (sheet && sheet->isVisible()) scopes << sheet;
    }
    for (QWidget* scope : std::as_const(scopes)) {
        const QList<QWidget*> widgets = scope->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            if (!isControl(w) || !usable(w)) continue;
            if (const QRect shown = shownPart(w, cover); !shown.isEmpty()) rects << shown;
        }
    }
    if (QWidget* field = QApplication::focusWidget(); field && isControl(field) && usable(field))
        if (const QRect shown = focusedPart(field, cover); !shown.isEmpty()) rects << shown;
    for (const QPointer<QWidget>& w : std::as_const(keptClearWidgets()))
        if (w && usable(w)) rects << rectOf(w);
    QWidget* outside = outsideOf(m);
    if (outside && outside != cover && outside->isVisible())
        rects << QRect(cover->mapFromGlobal(outside->frameGeometry().topLeft()), outside->frameGeometry().size());
    return rects;
}

/// Where a bar of `size` stands in `cover` clear of what it must not cover, or none when there is
/// no such place: its usual place at the bottom, or the lowest place above that clears what is in
/// the way (right above or below each thing kept clear); beside a dialog it did not fit in, right
/// above that dialog, where its text begins.
std::optional<QPoint> clearSpot(const ScaffoldMessenger* m, QWidget* cover, QSize size) {
    if (!cover) return std::nullopt;
    QList<QRect> obstacles = keptClear(m, cover);
    for (QRect& r : obstacles) r.adjust(-kClearance, -kClearance, kClearance, kClearance);
    const int x = (cover->width() - size.width()) / 2;
    const auto clear = [&obstacles](const QRect& at) {
        for (const QRect& r : std::as_const(obstacles))
            if (r.intersects(at)) return false;
        return true;
    };
    QWidget* outside = outsideOf(m);
    if (outside && outside != cover && outside->isVisible()) {
        const QRect dialog(cover->mapFromGlobal(outside->frameGeometry().topLeft()), outside->frameGeometry().size());
        const QRect above(QPoint(x, dialog.top() - kClearance - size.height()), size);
        if (above.top() >= kClearance && clear(above)) return above.topLeft();
    }
    const int usual = cover->height() - size.height() - 24;
    QList<int> tops{usual};
    for (const QRect& r : std::as_const(obstacles))
        tops << r.top() - size.height() << r.bottom() + 1;
    std::sort(tops.begin(), tops.end(), std::greater<int>());
    for (const int y : std::as_const(tops))
        if (y <= usual && y >= kClearance && clear(QRect(QPoint(x, y), size))) return QPoint(x, y);
    return std::nullopt;
}

/// With no clear place in `cover`, the place for a bar of `size` that covers the least of what
/// it must leave clear (the usual place at the bottom when all are as bad).
QPoint leastCovering(const ScaffoldMessenger* m, QWidget* cover, QSize size) {
    const QList<QRect> obstacles = keptClear(m, cover);
    const int x = (cover->width() - size.width()) / 2;
    const int usual = cover->height() - size.height() - 24;
    QList<int> tops{usual};
    for (const QRect& r : obstacles)
        tops << r.top() - kClearance - size.height() << r.bottom() + 1 + kClearance;
    const auto covered = [&](int y) {
        const QRect at(QPoint(x, y), size);
        qint64 area = 0;
        for (const QRect& r : obstacles) {
            const QRect both = r & at;
            area += qint64(both.width()) * both.height();
        }
        return area;
    };
    int best = usual;
    qint64 bestArea = covered(usual);
    for (const int y : std::as_const(tops)) {
        if (y < kClearance || y > usual) continue;
        if (const qint64 area = covered(y); area < bestArea) {
            best = y;
            bestArea = area;
        }
    }
    return QPoint(x, best);
}

/// `text` with break hints (zero-width spaces) inside each word wider than `room`, so that a long
/// file name wraps instead of running past the bar's edge: after its dots, dashes, underscores and
/// slashes, and between any two of its letters where a part between those is still too wide.
QString breakableText(const QString& text, const QFontMetrics& metrics, int room) {
    constexpr QChar kHint(0x200B);
    const auto fits = [&](const QString& part) { return metrics.horizontalAdvance(part) <= room; };
    QString out;
    out.reserve(text.size() + 16);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i].isSpace()) {
            out += text[i++];
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const QString word = text.mid(i, end - i);
        i = end;
        if (fits(word)) {
            out += word;
            continue;
        }
        QString part;
        const auto flush = [&] {
            if (fits(part)) {
                out += part;
            } else {
                for (qsizetype k = 0; k < part.size(); ++k) {
                    out += part[k];
                    // Not inside a surrogate pair.
                    if (k + 1 < part.size() && !part[k].isHighSurrogate()) out += kHint;
                }
            }
            part.clear();
        };
        for (const QChar ch : word) {
            part += ch;
            if (ch == u'.' || ch == u'-' || ch == u'_' || ch == u'/' || ch == u'\\') {
                flush();
                out += kHint;
            }
        }
        flush();
    }
    return out;
}

/// A bar is an alert for a screen reader: it reads the bar's text once each time a bar is shown.
QAccessibleInterface* snackBarAccessible(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType() || !object->property(kSnackBarProperty).toBool()) return nullptr;
    if (className != QLatin1String(object->metaObject()->className())) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
}

} // namespace

namespace {

/// While alive, the bar moving to another cover (into a dialog opened over the window, back out
/// when it closes) is not told to a reader again: taken to another parent, the messenger and its
/// bar are hidden and shown anew, and a bar shown is an alert a reader hears, although it was heard
/// as it appeared. Only the hiding and showing of the messenger's own widgets is left out.
class QuietMove {
public:
    QuietMove(const QWidget* messenger, bool heard) {
        if (!heard || !QAccessible::isActive()) return;
        m_on = true;
        if (s_depth++ == 0) {
            s_messenger = messenger;
            s_passOn = QAccessible::installUpdateHandler(&QuietMove::filter);
        }
    }
    ~QuietMove() {
        if (!m_on) return;
        if (--s_depth == 0) {
            QAccessible::installUpdateHandler(s_passOn);
            s_messenger = nullptr;
        }
    }
    QuietMove(const QuietMove&) = delete;
    QuietMove& operator=(const QuietMove&) = delete;

private:
    static void filter(QAccessibleEvent* event) {
        const QAccessible::Event type = event->type();
        if (type == QAccessible::ObjectShow || type == QAccessible::ObjectHide) {
            const QObject* o = event->object();
            if (o && s_messenger && (o == s_messenger ||
                                     (o->isWidgetType() && s_messenger->isAncestorOf(static_cast<const QWidget*>(o)))))
                return;
        }
        // Everything else goes where it would have gone.
        QAccessible::installUpdateHandler(s_passOn);
        QAccessible::updateAccessibility(event);
        QAccessible::installUpdateHandler(&QuietMove::filter);
    }
    bool m_on = false;
    static inline int s_depth = 0;
    static inline const QWidget* s_messenger = nullptr;
    static inline QAccessible::UpdateHandler s_passOn = nullptr;
};

} // namespace

ScaffoldMessenger::ScaffoldMessenger(QWidget* host, const TimeScale* timeScale)
    : QWidget(host), m_host(host), m_timeScale(timeScale) {
    setObjectName("scaffold_messenger");
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAttribute(Qt::WA_NoSystemBackground);
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(snackBarAccessible);
        return true;
    }();
    (void)factoryInstalled;
    m_bar = new QWidget(this);
    m_bar->setObjectName("snack_bar");
    m_bar->setProperty(kSnackBarProperty, true);
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(
        "#snack_bar{background:#323232;border-radius:8px;} #snack_bar QLabel{color:white;}"
        "#snack_bar QPushButton{color:#8AB4F8;background:transparent;border:none;font-weight:600;}");
    auto lay = new QHBoxLayout(m_bar);
    lay->setContentsMargins(16, 10, 8, 10);
    lay->setSpacing(12);
    m_icon = new QLabel(m_bar);
    m_icon->setObjectName("snack_bar_icon");
    m_icon->hide();
    // Empty unless the bar centres its content.
    m_leadSpace = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    m_trailSpace = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    lay->addItem(m_leadSpace);
    lay->addWidget(m_icon);
    // The text sits in a scroll area that is as tall as the text, up to half the window; a longer
    // text scrolls there instead of being cut.
    m_textArea = new QScrollArea(m_bar);
    m_textArea->setObjectName("snack_bar_text_area");
    m_textArea->setFrameShape(QFrame::NoFrame);
    m_textArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textArea->setFocusPolicy(Qt::NoFocus);
    m_textArea->viewport()->setAutoFillBackground(false);
    m_label = new QLabel;
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setObjectName("snack_bar_text");
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_textArea->setWidget(m_label);
    m_label->setAutoFillBackground(false);
    m_action = new QPushButton(m_bar);
    m_action->setObjectName("snack_bar_action");
    m_action->setCursor(Qt::PointingHandCursor);
    lay->addWidget(m_textArea, 1);
    lay->addItem(m_trailSpace);
    lay->addWidget(m_action);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ScaffoldMessenger::hideCurrentSnackBar);
    connect(m_action, &QPushButton::clicked, this, [this] {
        auto fn = std::move(m_onAction);
        m_onAction = nullptr;
        hideCurrentSnackBar();
        if (fn) fn();
    });
    host->installEventFilter(this);
    m_bar->installEventFilter(this);
    // Its host deletes it as a child; one that floats on another window then goes with it too.
    connect(host, &QObject::destroyed, this, [this](QObject* gone) {
        if (parent() != gone) deleteLater();
    });
    connect(this, &QObject::destroyed, [](QObject* gone) { outsides().remove(gone); });
    hide();
}

void keepClearOfBars(QWidget* widget) {
    auto& widgets = keptClearWidgets();
    widgets.removeAll(nullptr);
    if (widget && !widgets.contains(widget)) widgets.append(widget);
}

void ScaffoldMessenger::showSnackBar(const SnackBar& bar) {
    display(bar);
}

void ScaffoldMessenger::queueSnackBar(const SnackBar& bar) {
    if (!m_active && m_queue.isEmpty()) {
        display(bar);
        return;
    }
    m_queue.append(bar);
    if (!m_active) scheduleNextQueued();
}

void ScaffoldMessenger::scheduleNextQueued() {
    if (m_nextScheduled || m_queue.isEmpty()) return;
    m_nextScheduled = true;
    // After the current work: a caller that hides a bar to show its own right away (hide, then
    // show) keeps the queued bar waiting behind its own instead of replacing it.
    QMetaObject::invokeMethod(this, &ScaffoldMessenger::showNextQueued, Qt::QueuedConnection);
}

void ScaffoldMessenger::showNextQueued() {
    m_nextScheduled = false;
    if (m_active || m_queue.isEmpty()) return;
    display(m_queue.takeFirst());
}

void ScaffoldMessenger::display(const SnackBar& bar) {
    m_timer->stop();
    hide();
    // Shown anew below, so that a reader hears each bar once, also one that replaces another.
    m_bar->hide();
    m_active = true;
    setOutside(this, nullptr);
    m_current = bar;
    m_current.onAction = nullptr;
    m_bar->setObjectName(bar.key.isEmpty() ? QStringLiteral("snack_bar") : bar.key);
    m_action->setObjectName(bar.actionKey.isEmpty() ? QStringLiteral("snack_bar_action") : bar.actionKey);
    m_label->setObjectName(bar.textKey.isEmpty() ? QStringLiteral("snack_bar_text") : bar.textKey);
    const QSizePolicy::Policy side = bar.centerContent ? QSizePolicy::Expanding : QSizePolicy::Fixed;
    m_leadSpace->changeSize(0, 0, side, QSizePolicy::Minimum);
    m_trailSpace->changeSize(0, 0, side, QSizePolicy::Minimum);
    auto* lay = static_cast<QHBoxLayout*>(m_bar->layout());
    lay->setStretchFactor(m_textArea, bar.centerContent ? 0 : 1);
    m_label->setWordWrap(!bar.elideText && !bar.centerContent);
    lay->invalidate();
    m_bar->setProperty("kvOwnsDrag", bar.swipeToDismiss);
    m_swiping = false;
    m_swipeDx = 0;
    m_styleRadius = bar.cornerRadius;
    applyStyle();
    m_icon->setVisible(!bar.icon.isNull());
    if (!bar.icon.isNull()) m_icon->setPixmap(bar.icon.pixmap(20, 20));
    m_label->setText(bar.text);
    m_bar->setAccessibleName(bar.text);
    m_action->setVisible(!bar.actionLabel.isEmpty());
    m_action->setText(bar.actionLabel);
    m_onAction = bar.onAction;
    keepOverBarriers();
    m_heard = false;
    m_bar->show();
    show();
    raise();
    place();
    // Heard now (or as soon as its window shows): moving to another cover is not heard again.
    m_heard = true;
    watchWindows(true);
    if (!bar.persistent)
        m_timer->start(std::max(1, m_timeScale ? m_timeScale->ms(bar.durationMs) : bar.durationMs));
}

void ScaffoldMessenger::applyStyle() {
    const SnackBar& bar = m_current;
    const QColor bg = bar.failure                ? SnackBar::red()
                      : bar.background.isValid() ? bar.background
                                                 : QColor(0x32, 0x32, 0x32);
    const QString name = m_bar->objectName();
    m_bar->setStyleSheet(QStringLiteral("#%5{background:%1;border-radius:%6px;} #%5 QLabel{color:white;%2}"
                                        "#%5 QPushButton{color:%3;background:transparent;border:none;"
                                        "font-weight:600;}%4")
                             .arg(QStringLiteral("rgba(%1,%2,%3,%4)")
                                      .arg(bg.red())
                                      .arg(bg.green())
                                      .arg(bg.blue())
                                      .arg(bg.alpha()),
                                  bar.boldText ? QStringLiteral("font-weight:700;") : QString(),
                                  bar.actionColor.isValid()                 ? bar.actionColor.name()
                                  : bar.background.isValid() || bar.failure ? QStringLiteral("white")
                                                                            : QStringLiteral("#8AB4F8"),
                                  QStringLiteral("#%1 QScrollArea,#%1 QScrollArea>QWidget>QWidget{background:"
                                                 "transparent;border:none;}")
                                      .arg(name),
                                  name, QString::number(m_styleRadius)));
}

void ScaffoldMessenger::hideCurrentSnackBar() {
    m_timer->stop();
    m_current = SnackBar{};
    m_active = false;
    setOutside(this, nullptr);
    hide();
    watchWindows(false);
    // Never left inside a dialog, which takes its children along when it goes.
    if (m_host && parentWidget() != m_host) {
        parentWidget()->removeEventFilter(this);
        setParent(m_host);
        m_host->installEventFilter(this);
    }
    scheduleNextQueued();
}

void ScaffoldMessenger::watchWindows(bool on) {
    if (on == m_watchingWindows) return;
    m_watchingWindows = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void ScaffoldMessenger::scheduleCoverCheck() {
    if (m_coverCheckScheduled) return;
    m_coverCheckScheduled = true;
    // Once the window that opened or closed has settled (a closing dialog is still visible while
    // its hide event is delivered).
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_coverCheckScheduled = false;
            if (!m_active) return;
            const QuietMove quiet(this, m_heard);
            QWidget* before = parentWidget();
            keepOverBarriers();
            // Also over the same cover: a sheet opened over it is raised above the bar, and what
            // the bar stands clear of has moved.
            if (parentWidget() != before) show();
            raise();
            place();
        },
        Qt::QueuedConnection);
}

bool ScaffoldMessenger::isShowing() const {
    return isVisible();
}
QString ScaffoldMessenger::currentText() const {
    return isVisible() ? m_current.text : QString();
}

namespace {

/// Whether `widget` or one of its ancestors is deleting its children (a child's slot is emptied
/// while it is deleted): a widget in that state must not take a new child.
bool beingTornDown(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->children().contains(nullptr)) return true;
    return false;
}

} // namespace

bool ScaffoldMessenger::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_bar && m_current.swipeToDismiss) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) break;
            m_swiping = true;
            m_swipeStart = e->globalPosition().toPoint();
            m_swipeDx = 0;
            return true;
        }
        case QEvent::MouseMove: {
            if (!m_swiping) break;
            auto* e = static_cast<QMouseEvent*>(event);
            m_swipeDx = e->globalPosition().toPoint().x() - m_swipeStart.x();
            m_bar->move(m_swipeDx, 0);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (!m_swiping) break;
            m_swiping = false;
            if (std::abs(m_swipeDx) > m_bar->width() / 3) {
                hideCurrentSnackBar();
            } else {
                m_swipeDx = 0;
                m_bar->move(0, 0);
            }
            return true;
        }
        default:
            break;
        }
    }
    if (m_watchingWindows && (event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
        auto* window = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Hide && m_host && window == m_host && parentWidget() != m_host) {
            // The dialog this messenger belongs to closes while its bar floats on the window
            // under it: the bar goes with its dialog. The dialog may be closing because it is being
            // deleted, so the messenger goes back into it (or, once it is gone, goes too) only after
            // the close is over: reparenting into a widget in its destructor crashes.
            m_timer->stop();
            m_current = SnackBar{};
            m_active = false;
            setOutside(this, nullptr);
            hide();
            watchWindows(false);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_host) {
                        deleteLater();
                        return;
                    }
                    if (m_active) return;
                    hideCurrentSnackBar();
                },
                Qt::QueuedConnection);
        } else if (event->type() == QEvent::Hide && window == parentWidget() && m_host && window != m_host &&
            !beingTornDown(m_host)) {
            // The dialog the bar is in closes (and may be deleted with its children at once): the
            // bar leaves it now, and finds its next place once the dialog has gone.
            window->removeEventFilter(this);
            const QuietMove quiet(this, m_heard);
            setParent(m_host);
            m_host->installEventFilter(this);
            show();
            raise();
            place();
            scheduleCoverCheck();
        } else if (qobject_cast<QDialog*>(window)) {
            scheduleCoverCheck();
        }
    }
    if (m_watchingWindows && watched->isWidgetType()) {
        // A bottom sheet covers the window without being a window of its own: a bar goes over it,
        // clear of its buttons, also as it slides in.
        const QEvent::Type type = event->type();
        if (((type == QEvent::Show || type == QEvent::Hide) && qobject_cast<BottomSheet*>(watched)) ||
            ((type == QEvent::Move || type == QEvent::Resize) && watched->parent() &&
             qobject_cast<BottomSheet*>(watched->parent())))
            scheduleCoverCheck();
    }
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) place();
    // A sheet over the cover that goes (deleted, it is no longer told apart by its class).
    if (watched == parent() && event->type() == QEvent::ChildRemoved && m_active) scheduleCoverCheck();
    return QWidget::eventFilter(watched, event);
}

QWidget* ScaffoldMessenger::wantedCover() const {
    QWidget* window = m_host->window();
    // The topmost dialog window opened over the host's window (directly or from another dialog);
    // among dialogs opened from the same window, the active one.
    QWidget* best = nullptr;
    int bestDepth = -1;
    const QWidget* active = QApplication::activeWindow();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == window || !w->isVisible() || !qobject_cast<QDialog*>(w)) continue;
        int depth = 0;
        bool over = false;
        for (const QWidget* p = w->parentWidget(); p && !over; p = p->parentWidget()) {
            if (p == window)
                over = true;
            else if (p->isWindow())
                ++depth;
        }
        if (!over) continue;
        if (depth > bestDepth || (depth == bestDepth && w == active)) {
            best = w;
            bestDepth = depth;
        }
    }
    // A dialog with no room for the bar beside its buttons: the bar floats on the window under it.
    QWidget* outside = outsideOf(this);
    if (best && best == outside && best->parentWidget()) return best->parentWidget()->window();
    if (best) return best;
    if (m_host == window && outside == window && window->parentWidget()) return window->parentWidget()->window();
    bool dimmed = false;
    if (window != m_host)
        for (QObject* child : window->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            dimmed = dimmed || (w && w->isVisible() &&
                                (w->property(kDialogBarrierProperty).toBool() || qobject_cast<BottomSheet*>(w)));
        }
    return dimmed ? window : m_host.data();
}

void ScaffoldMessenger::keepOverBarriers() {
    if (!m_host) return;
    QWidget* over = wantedCover();
    if (parentWidget() == over) return;
    parentWidget()->removeEventFilter(this);
    setParent(over);
    over->installEventFilter(this);
}

void ScaffoldMessenger::place() {
    auto host = parentWidget();
    if (!host) return;
    const int maxW = m_current.width > 0 ? m_current.width : std::min(560, host->width() - 32);
    m_bar->setFixedWidth(std::max(120, maxW));
    m_bar->ensurePolished();
    m_label->ensurePolished();
    // The room the text has beside the icon and the action.
    const QMargins margins = m_bar->layout()->contentsMargins();
    const int spacing = m_bar->layout()->spacing();
    int room = m_bar->width() - margins.left() - margins.right();
    if (!m_current.icon.isNull()) room -= 20 + spacing;
    if (!m_current.actionLabel.isEmpty()) room -= m_action->sizeHint().width() + spacing;
    room = std::max(1, room);
    if (m_current.elideText)
        m_label->setText(m_label->fontMetrics().elidedText(m_current.text, Qt::ElideRight, room));
    else if (m_label->wordWrap())
        m_label->setText(breakableText(m_current.text, m_label->fontMetrics(), room));
    // The text's own size: wrapped to the room, or on one line for a centred (toast) text. A
    // label answers for no width below its minimum, so the last bar's fixed size goes first.
    m_label->setMinimumSize(0, 0);
    m_label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const auto textHeight = [this](int width) {
        const int h = m_label->wordWrap() ? m_label->heightForWidth(width) : m_label->sizeHint().height();
        return std::max(h, m_label->fontMetrics().height());
    };
    const int textW = m_label->wordWrap() ? room : std::min(room, m_label->sizeHint().width());
    int textH = textHeight(textW);
    // Up to half the window; beyond that the text scrolls.
    const int maxTextH = std::max(m_label->fontMetrics().lineSpacing(),
                                  host->height() / 2 - margins.top() - margins.bottom());
    const bool scrolls = textH > maxTextH;
    int labelW = textW;
    if (scrolls) {
        labelW = std::max(1, textW - m_textArea->verticalScrollBar()->sizeHint().width());
        textH = textHeight(labelW);
    }
    m_textArea->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_textArea->setFixedSize(textW, std::min(textH, maxTextH));
    m_label->setFixedSize(labelW, textH);
    m_bar->layout()->activate();
    const int h = std::max(m_bar->layout()->minimumSize().height(), m_bar->sizeHint().height());
    // A style sheet draws square corners when the radius exceeds half the bar's height, so a
    // pill-shaped bar asks for exactly half.
    if (const int radius = std::min(m_current.cornerRadius, h / 2); radius != m_styleRadius) {
        m_styleRadius = radius;
        applyStyle();
    }
    const QSize size(m_bar->width(), h);
    const std::optional<QPoint> spot = clearSpot(this, host, size);
    if (!spot && !outsideOf(this) && qobject_cast<QDialog*>(host) && host->parentWidget()) {
        // No room in the dialog beside what the bar must not cover: it floats on the window under
        // the dialog, clear of it.
        setOutside(this, host);
        const QuietMove quiet(this, m_heard);
        keepOverBarriers();
        if (parentWidget() != host) {
            show();
            raise();
            place();
            return;
        }
    }
    // With no clear spot at all, the bar covers as little as it can.
    const QPoint at = spot ? *spot : leastCovering(this, host, size);
    setGeometry(QRect(at, size));
    m_bar->setGeometry(0, 0, m_bar->width(), h);
}

} // namespace kv
