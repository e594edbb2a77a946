/*
 * Keeps a map from date text to an entry such as "1|name" or "work|name", together with the
 * country and the on/off switch, and publishes it as state. The constructor fills the map from
 * built-in days and the stored cache, then starts downloads; changing the country or switching
 * holidays on starts more. Each download goes through fetchHolidays, which awaits get, parses the
 * body and hands the days to apply, where they are merged, published and cached. Since the
 * notifier may be destroyed during a download, every resumed coroutine checks its QPointer before
 * touching members.
 */
#include "calendar_provider.h"

#include "core/holiday_data.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/json_depth.h"
#include "providers/shared_preferences_provider.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

namespace kv {

// An argument left empty keeps the current value, so a caller can skip earlier ones with {}:
// copyWith({}, code) changes the country alone.
CalendarState CalendarState::copyWith(std::optional<bool> enableHolidays_,
                                      std::optional<QString> countryCode_,
                                      std::optional<QMap<QString, QString>> holidays_) const {
    CalendarState s = *this;
    if (enableHolidays_) s.enableHolidays = *enableHolidays_;
    if (countryCode_) s.countryCode = *countryCode_;
    if (holidays_) s.holidays = std::move(*holidays_);
    return s;
}

namespace {

/// The body as text in the character set its content type names; JSON's own UTF-8 when it names
/// none (or one we cannot decode).
QString decodeBody(const QByteArray& body, const QString& contentType) {
    QString charset;
    for (const QString& part : contentType.split(QLatin1Char(';'))) {
        const QString p = part.trimmed();
        if (p.startsWith(QLatin1String("charset="), Qt::CaseInsensitive)) {
            // The prefix "charset=" is 8 characters long, so charset="gbk" leaves "gbk" still in
            // its quotes. The size test below keeps a lone quote from counting as both the opening
            // and the closing one.
            charset = p.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith(QLatin1Char('"')) &&
                charset.endsWith(QLatin1Char('"')))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

/// The document of a downloaded or cached text; an empty one when it is nested deeper than any
/// holiday list is.
QJsonDocument holidayDocument(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The depth is checked before parsing. A text that is too deep and one that is not valid JSON
    // both end as a null document, for which isObject() and isArray() are false, so callers need
    // no separate error path.
    if (jsonTooDeepAt(std::string_view(utf8.constData(), size_t(utf8.size())))) return {};
    return QJsonDocument::fromJson(utf8);
}

/// Reads the mirror file's days into `out`. True when the file was a non-empty "days" list read to
/// its end; a day with members of the wrong type stops the reading and keeps what came before.
bool readMirrorDays(const QString& text, QMap<QString, QString>& out) {
    const QJsonDocument doc = holidayDocument(text);
    if (!doc.isObject()) return false;
    const QJsonValue days = doc.object().value(QLatin1String("days"));
    if (!days.isArray() || days.toArray().isEmpty()) return false;
    for (const QJsonValue& v : days.toArray()) {
        const QJsonObject day = v.toObject();
        const QJsonValue date = day.value(QLatin1String("date"));
        const QJsonValue name = day.value(QLatin1String("name"));
        const QJsonValue off = day.value(QLatin1String("isOffDay"));
        // toObject() on a value that is no object gives an empty object, so the reads above are
        // harmless and the rejection can wait until here. Returning false makes fetchHolidays try
        // its next source, while the days already in `out` stay there.
        if (!v.isObject() || !date.isString() || !name.isString() || !off.isBool()) return false;
        // A day named 国庆节 is stored as "1|国庆节" when isOffDay is true and as "work|国庆节" when it is
        // false; kindOf tells the two apart by that prefix.
        out.insert(date.toString(),
                   (off.toBool() ? QStringLiteral("1|") : QStringLiteral("work|")) + name.toString());
    }
    return true;
}

/// Reads the service's list as date → "1|" + local name; none when the answer is not a list of
/// such objects.
std::optional<QMap<QString, QString>> readServiceDays(const QString& text) {
    // An empty array gives an empty map, not nullopt: the answer was readable but held no days.
    const QJsonDocument doc = holidayDocument(text);
    if (!doc.isArray()) return std::nullopt;
    QMap<QString, QString> out;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject day = v.toObject();
        const QJsonValue date = day.value(QLatin1String("date"));
        QJsonValue name = day.value(QLatin1String("localName"));
        // A missing or null localName falls back to name. A localName of another wrong type does
        // not, and rejects the whole list below.
        if (name.isUndefined() || name.isNull()) name = day.value(QLatin1String("name"));
        if (!v.isObject() || !date.isString() || !name.isString()) return std::nullopt;
        out.insert(date.toString(), QStringLiteral("1|") + name.toString());
    }
    return out;
}

} // namespace

// The network manager is a child of the notifier, so it is destroyed with it, and so are replies
// it still owns. Built-in days go in before the cache, so a cached entry replaces a built-in one
// of the same date.
CalendarNotifier::CalendarNotifier(Ref& ref)
    : m_prefs(ref.read(sharedPreferencesProvider)), m_sources(ref.read(holidaySourcesProvider)),
      m_network(new QNetworkAccessManager(this)), m_clock(ref.read(clockProvider)) {
    CalendarState s;
    s.enableHolidays = m_prefs.getBool(kEnableKey).value_or(true);
    s.countryCode = m_prefs.getString(kCountryKey).value_or(QStringLiteral("CN"));
    if (s.countryCode == QLatin1String("CN"))
        for (const HolidayEntry& e : builtinHolidays())
            s.holidays.insert(QString::fromLatin1(e.date), QString::fromUtf8(e.entry));
    if (auto cache = m_prefs.getString(kCacheKey)) {
        // An unreadable cache is dropped without a word: the next download writes a new one.
        const QJsonDocument doc = holidayDocument(*cache);
        if (doc.isObject()) {
            const QJsonObject obj = doc.object();
            // Values that are not strings are turned into text instead of dropped: a cached number
            // 5 becomes "5".
            for (auto it = obj.begin(); it != obj.end(); ++it)
                s.holidays.insert(it.key(), it.value().isString() ? it.value().toString()
                                                                  : it.value().toVariant().toString());
        }
    }
    setState(s);
    if (s.enableHolidays) {
        // The downloads are put off rather than started inside the constructor. The country is
        // read when the task runs, so a change made in between is respected.
        scheduleMicrotask(this, [this] {
            const QString country = state().countryCode;
            const int year = currentYear();
            fireAndForget(fetchHolidays(country, year));
            if (country == QLatin1String("CN")) fireAndForget(fetchHolidays(country, year + 1));
        });
    }
}

CalendarNotifier::~CalendarNotifier() = default;

int CalendarNotifier::currentYear() const {
    return m_clock.now().date().year();
}

// Entries starting with "0|" are split by their text: "0|春节调休" is a working day, while "0|元宵节" is
// a festival. An entry with no known prefix is a festival too.
CalendarNotifier::Kind CalendarNotifier::kindOf(const QString& entry) {
    if (entry.startsWith(QLatin1String("1|"))) return Kind::dayOff;
    if (entry.startsWith(QLatin1String("work|")) ||
        (entry.startsWith(QLatin1String("0|")) && entry.contains(QStringLiteral("调休"))))
        return Kind::workDay;
    return Kind::festival;
}

// Cuts at the first bar, so "work|国庆节" gives "国庆节" and any later bar stays part of the name. An
// entry without a bar is returned whole.
QString CalendarNotifier::nameOf(const QString& entry) {
    const qsizetype bar = entry.indexOf(QLatin1Char('|'));
    return bar < 0 ? entry : entry.mid(bar + 1);
}

// The switch is tested here because fetchHolidays does not look at it; callers of that method
// decide whether a download is wanted.
QCoro::Task<> CalendarNotifier::fetchYear(int year) {
    if (!state().enableHolidays) co_return;
    co_await fetchHolidays(state().countryCode, year);
}

// Switching off leaves the loaded days in the state; readers have to look at enableHolidays as
// well.
void CalendarNotifier::setEnableHolidays(bool enabled) {
    m_prefs.setBool(kEnableKey, enabled);
    setState(state().copyWith(enabled));
    if (enabled) fireAndForget(fetchHolidays(state().countryCode, currentYear()));
}

void CalendarNotifier::setCountryCode(const QString& code) {
    m_prefs.setString(kCountryKey, code);
    setState(state().copyWith({}, code));
    if (state().enableHolidays) fireAndForget(fetchHolidays(code, currentYear()));
}

// Gives the decoded body for status 200 and nullopt otherwise. `status` and `error` point into the
// caller's coroutine frame, which must stay alive until this completes; `url` is taken by value so
// that it outlives the suspension.
QCoro::Task<std::optional<QString>> CalendarNotifier::get(QString url, int timeoutMs, int* status,
                                                          QString* error) {
    QPointer<CalendarNotifier> self(this);
    QNetworkRequest request{QUrl(url)};
    // At least 1 ms, because Qt takes a transfer timeout of 0 as no timeout at all.
    request.setTransferTimeout(std::max(1, int(timeoutMs * m_sources.state().timeScale)));
    QNetworkReply* reply = m_network->get(request);
    co_await reply;
    // When the notifier is gone, its network manager has taken the reply with it, so neither may
    // be touched from here on.
    if (!self) co_return std::nullopt;
    reply->deleteLater();
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    *status = code.isValid() ? code.toInt() : 0;
    // Status 0 means no HTTP answer came, for example after a timeout; only then is `error` filled
    // in.
    if (*status == 0) {
        *error = reply->errorString();
        co_return std::nullopt;
    }
    if (*status != 200) co_return std::nullopt;
    co_return decodeBody(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString());
}

// Days in `overriding` replace what the state holds, and days in `filling` go just into dates
// still empty, earlier maps first. For "CN" the mirrors override, while built-in days and the
// service fill gaps; for other countries the service overrides.
QCoro::Task<> CalendarNotifier::fetchHolidays(QString country, int year) {
    QPointer<CalendarNotifier> self(this);
    // Copied before the first wait, so one run uses the same addresses throughout.
    const HolidaySources sources = m_sources.state();
    const QString serviceUrl = sources.serviceOrigin + QStringLiteral("/api/v3/PublicHolidays/") +
                               QString::number(year) + QLatin1Char('/') +
                               QString::fromLatin1(QUrl::toPercentEncoding(country));
    QMap<QString, QString> overriding;
    QList<QMap<QString, QString>> filling;
    if (country == QLatin1String("CN")) {
        filling << getBuiltinHolidaysForYear(year);
        bool gotDays = false;
        const QStringList mirrors{sources.primaryMirror, sources.secondaryMirror};
        for (const QString& base : mirrors) {
            int status = 0;
            QString error;
            QString url = base + QString::number(year) + QStringLiteral(".json");
            const std::optional<QString> body =
                co_await get(std::move(url), kChinaTimeoutMs, &status, &error);
            if (!self) co_return;
            // A mirror that fails partway may have left days in `overriding`; the next mirror adds
            // to them and wins on equal dates.
            if (body && readMirrorDays(*body, overriding)) {
                gotDays = true;
                break;
            }
        }
        // The service is asked when no mirror was read to its end. If it fails as well, the
        // built-in days are still applied.
        if (!gotDays) {
            int status = 0;
            QString error;
            const std::optional<QString> body =
                co_await get(QString(serviceUrl), kChinaTimeoutMs, &status, &error);
            if (!self) co_return;
            if (body)
                if (auto days = readServiceDays(*body)) filling << *days;
        }
    } else {
        int status = 0;
        QString error;
        const std::optional<QString> body =
            co_await get(QString(serviceUrl), kOtherTimeoutMs, &status, &error);
        if (!self) co_return;
        // Without an answer nothing is applied, so the state and the cache stay as they were.
        if (status == 0) {
            qDebug().noquote() << QStringLiteral("Failed to fetch holidays: ") + error;
            co_return;
        }
        if (body) {
            auto days = readServiceDays(*body);
            if (!days) {
                qDebug().noquote() << QStringLiteral("Failed to fetch holidays: unreadable answer");
                co_return;
            }
            overriding = *days;
        }
    }
    apply(overriding, filling);
}

void CalendarNotifier::apply(const QMap<QString, QString>& overriding,
                             const QList<QMap<QString, QString>>& filling) {
    // Starts from the state as it is now, not as it was when the download began, so two years
    // downloading at once both keep their days. Nothing is awaited between this read and setState.
    QMap<QString, QString> map = state().holidays;
    for (auto it = overriding.begin(); it != overriding.end(); ++it)
        map.insert(it.key(), it.value());
    for (const auto& source : filling)
        for (auto it = source.begin(); it != source.end(); ++it)
            if (!map.contains(it.key())) map.insert(it.key(), it.value());
    // Built before `map` is moved into the new state below, since the cache text needs its
    // entries.
    QJsonObject obj;
    for (auto it = map.begin(); it != map.end(); ++it)
        obj.insert(it.key(), it.value());
    setState(state().copyWith({}, {}, std::move(map)));
    m_prefs.setString(kCacheKey, QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact)));
}

} // namespace kv
