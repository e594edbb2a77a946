/*
 * Builds the small widgets that settings dialogs are put together from and colours them in a
 * separate step. Functions such as badge and divider return widgets without colours, and the
 * matching style function can then run again at each palette change. The widgets belong to the
 * parent passed in, while the layout in a TitleRow has no owner until the caller adds it to
 * another layout. fitHeight measures what the scroller holds, so it has to run once the content is
 * filled.
 */
#include "screens/settings_dialog_parts.h"

#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <algorithm>

namespace kv::settings_dialog {

QLabel* text(QWidget* parent, const QString& key, double px, std::optional<QFont::Weight> weight) {
    auto label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    if (!key.isEmpty()) label->setObjectName(key);
    setScaledFont(label, px, weight);
    return label;
}

TitleRow titleRow(QWidget* dialog, const QString& titleKey) {
    TitleRow t;
    t.row = new QHBoxLayout();
    t.row->setSpacing(8);
    t.icon = new QLabel(dialog);
    t.icon->setFixedSize(24, 24);
    t.title = new QLabel(dialog);
    t.title->setObjectName(titleKey);
    t.title->setTextFormat(Qt::PlainText);
    t.title->setProperty("kvTextStyle", "titleLarge");
    t.row->addWidget(t.icon);
    t.row->addWidget(t.title, 1);
    return t;
}

void setIcon(QLabel* label, const QString& name, const QColor& color, int size) {
    label->setFixedSize(size, size);
    // The pixmap is drawn for the label's current device pixel ratio, so a screen with another
    // ratio needs a new call.
    label->setPixmap(MaterialIcon::pixmap(name, color, size, label->devicePixelRatioF()));
}

QLabel* badge(QWidget* parent, const QString& key) {
    auto label = text(parent, key, 12, QFont::DemiBold);
    label->setAlignment(Qt::AlignCenter);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

void styleBadge(QLabel* badge, const QColor& text, const QColor& fill) {
    const QString sheet = QStringLiteral("QLabel { color: %1; background-color: %2; border-radius: 8px; "
                                         "padding: 2px 8px; }")
                              .arg(cssRgba(text), cssRgba(fill));
    // Setting a style sheet makes Qt style the widget again, so an unchanged one is skipped.
    if (badge->styleSheet() != sheet) badge->setStyleSheet(sheet);
}

QFrame* divider(QWidget* parent) {
    auto line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    return line;
}

void styleDivider(QFrame* divider, const QColor& color) {
    const QString sheet =
        QStringLiteral("QFrame { background-color: %1; border: none; }").arg(cssRgba(color));
    if (divider->styleSheet() != sheet) divider->setStyleSheet(sheet);
}

QScrollArea* scroller(QWidget* dialog, QWidget* content, const QString& key) {
    auto area = new QScrollArea(dialog);
    area->setObjectName(key);
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The controls inside are the stops and scroll themselves into view; a dialog whose content
    // is only text makes the area a stop again, named, so the keys scroll it.
    area->setFocusPolicy(Qt::NoFocus);
    area->viewport()->setAutoFillBackground(false);
    // setWidget turns this flag on for the content, so switching it off has to come after that
    // call.
    content->setAutoFillBackground(false);
    // A control that takes the keyboard comes into view, however it got it (the dialog's first
    // focus, a click, a key), so nothing changes out of sight.
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        // The signal reports focus changes in the whole application, so widgets outside this
        // area's content are ignored. With `area` as the context object, the connection ends when
        // the area is destroyed.
        if (now && area->widget() && area->widget()->isAncestorOf(now)) area->ensureWidgetVisible(now, 8, 8);
    });
    return area;
}

void fitHeight(QScrollArea* scroller, const QWidget* parent, int fallback) {
    constexpr int kMinHeight = 160;
    // The title row, the close button and the margins take about 140 pixels of the dialog.
    const int available = parent ? int(parent->window()->height() * 0.8) - 140 : fallback;
    const int wanted = scroller->widget()->sizeHint().height();
    // std::clamp needs an upper bound no lower than the lower one, which std::max ensures. Over a
    // window 900 pixels high, 720 - 140 leaves 580: content of 400 gets 400, content of 1000 gets
    // 580. A 300-pixel window leaves 100, so the minimum of 160 applies.
    scroller->setMinimumHeight(std::clamp(wanted, kMinHeight, std::max(kMinHeight, available)));
}

QPushButton* addCloseButton(QBoxLayout* root, QDialog* dialog, const QString& key) {
    auto actions = new QHBoxLayout();
    actions->addStretch(1);
    auto button = new QPushButton(dialog);
    button->setObjectName(key);
    QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::reject);
    actions->addWidget(button);
    root->addLayout(actions);
    return button;
}

} // namespace kv::settings_dialog
