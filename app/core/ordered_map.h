#pragma once

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace kv {

/// A small map that remembers insertion order: setting an existing key keeps its position,
/// removing a key and setting it again moves it to the end. Stored configurations write their
/// maps in this order. Lookups are linear, which suits the few dozen entries it holds.
template <class K, class V> class OrderedMap {
public:
    using Entry = std::pair<K, V>;

    bool contains(const K& key) const { return find(key) != m_entries.end(); }

    std::optional<V> value(const K& key) const {
        auto it = find(key);
        if (it == m_entries.end()) return std::nullopt;
        return it->second;
    }

    V valueOr(const K& key, V fallback) const {
        auto it = find(key);
        return it == m_entries.end() ? fallback : it->second;
    }

    void set(const K& key, V value) {
        auto it =
            std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.first == key; });
        if (it != m_entries.end())
            it->second = std::move(value);
        else
            m_entries.emplace_back(key, std::move(value));
    }

    bool remove(const K& key) {
        auto it =
            std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.first == key; });
        if (it == m_entries.end()) return false;
        m_entries.erase(it);
        return true;
    }

    int size() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

    bool operator==(const OrderedMap& other) const { return m_entries == other.m_entries; }

private:
    auto find(const K& key) const {
        return std::find_if(m_entries.begin(), m_entries.end(),
                            [&](const Entry& e) { return e.first == key; });
    }
    std::vector<Entry> m_entries;
};

} // namespace kv
