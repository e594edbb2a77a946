/*
 * Builds the editor's formatting bar from a set of callbacks and draws its buttons by hand. Each
 * rebuild discards the old widgets and makes two overlapping rows, one of general actions and one
 * of text styles, of which the style-row flag picks the visible one; switching rows cross-fades
 * them. A button is enabled exactly while it holds a callback, and the undo and redo buttons get
 * theirs anew whenever the undo state signals a change. The rest deals with keyboard focus:
 * buttons are placed after the editor in the Tab order, and after a key press the bar decides
 * whether focus returns to the editor at once or when the thing the button opened has closed.
 */
#include "pellum_editor_toolbar.h"

#include "core/text_scale.h"
#include "platform/focus_scope.h"
#include "platform/haptics.h"
#include "platform/provider_container.h"
#include "widgets/material_icon.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVariantAnimation>

namespace kv {

namespace {

// Lightness runs from 0 to 255, so a window colour below the midpoint counts as dark. The palette
// is read on each call, so a theme change needs only a repaint.
bool toolbarPaletteIsDark(const QWidget* w) {
    return w->palette().color(QPalette::Window).lightness() < 128;
}

QColor normalIconColor(bool dark) {
    return dark ? QColor(0xD4, 0xD4, 0xDC) : QColor(0x37, 0x41, 0x51);
}
QColor disabledIconColor(bool dark) {
    QColor c = dark ? QColor(Qt::white) : QColor(Qt::black);
    c.setAlphaF(0.22);
    return c;
}
QColor aiIconColor(bool dark) {
    return dark ? QColor(0xA5, 0xB4, 0xFC) : QColor(0x4F, 0x46, 0xE5);
}

// The literals are UTF-8 bytes, hence the explicit conversion for the Chinese text.
QString label(const AppStrings& s, const char* zh, const char* en) {
    return s.isZh() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

} // namespace

/// One button of the bar: its label is the tooltip and the accessible name; no tap callback means
/// disabled. The content (a Material icon, a short text, or the voice icon) is painted here so the
/// enabled and disabled colours follow the palette. Tab reaches it, a click does not take the
/// keyboard.
class ToolbarActionButton : public QToolButton {
    Q_OBJECT
public:
    // icon and text draw the glyph string at the given size; docMic and backChevron are fixed
    // drawings that ignore both, so their glyph may be empty.
    enum class Content { icon, text, docMic, backChevron };

    ToolbarActionButton(const QString& key, const QString& label, Content content, QString iconOrText,
                        double size, std::function<void()> onTap, QWidget* parent)
        : QToolButton(parent), m_content(content), m_glyph(std::move(iconOrText)), m_size(size) {
        setObjectName(key);
        setAccessibleName(label);
        setFocusPolicy(Qt::TabFocus);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(42, 38);
        m_tip = label;
        m_tipTimer.setSingleShot(true);
        m_tipTimer.setInterval(PellumEditorToolbar::kTooltipDelayMs);
        QObject::connect(&m_tipTimer, &QTimer::timeout, this, [this] {
            // The pointer may have gone by the time the timer fires, so this is tested again. The
            // tip hangs from the bottom centre, which is (21, 38) for a 42 by 38 button.
            if (underMouse()) QToolTip::showText(mapToGlobal(QPoint(width() / 2, height())), m_tip, this);
        });
        setTap(std::move(onTap));
        QObject::connect(this, &QToolButton::clicked, this, [this] {
            if (!m_onTap) return;
            Haptics::selectionClick(this);
            // A click leaves the keyboard where it was: the button holds it only when pressed by keys.
            const bool byKeys = hasFocus();
            // Looked up before the tap, because a rebuild during it takes the row out of the bar
            // and the walk up the parents would then find nothing. The guarded pointers become
            // null if their objects are destroyed meanwhile.
            QPointer<PellumEditorToolbar> bar = this->bar();
            QPointer<ToolbarActionButton> self(this);
            // The callback may rebuild the bar and delete this button: keep a copy.
            auto tap = m_onTap;
            // The copy also matters for undo and redo: the tap changes the undo state, which can
            // call setTap on this same button and replace the function while it is running. Such a
            // change can disable the button and move the focus away, so hasFocus() has to be read
            // before this call.
            tap();
            if (byKeys && bar) bar->afterKeyboardTap(self, m_edit);
        });
    }

    /// An edit of the text (it gives the keyboard back to the editor when pressed by keys), not an
    /// action that opens something or switches the bar's rows.
    void setEdit(bool edit) { m_edit = edit; }

    /// The keyboard coming back to this button after the sheet or dialog it opened closed goes on
    /// into the editor, without stopping here.
    Q_INVOKABLE QWidget* focusEntry() {
        // The hand-back works once: the mark is cleared before the editor's widget is returned, so
        // a later entry by Tab stops on this button as usual. Without a mark for this very button,
        // or without an editor, the button itself is the entry.
        PellumEditorToolbar* bar = this->bar();
        if (!bar || bar->m_handsBack != this || !bar->m_editor) return this;
        bar->m_handsBack.clear();
        QWidget* last = bar->m_editor->focusWidget();
        return last && last->isVisible() ? last : focusEntryOf(bar->m_editor);
    }
    // An empty function disables the button, so enabled state and callback cannot disagree as long
    // as both are changed through here.
    void setTap(std::function<void()> onTap) {
        m_onTap = std::move(onTap);
        setEnabled(bool(m_onTap));
        update();
    }
    // A plain function pointer, so a lambda passed here cannot capture anything. It is asked at
    // paint time, for enabled buttons only; returning no value keeps the normal colour.
    void setColorOverride(std::optional<QColor> (*pick)(bool dark)) { m_pick = pick; }
    QString tip() const { return m_tip; }

protected:
    // Row buttons sit several levels deep (inner widget, viewport, scroll area, rows host) while
    // the hide-keyboard button is a direct child, so the bar is searched for upwards. The result
    // is null once a rebuild has detached the row.
    PellumEditorToolbar* bar() const {
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* bar = qobject_cast<PellumEditorToolbar*>(w)) return bar;
        return nullptr;
    }

    bool event(QEvent* e) override {
        // The bar shows its own tooltip after its own delay.
        if (e->type() == QEvent::ToolTip) return true;
        // Tab has to be caught here and not in keyPressEvent, since QWidget::event turns Tab and
        // Backtab into focus moves first.
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            const bool tab = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
            // Shift+Tab may arrive as Backtab or as Tab with the Shift modifier; both count as
            // going back.
            const bool back = k->key() == Qt::Key_Backtab || k->modifiers().testFlag(Qt::ShiftModifier);
            PellumEditorToolbar* bar = this->bar();
            // Back into the editor: Ctrl+Shift+Tab from any button, Shift+Tab from the first.
            if (tab && back && bar && bar->m_editor &&
                (k->modifiers().testFlag(Qt::ControlModifier) || firstFocusInside(bar) == this)) {
                bar->returnKeyboardToEditor(Qt::BacktabFocusReason);
                return true;
            }
        }
        return QToolButton::event(e);
    }
    void focusInEvent(QFocusEvent* e) override {
        QToolButton::focusInEvent(e);
        // A window that opened from here and closed gives the keyboard back to this button.
        PellumEditorToolbar* bar = this->bar();
        // Covers an opened window that closes and reactivates this one; focusEntry covers callers
        // that ask where the focus should go. The reason is tested so that tabbing onto the button
        // does not bounce into the editor.
        if (bar && bar->m_handsBack == this && e->reason() == Qt::ActiveWindowFocusReason) {
            // Cleared here as well because returnKeyboardToEditor leaves early, with the mark
            // still set, when the editor is gone or hidden.
            bar->m_handsBack.clear();
            bar->returnKeyboardToEditor();
        }
    }
    void enterEvent(QEnterEvent* e) override {
        QToolButton::enterEvent(e);
        m_tipTimer.start();
    }
    void leaveEvent(QEvent* e) override {
        QToolButton::leaveEvent(e);
        // Stopping the timer keeps a quick pass over the bar from showing tips after the pointer
        // has left.
        m_tipTimer.stop();
        QToolTip::hideText();
        update();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = toolbarPaletteIsDark(this);
        QRectF r = rect();
        if (isEnabled() && (underMouse() || isDown())) {
            QColor bg = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
            // The tint is twice as strong while pressed (0.10) as while hovered (0.05).
            bg.setAlphaF(isDown() ? 0.10 : 0.05);
            QPainterPath path;
            path.addRoundedRect(r.adjusted(1, 0, -1, 0), 8, 8);
            p.fillPath(path, bg);
        }
        if (hasFocus()) {
            // The keyboard is here (a click never puts it here): a ring in the accent colour.
            QPainterPath ring;
            ring.addRoundedRect(r.adjusted(2, 1, -2, -1), 8, 8);
            p.setPen(QPen(palette().color(QPalette::Highlight), 2.0));
            p.setBrush(Qt::NoBrush);
            p.drawPath(ring);
        }
        QColor color = isEnabled() ? normalIconColor(dark) : disabledIconColor(dark);
        if (isEnabled() && m_pick)
            if (auto c = m_pick(dark)) color = *c;
        switch (m_content) {
        case Content::icon: {
            p.setFont(MaterialIcon::font(TextScale::px(this, m_size)));
            p.setPen(color);
            p.drawText(r, Qt::AlignCenter, MaterialIcon::glyph(m_glyph));
            break;
        }
        case Content::text: {
            QFont f = font();
            f.setPixelSize(TextScale::px(this, m_size));
            // "Aa" is set lighter and slightly tighter than the heading labels such as "H1", which
            // are bold.
            f.setWeight(m_glyph == QLatin1String("Aa") ? QFont::Medium : QFont::Bold);
            if (m_glyph == QLatin1String("Aa")) f.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
            p.setFont(f);
            p.setPen(color);
            p.drawText(r, Qt::AlignCenter, m_glyph);
            break;
        }
        case Content::backChevron: {
            // A 26 by 26 tile around the centre, filled with the icon colour at 8% so that it
            // follows the palette.
            const QRectF sq(r.center().x() - 13, r.center().y() - 13, 26, 26);
            QColor tint = color;
            tint.setAlphaF(0.08);
            QPainterPath path;
            path.addRoundedRect(sq, 6, 6);
            p.fillPath(path, tint);
            p.setFont(MaterialIcon::font(TextScale::px(this, 14)));
            p.setPen(color);
            p.drawText(sq, Qt::AlignCenter, MaterialIcon::glyph(QStringLiteral("chevron_left")));
            break;
        }
        case Content::docMic: {
            // A document of 18 at the top left of a 22 box and a microphone of 11 on a small patch
            // of the bar's background at its bottom right.
            const QPointF o(r.center().x() - 11, r.center().y() - 11);
            p.setPen(color);
            p.setFont(MaterialIcon::font(TextScale::px(this, 18)));
            p.drawText(QRectF(o.x(), o.y() + 1, 18, 18), Qt::AlignCenter,
                       MaterialIcon::glyph(QStringLiteral("description")));
            const QRectF mic(o.x() + 11, o.y() + 11, 11, 11);
            p.setPen(Qt::NoPen);
            // The patch is one unit larger than the microphone on each side and is drawn after the
            // document, so it cuts a gap between the two glyphs. It must stay between the two
            // drawText calls.
            p.setBrush(parentWidget() ? parentWidget()->palette().color(QPalette::Window)
                                      : palette().color(QPalette::Window));
            p.drawEllipse(mic.adjusted(-1, -1, 1, 1));
            p.setPen(color);
            p.setFont(MaterialIcon::font(TextScale::px(this, 11)));
            p.drawText(mic, Qt::AlignCenter, MaterialIcon::glyph(QStringLiteral("mic")));
            break;
        }
        }
    }

private:
    Content m_content;
    // An icon name for Content::icon, the literal text for Content::text.
    QString m_glyph;
    double m_size;
    QString m_tip;
    QTimer m_tipTimer;
    // Empty exactly when the button is disabled; set through setTap.
    std::function<void()> m_onTap;
    std::optional<QColor> (*m_pick)(bool) = nullptr;
    // Tells afterKeyboardTap whether focus goes back to the editor straight after a key press.
    bool m_edit = false;
};

PellumEditorToolbar::PellumEditorToolbar(Params params, QWidget* parent)
    : QFrame(parent), m_params(std::move(params)) {
    setObjectName(QStringLiteral("pellum_editor_toolbar"));
    setFocusPolicy(Qt::NoFocus);
    m_outer = new QHBoxLayout(this);
    m_outer->setSpacing(0);
    // Needs m_outer, which rebuild empties and fills again.
    rebuild();
}

PellumEditorToolbar::~PellumEditorToolbar() {
    // QObject would drop these connections only in its own destructor, after m_params is
    // destroyed; a signal arriving in between would reach refreshUndoButtons with dead members.
    for (const auto& c : std::as_const(m_undoConnections))
        disconnect(c);
}

// Replaces the whole set of parameters and every button. The style-row flag is not touched, so a
// bar showing the text styles still shows them afterwards.
void PellumEditorToolbar::setParams(Params params) {
    m_params = std::move(params);
    rebuild();
}

void PellumEditorToolbar::rebuild() {
    for (const auto& c : std::as_const(m_undoConnections))
        disconnect(c);
    m_undoConnections.clear();
    // Both are about to be deleted with their row. Null makes refreshUndoButtons do nothing until
    // new ones exist, and stays when the parameters offer no undo source.
    m_undo = m_redo = nullptr;
    while (auto* item = m_outer->takeAt(0)) {
        if (auto* w = item->widget()) {
            // Out of the tree at once (a button may be running the click that rebuilt the bar).
            w->hide();
            w->setParent(nullptr);
            // Deferred deletion, because the click handler of one of these buttons may still be on
            // the stack. Deleting the layout item below does not delete its widget, so both are
            // needed.
            w->deleteLater();
        }
        delete item;
    }
    const AppStrings& s = m_params.strings;
    const bool floating = m_params.floating;
    setFixedHeight(floating ? 42 : 44);
    // The fixed height leaves room for the 38 high buttons: floating 42 - 2 - 2 = 38, docked 44 -
    // 3 - 2 = 39, where the extra top margin keeps clear of the border line.
    m_outer->setContentsMargins(6, floating ? 2 : 3, 6, 2);
    if (floating) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, 36));
        // The widget owns its effect, and installing another one, or null, deletes the previous,
        // so repeated rebuilds do not pile up shadows.
        setGraphicsEffect(shadow);
    } else {
        setGraphicsEffect(nullptr);
    }

    m_rowsHost = new QWidget(this);
    m_rowsHost->setFocusPolicy(Qt::NoFocus);
    auto* stack = new QGridLayout(m_rowsHost);
    stack->setContentsMargins(0, 0, 0, 0);

    using C = ToolbarActionButton::Content;
    // Both rows go into the same grid cell, one over the other, which is what lets setStyleRow
    // cross-fade them in place. The inner widget is resized with the area, so the closing stretch
    // of each row keeps the buttons to the left.
    auto makeRow = [&](const QString& key) {
        auto* area = new QScrollArea(m_rowsHost);
        area->setObjectName(key);
        area->setFocusPolicy(Qt::NoFocus);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(true);
        area->viewport()->setAutoFillBackground(false);
        auto* inner = new QWidget(area);
        inner->setAutoFillBackground(false);
        auto* row = new QHBoxLayout(inner);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        area->setWidget(inner);
        stack->addWidget(area, 0, 0);
        return std::pair{area, row};
    };
    // Buttons that edit the text where the caret is (the others open something or switch rows).
    static const QStringList edits{
        QStringLiteral("pellum_toolbar_undo_btn"),   QStringLiteral("pellum_toolbar_redo_btn"),
        QStringLiteral("pellum_toolbar_indent_btn"), QStringLiteral("pellum_toolbar_outdent_btn"),
        QStringLiteral("pellum_style_bold_btn"),     QStringLiteral("pellum_style_italic_btn"),
        QStringLiteral("pellum_style_strike_btn"),   QStringLiteral("pellum_style_code_btn"),
        QStringLiteral("pellum_style_h1_btn"),       QStringLiteral("pellum_style_h2_btn"),
        QStringLiteral("pellum_style_h3_btn"),       QStringLiteral("pellum_style_todo_btn"),
        QStringLiteral("pellum_style_link_btn")};
    auto add = [](QHBoxLayout* row, const QString& key, const QString& text, C content, const QString& glyph,
                  double size, std::function<void()> tap) {
        auto* b =
            new ToolbarActionButton(key, text, content, glyph, size, std::move(tap), row->parentWidget());
        // Membership is by key: a new button that edits text must be added to the list above, or a
        // key press on it will not bring the focus back to the editor.
        b->setEdit(edits.contains(key));
        row->addWidget(b);
        return b;
    };

    // The primary row.
    auto [primary, prow] = makeRow(QStringLiteral("pellum_toolbar_primary_row"));
    m_primary = primary;
    auto* ai = add(prow, QStringLiteral("pellum_toolbar_ai_btn"), label(s, "岚栖 AI", "Kalmo AI"), C::icon,
                   QStringLiteral("auto_awesome"), 20, m_params.onAskAi);
    ai->setColorOverride([](bool dark) -> std::optional<QColor> { return aiIconColor(dark); });
    add(prow, QStringLiteral("pellum_toolbar_plus_btn"), label(s, "插入内容", "Insert Block"), C::icon,
        QStringLiteral("add"), 23, m_params.onInsertBlock);
    add(prow, QStringLiteral("pellum_toolbar_aa_btn"), label(s, "文字样式", "Text Style"), C::text,
        QStringLiteral("Aa"), 16, [this] { setStyleRow(true); });
    add(prow, QStringLiteral("pellum_toolbar_voice_btn"), label(s, "语音速记", "Voice Note"), C::docMic, {},
        22, m_params.onVoiceNote);
    add(prow, QStringLiteral("pellum_toolbar_image_btn"), label(s, "插入图片", "Insert Image"), C::icon,
        QStringLiteral("photo_library"), 20, m_params.onInsertImage);
    add(prow, QStringLiteral("pellum_toolbar_turn_into_btn"), label(s, "转换为", "Turn Into"), C::icon,
        QStringLiteral("swap_horiz"), 21, m_params.onTurnInto);
    // Block mode needs both state objects; with only one of them the text document is used if
    // there is one, and otherwise the undo and redo buttons are not made at all.
    const bool blockMode = m_params.canUndo && m_params.canRedo;
    if (blockMode || m_params.undoController) {
        // Created without a callback and thus disabled; refreshUndoButtons supplies it.
        m_undo = add(prow, QStringLiteral("pellum_toolbar_undo_btn"), label(s, "撤销", "Undo"), C::icon,
                     QStringLiteral("undo"), 20, {});
        m_redo = add(prow, QStringLiteral("pellum_toolbar_redo_btn"), label(s, "重做", "Redo"), C::icon,
                     QStringLiteral("redo"), 20, {});
        if (blockMode) {
            m_undoConnections << connect(m_params.canUndo, &Listenable::changed, this,
                                         &PellumEditorToolbar::refreshUndoButtons);
            m_undoConnections << connect(m_params.canRedo, &Listenable::changed, this,
                                         &PellumEditorToolbar::refreshUndoButtons);
        } else {
            QTextDocument* doc = m_params.undoController;
            m_undoConnections << connect(doc, &QTextDocument::undoAvailable, this,
                                         &PellumEditorToolbar::refreshUndoButtons);
            m_undoConnections << connect(doc, &QTextDocument::redoAvailable, this,
                                         &PellumEditorToolbar::refreshUndoButtons);
            // destroyed is emitted from within the destructor, so the refresh is queued to run
            // from the event loop once that has finished.
            m_undoConnections << connect(doc, &QObject::destroyed, this,
                                         &PellumEditorToolbar::refreshUndoButtons, Qt::QueuedConnection);
        }
        // The signals report changes only, so the present state has to be read once by hand.
        refreshUndoButtons();
    }
    add(prow, QStringLiteral("pellum_toolbar_indent_btn"), label(s, "增加缩进", "Indent"), C::icon,
        QStringLiteral("format_indent_increase"), 20, m_params.onIndent);
    add(prow, QStringLiteral("pellum_toolbar_outdent_btn"), label(s, "减少缩进", "Outdent"), C::icon,
        QStringLiteral("format_indent_decrease"), 20, m_params.onOutdent);
    prow->addStretch(1);

    // The text-style row.
    auto [style, srow] = makeRow(QStringLiteral("pellum_toolbar_style_row"));
    m_style = style;
    add(srow, QStringLiteral("pellum_toolbar_aa_back_btn"), label(s, "返回工具栏", "Back"), C::backChevron,
        {}, 14, [this] { setStyleRow(false); });
    add(srow, QStringLiteral("pellum_style_bold_btn"), label(s, "加粗", "Bold"), C::icon,
        QStringLiteral("format_bold"), 20, m_params.onBold);
    add(srow, QStringLiteral("pellum_style_italic_btn"), label(s, "斜体", "Italic"), C::icon,
        QStringLiteral("format_italic"), 20, m_params.onItalic);
    add(srow, QStringLiteral("pellum_style_strike_btn"), label(s, "删除线", "Strikethrough"), C::icon,
        QStringLiteral("format_strikethrough"), 20, m_params.onStrikethrough);
    add(srow, QStringLiteral("pellum_style_code_btn"), label(s, "行内代码", "Inline Code"), C::icon,
        QStringLiteral("code"), 20, m_params.onInlineCode);
    add(srow, QStringLiteral("pellum_style_h1_btn"), label(s, "一级标题", "Heading 1"), C::text,
        QStringLiteral("H1"), 13.5, m_params.onHeading1);
    add(srow, QStringLiteral("pellum_style_h2_btn"), label(s, "二级标题", "Heading 2"), C::text,
        QStringLiteral("H2"), 13.5, m_params.onHeading2);
    add(srow, QStringLiteral("pellum_style_h3_btn"), label(s, "三级标题", "Heading 3"), C::text,
        QStringLiteral("H3"), 13.5, m_params.onHeading3);
    add(srow, QStringLiteral("pellum_style_todo_btn"), label(s, "待办清单", "Task List"), C::icon,
        QStringLiteral("check_box"), 19, m_params.onTodo);
    add(srow, QStringLiteral("pellum_style_link_btn"), label(s, "链接", "Link"), C::icon,
        QStringLiteral("link"), 20, m_params.onLink);
    srow->addStretch(1);

    m_outer->addWidget(m_rowsHost, 1);
    // After a rebuild the row is shown directly, without a fade, according to the flag kept from
    // before.
    m_primary->setVisible(!m_styleRow);
    m_style->setVisible(m_styleRow);

    // These stand beside the rows host and not in a row, so they stay put while the rows
    // cross-fade.
    if (m_params.showHideKeyboard) {
        auto* sep = new QFrame(this);
        sep->setObjectName(QStringLiteral("pellum_toolbar_hide_keyboard_separator"));
        sep->setFixedSize(1, 22);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.12);
        // HexArgb keeps the 0.12 alpha, which the default colour name would drop.
        sep->setStyleSheet(QStringLiteral("background: %1;").arg(line.name(QColor::HexArgb)));
        m_outer->addWidget(sep, 0, Qt::AlignVCenter);
        auto* hide = new ToolbarActionButton(
            QStringLiteral("pellum_toolbar_hide_keyboard_btn"), label(s, "收起键盘", "Hide Keyboard"),
            C::icon, QStringLiteral("keyboard_hide"), 20, m_params.onHideKeyboard, this);
        hide->setFixedSize(46, 38);
        m_outer->addWidget(hide);
    }
    placeAfterEditor();
    update();
}

// Can be called before or after a rebuild: each of the two ends by chaining the current buttons
// behind the editor.
void PellumEditorToolbar::setEditor(QWidget* editor) {
    m_editor = editor;
    placeAfterEditor();
}

void PellumEditorToolbar::placeAfterEditor() {
    if (!m_editor) return;
    // The buttons are made after the editor's stops (or anew): put them right after it, in the
    // order they stand.
    QWidget* before = m_editor;
    // Finds only the current buttons, since rebuild detaches the old row before making new ones.
    // Each button is linked behind the one before it: editor, first button, second button and so
    // on.
    for (ToolbarActionButton* b : findChildren<ToolbarActionButton*>()) {
        QWidget::setTabOrder(before, b);
        before = b;
    }
}

void PellumEditorToolbar::returnKeyboardToEditor(Qt::FocusReason reason) {
    // With no visible editor the focus stays where it is and a pending hand-back mark is kept.
    if (!m_editor || !m_editor->isVisible()) return;
    m_handsBack.clear();
    // The control that last had the keyboard in the editor (the block being edited, with its caret
    // and selection as they were), else where entering the editor puts the caret.
    QWidget* last = m_editor->focusWidget();
    QWidget* target = last && last->isVisible() && last->isEnabled() ? last : focusEntryOf(m_editor, false);
    if (target) target->setFocus(reason);
}

// Called only after a tap made with the keyboard, and looks at where the focus ended up. An edit
// such as Bold sends it to the editor unless it is there already; other actions leave it alone.
void PellumEditorToolbar::afterKeyboardTap(ToolbarActionButton* button, bool edit) {
    QWidget* f = QApplication::focusWidget();
    const bool inBar = f && isAncestorOf(f);
    // isAncestorOf is false for the widget itself, so the editor is compared separately.
    const bool inEditor = f && m_editor && (f == m_editor || m_editor->isAncestorOf(f));
    if (edit) {
        if (!inEditor) returnKeyboardToEditor();
        return;
    }
    // Focus outside both the bar and the editor means the action opened something that took it.
    // The button is remembered so that the focus, when it comes back here, goes on to the editor.
    // Switching rows keeps the focus in the bar and marks nothing.
    if (!inBar && !inEditor && f) m_handsBack = button;
}

void PellumEditorToolbar::refreshUndoButtons() {
    if (!m_undo || !m_redo) return;
    std::function<void()> undo, redo;
    if (m_params.canUndo && m_params.canRedo) {
        // A true state without a callback still leaves the button disabled.
        if (m_params.canUndo->state() && m_params.onUndo) undo = m_params.onUndo;
        if (m_params.canRedo->state() && m_params.onRedo) redo = m_params.onRedo;
    } else if (QTextDocument* doc = m_params.undoController) {
        // The callback keeps a guarded pointer, so one that outlives the document does nothing
        // when called.
        QPointer<QTextDocument> guard(doc);
        if (doc->isUndoAvailable())
            undo = [guard] {
                if (guard) guard->undo();
            };
        if (doc->isRedoAvailable())
            redo = [guard] {
                if (guard) guard->redo();
            };
    }
    m_undo->setTap(std::move(undo));
    m_redo->setTap(std::move(redo));
}

void PellumEditorToolbar::setStyleRow(bool shown) {
    // Asking for the row already shown must not start a second fade.
    if (m_styleRow == shown) return;
    m_styleRow = shown;
    QWidget* in = shown ? static_cast<QWidget*>(m_style) : m_primary;
    QWidget* out = shown ? static_cast<QWidget*>(m_primary) : m_style;
    // The incoming row takes the clicks and the Tab stops at once; the outgoing one fades out, then
    // hides. The keyboard on the outgoing row goes to the incoming row's first button.
    out->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // The incoming row may still carry this flag from a fade that was interrupted while it was
    // going out.
    in->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    const QWidget* focused = QApplication::focusWidget();
    // Read before the rows change. The move itself waits until the incoming buttons accept Tab
    // again and their row is visible, since a hidden widget cannot take the focus at once.
    const bool keysFollow = focused && out->isAncestorOf(focused);
    for (ToolbarActionButton* b : out->findChildren<ToolbarActionButton*>())
        b->setFocusPolicy(Qt::NoFocus);
    for (ToolbarActionButton* b : in->findChildren<ToolbarActionButton*>())
        b->setFocusPolicy(Qt::TabFocus);
    auto* inFx = new QGraphicsOpacityEffect(in);
    auto* outFx = new QGraphicsOpacityEffect(out);
    inFx->setOpacity(0.0);
    // Installing a new effect deletes the one left by an unfinished fade. The older animation
    // still holds that pointer, so its handlers compare it with the installed effect before using
    // it.
    in->setGraphicsEffect(inFx);
    out->setGraphicsEffect(outFx);
    in->setVisible(true);
    in->raise();
    if (keysFollow)
        if (QWidget* first = firstFocusInside(in)) first->setFocus(Qt::TabFocusReason);
    auto* anim = new QVariantAnimation(this);
    anim->setDuration(kCrossFadeMs);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    QPointer<QWidget> inGuard(in), outGuard(out);
    const QEasingCurve easeOut(QEasingCurve::OutCubic), easeIn(QEasingCurve::InCubic);
    // The two curves keep the crossing from looking dim: at t = 0.5 the incoming row is at 1 -
    // 0.5^3 = 0.875 and the outgoing one at 1 - 0.125 = 0.875 too.
    connect(anim, &QVariantAnimation::valueChanged, this, [=](const QVariant& v) {
        const double t = v.toDouble();
        if (inGuard && inGuard->graphicsEffect() == inFx) inFx->setOpacity(easeOut.valueForProgress(t));
        if (outGuard && outGuard->graphicsEffect() == outFx)
            outFx->setOpacity(1.0 - easeIn.valueForProgress(t));
    });
    connect(anim, &QVariantAnimation::finished, this, [=, this] {
        // Hides the row only if it is still the outgoing one. If the user opens the styles and
        // goes back before the fade ends, the first animation finishes with the primary row as its
        // outgoing row but m_styleRow false, so that row stays visible.
        if (outGuard && (outGuard == m_primary ? m_styleRow : !m_styleRow)) {
            outGuard->setVisible(false);
            outGuard->setGraphicsEffect(nullptr);
            outGuard->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        }
        // Removes the effect only if it is this fade's own; a newer fade on the same row keeps its
        // effect.
        if (inGuard && inGuard->graphicsEffect() == inFx) inGuard->setGraphicsEffect(nullptr);
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void PellumEditorToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = toolbarPaletteIsDark(this);
    const QColor bg = palette().color(QPalette::Window);
    QColor line = dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 20);
    if (m_params.floating) {
        QPainterPath path;
        // The half-unit inset puts the 1.0 wide outline wholly inside the widget, so its edges are
        // not clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, bg);
        p.setPen(QPen(line, 1.0));
        p.drawPath(path);
    } else {
        p.fillRect(rect(), bg);
        p.setPen(QPen(line, 0.8));
        // Half the 0.8 pen width, so the line covers 0 to 0.8 from the top edge and is not cut
        // off.
        p.drawLine(QPointF(0, 0.4), QPointF(width(), 0.4));
    }
}

void PellumEditorToolbar::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // The background and line colours are read from the palette while painting, so a repaint is
    // enough.
    if (event->type() == QEvent::PaletteChange) update();
}

} // namespace kv

#include "pellum_editor_toolbar.moc"
