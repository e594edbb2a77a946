// AI chat sessions: the start, titles, every operation with its write, the stored form and what
// happens to a stored text that cannot be read; the sessions file beside the preferences and the
// move of older sessions out of them; the quick prompts and their language.

#include "models/ai_attachment.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/preference_store.h"
#include "providers/ai_session_provider.h"
#include "providers/locale_provider.h"
#include "providers/storage_alerts_provider.h"
#include "support/test_env.h"
#include "utils/save_chain.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// Runs the session and quick prompt notifiers against preferences, real files and damaged input.
// Cases built on Env read the stored text under kPrefKey right after a change. Cases with a path
// work on the sessions file, which is written in the background, so they flush the save chains or
// let the container go before comparing it; a further container on the same path is the restart.
// The clock and any stored data have to be in place before the session provider is first read,
// because its first state comes from them. Storage alerts are caught by a QSignalSpy, which holds
// its arguments as QVariant and so needs this metatype.
Q_DECLARE_METATYPE(kv::StorageAlert)

using namespace kv;
using namespace kv::test;

namespace {

// The milliseconds are not zero, so a stored date that lost them would fail the comparisons.
// Session ids are also built from this instant.
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 26, 53, 589));

/// A container with a fixed clock and, when given, a stored sessions text.
struct Env {
    TestContainer c;
    explicit Env(const std::optional<QString>& stored = std::nullopt) {
        // The clock is fixed before anything reads the sessions, since the first session takes its
        // id and dates from it.
        c->read(clockProvider).setFixed(kNow);
        if (stored) c.prefs->setString(AISessionNotifier::kPrefKey, *stored);
    }
    // The constructor does not call this, so the stored text is in place before a test first reads
    // the provider.
    AISessionNotifier& sessions() { return c->read(aiSessionProvider); }
    std::optional<QString> stored() const { return c.prefs->getString(AISessionNotifier::kPrefKey); }
    // With nothing stored this parses "null" and gives a JSON null of size 0, where parsing an
    // empty text would throw.
    Json storedJson() const { return Json::parse(stored().value_or("null").toStdString()); }
    // Counts from the clock's present value, so steps add up: advance(100) and then advance(7)
    // leave it at kNow + 107 ms.
    void advance(int ms) { c->read(clockProvider).setFixed(c->read(clockProvider).now().addMSecs(ms)); }
};

QString text(const Json& v) {
    return QString::fromStdString(v.get<std::string>());
}

// A file that cannot be opened gives the same empty result as an empty file, so a comparison with
// real content fails for a missing file too.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// The sessions of a stored text, as the file holds them.
QList<AISession> parseStored(const QByteArray& bytes) {
    QList<AISession> out;
    // Empty input stands for an empty list, because the parser would throw on it.
    const Json list = Json::parse(bytes.isEmpty() ? std::string("[]") : bytes.toStdString());
    for (const Json& element : list)
        out << AISession::fromJson(element, kNow);
    return out;
}

// True only when the file opened and took all the bytes. Opening for writing alone cuts off
// earlier content, and the QFile closes the file on return.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

/// A session for a stored text: `id` "session_<n>", created at kNow + n seconds.
AISession storedSession(int n, const QString& title, int updatedAfterSecs = 0) {
    AISession s;
    s.id = QStringLiteral("session_%1").arg(n);
    s.title = title;
    s.createdAt = kNow.addSecs(n);
    // Counted from the session's own creation, not from kNow: storedSession(1, "A", 60) is updated
    // at kNow + 61 s. The merge cases decide between two copies by this date.
    s.updatedAt = s.createdAt.addSecs(updatedAfterSecs);
    // One message each, so that a session wrongly read as empty can be told from one read whole.
    AIMessage m;
    m.insert("role", "user");
    m.insert("content", title + QStringLiteral(" 的问题"));
    s.messages << m;
    return s;
}

/// "id:title" of every session, in order.
QStringList idsAndTitles(const QList<AISession>& sessions) {
    QStringList out;
    for (const AISession& s : sessions)
        out << s.id + u':' + s.title;
    return out;
}

} // namespace

class TestAiSessionProvider : public QObject {
    Q_OBJECT

private slots:
    void freshStartShowsOneNewSessionAndStoresNothing() {
        Env env;
        const AISessionState& s = env.sessions().state();
        QCOMPARE(s.sessions.size(), 1);
        // The id is "session_" followed by the creation time in milliseconds since the epoch, here
        // that of the fixed clock.
        QCOMPARE(s.activeSessionId, QStringLiteral("session_") + QString::number(kNow.toMSecsSinceEpoch()));
        QCOMPARE(s.activeSession().title, QStringLiteral("新对话"));
        QVERIFY(s.activeSession().messages.isEmpty());
        QCOMPARE(s.activeSession().createdAt, kNow);
        // The first session lives in the state alone until something changes, so merely opening
        // the app leaves no stored text.
        QVERIFY(!env.stored());
        QVERIFY(!env.c.prefs->containsKey(AISessionNotifier::kUnreadableKey));
    }

    void firstUserMessageTitlesTheSession_data() {
        QTest::addColumn<QStringList>("messages"); // "role:content"
        QTest::addColumn<QString>("title");
        // The line break becomes a blank and counts: ten letters, the blank and nine more letters
        // make twenty, then come the dots.
        QTest::newRow("long with a line break")
            << QStringList{"user:abcdefghij\nklmnopqrstuvwx"} << QStringLiteral("abcdefghij klmnopqrs...");
        // The blanks at both ends go before the length is measured. Twenty-four characters come in
        // and twenty remain, which is exactly the limit, so no dots are added.
        QTest::newRow("twenty characters")
            << QStringList{"user:  abcdefghijklmnopqrst  "} << QStringLiteral("abcdefghijklmnopqrst");
        // Only the first message of a session can title it. A user message that follows an
        // assistant's comes too late, and the default title stays.
        QTest::newRow("assistant first")
            << QStringList{"assistant:你好，有什么可以帮你？", "user:第二条"} << QStringLiteral("新对话");
        QTest::newRow("second user message")
            << QStringList{"user:第一条", "user:第二条消息"} << QStringLiteral("第一条");
        // An empty first message leaves the default title, and the next user message does not make
        // up for it.
        QTest::newRow("empty first message")
            << QStringList{"user:", "user:后来的"} << QStringLiteral("新对话");
        // Blank is not the same as empty: this text does set the title, and trimming then leaves
        // nothing of it. A null QString compares equal to an empty one.
        QTest::newRow("blank first message") << QStringList{"user: \n "} << QString();
        // The limit counts UTF-16 units, and each of these characters takes two, so ten of them
        // fill the twenty.
        QTest::newRow("surrogate pairs count as two units")
            << QStringList{"user:😀😀😀😀😀😀😀😀😀😀😀"} << QStringLiteral("😀😀😀😀😀😀😀😀😀😀...");
    }
    void firstUserMessageTitlesTheSession() {
        QFETCH(QStringList, messages);
        QFETCH(QString, title);
        Env env;
        auto& n = env.sessions();
        for (const QString& m : messages) {
            // Split at the first colon, so "user:" gives a role with empty content and later
            // colons stay in the content.
            const qsizetype colon = m.indexOf(u':');
            // The clock moves before each message, so updatedAt must follow the last one: two
            // messages end at kNow + 10 ms, while createdAt stays at kNow.
            env.advance(5);
            n.addMessageToActive(m.left(colon), m.mid(colon + 1));
        }
        const AISession& s = n.state().activeSession();
        QCOMPARE(s.title, title);
        QCOMPARE(s.messages.size(), messages.size());
        QCOMPARE(s.updatedAt, kNow.addMSecs(5 * int(messages.size())));
        QCOMPARE(s.createdAt, kNow);
        // Each change writes the whole list as it stands.
        QCOMPARE(*env.stored(), AISessionNotifier::encodeSessions(n.state().sessions));
    }

    void messageKeysAndStoredForm() {
        Env env;
        auto& n = env.sessions();
        AIAttachment a;
        a.id = "a1";
        a.type = AIAttachmentType::pdf;
        a.name = "报告.pdf";
        a.mimeType = "application/pdf";
        a.sizeBytes = 12;
        a.extractedText = "正文";
        // Has no counterpart in the expected text below: the bytes of an attachment stay out of
        // the stored form, while its extracted text goes in.
        a.bytes = QByteArray("never stored");
        n.addMessageToActive("user", "看看这个", QList<AIAttachment>{a});
        // An empty list is treated like no list: the stored message has no "attachments" key.
        n.addMessageToActive("user", "空附件", QList<AIAttachment>{});
        // Thinking that is blank after trimming is left out altogether, while the next message
        // keeps its thinking without the outer blanks.
        n.addMessageToActive("assistant", "答", std::nullopt, QStringLiteral("  \n "));
        n.addMessageToActive("assistant", "答二", std::nullopt, QStringLiteral("  想一想\n"));

        const QString id = n.state().activeSessionId;
        // The values of a message are plain texts, so the attachments are a JSON list encoded as a
        // string inside the JSON. That is why their quotes are escaped twice here.
        const QString expected =
            QStringLiteral(
                "[{\"id\":\"%1\",\"title\":\"看看这个\",\"createdAt\":\"2026-03-14T09:26:53.589\","
                "\"updatedAt\":\"2026-03-14T09:26:53.589\",\"messages\":["
                "{\"role\":\"user\",\"content\":\"看看这个\",\"attachments\":\"[{\\\"id\\\":\\\"a1\\\","
                "\\\"type\\\":\\\"pdf\\\",\\\"name\\\":\\\"报告.pdf\\\",\\\"mimeType\\\":\\\"application/"
                "pdf\\\",\\\"sizeBytes\\\":12,\\\"localPath\\\":null,\\\"extractedText\\\":\\\"正文\\\","
                "\\\"isTruncated\\\":false}]\"},"
                "{\"role\":\"user\",\"content\":\"空附件\"},"
                "{\"role\":\"assistant\",\"content\":\"答\"},"
                "{\"role\":\"assistant\",\"content\":\"答二\",\"thinking\":\"想一想\"}]}]")
                .arg(id);
        // Compared as text, not as parsed JSON, so a change in the order of the keys or in the
        // date format fails here too.
        QCOMPARE(*env.stored(), expected);

        // The stored text reads back as the same sessions.
        Env again(expected);
        const AISession& back = again.sessions().state().activeSession();
        QCOMPARE(back.id, id);
        QCOMPARE(back.messages, n.state().activeSession().messages);
        QCOMPARE(back.createdAt, kNow);
        // Needs a second parse: reading the session gives the attachments back as a text, which is
        // itself a JSON list.
        QCOMPARE(
            AIAttachment::fromJson(Json::parse(back.messages.first().value("attachments")->toStdString())[0])
                .extractedText,
            std::optional<QString>("正文"));
    }

    void sessionOperations() {
        Env env;
        auto& n = env.sessions();
        const QString first = n.state().activeSessionId;
        // Kept as copies, because both sessions are deleted further down and their ids are still
        // needed after that.
        const AISession second = n.createNewSession();
        const AISession third = n.createNewSession(QStringLiteral("新建对话"));
        // Made within one millisecond: each takes the next free one.
        QCOMPARE(second.id, QStringLiteral("session_") + QString::number(kNow.toMSecsSinceEpoch() + 1));
        QCOMPARE(third.id, QStringLiteral("session_") + QString::number(kNow.toMSecsSinceEpoch() + 2));
        QCOMPARE(third.title, QStringLiteral("新建对话"));
        QCOMPARE(n.state().activeSessionId, third.id);
        QCOMPARE(env.storedJson().size(), std::size_t(3));
        QCOMPARE(text(env.storedJson()[0]["id"]), third.id); // newest first

        // An unknown id is ignored, so the active id keeps naming a session that exists.
        n.selectSession("missing");
        QCOMPARE(n.state().activeSessionId, third.id);
        n.selectSession(first);
        QCOMPARE(n.state().activeSession().id, first);

        // Deleting an inactive one keeps the active one.
        n.deleteSession(second.id);
        // The stored count below shows that a deletion is written as well, not just taken out of
        // the state.
        QCOMPARE(n.state().activeSessionId, first);
        QCOMPARE(n.state().sessions.size(), 2);
        QCOMPARE(env.storedJson().size(), std::size_t(2));
        // Deleting the active one makes the first remaining active.
        n.deleteSession(first);
        QCOMPARE(n.state().activeSessionId, third.id);
        // Deleting the only one leaves a new one, active.
        env.advance(100);
        // The list is never left empty here: the replacement takes its id from the clock as it now
        // stands, kNow + 100 ms, which sets it apart from the three earlier ids.
        n.deleteSession(third.id);
        QCOMPARE(n.state().sessions.size(), 1);
        QCOMPARE(n.state().activeSession().title, QStringLiteral("新对话"));
        QCOMPARE(n.state().activeSessionId,
                 QStringLiteral("session_") + QString::number(kNow.toMSecsSinceEpoch() + 100));
        QCOMPARE(env.storedJson().size(), std::size_t(1));

        env.advance(7);
        // The new name is trimmed, and renaming counts as an update: 100 ms and 7 ms of advance
        // give kNow + 107 ms.
        n.renameSession(n.state().activeSessionId, QStringLiteral("  周报  "));
        QCOMPARE(n.state().activeSession().title, QStringLiteral("周报"));
        QCOMPARE(n.state().activeSession().updatedAt, kNow.addMSecs(107));
        QCOMPARE(text(env.storedJson()[0]["title"]), QStringLiteral("周报"));
    }

    void truncation_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("left");
        QTest::newRow("from the start") << 0 << 0;
        QTest::newRow("from the middle") << 2 << 2;
        // Index 3 lies just past the last of three messages, so there is nothing to cut.
        QTest::newRow("the count") << 3 << 3;
        // A negative index is not counted from the end; it changes nothing.
        QTest::newRow("negative") << -1 << 3;
    }
    void truncation() {
        QFETCH(int, index);
        QFETCH(int, left);
        Env env;
        auto& n = env.sessions();
        for (const char* m : {"一", "二", "三"})
            n.addMessageToActive("user", m);
        const QString before = *env.stored();
        // Moves the clock away from the time of the messages, so that an update which should not
        // happen would show in updatedAt.
        env.advance(9);
        n.truncateMessagesFrom(index);
        QCOMPARE(n.state().activeSession().messages.size(), left);
        // Nothing was cut in these rows, so neither the stored text nor updatedAt may change; the
        // latter still shows kNow from when the messages were added.
        if (left == 3) {
            QCOMPARE(*env.stored(), before);
            QCOMPARE(n.state().activeSession().updatedAt, kNow);
        } else {
            QCOMPARE(n.state().activeSession().updatedAt, kNow.addMSecs(9));
            QCOMPARE(*env.stored(), AISessionNotifier::encodeSessions(n.state().sessions));
        }
    }

    void storedSessionsAreReadLeniently_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QDateTime>("createdAt");
        QTest::addColumn<int>("messages");
        // A missing title is replaced by the default one and does not make the session unreadable.
        QTest::newRow("no title")
            << "[{\"id\":\"s1\",\"createdAt\":\"2025-01-02T03:04:05.006\",\"messages\":[]}]"
            << "新对话" << QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6)) << 0;
        // A date that cannot be parsed falls back to the time of the clock, which Env has fixed at
        // kNow.
        QTest::newRow("bad createdAt")
            << "[{\"id\":\"s1\",\"title\":\"t\",\"createdAt\":\"yesterday\",\"messages\":[]}]"
                                       << "t" << kNow << 0;
        // Dates keep milliseconds only, so .006007 reads as .006. A messages value of null counts
        // as an empty list, unlike a missing key, which makes the session unreadable.
        QTest::newRow("microseconds and null messages")
            << "[{\"id\":\"s1\",\"title\":\"t\",\"createdAt\":\"2025-01-02T03:04:05.006007\",\"messages\":"
               "null}]"
            << "t" << QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6)) << 0;
        // An unknown key does not cost the message. The row has no createdAt either, so the
        // clock's time is expected.
        QTest::newRow("extra keys of a message") << "[{\"id\":\"s1\",\"title\":\"t\",\"messages\":[{\"role\":"
                                                    "\"user\",\"content\":\"c\",\"x\":\"y\"}]}]"
                                                 << "t" << kNow << 1;
    }
    void storedSessionsAreReadLeniently() {
        QFETCH(QString, stored);
        QFETCH(QString, title);
        QFETCH(QDateTime, createdAt);
        QFETCH(int, messages);
        Env env(stored);
        const AISession& s = env.sessions().state().activeSession();
        QCOMPARE(s.id, QStringLiteral("s1"));
        QCOMPARE(s.title, title);
        QCOMPARE(s.createdAt, createdAt);
        QCOMPARE(s.messages.size(), messages);
        // Even where a default filled a gap, the stored text stays as it was until a real change.
        QCOMPARE(*env.stored(), stored); // nothing written at the start
    }

    void unreadableTextIsKeptAside_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("id not a text") << "[{\"id\":1}]";
        QTest::newRow("not JSON") << "[{\"id\":";
        QTest::newRow("not a list") << "{\"id\":\"s1\"}";
        QTest::newRow("message value not a text")
            << "[{\"id\":\"s1\",\"messages\":[{\"role\":\"user\",\"content\":3}]}]";
        // One bad element is enough for the whole text to be kept aside. The good session has
        // neither title nor messages, so read back it has the same default title and empty list
        // that the checks expect of a new one.
        QTest::newRow("one bad among good") << "[{\"id\":\"s1\",\"messages\":[]},{\"id\":null}]";
        // Leaving the key out is not taken as "no messages": it may be a sign of loss, so the text
        // is kept instead of being read as an empty conversation.
        QTest::newRow("messages missing") << "[{\"id\":\"s1\",\"title\":\"t\"}]";
        QTest::newRow("messages under another key")
            << "[{\"id\":\"s1\",\"title\":\"t\",\"mersages\":[{\"role\":\"user\",\"content\":\"c\"}]}]";
        // Well-formed brackets, but deep enough that a reader which recurses once per level could
        // run out of stack. The session has no messages key either, so it has to end like the
        // other rows.
        QTest::newRow("nested 100000 deep")
            << "[{\"id\":\"s1\",\"more\":" + QString(100000, u'[') + QString(100000, u']') + "}]";
    }
    void unreadableTextIsKeptAside() {
        QFETCH(QString, stored);
        // Created before the container, so that messages logged while the sessions are first read
        // are caught too.
        LogCapture log;
        Env env(stored);
        auto& n = env.sessions();
        QCOMPARE(n.state().sessions.size(), 1);
        QCOMPARE(n.state().activeSession().title, QStringLiteral("新对话"));
        QVERIFY(n.state().activeSession().messages.isEmpty());
        // Reading alone moves nothing: the unreadable text is still under its own key until the
        // first change.
        QCOMPARE(*env.stored(), stored);

        n.addMessageToActive("user", "你好");
        // The change replaces the text under kPrefKey, so the old one must by now be under
        // kUnreadableKey, character for character, or it would be lost.
        QCOMPARE(env.c.prefs->getString(AISessionNotifier::kUnreadableKey), std::optional<QString>(stored));
        QVERIFY(log.contains(AISessionNotifier::kUnreadableKey));
        QCOMPARE(env.storedJson().size(), std::size_t(1));
        QCOMPARE(text(env.storedJson()[0]["messages"][0]["content"]), QStringLiteral("你好"));

        // Kept once: a later change does not touch it again.
        env.c.prefs->remove(AISessionNotifier::kUnreadableKey);
        n.createNewSession();
        QVERIFY(!env.c.prefs->containsKey(AISessionNotifier::kUnreadableKey));
    }

    void sessionsLiveInAFileBesideThePreferences() {
        // The history goes to its own file, never into the preference file; a change still being
        // written when the sessions go (no quit flush) is in the file at the next start.
        QTemporaryDir dir;
        const QString prefsPath = dir.filePath("preferences.json");
        const QString sessionsPath = dir.filePath(AISessionNotifier::kFileName);
        // Sixteen characters 20000 times make 320000, or 440000 bytes in UTF-8, where each of the
        // three Chinese ones takes three bytes. A write of that size is not over in an instant.
        const QString longAnswer = QStringLiteral("长回答 long answer ").repeated(20000);
        QList<AISession> before;
        {
            TestContainer c(prefsPath);
            // Gives the preference file something of its own, so that the checks on it below do
            // not pass merely because it is missing or empty.
            c.prefs->setBool("has_seen_onboarding", true);
            auto& n = c->read(aiSessionProvider);
            n.addMessageToActive("user", "问题");
            n.addMessageToActive("assistant", longAnswer);
            // The write runs in the background, so the file may be compared only after the flush.
            c->read(saveChainsProvider).flushAll(10000);
            QCOMPARE(readAll(sessionsPath), AISessionNotifier::encodeSessions(n.state().sessions).toUtf8());
            n.createNewSession(QStringLiteral("第二个"));
            n.addMessageToActive("user", "还没写完");
            // Copied out, because the notifier and its state go with the container at the end of
            // the block.
            before = n.state().sessions;
        }
        // Nothing was flushed after the last two changes; ending the container has to finish their
        // write.
        QCOMPARE(readAll(sessionsPath), AISessionNotifier::encodeSessions(before).toUtf8());
        const QByteArray prefsFile = readAll(prefsPath);
        QVERIFY(prefsFile.contains("has_seen_onboarding"));
        QVERIFY(!prefsFile.contains("kalmo_vessa_ai_sessions_v1"));
        // The long answer alone takes 440000 bytes, so this small size shows that the history did
        // not get in under some other key either.
        QVERIFY(prefsFile.size() < 1000);

        TestContainer again(prefsPath);
        const AISessionState& s = again->read(aiSessionProvider).state();
        QCOMPARE(idsAndTitles(s.sessions), idsAndTitles(before));
        // New sessions go to the front, so the one with the long answer is second in the list, and
        // the answer is its second message.
        QCOMPARE(s.sessions[1].messages[1].content(), longAnswer);
        // The active session is not carried over from the last run: the first of the list becomes
        // active. Here both are the same, since the newest one was in use.
        QCOMPARE(s.activeSessionId, before.first().id);
        QVERIFY(!again.prefs->containsKey(AISessionNotifier::kPrefKey));
    }

    void sessionsInThePreferencesMoveToTheFile_data() {
        QTest::addColumn<QString>("inFile"); // empty: no file
        QTest::addColumn<QString>("inPrefs");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("keptUnreadable");
        // Listed with the latest created first, the order that the expected lists below have as
        // well.
        const QString ab = AISessionNotifier::encodeSessions({storedSession(2, "B"), storedSession(1, "A")});
        QTest::newRow("only in the preferences")
            << QString() << ab << QStringList{"session_2:B", "session_1:A"} << false;
        QTest::newRow("the same in both") << ab << ab << QStringList{"session_2:B", "session_1:A"} << false;
        // An older version ran after the move: it started afresh in the preferences and renamed A
        // there. Every session stays; of the two A the later updated.
        QTest::newRow("both, an older version ran since")
            << ab
            << AISessionNotifier::encodeSessions({storedSession(3, "C"), storedSession(1, "A renamed", 60)})
            << QStringList{"session_3:C", "session_2:B", "session_1:A renamed"} << false;
        // Here the file's A was updated at kNow + 61 s and the one in the preferences at kNow + 1
        // s, so the file's title wins. B, found only in the preferences, is added and comes first
        // because it was created later.
        QTest::newRow("both, the file newer")
            << AISessionNotifier::encodeSessions({storedSession(1, "A renamed", 60)}) << ab
            << QStringList{"session_2:B", "session_1:A renamed"} << false;
        // A damaged text in the preferences must not cost the file its sessions: it goes under
        // kUnreadableKey, and the list comes from the file alone.
        QTest::newRow("preferences unreadable, file kept")
            << ab << QStringLiteral("[{\"id\":") << QStringList{"session_2:B", "session_1:A"} << true;
    }
    void sessionsInThePreferencesMoveToTheFile() {
        QFETCH(QString, inFile);
        QFETCH(QString, inPrefs);
        QFETCH(QStringList, expected);
        QFETCH(bool, keptUnreadable);
        QTemporaryDir dir;
        const QString prefsPath = dir.filePath("preferences.json");
        const QString sessionsPath = dir.filePath(AISessionNotifier::kFileName);
        {
            // Writes the preferences as an older version would have left them. The block ends this
            // store before the container opens the same file.
            PreferenceStore older(prefsPath);
            older.setString(AISessionNotifier::kPrefKey, inPrefs);
        }
        if (!inFile.isEmpty()) QVERIFY(writeAll(sessionsPath, inFile.toUtf8()));

        {
            TestContainer c(prefsPath);
            // A day later than the stored sessions, so a date taken from the clock by mistake
            // would differ from theirs.
            c->read(clockProvider).setFixed(kNow.addDays(1));
            QCOMPARE(idsAndTitles(c->read(aiSessionProvider).state().sessions), expected);
            // The old key has to go once its sessions have moved; otherwise the next start would
            // merge it again and could bring back sessions deleted since.
            QVERIFY(!c.prefs->containsKey(AISessionNotifier::kPrefKey));
            QCOMPARE(c.prefs->getString(AISessionNotifier::kUnreadableKey),
                     keptUnreadable ? std::optional<QString>(inPrefs) : std::nullopt);
        }
        // The quotes belong to the search: with them it finds this exact key, not a longer one
        // that begins with the same letters.
        QVERIFY(!readAll(prefsPath).contains("\"kalmo_vessa_ai_sessions_v1\""));
        // Read after the container has gone, so a write still under way at the end of the block is
        // complete.
        const Json file = Json::parse(readAll(sessionsPath).toStdString());
        QCOMPARE(file.size(), std::size_t(expected.size()));

        // Moved once: the next start reads the file alone and finds the same.
        TestContainer again(prefsPath);
        QCOMPARE(idsAndTitles(again->read(aiSessionProvider).state().sessions), expected);
    }

    void unreadableSessionsFileIsSetAsideAndReported() {
        QTemporaryDir dir;
        const QString prefsPath = dir.filePath("preferences.json");
        const QString sessionsPath = dir.filePath(AISessionNotifier::kFileName);
        // Breaks off inside the messages, so the text is not valid JSON and no session can be read
        // from it.
        const QByteArray damaged = "[{\"id\":\"session_1\",\"messages\":[";
        QVERIFY(writeAll(sessionsPath, damaged));
        TestContainer c(prefsPath);
        c->read(clockProvider).setFixed(kNow);
        // Connected before the session provider is first read, because the alert is sent during
        // that read and a later spy would miss it.
        QSignalSpy alerts(&c->read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        auto& n = c->read(aiSessionProvider);
        QCOMPARE(n.state().sessions.size(), 1);
        QVERIFY(n.state().activeSession().messages.isEmpty());
        QCOMPARE(alerts.size(), 1);
        const auto alert = alerts.first().first().value<StorageAlert>();
        QCOMPARE(alert.kind, StorageAlert::Kind::setAside);
        QCOMPARE(alert.fileName, AISessionNotifier::kFileName);
        // The alert's detail is the full path of the file set aside, which holds the damaged bytes
        // unchanged.
        QCOMPARE(readAll(alert.detail), damaged);

        n.addMessageToActive("user", "新的开始");
        c->read(saveChainsProvider).flushAll(10000);
        QCOMPARE(readAll(sessionsPath), AISessionNotifier::encodeSessions(n.state().sessions).toUtf8());
        // Saving the new conversation goes to the live file and must leave the one set aside
        // alone.
        QCOMPARE(readAll(alert.detail), damaged);
    }

    // One damaged key in one of two conversations: that conversation is never read as empty nor
    // written back empty; the file is set aside whole and named, the other conversation stays.
    void aSessionNotReadWholeIsSetAsideNeverEmptied_data() {
        QTest::addColumn<int>("damaged"); // which of the two stored sessions; the first is active
        QTest::newRow("the active one") << 0;
        QTest::newRow("the other one") << 1;
    }
    void aSessionNotReadWholeIsSetAsideNeverEmptied() {
        QFETCH(int, damaged);
        QTemporaryDir dir;
        const QString prefsPath = dir.filePath("preferences.json");
        const QString sessionsPath = dir.filePath(AISessionNotifier::kFileName);
        const QList<AISession> stored = {storedSession(2, "B"), storedSession(1, "A")};
        QByteArray bytes = AISessionNotifier::encodeSessions(stored).toUtf8();
        // Still valid JSON: only the key of the chosen session's messages is changed.
        qsizetype at = -1;
        // Walks to the key of the chosen session: the first search begins at 0, and each further
        // one just after the last find. With damaged = 1 it passes B's key and stops at A's.
        for (int i = 0; i <= damaged; ++i)
            at = bytes.indexOf("\"messages\"", at + 1);
        // sizeof counts the closing zero of the literal as well, so 11 - 1 gives the ten bytes of
        // the quoted key.
        bytes.replace(at, int(sizeof("\"messages\"")) - 1, "\"mersages\"");
        // Makes sure that the missing key, and not broken syntax, is what the reader has to
        // notice.
        QVERIFY(Json::accept(bytes.toStdString()));
        QVERIFY(writeAll(sessionsPath, bytes));

        TestContainer c(prefsPath);
        c->read(clockProvider).setFixed(kNow.addDays(1));
        QSignalSpy alerts(&c->read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        auto& n = c->read(aiSessionProvider);
        // The session that was not damaged: for 0 it is stored[1], which is A, and for 1 it is
        // stored[0], which is B.
        const AISession& kept = stored[1 - damaged];
        QCOMPARE(idsAndTitles(n.state().sessions), idsAndTitles({kept}));
        QCOMPARE(n.state().sessions.first().messages.size(), 1);
        QCOMPARE(alerts.size(), 1);
        const auto alert = alerts.first().first().value<StorageAlert>();
        QCOMPARE(alert.kind, StorageAlert::Kind::setAside);
        QCOMPARE(alert.fileName, AISessionNotifier::kFileName);
        QVERIFY(alert.detail.contains(QStringLiteral(".unreadable-")));
        // The file is set aside whole, with the readable session in it too, so nothing has to be
        // pieced together to recover the damaged one.
        QCOMPARE(readAll(alert.detail), bytes);

        // The next question goes to a conversation that was read whole; the damaged one is never
        // written back, empty or not.
        n.addMessageToActive("user", "新的问题");
        c->read(saveChainsProvider).flushAll(10000);
        const QByteArray written = readAll(sessionsPath);
        QCOMPARE(written, AISessionNotifier::encodeSessions(n.state().sessions).toUtf8());
        // The id must be absent altogether: a damaged conversation written back under its own id
        // would look like a real one at the next start.
        QVERIFY(!written.contains(stored[damaged].id.toUtf8()));
        QVERIFY(!written.contains("\"messages\":[]"));
        QCOMPARE(n.state().activeSession().id, kept.id);
        // Its one stored message and the new one, which shows that the kept conversation goes on
        // and is not started afresh.
        QCOMPARE(n.state().activeSession().messages.size(), 2);
        QCOMPARE(readAll(alert.detail), bytes);
    }

    // What could be read of a damaged file is the live file at once, before anything is sent: a
    // restart (after a quit, or after a kill right after the start) shows what the person saw.
    void theReadableConversationsAreWrittenBackAtOnce_data() {
        QTest::addColumn<bool>("killed"); // the first run ends by a kill, with no destructor run
        QTest::newRow("quit") << false;
        QTest::newRow("killed") << true;
    }
    void theReadableConversationsAreWrittenBackAtOnce() {
        QFETCH(bool, killed);
        QTemporaryDir dir;
        const QString prefsPath = dir.filePath("preferences.json");
        const QString sessionsPath = dir.filePath(AISessionNotifier::kFileName);
        const QList<AISession> stored = {storedSession(3, "C"), storedSession(2, "B"), storedSession(1, "A")};
        QByteArray bytes = AISessionNotifier::encodeSessions(stored).toUtf8();
        // Looks for the key from the id of session_2 onwards, so B, the middle one of three, is
        // damaged and a readable session stays on either side.
        const qsizetype at = bytes.indexOf("\"messages\"", bytes.indexOf("session_2"));
        bytes.replace(at, int(sizeof("\"messages\"")) - 1, "\"mersages\"");
        QVERIFY(writeAll(sessionsPath, bytes));
        const QStringList readable = idsAndTitles({stored[0], stored[2]});

        // Shared by both rows, so that the two ways of ending follow the same start. The container
        // is local to it.
        const auto firstRun = [&] {
            TestContainer c(prefsPath);
            c->read(clockProvider).setFixed(kNow.addDays(1));
            QCOMPARE(idsAndTitles(c->read(aiSessionProvider).state().sessions), readable);
            // Before any change and before the run ends, the live file holds them.
            QCOMPARE(idsAndTitles(parseStored(readAll(sessionsPath))), readable);
        };
        if (killed) {
            // The child does the first run on the same directory and ends itself with SIGKILL,
            // while the parent stays alive to look at what was left on the disk.
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                ::alarm(20);
                firstRun();
                ::raise(SIGKILL);
                ::_exit(1);
            }
            int status = 0;
            // Waiting comes first, so that the child is gone before the parent opens the same
            // files.
            QCOMPARE(::waitpid(child, &status, 0), child);
            // The signal is checked by its number: a child that hung would be ended by SIGALRM
            // after 20 seconds and fail here.
            QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        } else {
            firstRun();
        }
        // Exactly one copy was set aside by the first run; the restarts below must not add
        // another.
        QCOMPARE(QDir(dir.path()).entryList({AISessionNotifier::kFileName + ".unreadable-*"}).size(), 1);

        // Two restarts, as the second shows that the first left the files in a state that reads
        // without complaint. No alert may come, because the damage has been dealt with and
        // reported already.
        for (int run = 0; run < 2; ++run) {
            TestContainer again(prefsPath);
            again->read(clockProvider).setFixed(kNow.addDays(2));
            QSignalSpy alerts(&again->read(storageAlertsProvider), &StorageAlertsNotifier::alert);
            QCOMPARE(idsAndTitles(again->read(aiSessionProvider).state().sessions), readable);
            QCOMPARE(alerts.size(), 0);
        }
        QCOMPARE(QDir(dir.path()).entryList({AISessionNotifier::kFileName + ".unreadable-*"}).size(), 1);
    }

    // Something in the place of the sessions file that is no file: what the person is told is
    // true. A folder is set aside under a name that is told; nothing is claimed set aside that
    // was not.
    void aFolderInPlaceOfTheSessionsFileIsSetAsideAndNamed() {
        QTemporaryDir dir;
        const QString prefsPath = dir.filePath("preferences.json");
        const QString sessionsPath = dir.filePath(AISessionNotifier::kFileName);
        // Creates the sessions path itself as a folder with something inside, so it can be neither
        // read nor replaced like a file.
        QVERIFY(QDir().mkpath(sessionsPath + "/inside"));
        QVERIFY(writeAll(sessionsPath + "/inside/kept.txt", "kept"));
        TestContainer c(prefsPath);
        c->read(clockProvider).setFixed(kNow);
        QSignalSpy alerts(&c->read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        auto& n = c->read(aiSessionProvider);
        QCOMPARE(n.state().sessions.size(), 1);
        QCOMPARE(alerts.size(), 1);
        const auto alert = alerts.first().first().value<StorageAlert>();
        QCOMPARE(alert.kind, StorageAlert::Kind::setAside);
        QCOMPARE(alert.fileName, AISessionNotifier::kFileName);
        QVERIFY(QFileInfo(alert.detail).fileName().startsWith(AISessionNotifier::kFileName + ".unreadable-"));
        // The folder is moved with its contents: the inner file is found under the new name.
        QCOMPARE(readAll(alert.detail + "/inside/kept.txt"), QByteArray("kept"));

        n.addMessageToActive("user", "新的开始");
        c->read(saveChainsProvider).flushAll(10000);
        // Works only if the folder really left its place, since the sessions are now written as a
        // file under that same name.
        QCOMPARE(readAll(sessionsPath), AISessionNotifier::encodeSessions(n.state().sessions).toUtf8());
        // No store is listed as unsaved, which agrees with the file just compared.
        QVERIFY(c->read(storageAlertsProvider).unsavedStores().isEmpty());
    }

    void quickPromptsFollowTheLanguageUntilStored() {
        TestContainer c;
        auto& locale = c->read(localeProvider);
        // The language is set before the prompts are first read, so their first state is already
        // the Chinese list.
        locale.setLocale("zh");
        auto& prompts = c->read(aiCustomPromptsProvider);
        QCOMPARE(prompts.state(), AICustomPromptsNotifier::defaultPrompts(true));
        QCOMPARE(prompts.state().first(), QStringLiteral("今日待办智能梳理"));
        locale.setLocale("en");
        // No call on the prompts comes between: with nothing stored, the change of language alone
        // replaces the list.
        QCOMPARE(prompts.state(), AICustomPromptsNotifier::defaultPrompts(false));
        QCOMPARE(prompts.state().last(), QStringLiteral("Draft weekly status update"));
        // Following the language must not write, for a stored list would put an end to the
        // following.
        QVERIFY(!c.prefs->containsKey(AICustomPromptsNotifier::kPrefKey));

        // An empty list stores the defaults of the current language; they no longer follow it.
        waitForTask(prompts.setPrompts({}));
        QCOMPARE(c.prefs->getStringList(AICustomPromptsNotifier::kPrefKey),
                 std::optional<QStringList>(AICustomPromptsNotifier::defaultPrompts(false)));
        locale.setLocale("zh");
        // The English list stays although the language is Chinese again: from the first store on,
        // the stored list counts.
        QCOMPARE(prompts.state(), AICustomPromptsNotifier::defaultPrompts(false));
    }

    void setPromptsCleansAndStores_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("blanks dropped") << QStringList{" a ", "", "  "} << QStringList{"a"};
        // Entries are trimmed but not made unique: " a" and "a " both become "a", and each keeps
        // its place.
        QTest::newRow("duplicates in order")
            << QStringList{"b", " a", "b", "a "} << QStringList{"b", "a", "b", "a"};
        // Nothing is left after cleaning, so it counts as an empty list and the defaults are
        // stored. They are the Chinese ones because the test sets "zh".
        QTest::newRow("only blanks") << QStringList{" ", "\t"}
                                     << AICustomPromptsNotifier::defaultPrompts(true);
    }
    void setPromptsCleansAndStores() {
        QFETCH(QStringList, given);
        QFETCH(QStringList, kept);
        TestContainer c;
        c->read(localeProvider).setLocale("zh");
        auto& prompts = c->read(aiCustomPromptsProvider);
        QList<QStringList> published;
        connect(&prompts, &Listenable::changed, this, [&] { published << prompts.state(); });
        waitForTask(prompts.setPrompts(given));
        // One call gives one change, and it already carries the cleaned list; the raw input is
        // never published.
        QCOMPARE(published, QList<QStringList>{kept});
        QCOMPARE(c.prefs->getStringList(AICustomPromptsNotifier::kPrefKey), std::optional<QStringList>(kept));

        // A stored list is read exactly as stored.
        TestContainer again;
        // Cleaning belongs to the setter. A list already in the preferences keeps its blanks and
        // empty entries when it is read.
        again.prefs->setStringList(AICustomPromptsNotifier::kPrefKey, {" x ", ""});
        QCOMPARE(again->read(aiCustomPromptsProvider).state(), (QStringList{" x ", ""}));
    }
};

QTEST_GUILESS_MAIN(TestAiSessionProvider)
#include "tst_ai_session_provider.moc"
