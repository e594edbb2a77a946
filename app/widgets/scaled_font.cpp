#include "widgets/scaled_font.h"

#include "core/text_scale.h"

#include <QApplication>
#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace kv {

namespace {
constexpr char kScaleProperty[] = "kvTextScale";
constexpr char kPxProperty[] = "kvFontPx";
constexpr char kWeightProperty[] = "kvFontWeight";
constexpr char kAppliedScaleProperty[] = "kvFontScale";
constexpr char kTreeWatchedProperty[] = "kvFontTreeWatched";

/// The window whose scale `widget` takes: its own window, else the window that window was opened
/// from, and so on; null when none holds a scale.
const QWidget* scaleHolder(const QWidget* widget) {
    for (const QWidget* window = widget ? widget->window() : nullptr; window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        if (window->property(kScaleProperty).isValid()) return window;
    }
    return nullptr;
}

int expectedPx(const QWidget* widget) {
    return TextScale::px(widget, widget->property(kPxProperty).toDouble());
}

void apply(QWidget* widget) {
    const double scale = TextScale::of(widget);
    QFont f = widget->font();
    f.setPixelSize(TextScale::px(widget->property(kPxProperty).toDouble(), scale));
    const QVariant weight = widget->property(kWeightProperty);
    if (weight.isValid()) f.setWeight(static_cast<QFont::Weight>(weight.toInt()));
    widget->setProperty(kAppliedScaleProperty, scale);
    widget->setFont(f);
}

bool isStale(const QWidget* widget) {
    return widget->property(kPxProperty).isValid() &&
           widget->property(kAppliedScaleProperty).toDouble() != TextScale::of(widget);
}

/// Applies the fonts of marked widgets again when they land or are shown in a window of another
/// scale. It watches a marked widget, and the parentless top of a tree a marked widget was built
/// in (whose move into a window the widgets inside it are not told of).
class ScaledFontFollower : public QObject {
public:
    ScaledFontFollower(QWidget* widget, bool wholeTree) : QObject(widget), m_wholeTree(wholeTree) {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::FontChange && !m_wholeTree) {
            // A style sheet puts back the font the widget had when it was first polished.
            if (widget->font().pixelSize() != expectedPx(widget)) apply(widget);
            return false;
        }
        if (event->type() != QEvent::ParentChange && event->type() != QEvent::Show) return false;
        if (isStale(widget)) apply(widget);
        if (m_wholeTree) {
            const QList<QWidget*> tree = widget->findChildren<QWidget*>();
            bool scaleChanged = false;
            for (QWidget* w : tree)
                if (isStale(w)) {
                    apply(w);
                    scaleChanged = true;
                }
            // Widgets that size themselves with `TextScale::px` have no font of their own to
            // re-apply, but another size to ask for.
            if (scaleChanged)
                for (QWidget* w : tree)
                    w->updateGeometry();
            // Once the tree is in a window with a scale, that window's changes reach it.
            if (scaleHolder(widget)) {
                widget->setProperty(kTreeWatchedProperty, QVariant());
                widget->removeEventFilter(this);
                deleteLater();
            }
        }
        return false;
    }

private:
    bool m_wholeTree;
};

/// Makes sure the fonts of `widget` follow its window, also when it was built in a tree not yet
/// placed in a window.
void follow(QWidget* widget) {
    if (!widget->property(kPxProperty).isValid()) new ScaledFontFollower(widget, false);
    QWidget* top = widget->window();
    if (top != widget && !top->parentWidget() && !top->property(kTreeWatchedProperty).isValid() &&
        !scaleHolder(top)) {
        top->setProperty(kTreeWatchedProperty, true);
        new ScaledFontFollower(top, true);
    }
}
} // namespace

double TextScale::of(const QWidget* widget) {
    const QWidget* holder = scaleHolder(widget);
    return holder ? sane(holder->property(kScaleProperty).toDouble()) : 1.0;
}

void TextScale::setOf(QWidget* window, double scale) {
    window->setProperty(kScaleProperty, sane(scale));
}

int TextScale::px(const QWidget* widget, double logicalPx) {
    return px(logicalPx, of(widget));
}

QFont TextScale::font(const QWidget* widget, QFont base, double logicalPx) {
    return font(std::move(base), logicalPx, of(widget));
}

void setScaledFont(QWidget* widget, double logicalPx, std::optional<QFont::Weight> weight) {
    follow(widget);
    widget->setProperty(kPxProperty, logicalPx);
    widget->setProperty(kWeightProperty, weight ? QVariant(int(*weight)) : QVariant());
    apply(widget);
}

void reapplyScaledFonts(QWidget* window) {
    for (QWidget* w : QApplication::allWidgets()) {
        if (scaleHolder(w) != window) continue;
        if (w->property(kPxProperty).isValid()) apply(w);
        // Widgets that size themselves with `TextScale::px` ask for their new size too.
        w->updateGeometry();
        w->update();
    }
}

} // namespace kv
