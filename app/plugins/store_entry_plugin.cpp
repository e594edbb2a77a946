/*
 * Builds a header button that opens the storefront dialog and hides itself when its window is too
 * narrow. The widget filters the events of its top-level window: each resize leads to follow(),
 * which compares the width with the threshold and tells the layout when the button appears or
 * goes. Text and icon are set apart from that in restyle(), after a change of strings or palette.
 */
#include "store_entry_plugin.h"

#include "core/storefront_rules.h"
#include "platform/provider_container.h"
#include "providers/strings_provider.h"
#include "screens/storefront_dialog.h"
#include "widgets/material_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>

namespace kv {

namespace {

/// The button; it follows its window's width (nothing, zero-sized, below the threshold).
class StoreEntryButton : public QWidget {
public:
    StoreEntryButton(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(container) {
        setObjectName(QStringLiteral("store_entry"));
        auto* lay = new QHBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        m_button = new QToolButton(this);
        m_button->setObjectName(QStringLiteral("store_entry_button"));
        m_button->setAutoRaise(true);
        m_button->setFixedSize(36, 36);
        m_button->setIconSize(QSize(22, 22));
        m_button->setCursor(Qt::PointingHandCursor);
        lay->addWidget(m_button);
        connect(m_button, &QToolButton::clicked, this, [this] { showStorefrontDialog(m_container, this, 0); });
        Ref(container).listen(stringsProvider, this, [this] { restyle(); });
        restyle();
        watchWindow();
    }

    bool buttonShown() const { return !m_button->isHidden(); }

    // A hidden button reports an empty size, so the surrounding layout keeps no gap for it.
    // isHidden() is the button's own flag, so the answer also holds before the window is on
    // screen.
    QSize sizeHint() const override { return m_button->isHidden() ? QSize(0, 0) : m_button->size(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* e) override {
        // Moving an ancestor to another window sends this widget no ParentChange, so the window is
        // looked up again on Show.
        if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) watchWindow();
        if (e->type() == QEvent::PaletteChange) restyle();
        return QWidget::event(e);
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == m_window && e->type() == QEvent::Resize) follow();
        return QWidget::eventFilter(watched, e);
    }

private:
    void watchWindow() {
        QWidget* w = window();
        if (w != m_window) {
            if (m_window) m_window->removeEventFilter(this);
            m_window = w;
            // Without a parent the widget is its own window; it then needs no filter on itself.
            if (w && w != this) w->installEventFilter(this);
        }
        follow();
    }
    void follow() {
        const bool show = m_window && m_window->width() >= storefront::kEntryButtonFromWidth;
        // Stops here when nothing changes, so a drag across many widths causes a new layout only
        // when the threshold is crossed.
        if (show == !m_button->isHidden()) return;
        m_button->setVisible(show);
        updateGeometry();
    }
    void restyle() {
        const QString tip = m_container.read(stringsProvider).value().storeEntryTooltip();
        m_button->setToolTip(tip);
        m_button->setAccessibleName(tip);
        // The icon is drawn in the palette's highlight colour, so it must be made again when the
        // palette changes.
        m_button->setIcon(MaterialIcon::icon(QStringLiteral("storefront"), palette().color(QPalette::Highlight), 22));
    }

    ProviderContainer& m_container;
    QToolButton* m_button = nullptr;
    QPointer<QWidget> m_window;
};

} // namespace

StoreEntryPlugin::StoreEntryPlugin() : BuiltInPlugin(plugin_ids::storeEntry) {}

QWidget* StoreEntryPlugin::build(ProviderContainer& container, QWidget* parent) const {
    return new StoreEntryButton(container, parent);
}

} // namespace kv
