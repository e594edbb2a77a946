/*
 * Tests the home page decoration as a value (JSON form, copying, the customised flag) and the
 * notifier that loads, saves, pushes and decodes pictures for it. Env builds a container with a
 * recording sync, a shortened time scale and a fixed clock, and decor() reads the notifier from
 * it. A change passes through update(), which stamps the time and writes the preference; after a
 * delay one push reaches RecordingSync, provided the sync flags allow it. Anything the notifier
 * should find at start must be stored before the first decor() call.
 */
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/error_hooks.h"
#include "platform/time_scale.h"
#include "providers/markdown_home_decor_provider.h"
#include "providers/sync_provider.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <nlohmann/json.hpp>

using namespace kv;
using Json = nlohmann::ordered_json;

namespace {

/// A sync holder whose flags the test sets; it records every queued kind.
class RecordingSync : public SyncNotifier {
public:
    // Lets a test choose the sync flags directly, with no sign-in or passcode step.
    void set(SyncState s) { setState(std::move(s)); }
    // The call is recorded before a failure is thrown, so a failed push still shows in the lists.
    // Since the body is a coroutine, the exception is kept in the task and comes out where the
    // task is awaited, not at the call itself.
    QCoro::Task<SyncResult> syncPlugin(QString kind, bool pullOnly) override {
        calls.append(kind);
        pullOnlyFlags.append(pullOnly);
        if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
        co_return SyncResult{true, {}};
    }
    // Empty means the push succeeds; otherwise this text becomes the message of the thrown error.
    QString failure;
    QStringList calls;
    QList<bool> pullOnlyFlags;
};

// Base64 output is plain ASCII, so the Latin-1 conversion loses nothing.
QString b64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

class TstMarkdownHomeDecorProvider : public QObject {
    Q_OBJECT

    struct Env {
        test::TestContainer c;
        // The container owns both objects; these plain pointers only let a test reach them and are
        // valid as long as c lives.
        RecordingSync* sync = nullptr;
        TimeScale* scale = nullptr;
        // The flags are, in order, logged in, passcode present and syncing. The default is the one
        // combination in which a push may go out.
        Env(SyncState state = {true, true, false, {}}) {
            auto s = std::make_unique<RecordingSync>();
            s->set(state);
            // The pointer has to be taken before the object is moved into the container, since s
            // is empty afterwards.
            sync = s.get();
            c->overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(std::move(s)));
            auto t = std::make_unique<TimeScale>(0.05);
            scale = t.get();
            c->overrideWithValue(timeScaleProvider, std::move(t));
            // The fixed time makes the stamp predictable: any decoration passed through update()
            // or reset() must carry exactly 1772870400000.
            c->overrideWithValue(clockProvider,
                                 Clock::fixedAt(QDateTime::fromMSecsSinceEpoch(1772870400000)));
        }
        // The notifier is first read here and not in the constructor, which gives a test room to
        // fill the preferences before it loads.
        MarkdownHomeDecorNotifier& decor() { return c->read(markdownHomeDecorProvider); }
    };

private slots:
    void defaultEncodesToTheFiveKeys() {
        // Unset optional fields are left out of the text, which is why only five keys appear. The
        // accent 4294940672 is 0xFFFF9800, read as alpha 255, red 255, green 152 and blue 0, the
        // colour checked below.
        QCOMPARE(
            MarkdownHomeDecor().toJsonText(),
            QString::fromUtf8(
                R"({"emblemKind":"icon","iconKey":"vessa","emoji":"🪐","backdrop":"aura","accent":4294940672})"));
        QVERIFY(!MarkdownHomeDecor::defaults().hasCustomizations());
        QCOMPARE(MarkdownHomeDecor().accent(), QColor(255, 152, 0, 255));
        QCOMPARE(MarkdownHomeDecor().icon(), QStringLiteral("local_fire_department"));
    }

    void everyFieldRoundTripsInKeyOrder() {
        // Every field differs from its default, so one lost in either direction shows up. The
        // title is set but empty, and must come back as an empty text, not as absent. The accent
        // 0x80112233 has alpha 0x80, followed by red, green and blue.
        const MarkdownHomeDecor d{.title = "",
                                  .motto = "m",
                                  .emblemKind = MdHomeEmblemKind::image,
                                  .iconKey = "moon",
                                  .emoji = "x",
                                  .emblemImage = "AAAA",
                                  .backdrop = MdHomeBackdrop::banner,
                                  .bannerImage = "BBBB",
                                  .accentValue = 0x80112233u,
                                  .dailyNoteButtonTitle = "J",
                                  .updatedAt = 42};
        // Json is the ordered variant, which keeps insertion order, so the key list really checks
        // the order in which toJson() writes. The default nlohmann::json would sort the keys by
        // name.
        const Json json = d.toJson();
        QStringList keys;
        for (const auto& [k, v] : json.items())
            keys << QString::fromStdString(k);
        QCOMPARE(keys,
                 QStringList({"title", "motto", "emblemKind", "iconKey", "emoji", "emblemImage", "backdrop",
                              "bannerImage", "accent", "dailyNoteButtonTitle", "updatedAt"}));
        const MarkdownHomeDecor back = MarkdownHomeDecor::fromJson(Json::parse(json.dump()));
        QCOMPARE(back.toJsonText(), d.toJsonText());
        QCOMPARE(back.title, std::optional<QString>(""));
        QCOMPARE(back.accent(), QColor(0x11, 0x22, 0x33, 0x80));
        QCOMPARE(back.icon(), QStringLiteral("dark_mode"));

        // The stored text is the JSON document's own encoding, escapes included.
        const MarkdownHomeDecor tricky{.title = QString::fromUtf8("a\"b\\c\nd\te\x01f\x1f 🪐 中"),
                                       .motto = "/"};
        // The two ways to the text must agree character for character. dump() escapes quotes,
        // backslashes and control characters, but leaves the slash and non-ASCII characters as
        // they are.
        QCOMPARE(tricky.toJsonText(), QString::fromStdString(tricky.toJson().dump()));
        QCOMPARE(MarkdownHomeDecor::fromJson(Json::parse(tricky.toJsonText().toStdString())).title,
                 tricky.title);
    }

    void fromJsonIsLenientForNamesAndStrictForTypes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("reencoded"); // when it does not fail
        // The shared end of the expected texts: defaults from emoji onwards, with the closing
        // brace. Rows whose input changes one of these fields to something valid cannot use it
        // unaltered.
        const QString tail = R"("emoji":"🪐","backdrop":"aura","accent":4294940672})";
        QTest::newRow("unknown kind")
            << R"({"emblemKind":"sticker"})" << false << R"({"emblemKind":"icon","iconKey":"vessa",)" + tail;
        QTest::newRow("kind as number")
            << R"({"emblemKind":2})" << false << R"({"emblemKind":"icon","iconKey":"vessa",)" + tail;
        QTest::newRow("null backdrop") << R"({"backdrop":null,"emblemKind":"emoji"})" << false
                                       << R"({"emblemKind":"emoji","iconKey":"vessa",)" + tail;
        // 12.7 is cut to 12, not rounded to 13. chopped(1) removes the tail's closing brace so
        // that updatedAt can be added as the last key.
        QTest::newRow("fractional updatedAt")
            << R"({"updatedAt":12.7})" << false
            << R"({"emblemKind":"icon","iconKey":"vessa",)" + tail.chopped(1) + R"(,"updatedAt":12})";
        // The unknown icon name survives a round trip, while the unknown key "other" is dropped.
        QTest::newRow("unknown icon key kept") << R"({"iconKey":"rocket","other":[1]})" << false
                                               << R"({"emblemKind":"icon","iconKey":"rocket",)" + tail;
        // A negative accent is taken as the same 32 bits unsigned: 4294967296 - 26624 =
        // 4294940672, the default colour.
        QTest::newRow("signed accent")
            << R"({"accent":-26624})" << false << R"({"emblemKind":"icon","iconKey":"vessa",)" + tail;
        QTest::newRow("accent as text") << R"({"accent":"0xFFFF9800"})" << true << "";
        QTest::newRow("accent fractional") << R"({"accent":1.5})" << true << "";
        QTest::newRow("title as number") << R"({"title":3})" << true << "";
        QTest::newRow("emoji as bool") << R"({"emoji":true})" << true << "";
        QTest::newRow("updatedAt as text") << R"({"updatedAt":"1"})" << true << "";
        QTest::newRow("not an object") << R"([1,2])" << true << "";
    }
    void fromJsonIsLenientForNamesAndStrictForTypes() {
        QFETCH(QString, text);
        QFETCH(bool, fails);
        QFETCH(QString, reencoded);
        // Parsing stays outside the exception check, because every row is well-formed JSON and the
        // refusal must come from fromJson().
        const Json json = Json::parse(text.toStdString());
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(MarkdownHomeDecorFormatError, MarkdownHomeDecor::fromJson(json));
            return;
        }
        const MarkdownHomeDecor d = MarkdownHomeDecor::fromJson(json);
        QCOMPARE(d.toJsonText(), reencoded);
        // Only the drawn icon falls back to the default one; iconKey itself still holds "rocket".
        if (d.iconKey == "rocket") QCOMPARE(d.icon(), QStringLiteral("local_fire_department"));
    }

    void customisations_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("customised");
        QTest::newRow("only updatedAt") << 0 << false;
        QTest::newRow("empty title") << 1 << false;
        QTest::newRow("motto of spaces") << 2 << false;
        // A stored emblem picture counts as a customisation even while the emblem kind is still
        // icon and the picture is not the chosen emblem.
        QTest::newRow("emblem image, icon kind") << 3 << true;
        QTest::newRow("empty emblem image") << 4 << false;
        QTest::newRow("backdrop") << 5 << true;
        QTest::newRow("accent") << 6 << true;
        QTest::newRow("daily note label") << 7 << true;
        QTest::newRow("blank daily note label") << 8 << false;
    }
    void customisations() {
        QFETCH(int, which);
        QFETCH(bool, customised);
        // Each row changes a single field of the defaults, so the answer depends on that field
        // alone. Blank texts and the time stamp do not count.
        const MarkdownHomeDecor base;
        MarkdownHomeDecor::Changes c;
        switch (which) {
        case 0:
            c.updatedAt = 99;
            break;
        case 1:
            c.title = "";
            break;
        case 2:
            c.motto = "   ";
            break;
        case 3:
            c.emblemImage = "AAAA";
            break;
        case 4:
            c.emblemImage = "";
            break;
        case 5:
            c.backdrop = MdHomeBackdrop::zen;
            break;
        case 6:
            c.accentValue = 0xFF000000u;
            break;
        case 7:
            c.dailyNoteButtonTitle = "日记";
            break;
        // Reached by row 8, the label made of a space and a tab; a new row needs its own case
        // above or it would test this one again.
        default:
            c.dailyNoteButtonTitle = " \t";
            break;
        }
        QCOMPARE(base.copyWith(c).hasCustomizations(), customised);
    }

    void clearFlagsWinOverValues() {
        const MarkdownHomeDecor d{
            .title = "t", .motto = "m", .emblemImage = "A", .bannerImage = "B", .dailyNoteButtonTitle = "d"};
        // In the changes, an unset value means keep, so removing a field needs its own flag. The
        // title is given both ways here, and the flag wins over "new".
        const MarkdownHomeDecor cleared = d.copyWith({.title = "new",
                                                      .clearTitle = true,
                                                      .clearMotto = true,
                                                      .clearEmblemImage = true,
                                                      .clearBannerImage = true,
                                                      .clearDailyNoteButtonTitle = true});
        QVERIFY(!cleared.title && !cleared.motto && !cleared.emblemImage && !cleared.bannerImage &&
                !cleared.dailyNoteButtonTitle);
        // The counterpart: with neither a value nor a flag, the title is carried over.
        QCOMPARE(d.copyWith({.motto = "n"}).title, std::optional<QString>("t"));
    }

    void updateStampsSavesAndReloads() {
        Env e;
        auto& n = e.decor();
        QCOMPARE(n.state().toJsonText(), MarkdownHomeDecor().toJsonText());
        // The caller's updatedAt of 5 is overwritten by the clock. The empty title is saved as it
        // is, though it does not count as a customisation.
        kv::waitForTask(n.update(n.state().copyWith({.title = "", .updatedAt = 5})));
        QCOMPARE(n.state().updatedAt, 1772870400000);
        const QString stored = e.c.prefs->getString(MarkdownHomeDecorNotifier::kPreferenceKey).value();
        QVERIFY(stored.contains(R"("title":"")"));
        QVERIFY(stored.contains(R"("updatedAt":1772870400000)"));
        QVERIFY(!n.state().hasCustomizations());

        // A reset is a change like any other: it drops the title but is stamped with the time too,
        // so the result is not identical to fresh defaults.
        kv::waitForTask(n.reset());
        QCOMPARE(n.state().updatedAt, 1772870400000);
        QVERIFY(!n.state().title);

        // Loaded once: a later change of the store is not watched.
        kv::waitForTask(e.c.prefs->setString(MarkdownHomeDecorNotifier::kPreferenceKey, R"({"motto":"x"})"));
        QVERIFY(!n.state().motto);
    }

    void storedDecorationIsReadAtStart() {
        Env e;
        // Stored before decor() is first called, since the notifier reads the preference only
        // while it is being built.
        kv::waitForTask(e.c.prefs->setString(MarkdownHomeDecorNotifier::kPreferenceKey,
                                             R"({"title":"Mine","backdrop":"dots","updatedAt":7})"));
        const MarkdownHomeDecor& d = e.decor().state();
        QCOMPARE(d.title, std::optional<QString>("Mine"));
        QCOMPARE(d.backdrop, MdHomeBackdrop::dots);
        QCOMPARE(d.updatedAt, 7);
    }

    void unreadableDecorationIsKeptAside_data() {
        QTest::addColumn<QString>("stored");
        // Well-formed JSON with a wrong type in one field. The good title is not rescued: the
        // whole text counts as unreadable.
        QTest::newRow("text under accent") << R"({"title":"Mine","accent":"orange"})";
        QTest::newRow("malformed") << R"({"title":)";
        QTest::newRow("not an object") << R"("just text")";
        // The brackets are balanced, so only the depth of nesting makes this text unreadable. It
        // must end in the same fallback as the others, not in a crash.
        QTest::newRow("nested 100000 deep")
            << R"({"title":"Mine","more":)" + QString(100000, u'[') + QString(100000, u']') + "}";
    }
    void unreadableDecorationIsKeptAside() {
        QFETCH(QString, stored);
        Env e;
        kv::waitForTask(e.c.prefs->setString(MarkdownHomeDecorNotifier::kPreferenceKey, stored));
        // The capture has to exist before decor() runs, because the message is logged during
        // loading.
        test::LogCapture log;
        auto& n = e.decor();
        QCOMPARE(n.state().toJsonText(), MarkdownHomeDecor().toJsonText());
        QVERIFY(log.contains(MarkdownHomeDecorNotifier::kUnreadableKey));
        // Nothing is written until the first change.
        QVERIFY(!e.c.prefs->containsKey(MarkdownHomeDecorNotifier::kUnreadableKey));
        QCOMPARE(e.c.prefs->getString(MarkdownHomeDecorNotifier::kPreferenceKey), stored);

        // The first change stores two texts: the unreadable one moves under kUnreadableKey and the
        // new decoration takes its place under kPreferenceKey.
        kv::waitForTask(n.update(n.state().copyWith({.motto = "m"})));
        QCOMPARE(e.c.prefs->getString(MarkdownHomeDecorNotifier::kUnreadableKey), stored);
        QVERIFY(e.c.prefs->getString(MarkdownHomeDecorNotifier::kPreferenceKey)->contains(R"("motto":"m")"));
        // Set aside once: a second change leaves the kept text alone.
        kv::waitForTask(e.c.prefs->setString(MarkdownHomeDecorNotifier::kUnreadableKey, "marker"));
        // The marker shows whether the key is written again: a second set-aside would replace it.
        kv::waitForTask(n.update(n.state().copyWith({.motto = "n"})));
        QCOMPARE(e.c.prefs->getString(MarkdownHomeDecorNotifier::kUnreadableKey), QString("marker"));
    }

    void burstOfChangesPushesOnceAfterTheLast() {
        Env e;
        // 300 ms: far longer than the five changes take, however busy the machine.
        e.scale->setFactor(0.5);
        auto& n = e.decor();
        for (int i = 0; i < 5; ++i)
            kv::waitForTask(n.update(n.state().copyWith({.motto = QString::number(i)})));
        // Each update has finished by now, saving included, yet nothing has been pushed: the push
        // waits for its own delay.
        QVERIFY(e.sync->calls.isEmpty());
        // Runs the event loop until the list matches or the macro times out. The whole list is
        // compared, so one push per change would not match.
        QTRY_COMPARE(e.sync->calls, QStringList{"markdown_home_decor"});
        QCOMPARE(e.sync->pullOnlyFlags, QList<bool>{false});
    }

    // A push that fails is not only logged: it reaches the uncaught-error observer, which the root
    // window shows.
    void aFailedPushIsReported() {
        Env e;
        e.sync->failure = QStringLiteral("server refused");
        QStringList seen;
        // The observer is global and holds a reference to the local list. The guard removes it
        // even when a failing check returns early, and is destroyed before the list is.
        ErrorHooks::setUncaughtObserver([&seen](std::exception_ptr error) { seen << ErrorHooks::describe(error); });
        auto restore = qScopeGuard([] { ErrorHooks::setUncaughtObserver({}); });
        auto& n = e.decor();
        kv::waitForTask(n.update(n.state().copyWith({.motto = QStringLiteral("m")})));
        // The error arises in the delayed push, after update() has completed, so the test has to
        // wait for it.
        QTRY_COMPARE(seen, QStringList{"server refused"});
    }

    void noPushWhenSyncCannotRun_data() {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("passcode");
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<bool>("fromCloud");
        // Each of the first three rows breaks one condition. The last meets them all, and stays
        // silent only because the change came from the cloud.
        QTest::newRow("signed out") << false << true << false << false;
        QTest::newRow("no passcode") << true << false << false << false;
        QTest::newRow("syncing") << true << true << true << false;
        QTest::newRow("import from cloud") << true << true << false << true;
    }
    void noPushWhenSyncCannotRun() {
        QFETCH(bool, loggedIn);
        QFETCH(bool, passcode);
        QFETCH(bool, syncing);
        QFETCH(bool, fromCloud);
        Env e(SyncState{loggedIn, passcode, syncing, {}});
        auto& n = e.decor();
        const MarkdownHomeDecor cloud{.title = "cloud", .updatedAt = 123};
        if (fromCloud)
            kv::waitForTask(n.importFromCloud(cloud));
        else
            kv::waitForTask(n.update(cloud));
        // Factor 0.5 gives 300 ms in the burst test, so Env's 0.05 gives 30 ms; a push that was
        // wrongly scheduled would have arrived within these 50 ms.
        QTest::qWait(50); // the push's time at the test's scale
        QCOMPARE(e.sync->calls, QStringList{});
        if (fromCloud) {
            // An import keeps the cloud's own time in state and store, where update() would have
            // stamped the clock's.
            QCOMPARE(n.state().updatedAt, 123);
            QVERIFY(e.c.prefs->getString(MarkdownHomeDecorNotifier::kPreferenceKey)
                        ->contains(R"("updatedAt":123)"));
        }
    }

    void pictureCacheIsFirstInFirstOut() {
        Env e;
        const auto decodeMdHomeImage = [&](const std::optional<QString>& t) { return e.decor().decodeMdHomeImage(t); };
        QList<QString> texts;
        for (int i = 0; i < 5; ++i)
            texts << b64(QByteArray("picture-cache-") + QByteArray::number(i) +
                         QByteArray(40, char('a' + i)));
        // The bytes first handed out stay alive here, so new decodes cannot reuse their memory.
        QList<QByteArray> held;
        // Addresses tell a remembered picture from a new decode: copies of a QByteArray share one
        // buffer, and constData() does not detach it, whereas data() could.
        QList<const char*> first;
        for (const auto& t : texts) {
            const auto bytes = decodeMdHomeImage(t);
            QVERIFY(bytes);
            held << *bytes;
            first << bytes->constData();
        }
        // The last four are remembered: the same shared bytes come back.
        for (int i = 1; i < 5; ++i)
            QCOMPARE(decodeMdHomeImage(texts[i])->constData(), first[i]);
        // The first is decoded anew and pushes out the second.
        const auto again = decodeMdHomeImage(texts[0]);
        QCOMPARE(*again, QByteArray::fromBase64(texts[0].toLatin1()));
        // Five pictures went in, so 0 had been dropped and 1 to 4 were left. Decoding 0 again
        // drops 1, leaving 2, 3, 4 and 0.
        QVERIFY(again->constData() != first[0]);
        QCOMPARE(decodeMdHomeImage(texts[0])->constData(), again->constData());
        QCOMPARE(decodeMdHomeImage(texts[2])->constData(), first[2]);
        // This must come last: decoding 1 again stores it and drops 2, so the check on picture 2
        // would fail after it.
        QVERIFY(decodeMdHomeImage(texts[1])->constData() != first[1]);
    }

    void pictureDecodingRejects_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("not base64") << "@@not*base64@@";
        QTest::newRow("unicode") << "图片";
        QTest::newRow("empty") << "";
    }
    void pictureDecodingRejects() {
        QFETCH(QString, text);
        Env e;
        const auto decodeMdHomeImage = [&](const std::optional<QString>& t) { return e.decor().decodeMdHomeImage(t); };
        QVERIFY(!decodeMdHomeImage(text));
        QVERIFY(!decodeMdHomeImage(text)); // not remembered: tried again, still nothing
        // No picture at all is accepted as input and gives nothing, just like a text that cannot
        // be decoded.
        QVERIFY(!decodeMdHomeImage(std::nullopt));
    }
};

// Unlike QTEST_GUILESS_MAIN, this creates a GUI or widgets application object when the test is
// linked with those modules.
QTEST_MAIN(TstMarkdownHomeDecorProvider)
#include "tst_markdown_home_decor_provider.moc"
