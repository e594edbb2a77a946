#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace kv {

class ProviderContainer;

/// Anything a provider holds publishes `changed()` when its value changes.
class Listenable : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

class ProviderBase {
public:
    explicit ProviderBase(const char* name) : m_name(name) {}
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;
    const char* name() const { return m_name; }

private:
    const char* m_name;
};

class Ref;

/// A global provider object. Its value is created lazily by the container on the first read and
/// lives as long as the container. Declare providers as `inline const Provider<T> xProvider{...}`
/// in a header so every translation unit shares one address.
template <class T>
class Provider : public ProviderBase {
public:
    using Factory = std::function<std::unique_ptr<T>(Ref&)>;
    Provider(const char* name, Factory factory) : ProviderBase(name), m_factory(std::move(factory)) {}
    const Factory& factory() const { return m_factory; }

private:
    Factory m_factory;
};

/// Thrown when a provider with no usable default is read without an override.
class UnimplementedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

/// The handle a provider's value gets to read the others.
class Ref {
public:
    explicit Ref(ProviderContainer& container) : m_container(container) {}
    ProviderContainer& container() const { return m_container; }

    template <class T>
    T& read(const Provider<T>& p) const;

    /// Reads `p` and calls `onChange` whenever it publishes, for as long as `context` lives.
    template <class T, class F>
    T& listen(const Provider<T>& p, QObject* context, F&& onChange) const;

private:
    ProviderContainer& m_container;
};

/// The state container: one value per provider, created on first read, destroyed with the
/// container in the reverse order of creation. Tests build their own container.
class ProviderContainer : public QObject {
    Q_OBJECT
public:
    explicit ProviderContainer(QObject* parent = nullptr);
    ~ProviderContainer() override;

    template <class T>
    T& read(const Provider<T>& p) {
        if (auto it = m_values.find(&p); it != m_values.end())
            return *static_cast<T*>(it->second.get());
        if (m_creating.count(&p))
            throw std::logic_error(std::string("Provider cycle at ") + p.name());
        m_creating[&p] = true;
        std::unique_ptr<T> value;
        Ref ref(*this);
        try {
            auto ov = m_overrides.find(&p);
            if (ov != m_overrides.end())
                value.reset(static_cast<T*>(ov->second(ref).release()));
            else
                value = p.factory()(ref);
        } catch (...) {
            m_creating.erase(&p);
            throw;
        }
        m_creating.erase(&p);
        T* raw = value.get();
        m_values.emplace(&p, Holder(value.release(), [](void* v) { delete static_cast<T*>(v); }));
        m_order.push_back(&p);
        return *raw;
    }

    template <class T>
    bool exists(const Provider<T>& p) const {
        return m_values.count(&p) > 0;
    }

    /// Replaces the provider's factory. Must be called before the provider is first read.
    template <class T>
    void overrideWith(const Provider<T>& p, typename Provider<T>::Factory factory) {
        m_overrides[&p] = [f = std::move(factory)](Ref& ref) {
            return Erased(f(ref).release(), [](void* v) { delete static_cast<T*>(v); });
        };
    }

    /// Overrides with a value made outside; the container takes ownership.
    template <class T>
    void overrideWithValue(const Provider<T>& p, std::unique_ptr<T> value) {
        auto shared = std::make_shared<std::unique_ptr<T>>(std::move(value));
        overrideWith(p, [shared](Ref&) { return std::move(*shared); });
    }

    /// Whether `p` has an override.
    bool isOverridden(const ProviderBase& p) const { return m_overrides.count(&p) > 0; }
    /// How many providers have an override.
    std::size_t overrideCount() const { return m_overrides.size(); }

private:
    using Holder = std::unique_ptr<void, void (*)(void*)>;
    using Erased = std::unique_ptr<void, void (*)(void*)>;
    std::unordered_map<const ProviderBase*, Holder> m_values;
    std::unordered_map<const ProviderBase*, std::function<Erased(Ref&)>> m_overrides;
    std::unordered_map<const ProviderBase*, bool> m_creating;
    std::vector<const ProviderBase*> m_order;
};

template <class T>
T& Ref::read(const Provider<T>& p) const {
    return m_container.read(p);
}

template <class T, class F>
T& Ref::listen(const Provider<T>& p, QObject* context, F&& onChange) const {
    T& v = m_container.read(p);
    QObject::connect(&v, &Listenable::changed, context, std::forward<F>(onChange));
    return v;
}

/// A state holder with an immutable state record. `setState` replaces the record and publishes.
template <class S>
class StateNotifier : public Listenable {
public:
    explicit StateNotifier(S initial = S{}) : m_state(std::move(initial)) {}
    const S& state() const { return m_state; }

protected:
    void setState(S s) {
        m_state = std::move(s);
        emit changed();
    }

private:
    S m_state;
};

/// A derived read-only value: recomputed lazily when any provider it read through its `Watch`
/// handle publishes, and publishes itself in turn.
template <class V>
class Computed : public Listenable {
public:
    using Compute = std::function<V(class Watch&)>;

    Computed(ProviderContainer& c, Compute compute) : m_container(c), m_compute(std::move(compute)) {}

    const V& value() {
        if (m_dirty) recompute();
        return *m_value;
    }

    void invalidate() {
        if (m_dirty) return;
        m_dirty = true;
        emit changed();
    }

private:
    void recompute();

    ProviderContainer& m_container;
    Compute m_compute;
    std::unique_ptr<V> m_value;
    bool m_dirty = true;
    std::vector<QMetaObject::Connection> m_deps;
};

/// Read handle given to a computed value's function: every provider read through it becomes a
/// dependency.
class Watch {
public:
    Watch(ProviderContainer& c, std::function<void(Listenable&)> onRead) : m_container(c), m_onRead(std::move(onRead)) {}
    template <class T>
    T& watch(const Provider<T>& p) {
        T& v = m_container.read(p);
        m_onRead(v);
        return v;
    }
    template <class V>
    const V& watch(const Provider<Computed<V>>& p) {
        auto& c = m_container.read(p);
        m_onRead(c);
        return c.value();
    }
    ProviderContainer& container() const { return m_container; }

private:
    ProviderContainer& m_container;
    std::function<void(Listenable&)> m_onRead;
};

template <class V>
void Computed<V>::recompute() {
    for (auto& c : m_deps) QObject::disconnect(c);
    m_deps.clear();
    Watch w(m_container, [this](Listenable& dep) {
        m_deps.push_back(QObject::connect(&dep, &Listenable::changed, this, [this] { invalidate(); }));
    });
    m_value = std::make_unique<V>(m_compute(w));
    m_dirty = false;
}

/// A provider of a derived value: `ref.read(p).value()` gives the current value.
template <class V>
class ComputedProvider : public Provider<Computed<V>> {
public:
    ComputedProvider(const char* name, typename Computed<V>::Compute compute)
        : Provider<Computed<V>>(name, [compute](Ref& ref) {
              return std::make_unique<Computed<V>>(ref.container(), compute);
          }) {}
};

/// A provider whose value is a plain notifier holding a value that its owner can set.
template <class V>
class ValueNotifier : public StateNotifier<V> {
public:
    using StateNotifier<V>::StateNotifier;
    void set(V v) { this->setState(std::move(v)); }
};

} // namespace kv
