#pragma once

#include "core/ordered_map.h"
#include "platform/provider_container.h"

#include <QString>
#include <nlohmann/json.hpp>

namespace kv {

/// Where an overlay window sits and how large it is, in pixels of the overlay layer.
struct WindowRect {
    double x = 100;
    double y = 100;
    double w = 300;
    double h = 200;

    nlohmann::ordered_json toMap() const;
    /// Each field may be an integer or a real; a missing or null one takes its default. Throws
    /// `std::invalid_argument` for a value that is not an object or a field that is not a number.
    static WindowRect fromMap(const nlohmann::ordered_json& map);
    WindowRect copyWith(std::optional<double> x = {}, std::optional<double> y = {},
                        std::optional<double> w = {}, std::optional<double> h = {}) const;
    bool operator==(const WindowRect&) const = default;
};

using OverlayWindowMap = OrderedMap<QString, WindowRect>;

/// The rectangles of the overlay windows by plugin id, kept in the preference
/// "kalmo_vessa_overlay_windows". A plugin without an entry uses the default rectangle; entries are
/// never removed. Every move or resize step writes the whole map.
class OverlayWindowNotifier : public StateNotifier<OverlayWindowMap> {
    Q_OBJECT
public:
    static inline const QString kPreferenceKey = QStringLiteral("kalmo_vessa_overlay_windows");
    static constexpr double kMinWidth = 150, kMaxWidth = 1000, kMinHeight = 100, kMaxHeight = 1000;

    explicit OverlayWindowNotifier(Ref ref);

    WindowRect rectFor(const QString& id) const;
    /// Moves without limits: a window may leave the view partly or wholly.
    void updatePosition(const QString& id, double dx, double dy);
    /// Width within 150..1000, height within 100..1000.
    void updateSize(const QString& id, double dw, double dh);

private:
    static OverlayWindowMap build(Ref& ref);
    void save(const OverlayWindowMap& map);
    Ref m_ref;
};

inline const Provider<OverlayWindowNotifier> overlayWindowProvider{
    "overlayWindowProvider", [](Ref& ref) { return std::make_unique<OverlayWindowNotifier>(ref); }};

} // namespace kv
