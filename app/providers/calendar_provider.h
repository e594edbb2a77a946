#pragma once

#include "platform/provider_container.h"

#include <QMap>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace kv {

class Clock;
class PreferenceStore;

/// Holidays shown, their region, and the map from "YYYY-MM-DD" to an entry: a flag ("1" day off,
/// "work" make-up working day, "0" festival), "|" and the holiday's name.
struct CalendarState {
    bool enableHolidays = true;
    QString countryCode = QStringLiteral("CN");
    QMap<QString, QString> holidays;

    CalendarState copyWith(std::optional<bool> enableHolidays = {}, std::optional<QString> countryCode = {},
                           std::optional<QMap<QString, QString>> holidays = {}) const;
};

/// Where holiday data is downloaded from: two mirrors of the yearly dataset of China's holidays
/// (base + year + ".json") and the public-holiday service (origin + "/api/v3/PublicHolidays/" +
/// year + "/" + region). `timeScale` scales the request time limits (tests run them fast).
struct HolidaySources {
    QString primaryMirror = QStringLiteral("https://cdn.jsdelivr.net/gh/NateScarlet/holiday-cn@master/");
    QString secondaryMirror =
        QStringLiteral("https://raw.githubusercontent.com/NateScarlet/holiday-cn/master/");
    QString serviceOrigin = QStringLiteral("https://date.nager.at");
    double timeScale = 1.0;
};

inline const Provider<ValueNotifier<HolidaySources>> holidaySourcesProvider{
    "holidaySourcesProvider", [](Ref&) { return std::make_unique<ValueNotifier<HolidaySources>>(); }};

/// Keeps the holiday map: the built-in table, the cache of everything downloaded, and downloads
/// per year. Downloads may overlap; each one merges its entries into the map as it is when it ends.
class CalendarNotifier : public StateNotifier<CalendarState> {
    Q_OBJECT
public:
    static inline const QString kEnableKey = QStringLiteral("calendar_enable_holidays");
    static inline const QString kCountryKey = QStringLiteral("calendar_country_code");
    static inline const QString kCacheKey = QStringLiteral("calendar_holidays_cache");
    static constexpr int kChinaTimeoutMs = 4000;
    static constexpr int kOtherTimeoutMs = 6000;

    explicit CalendarNotifier(Ref& ref);
    ~CalendarNotifier() override;

    /// Downloads `year` for the current region when holidays are enabled.
    QCoro::Task<> fetchYear(int year);
    void setEnableHolidays(bool enabled);
    void setCountryCode(const QString& code);

    /// The download of one year; never throws.
    QCoro::Task<> fetchHolidays(QString country, int year);

    /// The entry's kind as the calendar shows it.
    enum class Kind { dayOff, workDay, festival };
    static Kind kindOf(const QString& entry);
    /// The name after the first "|" (the whole entry when it has none).
    static QString nameOf(const QString& entry);

private:
    struct Fetched;
    QCoro::Task<std::optional<QString>> get(QString url, int timeoutMs, int* status, QString* error);
    void apply(const QMap<QString, QString>& overriding, const QList<QMap<QString, QString>>& filling);
    int currentYear() const;

    PreferenceStore& m_prefs;
    ValueNotifier<HolidaySources>& m_sources;
    QNetworkAccessManager* m_network;
    const Clock& m_clock;
};

inline const Provider<CalendarNotifier> calendarProvider{
    "calendarProvider", [](Ref& ref) { return std::make_unique<CalendarNotifier>(ref); }};

} // namespace kv
