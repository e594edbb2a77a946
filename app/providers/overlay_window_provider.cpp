/*
 * Holds the overlay rectangles in memory as an ordered map and mirrors that map to one preference
 * string of JSON. The constructor loads it through `build`; `updatePosition` and `updateSize`
 * start from `rectFor`, change a copy of the map, publish it with `setState` and hand the same
 * copy to `save`, so the state and the stored text come from one value.
 */
#include "overlay_window_provider.h"

#include "models/json_fields.h"
#include "providers/shared_preferences_provider.h"

#include <algorithm>
#include <stdexcept>

namespace kv {

using Json = nlohmann::ordered_json;

Json WindowRect::toMap() const {
    return Json{{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

WindowRect WindowRect::fromMap(const Json& map) {
    if (!map.is_object()) throw std::invalid_argument("window rectangle is not an object");
    WindowRect r;
    // `r` starts out default-constructed, so each field passes its own default as the fallback:
    // {"x": 5} reads as 5, 100, 300, 200.
    auto read = [&map](const char* key, double fallback) {
        auto it = map.find(key);
        if (it == map.end() || it->is_null()) return fallback;
        if (!it->is_number())
            throw std::invalid_argument(std::string("window field is not a number: ") + key);
        return it->get<double>();
    };
    r.x = read("x", r.x);
    r.y = read("y", r.y);
    r.w = read("w", r.w);
    r.h = read("h", r.h);
    return r;
}

WindowRect WindowRect::copyWith(std::optional<double> x_, std::optional<double> y_, std::optional<double> w_,
                                std::optional<double> h_) const {
    return {x_.value_or(x), y_.value_or(y), w_.value_or(w), h_.value_or(h)};
}

OverlayWindowNotifier::OverlayWindowNotifier(Ref ref) : StateNotifier(build(ref)), m_ref(ref) {}

// One bad entry discards them all: `fromMap` throws out of the loop and the partly filled map is
// lost with it. Sizes are taken as stored, so a width of 50 stays until the next `updateSize`.
OverlayWindowMap OverlayWindowNotifier::build(Ref& ref) {
    const auto stored = ref.read(sharedPreferencesProvider).getString(kPreferenceKey);
    if (!stored) return {};
    try {
        const Json j = json::parse(stored->toStdString());
        if (!j.is_object()) return {};
        OverlayWindowMap map;
        for (auto it = j.begin(); it != j.end(); ++it)
            map.set(QString::fromStdString(it.key()), WindowRect::fromMap(it.value()));
        return map;
    } catch (const std::exception&) {
        // Anything unreadable starts every window from the default rectangle.
        return {};
    }
}

WindowRect OverlayWindowNotifier::rectFor(const QString& id) const {
    return state().valueOr(id, WindowRect{});
}

void OverlayWindowNotifier::updatePosition(const QString& id, double dx, double dy) {
    const WindowRect r = rectFor(id);
    OverlayWindowMap next = state();
    next.set(id, r.copyWith(r.x + dx, r.y + dy));
    setState(next);
    save(next);
}

void OverlayWindowNotifier::updateSize(const QString& id, double dw, double dh) {
    const WindowRect r = rectFor(id);
    OverlayWindowMap next = state();
    // The limits apply to the sum, not to the step: width 300 with dw -200 gives 150, not 100. The
    // empty options keep x and y.
    next.set(id, r.copyWith(std::nullopt, std::nullopt, std::clamp(r.w + dw, kMinWidth, kMaxWidth),
                            std::clamp(r.h + dh, kMinHeight, kMaxHeight)));
    setState(next);
    save(next);
}

void OverlayWindowNotifier::save(const OverlayWindowMap& map) {
    Json j = Json::object();
    for (const auto& [id, rect] : map)
        j[id.toStdString()] = rect.toMap();
    m_ref.read(sharedPreferencesProvider).setString(kPreferenceKey, QString::fromStdString(j.dump()));
}

} // namespace kv
