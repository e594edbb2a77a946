/*
 * Keeps one account's tasks, lists, notes and settings in step with its server. Signing in stores
 * a credential, `offerPasscode` proves the passcode against the server's verifier, and
 * `postLoginCheck` then merges both sides or leaves a conflict for the person before a first full
 * sync. Later syncs pass through `enqueue`, which runs one job at a time once `jobRefusal` finds
 * nothing against it. What the server last held is remembered as digests, tied to an account, in
 * two secure entries, from which `unsentPreviousAccountData` tells what never arrived. Coroutines
 * that go on using the holder after a wait copy its `alive` flag first and test it on waking,
 * because the holder may be gone by then.
 */
#include "sync_provider.h"

#include "core/slot_manager.h"
#include "models/json_fields.h"
#include "models/json_parse.h"
#include "models/todo.h"
#include "models/todo_list_model.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/preference_store.h"
#include "platform/time_scale.h"
#include "providers/markdown_home_decor_provider.h"
#include "providers/markdown_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/storage_alerts_provider.h"
#include "providers/strings_provider.h"
#include "providers/sync_notifier_impl.h"
#include "providers/sync_unsent.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "services/secure_storage_service.h"
#include "services/sync_conflict_handler.h"
#include "utils/completion.h"
#include "utils/crypto_utils.h"
#include "utils/file_failure_text.h"
#include "utils/libcrypto.h"
#include "utils/save_chain.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <qcoro/qcoronetworkreply.h>

namespace kv {

namespace {
/// The JSON names of `MarkdownNote::Removal`, in its order.
constexpr const char* kRemovalNames[] = {"delete", "rename", "move", "wipe"};
} // namespace

// Optional fields are written only when they are set, so `fromMap` can tell a missing field from a
// present one. The time is stored as milliseconds since the epoch.
Json MarkdownNote::toMap() const {
    Json m = Json::object();
    m["id"] = json::toStd(id);
    m["title"] = json::toStd(title);
    m["content"] = json::toStd(content);
    m["updatedAt"] = updatedAt.toMSecsSinceEpoch();
    m["isDeleted"] = isDeleted;
    // An empty folder is written like no folder at all, so after a round trip both read back as
    // unset.
    if (folder && !folder->isEmpty()) m["folder"] = json::toStd(*folder);
    // The enum value is the index into `kRemovalNames`, and `fromMap` casts the index back.
    // Reordering either one alone would give stored records another meaning.
    if (removal) m["removal"] = kRemovalNames[static_cast<int>(*removal)];
    if (movedTo) m["movedTo"] = json::toStd(*movedTo);
    // A set but empty list is still written, as `[]`, and reads back as a set list; an unset one
    // leaves no key. The two stay distinct on the way through the JSON.
    if (madeFrom) {
        Json from = Json::array();
        for (const QByteArray& d : *madeFrom)
            from.push_back(d.toBase64().toStdString());
        m["madeFrom"] = std::move(from);
    }
    return m;
}

// Reads leniently: a field that is missing or of the wrong type falls back to a default instead of
// failing the whole record. Records from other devices can therefore lack the newer fields.
MarkdownNote MarkdownNote::fromMap(const Json& map) {
    const auto text = [&](const char* key) -> std::optional<QString> {
        const Json* v = json::find(map, key);
        if (v && v->is_string()) return json::toQString(*v);
        return std::nullopt;
    };
    MarkdownNote n;
    n.title = text("title").value_or(QString());
    // A record without an id takes its title as the id, so `{"title": "Plan"}` becomes the note
    // with id `Plan`. The title must be read before this line.
    n.id = text("id").value_or(n.title);
    n.content = text("content").value_or(QString());
    // Integers are read exactly and other numbers lose their fraction. Without a usable number the
    // time of reading is taken, which makes such a record look as if it had just been changed.
    const Json* at = json::find(map, "updatedAt");
    if (at && at->is_number_integer())
        n.updatedAt = QDateTime::fromMSecsSinceEpoch(at->get<std::int64_t>());
    else if (at && at->is_number())
        n.updatedAt = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(at->get<double>()));
    else
        n.updatedAt = QDateTime::currentDateTime();
    // Only the JSON boolean `true` marks a deletion; a number or the text "true" leaves the note
    // alive.
    const Json* deleted = json::find(map, "isDeleted");
    n.isDeleted = deleted && deleted->is_boolean() && deleted->get<bool>();
    n.folder = text("folder");
    // The position of the name gives the enum value: "rename" is found at index 1 and becomes
    // `Removal` 1. An unknown name leaves `removal` unset.
    if (const std::optional<QString> removal = text("removal"))
        for (int i = 0; i < int(std::size(kRemovalNames)); ++i)
            if (*removal == QLatin1String(kRemovalNames[i])) n.removal = static_cast<Removal>(i);
    n.movedTo = text("movedTo");
    // A list that is not one of texts says nothing: the record is read as an older one.
    if (const Json* from = json::find(map, "madeFrom"); from && from->is_array()) {
        // One entry that is not a text voids the whole list. Setting `from` to null is the signal
        // for that, since an empty `digests` alone could also come from a valid empty list.
        QList<QByteArray> digests;
        for (const Json& d : *from) {
            if (!d.is_string()) {
                digests.clear();
                from = nullptr;
                break;
            }
            // Entries past the limit are dropped but still checked for their type, so a number at
            // the very end voids the list as well.
            if (digests.size() < NoteSyncBase::kMadeFromLimit)
                digests << QByteArray::fromBase64(QByteArray::fromStdString(d.get_ref<const std::string&>()));
        }
        if (from) n.madeFrom = std::move(digests);
    }
    return n;
}

// The first 16 bytes of the SHA-256 of the UTF-8 text. Notes are compared by this value alone, and
// it is stored and sent, so another length or encoding would make every kept digest mismatch.
QByteArray NoteSyncBase::digest(const QString& text) {
    // A text read with its file's byte-order mark and the same text without it are one text.
    const QStringView body = text.startsWith(QChar(0xFEFF)) ? QStringView(text).mid(1) : QStringView(text);
    return QCryptographicHash::hash(body.toUtf8(), QCryptographicHash::Sha256).left(16);
}

// The digests a note's current text descends from, newest first, for sending along with it. With A
// agreed and B, C as its ancestors, a current D gives A, B, C; a current B gives A, C; an
// unchanged A gives just B, C. A note never agreed on gives an empty list.
QList<QByteArray> NoteSyncBase::madeFromFor(const QString& id, const QByteArray& current) const {
    const auto agreed = digests.constFind(id);
    if (agreed == digests.cend()) return {};
    QList<QByteArray> from = madeFrom.value(id);
    if (*agreed == current) return from;
    from.prepend(*agreed);
    from.removeAll(current); // a text made again from its own ancestor names it once
    // New ancestors go in at the front, so cutting the end drops the oldest ones.
    if (from.size() > kMadeFromLimit) from.resize(kMadeFromLimit);
    return from;
}

// Records that both sides now hold the text whose digest is `text`; the parameter is the digest
// and not the words. The words themselves are forgotten here, because a digest does not tell them;
// the overload with `content` puts them back.
void NoteSyncBase::agree(const QString& id, const QByteArray& text, std::optional<QList<QByteArray>> from) {
    // This has to come first: `previousFor` reads the old digest and the old words, and both are
    // overwritten below.
    if (std::optional<QString> previous = previousFor(id, text))
        previousTexts.insert(id, std::move(*previous));
    else
        previousTexts.remove(id);
    // The `taken` mark belongs to one agreed text. Agreeing on another digest drops it, agreeing
    // again on the same one keeps it.
    if (digests.value(id) != text) taken.remove(id);
    digests.insert(id, text);
    // An unset `from` and an empty one are kept apart: `storeNoteBase` writes the first as a plain
    // digest and the second as a list with that digest alone.
    if (from)
        madeFrom.insert(id, std::move(*from));
    else
        madeFrom.remove(id);
    texts.remove(id);
}

// The words go in after the other overload has run, since that one removes the entry of this id
// from `texts`.
void NoteSyncBase::agree(const QString& id, const QByteArray& text, std::optional<QList<QByteArray>> from,
                         const QString& content) {
    agree(id, text, std::move(from));
    texts.insert(id, content);
}

// Gives the kept words only when they still match the agreed digest. Words left over from another
// agreement therefore count as unknown and are not used as the base of a join.
std::optional<QString> NoteSyncBase::agreedText(const QString& id) const {
    const auto text = texts.constFind(id);
    const auto agreed = digests.constFind(id);
    if (text == texts.cend() || agreed == digests.cend() || digest(*text) != *agreed) return std::nullopt;
    return *text;
}

// The words agreed on before `next`. If A is agreed with known words and `next` is B, that is A.
// If `next` is A again, or the words of A are unknown, the earlier kept text stays the answer, so
// repeating an agreement does not push it out.
std::optional<QString> NoteSyncBase::previousFor(const QString& id, const QByteArray& next) const {
    const auto agreed = digests.constFind(id);
    if (agreed != digests.cend() && *agreed != next)
        if (std::optional<QString> text = agreedText(id)) return text;
    const auto previous = previousTexts.constFind(id);
    if (previous == previousTexts.cend()) return std::nullopt;
    return *previous;
}

namespace {
// Keeps 16 of the 32 bytes of the hash, which makes 24 characters of Base64 in the stored marks.
QByteArray shortDigest(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(16);
}
} // namespace

// The digest covers the whole JSON text, so a change to any field written there makes the task
// count as changed. A change in how `toJson` writes would do the same to every task at once.
QByteArray SyncAcceptedMarks::digestOf(const Todo& todo) {
    const std::string text = todo.toJson();
    return shortDigest(QByteArrayView(text.data(), qsizetype(text.size())));
}

QByteArray SyncAcceptedMarks::digestOf(const TodoListModel& list) {
    const std::string text = list.toJson();
    return shortDigest(QByteArrayView(text.data(), qsizetype(text.size())));
}

// Hashes the bytes exactly as given. Unlike `NoteSyncBase::digest` it does not skip a byte-order
// mark, so the two are not interchangeable for note texts.
QByteArray SyncAcceptedMarks::digestOfText(const QByteArray& text) {
    return shortDigest(text);
}

// Keyed by id; when two tasks share an id, the later one in the list replaces the earlier.
QHash<QString, QByteArray> SyncAcceptedMarks::digestsOf(const QList<Todo>& todos) {
    QHash<QString, QByteArray> out;
    out.reserve(todos.size());
    for (const Todo& t : todos)
        out.insert(t.id, digestOf(t));
    return out;
}

QHash<QString, QByteArray> SyncAcceptedMarks::digestsOf(const QList<TodoListModel>& lists) {
    QHash<QString, QByteArray> out;
    out.reserve(lists.size());
    for (const TodoListModel& l : lists)
        out.insert(l.id, digestOf(l));
    return out;
}

// The line break keeps the two parts apart: "A1" with stamp 2 hashes `A1`, break, `2`, while "A"
// with stamp 12 hashes `A`, break, `12`. As the stamp is part of it, the same name set again at
// another time counts as a change.
QByteArray SyncAcceptedMarks::defaultListNameDigest(const QString& name, qint64 stamp) {
    return shortDigest(name.toUtf8() + '\n' + QByteArray::number(stamp));
}

// ---------------------------------------------------------------------------------------------
// The holder

namespace {

// The names under which the account's state lies on the device: those ending in `.enc` are entries
// of the secure store, the others plain preferences. Changing one leaves the value under the old
// name unread.
const QString kEmailKey = QStringLiteral("sync_email");
const QString kSaltKey = QStringLiteral("sync_salt");
const QString kLastTimeKey = QStringLiteral("sync_last_time");
const QString kDataOwnerKey = QStringLiteral("sync_data_owner");
/// Kept by earlier versions (the end of the owner's last full sync); removed when seen.
const QString kOwnerSyncedKey = QStringLiteral("sync_data_owner_synced_at");
// An old plain-text passcode. `loadSecrets` moves it into the secure entry and then removes it
// from the preferences.
const QString kLegacyPasscodeKey = QStringLiteral("sync_passcode");
const QString kPasscodeFile = QStringLiteral("sync_passcode.enc");
const QString kCredentialFile = QStringLiteral("sync_credential.enc");
const QString kNoteBaseFile = QStringLiteral("sync_note_base.enc");
/// What the data owner's server last held of each task, list, deleted note and setting.
const QString kMarksFile = QStringLiteral("sync_accepted.enc");
// An owner of this name counts as no owner, just like an empty one. Code that reads the owner's
// preference directly has to apply that rule too, as `unsentPreviousAccountData` does.
const QString kGuestOwner = QStringLiteral("guest");
/// The kinds of a full sync, in its order.
const QStringList kAllKinds{QStringLiteral("plugins_config"), QStringLiteral("todos"),
                            QStringLiteral("todolists"), QStringLiteral("markdown"),
                            QStringLiteral("markdown_home_decor")};

// Deleter for the `unique_ptr` in `send`. A reply still under way is aborted first, so a coroutine
// that ends early leaves no transfer running, and `deleteLater` avoids destroying the object while
// one of its own signals is being delivered.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (!reply) return;
        if (!reply->isFinished()) reply->abort();
        reply->deleteLater();
    }
};

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

/// Why a job of a holder without a container (a stand-in, which never syncs) does not run.
QString standInRefusal() {
    // Without a container there is no language setting to read, so this one text is fixed to the
    // Chinese strings.
    return AppStrings::chinese().syncSignInFirst();
}

// An array, a bare value and broken JSON all give nothing, so callers have a single malformed case
// to handle.
std::optional<Json> parseObject(const QByteArray& body) {
    const Json parsed = json::tryParse(std::string_view(body.constData(), size_t(body.size())));
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

/// 16 bytes from the system's random generator, in Base64 (24 characters).
QString newSalt() {
    QByteArray bytes(16, '\0');
    // `RAND_bytes` returns 1 only on success. Any other result throws, so the zeros the buffer was
    // filled with never go out as a salt.
    if (libCrypto().RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1)
        throw std::runtime_error("the system's random generator failed");
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

// `loaded` starts open and is completed by `load` or `loadSecrets`, whichever ends the loading;
// `ensureLoaded` waits for it.
SyncNotifier::Impl::Impl(SyncNotifier* q, Ref ref) : q(q), ref(ref), loaded(std::make_shared<Completion>()) {}

// The flag is cleared before anything else. Waiting coroutines hold it through their own shared
// copy, so they can still read it after this object is gone.
SyncNotifier::Impl::~Impl() {
    *alive = false;
    closeSocket();
}

PreferenceStore& SyncNotifier::Impl::prefs() const {
    return ref.read(sharedPreferencesProvider);
}

// At least 1 ms even under a scale that rounds down to 0, because Qt takes a transfer time-out of
// 0 as none at all.
int SyncNotifier::Impl::scaled(int ms) const {
    return std::max(1, ref.read(timeScaleProvider).ms(ms));
}

// Wall-clock time, used for stamps that are stored or shown. How long a send has waited is
// measured with `steadyMs` instead.
qint64 SyncNotifier::Impl::nowMs() const {
    return ref.read(clockProvider).nowMs();
}

QString SyncNotifier::Impl::baseUrl() const {
    return ref.read(syncBaseUrlProvider).state();
}

AppStrings SyncNotifier::Impl::strings() const {
    return ref.read(stringsProvider).value();
}

// The address is percent-encoded because a bare `+` in a query may be read as a space; it goes out
// as `%2B`, and `@` as `%40`. The result begins with `?`, so it must be the first part of the
// query.
QString SyncNotifier::Impl::emailQuery(const QString& email) {
    return QStringLiteral("?email=") + QString::fromLatin1(QUrl::toPercentEncoding(email));
}

// Leaves `d` null. The methods that would reach the server or the stores test for that first and
// return, so such a holder stays signed out and idle.
SyncNotifier::SyncNotifier() = default;

SyncNotifier::SyncNotifier(SyncState initial) : StateNotifier(std::move(initial)) {}

// `load` runs only once `d` is in place: the work it starts ends in `syncNow`, which gives up when
// `d` is null.
SyncNotifier::SyncNotifier(Ref ref) : d(std::make_unique<Impl>(this, ref)) {
    d->load();
}

// Defined here because the `unique_ptr` needs the complete `Impl` to destroy it.
SyncNotifier::~SyncNotifier() = default;

// Fills the state from the preferences at once, so the account is known as soon as the constructor
// returns. The passcode comes later from the encrypted store, and until then `hasPasscode` is
// false, which makes `jobRefusal` turn jobs away.
void SyncNotifier::Impl::load() {
    PreferenceStore& p = prefs();
    SyncState s;
    s.email = p.getString(kEmailKey);
    // An empty address counts as none; otherwise the next line would report a sign-in without an
    // account.
    if (s.email && s.email->isEmpty()) s.email.reset();
    s.isLoggedIn = s.email.has_value();
    if (const auto last = p.getInt(kLastTimeKey)) s.lastSynced = QDateTime::fromMSecsSinceEpoch(*last);
    s.dataOwner = p.getString(kDataOwnerKey);
    q->setState(std::move(s));
    q->m_salt = p.getString(kSaltKey);
    // The encrypted store is opened only when an account or an old plain passcode is there.
    if (!q->state().isLoggedIn && !p.getString(kLegacyPasscodeKey)) {
        // Nothing else will complete `loaded` on this path, so without this call `ensureLoaded`
        // would wait forever.
        loaded->complete();
        return;
    }
    fireAndForget(loadSecrets());
}

// Reads passcode and credential and then starts the socket and the first sync of the run. `self`,
// the flag and the completion are copied into the coroutine up front, as `this` may not be used
// once the holder is gone.
QCoro::Task<> SyncNotifier::Impl::loadSecrets() {
    SyncNotifier* self = q;
    const auto isAlive = alive;
    const auto done = loaded;
    try {
        SecureStorageService& store = ref.read(secureStorageProvider);
        auto readPasscode = store.readSecureData(kPasscodeFile);
        std::optional<QString> passcode = co_await readPasscode;
        if (!*isAlive) co_return;
        if (!passcode || passcode->isEmpty()) {
            const std::optional<QString> legacy = prefs().getString(kLegacyPasscodeKey);
            if (legacy && !legacy->isEmpty()) {
                // The secure copy is written and awaited before the plain one is removed. If the
                // write throws, the old preference stays and the move is tried again at the next
                // start.
                auto write = store.writeSecureData(kPasscodeFile, *legacy);
                co_await write;
                if (!*isAlive) co_return;
                // The lambda takes the store as a parameter instead of capturing it: parameters
                // are copied into the coroutine's own frame, while captures would vanish with the
                // temporary lambda at its first wait.
                fireAndForget([](PreferenceStore* p) -> QCoro::Task<> {
                    co_await p->remove(kLegacyPasscodeKey);
                }(&prefs()));
                passcode = legacy;
            }
        }
        auto readCredential = store.readSecureData(kCredentialFile);
        std::optional<QString> credential = co_await readCredential;
        if (!*isAlive) co_return;
        // `logout` empties an entry by writing an empty text, so an empty credential has to read
        // as none.
        if (credential && credential->isEmpty()) credential.reset();
        // Both members are set only after both reads went through; a failure in the second leaves
        // the passcode unset as well.
        self->m_passcode = passcode.value_or(QString());
        self->m_credential = credential;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Sync could not read its secure entries:" << e.what();
    }
    // Completed after a failed read too, so that `ensureLoaded` does not hang. It tells that the
    // loading ended, not that it succeeded.
    done->complete();
    if (!*isAlive) co_return;
    const SyncState& s = self->state();
    if (!s.isLoggedIn || self->m_passcode.isEmpty()) co_return;
    // The stored passcode is taken up without asking the server again; it was stored only after
    // `offerPasscode` had it accepted.
    SyncState next = s;
    next.hasPasscode = true;
    self->setState(std::move(next));
    if (ref.read(syncWebSocketEnabledProvider) && self->state().isLoggedIn && self->state().hasPasscode)
        openSocket(*self->state().email);
    fireAndForget([](SyncNotifier* n) -> QCoro::Task<> { co_await n->syncNow(); }(self));
}

QCoro::Task<> SyncNotifier::ensureLoaded() {
    if (!d) co_return;
    co_await Completion::wait(d->loaded);
}

// The arguments are taken by value, since a coroutine may outlive what the caller passed. A failed
// write reaches the awaiting caller as an exception, and an empty value is how an entry is
// cleared.
QCoro::Task<> SyncNotifier::Impl::storeSecret(QString name, QString value) {
    SecureStorageService& store = ref.read(secureStorageProvider);
    auto write = store.writeSecureData(name, value);
    co_await write;
}

namespace {

/// The agreement a secure entry's text holds for `account` (empty when it describes another
/// account or cannot be read).
NoteSyncBase parseNoteBase(const QString& text, const std::optional<QString>& account) {
    NoteSyncBase base;
    if (text.isEmpty()) return base;
    Json doc;
    // After a failed parse `doc` stays null, is no object for the checks below, and the function
    // falls through to an empty agreement.
    try {
        doc = json::parse(text.toStdString());
    } catch (const std::exception& e) {
        qWarning().noquote() << "Sync could not read what the notes last agreed on:" << e.what();
    }
    // {"account": e-mail, "notes": {...}}; files written before the account was kept hold the
    // notes' object alone. An agreement with another account says nothing about this one.
    QSet<QString> taken;
    Json texts;
    Json previous;
    // The newer layout is recognised by `notes` being an object. An old file with a note whose id
    // is `notes` holds a text or a list there, so it is still read in the old way.
    if (const Json* notes = doc.is_object() ? json::find(doc, "notes") : nullptr; notes && notes->is_object()) {
        const Json* owner = json::find(doc, "account");
        // True only when the file names the very account asked for. With no account given, a file
        // in the newer layout yields nothing.
        const bool ours = owner && owner->is_string() && account && json::toQString(*owner) == *account;
        if (const Json* t = json::find(doc, "texts"); ours && t && t->is_object()) texts = *t;
        if (const Json* t = json::find(doc, "previous"); ours && t && t->is_object()) previous = *t;
        if (const Json* ids = json::find(doc, "taken"); ours && ids && ids->is_array())
            for (const Json& id : *ids)
                if (id.is_string()) taken.insert(json::toQString(id));
        // From here on `doc` is just the map of notes. This must follow the lines above, which
        // read the other parts out of it, and the notes are copied first because `notes` points
        // into the object being replaced.
        doc = ours ? Json(*notes) : Json::object();
    }
    // Note id → the agreed text's digest, or a list of it and what it was made from.
    const auto bytes = [](const Json& v) {
        return QByteArray::fromBase64(QByteArray::fromStdString(v.get_ref<const std::string&>()));
    };
    if (doc.is_object())
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            const QString id = json::fromUtf8(it.key());
            const Json& v = it.value();
            // A lone text is a digest whose ancestors are not known; no `madeFrom` entry is made
            // for it.
            if (v.is_string()) {
                base.digests.insert(id, bytes(v));
            } else if (v.is_array() && !v.empty() &&
                       std::all_of(v.begin(), v.end(), [](const Json& d) { return d.is_string(); })) {
                // The first entry is the agreed digest and the rest its ancestors: a list of A, B,
                // C gives A made from B and C, and a list of just A gives A with an empty, but
                // set, ancestor list.
                QList<QByteArray> from;
                for (auto d = std::next(v.begin()); d != v.end(); ++d)
                    from << bytes(*d);
                // `agree` clears the words and the `taken` mark of the id, so those are filled in
                // only after this loop. By then the digests are complete too, and entries for
                // unknown ids can be dropped.
                base.agree(id, bytes(v.front()), std::move(from));
            }
        }
    // Note id → the agreed text; one whose digest is not the agreed one is never used.
    if (texts.is_object())
        for (auto it = texts.begin(); it != texts.end(); ++it)
            if (it.value().is_string() && base.digests.contains(json::fromUtf8(it.key())))
                base.texts.insert(json::fromUtf8(it.key()), json::toQString(it.value()));
    // Note id → the text agreed before; files written before it was kept have none.
    if (previous.is_object())
        for (auto it = previous.begin(); it != previous.end(); ++it)
            if (it.value().is_string() && base.digests.contains(json::fromUtf8(it.key())))
                base.previousTexts.insert(json::fromUtf8(it.key()), json::toQString(it.value()));
    for (const QString& id : taken)
        if (base.digests.contains(id)) base.taken.insert(id);
    return base;
}

/// Makes `email` the account whose data are on the device.
void setDataOwner(PreferenceStore& prefs, const QString& email) {
    prefs.setString(kDataOwnerKey, email);
    prefs.remove(kOwnerSyncedKey);
}

/// Whether an answer's body names a credential the server no longer takes.
bool namesRefusedCredential(const QByteArray& body) {
    // Searches the raw bytes, so it works whether or not the body is valid JSON. The quotes around
    // the code make it match a whole JSON text and not a part of a longer word.
    return body.contains("Invalid or expired credential") || body.contains("\"INVALID_TOKEN\"");
}

} // namespace

// Reads the entry at the first call and answers from `noteBase` afterwards. A first read that
// finds the entry missing gives an empty agreement, under which notes that differ on both sides
// are kept twice.
QCoro::Task<NoteSyncBase> SyncNotifier::Impl::readNoteBase(SyncNotifier* q) {
    // A copy goes out: `co_return` of the member itself would hand it to the task's forwarding
    // `return_value`, which moves from it and leaves the agreement empty here (until the next
    // store, which a failed pull never reaches).
    if (q->d->noteBase) {
        NoteSyncBase copy = *q->d->noteBase;
        co_return copy;
    }
    const auto isAlive = q->d->alive;
    NoteSyncBase base;
    // The detailed read tells a missing entry from one that is there but cannot be read. Only the
    // second is set aside below.
    auto read = q->d->ref.read(secureStorageProvider).readSecureDataDetailed(kNoteBaseFile);
    SecureStorageService::ReadResult stored = co_await read;
    // Throws instead of returning an empty agreement, so that a job does not go on to compare
    // notes against nothing.
    if (!*isAlive) throw std::runtime_error("sync stopped");
    std::optional<QString> text;
    if (stored.status == SecureStorageService::ReadStatus::Ok) text = std::move(stored.text);
    // Unreadable or missing: nothing is known, and a note both sides hold with different texts
    // counts as changed on both (and is kept twice rather than lost).
    bool unreadable = stored.status == SecureStorageService::ReadStatus::Unreadable;
    if (text && !text->isEmpty() && json::tryParse(text->toStdString()).is_discarded()) {
        qWarning().noquote() << "Sync could not read what the notes last agreed on";
        unreadable = true;
    }
    if (unreadable) {
        // Set aside and named as every other store's file, never written over.
        auto& alerts = q->d->ref.read(storageAlertsProvider);
        const SetAsideResult aside = q->d->ref.read(secureStorageProvider).setAsideUnreadable(kNoteBaseFile);
        if (!aside.ok()) {
            // A non-empty text here makes `storeNoteBase` refuse to write for the rest of the run,
            // which keeps the unreadable file from being overwritten.
            q->d->noteBaseBlocked =
                QStringLiteral("%1 could not be read nor set aside: %2").arg(kNoteBaseFile, aside.error);
            alerts.storeNotSaved(kNoteBaseFile, FileFailure::Kind::notSetAside);
            alerts.reportSaveFailed(kNoteBaseFile, q->d->noteBaseBlocked, FileFailure::Kind::notSetAside);
        } else if (aside.moved) {
            alerts.reportSetAside(kNoteBaseFile, aside.path);
        }
    } else if (text) {
        base = parseNoteBase(*text, q->state().email);
    }
    // Another call may have filled the cache during the wait. Its value stays, because it can
    // already hold agreements newer than what was read from the file.
    if (!q->d->noteBase) q->d->noteBase = std::move(base);
    NoteSyncBase copy = *q->d->noteBase;
    co_return copy;
}

// Takes the new agreement into memory first and then writes it out. A failed write is reported
// through the storage alerts and not thrown, so the sync that called this goes on.
QCoro::Task<> SyncNotifier::Impl::storeNoteBase(SyncNotifier* q, NoteSyncBase base) {
    // An equal agreement costs no write. While nothing has been read or stored yet, the empty
    // optional equals no agreement, so the first store goes through.
    if (q->d->noteBase == base) co_return;
    const auto isAlive = q->d->alive;
    Json notes = Json::object();
    for (auto it = base.digests.cbegin(); it != base.digests.cend(); ++it) {
        const auto from = base.madeFrom.constFind(it.key());
        // The layout `parseNoteBase` expects: a bare digest when no ancestors are recorded,
        // otherwise a list that starts with the agreed digest.
        if (from == base.madeFrom.cend()) {
            notes[json::toStd(it.key())] = it.value().toBase64().toStdString();
            continue;
        }
        Json list = Json::array({it.value().toBase64().toStdString()});
        for (const QByteArray& d : *from)
            list.push_back(d.toBase64().toStdString());
        notes[json::toStd(it.key())] = std::move(list);
    }
    // The agreed texts themselves, for the notes whose text is known: a note changed here and
    // elsewhere is joined from them.
    Json texts = Json::object();
    // Words of a note without an agreed digest would be ignored on reading, so they are not
    // written. The same test applies to the previous words and the `taken` ids.
    for (auto it = base.texts.cbegin(); it != base.texts.cend(); ++it)
        if (base.digests.contains(it.key())) texts[json::toStd(it.key())] = json::toStd(it.value());
    Json previous = Json::object();
    for (auto it = base.previousTexts.cbegin(); it != base.previousTexts.cend(); ++it)
        if (base.digests.contains(it.key())) previous[json::toStd(it.key())] = json::toStd(it.value());
    Json taken = Json::array();
    for (const QString& id : base.taken)
        if (base.digests.contains(id)) taken.push_back(json::toStd(id));
    // `base` is moved from here, so every part of the JSON has to be built above this line.
    q->d->noteBase = std::move(base);
    // The account it was agreed with: signing in again to it takes it up where it was left.
    Json file = Json::object();
    // Written even when it is empty; together with `notes` it marks the newer layout.
    file["account"] = json::toStd(q->state().email.value_or(QString()));
    file["notes"] = std::move(notes);
    if (!texts.empty()) file["texts"] = std::move(texts);
    if (!previous.empty()) file["previous"] = std::move(previous);
    if (!taken.empty()) file["taken"] = std::move(taken);
    try {
        // A blocked entry leaves by the same path as a failed write: the agreement stays in memory
        // and the alert names the reason.
        if (!q->d->noteBaseBlocked.isEmpty())
            throw FileFailure(FileFailure::Kind::notSetAside, kNoteBaseFile, q->d->noteBaseBlocked);
        auto write = q->d->storeSecret(kNoteBaseFile, json::fromUtf8(json::dump(file)));
        co_await write;
        if (*isAlive) q->d->ref.read(storageAlertsProvider).storeSaved(kNoteBaseFile);
    } catch (const std::exception& e) {
        // Kept in memory for this run; after a restart a note both sides hold with different
        // texts is kept twice rather than lost.
        if (*isAlive) {
            auto& alerts = q->d->ref.read(storageAlertsProvider);
            alerts.storeNotSaved(kNoteBaseFile, FileFailure::writeKindOf(e));
            alerts.reportSaveFailed(kNoteBaseFile, QString::fromUtf8(e.what()), FileFailure::writeKindOf(e));
        }
    }
}

namespace {

/// {"account": e-mail, "todos"|"lists"|"deletedNotes"|"settings": {id: Base64 digest}}.
constexpr const char* kMarkGroups[] = {"todos", "lists", "deletedNotes", "settings"};

// The index follows `kMarkGroups`, and the last group is the default case. A new group needs its
// own case here, or it would share the hash of the settings.
QHash<QString, QByteArray>& markGroup(SyncAcceptedMarks& marks, int group) {
    switch (group) {
    case 0:
        return marks.todos;
    case 1:
        return marks.lists;
    case 2:
        return marks.deletedNotes;
    default:
        return marks.settings;
    }
}

/// The marks a secure entry's text holds; none when it is not a marks record.
std::optional<SyncAcceptedMarks> parseMarks(const QString& text) {
    // Returning nothing means that the text is no record at all, and the caller then sets the file
    // aside. A record that merely lacks a group is fine and leaves that group empty.
    const Json doc = json::tryParse(text.toStdString());
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    SyncAcceptedMarks marks;
    const Json* account = json::find(doc, "account");
    if (account && account->is_string()) marks.account = json::toQString(*account);
    for (int g = 0; g < int(std::size(kMarkGroups)); ++g) {
        const Json* group = json::find(doc, kMarkGroups[g]);
        if (!group || !group->is_object()) continue;
        QHash<QString, QByteArray>& into = markGroup(marks, g);
        // An entry that is not a text is skipped, so its record later counts as unsent.
        for (auto it = group->begin(); it != group->end(); ++it)
            if (it.value().is_string())
                into.insert(json::fromUtf8(it.key()),
                            QByteArray::fromBase64(QByteArray::fromStdString(it.value().get<std::string>())));
    }
    return marks;
}

// Taken by value because `markGroup` hands out a mutable reference. All groups are written, the
// empty ones as `{}`.
QString serializeMarks(SyncAcceptedMarks marks) {
    Json doc = Json::object();
    doc["account"] = json::toStd(marks.account);
    for (int g = 0; g < int(std::size(kMarkGroups)); ++g) {
        Json group = Json::object();
        const QHash<QString, QByteArray>& from = markGroup(marks, g);
        for (auto it = from.cbegin(); it != from.cend(); ++it)
            group[json::toStd(it.key())] = it.value().toBase64().toStdString();
        doc[kMarkGroups[g]] = std::move(group);
    }
    return json::fromUtf8(json::dump(doc));
}

/// The marks kept on this device (of whichever account); empty when there are none or they
/// cannot be read, which names more as unsent, never less. An unreadable entry is set aside.
QCoro::Task<SyncAcceptedMarks> readStoredMarks(Ref ref) {
    auto read = ref.read(secureStorageProvider).readSecureDataDetailed(kMarksFile);
    SecureStorageService::ReadResult stored = co_await read;
    if (stored.status == SecureStorageService::ReadStatus::Ok && !stored.text.isEmpty()) {
        // A readable text that is not a marks record does not return here; it goes on to the
        // warning below and is set aside like an unreadable entry.
        if (std::optional<SyncAcceptedMarks> marks = parseMarks(stored.text)) co_return std::move(*marks);
    } else if (stored.status != SecureStorageService::ReadStatus::Unreadable) {
        // A missing or emptied entry is the normal state before the first sync and after a
        // clearing sign-out, so it is neither reported nor moved.
        co_return SyncAcceptedMarks{};
    }
    qWarning().noquote() << "Sync could not read what the account's server last held";
    const SetAsideResult aside = ref.read(secureStorageProvider).setAsideUnreadable(kMarksFile);
    if (aside.ok() && aside.moved) ref.read(storageAlertsProvider).reportSetAside(kMarksFile, aside.path);
    co_return SyncAcceptedMarks{};
}

} // namespace

// Loads the marks if needed, lets `change` edit a copy and stores the result. The copy matters:
// `storeMarks` compares with the kept marks, and an edit made directly in those would look like no
// change and never be written.
QCoro::Task<> SyncNotifier::Impl::acceptMarks(SyncNotifier* q,
                                              std::function<void(SyncAcceptedMarks&)> change) {
    const auto isAlive = q->d->alive;
    const QString account = q->state().email.value_or(QString());
    if (!q->d->marks) {
        auto read = readStoredMarks(q->d->ref);
        SyncAcceptedMarks stored = co_await read;
        if (!*isAlive) co_return;
        // A second call may have loaded or changed the marks while this one was reading; what it
        // left is kept.
        if (!q->d->marks) q->d->marks = std::move(stored);
    }
    SyncAcceptedMarks marks = *q->d->marks;
    // The data on the device belong to the signed-in account now: what another account held
    // says nothing about them.
    if (marks.account != account) marks = SyncAcceptedMarks::of(account);
    // At this point `marks` belongs to the signed-in account, either as it was kept or started
    // afresh, so `change` need not look at the account.
    change(marks);
    auto keep = storeMarks(q, std::move(marks));
    co_await keep;
}

// Works like `storeNoteBase`: unchanged marks are not written, memory is updated before the write,
// and a failure ends in an alert. The text is made before the marks are moved away.
QCoro::Task<> SyncNotifier::Impl::storeMarks(SyncNotifier* q, SyncAcceptedMarks marks) {
    if (q->d->marks == marks) co_return;
    const auto isAlive = q->d->alive;
    const QString text = serializeMarks(marks);
    q->d->marks = std::move(marks);
    try {
        auto write = q->d->storeSecret(kMarksFile, text);
        co_await write;
        if (*isAlive) q->d->ref.read(storageAlertsProvider).storeSaved(kMarksFile);
    } catch (const std::exception& e) {
        // Kept in memory for this run; read from an older entry, records count as unsent rather
        // than sent.
        if (*isAlive) {
            auto& alerts = q->d->ref.read(storageAlertsProvider);
            alerts.storeNotSaved(kMarksFile, FileFailure::writeKindOf(e));
            alerts.reportSaveFailed(kMarksFile, QString::fromUtf8(e.what()), FileFailure::writeKindOf(e));
        }
    }
}

// Returns without setting the state when nothing changes, so listeners are not told of a change
// that is none.
void SyncNotifier::Impl::setSyncing(bool on) {
    if (q->state().isSyncing == on) return;
    SyncState s = q->state();
    s.isSyncing = on;
    q->setState(std::move(s));
}

// Reads the preference each time, because `setDataOwner` writes only there and the `dataOwner` in
// the state can be older.
std::optional<QString> SyncNotifier::Impl::dataOwner() const {
    const std::optional<QString> owner = prefs().getString(kDataOwnerKey);
    if (!owner || owner->isEmpty() || *owner == kGuestOwner) return std::nullopt;
    return owner;
}

// False when there is no owner or no signed-in address: data without an owner may go to whichever
// account signs in.
bool SyncNotifier::Impl::ownedByAnotherAccount() const {
    const std::optional<QString> owner = dataOwner();
    const std::optional<QString>& email = q->state().email;
    return owner && email && *owner != *email;
}

// ---------------------------------------------------------------------------------------------
// Requests

std::optional<QString> syncOriginProblem(const QString& syncBaseUrl) {
    const QUrl url(syncBaseUrl.trimmed());
    const QString host = url.host().toLower();
    const QString problem = QStringLiteral("No usable sync server address");
    // This also catches a text that has no scheme and host at all, such as a bare word, because
    // `QUrl` then finds an empty host.
    if (!url.isValid() || host.isEmpty()) return problem;
    // Names under `invalid` are reserved and never resolve, so they are treated as no address and
    // no request is tried.
    if (host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid"))) return problem;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return std::nullopt;
    // Plain `http` is let through only to this device itself, as `localhost` or as a loopback IP.
    // For any other name `QHostAddress` stays null and is no loopback, so that name needs `https`.
    const bool loopback = host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
    if (scheme == QLatin1String("http") && loopback) return std::nullopt;
    return problem;
}

// Sorts the error by what the person could do about it, not by Qt's own code. Only the text for a
// name that was not found uses `host`.
QString syncNetworkFailureText(int error, const QString& host, const AppStrings& t) {
    switch (QNetworkReply::NetworkError(error)) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError: return t.syncServerRefused();
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError: return t.syncServerNotFound(host);
    // A stall cancels the request (its transfer time-out).
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::OperationCanceledError: return t.syncServerTimedOut();
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError: return t.syncServerClosed();
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::UnknownProxyError: return t.syncSecureConnectionFailed();
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError: return t.syncNetworkUnavailable();
    // The remaining codes go into the text as a number, so that a report of the message can still
    // tell them apart.
    default: return t.syncNetworkFailed(error);
    }
}

// The one way out to the server. An answer with an error status is returned like any other, so
// callers must look at `status`; an exception means that no HTTP answer came, that the address is
// unusable or that the holder is gone.
QCoro::Task<SyncHttpAnswer> SyncNotifier::Impl::send(SyncNotifier* q, QByteArray method, QString pathAndQuery,
                                                     std::optional<QByteArray> jsonBody) {
    const auto isAlive = q->d->alive;
    QString base = q->d->baseUrl().trimmed();
    // Checked for each request, since the address is a setting that can change while the program
    // runs.
    if (const auto problem = syncOriginProblem(base)) {
        qWarning().noquote() << "Sync request not sent:" << *problem;
        throw std::runtime_error(q->d->strings().syncServerAddressUnusable().toStdString());
    }
    // The paths begin with a slash, so a base ending in `/sync//` joined with `/api/login` gives
    // `/sync/api/login`.
    while (base.endsWith(u'/'))
        base.chop(1);
    // The query is already percent-encoded by `emailQuery`; `fromEncoded` takes it as it stands.
    QNetworkRequest request{QUrl::fromEncoded((base + pathAndQuery).toUtf8())};
    const int stallMs = q->d->scaled(kSyncTransferTimeoutMs);
    // Qt counts this from the last progress: a slow transfer that keeps moving goes on, and one
    // that stands still for this long is cancelled.
    request.setTransferTimeout(stallMs);
    if (jsonBody)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Needs the finished URL in `request`, because the credential is attached only when that URL
    // lies on the origin of `base`.
    const bool withCredential = applySyncCredential(request, base, *q);
    QNetworkAccessManager& client = q->d->ref.read(syncHttpClientProvider);
    // Any method but "POST" is sent as a GET. A POST must come with a body, as it is dereferenced
    // here without a test.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(method == "POST" ? client.post(request, *jsonBody)
                                                                        : client.get(request));
    auto finished = qCoro(reply.get()).waitForFinished();
    co_await finished;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    // Qt also reports an error for statuses such as 404, so `error()` cannot decide. A missing
    // status code is what shows that no HTTP answer arrived at all.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // Qt's own texts are English: the reason goes to the person in their language.
        qWarning().noquote() << "Sync request failed:" << reply->errorString();
        throw std::runtime_error(
            syncNetworkFailureText(int(reply->error()), request.url().host(), q->d->strings()).toStdString());
    }
    SyncHttpAnswer answer{status.toInt(), reply->readAll()};
    // The account requests answer 401 for a wrong password: only the data requests, which the
    // credential alone admits, tell that the server no longer takes it.
    const bool dataRequest = pathAndQuery.startsWith(QLatin1String("/api/sync/")) ||
                             pathAndQuery.startsWith(QLatin1String("/api/user/"));
    // Besides returning the answer this changes the state, and `runFullSync` reads that change to
    // stop before its next kind.
    if (withCredential && dataRequest && refusesCredential(answer)) q->d->credentialWasRefused();
    co_return answer;
}

// The words count whatever the status is, so a 403 that names an expired credential is a refusal
// as well. It fits data requests only; an account request may answer 401 for a wrong password.
bool SyncNotifier::Impl::refusesCredential(const SyncHttpAnswer& answer) {
    return answer.status == 401 || namesRefusedCredential(answer.body);
}

// Acts on the first refusal and ignores later ones until a sign-in clears the flag. The stored
// credential stays where it is; only the flag makes `jobRefusal` turn jobs away.
void SyncNotifier::Impl::credentialWasRefused() {
    if (q->state().credentialRefused || !q->state().isLoggedIn) return;
    qWarning().noquote() << "The sync server refused the credential: sync stops until the next sign-in";
    closeSocket();
    SyncState s = q->state();
    s.credentialRefused = true;
    q->setState(std::move(s));
}

// Not a coroutine itself: it hands on the task of `send`, whose frame owns the arguments.
QCoro::Task<SyncHttpAnswer> SyncNotifier::Impl::getJson(SyncNotifier* q, QString pathAndQuery) {
    return send(q, "GET", std::move(pathAndQuery), std::nullopt);
}

QCoro::Task<SyncHttpAnswer> SyncNotifier::Impl::postJson(SyncNotifier* q, QString path, Json body) {
    return send(q, "POST", std::move(path), QByteArray::fromStdString(body.dump()));
}

// ---------------------------------------------------------------------------------------------
// Account

AuthResult SyncNotifier::Impl::errorResult(const SyncHttpAnswer& answer, const QString& fallback) {
    AuthResult r;
    const QString body = QString::fromUtf8(answer.body);
    // The message is the `error` text of a JSON answer if there is one, else the whole body, else
    // the fallback with the status: an empty 502 to a registration gives "Registration failed
    // (502)".
    r.message =
        !body.isEmpty() ? body : fallback + QStringLiteral(" (") + QString::number(answer.status) + u')';
    if (const auto obj = parseObject(answer.body)) {
        const Json* error = json::find(*obj, "error");
        if (error && error->is_string() && !error->get_ref<const std::string&>().empty())
            r.message = json::toQString(*error);
        const Json* code = json::find(*obj, "code");
        if (code && code->is_string()) r.code = json::toQString(*code);
        const Json* retry = json::find(*obj, "retryAfter");
        // The fraction is cut off, so 59.9 becomes 59.
        if (retry && retry->is_number()) r.retryAfter = int(retry->get<double>());
    }
    return r;
}

// Gives false for every failure, be it a wrong password or a dead network; the difference goes to
// the log at most. On success the account counts as signed in, but nothing syncs before a passcode
// is accepted.
QCoro::Task<bool> SyncNotifier::login(QString email, QString password) {
    if (!d) co_return false;
    const auto isAlive = d->alive;
    d->setSyncing(true);
    try {
        Json body = Json::object();
        body["email"] = json::toStd(email);
        body["password"] = json::toStd(password);
        auto post = Impl::postJson(this, QStringLiteral("/api/login"), std::move(body));
        const SyncHttpAnswer answer = co_await post;
        if (!*isAlive) co_return false;
        std::optional<QString> credential;
        if (answer.status == 200) {
            if (const auto obj = parseObject(answer.body)) {
                const Json* token = json::find(*obj, "token");
                if (token && token->is_string() && !token->get_ref<const std::string&>().empty())
                    credential = json::toQString(*token);
            }
        }
        // Status 200 alone does not count. Without a non-empty `token` there is nothing to
        // authorise later requests with, so this is a failed sign-in too.
        if (!credential) {
            d->setSyncing(false);
            co_return false;
        }
        // The credential is stored before the address and the state are set. If the store fails,
        // the sign-in fails as a whole, and no start finds a signed-in account whose credential
        // was never written.
        auto storeCredential = d->storeSecret(kCredentialFile, *credential);
        co_await storeCredential;
        if (!*isAlive) co_return false;
        m_credential = credential;
        d->prefs().setString(kEmailKey, email);
        SyncState s = state();
        s.isLoggedIn = true;
        s.email = email;
        s.isSyncing = false;
        // A passcode in memory may belong to another account, so it must be proven anew; until
        // then jobs are refused.
        s.hasPasscode = false;
        // The new credential lifts an earlier refusal by the server.
        s.credentialRefused = false;
        setState(std::move(s));
        d->openSocket(email);
        // A passcode kept from before is checked against this account's verifier; the account
        // password is never tried as the passcode (the server knows it).
        if (!m_passcode.isEmpty()) {
            // The outcome does not matter for the result: with a wrong passcode the person is
            // still signed in, and `hasPasscode` simply stays false.
            auto check = setPasscode(m_passcode);
            co_await check;
        }
        co_return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Sign-in failed:" << e.what();
    }
    if (*isAlive) d->setSyncing(false);
    co_return false;
}

// Creates the account and then signs in to it with a second request. The address is trimmed and
// put in lower case once, and both requests use that form.
QCoro::Task<AuthResult> SyncNotifier::registerAccount(QString email, QString password, QString code,
                                                      QString lang) {
    if (!d) co_return AuthResult{false, QStringLiteral("Registration failed")};
    const auto isAlive = d->alive;
    d->setSyncing(true);
    const QString normalized = email.trimmed().toLower();
    try {
        Json body = Json::object();
        body["email"] = json::toStd(normalized);
        body["password"] = json::toStd(password);
        body["code"] = json::toStd(code.trimmed());
        body["lang"] = json::toStd(lang);
        auto post = Impl::postJson(this, QStringLiteral("/api/register"), std::move(body));
        const SyncHttpAnswer answer = co_await post;
        if (!*isAlive) co_return AuthResult{false, QStringLiteral("Registration failed")};
        // `login` switches the flag on again for its own part, so it is cleared here for the path
        // that ends with an error.
        d->setSyncing(false);
        if (answer.status != 200) co_return Impl::errorResult(answer, QStringLiteral("Registration failed"));
        // The account exists by now even if this sign-in fails. The message for that case
        // therefore asks the person to sign in and not to register again.
        auto signIn = login(normalized, password);
        const bool in = co_await signIn;
        co_return AuthResult{in, in ? QStringLiteral("Registered and logged in")
                                    : QStringLiteral("Registration succeeded. Please sign in.")};
    } catch (const std::exception& e) {
        if (*isAlive) d->setSyncing(false);
        co_return AuthResult{false, QStringLiteral("Network error: ") + errorText(e),
                             QStringLiteral("NETWORK_ERROR")};
    }
}

// Asks the server to send the code. Nothing of the holder is used after the wait, so the `alive`
// flag is not needed here.
QCoro::Task<AuthResult> SyncNotifier::sendRegisterCode(QString email, QString lang) {
    if (!d) co_return AuthResult{false, QStringLiteral("Failed to send code")};
    try {
        Json body = Json::object();
        body["email"] = json::toStd(email.trimmed());
        body["lang"] = json::toStd(lang);
        auto post = Impl::postJson(this, QStringLiteral("/api/register/send-code"), std::move(body));
        const SyncHttpAnswer answer = co_await post;
        if (answer.status != 200) co_return Impl::errorResult(answer, QStringLiteral("Failed to send code"));
        // Used when the answer names no `cooldown`, or one that is not a number.
        int cooldown = 60;
        if (const auto obj = parseObject(answer.body)) {
            const Json* c = json::find(*obj, "cooldown");
            if (c && c->is_number()) cooldown = int(c->get<double>());
        }
        co_return AuthResult{true, QStringLiteral("Verification code sent"), std::nullopt, cooldown};
    } catch (const std::exception& e) {
        co_return AuthResult{false, QStringLiteral("Network error: ") + errorText(e),
                             QStringLiteral("NETWORK_ERROR")};
    }
}

// Folds the outcome into yes or no. A caller that must tell a wrong passcode from a failed request
// has to use `offerPasscode`.
QCoro::Task<bool> SyncNotifier::setPasscode(QString passcode) {
    auto offer = offerPasscode(std::move(passcode));
    const PasscodeOutcome outcome = co_await offer;
    co_return outcome == PasscodeOutcome::accepted;
}

// The server cannot read the passcode, so it keeps a verifier: a known marker encrypted with the
// passcode and a salt. If one exists, the passcode must open it; if the answer is 404, this device
// makes the first. Only then is the passcode stored and the sync begun.
QCoro::Task<PasscodeOutcome> SyncNotifier::offerPasscode(QString passcode) {
    if (!d || !state().email || passcode.isEmpty()) co_return PasscodeOutcome::requestFailed;
    const auto isAlive = d->alive;
    const QString email = *state().email;
    try {
        auto get = Impl::getJson(this, QStringLiteral("/api/sync/verifier") + Impl::emailQuery(email));
        const SyncHttpAnswer answer = co_await get;
        if (!*isAlive) co_return PasscodeOutcome::requestFailed;
        QString salt;
        if (answer.status == 200) {
            const auto obj = parseObject(answer.body);
            const Json* s = obj ? json::find(*obj, "salt") : nullptr;
            const Json* v = obj ? json::find(*obj, "verifier") : nullptr;
            // Thrown so that it ends as `requestFailed`: a broken answer must not tell the person
            // that the passcode is wrong.
            if (!s || !s->is_string() || !v || !v->is_string())
                throw std::runtime_error("the verifier answer is malformed");
            salt = json::toQString(*s);
            auto open = CryptoUtils::decryptData(json::toQString(*v), passcode, salt);
            const QString plain = co_await open;
            if (!*isAlive) co_return PasscodeOutcome::requestFailed;
            // Anything but the marker shows that the passcode is not the one the account's data
            // are encrypted with. Going on would write records that the other devices cannot open.
            if (plain != kVerifierMarker) co_return PasscodeOutcome::wrongPasscode;
        } else if (answer.status == 404) {
            // The first passcode of the account. The salt made here goes to the server with the
            // verifier, so the other devices derive from the same one.
            salt = newSalt();
            auto seal = CryptoUtils::encryptData(kVerifierMarker, passcode, salt);
            const QString verifier = co_await seal;
            if (!*isAlive) co_return PasscodeOutcome::requestFailed;
            Json body = Json::object();
            body["email"] = json::toStd(email);
            body["salt"] = json::toStd(salt);
            body["verifier"] = json::toStd(verifier);
            auto post = Impl::postJson(this, QStringLiteral("/api/sync/verifier"), std::move(body));
            const SyncHttpAnswer stored = co_await post;
            // Another device may have stored its verifier meanwhile: only an accepted one counts.
            if (!*isAlive || stored.status != 200) co_return PasscodeOutcome::requestFailed;
        } else {
            co_return PasscodeOutcome::requestFailed;
        }
        // Signed out or switched meanwhile.
        if (state().email != email) co_return PasscodeOutcome::requestFailed;
        // Written to the secure store before memory and state take it up. The account is checked
        // once more after the wait, since a sign-out may have happened meanwhile.
        auto storePasscode = d->storeSecret(kPasscodeFile, passcode);
        co_await storePasscode;
        if (!*isAlive || state().email != email) co_return PasscodeOutcome::requestFailed;
        m_passcode = passcode;
        m_salt = salt;
        d->prefs().setString(kSaltKey, salt);
        // Set before the state changes: a listener that calls `syncNow` on seeing the passcode
        // would otherwise start a second check beside this one.
        d->checking = true;
        SyncState s = state();
        s.hasPasscode = true;
        setState(std::move(s));
        d->openSocket(email);
        // Awaited, so `accepted` reaches the caller after the check has ended, which includes the
        // first sync when nothing stood in conflict.
        auto check = Impl::postLoginCheck(this, email, passcode, salt);
        co_await check;
        co_return PasscodeOutcome::accepted;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error setting passcode: " + errorText(e);
    }
    co_return PasscodeOutcome::requestFailed;
}

QCoro::Task<DeleteAccountOutcome> SyncNotifier::deleteAccount(QString password) {
    if (!d || !state().isLoggedIn || !state().email) co_return DeleteAccountOutcome::requestFailed;
    const auto isAlive = d->alive;
    d->setSyncing(true);
    // Stays `requestFailed` unless the answer clearly says something else; an exception or an
    // unexpected status changes nothing here.
    DeleteAccountOutcome outcome = DeleteAccountOutcome::requestFailed;
    try {
        Json body = Json::object();
        body["email"] = json::toStd(*state().email);
        body["password"] = json::toStd(password);
        auto post = Impl::postJson(this, QStringLiteral("/api/delete_account"), std::move(body));
        const SyncHttpAnswer answer = co_await post;
        if (!*isAlive) co_return DeleteAccountOutcome::requestFailed;
        if (answer.status == 200) {
            // The account holds nothing any more: what stays on the device reached no account.
            auto forget = Impl::storeMarks(this, SyncAcceptedMarks::of(QString()));
            co_await forget;
            if (!*isAlive) co_return DeleteAccountOutcome::requestFailed;
            // The data stay on the device. `logout(false)` leaves the entry of the marks alone, so
            // the emptied marks stored just before outlast the sign-out.
            auto out = logout(false);
            co_await out;
            co_return DeleteAccountOutcome::deleted;
        }
        // The account requests answer 401 for a wrong password too: only the server's words for
        // a credential it no longer takes tell that case, and the state then says so. Any other
        // answer (a server error, a proxy's page) says nothing about the password.
        if (namesRefusedCredential(answer.body)) d->credentialWasRefused();
        else if (answer.status == 401 || answer.status == 403) outcome = DeleteAccountOutcome::wrongPassword;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Account deletion failed:" << e.what();
    }
    if (*isAlive) d->setSyncing(false);
    co_return outcome;
}

QCoro::Task<> SyncNotifier::Impl::waitForRunningJob(SyncNotifier* q) {
    const auto isAlive = q->d->alive;
    // A loop, because several callers can wait for the same job and one of them may have started
    // the next by the time this one wakes.
    while (*isAlive && q->d->running) {
        // A copy of the pointer keeps the completion alive while `running` is cleared or replaced.
        const std::shared_ptr<Completion> job = q->d->running;
        try {
            co_await Completion::wait(job);
        } catch (...) {
            // its outcome is the job's caller's
        }
    }
}

// Works in a fixed order: stop the sync, save what is still being typed, clear the data if asked,
// forget the account in preferences and memory, and empty the secure entries last. Without
// `clearLocalData` the data and their owner stay for a later sign-in.
QCoro::Task<> SyncNotifier::logout(bool clearLocalData) {
    if (!d) co_return;
    const auto isAlive = d->alive;
    // Stop sync first, so that nothing pulled or pushed lands after the clearing below.
    d->stopping = true;
    d->closeSocket();
    // Jobs already queued still get their turn, but `stopping` makes `jobRefusal` turn them away
    // before they send anything.
    auto wait = Impl::waitForRunningJob(this);
    co_await wait;
    if (!*isAlive) co_return;
    ProviderContainer& c = d->ref.container();
    // Only notes already in use can have unsaved typing; reading the provider otherwise would
    // create it just for this.
    if (c.exists(markdownProvider)) {
        auto flush = d->ref.read(markdownProvider).flushPendingSave();
        co_await flush;
        if (!*isAlive) co_return;
    }
    d->ref.read(saveChainsProvider).flushAll(10000);
    if (!*isAlive) co_return;
    try {
        if (clearLocalData) {
            auto todos = d->ref.read(todoProvider).clearAllTodos();
            co_await todos;
            auto lists = d->ref.read(todoListProvider).clearAllLists();
            co_await lists;
            MarkdownNotifier& notes = d->ref.read(markdownProvider);
            auto clearNotes = notes.clearAllNotes();
            co_await clearNotes;
            // A wipe is not a deletion the account should ever receive.
            auto records = notes.emptyRecycleBin();
            co_await records;
            if (!*isAlive) co_return;
            // An emptied device belongs to nobody. When the data stay, the owner stays with them,
            // and a sign-in to another account is then recognised as a switch.
            d->prefs().remove(kDataOwnerKey);
        }
    } catch (const std::exception& e) {
        // The sign-out goes on after a failed clearing. Removing the owner is the last step of the
        // block, so whatever could not be cleared still has its owner.
        qWarning().noquote() << "Clearing the local data at sign-out failed:" << e.what();
    }
    if (!*isAlive) co_return;
    PreferenceStore& p = d->prefs();
    // What reached the account is known by record (the marks), not by the time of its last sync.
    p.remove(kOwnerSyncedKey);
    p.remove(kEmailKey);
    p.remove(kLegacyPasscodeKey);
    p.remove(kSaltKey);
    p.remove(kLastTimeKey);
    m_passcode.clear();
    m_salt.reset();
    m_credential.reset();
    // Read again at the next sign-in, which takes it up only for the same account.
    d->noteBase.reset();
    // `acceptMarks` reads them from their entry again and starts afresh if they name another
    // account.
    d->marks.reset();
    d->unsent.clear();
    d->clearStatus();
    setState(SyncState{});
    try {
        // An empty text stands for no value, and `loadSecrets` reads it so. If this write fails,
        // the address is already gone from the preferences, so the next start does not open the
        // store for it.
        auto clearPasscode = d->storeSecret(kPasscodeFile, QString());
        co_await clearPasscode;
        if (!*isAlive) co_return;
        auto clearCredential = d->storeSecret(kCredentialFile, QString());
        co_await clearCredential;
        if (!*isAlive) co_return;
        // What the notes agreed on stays with the notes it describes: kept for the same account's
        // next sign-in when they stay, gone with them.
        if (clearLocalData) {
            auto clearNoteBase = d->storeSecret(kNoteBaseFile, QString());
            co_await clearNoteBase;
            if (!*isAlive) co_return;
            auto clearMarks = d->storeSecret(kMarksFile, QString());
            co_await clearMarks;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "Sync could not empty its secure entries:" << e.what();
    }
    // Until here `jobRefusal` turned every new job away.
    if (*isAlive) d->stopping = false;
}

// Gives something only when sign-in, accepted passcode, address and the passcode itself are all
// there. `jobRefusal` tests the same four, which is why a job may dereference the result right
// after it.
std::optional<E2eeCredentials> SyncNotifier::getActiveE2eeCredentials() const {
    const SyncState& s = state();
    if (!s.isLoggedIn || !s.hasPasscode || !s.email || m_passcode.isEmpty()) return std::nullopt;
    return E2eeCredentials{*s.email, m_passcode, m_salt};
}

// Nothing while signed out, even if a credential is in memory, so a sign-in request itself carries
// none.
std::optional<QString> SyncNotifier::syncCredential() const {
    if (!state().isLoggedIn) return std::nullopt;
    return m_credential;
}

// Sets memory only: neither the secure store nor the state changes, so `hasPasscode` does not
// follow from it.
void SyncNotifier::setAccountSecrets(QString passcode, std::optional<QString> salt,
                                     std::optional<QString> credential) {
    m_passcode = std::move(passcode);
    m_salt = std::move(salt);
    m_credential = std::move(credential);
}

// ---------------------------------------------------------------------------------------------
// Queue

std::optional<QString> SyncNotifier::Impl::jobRefusal() const {
    // The first matching reason wins, and no value means that the job may run. It is asked again
    // when a queued job starts, because the account can have changed while it waited.
    const SyncState& s = q->state();
    if (stopping || !s.isLoggedIn || !s.hasPasscode || !s.email || q->m_passcode.isEmpty())
        return strings().syncSignInFirst();
    if (s.credentialRefused) return strings().syncSignedOutByServer();
    if (ownedByAnotherAccount()) return strings().syncPreviousAccountFirst();
    return std::nullopt;
}

// `job` is a function and not a started task, so nothing of it runs before its turn and its own
// checks see the state of that moment.
QCoro::Task<SyncResult> SyncNotifier::Impl::enqueue(SyncNotifier* q,
                                                    std::function<QCoro::Task<SyncResult>()> job) {
    const auto isAlive = q->d->alive;
    const AppStrings t = q->d->strings();
    auto wait = waitForRunningJob(q);
    co_await wait;
    if (!*isAlive) co_return SyncResult{false, t.syncSignInFirst()};
    const auto mine = std::make_shared<Completion>();
    // No further wait stands between the end of waiting and this line, so the next caller finds
    // this job and waits for it.
    q->d->running = mine;
    SyncResult result;
    try {
        auto run = job();
        result = co_await run;
    } catch (const std::exception& e) {
        // An exception becomes a failed result, so the lines below still release the queue.
        result = SyncResult{false, t.syncJobFailed(errorText(e))};
    }
    mine->complete();
    // Clears only this job's own entry, never one that another job has put there.
    if (*isAlive && q->d->running == mine) q->d->running.reset();
    co_return result;
}

// Queues a full sync and gives its result. On a push the kinds are marked as waiting right away,
// so time spent in the queue counts towards a late send.
QCoro::Task<SyncResult> SyncNotifier::syncNow(bool pullOnly) {
    if (!d) co_return SyncResult{false, standInRefusal()};
    // When the data belong to another account, the job queued below is refused. The check started
    // beside it is what brings the question back to the person.
    const SyncState& s = state();
    // Data of another account wait for the person's decision; without a pending one, compare again.
    if (!d->stopping && s.isLoggedIn && s.hasPasscode && s.email && !m_passcode.isEmpty() &&
        d->ownedByAnotherAccount() && !s.pendingConflict && !d->checking)
        fireAndForget(Impl::postLoginCheck(this, *s.email, m_passcode, m_salt));
    // Nothing is marked when the job would be refused anyway; it would otherwise count as waiting
    // with no send in sight.
    if (!pullOnly && !d->jobRefusal()) d->markPending(kAllKinds);
    // The lambda holds a bare `this`; `enqueue` calls it only after finding the holder alive.
    auto run = Impl::enqueue(this, [this, pullOnly] { return Impl::runFullSync(this, pullOnly); });
    co_return co_await run;
}

// The same for one kind. An id that `kindsOf` does not know marks nothing as waiting.
QCoro::Task<SyncResult> SyncNotifier::syncPlugin(QString kind, bool pullOnly) {
    if (!d) co_return SyncResult{false, standInRefusal()};
    if (!pullOnly && !d->jobRefusal()) d->markPending(Impl::kindsOf(kind));
    auto run = Impl::enqueue(this, [this, kind, pullOnly] { return Impl::runKind(this, kind, pullOnly); });
    co_return co_await run;
}

// After a success the kind no longer counts as unsent or waiting. After another failure it is kept
// in `unsent`, and its waiting mark stays with its old time, so the delay goes on being counted.
void SyncNotifier::Impl::noteSendOutcome(const QString& kind, const SyncResult& result) {
    // A passcode that cannot open the server's record sends nothing, now or later.
    if (result.success || result.decryptionFailed) {
        unsent.remove(kind);
        for (const QString& k : kindsOf(kind))
            pendingKinds.remove(k);
    } else if (kAllKinds.contains(kind)) {
        unsent.insert(kind);
    }
}

void SyncNotifier::Impl::noteOutcome(const QString& kind, const SyncResult& result, bool pullOnly) {
    // A pull counts as a send when it tried to send something the server lacked. A pull that
    // failed before that changes neither `unsent` nor the waiting marks.
    if (!pullOnly || result.sendTried) {
        noteSendOutcome(kind, result);
    } else if (result.success && sendLacking) {
        // A pull that would have sent what the server lacks sent nothing: the server holds
        // everything of this kind, and nothing of it waits any more.
        for (const QString& k : kindsOf(kind))
            pendingKinds.remove(k);
    }
}

namespace {
// A clock that is not moved by changes to the system time. Its values have no meaning of their
// own; only the difference between two of them does.
qint64 steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

// The id `installed_plugins` is stored and reported under `plugins_config`. An unknown id gives an
// empty list, so the loops over the result do nothing.
QStringList SyncNotifier::Impl::kindsOf(const QString& kind) {
    if (kind == QLatin1String("installed_plugins")) return {QStringLiteral("plugins_config")};
    return kAllKinds.contains(kind) ? QStringList{kind} : QStringList{};
}

void SyncNotifier::Impl::markPending(const QStringList& kinds) {
    // Two times for one moment: the steady one measures the delay, the wall-clock one is shown as
    // `pendingSince`.
    const PendingSend now{steadyMs(), nowMs()};
    bool added = false;
    for (const QString& kind : kinds) {
        // A kind already waiting keeps its first time. Renewing it at each edit would keep a send
        // that never gets through from ever counting as late.
        if (pendingKinds.contains(kind)) continue;
        pendingKinds.insert(kind, now);
        added = true;
    }
    if (added) publishStatus();
}

// Notes the last result of a kind, where no message means success. It does not touch the state;
// `publishStatus` does that.
void SyncNotifier::Impl::noteAttempt(const QString& kind, std::optional<QString> message) {
    for (const QString& k : kindsOf(kind)) {
        if (message)
            failedKinds.insert(k, *message);
        else
            failedKinds.remove(k);
    }
}

// Works out the status fields of the state from the failed and the waiting kinds. `failure`
// becomes the shown message while some kind has failed, without it the old message stays, and once
// no kind has failed the message goes.
void SyncNotifier::Impl::publishStatus(std::optional<QString> failure) {
    SyncState s = q->state();
    s.failedKinds = failedKinds;
    if (failedKinds.isEmpty())
        s.lastFailure.reset();
    else if (failure)
        s.lastFailure = std::move(failure);
    // The oldest send still waiting decides whether the person is told that it is late.
    const int pollMs = scaled(kSyncPollMs);
    std::optional<PendingSend> oldest;
    for (auto it = pendingKinds.cbegin(); it != pendingKinds.cend(); ++it)
        if (!oldest || it->steadyMs < oldest->steadyMs) oldest = it.value();
    const qint64 waited = oldest ? steadyMs() - oldest->steadyMs : 0;
    s.pendingSince = oldest ? std::optional(QDateTime::fromMSecsSinceEpoch(oldest->wallMs)) : std::nullopt;
    s.sendOverdue = oldest && waited >= pollMs;
    // Not late yet, so the timer is set for the rest of the time. With a limit of 60000 ms and
    // 20000 ms waited it runs 40000 ms and calls this again, and then `sendOverdue` becomes true.
    // Should it fire slightly early, the small remainder is timed anew.
    if (oldest && !s.sendOverdue) {
        if (!overdueTimer) {
            // Made once as a child of `q` and used again for later waits.
            overdueTimer = new QTimer(q);
            overdueTimer->setSingleShot(true);
            QObject::connect(overdueTimer, &QTimer::timeout, q, [this] { publishStatus(); });
        }
        overdueTimer->start(int(pollMs - waited));
    } else if (overdueTimer) {
        // Either nothing waits or the send is already marked as late; a timer has nothing more to
        // announce.
        overdueTimer->stop();
    }
    const SyncState& old = q->state();
    // Compares just the four fields set here, as the others were copied from the present state.
    // Without this each poll would notify the listeners for nothing.
    if (s.failedKinds == old.failedKinds && s.lastFailure == old.lastFailure &&
        s.pendingSince == old.pendingSince && s.sendOverdue == old.sendOverdue)
        return;
    q->setState(std::move(s));
}

// Empties the collections and not the state; `logout` follows it with a fresh `SyncState`.
void SyncNotifier::Impl::clearStatus() {
    failedKinds.clear();
    pendingKinds.clear();
    if (overdueTimer) overdueTimer->stop();
}

// The body of a single-kind job, meant to run inside `enqueue`. Errors of the kind are turned into
// a failed result with a text for the person, and the status is published once at the end.
QCoro::Task<SyncResult> SyncNotifier::Impl::runKind(SyncNotifier* q, QString kind, bool pullOnly) {
    if (const auto refusal = q->d->jobRefusal()) co_return SyncResult{false, *refusal};
    const auto isAlive = q->d->alive;
    const E2eeCredentials c = *q->getActiveE2eeCredentials();
    const AppStrings t = q->d->strings();
    SyncResult result;
    // A pull that reaches the server sends, in the same job, what this device holds and it lacks.
    q->d->sendLacking = pullOnly;
    try {
        auto run = syncKind(q, kind, c, pullOnly);
        result = co_await run;
    } catch (const SyncRecordUnreadable& e) {
        // This handler has to stand before the general one, which would catch the same exception
        // and report it as an ordinary failure.
        qWarning().noquote() << "The cloud record of " + kind + " cannot be read: " + errorText(e);
        result = SyncResult{false, t.syncRecordUnreadable(kind)};
    } catch (const std::exception& e) {
        qWarning().noquote() << "Sync error on plugin " + kind + ": " + errorText(e);
        result = SyncResult{false, t.syncKindFailed(kind, personalErrorText(t, e))};
    }
    if (!*isAlive) co_return result;
    // A refused credential is the real cause of whatever the kind reported, so its text replaces
    // the result.
    if (q->state().credentialRefused) result = SyncResult{false, t.syncSignedOutByServer()};
    q->d->noteOutcome(kind, result, pullOnly);
    // An id that names no kind (an unknown one) attempted nothing.
    if (!kindsOf(kind).isEmpty()) {
        q->d->noteAttempt(kind, result.success ? std::nullopt : std::optional(result.message));
        q->d->publishStatus(result.success ? std::nullopt : std::optional(result.message));
    }
    co_return result;
}

// Runs the kinds one after another. A failure is collected and the next kind still runs, except
// after a refused credential, which ends the loop.
QCoro::Task<SyncResult> SyncNotifier::Impl::runFullSync(SyncNotifier* q, bool pullOnly, bool loadOnly) {
    if (const auto refusal = q->d->jobRefusal()) co_return SyncResult{false, *refusal};
    const auto isAlive = q->d->alive;
    const E2eeCredentials c = *q->getActiveE2eeCredentials();
    const AppStrings t = q->d->strings();
    q->d->setSyncing(true);
    // An ordinary pull also sends what the server lacks. With `loadOnly` it does not, so a freshly
    // wiped device sends nothing to the new account.
    q->d->sendLacking = pullOnly && !loadOnly;
    QStringList failures;
    bool decryptionFailed = false;
    for (const QString& kind : kAllKinds) {
        // A refused credential refuses the other kinds' requests too: none is sent.
        if (q->state().credentialRefused) break;
        try {
            auto run = syncKind(q, kind, c, pullOnly);
            const SyncResult r = co_await run;
            if (!*isAlive) co_return SyncResult{false, t.syncSignInFirst()};
            q->d->noteOutcome(kind, r, pullOnly);
            if (!r.success) {
                failures << r.message;
                // One undecryptable kind is enough to mark the whole run, even when others went
                // through.
                decryptionFailed = decryptionFailed || r.decryptionFailed;
            }
            q->d->noteAttempt(kind, r.success ? std::nullopt : std::optional(r.message));
        } catch (const SyncRecordUnreadable& e) {
            // The server's record of this kind is not one: nothing here changed, and the other
            // kinds still run.
            if (!*isAlive) co_return SyncResult{false, t.syncSignInFirst()};
            qWarning().noquote() << "The cloud record of " + kind + " cannot be read: " + errorText(e);
            failures << t.syncRecordUnreadable(kind);
            q->d->noteAttempt(kind, failures.last());
        } catch (const std::exception& e) {
            if (!*isAlive) co_return SyncResult{false, t.syncSignInFirst()};
            // An exception skips `noteOutcome`, so the failed push is recorded here. The waiting
            // mark stays untouched, which is right for something still to be sent.
            if (!pullOnly) q->d->unsent.insert(kind);
            failures << t.syncConnectionFailed(errorText(e));
            q->d->noteAttempt(kind, failures.last());
        }
    }
    // Copied only after the loop: the waits in between may have changed other fields, and an
    // earlier copy would undo them.
    SyncState s = q->state();
    s.isSyncing = false;
    // The last sync is one that went through for every kind.
    if (failures.isEmpty() && !s.credentialRefused) {
        const qint64 now = q->d->nowMs();
        // Reached by a pull-only run too, so the time tells of the last complete run and not of
        // the last push.
        q->d->prefs().setInt(kLastTimeKey, now);
        s.lastSynced = QDateTime::fromMSecsSinceEpoch(now);
    }
    q->setState(std::move(s));
    const QString combined = q->state().credentialRefused
                                 ? t.syncSignedOutByServer()
                                 : t.syncPartlyBlocked(failures.join(QStringLiteral("; ")));
    q->d->publishStatus(failures.isEmpty() ? std::nullopt : std::optional(combined));
    if (failures.isEmpty() && !q->state().credentialRefused) co_return SyncResult{true, kSuccessMessage};
    co_return SyncResult{false, combined, decryptionFailed};
}

// ---------------------------------------------------------------------------------------------
// Conflicts

QCoro::Task<> SyncNotifier::Impl::postLoginCheck(SyncNotifier* q, QString email, QString passcode,
                                                 std::optional<QString> salt) {
    // Compares the device with the account after a passcode was accepted. Both sides are loaded
    // first; if nothing clashes they are merged, the account becomes the owner and a full sync
    // follows, otherwise a report goes into the state and waits for `resolveConflict`. A failed
    // fetch merges nothing.
    const auto isAlive = q->d->alive;
    Impl* d = q->d.get();
    d->checking = true;
    d->setSyncing(true);
    const std::optional<QString> owner = d->dataOwner();
    // Data without an owner are no switch; they are merged into this account like its own.
    const bool isSwitch = owner && *owner != email;
    TodoNotifier& todos = d->ref.read(todoProvider);
    TodoListNotifier& lists = d->ref.read(todoListProvider);
    CloudDataResult<TodoListModel> cloudLists;
    CloudDataResult<Todo> cloudTodos;
    try {
        // Local tasks and lists must be loaded before comparing, or a device still reading its
        // files would look empty.
        auto loadTodos = todos.ensureLoaded();
        co_await loadTodos;
        auto loadLists = lists.ensureLoaded();
        co_await loadLists;
        if (!*isAlive) co_return;
        auto fetchLists = q->fetchCloudTodoLists(email, passcode, salt);
        cloudLists = co_await fetchLists;
        if (!*isAlive) co_return;
        auto fetchTodos = q->fetchCloudTodos(email, passcode, salt);
        cloudTodos = co_await fetchTodos;
        if (!*isAlive) co_return;
    } catch (const std::exception& e) {
        if (!*isAlive) co_return;
        qWarning().noquote() << "The tasks could not be fetched after signing in: " + errorText(e);
        d->checking = false;
        d->setSyncing(false);
        // Nothing was merged: the tasks and lists are not in sync until a later sync goes through,
        // and the person is told so now rather than at the next poll.
        const QString failure = d->strings().syncConnectionFailed(errorText(e));
        d->noteAttempt(QStringLiteral("todolists"), failure);
        d->noteAttempt(QStringLiteral("todos"), failure);
        d->publishStatus(failure);
        co_return;
    }
    // The answers belong to the account that was asked about. If the person signed out or changed
    // account during the fetch, they are dropped.
    if (q->state().email != email || d->stopping) {
        d->checking = false;
        co_return;
    }
    // The local data as they are now, after the last wait.
    auto report = std::make_shared<SyncConflictReport>(SyncConflictHandler::detectConflicts(
        cloudLists.data, cloudTodos.data, email, isSwitch, lists.state(), todos.state(), owner));
    // Data of another account are merged without asking only when there are none. A switch with
    // local tasks leads to the question even if no record clashes, while the same account is asked
    // only about real conflicts.
    if ((!isSwitch || !report->hasLocalData()) && !report->hasConflicts()) {
        // Without conflicts there is nothing to choose, so `keepBoth` just joins the two sides.
        const MergeResult merged = SyncConflictHandler::resolve(ConflictResolutionChoice::keepBoth, *report,
                                                                Timestamp::fromMs(d->nowMs()));
        DefaultListNameNotifier& defaultName = d->ref.read(defaultListNameProvider);
        // The cloud's name wins only when it is newer. A missing stamp counts as 0, which is not
        // newer than a local stamp of 0 or more, so the value dereferenced below is there.
        if (cloudLists.defaultListName && !cloudLists.defaultListName->trimmed().isEmpty() &&
            defaultName.updatedAt() < cloudLists.defaultListNameUpdatedAt.value_or(0))
            defaultName.importDefaultListName(*cloudLists.defaultListName,
                                              *cloudLists.defaultListNameUpdatedAt);
        // Both imports are started before either is awaited, and the owner is named without a wait
        // in between, so no other coroutine finds the merge begun under the former owner.
        auto importLists = lists.importLists(merged.lists);
        auto importTodos = todos.importTodos(merged.todos);
        // Must come before the sync below, which `jobRefusal` would otherwise turn away as holding
        // another account's data.
        setDataOwner(d->prefs(), email);
        d->checking = false;
        try {
            co_await importLists;
            co_await importTodos;
        } catch (const std::exception& e) {
            // A failed write does not stop the sync.
            qWarning().noquote() << "Storing the merged tasks failed:" << e.what();
        }
        if (!*isAlive) co_return;
        auto sync = q->syncNow();
        co_await sync;
        if (*isAlive) d->setSyncing(false);
        co_return;
    }
    // No sync is started here. After a switch the owner is still the former account, so jobs stay
    // refused until the person has chosen.
    d->checking = false;
    SyncState s = q->state();
    s.isSyncing = false;
    s.pendingConflict = std::move(report);
    q->setState(std::move(s));
}

// Applies the person's choice to the pending report, makes the account the owner and runs a full
// sync. Does nothing when no conflict is pending.
QCoro::Task<> SyncNotifier::resolveConflict(ConflictResolutionChoice choice) {
    if (!d || !state().pendingConflict || !state().email) co_return;
    const auto isAlive = d->alive;
    const QString email = *state().email;
    // Copied, because the state's report is released a few lines below and the local side is
    // replaced before the merge.
    SyncConflictReport report = *state().pendingConflict;
    SyncState s = state();
    s.isSyncing = true;
    // Cleared before the first wait, so a second call during the work finds nothing pending and
    // returns.
    s.pendingConflict.reset();
    setState(std::move(s));
    TodoNotifier& todos = d->ref.read(todoProvider);
    TodoListNotifier& lists = d->ref.read(todoListProvider);
    try {
        auto loadTodos = todos.ensureLoaded();
        co_await loadTodos;
        auto loadLists = lists.ensureLoaded();
        co_await loadLists;
        if (!*isAlive) co_return;
        // Changes made while the choice was pending are kept: the merge takes the data as they are.
        report.localLists = lists.state();
        report.localTodos = todos.state();
        const MergeResult merged =
            SyncConflictHandler::resolve(choice, report, Timestamp::fromMs(d->nowMs()));
        auto importLists = lists.importLists(merged.lists);
        auto importTodos = todos.importTodos(merged.todos);
        setDataOwner(d->prefs(), email);
        co_await importLists;
        co_await importTodos;
    } catch (const std::exception& e) {
        // If this happened before the owner was set during a switch, the sync below is refused,
        // and `syncNow` starts the comparison again, which can bring the question back.
        qWarning().noquote() << "Applying the conflict resolution failed:" << e.what();
    }
    if (!*isAlive) co_return;
    auto sync = syncNow();
    co_await sync;
    if (*isAlive) d->setSyncing(false);
}

// Merging a former account's data into this one is the same as keeping both sides of every
// conflict.
QCoro::Task<> SyncNotifier::resolveAccountSwitchMerge() {
    return resolveConflict(ConflictResolutionChoice::keepBoth);
}

// Replaces the former account's data with this account's. What the former account never received
// from the recycle bin is found first, then everything is cleared, the agreements are forgotten,
// and only then does the owner change and the load begin.
QCoro::Task<> SyncNotifier::resolveAccountSwitchWipeAndLoad() {
    if (!d || !state().email) co_return;
    const auto isAlive = d->alive;
    const QString email = *state().email;
    SyncState s = state();
    s.isSyncing = true;
    s.pendingConflict.reset();
    setState(std::move(s));
    try {
        MarkdownNotifier& notes = d->ref.read(markdownProvider);
        // The recycle bin's notes that no account received stay there until their own time ends.
        QStringList keptInBin;
        try {
            // Has to run before the clearing: it compares the notes on the device with the marks
            // of the former owner, which is still named in the preferences.
            auto find = unsentPreviousAccountData(d->ref.container());
            keptInBin = (co_await find).binNoteIds;
        } catch (const std::exception& e) {
            // Unknown what was sent: every note of the bin stays rather than one lost.
            qWarning().noquote() << "What the recycle bin sent could not be told:" << e.what();
            for (const MarkdownNote& n : notes.getDeletedNotes())
                keptInBin << n.id;
        }
        if (!*isAlive) co_return;
        auto todos = d->ref.read(todoProvider).clearAllTodos();
        co_await todos;
        if (!*isAlive) co_return;
        auto lists = d->ref.read(todoListProvider).clearAllLists();
        co_await lists;
        if (!*isAlive) co_return;
        auto clearNotes = notes.clearAllNotes();
        co_await clearNotes;
        if (!*isAlive) co_return;
        // The previous account's notes must not reach this one as deletions: the records go, and
        // the bin's notes kept are held back from sync.
        auto records = notes.emptyRecycleBinKeeping(keptInBin);
        co_await records;
        if (!*isAlive) co_return;
        // Nor as a push of the emptied folder: the load below only pulls.
        notes.cancelPendingSync();
        d->unsent.clear();
        // The agreements described the former account's notes. Kept, they would make the empty
        // device look as if the new account's notes had been deleted here.
        auto forget = Impl::storeNoteBase(this, NoteSyncBase{});
        co_await forget;
        if (!*isAlive) co_return;
        // Nothing here is the new account's until its load.
        auto forgetMarks = Impl::storeMarks(this, SyncAcceptedMarks::of(email));
        co_await forgetMarks;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Wiping the local data failed:" << e.what();
    }
    if (!*isAlive) co_return;
    // The load below is refused while another account is named as the owner, so this precedes it.
    setDataOwner(d->prefs(), email);
    // The load only pulls: nothing of the wiped device goes out.
    auto sync = Impl::enqueue(this, [this] { return Impl::runFullSync(this, true, /*loadOnly=*/true); });
    co_await sync;
    if (*isAlive) d->setSyncing(false);
}

namespace {

/// Whether a deletion record is a recycle-bin entry that holds words: the person deleted the
/// note (renames, moves and wipes leave records without text).
bool isBinEntryWithText(const MarkdownNote& record) {
    if (!record.isDeleted || record.content.trimmed().isEmpty()) return false;
    // A record without a stated reason counts as deleted by the person, so older records that lack
    // the field still have their words protected.
    return !record.removal || *record.removal == MarkdownNote::Removal::deletion;
}

/// The settings whose present state the marks do not hold (changed here and never accepted).
QStringList unsentSettings(Ref& ref, const SyncAcceptedMarks& marks) {
    // For a setting without a mark, `value` gives an empty array, which equals no 16-byte digest.
    // A setting never accepted is therefore listed without a test of its own.
    QStringList out;
    const DefaultListNameNotifier& name = ref.read(defaultListNameProvider);
    // A stamp of 0 means that the name was never set here, so there is nothing to lose.
    if (name.updatedAt() > 0 && marks.settings.value(SyncAcceptedMarks::kDefaultListName) !=
                                    SyncAcceptedMarks::defaultListNameDigest(name.state(), name.updatedAt()))
        out << SyncAcceptedMarks::kDefaultListName;
    const Json config = ref.read(slotManagerProvider).exportCloudConfig();
    const Json* stamp = json::find(config, "updatedAt");
    // A stamp that is missing or no integer counts as 0, and the plugin settings are then not
    // listed.
    const qint64 configStamp = stamp && stamp->is_number_integer() ? stamp->get<qint64>() : 0;
    // The plugin settings are told apart by their stamp alone and not by their content; a change
    // that does not move the stamp would go unnoticed here.
    if (configStamp >= 1 && marks.settings.value(SyncAcceptedMarks::kPluginConfig) !=
                                SyncAcceptedMarks::digestOfText(QByteArray::number(configStamp)))
        out << SyncAcceptedMarks::kPluginConfig;
    const MarkdownHomeDecor& decor = ref.read(markdownHomeDecorProvider).state();
    // Customisations count even without a stamp. Here the whole JSON text is compared.
    if ((decor.updatedAt >= 1 || decor.hasCustomizations()) &&
        marks.settings.value(SyncAcceptedMarks::kHomeDecor) !=
            SyncAcceptedMarks::digestOfText(decor.toJsonText().toUtf8()))
        out << SyncAcceptedMarks::kHomeDecor;
    return out;
}

} // namespace

// Names what would be lost if the data on the device were cleared, by comparing each record with
// what the owner's server last held. In doubt a record is named as unsent. It clears no data, but
// it does save pending typing.
QCoro::Task<UnsentLocalData> unsentPreviousAccountData(ProviderContainer& container) {
    UnsentLocalData out;
    Ref ref(container);
    PreferenceStore& prefs = ref.read(sharedPreferencesProvider);
    // Reads the owner itself, since it has only the container and not the notifier's `dataOwner`;
    // an empty owner and the guest count as none here as well.
    std::optional<QString> owner = prefs.getString(kDataOwnerKey);
    if (owner && (owner->isEmpty() || *owner == kGuestOwner)) owner.reset();
    // What the owner's server holds, by record: nothing without an owner.
    SyncAcceptedMarks marks;
    if (owner) {
        auto read = readStoredMarks(ref);
        marks = co_await read;
    }
    // Without marks of the owner (never kept, or its account deleted) nothing is known to have
    // reached it, the notes' agreement included.
    const bool ownerKnown = owner && marks.account == *owner;
    // Marks of some other account are dropped whole. An equal digest in them would say nothing
    // about the owner's server.
    if (!ownerKnown) marks = SyncAcceptedMarks{};
    TodoNotifier& todos = ref.read(todoProvider);
    TodoListNotifier& lists = ref.read(todoListProvider);
    // Tasks not yet read from their files would be missing from the result and then be cleared
    // without a warning.
    auto loadTodos = todos.ensureLoaded();
    co_await loadTodos;
    auto loadLists = lists.ensureLoaded();
    co_await loadLists;
    // Live tasks and lists whose present state the owner's server does not hold.
    for (const Todo& t : todos.state())
        if (!t.isDeleted && marks.todos.value(t.id) != SyncAcceptedMarks::digestOf(t)) out.tasks << t.title;
    for (const TodoListModel& l : lists.state())
        if (!l.isDeleted && marks.lists.value(l.id) != SyncAcceptedMarks::digestOf(l)) out.lists << l.name;
    out.settings = unsentSettings(ref, marks);
    // Notes by their text: one whose text this device never agreed on with the owner is nowhere
    // else. Typing still waiting to be saved counts.
    MarkdownNotifier& notes = ref.read(markdownProvider);
    // Precedes the export so that the words typed last are part of the texts compared.
    auto flush = notes.flushPendingSave();
    co_await flush;
    auto exporting = notes.exportSyncNotes();
    const QList<MarkdownNote> local = co_await exporting;
    NoteSyncBase agreed;
    if (ownerKnown) {
        auto read = ref.read(secureStorageProvider).readSecureData(kNoteBaseFile);
        const std::optional<QString> text = co_await read;
        if (text) agreed = parseNoteBase(*text, owner);
    }
    for (const MarkdownNote& n : local) {
        // A note without words is not worth a warning. Deleted notes are handled separately below.
        if (n.isDeleted || n.content.trimmed().isEmpty()) continue;
        // If A was agreed and the note now reads B, it is listed; if it still reads A, it is not.
        // A note without an agreement has an empty digest here and is listed.
        if (agreed.digests.value(n.id) != NoteSyncBase::digest(n.content)) out.notes << n.id;
    }
    // The recycle bin's notes whose words the owner never received: neither as the note's agreed
    // text nor in a deletion it accepted.
    for (const MarkdownNote& n : notes.getDeletedNotes()) {
        if (!isBinEntryWithText(n)) continue;
        const QByteArray digest = NoteSyncBase::digest(n.content);
        // Either proof is enough: the words were the note's agreed text before it was deleted, or
        // the server accepted a deletion that carried them.
        if (agreed.digests.value(n.id) == digest || marks.deletedNotes.value(n.id) == digest) continue;
        out.binNotes << n.title;
        // Titles are for showing, while ids are what `emptyRecycleBinKeeping` needs to hold the
        // notes back. Both lists grow together and keep the same order.
        out.binNoteIds << n.id;
    }
    co_return out;
}

// Takes the stored setting first, then the environment variable, then the built-in default. A
// value of blanks alone counts as missing and passes on to the next.
const Provider<SyncBaseUrlNotifier> syncBaseUrlProvider{
    "syncBaseUrlProvider", [](Ref& ref) {
        std::optional<QString> stored;
        try {
            stored = ref.read(sharedPreferencesProvider).getString(SyncBaseUrlNotifier::kPreferenceKey);
        } catch (const UnimplementedError&) {
            stored.reset(); // no preference store (tests, tools): the default
        }
        if (stored && !stored->trimmed().isEmpty())
            return std::make_unique<SyncBaseUrlNotifier>(stored->trimmed());
        const QString fromEnvironment =
            qEnvironmentVariable(SyncBaseUrlNotifier::kEnvironmentVariable).trimmed();
        if (!fromEnvironment.isEmpty()) return std::make_unique<SyncBaseUrlNotifier>(fromEnvironment);
        return std::make_unique<SyncBaseUrlNotifier>();
    }};

// One client shared by the sync requests. The time-out set here is its default, and `send` sets
// its own on each request. The lower bound of 1 matters because Qt reads 0 as no time-out.
const Provider<QNetworkAccessManager> syncHttpClientProvider{
    "syncHttpClientProvider", [](Ref& ref) {
        auto client = std::make_unique<QNetworkAccessManager>();
        // One stalled answer must not hold the sync queue.
        client->setTransferTimeout(std::max(1, ref.read(timeScaleProvider).ms(kSyncTransferTimeoutMs)));
        return client;
    }};

std::unique_ptr<SyncNotifier> makeSyncNotifier(Ref& ref) {
    try {
        // Read only to see whether it throws; the value is not used. A container without a
        // preference store gives a holder that never syncs, in place of an error later on.
        ref.read(sharedPreferencesProvider);
    } catch (const UnimplementedError&) {
        return std::make_unique<SyncNotifier>(); // no preference store (tools): signed out for good
    }
    return std::make_unique<SyncNotifier>(ref);
}

// True when scheme, host and port are the same; the path plays no part. Scheme and host are
// compared without regard to case.
bool isSyncOrigin(const QString& address, const QString& syncBaseUrl) {
    const QUrl url(address);
    const QUrl base(syncBaseUrl);
    if (!url.isValid() || !base.isValid() || base.host().isEmpty()) return false;
    // Fills in the port that a URL leaves out, so an `https` address without a port equals the
    // same one with port 443 but not one with 8443.
    const auto defaultPort = [](const QUrl& u) { return u.scheme() == QLatin1String("https") ? 443 : 80; };
    return url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort(url)) == base.port(defaultPort(base));
}

// Adds the credential only for the sync server's own origin. The result tells whether it was
// attached, and `send` relies on that: a 401 to a request without the credential says nothing
// about it.
bool applySyncCredential(QNetworkRequest& request, const QString& syncBaseUrl, const SyncNotifier& sync) {
    if (!isSyncOrigin(request.url().toString(), syncBaseUrl)) return false;
    // A redirect to another origin would carry the credential there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const std::optional<QString> credential = sync.syncCredential();
    // Signed out, or nothing usable stored: the request goes out without the header, but with its
    // redirects already limited.
    if (!credential || credential->isEmpty()) return false;
    request.setRawHeader("Authorization", "Bearer " + credential->toUtf8());
    return true;
}

} // namespace kv
