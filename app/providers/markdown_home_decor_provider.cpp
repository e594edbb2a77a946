/*
 * Keeps one decoration record, converts it to and from JSON and stores it as a single preference
 * text. The text is parsed when the notifier is built; one that cannot be read is held in memory
 * and copied to a second key by the next save. Local changes are stamped with the time, published,
 * saved and then pushed to the sync after a delay, while an import is only published and saved.
 * Decoded pictures are kept in a small cache beside the state.
 */
#include "providers/markdown_home_decor_provider.h"

#include "models/json_fields.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/error_hooks.h"
#include "platform/preference_store.h"
#include "platform/time_scale.h"
#include "providers/shared_preferences_provider.h"
#include "providers/sync_provider.h"

#include <QDebug>
#include <QList>
#include <QTimer>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace kv {

using Json = nlohmann::ordered_json;

namespace {

// The left texts are the keys kept in a decoration, the right ones are what icon() returns for
// them. The first row doubles as the fallback for an unknown key, so moving it changes what such
// decorations show.
const MdHomeIconEntry kIconTable[kMdHomeIconCount] = {
    {"vessa", "local_fire_department"},
    {"stars", "auto_awesome"},
    {"quill", "history_edu"},
    {"book", "menu_book"},
    {"coffee", "local_cafe"},
    {"plant", "spa"},
    {"planet", "public"},
    {"mountain", "landscape"},
    {"moon", "dark_mode"},
    {"diamond", "diamond"},
    {"wave", "waves"},
    {"bolt", "bolt"},
};

// Both tables are indexed by enum value when writing, and the index is cast back to the enum when
// reading. Their order must therefore match the enumerators, and a new enumerator needs its name
// at the same position.
constexpr const char* kEmblemKindNames[] = {"icon", "emoji", "image"};
constexpr const char* kBackdropNames[] = {"zen", "aura", "dots", "stardust", "banner"};

// Being noreturn, it lets callers go on to use the value right after the type check without an
// else branch.
[[noreturn]] void typeError(const char* key) {
    throw MarkdownHomeDecorFormatError(std::string("markdown home decoration: wrong type under \"") + key +
                                       "\"");
}

/// A text, or none for a missing or null value; anything else is a type error.
std::optional<QString> optionalText(const Json& json, const char* key) {
    // An empty JSON text comes back as an empty QString, not as none, so the two remain
    // distinguishable.
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) typeError(key);
    return QString::fromStdString(it->get<std::string>());
}

template <class E, std::size_t N>
E enumByName(const Json& json, const char* key, const char* const (&names)[N], E fallback) {
    // More lenient than optionalText(): a wrong type or an unknown name gives the fallback instead
    // of an error, so one unfamiliar value does not make the whole decoration unreadable. For
    // example, "dots" is found at index 2 and becomes the backdrop with value 2.
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return fallback;
    const std::string& name = it->get_ref<const std::string&>();
    for (std::size_t i = 0; i < N; ++i)
        if (name == names[i]) return E(i);
    return fallback;
}

bool isBlank(const std::optional<QString>& text) {
    // Text made only of whitespace counts as blank, so a title of two spaces is no customization.
    return !text || text->trimmed().isEmpty();
}

} // namespace

QString mdHomeEmblemKindName(MdHomeEmblemKind kind) {
    return QString::fromLatin1(kEmblemKindNames[int(kind)]);
}

QString mdHomeBackdropName(MdHomeBackdrop backdrop) {
    return QString::fromLatin1(kBackdropNames[int(backdrop)]);
}

const MdHomeIconEntry* mdHomeIconTable() {
    return kIconTable;
}

const MarkdownHomeDecor& MarkdownHomeDecor::defaults() {
    static const MarkdownHomeDecor value;
    return value;
}

MarkdownHomeDecor MarkdownHomeDecor::copyWith(const Changes& c) const {
    MarkdownHomeDecor next = *this;
    // For the optional fields an empty optional in the changes means "keep", so it cannot remove a
    // value; that is what the clear flags are for. They are applied last, and a clear wins when a
    // new value is given as well.
    if (c.title) next.title = c.title;
    if (c.motto) next.motto = c.motto;
    if (c.emblemKind) next.emblemKind = *c.emblemKind;
    if (c.iconKey) next.iconKey = *c.iconKey;
    if (c.emoji) next.emoji = *c.emoji;
    if (c.emblemImage) next.emblemImage = c.emblemImage;
    if (c.backdrop) next.backdrop = *c.backdrop;
    if (c.bannerImage) next.bannerImage = c.bannerImage;
    if (c.accentValue) next.accentValue = *c.accentValue;
    if (c.dailyNoteButtonTitle) next.dailyNoteButtonTitle = c.dailyNoteButtonTitle;
    if (c.updatedAt) next.updatedAt = *c.updatedAt;
    if (c.clearTitle) next.title.reset();
    if (c.clearMotto) next.motto.reset();
    if (c.clearEmblemImage) next.emblemImage.reset();
    if (c.clearBannerImage) next.bannerImage.reset();
    if (c.clearDailyNoteButtonTitle) next.dailyNoteButtonTitle.reset();
    return next;
}

Json MarkdownHomeDecor::toJson() const {
    // Must stay in step with toJsonText(), which writes the same fields in the same order by hand.
    // Absent optional fields are left out rather than written as null; fromJson() reads both as
    // none.
    Json json = Json::object();
    if (title) json["title"] = title->toStdString();
    if (motto) json["motto"] = motto->toStdString();
    json["emblemKind"] = kEmblemKindNames[int(emblemKind)];
    json["iconKey"] = iconKey.toStdString();
    json["emoji"] = emoji.toStdString();
    if (emblemImage) json["emblemImage"] = emblemImage->toStdString();
    json["backdrop"] = kBackdropNames[int(backdrop)];
    if (bannerImage) json["bannerImage"] = bannerImage->toStdString();
    json["accent"] = std::uint64_t(accentValue);
    if (dailyNoteButtonTitle) json["dailyNoteButtonTitle"] = dailyNoteButtonTitle->toStdString();
    // A time of zero or less is left out.
    if (updatedAt > 0) json["updatedAt"] = std::int64_t(updatedAt);
    return json;
}

namespace {

/// Appends `value` as a JSON string, escaped as `nlohmann::json::dump` does. Base64 pictures
/// need no escaping and are appended in one piece.
void appendJsonString(QString& out, const QString& value) {
    out += QLatin1Char('"');
    const QChar* begin = value.constData();
    const QChar* end = begin + value.size();
    // Marks the start of the stretch not copied yet. Ordinary characters only move the scan
    // forward; a character needing an escape first flushes the stretch before it. For a"b the loop
    // appends a, then the escaped quote, and the append after the loop adds b.
    const QChar* run = begin;
    for (const QChar* p = begin; p != end; ++p) {
        const char16_t c = p->unicode();
        // Characters outside ASCII pass unchanged, surrogate pairs included; only control
        // characters below 0x20, the quote and the backslash need escapes.
        if (c >= 0x20 && c != u'"' && c != u'\\') continue;
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
            break;
        }
    }
    // Adds whatever follows the last escape; for a text without escapes this is the only copy
    // made.
    out.append(run, end - run);
    out += QLatin1Char('"');
}

void appendField(QString& out, const char* key, const QString& value) {
    // A length above 1 means that something follows the opening brace. Title and motto are
    // optional, so which field comes first is known only at run time.
    if (out.size() > 1) out += QLatin1Char(',');
    out += QLatin1Char('"') + QLatin1String(key) + QLatin1String("\":");
    appendJsonString(out, value);
}

void appendNumber(QString& out, const char* key, qint64 value) {
    // Writes its comma unconditionally, so it must never produce the first field. toJsonText()
    // meets this by writing "emblemKind" and others earlier.
    out += QLatin1String(",\"") + QLatin1String(key) + QLatin1String("\":") + QString::number(value);
}

} // namespace

QString MarkdownHomeDecor::toJsonText() const {
    // Written by hand rather than through a JSON document: the pictures make the text megabytes
    // long, and this runs on the UI thread with every change.
    qsizetype size = 256;
    // Reserving room for the pictures up front avoids growing and copying a very long text
    // repeatedly. The 256 is only an allowance for the rest; longer titles make the string grow as
    // usual.
    for (const auto* s : {&emblemImage, &bannerImage})
        if (*s) size += (*s)->size();
    QString out;
    out.reserve(size);
    out += QLatin1Char('{');
    if (title) appendField(out, "title", *title);
    if (motto) appendField(out, "motto", *motto);
    appendField(out, "emblemKind", mdHomeEmblemKindName(emblemKind));
    appendField(out, "iconKey", iconKey);
    appendField(out, "emoji", emoji);
    if (emblemImage) appendField(out, "emblemImage", *emblemImage);
    appendField(out, "backdrop", mdHomeBackdropName(backdrop));
    if (bannerImage) appendField(out, "bannerImage", *bannerImage);
    appendNumber(out, "accent", qint64(accentValue));
    if (dailyNoteButtonTitle) appendField(out, "dailyNoteButtonTitle", *dailyNoteButtonTitle);
    if (updatedAt > 0) appendNumber(out, "updatedAt", updatedAt);
    out += QLatin1Char('}');
    return out;
}

MarkdownHomeDecor MarkdownHomeDecor::fromJson(const Json& json) {
    // Needed before the lookups: find() on an array or a number reports "not found", so such input
    // would otherwise pass as a decoration with every field missing.
    if (!json.is_object()) throw MarkdownHomeDecorFormatError("markdown home decoration: not a JSON object");
    MarkdownHomeDecor d;
    d.title = optionalText(json, "title");
    d.motto = optionalText(json, "motto");
    d.emblemKind = enumByName(json, "emblemKind", kEmblemKindNames, MdHomeEmblemKind::icon);
    // Only a missing or null key gives the default; an empty text is kept as it is.
    d.iconKey = optionalText(json, "iconKey").value_or(kDefaultIconKey);
    d.emoji = optionalText(json, "emoji").value_or(kDefaultEmoji);
    d.emblemImage = optionalText(json, "emblemImage");
    d.backdrop = enumByName(json, "backdrop", kBackdropNames, MdHomeBackdrop::aura);
    d.bannerImage = optionalText(json, "bannerImage");
    if (const auto it = json.find("accent"); it != json.end() && !it->is_null()) {
        // A fraction is an error here, even 1.0. Integers are reduced to their low 32 bits, so
        // 4278221567 and -16745729 both give 0xFF007AFF.
        if (!it->is_number_integer()) typeError("accent");
        // Signed writers store the same 32 bits as a negative number.
        d.accentValue =
            it->is_number_unsigned() ? quint32(it->get<std::uint64_t>()) : quint32(it->get<std::int64_t>());
    }
    d.dailyNoteButtonTitle = optionalText(json, "dailyNoteButtonTitle");
    if (const auto it = json.find("updatedAt"); it != json.end() && !it->is_null()) {
        if (!it->is_number()) typeError("updatedAt");
        if (it->is_number_float()) {
            // Drops the fraction towards zero, so 1700.9 becomes 1700. The range is checked before
            // the cast because converting a double that does not fit into qint64 is undefined.
            const double v = std::trunc(it->get<double>());
            constexpr double lo = double(std::numeric_limits<qint64>::min());
            // The largest qint64 is not representable as a double and rounds up to 2^63, which no
            // longer fits; that is why the test below uses >= and not >.
            constexpr double hi = double(std::numeric_limits<qint64>::max());
            d.updatedAt = std::isnan(v) ? 0
                          : v <= lo     ? std::numeric_limits<qint64>::min()
                          : v >= hi     ? std::numeric_limits<qint64>::max()
                                        : qint64(v);
        } else if (it->is_number_unsigned()) {
            // Unsigned values above the signed maximum are capped instead of wrapping to a
            // negative time.
            d.updatedAt =
                qint64(std::min<std::uint64_t>(it->get<std::uint64_t>(), std::numeric_limits<qint64>::max()));
        } else {
            d.updatedAt = it->get<std::int64_t>();
        }
    }
    return d;
}

bool MarkdownHomeDecor::hasCustomizations() const {
    // Compares with the defaults field by field but leaves out updatedAt, so a change of the time
    // stamp alone does not count. A new decoration field has to be added here as well.
    return !isBlank(title) || !isBlank(motto) || emblemKind != MdHomeEmblemKind::icon ||
           iconKey != kDefaultIconKey || emoji != kDefaultEmoji || (emblemImage && !emblemImage->isEmpty()) ||
           backdrop != MdHomeBackdrop::aura || (bannerImage && !bannerImage->isEmpty()) ||
           accentValue != kDefaultAccent || !isBlank(dailyNoteButtonTitle);
}

QColor MarkdownHomeDecor::accent() const {
    // The top byte is the alpha value, which fromRgba() keeps: 0xFF007AFF is fully opaque.
    return QColor::fromRgba(accentValue);
}

QString MarkdownHomeDecor::icon() const {
    for (const auto& entry : kIconTable)
        if (iconKey == QLatin1String(entry.key)) return QString::fromLatin1(entry.materialName);
    return QString::fromLatin1(kIconTable[0].materialName);
}

// ---- the notifier

MarkdownHomeDecorNotifier::MarkdownHomeDecorNotifier(Ref ref) : m_ref(ref) {
    setState(build(m_ref, &m_unreadable));
}

MarkdownHomeDecorNotifier::~MarkdownHomeDecorNotifier() {
    // A push that has not started yet is dropped with the notifier.
    delete m_pendingTimer;
}

MarkdownHomeDecor MarkdownHomeDecorNotifier::build(Ref& ref, std::optional<QString>* unreadable) {
    const std::optional<QString> text = ref.read(sharedPreferencesProvider).getString(kPreferenceKey);
    // A missing or empty text is the normal first start: the default is used and nothing is marked
    // as unreadable.
    if (!text || text->isEmpty()) return MarkdownHomeDecor::defaults();
    try {
        return MarkdownHomeDecor::fromJson(json::parse(text->toStdString()));
    } catch (const std::exception& e) {
        qWarning().noquote() << "The stored notes home decoration cannot be read; the default is shown and"
                             << "the stored text is kept under" << kUnreadableKey << ":" << e.what();
        *unreadable = *text;
        return MarkdownHomeDecor::defaults();
    }
}

QCoro::Task<> MarkdownHomeDecorNotifier::update(MarkdownHomeDecor next) {
    // Replaces whatever time the caller passed in. The state has to be set before save(), which
    // serializes state() and takes no argument.
    next.updatedAt = m_ref.read(clockProvider).nowMs();
    setState(std::move(next));
    co_await save();
    triggerSync();
}

QCoro::Task<> MarkdownHomeDecorNotifier::reset() {
    // Works on a copy, as defaults() returns a shared constant. The new time stamp makes the reset
    // count as a change of its own, which is saved and pushed like an edit.
    MarkdownHomeDecor next = MarkdownHomeDecor::defaults();
    next.updatedAt = m_ref.read(clockProvider).nowMs();
    setState(std::move(next));
    co_await save();
    triggerSync();
}

QCoro::Task<> MarkdownHomeDecorNotifier::importFromCloud(MarkdownHomeDecor decor) {
    // Keeps the time stamp that came with the decoration and schedules no push, so imported data
    // is not sent straight back as if it were a local edit.
    setState(std::move(decor));
    co_await save();
}

QCoro::Task<> MarkdownHomeDecorNotifier::save() {
    PreferenceStore& prefs = m_ref.read(sharedPreferencesProvider);
    if (m_unreadable) {
        // The member is emptied before the first wait, so another save() that starts meanwhile
        // does not write the backup again. The backup is queued ahead of the new text, which
        // replaces the only stored copy of the old one.
        const QString kept = *m_unreadable;
        m_unreadable.reset();
        auto keep = prefs.setString(kUnreadableKey, kept);
        // Both writes are queued in order before the first wait.
        const QString text = state().toJsonText();
        auto write = prefs.setString(kPreferenceKey, text);
        co_await std::move(keep);
        co_await std::move(write);
        co_return;
    }
    const QString text = state().toJsonText();
    auto write = prefs.setString(kPreferenceKey, text);
    // A failed write leaves the change shown but not stored; the store reports it.
    co_await std::move(write);
}

void MarkdownHomeDecorNotifier::triggerSync() {
    // Dropping the running timer restarts the delay, so a burst of changes leads to one push,
    // counted from the last change. Deleting a null pointer does nothing.
    delete m_pendingTimer;
    m_pendingTimer = new QTimer(this);
    m_pendingTimer->setObjectName(QStringLiteral("store_sync_timer"));
    m_pendingTimer->setSingleShot(true);
    connect(m_pendingTimer, &QTimer::timeout, this, [this] {
        // The timer is still emitting its signal here, so it must not be deleted directly.
        // Clearing the pointer before the push keeps triggerSync() and the destructor from
        // deleting the same timer a second time.
        m_pendingTimer->deleteLater();
        m_pendingTimer = nullptr;
        pushNow();
    });
    m_pendingTimer->start(m_ref.read(timeScaleProvider).ms(kSyncDelayMs));
}

void MarkdownHomeDecorNotifier::pushNow() {
    try {
        SyncNotifier& sync = m_ref.read(syncProvider);
        const SyncState& s = sync.state();
        // Evaluated when the delay is over, not when the change was made, so a login or passcode
        // set in between counts.
        if (!s.isLoggedIn || !s.hasPasscode || s.isSyncing) return;
        // Not awaited: a failed push reaches the uncaught-error hook, which shows it, as the other
        // stores' syncs do.
        fireAndForget([](SyncNotifier* notifier, QString kind) -> QCoro::Task<> {
            // The lambda captures nothing and takes its data as parameters, because parameters are
            // copied into the coroutine frame, whereas captures would vanish with the temporary
            // lambda at the first suspension.
            auto step = notifier->syncPlugin(kind);
            co_await std::move(step);
        }(&sync, kSyncKind));
    } catch (...) {
        // Covers what is thrown before the push is under way, such as a failing provider read;
        // this runs from a timer slot, and exceptions must not escape into Qt's event loop.
        ErrorHooks::reportUncaught(std::current_exception());
    }
}

// ---- the picture cache

std::optional<QByteArray> MarkdownHomeDecorNotifier::decodeMdHomeImage(const std::optional<QString>& base64) {
    if (!base64 || base64->isEmpty()) return std::nullopt;
    // The whole base64 text is the key, so a changed picture never matches an old entry. A hit
    // returns an implicitly shared QByteArray without copying the picture, and does not move the
    // entry.
    for (const auto& [text, bytes] : std::as_const(m_decodedImages))
        if (text == *base64) return bytes;
    // With this option an illegal character fails the decoding instead of being skipped.
    // Characters outside Latin-1 become "?", which is illegal too. Failures are not cached, so the
    // same bad text is decoded again on the next call.
    auto decoded =
        QByteArray::fromBase64Encoding(base64->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // Makes room before appending, so at most four pictures are held: a fifth one pushes out the
    // one added first, however recently it was used.
    while (m_decodedImages.size() >= 4)
        m_decodedImages.removeFirst();
    m_decodedImages.append({*base64, *decoded});
    return m_decodedImages.constLast().second;
}

} // namespace kv
