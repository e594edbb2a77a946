/*
 * Remembers how completed tasks are viewed and produces the sentence that sums them up, starting
 * both from stored preferences. A request reduces the tasks and language to a signature, then
 * tries the sentence on show, the cache and finally the AI service, with a placeholder during the
 * wait. The signature keys the cache, marks sets that ended in a local fallback, and tells a late
 * answer whether its set is still on show. Local sentences live in the state but are not written
 * to preferences.
 */
#include "completed_summary_provider.h"

#include "models/json_fields.h"
#include "models/json_parse.h"
#include "providers/ai_config_provider.h"
#include "providers/strings_provider.h"
#include "services/ai_service.h"

#include <QPointer>

namespace kv {

// A missing or unknown stored value gives the list.
CompletedViewModeNotifier::CompletedViewModeNotifier(PreferenceStore& prefs)
    : StateNotifier(prefs.getString(kPrefKey) == QStringLiteral("summary") ? CompletedViewMode::summary
                                                                           : CompletedViewMode::list),
      m_prefs(prefs) {}

void CompletedViewModeNotifier::setMode(CompletedViewMode mode) {
    setState(mode);
    m_prefs.setString(kPrefKey, mode == CompletedViewMode::summary ? QStringLiteral("summary")
                                                                   : QStringLiteral("list"));
}

// The current summary is tried before the cache, so during a request this can return the
// placeholder, which the cache does not hold.
std::optional<QString> CompletedSummaryState::summaryForSignature(const QString& sig) const {
    if (sig.isEmpty()) return std::nullopt;
    if (sig == signature && !summary.isEmpty()) return summary;
    for (const auto& [key, sentence] : cache)
        if (key == sig && !sentence.isEmpty()) return sentence;
    return std::nullopt;
}

CompletedSummaryNotifier::CompletedSummaryNotifier(PreferenceStore& prefs, ProviderContainer& container)
    : StateNotifier(load(prefs)), m_prefs(prefs), m_container(container) {}

CompletedSummaryState CompletedSummaryNotifier::load(PreferenceStore& prefs) {
    CompletedSummaryState s;
    s.summary = prefs.getString(kSummaryKey).value_or(QString());
    s.signature = prefs.getString(kSignatureKey).value_or(QString());
    const QString cacheText = prefs.getString(kCacheKey).value_or(QString());
    if (!cacheText.isEmpty()) {
        // A damaged cache only costs the sentences it held (they are asked for again and the next
        // answer writes a whole new cache); the last summary is kept.
        const Json object = json::tryParse(cacheText.toStdString());
        if (object.is_object()) {
            for (const auto& [key, value] : object.items()) {
                if (!value.is_string()) continue;
                const QString sentence = json::toQString(value);
                if (!key.empty() && !sentence.isEmpty()) s.cache.push_back({QString::fromStdString(key), sentence});
            }
        }
    }
    // The last answer is also stored under two keys of its own, so it rejoins a cache that was
    // damaged or lacks it.
    if (!s.signature.isEmpty() && !s.summary.isEmpty()) {
        const bool known = std::any_of(s.cache.begin(), s.cache.end(),
                                       [&](const auto& entry) { return entry.first == s.signature; });
        if (!known) s.cache.push_back({s.signature, s.summary});
    }
    return s;
}

// Two tasks a1 "Milk" and b2 "Call" in English give "en|a1:Milk|b2:Call". A new title, order or
// language therefore makes a new signature and a new request.
QString CompletedSummaryNotifier::computeSignature(const QList<Todo>& tasks, bool isZh) {
    if (tasks.isEmpty()) return {};
    QStringList parts;
    for (const auto& t : tasks)
        parts << t.id + u':' + t.title;
    return (isZh ? QStringLiteral("zh|") : QStringLiteral("en|")) + parts.join(u'|');
}

void CompletedSummaryNotifier::storeCache(const SummaryCache& cache) {
    Json object = Json::object();
    for (const auto& [key, sentence] : cache)
        object[key.toStdString()] = sentence.toStdString();
    m_prefs.setString(kCacheKey, QString::fromStdString(object.dump()));
}

QCoro::Task<> CompletedSummaryNotifier::summarizeCompletedTasks(QList<Todo> tasks) {
    // The cache survives, so the same set coming back needs no request. The empty signature also
    // stops an answer still under way from being shown.
    if (tasks.isEmpty()) {
        setState(CompletedSummaryState{QString(), false, QString(), state().cache});
        m_prefs.remove(kSummaryKey);
        m_prefs.remove(kSignatureKey);
        co_return;
    }
    const bool isZh = m_container.read(stringsProvider).value().isZh();
    const QString signature = computeSignature(tasks, isZh);
    // A fallback looks like a finished sentence in the state; without this mark the next check
    // would return and the service would not be asked again.
    const bool isFallback = m_fallbacks.contains(signature);
    if (state().signature == signature && !state().summary.isEmpty() && !state().isLoading && !isFallback)
        co_return;
    for (const auto& [key, sentence] : state().cache) {
        if (key == signature && !sentence.isEmpty()) {
            setState(CompletedSummaryState{sentence, false, signature, state().cache});
            co_return;
        }
    }

    const QString local = AIService::buildLocalCompletedOneLineSummary(tasks, isZh);
    const QString placeholder =
        state().signature == signature && !state().summary.isEmpty() ? state().summary : local;
    setState(CompletedSummaryState{placeholder, true, signature, state().cache});

    // The notifier may be destroyed during a wait, so members may be touched after one only once
    // this pointer has been checked.
    QPointer<CompletedSummaryNotifier> self(this);
    std::optional<QString> answer;
    std::exception_ptr unexpected;
    try {
        // The stored configuration, not the defaults it starts with.
        auto& configNotifier = m_container.read(aiConfigProvider);
        {
            // The task gets a name before it is awaited, for the GCC 12 reason given in
            // encrypted_store.cpp.
            auto loaded = configNotifier.ensureLoaded();
            co_await loaded;
        }
        if (!self) co_return;
        const AIConfig config = configNotifier.state();
        auto request =
            m_container.read(aiServiceProvider).generateCompletedTasksOneLineSummary(tasks, config, isZh);
        const QString sentence = co_await request;
        // An empty answer counts as none and takes the fallback path.
        if (!sentence.isEmpty()) answer = sentence;
    } catch (const AIRequestError&) {
        // No key, no network, a refusing endpoint: the person gets the local sentence instead
        // (below), and the next change of the set asks again.
    } catch (...) {
        // Anything else is a fault: the local sentence still replaces the placeholder, then the
        // error goes on to the caller (detached callers show it through the messenger).
        unexpected = std::current_exception();
    }
    if (!self) co_return;

    if (!answer) {
        // The local sentence is shown, but not kept as if the service had said it.
        m_fallbacks.insert(signature);
        // The set may have changed during the wait; the newer set's state must not be overwritten.
        if (state().signature == signature)
            setState(CompletedSummaryState{local, false, signature, state().cache});
        if (unexpected) std::rethrow_exception(unexpected);
        co_return;
    }
    m_fallbacks.remove(signature);
    // Read after the wait, because overlapping requests may have added entries meanwhile.
    SummaryCache cache = state().cache;
    // Removing before appending prevents duplicates and makes this entry the newest. With 30
    // others held, the append gives 31 and the first is dropped.
    cache.removeIf([&](const auto& entry) { return entry.first == signature; });
    cache.push_back({signature, *answer});
    while (cache.size() > kCacheLimit)
        cache.removeFirst();
    // Decided once, before the state changes, so that state and preferences agree. An answer for a
    // set no longer on show is just cached.
    const bool current = state().signature == signature;
    if (current)
        setState(CompletedSummaryState{*answer, false, signature, cache});
    else
        setState(state().copyWith(cache));
    storeCache(cache);
    if (current) {
        m_prefs.setString(kSummaryKey, *answer);
        m_prefs.setString(kSignatureKey, signature);
    }
}

} // namespace kv
