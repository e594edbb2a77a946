/*
 * Provides the helpers that sidebar widgets share for choosing a list or view, colours, icons and
 * the Enter key, and a button tile that paints itself. A swipe, once enableSwipe has registered
 * the tracker, runs from the DragArbiter through m_tracker into m_offset, which paintEvent reads.
 * On release swipeReleased slides the tile back or awaits the confirm callback, then slides it
 * out, collapses it and calls m_onDismissed. Meanwhile m_swipeBusy refuses new drags. For editing,
 * a QLineEdit is laid over the place where the title is otherwise painted.
 */
#include "nav_tile.h"

#include "platform/async.h"
#include "platform/haptics.h"
#include "platform/provider_container.h"
#include "platform/time_scale.h"
#include "providers/todo_view_provider.h"
#include "providers/view_state_provider.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/one_line_name.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace kv {

namespace nav {

// Ids left out arrive as nullopt and clear the earlier choice, so a call with a filter alone
// leaves no list or view active. When the filter changes, both ids already hold their new values.
void select(ProviderContainer& container, ViewFilter filter, std::optional<QString> listId,
            std::optional<QString> viewId) {
    container.read(activeViewIdProvider).set(std::move(viewId));
    container.read(activeListIdProvider).set(std::move(listId));
    container.read(viewFilterProvider).set(filter);
}

// An id that matches none of the four built-in ones gives customView; the filter alone then does
// not say which view is meant, so the active view id has to be set beside it.
ViewFilter filterForViewId(const QString& viewId) {
    if (viewId == TodoViewModel::kTodayId) return ViewFilter::today;
    if (viewId == TodoViewModel::kScheduledId) return ViewFilter::scheduled;
    if (viewId == TodoViewModel::kAllId) return ViewFilter::all;
    if (viewId == TodoViewModel::kFlaggedId) return ViewFilter::flagged;
    return ViewFilter::customView;
}

void activateSmartView(ProviderContainer& container, const TodoViewModel& view) {
    // The list is dropped before the view id is set, so a list and a smart view are not active
    // together even between the two writes.
    container.read(activeListIdProvider).set(std::nullopt);
    container.read(activeViewIdProvider).set(view.id);
    container.read(viewFilterProvider).set(filterForViewId(view.id));
}

QColor selectionBlue() {
    return QColor(0x21, 0x96, 0xF3);
}

// Lightness runs from 0 to 255 and is split in the middle: a window of #1C1C1E has lightness 29
// and counts as dark, a white one has 255 and counts as light.
bool isDarkPalette(const QWidget* w) {
    return w->palette().color(QPalette::Window).lightness() < 128;
}

SnackBar timedSnack(const QString& text, int ms) {
    SnackBar bar;
    bar.text = text;
    bar.durationMs = ms;
    return bar;
}

// Returns true only when the key was used. On false the caller must pass the event on to its base
// class, or Space and the other keys stop working.
bool clickOnEnter(QAbstractButton* button, QKeyEvent* event) {
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) ||
        event->modifiers() != Qt::NoModifier)
        return false;
    // The button goes down at once and its click follows a moment later from a timer, so the click
    // handlers run after this function has returned.
    button->animateClick();
    return true;
}

void setIconIfChanged(QAbstractButton* button, const QString& name, const QColor& color, int size) {
    // The key joins all that affects the picture, for example "tune|#80000000|15" for
    // half-transparent black at 15 px. It is kept on the button as a property, so each button
    // remembers its own last icon.
    const QString key = name + u'|' + color.name(QColor::HexArgb) + u'|' + QString::number(size);
    if (button->property("kvIconKey").toString() == key) return;
    button->setProperty("kvIconKey", key);
    button->setIcon(MaterialIcon::icon(name, color, size));
}

QColor cardBackground(bool dark) {
    return dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(Qt::white);
}

} // namespace nav

namespace {

constexpr int kTileHeight = 40;
constexpr int kIconSize = 20;

// The callbacks are parameters taken by value, so they live in the coroutine's frame while the
// answer is awaited, even if enableSwipe replaces the tile's own copies meanwhile.
QCoro::Task<> runSwipeConfirm(QPointer<NavTile> tile, std::function<QCoro::Task<bool>()> confirm,
                              std::function<void(bool)> done) {
    const bool ok = co_await confirm();
    // The tile may have been destroyed during the await. This check is what lets `done` use its
    // pointer without testing it first.
    if (tile) done(ok);
}

} // namespace

NavTile::NavTile(const QString& iconName, const QString& title, QWidget* parent)
    : QAbstractButton(parent), m_iconName(iconName), m_title(title) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // For a reader an entry of the sidebar's list, the current one selected (the role set before
    // the name, which makes its interface).
    ensureAccessibleRoles();
    setProperty("kvAccessibleRole", int(QAccessible::ListItem));
    setAccessibleSelected(this, false);
    setAccessibleName(title);
    setScaledFont(this, 14);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(4);
    // The stretch pushes the trailing controls to the end of the row. The icon and title are
    // painted, not laid out, so paintEvent and placeEditor work out their room from the geometry
    // of m_trailing.
    row->addStretch(1);
    m_trailing = new QHBoxLayout;
    m_trailing->setSpacing(4);
    row->addLayout(m_trailing);
}

NavTile::~NavTile() {
    // The arbiter was given the address of m_tracker, a member of this tile, so it has to let go
    // of it before the tile is gone. The pointer is null if swiping was never enabled or the
    // arbiter was destroyed first.
    if (m_arbiter) m_arbiter->unregisterOwner(this, &m_tracker);
}

void NavTile::setIconName(const QString& name) {
    if (m_iconName == name) return;
    m_iconName = name;
    update();
}

void NavTile::setTitle(const QString& title) {
    if (m_title == title) return;
    m_title = title;
    setAccessibleName(title);
    update();
}

// The weight changes with the state, so the title's width does too; the repaint elides it anew. A
// font change also reaches the title field, through changeEvent.
void NavTile::setHighlighted(bool on) {
    if (m_highlighted == on) return;
    m_highlighted = on;
    setAccessibleSelected(this, on);
    setScaledFont(this, 14, on ? QFont::DemiBold : QFont::Normal);
    update();
}

void NavTile::setIndent(int px) {
    m_indent = px;
    placeEditor();
    update();
}

// Indent, 12 px margin, icon, 12 px gap: 44 without an indent, 60 with an indent of 16. The
// painted title and the field both start here, so the text keeps its place when editing begins.
int NavTile::titleLeft() const {
    return m_indent + 12 + kIconSize + 12;
}

QSize NavTile::sizeHint() const {
    return {200, kTileHeight};
}

// Follows the maximum height, which the collapse after a swipe lowers step by step: at a maximum
// of 15 the tile asks for 15 and not 40, so the row can shrink to nothing.
QSize NavTile::minimumSizeHint() const {
    return {80, std::min(kTileHeight, maximumHeight())};
}

// The field is a child of the tile, which owns it. It takes the current font here, and changeEvent
// keeps it in step from then on; it stays hidden until setEditing shows it.
QLineEdit* NavTile::editor() {
    if (!m_editor) {
        m_editor = new QLineEdit(this);
        keepNameOnOneLine(m_editor);
        m_editor->setFrame(false);
        m_editor->setFont(font());
        m_editor->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;padding:0;}"));
        m_editor->hide();
        placeEditor();
    }
    return m_editor;
}

void NavTile::setEditing(bool on) {
    m_editing = on;
    editor()->setVisible(on);
    placeEditor();
    update();
}

void NavTile::placeEditor() {
    if (!m_editor) return;
    // The field ends before the trailing controls if there are any laid out, else 8 px from the
    // edge. A tile 200 wide without indent or controls gives right = 192 and a field 192 - 44 - 4
    // = 144 wide; in a narrow tile it keeps at least 40.
    const int right = m_trailing->geometry().isValid() && m_trailing->count() > 0
                          ? m_trailing->geometry().left()
                          : width() - 8;
    m_editor->setGeometry(titleLeft(), 4, std::max(40, right - titleLeft() - 4), height() - 8);
}

bool NavTile::event(QEvent* event) {
    // A custom menu is asked for with the place only: the way it was asked is kept here.
    if (event->type() == QEvent::ContextMenu)
        m_menuByKeyboard = static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    // The flag is set before this call because the base class emits customContextMenuRequested
    // from within it, and a slot may ask menuAskedByKeyboard() right there.
    return QAbstractButton::event(event);
}

void NavTile::keyPressEvent(QKeyEvent* event) {
    if (!nav::clickOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
}

void NavTile::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeEditor();
}

void NavTile::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_editor) m_editor->setFont(font());
}

void NavTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = nav::isDarkPalette(this);
    const QColor blue = nav::selectionBlue();
    // Layers are painted from back to front: the red ground, the tile's own face, the tint, the
    // focus ring, the icon and last the title.
    if (m_offset > 0) {
        // What shows behind a tile being swiped away: red with a white bin near the start edge.
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(bg, QColor(0xF4, 0x43, 0x36));
        p.setFont(MaterialIcon::font(22));
        p.setPen(Qt::white);
        const QRect bin = isRightToLeft() ? QRect(width() - 44, 0, 24, height()) : QRect(20, 0, 24, height());
        p.drawText(bin, Qt::AlignCenter, MaterialIcon::glyph(QStringLiteral("delete")));
        // Everything painted from here on moves with the finger, while the red ground above stays
        // put. The opaque face is needed because the tints that follow are see-through and would
        // let the red show.
        p.translate(isRightToLeft() ? -m_offset : m_offset, 0);
        QPainterPath face;
        face.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(face, nav::cardBackground(dark));
    }
    const QRectF r = QRectF(rect()).adjusted(m_indent, 0, 0, 0);
    if (m_highlighted) {
        QColor tint = blue;
        tint.setAlphaF(dark ? 0.20f : 0.10f);
        QPainterPath path;
        path.addRoundedRect(r, 8, 8);
        p.fillPath(path, tint);
    } else if (underMouse() && m_offset == 0) {
        QColor hover = palette().color(QPalette::Text);
        hover.setAlphaF(0.05f);
        QPainterPath path;
        path.addRoundedRect(r, 8, 8);
        p.fillPath(path, hover);
    }
    if (hasFocus()) {
        QColor ring = blue;
        ring.setAlphaF(0.8f);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 8, 8);
    }
    QColor strongGrey = palette().color(QPalette::Text);
    strongGrey.setAlphaF(0.7f);
    const QColor fg = m_highlighted ? blue : palette().color(QPalette::Text);
    p.setFont(MaterialIcon::font(kIconSize));
    p.setPen(m_highlighted ? blue : strongGrey);
    p.drawText(QRect(m_indent + 12, 0, kIconSize, height()), Qt::AlignCenter,
               MaterialIcon::glyph(m_iconName));
    // While editing, the title is left to the field on top; painting it too would show the text
    // twice, as the field's background is transparent.
    if (m_editing) return;
    int right = width() - 8;
    if (m_trailing->count() > 0 && m_trailing->geometry().isValid())
        right = m_trailing->geometry().left() - 4;
    p.setFont(font());
    p.setPen(fg);
    const QRect textRect(titleLeft(), 0, std::max(0, right - titleLeft()), height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(m_title, Qt::ElideRight, textRect.width()));
}

// A further call only exchanges the two callbacks. The tracker stays registered with the arbiter
// of the first call, so it is never registered twice.
void NavTile::enableSwipe(DragArbiter& arbiter, std::function<QCoro::Task<bool>()> confirm,
                          std::function<void()> onDismissed) {
    m_confirm = std::move(confirm);
    m_onDismissed = std::move(onDismissed);
    if (m_swipeEnabled) return;
    m_swipeEnabled = true;
    m_arbiter = &arbiter;
    m_tracker.axis = DragAxis::horizontal;
    m_tracker.onStart = [this](QPoint) {
        if (m_swipeBusy) return false;
        // Only a drag from the start edge towards the end is ours; the other way is left to
        // the controls around the sidebar (a drawer closing).
        const int dx = m_arbiter ? m_arbiter->pendingDelta().x() : 0;
        if (isRightToLeft() ? dx > 0 : dx < 0) return false;
        // A slide still running would go on writing m_offset against the drag. Stopped early it
        // does not emit finished, and the drag carries on from wherever the tile stands.
        if (m_anim) m_anim->stop();
        return true;
    };
    // The tracker reports each movement; the tile follows their sum, held at its start edge.
    m_tracker.onUpdate = [this](double delta) {
        // In a right-to-left layout the sign is turned, so m_offset grows towards the end edge in
        // both directions. With a width of 200, an offset of 190 and a delta of 30 give 200; an
        // offset of 5 and a delta of -20 give 0.
        m_offset = std::clamp(m_offset + (isRightToLeft() ? -delta : delta), 0.0, double(width()));
        update();
    };
    m_tracker.onEnd = [this](double) { swipeReleased(); };
    m_tracker.onCancel = [this] { animateOffset(0, {}); };
    arbiter.registerOwner(this, &m_tracker);
}

void NavTile::swipeReleased() {
    // The limit itself counts as a dismissal: at a width of 200 it is 80, so 79 slides back and 80
    // asks for confirmation.
    if (m_offset < kDismissFraction * width()) {
        animateOffset(0, {});
        return;
    }
    // Stays set through the question and the animation that follows it. On no it is cleared when
    // the tile is back at its start, on yes just before m_onDismissed runs.
    m_swipeBusy = true;
    QPointer<NavTile> self(this);
    auto done = [self](bool ok) {
        if (!ok) {
            self->animateOffset(0, [self] {
                if (self) self->m_swipeBusy = false;
            });
            return;
        }
        self->animateOffset(self->width(), [self] {
            if (!self) return;
            // The collapse: the row gives its height back to the column.
            auto* collapse = new QVariantAnimation(self);
            const TimeScale* scale = TimeScale::of(self);
            collapse->setDuration(scale ? scale->ms(kCollapseMs) : kCollapseMs);
            collapse->setStartValue(self->height());
            collapse->setEndValue(0);
            QObject::connect(collapse, &QVariantAnimation::valueChanged, self,
                             [self](const QVariant& v) { self->setMaximumHeight(v.toInt()); });
            QObject::connect(collapse, &QVariantAnimation::finished, self, [self] {
                Haptics::heavyImpact(self);
                // The callback may destroy this tile, and m_onDismissed with it, so a copy is
                // called, and nothing touches the tile after the call.
                auto dismissed = self->m_onDismissed;
                self->m_swipeBusy = false;
                if (dismissed) dismissed();
            });
            collapse->start(QAbstractAnimation::DeleteWhenStopped);
        });
    };
    fireAndForget(runSwipeConfirm(self, m_confirm, std::move(done)));
}

// Starts from the present offset, so a slide that replaces another one goes on without a jump.
// `then` runs only if the slide reaches its end; an empty one is not connected.
void NavTile::animateOffset(double to, std::function<void()> then) {
    if (m_anim) m_anim->stop();
    auto* anim = new QVariantAnimation(this);
    m_anim = anim;
    const TimeScale* scale = TimeScale::of(this);
    // Without a TimeScale the plain duration holds. A scaled value of 0 is raised to 1 ms, so the
    // slide never has a zero duration.
    anim->setDuration(std::max(1, scale ? scale->ms(kSlideMs) : kSlideMs));
    anim->setStartValue(m_offset);
    anim->setEndValue(to);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_offset = v.toDouble();
        update();
    });
    if (then) connect(anim, &QVariantAnimation::finished, this, then);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace kv
