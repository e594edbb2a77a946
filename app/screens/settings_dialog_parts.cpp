#include "screens/settings_dialog_parts.h"

#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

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

} // namespace kv::settings_dialog
