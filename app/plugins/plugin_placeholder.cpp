/*
 * Builds a simple widget for a plugin from its icon and display name. The constructor does all the
 * work: it resolves the name once from the current strings, picks a muted colour from the palette,
 * and lays the two out as a single row or as a vertically centred column. A later change of
 * language or palette does not rebuild either of them.
 */
#include "plugin_placeholder.h"

#include "core/plugin_system.h"
#include "providers/strings_provider.h"
#include "slots/plugin_display_name.h"
#include "widgets/material_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kv {

PluginPlaceholder::PluginPlaceholder(ProviderContainer& container, const KalmoPlugin& plugin, Form form,
                                     QWidget* parent)
    : QWidget(parent) {
    setObjectName("plugin_placeholder_" + plugin.id());
    const QString name = getPluginDisplayName(plugin, container.read(stringsProvider).value());
    const QColor muted = palette().color(QPalette::PlaceholderText);
    auto icon = new QLabel(this);
    auto label = new QLabel(name, this);
    label->setTextFormat(Qt::PlainText);
    if (form == Form::compact) {
        auto lay = new QHBoxLayout(this);
        lay->setContentsMargins(8, 0, 8, 0);
        lay->setSpacing(6);
        icon->setPixmap(MaterialIcon::pixmap(plugin.icon(), muted, 18));
        lay->addWidget(icon);
        lay->addWidget(label);
        setToolTip(name);
        // The compact form ends here: a widget takes one layout, so the column below must not be
        // set up as well.
        return;
    }
    auto lay = new QVBoxLayout(this);
    lay->addStretch(1);
    icon->setPixmap(MaterialIcon::pixmap(plugin.icon(), muted, 40));
    icon->setAlignment(Qt::AlignCenter);
    label->setAlignment(Qt::AlignCenter);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, muted);
    label->setPalette(pal);
    lay->addWidget(icon);
    lay->addWidget(label);
    lay->addStretch(1);
}

} // namespace kv
