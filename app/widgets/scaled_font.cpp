#include "widgets/scaled_font.h"

#include "core/text_scale.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace kv {

namespace {
constexpr char kPxProperty[] = "kvFontPx";
constexpr char kWeightProperty[] = "kvFontWeight";

void apply(QWidget* widget) {
    QFont f = widget->font();
    f.setPixelSize(TextScale::px(widget->property(kPxProperty).toDouble()));
    const QVariant weight = widget->property(kWeightProperty);
    if (weight.isValid()) f.setWeight(static_cast<QFont::Weight>(weight.toInt()));
    widget->setFont(f);
}
} // namespace

void setScaledFont(QWidget* widget, double logicalPx, std::optional<QFont::Weight> weight) {
    widget->setProperty(kPxProperty, logicalPx);
    widget->setProperty(kWeightProperty, weight ? QVariant(int(*weight)) : QVariant());
    apply(widget);
}

void reapplyScaledFonts() {
    for (QWidget* w : QApplication::allWidgets())
        if (w->property(kPxProperty).isValid()) apply(w);
}

} // namespace kv
