#pragma once

#include "models/todo.h"
#include "platform/preference_store.h"
#include "platform/provider_container.h"
#include "providers/shared_preferences_provider.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// How the task list shows its completed tasks.
enum class CompletedViewMode { list, summary };

class CompletedViewModeNotifier : public StateNotifier<CompletedViewMode> {
    Q_OBJECT
public:
    static inline const QString kPrefKey = QStringLiteral("kalmo_vessa_completed_view_mode");
    explicit CompletedViewModeNotifier(PreferenceStore& prefs);
    /// Publishes the mode, then stores its name (a failed write is ignored).
    void setMode(CompletedViewMode mode);

private:
    PreferenceStore& m_prefs;
};

inline const Provider<CompletedViewModeNotifier> completedViewModeProvider{
    "completedViewModeProvider", [](Ref& ref) {
        return std::make_unique<CompletedViewModeNotifier>(ref.read(sharedPreferencesProvider));
    }};

/// Finished sentences by signature, oldest first.
using SummaryCache = QList<QPair<QString, QString>>;

struct CompletedSummaryState {
    QString summary{};
    bool isLoading = false;
    QString signature{};
    SummaryCache cache{};

    CompletedSummaryState copyWith(SummaryCache newCache) const {
        CompletedSummaryState s = *this;
        s.cache = std::move(newCache);
        return s;
    }
    /// The sentence to show for `signature`, or none.
    std::optional<QString> summaryForSignature(const QString& signature) const;
};

/// One sentence summing up the completed tasks the task list shows: asks the AI service, shows a
/// locally built sentence meanwhile, and keeps the last 30 answers by signature (also across
/// restarts) so a set is not sent twice. A failed request shows the local sentence without
/// caching it, so the next request for that set asks again.
class CompletedSummaryNotifier : public StateNotifier<CompletedSummaryState> {
    Q_OBJECT
public:
    static inline const QString kSummaryKey = QStringLiteral("kalmo_vessa_completed_ai_summary");
    static inline const QString kSignatureKey = QStringLiteral("kalmo_vessa_completed_ai_summary_sig");
    static inline const QString kCacheKey = QStringLiteral("kalmo_vessa_completed_ai_summary_cache");
    static constexpr int kCacheLimit = 30;

    CompletedSummaryNotifier(PreferenceStore& prefs, ProviderContainer& container);

    static QString computeSignature(const QList<Todo>& tasks, bool isZh);
    QCoro::Task<> summarizeCompletedTasks(QList<Todo> tasks);

private:
    static CompletedSummaryState load(PreferenceStore& prefs);
    void storeCache(const SummaryCache& cache);

    PreferenceStore& m_prefs;
    ProviderContainer& m_container;
    /// Signatures whose shown sentence is the local fallback of a failed request.
    QSet<QString> m_fallbacks;
};

inline const Provider<CompletedSummaryNotifier> completedSummaryProvider{
    "completedSummaryProvider", [](Ref& ref) {
        return std::make_unique<CompletedSummaryNotifier>(ref.read(sharedPreferencesProvider),
                                                          ref.container());
    }};

} // namespace kv
