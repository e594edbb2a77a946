/*
 * Keeps the sidebar's search form and results panel in step with one shared query, the state of
 * searchQueryProvider. Typing, clearing and clicking a list chip write that query, and refresh()
 * reads it back and derives the field text, the visible form and the results from it. openSearch()
 * and closeSearch() call refresh() themselves; the other handlers here just write.
 * m_isSearchExpanded says the search is held open by its own flag, m_shownExpanded which form was
 * last put up, and they differ when a query alone keeps the form open. Result widgets are thrown
 * away and remade when a signature of their contents changes.
 */
#include "nav_search_section.h"

#include "core/text_scale.h"
#include "plugins/system_nav/nav_tile.h"
#include "providers/strings_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/view_state_provider.h"
#include "utils/js_text.h"
#include "utils/search_text.h"
#include "widgets/application_style_sheet.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QAction>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kv {

namespace {

// The button comes without icon or tip; refresh() supplies both, so that they follow the palette
// and the language. Strong focus lets Tab reach it as well as a click.
QToolButton* iconButton(const QString& key, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(key);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(28, 28);
    return b;
}

// These buttons show an icon and no text, so the tip doubles as the name a screen reader speaks.
void setTip(QToolButton* b, const QString& tip) {
    b->setToolTip(tip);
    b->setAccessibleName(tip);
}

// Derived from the widget's own text colour at 55 % opacity, so it suits light and dark palettes
// alike. The alpha has to survive any conversion to text, see the caption in refresh().
QColor hintColor(const QWidget* w) {
    QColor c = w->palette().color(QPalette::Text);
    c.setAlphaF(0.55f);
    return c;
}

/// One compact task row of the results: a circle (or a green check), the title and the list label.
class SearchTaskRow : public QAbstractButton {
public:
    SearchTaskRow(const Todo& todo, QString listLabel, QWidget* parent)
        : QAbstractButton(parent), m_done(todo.isCompleted), m_label(std::move(listLabel)) {
        setText(todo.title);
        setAccessibleName(todo.title);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves; the hover background in
        // paintEvent() depends on it.
        setAttribute(Qt::WA_Hover);
        setScaledFont(this, 13);
        setFixedHeight(m_label.isEmpty() ? 30 : 40);
    }
    QSize sizeHint() const override { return {160, height()}; }

protected:
    // Keys that clickOnEnter() does not take go on to QAbstractButton, which handles the press by
    // Space.
    void keyPressEvent(QKeyEvent* event) override {
        if (!nav::clickOnEnter(this, event)) QAbstractButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Focus wins over hover: a row with both gets the stronger 0.16 tint, so the keyboard
        // position stands out from the row under the mouse.
        if (underMouse() || hasFocus()) {
            QColor c = nav::selectionBlue();
            c.setAlphaF(hasFocus() ? 0.16f : 0.08f);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        const QColor hint = hintColor(this);
        p.setFont(MaterialIcon::font(16));
        p.setPen(m_done ? QColor(0x4C, 0xAF, 0x50) : hint);
        // The icon and the title share a box 30 high from the top of the row, so they line up
        // whether or not a label follows below.
        p.drawText(QRect(6, 0, 18, 30), Qt::AlignCenter,
                   MaterialIcon::glyph(m_done ? QStringLiteral("check_circle")
                                              : QStringLiteral("radio_button_unchecked")));
        QFont f = font();
        f.setStrikeOut(m_done);
        p.setFont(f);
        p.setPen(m_done ? hint : palette().color(QPalette::Text));
        // Leaves 30 px for the icon and 6 px at the right edge: a row 200 wide gives the title 164
        // px, from 30 to 194, before it is cut with an ellipsis.
        const QRect title(30, 0, width() - 36, 30);
        p.drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(f).elidedText(text(), Qt::ElideRight, title.width()));
        if (!m_label.isEmpty()) {
            // Starts again from font() and not from f, so the strike-out of a finished task stays
            // on the title and off the label.
            QFont small = font();
            small.setPixelSize(TextScale::px(this, 11));
            p.setFont(small);
            p.setPen(hint);
            // Runs from 24 to 38 in a row 40 high. It overlaps the last 6 px of the title's box,
            // where the vertically centred title leaves room at its normal size.
            const QRect r(30, 24, width() - 36, 14);
            p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(small).elidedText(m_label, Qt::ElideRight, r.width()));
        }
    }

private:
    bool m_done;
    QString m_label;
};

} // namespace

// Either callback may be empty; the click handlers test for that. The container is kept by
// reference and has to outlive this widget.
NavSearchSection::NavSearchSection(ProviderContainer& container, std::function<void()> onRestore,
                                   std::function<void()> onCreateView, QWidget* parent)
    : QWidget(parent), m_container(container), m_onRestore(std::move(onRestore)),
      m_onCreateView(std::move(onCreateView)) {
    m_strings = container.read(stringsProvider).value();
    // A query that was already set when the section is built opens the search form from the start.
    m_isSearchExpanded = !container.read(searchQueryProvider).state().isEmpty();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_stack = new QWidget(this);
    auto* stackLayout = new QGridLayout(m_stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);

    m_collapsed = new QWidget(m_stack);
    m_collapsed->setObjectName(QStringLiteral("nav_views_header_collapsed"));
    auto* header = new QHBoxLayout(m_collapsed);
    header->setContentsMargins(4, 0, 0, 0);
    header->setSpacing(2);
    m_caption = new QLabel(m_collapsed);
    m_caption->setTextFormat(Qt::PlainText);
    setScaledFont(m_caption, 12, QFont::Bold);
    header->addWidget(m_caption, 1);
    m_restore = iconButton(QStringLiteral("nav_restore_default_views_btn"), m_collapsed);
    m_searchToggle = iconButton(QStringLiteral("nav_search_toggle_btn"), m_collapsed);
    m_addView = iconButton(QStringLiteral("nav_add_view_btn"), m_collapsed);
    header->addWidget(m_restore);
    header->addWidget(m_searchToggle);
    header->addWidget(m_addView);
    connect(m_restore, &QToolButton::clicked, this, [this] {
        if (m_onRestore) m_onRestore();
    });
    connect(m_searchToggle, &QToolButton::clicked, this, &NavSearchSection::openSearch);
    connect(m_addView, &QToolButton::clicked, this, [this] {
        if (m_onCreateView) m_onCreateView();
    });

    m_expanded = new QWidget(m_stack);
    m_expanded->setObjectName(QStringLiteral("nav_search_bar_expanded"));
    auto* bar = new QHBoxLayout(m_expanded);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    m_field = new QLineEdit(m_expanded);
    m_field->setObjectName(QStringLiteral("nav_search_input"));
    m_field->setFrame(false);
    m_field->setClearButtonEnabled(false);
    m_field->setMinimumHeight(34);
    m_field->installEventFilter(this);
    bar->addWidget(m_field, 1);
    m_clear = iconButton(QStringLiteral("nav_search_clear_btn"), m_expanded);
    bar->addWidget(m_clear);
    connect(m_clear, &QToolButton::clicked, this, &NavSearchSection::closeSearch);
    // textEdited reports edits by the user and not setText() or clear(), so refresh() can write
    // the field without the query being set again from here.
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_container.read(searchQueryProvider).set(text); });

    // Both forms sit in the same grid cell, so they lie on top of each other during the cross-fade
    // instead of pushing the results down.
    stackLayout->addWidget(m_collapsed, 0, 0);
    stackLayout->addWidget(m_expanded, 0, 0);
    column->addWidget(m_stack);

    m_results = new QWidget(this);
    m_results->setObjectName(QStringLiteral("nav_search_results_panel"));
    m_results->setAttribute(Qt::WA_StyledBackground);
    m_resultsLayout = new QVBoxLayout(m_results);
    m_resultsLayout->setContentsMargins(8, 8, 8, 8);
    m_resultsLayout->setSpacing(4);
    m_results->hide();
    column->addWidget(m_results);

    // Has to be set before refresh(): showForm() then finds the wanted form already recorded and
    // returns, so the section starts without a fade.
    m_shownExpanded = m_isSearchExpanded;
    m_collapsed->setVisible(!m_shownExpanded);
    m_expanded->setVisible(m_shownExpanded);
    refresh();
}

bool NavSearchSection::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the event before the field does. When text is committed, the preedit string
    // is empty and m_composing is already false by the time the field emits textEdited. The event
    // itself is passed on.
    if (watched == m_field && event->type() == QEvent::InputMethod) {
        auto* e = static_cast<QInputMethodEvent*>(event);
        m_composing = !e->preeditString().isEmpty();
    }
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        if (e->key() == Qt::Key_Escape) {
            closeSearch();
            // Swallows this Escape, so that it closes the search alone and does not travel on to a
            // parent widget.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NavSearchSection::openSearch() {
    m_isSearchExpanded = true;
    refresh();
    // The focus waits for the next turn of the event loop. By then the search may have been closed
    // again or the field destroyed, hence the pointer and visibility checks.
    QPointer<QLineEdit> field(m_field);
    QTimer::singleShot(0, this, [field] {
        if (field && field->isVisible()) field->setFocus(Qt::OtherFocusReason);
    });
}

void NavSearchSection::closeSearch() {
    // The keyboard, in the field or on its close button, stays in the panel: it goes to the button
    // that opens the search again, so a further Escape closes the drawer holding the panel.
    const bool keyed = m_field->hasFocus() || m_clear->hasFocus();
    // Where the keyboard was is noted before this point, because the steps below change the form.
    // clear() does not emit textEdited, so the query is emptied separately.
    m_field->clear();
    // The flag and the query must both be reset before refresh(), since either one alone keeps the
    // search form open.
    m_isSearchExpanded = false;
    m_container.read(searchQueryProvider).set(QString());
    refresh();
    if (keyed && m_searchToggle->isVisible())
        m_searchToggle->setFocus(Qt::OtherFocusReason);
    else
        m_field->clearFocus();
}

void NavSearchSection::showForm(bool expanded, bool animate) {
    // refresh() calls this every time; recording the target at once means that repeated calls
    // during a fade neither restart nor disturb it.
    if (expanded == m_shownExpanded) return;
    m_shownExpanded = expanded;
    QWidget* incoming = expanded ? m_expanded : m_collapsed;
    QWidget* outgoing = expanded ? m_collapsed : m_expanded;
    // A fade stopped half-way does not emit finished, so the old fade cannot hide the form that is
    // now coming in. m_fade turns null by itself once a finished animation has been deleted.
    if (m_fade) m_fade->stop();
    // Nobody would see a fade in a hidden section, so the forms are switched at once. The effects
    // are removed too, as an interrupted fade leaves its own behind, possibly at partial opacity.
    if (!animate || !isVisible()) {
        incoming->setGraphicsEffect(nullptr);
        outgoing->setGraphicsEffect(nullptr);
        incoming->show();
        outgoing->hide();
        return;
    }
    auto* inEffect = new QGraphicsOpacityEffect(incoming);
    auto* outEffect = new QGraphicsOpacityEffect(outgoing);
    inEffect->setOpacity(0);
    incoming->setGraphicsEffect(inEffect);
    outgoing->setGraphicsEffect(outEffect);
    incoming->show();
    outgoing->show();
    auto* fade = new QVariantAnimation(this);
    m_fade = fade;
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<QWidget> in(incoming), out(outgoing);
    // Installing a new effect on a widget deletes the previous one, so an effect can vanish before
    // the animation that drives it.
    QPointer<QGraphicsOpacityEffect> ine(inEffect), oute(outEffect);
    // The animation runs linearly and the curves are applied here, one per form. At t = 0.5 the
    // incoming form has 1 - 0.125 = 0.875 opacity and the outgoing one also 1 - 0.125 = 0.875, so
    // the header hardly dims in the middle.
    connect(fade, &QVariantAnimation::valueChanged, this, [ine, oute](const QVariant& v) {
        const double t = v.toDouble();
        // Ease-out cubic for the form coming in, ease-in cubic for the one going.
        if (ine) ine->setOpacity(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
        if (oute) oute->setOpacity(1.0 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(t));
    });
    connect(fade, &QVariantAnimation::finished, this, [in, out] {
        if (in) in->setGraphicsEffect(nullptr);
        if (out) {
            out->setGraphicsEffect(nullptr);
            out->hide();
        }
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Can be called at any time and as often as needed. The texts are read first because everything
// below uses them, and the results come last, after the field and the form have settled.
void NavSearchSection::refresh() {
    m_strings = m_container.read(stringsProvider).value();
    const QString query = m_container.read(searchQueryProvider).state();

    m_caption->setText(m_strings.viewsCaption());
    // HexArgb keeps the 55 % alpha of the hint colour; the default form of name() would drop it.
    setStyleSheetIfChanged(m_caption, QStringLiteral("color:%1;").arg(hintColor(this).name(QColor::HexArgb)));
    const QColor iconColor = hintColor(this);
    nav::setIconIfChanged(m_restore, QStringLiteral("restore"), iconColor, 18);
    nav::setIconIfChanged(m_searchToggle, QStringLiteral("search"), iconColor, 18);
    nav::setIconIfChanged(m_addView, QStringLiteral("add"), iconColor, 18);
    nav::setIconIfChanged(m_clear, QStringLiteral("close"), iconColor, 18);
    setTip(m_restore, m_strings.restoreDefaultViews());
    setTip(m_searchToggle, m_strings.navSearch());
    setTip(m_addView, m_strings.newView());
    setTip(m_clear, m_strings.close());
    m_restore->setVisible(m_container.read(todoViewProvider).hasModifiedOrHiddenSystemViews());
    m_field->setPlaceholderText(m_strings.navSearch());
    m_field->setAccessibleName(m_strings.navSearch());
    // Added once, since each further addAction() would put another icon in the field.
    if (m_field->actions().isEmpty())
        m_field->addAction(MaterialIcon::icon(QStringLiteral("search"), iconColor, 18),
                           QLineEdit::LeadingPosition);
    setStyleSheetIfChanged(
        m_field, QStringLiteral("QLineEdit{background:%1;border:none;border-radius:10px;padding:0 6px;}")
                     .arg(nav::isDarkPalette(this) ? QStringLiteral("rgba(255,255,255,0.08)")
                                                   : QStringLiteral("rgba(0,0,0,0.05)")));

    // Keep the field in step with a query set elsewhere, never over text being composed.
    if (!m_composing && m_field->text() != query) {
        // While the user types, the query normally equals the field's text and this is skipped,
        // which leaves the cursor in place. For a query from elsewhere the cursor goes to the end.
        m_field->setText(query);
        m_field->setCursorPosition(int(query.size()));
    }

    // The form goes by the raw query and the results by the trimmed one: a query of blanks keeps
    // the field open while the panel stays hidden.
    showForm(m_isSearchExpanded || !query.isEmpty(), true);
    rebuildResults(search::key(js::trim(query)));
}

// Takes the normalised search key and matches it against list names only. The tasks come already
// filtered from filteredTodosProvider.
void NavSearchSection::rebuildResults(const QString& q) {
    if (q.isEmpty()) {
        // The old widgets stay in the hidden panel until the next rebuild, which the emptied
        // signature forces.
        m_results->hide();
        m_resultsSignature.clear();
        return;
    }
    struct ListMatch {
        // Empty for the default list, which has no id of its own.
        std::optional<QString> id;
        bool isArchived;
        QString name;
    };
    // Filled in the order default, active, archived, which becomes the order of the chips and of
    // their Tab stops.
    QList<ListMatch> lists;
    const QString defaultName = m_container.read(effectiveDefaultListNameProvider).value();
    if (search::contains(defaultName, q)) lists.append({std::nullopt, false, defaultName});
    for (const auto& l : m_container.read(activeTodoListsProvider).value())
        if (search::contains(l.name, q)) lists.append({l.id, false, l.name});
    for (const auto& l : m_container.read(archivedTodoListsProvider).value())
        if (search::contains(l.name, q)) lists.append({l.id, true, l.name});
    const QList<Todo>& tasks = m_container.read(filteredTodosProvider).value();
    QHash<QString, QString> listNames;
    for (const auto& l : m_container.read(todoListProvider).state())
        listNames.insert(l.id, l.name);

    // Rebuild only when what the panel shows changed.
    QString signature = m_strings.isZh() ? QStringLiteral("zh|") : QStringLiteral("en|");
    // The total counts as well as the first five rows: going from 7 to 8 matches can leave the
    // rows alone, yet the remainder line changes from 2 to 3.
    signature += QString::number(tasks.size()) + u'|';
    // An active list with id 7 named Shop adds "7:Shopo|", an archived one "7:Shopa|", so
    // archiving alone is enough to change the signature and with it the chip's icon.
    for (const auto& m : lists)
        signature += m.id.value_or(QStringLiteral("-")) + u':' + m.name + (m.isArchived ? u'a' : u'o') + u'|';
    for (qsizetype i = 0; i < std::min<qsizetype>(kMaxTaskRows, tasks.size()); ++i) {
        const Todo& t = tasks[i];
        signature +=
            t.id + u':' + t.title + (t.isCompleted ? u'c' : u'o') + t.listId.value_or(QString()) + u'|';
    }
    // List names go in even when no list matches, because the task rows show them as labels. The
    // query is left out: further typing that gives the same results keeps the widgets and the
    // focus on them.
    signature += defaultName;
    for (const auto& l : m_container.read(todoListProvider).state())
        signature += l.name + u'/';
    if (signature == m_resultsSignature && m_results->isVisible()) return;
    m_resultsSignature = signature;

    // takeAt() hands over the item but not its widget, which remains a child of the panel and
    // needs its own deletion. deleteLater() puts that off, as a chip or link may still be inside
    // the click handler whose change of the query led here.
    while (QLayoutItem* item = m_resultsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        // The heading row is a nested layout; deleting it would leave its label and link behind in
        // the panel, so they are taken out one by one.
        if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (inner->widget()) inner->widget()->deleteLater();
                delete inner;
            }
        }
        delete item;
    }

    const bool dark = nav::isDarkPalette(this);
    setStyleSheetIfChanged(
        m_results,
        QStringLiteral("#nav_search_results_panel{background:%1;border-radius:10px;}")
            .arg(dark ? QStringLiteral("rgba(255,255,255,0.05)") : QStringLiteral("rgba(0,0,0,0.03)")));

    auto* headerRow = new QHBoxLayout;
    auto* count = new QLabel(m_strings.searchResults(int(tasks.size())), m_results);
    count->setTextFormat(Qt::PlainText);
    setScaledFont(count, 12, QFont::Bold);
    headerRow->addWidget(count, 1);
    auto* clearLink = new QPushButton(m_strings.searchClear(), m_results);
    clearLink->setObjectName(QStringLiteral("nav_search_clear_link"));
    clearLink->setFlat(true);
    clearLink->setCursor(Qt::PointingHandCursor);
    clearLink->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;border:none;background:transparent;padding:0 4px;}")
            .arg(nav::selectionBlue().name()));
    // Unlike closeSearch(), this leaves m_isSearchExpanded alone, so a search opened by its button
    // stays open for the next query.
    connect(clearLink, &QPushButton::clicked, this, [this] {
        m_field->clear();
        m_container.read(searchQueryProvider).set(QString());
    });
    headerRow->addWidget(clearLink);
    m_resultsLayout->addLayout(headerRow);
    // The results are made after the rest of the sidebar: Tab would meet them last, or not on
    // the way from the field. They follow the field's own row, in the order they stand.
    QList<QWidget*> stops{clearLink};

    if (!lists.isEmpty()) {
        auto* chips = new QWidget(m_results);
        auto* flow = new FlowLayout(chips, 6, 6);
        flow->setRowsLeftAligned(true);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const auto& m : lists) {
            auto* chip = new QPushButton(m.name, chips);
            chip->setObjectName(QStringLiteral("nav_search_list_") +
                                m.id.value_or(QStringLiteral("default")));
            chip->setIcon(
                MaterialIcon::icon(m.isArchived ? QStringLiteral("inventory_2") : QStringLiteral("list"),
                                   nav::selectionBlue(), 14));
            chip->setCursor(Qt::PointingHandCursor);
            chip->setStyleSheet(
                QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:10px;"
                               "padding:3px 10px;}QPushButton:focus{border:1px solid %2;}")
                    .arg(dark ? QStringLiteral("rgba(33,150,243,0.22)")
                              : QStringLiteral("rgba(33,150,243,0.12)"),
                         nav::selectionBlue().name()));
            // Copied for the handler, because m refers to an element of a local list that is gone
            // by the time of the click.
            const std::optional<QString> id = m.id;
            connect(chip, &QPushButton::clicked, this, [this, id] {
                m_container.read(searchQueryProvider).set(QString());
                nav::select(m_container, id ? ViewFilter::customList : ViewFilter::kalmoVessa, id);
            });
            flow->addWidget(chip);
            stops << chip;
        }
        m_resultsLayout->addWidget(chips);
    }

    // Needs both to be empty: with matching lists but no tasks, the chips stand under the heading
    // without this message.
    if (tasks.isEmpty() && lists.isEmpty()) {
        auto* none = new QLabel(m_strings.searchNoMatch(), m_results);
        none->setObjectName(QStringLiteral("nav_search_no_match"));
        none->setWordWrap(true);
        m_resultsLayout->addWidget(none);
    } else if (!tasks.isEmpty()) {
        for (qsizetype i = 0; i < std::min<qsizetype>(kMaxTaskRows, tasks.size()); ++i) {
            const Todo& t = tasks[i];
            // A task without a list id, or with an empty one, belongs to the default list. An id
            // not found in listNames gives an empty label, and with it the lower row of 30 px.
            QString label;
            if (!t.listId || t.listId->isEmpty())
                label = defaultName;
            else
                label = listNames.value(*t.listId);
            auto* row = new SearchTaskRow(t, label, m_results);
            row->setObjectName(QStringLiteral("nav_search_todo_") + t.id);
            // Turns an empty id into none, so the click opens the default list instead of a custom
            // list with an empty id.
            const std::optional<QString> listId =
                t.listId && !t.listId->isEmpty() ? t.listId : std::optional<QString>();
            // Opens the list holding the task, not the task itself. The query is left as it is,
            // whereas a chip clears it.
            connect(row, &QAbstractButton::clicked, this, [this, listId] {
                nav::select(m_container, listId ? ViewFilter::customList : ViewFilter::kalmoVessa, listId);
            });
            m_resultsLayout->addWidget(row);
            stops << row;
        }
        if (tasks.size() > kMaxTaskRows) {
            auto* more =
                new QLabel(m_strings.searchMoreInMainList(int(tasks.size() - kMaxTaskRows)), m_results);
            more->setObjectName(QStringLiteral("nav_search_more"));
            more->setWordWrap(true);
            setScaledFont(more, 11);
            m_resultsLayout->addWidget(more);
        }
    }
    // The chain starts at the close button, the last control in the field's row, and hangs each
    // stop behind the one just placed: link, chips, then task rows. New widgets need this after
    // each rebuild.
    QWidget* previous = m_clear;
    for (QWidget* stop : std::as_const(stops)) {
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
    m_results->show();
}

} // namespace kv
