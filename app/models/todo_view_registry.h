#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace kv {

/// One icon choice of a smart view: its stored key, the Material icon name (rounded variant) and
/// the tooltip labels.
struct TodoViewIconOption {
    QString key;
    QString icon;
    QString zhLabel;
    QString enLabel;
};

/// Turns a view's stored colour text and icon key into a colour and an icon.
class TodoViewRegistry {
public:
    /// "#RRGGBB" (opaque) or "#AARRGGBB"; anything else gives Material blue #2196F3.
    static QColor colorFromHex(const QString& hex);
    /// The Material icon name for the key; unknown keys give "filter_list".
    static QString iconForKey(const QString& key);
    /// The icon choices in picker order.
    static const QList<TodoViewIconOption>& iconOptions();
};

} // namespace kv
