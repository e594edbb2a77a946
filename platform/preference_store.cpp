/*
 * Keeps typed values in a map in memory and mirrors them into one JSON file. The constructor fills
 * the map, and the getters read it directly. A setter changes the map and calls `persist`, which
 * queues a promise and starts a write if none is running. The storage thread then encodes a
 * snapshot, settles the promises that travelled with it and posts `finishWrite` back to the store,
 * which starts another write if more changes have queued. `flush` waits for a running write and
 * does the remaining work on the calling thread.
 */
#include "preference_store.h"

#include "atomic_write.h"
#include "json_depth.h"
#include "set_aside.h"
#include "worker.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QPromise>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace kv {

using json = nlohmann::ordered_json;

namespace {

/// A text built once, by whichever thread needs it first.
class LazyText {
public:
    explicit LazyText(std::function<QString()> build) : m_build(std::move(build)) {}
    const QString& get() const {
        // `call_once` makes a second thread wait while the first one builds. Afterwards `m_text`
        // no longer changes, so the returned reference can be read without a lock.
        std::call_once(m_once, [this] {
            m_text = m_build();
            m_build = nullptr;
        });
        return m_text;
    }

private:
    mutable std::once_flag m_once;
    mutable std::function<QString()> m_build;
    mutable QString m_text;
};

/// A stored value. Texts and lists are implicitly shared, so a copy of all values (what a write
/// takes with it) costs one reference per key; a value of a kind no getter reads (an object, a
/// list of numbers, null) is kept as read and written back unchanged.
using Value = std::variant<bool, qint64, double, QString, QStringList, std::shared_ptr<const json>,
                           std::shared_ptr<const LazyText>>;
using Values = QMap<QString, Value>;
using Waiters = QList<std::shared_ptr<QPromise<bool>>>;

QString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Converts nothing to fit. 9223372036854775808 is one above INT64_MAX, so it skips the integer
// branch, matches none of the later ones and stays raw JSON: `getInt` reports it absent, yet the
// next write puts it back intact.
Value fromJson(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer() &&
        !(v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        return qint64(v.get<std::int64_t>());
    if (v.is_number_float()) return v.get<double>();
    if (v.is_string()) return fromUtf8(v.get_ref<const std::string&>());
    // `all_of` holds for an empty array, so [] becomes an empty text list, while ["a", 1] fails on
    // its second element and stays raw JSON.
    if (v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); })) {
        QStringList list;
        list.reserve(static_cast<qsizetype>(v.size()));
        for (const json& e : v)
            list << fromUtf8(e.get_ref<const std::string&>());
        return list;
    }
    return std::make_shared<const json>(v);
}

json toJson(const Value& v) {
    return std::visit(
        [](const auto& x) -> json {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, QString>) {
                return x.toStdString();
            } else if constexpr (std::is_same_v<T, QStringList>) {
                // A default `json` is null, so the array is made explicitly: an empty list must be
                // written as [] to read back as a list.
                json arr = json::array();
                for (const QString& s : x)
                    arr.push_back(s.toStdString());
                return arr;
            } else if constexpr (std::is_same_v<T, std::shared_ptr<const json>>) {
                return *x;
            } else if constexpr (std::is_same_v<T, std::shared_ptr<const LazyText>>) {
                return x->get().toStdString();
            } else {
                return json(x);
            }
        },
        v);
}

/// Writes all values to `path` atomically; a failure leaves the file as it was.
AtomicWriteResult writeValues(const QString& path, const Values& values) {
    std::string text;
    try {
        // An explicit object makes an empty store write {}; null would be refused as "not an
        // object" at the next opening.
        json out = json::object();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            out[it.key().toStdString()] = toJson(it.value());
        // `replace` substitutes U+FFFD for invalid UTF-8, where the default handler would throw
        // and fail the write for all keys.
        text = out.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception& e) {
        return {-1, QStringLiteral("Cannot encode %1: %2").arg(path, QString::fromUtf8(e.what()))};
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeFileAtomically(path, QByteArrayView(text.data(), qsizetype(text.size())));
}

void settle(const Waiters& waiters, bool ok) {
    for (const auto& p : waiters) {
        p->addResult(ok);
        p->finish();
    }
}

// Matches the stored type exactly: for a value held as the integer 1, `get<double>` answers
// nullopt, just as for a missing key.
template <class T> std::optional<T> get(const Values& values, const QString& key) {
    const auto it = values.constFind(key);
    if (it == values.cend()) return std::nullopt;
    if (const T* v = std::get_if<T>(&it.value())) return *v;
    return std::nullopt;
}

} // namespace

// Belongs to the store's thread. A write on the storage thread works on copies of `path`, `values`
// and the waiters and does not read this struct.
struct PreferenceStore::Impl {
    QString path;
    Values values;
    QString setAsidePath;
    QString writeBlocked;
    /// Changes not yet handed to a write: one waiter per change.
    Waiters waiting;
    bool writing = false;
    /// The last write failed: what memory holds is not in the file.
    bool unwritten = false;
    quint64 writeId = 0;
    /// The running write.
    QFuture<AtomicWriteResult> inFlight;
};

PreferenceStore::PreferenceStore(QString filePath, QObject* parent, const Rename& rename)
    : QObject(parent), d(new Impl) {
    d->path = std::move(filePath);
    if (d->path.isEmpty()) return;
    QFile f(d->path);
    if (!f.exists()) return;
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        f.close();
        try {
            const std::string_view text(bytes.constData(), size_t(bytes.size()));
            // The throw lands in the catch below, so a file nested too deep is set aside like a
            // malformed one.
            if (const auto at = jsonTooDeepAt(text))
                throw std::runtime_error("nested deeper than " + std::to_string(kJsonMaxDepth) +
                                         " levels at byte " + std::to_string(*at));
            const json parsed = json::parse(text.begin(), text.end());
            if (parsed.is_object()) {
                for (auto it = parsed.begin(); it != parsed.end(); ++it)
                    d->values.insert(fromUtf8(it.key()), fromJson(it.value()));
                // Only a file that parses to an object leaves here; an empty file (a parse error)
                // or a top-level array falls through to being set aside.
                return;
            }
            qWarning().noquote() << "[PreferenceStore] Unreadable preferences: not an object";
        } catch (const std::exception& e) {
            qWarning().noquote() << "[PreferenceStore] Unreadable preferences:" << e.what();
        }
    } else {
        qWarning().noquote() << "[PreferenceStore] Cannot open" << d->path << f.errorString();
    }
    // Never overwrite a file we could not read: keep it beside the new one, or do not write at all.
    const SetAsideResult aside = setAsideFile(d->path, rename);
    if (aside.ok())
        d->setAsidePath = aside.path;
    else
        d->writeBlocked = aside.error;
}

PreferenceStore::~PreferenceStore() {
    flush();
}

QString PreferenceStore::defaultFilePath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a fallback, an empty location would put the file in the root folder.
    if (dir.isEmpty()) dir = QDir::homePath() + "/.kalmo_vessa";
    return dir + "/preferences.json";
}

QString PreferenceStore::filePath() const {
    return d->path;
}
QString PreferenceStore::setAsidePath() const {
    return d->setAsidePath;
}
QString PreferenceStore::writeBlockedReason() const {
    return d->writeBlocked;
}

std::optional<bool> PreferenceStore::getBool(const QString& key) const {
    return get<bool>(d->values, key);
}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const {
    return get<qint64>(d->values, key);
}

std::optional<double> PreferenceStore::getDouble(const QString& key) const {
    return get<double>(d->values, key);
}

std::optional<QString> PreferenceStore::getString(const QString& key) const {
    // A text from `setStringWith` has its own variant type, so it is looked up first. This read
    // may run the builder on the calling thread, or wait while the storage thread runs it.
    if (const auto lazy = get<std::shared_ptr<const LazyText>>(d->values, key)) return (*lazy)->get();
    return get<QString>(d->values, key);
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const {
    return get<QStringList>(d->values, key);
}

bool PreferenceStore::containsKey(const QString& key) const {
    return d->values.contains(key);
}

QStringList PreferenceStore::keys() const {
    return d->values.keys();
}

QCoro::Task<bool> PreferenceStore::setBool(const QString& key, bool value) {
    d->values.insert(key, value);
    return persist(key);
}

QCoro::Task<bool> PreferenceStore::setInt(const QString& key, qint64 value) {
    d->values.insert(key, value);
    return persist(key);
}

QCoro::Task<bool> PreferenceStore::setDouble(const QString& key, double value) {
    d->values.insert(key, value);
    return persist(key);
}

QCoro::Task<bool> PreferenceStore::setString(const QString& key, const QString& value) {
    d->values.insert(key, value);
    return persist(key);
}

QCoro::Task<bool> PreferenceStore::setStringList(const QString& key, const QStringList& value) {
    d->values.insert(key, value);
    return persist(key);
}

QCoro::Task<bool> PreferenceStore::setStringWith(const QString& key, std::function<QString()> build) {
    d->values.insert(key, std::make_shared<const LazyText>(std::move(build)));
    return persist(key);
}

namespace {
QCoro::Task<bool> answered(bool value) {
    co_return value;
}
} // namespace

QCoro::Task<bool> PreferenceStore::remove(const QString& key) {
    // Removing an absent key changes nothing, so it emits no signal and queues no write.
    if (d->values.remove(key) == 0) return answered(true);
    return persist(key);
}

QCoro::Task<bool> PreferenceStore::clear() {
    d->values.clear();
    return persist(QString());
}

QCoro::Task<bool> PreferenceStore::persist(const QString& key) {
    // `key` is a reference and must not be used after the `co_await`: `clear` passes a temporary
    // that is gone by then.
    emit valueChanged(key);
    if (d->path.isEmpty()) co_return true;
    if (!d->writeBlocked.isEmpty()) {
        emit writeFailed(d->writeBlocked, false);
        co_return false;
    }
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> outcome = promise->future();
    d->waiting.push_back(std::move(promise));
    // While a write runs, the change just waits in the queue. Three changes made during one write
    // thus share the next write and its outcome.
    if (!d->writing) startWrite();
    const bool written = co_await outcome;
    co_return written;
}

void PreferenceStore::startWrite() {
    d->writing = true;
    const quint64 id = ++d->writeId;
    Waiters waiters = std::move(d->waiting);
    d->waiting = {};
    // The captures are copied here, on the store's thread, so the worker encodes the values as
    // they were when the write began; later setters detach from that copy.
    d->inFlight = QtConcurrent::run(storageThread(), [this, id, path = d->path, values = d->values, waiters] {
        const AtomicWriteResult written = writeValues(path, values);
        settle(waiters, written.ok());
        // Safe while the store lives: its destructor waits for this write before it goes.
        QMetaObject::invokeMethod(
            this, [this, id, written] { finishWrite(id, written); }, Qt::QueuedConnection);
        return written;
    });
}

// Runs from the event loop, so it can arrive late. If `flush` waits out write 1 and a setter then
// starts write 2, the queued call for 1 finds `writing` true but the ids different, and must not
// mark write 2 as finished.
void PreferenceStore::finishWrite(quint64 id, const AtomicWriteResult& written) {
    if (!d->writing || id != d->writeId) return; // `flush` has taken care of it
    d->writing = false;
    noteOutcome(written);
    if (!d->waiting.isEmpty()) startWrite();
}

// Failures are told each time, recovery only on the change: the outcomes ok, failed, failed, ok,
// ok emit `writeFailed` twice and `writeRecovered` once.
void PreferenceStore::noteOutcome(const AtomicWriteResult& written) {
    const bool failedBefore = d->unwritten;
    d->unwritten = !written.ok();
    if (!written.ok())
        emit writeFailed(written.reason, written.diskFull());
    else if (failedBefore)
        emit writeRecovered();
}

bool PreferenceStore::hasUnwrittenChanges() const {
    return d->unwritten || d->writing || !d->waiting.isEmpty();
}

void PreferenceStore::flush() {
    if (d->writing) {
        // The posted `finishWrite` cannot run while this thread blocks, so its bookkeeping is done
        // here.
        d->inFlight.waitForFinished();
        d->writing = false;
        noteOutcome(d->inFlight.result());
    }
    // After a failed write the file lacks what memory holds: it is written again, whole.
    if (d->waiting.isEmpty() && !d->unwritten) return;
    if (!d->writeBlocked.isEmpty()) return;
    const Waiters waiters = std::move(d->waiting);
    d->waiting = {};
    const AtomicWriteResult written = writeValues(d->path, d->values);
    settle(waiters, written.ok());
    noteOutcome(written);
}

} // namespace kv
