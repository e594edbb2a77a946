/*
 * Builds the chat history sheet in one pass and returns it already shown. The texts and the
 * session state are copied out of the container first, then the header, divider and either a
 * placeholder or a scrolling column of rows are laid out from that copy. Clicks go the other way:
 * a row's handlers look the session provider up again and act on it by session id, then close the
 * sheet they sit in. The new chat button is wired last, because its handler needs the sheet that
 * only exists once the content has been handed over.
 */
#include "screens/ai_sheet_history_list.h"

#include "platform/bottom_sheet.h"
#include "platform/haptics.h"
#include "platform/provider_container.h"
#include "providers/ai_session_provider.h"
#include "providers/strings_provider.h"
#include "widgets/elided_label.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// This constructor ignores the alpha byte of the packed value, so the accent is opaque; the
// fainter tint of the active row is made from it with withOpacity.
const QColor kHistoryAccent(0xFF6366F1);

// The tip doubles as the accessible name, since an icon alone gives a screen reader nothing to
// say. The colour is handed over once, so the caller picks it from the palette of that moment.
QToolButton* iconButton(const QString& key, const QString& icon, const QString& tip, const QColor& color,
                        QWidget* parent) {
    auto button = new QToolButton(parent);
    button->setObjectName(key);
    button->setAutoRaise(true);
    button->setFixedSize(32, 32);
    button->setIconSize(QSize(18, 18));
    button->setIcon(MaterialIcon::icon(icon, color, 18));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

// `container` must outlive the open list, because the row handlers keep its address. `anchor`
// supplies the text colour as well as the place the sheet is shown from. `startNewChat` may be
// empty; the header button then only closes the list.
BottomSheet* showAiHistoryList(ProviderContainer& container, QWidget* anchor, std::function<void()> startNewChat) {
    const AppStrings s = container.read(stringsProvider).value();
    // Read once: the open list does not follow later changes.
    const AISessionState state = container.read(aiSessionProvider).state();
    const QColor text = anchor->palette().color(QPalette::WindowText);

    auto content = new QWidget;
    content->setObjectName(QStringLiteral("kalmo_ai_history_list"));
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(16, 4, 16, 12);
    column->setSpacing(6);
    auto header = new QHBoxLayout;
    auto title = new QLabel(s.aiChatHistory(), content);
    title->setTextFormat(Qt::PlainText);
    setScaledFont(title, 17, QFont::Bold);
    auto newChat = iconButton(QStringLiteral("kalmo_ai_history_new_chat"), QStringLiteral("add_comment"),
                              s.aiNewChat(), kHistoryAccent, content);
    header->addWidget(title, 1);
    header->addWidget(newChat);
    column->addLayout(header);
    auto divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    // HexArgb keeps the alpha in the colour's name. The default format drops it, and an 8 % line
    // would come out at full strength.
    divider->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(withOpacity(text, 0.08).name(QColor::HexArgb)));
    column->addWidget(divider);

    QList<QPushButton*> rows;
    if (state.sessions.isEmpty()) {
        auto none = new QLabel(s.aiNoChatHistory(), content);
        none->setObjectName(QStringLiteral("kalmo_ai_history_empty"));
        none->setTextFormat(Qt::PlainText);
        none->setAlignment(Qt::AlignCenter);
        none->setMinimumHeight(80);
        none->setStyleSheet(QStringLiteral("color:%1;").arg(withOpacity(text, 0.45).name(QColor::HexArgb)));
        column->addWidget(none);
    } else {
        auto scroll = new QScrollArea(content);
        scroll->setFocusPolicy(Qt::NoFocus); // its rows are the stops
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
        scroll->viewport()->setAutoFillBackground(false);
        auto list = new QWidget;
        list->setAutoFillBackground(false);
        auto listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(0, 0, 0, 0);
        listColumn->setSpacing(4);
        // The active row is found by comparing ids, so the mark does not depend on the order of
        // the sessions.
        const QString activeId = state.activeSession().id;
        for (const AISession& session : state.sessions) {
            const bool active = session.id == activeId;
            auto row = new QPushButton(list);
            row->setObjectName(QStringLiteral("kalmo_ai_history_item_") + session.id);
            // The button has no text of its own, as the title and count are labels laid out inside
            // it, so the name has to be given explicitly.
            row->setAccessibleName(session.title);
            row->setCursor(Qt::PointingHandCursor);
            row->setFocusPolicy(Qt::StrongFocus);
            // A push button takes its size from its own text and icon, not from a layout placed in
            // it. This minimum is what makes room for the two lines of labels.
            row->setMinimumHeight(56);
            // The focus look equals the hover look, so someone moving with the keyboard sees the
            // row they are on. Both replace the active row's tint while they last.
            row->setStyleSheet(
                QStringLiteral("QPushButton{border:none;border-radius:12px;text-align:left;min-height:56px;"
                               "background:%1;}"
                               "QPushButton:hover,QPushButton:focus{background:%2;}")
                    .arg(active ? withOpacity(kHistoryAccent, 0.08).name(QColor::HexArgb)
                                : QStringLiteral("transparent"),
                         withOpacity(text, 0.06).name(QColor::HexArgb)));
            auto line = new QHBoxLayout(row);
            line->setContentsMargins(12, 6, 6, 6);
            auto texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto name = new ElidedLabel(session.title, row);
            name->setObjectName(QStringLiteral("kalmo_ai_history_title_") + session.id);
            // A title is free text, and plain format shows any markup in it literally.
            name->setTextFormat(Qt::PlainText);
            setScaledFont(name, 14.5, active ? QFont::DemiBold : QFont::Normal);
            if (active) name->setStyleSheet(QStringLiteral("color:%1;").arg(kHistoryAccent.name()));
            auto count = new QLabel(s.aiMessageCount(int(session.messages.size())), row);
            count->setObjectName(QStringLiteral("kalmo_ai_history_count_") + session.id);
            count->setTextFormat(Qt::PlainText);
            setScaledFont(count, 12);
            count->setStyleSheet(QStringLiteral("color:%1;").arg(withOpacity(text, 0.5).name(QColor::HexArgb)));
            // Without this the labels would be the widgets under the mouse, and the row would lose
            // its hand cursor and hover handling over its own text.
            for (QLabel* l : {static_cast<QLabel*>(name), count})
                l->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(name);
            texts->addWidget(count);
            line->addLayout(texts, 1);
            auto remove = iconButton(QStringLiteral("kalmo_ai_history_delete_") + session.id,
                                     QStringLiteral("delete_outline"), s.aiDeleteChat(), withOpacity(text, 0.5), row);
            // The delete button is a child of the row and takes its own clicks, so deleting a chat
            // does not also select it.
            line->addWidget(remove);
            listColumn->addWidget(row);
            rows << row;

            // The handlers run long after this function has returned, when `session` and `state`
            // are gone, so they hold a copy of the id.
            const QString id = session.id;
            ProviderContainer* c = &container;
            QObject::connect(row, &QPushButton::clicked, row, [c, id, row] {
                c->read(hapticsProvider).selectionClick();
                c->read(aiSessionProvider).selectSession(id);
                if (BottomSheet* sheet = BottomSheet::of(row)) sheet->close();
            });
            // The row is the context object here too: the connection ends with it, which keeps the
            // captured `row` pointer valid whenever the handler runs.
            QObject::connect(remove, &QToolButton::clicked, row, [c, id, row] {
                c->read(hapticsProvider).selectionClick();
                c->read(aiSessionProvider).deleteSession(id);
                if (BottomSheet* sheet = BottomSheet::of(row)) sheet->close();
            });
        }
        listColumn->addStretch(1);
        // A row is 56 high with a gap of 4, hence 60 for each: three chats ask for 180, and from
        // seven on the height stays at 420 and the rest scrolls.
        scroll->setWidget(list);
        // As tall as the rows, up to what the sheet allows.
        scroll->setMinimumHeight(std::min(int(rows.size()) * 60, 420));
        column->addWidget(scroll, 1);
    }
    // Focus given to the content goes to the first chat, or to the new chat button when there are
    // no rows.
    content->setFocusProxy(rows.isEmpty() ? static_cast<QWidget*>(newChat) : rows.front());

    BottomSheet* sheet = BottomSheet::show(anchor, content, 560);
    sheet->setMaxHeightFactor(0.75);
    // The handler tests this guarded pointer, which turns null if the sheet is destroyed first.
    // The list is told to close before startNewChat runs, so that whatever the callback opens
    // comes after it.
    QPointer<BottomSheet> guard(sheet);
    QObject::connect(newChat, &QToolButton::clicked, content, [guard, startNewChat] {
        if (guard) guard->close();
        if (startNewChat) startNewChat();
    });
    return sheet;
}

} // namespace kv
