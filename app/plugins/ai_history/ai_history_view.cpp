/*
 * Shows the chat sessions as a list below a new-chat button and a count, and turns clicks and keys
 * into calls on the session provider. The view keeps no session data of its own: rows come from
 * the model, which follows the provider, so a selection, rename or deletion shows once the
 * provider's change reaches the model. The delegate paints the rows and the event filter hit-tests
 * them, both through one geometry function. The row menu hands a session id to one of two dialog
 * coroutines, which call the provider after the person agrees.
 */
#include "plugins/ai_history/ai_history_view.h"

#include "platform/async.h"
#include "platform/dialogs.h"
#include "platform/haptics.h"
#include "plugins/ai_history/core/ai_history_model.h"
#include "providers/ai_session_provider.h"
#include "providers/strings_provider.h"
#include "utils/js_text.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"
#include "widgets/one_line_name.h"

#include <QDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace kv {

namespace {

// The number is ARGB, but this QColor constructor ignores the alpha byte and gives an opaque
// colour; tints are made with withOpacity where they are needed.
const QColor kIndigo(0xFF6366F1);
// The height includes the gap: partsOf cuts half of it off above and below, so a cell of 58 leaves
// a card of 52 and neighbouring cards stand 6 apart.
constexpr int kRowHeight = 58;
constexpr int kRowGap = 6;
constexpr int kMoreSize = 28;

/// Where a row's parts are drawn, in the list's viewport.
struct RowParts {
    QRect card;
    QRect icon;
    QRect more;
};

// Painting, hit testing and placing the menu all use this, so a part moved here moves in all
// three. QRect's right() is the last pixel inside, not one past it. For a cell at 0,0 of 300 by 58
// the card covers x 1 to 298 and y 3 to 54, the icon starts at 11,13 and the "more" square at
// 264,14.
RowParts partsOf(const QRect& cell) {
    RowParts parts;
    parts.card = cell.adjusted(1, kRowGap / 2, -1, -kRowGap / 2);
    parts.icon = QRect(parts.card.left() + 10, parts.card.center().y() - 15, 30, 30);
    parts.more = QRect(parts.card.right() - 6 - kMoreSize, parts.card.center().y() - kMoreSize / 2, kMoreSize, kMoreSize);
    return parts;
}

/// Draws a session row: the icon square, the title (bold when active) over the time and count,
/// the "more" button; the active row tinted with an indigo border.
class SessionRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The size is the same whatever the row holds, which setUniformItemSizes on the list relies
    // on. The width is just a minimum, as a vertical list stretches its rows to the viewport.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, kRowHeight}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QWidget* view = option.widget;
        const bool dark = view && windowIsDark(view);
        const QColor text = option.palette.color(QPalette::WindowText);
        const bool active = index.data(AiHistoryModel::ActiveRole).toBool();
        const bool hovered = option.state & QStyle::State_MouseOver;
        // The focus ring needs the list itself to hold the keyboard focus; a current row alone is
        // not enough.
        const bool focused = (option.state & QStyle::State_HasFocus) && view && view->hasFocus();
        const RowParts parts = partsOf(option.rect);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The inset is half of the 1.4 border, so the active row's stroke stays inside the card
        // and is not cut off at its edge.
        const QRectF card = QRectF(parts.card).adjusted(0.7, 0.7, -0.7, -0.7);
        // Active is asked before hovered, so the active row keeps its tint under the mouse.
        QColor fill = active ? withOpacity(kIndigo, dark ? 0.18 : 0.08)
                             : (hovered ? withOpacity(text, 0.04) : QColor(Qt::transparent));
        p->setBrush(fill);
        p->setPen(active ? QPen(kIndigo, 1.4) : QPen(withOpacity(text, dark ? 0.10 : 0.07), 1.0));
        p->drawRoundedRect(card, 12, 12);
        if (focused) {
            p->setBrush(Qt::NoBrush);
            p->setPen(QPen(kIndigo, 2, Qt::DotLine));
            p->drawRoundedRect(card.adjusted(2, 2, -2, -2), 10, 10);
        }

        // Without this the icon square would be outlined with the pen left over from the card or
        // the focus ring.
        p->setPen(Qt::NoPen);
        p->setBrush(withOpacity(kIndigo, active ? 0.18 : 0.10));
        p->drawRoundedRect(parts.icon, 8, 8);
        p->setFont(MaterialIcon::font(17));
        p->setPen(kIndigo);
        p->drawText(parts.icon, Qt::AlignCenter, MaterialIcon::glyph(QStringLiteral("chat_bubble_outline")));

        const int left = parts.icon.right() + 10;
        // The text takes what is left between the icon and the "more" square: in a cell 300 wide
        // it starts at 50 and is 264 - 6 - 50 = 208 wide. Title and subtitle are both elided to
        // that width, so neither runs under the button.
        const QRect textBox(left, parts.card.top() + 9, parts.more.left() - 6 - left, parts.card.height() - 18);
        QFont title = option.font;
        title.setWeight(active ? QFont::Bold : QFont::Medium);
        p->setFont(title);
        p->setPen(text);
        const QFontMetrics tm(title);
        const QString shownTitle = tm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textBox.width());
        p->drawText(QRect(textBox.left(), textBox.top(), textBox.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    shownTitle);
        QFont small = option.font;
        // QFontInfo gives a pixel size even when the font was set in points, where
        // QFont::pixelSize() would be -1. A 14 pixel font gives int(11.48) = 11; a 10 pixel one
        // would give 8 and is held at 9.
        small.setPixelSize(std::max(9, int(QFontInfo(option.font).pixelSize() * 0.82)));
        p->setFont(small);
        p->setPen(withOpacity(text, 0.55));
        const QFontMetrics sm(small);
        // The subtitle hangs from the bottom of the box as the title does from its top; the + 1 is
        // there because bottom() is itself the last pixel row inside.
        p->drawText(QRect(textBox.left(), textBox.bottom() - sm.height() + 1, textBox.width(), sm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    sm.elidedText(index.data(AiHistoryModel::SubtitleRole).toString(), Qt::ElideRight, textBox.width()));

        p->setFont(MaterialIcon::font(18));
        p->setPen(withOpacity(text, 0.55));
        p->drawText(parts.more, Qt::AlignCenter, MaterialIcon::glyph(QStringLiteral("more_vert")));
        p->restore();
    }
};

} // namespace

AiHistoryView::AiHistoryView(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_model(new AiHistoryModel(container, this)),
      m_newChat(new QPushButton(this)), m_caption(new QLabel(this)), m_count(new QLabel(this)), m_list(new QListView(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 8);
    column->setSpacing(10);

    m_newChat->setObjectName(QStringLiteral("ai_history_new_chat"));
    m_newChat->setCursor(Qt::PointingHandCursor);
    m_newChat->setMinimumHeight(38);
    setScaledFont(m_newChat, 13, QFont::DemiBold);
    connect(m_newChat, &QPushButton::clicked, this, [this] {
        Haptics::lightImpact(this);
        (void)m_container.read(aiSessionProvider).createNewSession();
        m_list->scrollToTop();
    });
    column->addWidget(m_newChat);

    auto* caption = new QHBoxLayout;
    caption->setContentsMargins(4, 2, 4, 0);
    m_caption->setTextFormat(Qt::PlainText);
    m_count->setObjectName(QStringLiteral("ai_history_count"));
    m_count->setTextFormat(Qt::PlainText);
    setScaledFont(m_caption, 12, QFont::DemiBold);
    setScaledFont(m_count, 11.5);
    caption->addWidget(m_caption);
    caption->addStretch(1);
    caption->addWidget(m_count);
    column->addLayout(caption);

    m_list->setObjectName(QStringLiteral("ai_history_list"));
    m_list->setModel(m_model);
    // A view does not take ownership of its delegate, so the list is passed as parent to have it
    // deleted along.
    m_list->setItemDelegate(new SessionRowDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    // There is no selection to keep in step with the provider: the highlight comes from the
    // model's ActiveRole, while the list's current row only marks where the keyboard is.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Mouse events arrive at the viewport and key events at the list itself, so eventFilter has to
    // be installed on both.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    // A click on the "more" square does not get here, because eventFilter consumes its press and
    // release before the list can make a click of them.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        Haptics::selectionClick(this);
        m_container.read(aiSessionProvider).selectSession(index.data(AiHistoryModel::IdRole).toString());
    });
    column->addWidget(m_list, 1);

    // The count changes only when rows come or go, so dataChanged, sent for a new title or time,
    // is not connected.
    connect(m_model, &QAbstractItemModel::modelReset, this, &AiHistoryView::updateCount);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &AiHistoryView::updateCount);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &AiHistoryView::updateCount);
    Ref(container).listen(stringsProvider, this, [this] { retranslate(); });

    // Relative times move on while the panel stays open.
    auto* tick = new QTimer(this);
    // The finest step of the relative times is a minute, so a label lags by at most about half of
    // one.
    tick->setInterval(30000);
    connect(tick, &QTimer::timeout, m_model, &AiHistoryModel::refreshTimes);
    tick->start();
    // The button and labels were created without text, so this first call fills them in; it needs
    // the model and all child widgets to exist.
    retranslate();
}

AiHistoryView::~AiHistoryView() = default;

// Sets colours as well as texts, and so runs for a change of language and of palette alike.
void AiHistoryView::retranslate() {
    const AppStrings s = m_container.read(stringsProvider).value();
    const QColor text = palette().color(QPalette::WindowText);
    const bool dark = windowIsDark(this);
    m_newChat->setText(s.aiNewChat());
    m_newChat->setIcon(MaterialIcon::icon(QStringLiteral("add"), Qt::white, 18));
    m_newChat->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 12px; padding: 8px 12px; }"
                                            "QPushButton:hover { background: #4F46E5; } QPushButton:focus { border: 2px solid %2; }")
                                 .arg(kIndigo.name(), dark ? QStringLiteral("#C7D2FE") : QStringLiteral("#312E81")));
    m_caption->setText(s.aiChatHistory());
    // HexArgb keeps the alpha in the name; the default format would drop it and the caption would
    // be drawn at full strength.
    m_caption->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(text, 0.7).name(QColor::HexArgb)));
    m_count->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(text, 0.5).name(QColor::HexArgb)));
    m_list->setAccessibleName(s.aiChatHistory());
    updateCount();
}

void AiHistoryView::updateCount() {
    m_count->setText(m_container.read(stringsProvider).value().historySessionCount(m_model->rowCount()));
}

void AiHistoryView::openMenu(int row) {
    const QModelIndex index = m_model->index(row);
    // A row outside the model gives an invalid index, and no menu opens.
    if (!index.isValid()) return;
    const AppStrings s = m_container.read(stringsProvider).value();
    // The menu works with the id and not the row, since the rows may be replaced while it is open.
    const QString id = index.data(AiHistoryModel::IdRole).toString();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ai_history_menu"));
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor text = palette().color(QPalette::WindowText);
    QAction* rename = menu->addAction(MaterialIcon::icon(QStringLiteral("edit"), withOpacity(text, 0.75), 18), s.historyRename());
    rename->setData(QStringLiteral("rename"));
    QAction* remove = menu->addAction(MaterialIcon::icon(QStringLiteral("delete_outline"), QColor(0xFFDC2626), 18),
                                      s.historyDelete());
    remove->setData(QStringLiteral("delete"));
    connect(menu, &QMenu::triggered, this, [this, id](QAction* action) {
        // After the menu has closed, so that the dialog takes the focus.
        const QString choice = action->data().toString();
        // The id and the choice are captured by value because the menu and its actions may be gone
        // by then. With the view as context the call is dropped if the view is destroyed first.
        QTimer::singleShot(0, this, [this, id, choice] {
            fireAndForget(choice == QLatin1String("rename") ? this->rename(id) : this->remove(id));
        });
    });
    // visualRect is in viewport coordinates, so the viewport and not the list has to map the point
    // to the screen.
    const QRect more = partsOf(m_list->visualRect(index)).more;
    menu->popup(m_list->viewport()->mapToGlobal(more.bottomLeft()));
}

// The id is taken by value so that it lives in the coroutine's frame; a reference could dangle
// once the dialog is awaited.
QCoro::Task<> AiHistoryView::rename(QString id) {
    const AppStrings s = m_container.read(stringsProvider).value();
    const AISessionState& state = m_container.read(aiSessionProvider).state();
    // Stays empty when no session has this id; the dialog then opens with an empty field.
    QString current;
    for (const AISession& session : state.sessions)
        if (session.id == id) current = session.title;
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("ai_history_rename_dialog"));
    dialog->setWindowTitle(s.historyRenameTitle());
    dialog->setMinimumWidth(340);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(22, 18, 22, 14);
    column->setSpacing(12);
    auto* heading = new QLabel(s.historyRenameTitle(), dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("kvTextStyle", "titleMedium");
    column->addWidget(heading);
    auto* field = new QLineEdit(current, dialog);
    keepNameOnOneLine(field);
    field->setObjectName(QStringLiteral("ai_history_rename_field"));
    field->setPlaceholderText(s.historyRenameHint());
    field->setAccessibleName(s.historyRenameTitle());
    field->selectAll();
    column->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(s.cancel(), dialog);
    cancel->setObjectName(QStringLiteral("ai_history_rename_cancel"));
    auto* save = new QPushButton(s.save(), dialog);
    save->setObjectName(QStringLiteral("ai_history_rename_save"));
    for (QPushButton* b : {cancel, save}) {
        // Enter belongs to the field (it saves); the buttons take Space when focused.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The submit lambda holds the container and not the view, so saving does not depend on the
    // view still being there while the dialog is open.
    ProviderContainer* container = &m_container;
    auto submit = [dialog, field, container, id] {
        const QString title = js::trim(field->text());
        // A title of only spaces closes the dialog and leaves the old title; "  Trip  " is saved
        // as "Trip".
        if (!title.isEmpty()) container->read(aiSessionProvider).renameSession(id, title);
        dialog->accept();
    };
    connect(save, &QPushButton::clicked, dialog, submit);
    connect(field, &QLineEdit::returnPressed, dialog, submit);
    field->setFocus();
    co_await showModalDialog(dialog);
}

QCoro::Task<> AiHistoryView::remove(QString id) {
    const AppStrings s = m_container.read(stringsProvider).value();
    ConfirmOptions options;
    options.title = s.historyDeleteTitle();
    options.message = s.historyDeleteMessage();
    options.confirmText = s.historyDelete();
    options.cancelText = s.cancel();
    options.destructive = true;
    // Fetched before the await, since the view may be destroyed while the question is open. After
    // it only locals of the coroutine are used, never a member.
    ProviderContainer* container = &m_container;
    const bool confirmed = co_await showConfirmDialog(window(), options);
    if (confirmed) container->read(aiSessionProvider).deleteSession(id);
}

void AiHistoryView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours are written into style sheets as fixed values, so they do not follow the palette
    // by themselves.
    if (event->type() == QEvent::PaletteChange) retranslate();
}

// Returning true keeps an event from the list. The mouse branches do so for the "more" square
// alone, and the rest of a row falls through to the list, which then emits clicked.
bool AiHistoryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_list->indexAt(e->position().toPoint());
        // Only the left button opens the menu, while the press branch below holds back a press of
        // any button on the square.
        if (index.isValid() && e->button() == Qt::LeftButton &&
            partsOf(m_list->visualRect(index)).more.contains(e->position().toPoint())) {
            openMenu(index.row());
            return true;
        }
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The "more" button does not make its row current through the press alone.
        auto* e = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_list->indexAt(e->position().toPoint());
        if (index.isValid() && partsOf(m_list->visualRect(index)).more.contains(e->position().toPoint())) return true;
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = m_list->currentIndex();
        // Enter and Space do what a click on the current row does; with no current row the key
        // goes on to the list.
        if (current.isValid() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            m_container.read(aiSessionProvider).selectSession(current.data(AiHistoryModel::IdRole).toString());
            return true;
        }
        if (current.isValid() && (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() & Qt::ShiftModifier))) {
            openMenu(current.row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv
