/*
 * Shows a note's header either as a visual card of chips and property lines or as a raw text
 * field, and turns user edits into new header text. Data runs in a circle: setParams stores the
 * header text, rebuild parses it and draws the card, a chip, menu or field produces a changed
 * text, and emitChanged hands that to the host, which is expected to answer with setParams. The
 * raw field is built once in the constructor, while the visual card is thrown away and built again
 * by each rebuild that ends in visual mode. m_rawMode and m_addingTag decide what rebuild draws,
 * so they must be set before it is called. While a tag is being typed, an application-wide event
 * filter watches for presses outside the field.
 */
#include "pellum_frontmatter_editor.h"

#include "core/text_scale.h"
#include "utils/js_text.h"
#include "utils/markdown_frontmatter.h"
#include "utils/pellum_frontmatter_ops.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// Works on a copy, with `a` from 0 to 1. Style sheets take the result through
// name(QColor::HexArgb), which puts the alpha first: 0x818CF8 at 0.20 becomes #33818cf8.
QColor alpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

/// The four types of the menu, in its order.
const QStringList& menuTypes() {
    // These strings are also the values written into the header and the endings of the menu
    // actions' object names, so they must not be translated.
    static const QStringList types{QStringLiteral("knowledge"), QStringLiteral("diary"),
                                   QStringLiteral("habit"), QStringLiteral("skill")};
    return types;
}

// Which role is read depends on the kind of widget: labels use WindowText, buttons ButtonText and
// text fields Text. Setting all three lets one helper serve them all.
void setTextColor(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::ButtonText, c);
    pal.setColor(QPalette::Text, c);
    w->setPalette(pal);
}

} // namespace

PellumFrontmatterBlockCard::Summary PellumFrontmatterBlockCard::summarize(const QString& rawText) {
    Summary s;
    s.type = QStringLiteral("knowledge");
    const ParsedMarkdownFrontmatter parsed = parseMarkdownFrontmatter(rawText + u'\n');
    for (const auto& [key, value] : parsed.properties) {
        const QString lower = key.toLower();
        const auto* text = std::get_if<QString>(&value);
        const auto* list = std::get_if<QStringList>(&value);
        // An empty or list-valued type does not match here. It falls through to the property
        // lines, and the chip keeps "knowledge".
        if (lower == u"type" && text && !text->isEmpty()) {
            s.type = *text;
            continue;
        }
        // Only a list becomes chips: a plain string under "tags" ends up among the properties.
        // Lists under both spellings are joined in header order, and repeated tags are not merged.
        if ((lower == u"tags" || lower == u"tag") && list) {
            s.tags += *list;
            continue;
        }
        // A value that is not a string is dereferenced as a list, so a further alternative in the
        // parser's variant would need its own branch before this line. The key keeps its original
        // spelling, and a list of a and b reads "a, b".
        s.properties.append({key, text ? *text : list->join(QStringLiteral(", "))});
    }
    return s;
}

PellumFrontmatterBlockCard::TypeMeta PellumFrontmatterBlockCard::metaForType(const QString& type,
                                                                             const AppStrings& strings) {
    // Lower-casing first makes "Diary" and "diary" give the same chip.
    const NoteHeaderKind kind = NoteHeaderKinds::fromValue(type.toLower());
    const NoteHeaderKindStyle style = NoteHeaderKinds::style(kind);
    // fromRgba keeps the accent's alpha, which the plain QColor constructor would drop.
    return {kind, style.iconName, QColor::fromRgba(style.accent), strings.noteHeaderKindLabel(int(kind))};
}

// The order matters: buildRaw needs m_raw as the parent of its widgets, and rebuild dereferences
// m_raw, so both must come after it is created.
PellumFrontmatterBlockCard::PellumFrontmatterBlockCard(Params params, QWidget* parent)
    : QFrame(parent), m_params(std::move(params)), m_root(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("pellum_frontmatter_card"));
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);

    // The raw card lives as long as the card, so switching modes keeps what was typed.
    m_raw = new QFrame(this);
    m_raw->setObjectName(QStringLiteral("pellum_frontmatter_raw_editor"));
    auto* rawLayout = new QVBoxLayout(m_raw);
    rawLayout->setContentsMargins(12, 8, 12, 10);
    rawLayout->setSpacing(4);
    buildRaw(rawLayout);
    m_root->addWidget(m_raw);
    m_raw->hide();
    rebuild();
}

PellumFrontmatterBlockCard::~PellumFrontmatterBlockCard() {
    // Needed when the card is destroyed while its tag field is still open, since otherwise only
    // commitNewTag takes the filter off the application. Removing a filter that is not installed
    // does nothing.
    qApp->removeEventFilter(this);
}

void PellumFrontmatterBlockCard::setParams(Params params) {
    const QString previous = m_params.rawText;
    m_params = std::move(params);
    // Both tests protect typing. If the host echoes the text just typed, the field already holds
    // it, and replacing it would lose the cursor and the undo history. If the host repeats its
    // previous text, for instance on a theme change, newer typing in the field stays.
    if (m_params.rawText != previous && m_params.rawText != m_rawField->toPlainText()) {
        // setPlainText fires textChanged. The flag keeps the host's own text from being sent back
        // to it as an edit.
        m_settingRaw = true;
        m_rawField->setPlainText(m_params.rawText);
        m_settingRaw = false;
    }
    rebuild();
}

// m_params.rawText is not updated here. It changes only when the host calls setParams, and the
// next chip edit starts from that stored text. The host may call setParams from inside the
// callback, so callers must expect the widgets to be rebuilt by the time this returns.
void PellumFrontmatterBlockCard::emitChanged(const QString& text) {
    if (m_params.onChanged) m_params.onChanged(text);
}

void PellumFrontmatterBlockCard::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // Colours and icons are fixed when the widgets are built, so they need building again. Whether
    // they are drawn dark still comes from m_params.isDark.
    if (event->type() == QEvent::PaletteChange) rebuild();
}

void PellumFrontmatterBlockCard::setRawMode(bool raw) {
    // Must be read before rebuild, which hides or discards the widget holding the focus. With no
    // focus widget at all, isAncestorOf gives false.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    m_rawMode = raw;
    rebuild();
    if (raw) {
        m_rawField->setFocus();
    } else if (hadFocus) {
        // The search finds the new button, because rebuild has already taken the old visual card
        // out of the tree.
        if (auto* toggle = findChild<QToolButton*>(QStringLiteral("pellum_fm_raw_toggle_btn")))
            toggle->setFocus();
    }
}

void PellumFrontmatterBlockCard::rebuild() {
    const QColor indigo(0xFF6366F1);
    if (m_visual) {
        // Out of the card at once (nothing finds it any more), freed once its own signal returned.
        m_visual->hide();
        m_visual->setParent(nullptr);
        m_visual->deleteLater();
        m_visual = nullptr;
        // The pointer would clear itself only when the deferred deletion runs. Until then
        // eventFilter and the focus timer would still reach the discarded field.
        m_tagInput = nullptr;
    }
    // The raw card's look and texts follow the theme and the language.
    m_raw->setStyleSheet(
        QStringLiteral("#pellum_frontmatter_raw_editor { border: 1px solid %1; border-radius: 12px; "
                       "background: %2; }")
            .arg(alpha(indigo, 0.55).name(QColor::HexArgb), m_params.isDark
                                                                ? QStringLiteral("rgba(255,255,255,0.04)")
                                                                : QStringLiteral("rgba(99,102,241,0.04)")));
    if (auto* done = m_raw->findChild<QPushButton*>(QStringLiteral("pellum_fm_raw_done_btn")))
        done->setText(m_params.strings.frontmatterDone());
    m_raw->setVisible(m_rawMode);
    // In raw mode m_visual and m_tagInput stay null, so code that uses them has to check.
    if (m_rawMode) return;

    m_visual = new QFrame(this);
    m_visual->setObjectName(QStringLiteral("pellum_frontmatter_visual_card"));
    m_visual->setStyleSheet(
        QStringLiteral(
            "#pellum_frontmatter_visual_card { border: 1px solid %1; border-radius: 12px; background: %2; }")
            .arg(m_params.isDark ? QStringLiteral("rgba(255,255,255,0.10)")
                                 : QStringLiteral("rgba(0,0,0,0.08)"),
                 m_params.isDark ? QStringLiteral("rgba(255,255,255,0.03)")
                                 : QStringLiteral("rgba(99,102,241,0.03)")));
    auto* layout = new QVBoxLayout(m_visual);
    layout->setContentsMargins(10, 8, 8, 8);
    layout->setSpacing(6);
    buildVisual(layout);
    m_root->insertWidget(0, m_visual);
}

// m_visual must already be set, as it is the parent of the widgets made here. The click handlers
// read m_params.rawText when they run, not when they are connected, so they edit the latest stored
// text.
void PellumFrontmatterBlockCard::buildVisual(QVBoxLayout* into) {
    const AppStrings& s = m_params.strings;
    const bool dark = m_params.isDark;
    const Summary summary = summarize(m_params.rawText);
    const TypeMeta meta = metaForType(summary.type, s);
    const QColor text = dark ? QColor(0xFFE5E7EB) : QColor(0xFF1F2937);
    const QColor dim = alpha(text, 0.55);

    auto* firstLine = new QHBoxLayout();
    firstLine->setSpacing(6);
    auto* chips = new QWidget(m_visual);
    auto* flow = new FlowLayout(chips, 6, 6);
    flow->setRowsLeftAligned(true);

    // The type chip and its menu.
    auto* type = new QToolButton(chips);
    type->setObjectName(QStringLiteral("pellum_fm_type_picker"));
    type->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    type->setIcon(MaterialIcon::icon(meta.iconName, meta.color, 16));
    type->setText(meta.label + QStringLiteral("  ▾"));
    type->setToolTip(s.changeDocumentType());
    type->setAccessibleName(s.changeDocumentType() + QStringLiteral(": ") + meta.label);
    setScaledFont(type, 12.5, QFont::DemiBold);
    type->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 12px; "
                       "padding: 3px 10px 3px 8px; } QToolButton:focus { border: 1px solid %1; }")
            .arg(meta.color.name(), alpha(meta.color, dark ? 0.20 : 0.12).name(QColor::HexArgb)));
    // The menu belongs to the card and not to the chip, so it outlives the chip that each rebuild
    // replaces, and the pointer from typeMenu() stays valid. Clearing it deletes the old actions
    // together with their connections.
    if (!m_typeMenu) m_typeMenu = new QMenu(this);
    m_typeMenu->clear();
    m_typeMenu->setObjectName(QStringLiteral("pellum_fm_type_menu"));
    for (const QString& name : menuTypes()) {
        const TypeMeta m = metaForType(name, s);
        QAction* action = m_typeMenu->addAction(MaterialIcon::icon(m.iconName, m.color, 18),
                                                m.label + QStringLiteral(" (") + name + u')');
        action->setObjectName(QStringLiteral("pellum_fm_type_") + name);
        // The header receives the fixed name, such as "diary", while the label beside it follows
        // the language.
        connect(action, &QAction::triggered, this,
                [this, name] { emitChanged(PellumFrontmatterOps::setType(m_params.rawText, name)); });
    }
    connect(type, &QToolButton::clicked, this,
            [this, type] { m_typeMenu->popup(type->mapToGlobal(QPoint(0, type->height()))); });
    flow->addWidget(type);

    // One chip per tag, each with its remove button.
    const QColor tagColor = dark ? QColor(0xFF818CF8) : QColor(0xFF4F46E5);
    for (const QString& tag : summary.tags) {
        auto* chip = new QFrame(chips);
        chip->setObjectName(QStringLiteral("pellum_fm_tag_") + tag);
        // The leading dot limits the rule to QFrame itself. QLabel derives from QFrame, so without
        // the dot the label inside would get its own background and rounded corners.
        chip->setStyleSheet(QStringLiteral(".QFrame { background: %1; border-radius: 12px; }")
                                .arg(alpha(tagColor, dark ? 0.20 : 0.10).name(QColor::HexArgb)));
        chip->setAutoFillBackground(false);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 2, 4, 2);
        row->setSpacing(2);
        auto* label = new QLabel(QStringLiteral("#") + tag, chip);
        // Tags come from the note, so text such as "<b>x</b>" must appear as written and not be
        // rendered as rich text. The property labels below do the same.
        label->setTextFormat(Qt::PlainText);
        setScaledFont(label, 12.5, QFont::Medium);
        setTextColor(label, tagColor);
        auto* remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("pellum_fm_remove_tag_") + tag);
        remove->setIcon(MaterialIcon::icon(QStringLiteral("close"), alpha(tagColor, 0.8), 14));
        remove->setIconSize(QSize(14, 14));
        remove->setAutoRaise(true);
        remove->setToolTip(s.removeTag(tag));
        remove->setAccessibleName(s.removeTag(tag));
        connect(remove, &QToolButton::clicked, this,
                [this, tag] { emitChanged(PellumFrontmatterOps::removeTag(m_params.rawText, tag)); });
        row->addWidget(label);
        row->addWidget(remove);
        flow->addWidget(chip);
    }

    // The tag entry: the plus button, or the field while adding.
    if (m_addingTag) {
        auto* input = new QLineEdit(chips);
        input->setObjectName(QStringLiteral("pellum_fm_new_tag_input"));
        input->setFixedSize(110, 24);
        input->setPlaceholderText(s.newTagHint());
        input->setAccessibleName(s.newTagHint());
        setScaledFont(input, 12.5);
        // Enter fires both signals, and losing the focus fires the second alone. The first call
        // clears m_addingTag, so a following one returns at once and the tag is added a single
        // time.
        connect(input, &QLineEdit::returnPressed, this, &PellumFrontmatterBlockCard::commitNewTag);
        connect(input, &QLineEdit::editingFinished, this, &PellumFrontmatterBlockCard::commitNewTag);
        input->installEventFilter(this);
        m_tagInput = input;
        flow->addWidget(input);
    } else {
        auto* add =
            new QPushButton(MaterialIcon::icon(QStringLiteral("add"), dim, 14), s.addTagButton(), chips);
        // commitNewTag looks this button up by its object name to return the focus to it, so the
        // two strings must match.
        add->setObjectName(QStringLiteral("pellum_fm_add_tag_btn"));
        add->setIconSize(QSize(14, 14));
        setScaledFont(add, 12);
        add->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; "
                           "border-radius: 12px; padding: 2px 10px 2px 6px; }"
                           "QPushButton:focus { border-color: #6366F1; }")
                .arg(dim.name(QColor::HexArgb), alpha(text, 0.18).name(QColor::HexArgb)));
        connect(add, &QPushButton::clicked, this, &PellumFrontmatterBlockCard::startAddingTag);
        flow->addWidget(add);
    }
    firstLine->addWidget(chips, 1);

    auto* rawToggle = new QToolButton(m_visual);
    // setRawMode finds the button by this name.
    rawToggle->setObjectName(QStringLiteral("pellum_fm_raw_toggle_btn"));
    rawToggle->setIcon(MaterialIcon::icon(QStringLiteral("code"), dim, 18));
    rawToggle->setAutoRaise(true);
    rawToggle->setToolTip(s.editRawYaml());
    rawToggle->setAccessibleName(s.editRawYaml());
    connect(rawToggle, &QToolButton::clicked, this, [this] { setRawMode(true); });
    firstLine->addWidget(rawToggle, 0, Qt::AlignTop);
    into->addLayout(firstLine);

    if (!summary.properties.isEmpty()) {
        auto* props = new QWidget(m_visual);
        auto* propFlow = new FlowLayout(props, 12, 4);
        propFlow->setRowsLeftAligned(true);
        for (const auto& [key, value] : summary.properties) {
            auto* line = new QWidget(props);
            line->setObjectName(QStringLiteral("pellum_fm_property_") + key);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            auto* k = new QLabel(key + QStringLiteral(": "), line);
            k->setTextFormat(Qt::PlainText);
            setScaledFont(k, 12.5, QFont::Bold);
            setTextColor(k, dim);
            auto* v = new QLabel(value, line);
            v->setTextFormat(Qt::PlainText);
            setScaledFont(v, 12.5);
            setTextColor(v, text);
            h->addWidget(k);
            h->addWidget(v);
            line->setAccessibleName(k->text() + value);
            propFlow->addWidget(line);
        }
        into->addWidget(props);
    }
}

void PellumFrontmatterBlockCard::buildRaw(QVBoxLayout* into) {
    auto* title = new QHBoxLayout();
    auto* label = new QLabel(QStringLiteral("YAML Frontmatter"), m_raw);
    setScaledFont(label, 12, QFont::DemiBold);
    setTextColor(label, QColor(0xFF6366F1));
    auto* done = new QPushButton(m_params.strings.frontmatterDone(), m_raw);
    done->setObjectName(QStringLiteral("pellum_fm_raw_done_btn"));
    done->setFlat(true);
    done->setStyleSheet(QStringLiteral("QPushButton { color: #6366F1; border: none; padding: 2px 8px; }"
                                       "QPushButton:focus { text-decoration: underline; }"));
    setScaledFont(done, 12.5, QFont::DemiBold);
    connect(done, &QPushButton::clicked, this, [this] { setRawMode(false); });
    title->addWidget(label);
    title->addStretch(1);
    title->addWidget(done);
    into->addLayout(title);

    m_rawField = new QPlainTextEdit(m_raw);
    m_rawField->setObjectName(QStringLiteral("pellum_fm_raw_field"));
    m_rawField->setFrameShape(QFrame::NoFrame);
    m_rawField->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    // Tab moves on to the next control, so the keyboard can leave the field. A typed tab would be
    // of no use for indentation, which YAML does not allow with tabs.
    m_rawField->setTabChangesFocus(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(TextScale::px(this, 12.5));
    m_rawField->setFont(mono);
    // Set before textChanged is connected, so the starting text is not reported as an edit.
    m_rawField->setPlainText(m_params.rawText);
    // The minimum height follows the text scale: a scaled size of 12 pixels gives 12 * 1.5 * 4 +
    // 12 = 84.
    m_rawField->setMinimumHeight(TextScale::px(this, 12.5) * 1.5 * 4 + 12);
    m_rawField->installEventFilter(this);
    connect(m_rawField, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingRaw) emitChanged(m_rawField->toPlainText());
    });
    into->addWidget(m_rawField);
}

// Setting the flag first makes rebuild create the field in place of the plus button.
void PellumFrontmatterBlockCard::startAddingTag() {
    m_addingTag = true;
    rebuild();
    // Installed on the application because a press outside the field is delivered to other
    // widgets, where a filter on the field alone would not see it. commitNewTag takes it off
    // again, so the field should be closed through that method.
    qApp->installEventFilter(this);
    // The field takes the focus after the next frame, and only while the card is still shown.
    QTimer::singleShot(0, this, [self = QPointer<PellumFrontmatterBlockCard>(this)] {
        if (self && self->isVisible() && self->m_tagInput) self->m_tagInput->setFocus();
    });
}

// Enter, loss of focus, an outside press and Escape all end here. m_committing covers re-entry:
// emitChanged can lead to setParams and rebuild, which hides the focused field, and the
// editingFinished this may fire would otherwise add the same tag again.
void PellumFrontmatterBlockCard::commitNewTag() {
    if (m_committing || !m_addingTag) return;
    m_committing = true;
    // Copied out before emitChanged, since a rebuild during that call replaces the field. Blank
    // input gives an empty string, which closes the field without reporting a change.
    const QString t = m_tagInput ? js::trim(m_tagInput->text()) : QString();
    if (!t.isEmpty()) emitChanged(PellumFrontmatterOps::addTag(m_params.rawText, t));
    // After a rebuild inside emitChanged this is a new field, not the one that was typed in, hence
    // the second null check.
    if (m_tagInput) m_tagInput->clear();
    qApp->removeEventFilter(this);
    m_addingTag = false;
    m_committing = false;
    // The field is in the middle of its own signal: replace it once that has returned.
    QTimer::singleShot(0, this, [self = QPointer<PellumFrontmatterBlockCard>(this)] {
        // If adding was started again before this timer ran, rebuilding now would discard the
        // newly opened field.
        if (!self || self->m_addingTag) return;
        // No focus widget counts as focus in the card, because the focused tag field may already
        // have been removed by a rebuild. If the user clicked into another widget, the focus is
        // left there.
        const bool hadFocus = !QApplication::focusWidget() || self->isAncestorOf(QApplication::focusWidget());
        self->rebuild();
        // The keyboard stays in the card: on the plus button that came back.
        if (hadFocus)
            if (auto* add = self->findChild<QPushButton*>(QStringLiteral("pellum_fm_add_tag_btn")))
                add->setFocus();
    });
}

bool PellumFrontmatterBlockCard::eventFilter(QObject* watched, QEvent* event) {
    // Escape leaves the tag field without adding, and the raw field for the visual card.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (m_addingTag && watched == m_tagInput) {
            // Emptying the field first is what turns the commit into a cancel: commitNewTag finds
            // no text and only closes it.
            m_tagInput->clear();
            commitNewTag();
            return true;
        }
        if (m_rawMode && watched == m_rawField) {
            // Nothing typed is lost by leaving this way, as each change of the raw text was
            // already passed on by its textChanged handler.
            setRawMode(false);
            return true;
        }
    }
    // A press anywhere outside the open tag field commits it, as Enter does.
    if (m_addingTag && event->type() == QEvent::MouseButtonPress && m_tagInput && watched->isWidgetType()) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // The press may belong to any widget, so both sides are compared in global coordinates. A
        // field of 110 by 24 at (300, 200) covers x 300 to 409 and y 200 to 223, so a press at
        // (410, 210) commits.
        const QRect field(m_tagInput->mapToGlobal(QPoint(0, 0)), m_tagInput->size());
        if (!field.contains(press->globalPosition().toPoint())) commitNewTag();
    }
    // The press is not consumed, so it still reaches the widget under the pointer.
    return QFrame::eventFilter(watched, event);
}

} // namespace kv
