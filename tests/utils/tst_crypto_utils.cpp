/*
 * Checks the text and byte sealing of CryptoUtils in three ways: by opening what it has just
 * sealed, by opening fixed samples, and by handing fresh results to a reference script where one
 * is available. The helpers at the top block on the asynchronous calls so that the tests read as
 * plain sequences, and the synchronous UTF-8 pair is compared with them on the same texts. Text
 * travels as base64 parts joined by colons, with an older prefix-less form in GCM or counter mode,
 * while bytes travel behind a four-byte magic. The rest damages each form in one place at a time
 * and expects nothing to open.
 */
#include "platform/async.h"
#include "support/gcm_reference.h"
#include "utils/aes_gcm.h"
#include "utils/crypto_utils.h"

#include <QTest>
#include <qcoro/qcorotask.h>

using namespace kv;
using kv::test::GcmReference;

namespace {

// Made by tests/support/gcm_reference.py (`/usr/bin/python3 tests/support/gcm_reference.py vectors`),
// an implementation that shares no code with the application.
const QString kGcmText =
    QStringLiteral("gcm:AAECAwQFBgcICQoLDA0ODw==:gpZavQ5XeShCB7Hjb0JvUrUwJtbA7VO/XV4EbkM=");
// Neither this text nor the counter-mode ones carry a prefix, so the reader cannot tell the two
// older modes apart by their shape.
const QString kOlderGcmText =
    QStringLiteral("8OHSw7Sllod4aVpLPC0eDw==:gxWiXv1pzsFOljVIL9MQs2Q7NxgwiHZUEIbkdso=");
// Counter mode from IV 0001020304050607ffffffffffffffff: the second block carries into the high half.
const QString kOlderCtrText =
    QStringLiteral("AAECAwQFBgf//////////w==:UxNoFO7+XK1kF6pI8sKgSAM7/G6lNRweaqoqaCcXjpM=");
// 16 bytes of text: a whole block of padding follows.
const QString kOlderCtrBlockText =
    QStringLiteral("AAECAwQFBgcICQoLDA0ODw==:yVECxb5F9tsVN8wyuEOmRXuiMvPJD3oeEij/16j4YIE=");
// Opens under kPasscode and kSalt to the 50 bytes 0 to 49; with 4 bytes of magic, a 16-byte IV and
// a 16-byte tag it is 86 bytes long.
const QByteArray kBytesForm =
    QByteArray::fromBase64("UVoxAPDh0sO0pZaHeGlaSzwtHg84DUev8ytzC2a06pIH1OJCFuj3fA6cw0Qr203rs9+"
                           "b92UXXr6nPHSGjt1vveyOcl6TmcAU9fHFfQ7j4902zy2hrTg=");
const QString kPasscode = QStringLiteral("2468");
const QString kSalt = QStringLiteral("acct-salt");

using Salt = std::optional<QString>;

// Waits for the task to finish and returns its result, so a test can compare it at once.
QString encrypt(const QString& text, const QString& passcode, Salt salt) {
    return waitForTask(CryptoUtils::encryptData(text, passcode, std::move(salt)));
}
// A text that does not open comes back empty, which looks the same as an opened empty text; where
// the difference matters, the tests also ask decryptUtf8Sync, which returns an optional.
QString decrypt(const QString& text, const QString& passcode, Salt salt) {
    return waitForTask(CryptoUtils::decryptData(text, passcode, std::move(salt)));
}
QByteArray encryptBytes(const QByteArray& data, const QString& passcode, Salt salt) {
    return waitForTask(CryptoUtils::encryptBytes(data, passcode, std::move(salt)));
}
std::optional<QByteArray> decryptBytes(const QByteArray& data, const QString& passcode, Salt salt) {
    return waitForTask(CryptoUtils::decryptBytes(data, passcode, std::move(salt)));
}

// Stops by size in bytes, not by count. The result is about 234,500 UTF-16 units, so the text
// cipher crosses fourteen slice cuts of 16384 units.
QByteArray bigText() {
    QByteArray s;
    for (int i = 0; s.size() < 300000; ++i)
        s += "任务 task #" + QByteArray::number(i) + "\n";
    return s;
}

// An older prefix-less counter-mode text whose padded plaintext is `padded`, for padding faults.
QString ctrTextOfPadded(const QByteArray& padded, const QString& passcode) {
    // A fixed IV keeps the rows repeatable. The key has no salt, so only a decrypt call without
    // salt gets `padded` back and reaches the padding checks.
    const QByteArray iv(16, '\x07');
    const QByteArray data = *AesGcm::ctrCrypt(CryptoUtils::deriveKey(passcode, std::nullopt), iv, padded);
    return QString::fromLatin1(iv.toBase64() + ':' + data.toBase64());
}

// Changes one bit of the tag's last byte. The search is for the last colon because the prefix has
// one too, and the change is made on decoded bytes so that the result is still valid base64 and
// only authentication can refuse it.
QString flipLastByteOfSecondPart(const QString& text) {
    const qsizetype colon = text.lastIndexOf(':');
    QByteArray data = QByteArray::fromBase64(text.mid(colon + 1).toLatin1());
    data[data.size() - 1] = char(data.back() ^ 0x01);
    return text.left(colon + 1) + QString::fromLatin1(data.toBase64());
}

} // namespace

// Lets the optional salt be a column of test data. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestCryptoUtils : public QObject {
    Q_OBJECT
private slots:
    void textRoundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Salt>("salt");
        QTest::newRow("chinese with salt") << QStringLiteral("买牛奶 🥛 buy milk") << Salt(kSalt);
        QTest::newRow("empty text, no salt") << QString() << Salt();
        QTest::newRow("json list") << QStringLiteral("[]") << Salt(QStringLiteral("s"));
        QTest::newRow("300 kB") << QString::fromUtf8(bigText()) << Salt(kSalt);
        // The cipher takes the text in slices of 16384 UTF-16 units: a pair across the first cut.
        QTest::newRow("surrogate pair across a slice") << QString(16383, 'a') + QStringLiteral("🥛b") << Salt();
    }
    void textRoundTrip() {
        QFETCH(QString, text);
        QFETCH(Salt, salt);
        const QString sealed = encrypt(text, kPasscode, salt);
        QVERIFY(sealed.startsWith("gcm:"));
        const QStringList parts = sealed.mid(4).split(':');
        QCOMPARE(parts.size(), 2);
        // The IV is 16 bytes long, not the 12 that are usual for GCM.
        QCOMPARE(QByteArray::fromBase64(parts[0].toLatin1()).size(), 16);
        // GCM adds no padding, so the second part is the UTF-8 text plus a 16-byte tag: 18 bytes
        // for "[]", and the tag alone for an empty text.
        QCOMPARE(QByteArray::fromBase64(parts[1].toLatin1()).size(), text.toUtf8().size() + 16);
        QCOMPARE(decrypt(sealed, kPasscode, salt), text);
        // The byte-level pair seals and opens the same form.
        const QByteArray key = CryptoUtils::deriveKey(kPasscode, salt);
        // For the empty row this is the comparison that counts, since an optional holding nothing
        // differs from one holding an empty array.
        QCOMPARE(CryptoUtils::decryptUtf8Sync(sealed.toLatin1(), key), std::optional(text.toUtf8()));
        const QByteArray sealedUtf8 = CryptoUtils::encryptUtf8Sync(text.toUtf8(), key);
        QVERIFY(sealedUtf8.startsWith("gcm:"));
        QCOMPARE(decrypt(QString::fromLatin1(sealedUtf8), kPasscode, salt), text);

        // Without the reference the row ends here and passes on the checks above.
        if (!GcmReference::available()) return;
        QStringList args{"open-text", kPasscode};
        // The salt argument is left out altogether when there is none.
        if (salt) args << *salt;
        QCOMPARE(GcmReference::run(args, sealed.toLatin1()).value_or("<did not open>"), text.toUtf8());
    }

    // Sealing the same text twice under one key must give different results, because GCM loses its
    // protection when an IV repeats under a key.
    void freshIvEachTime() {
        const QString a = encrypt("same", kPasscode, kSalt);
        const QString b = encrypt("same", kPasscode, kSalt);
        QVERIFY(a != b);
        QCOMPARE(decrypt(a, kPasscode, kSalt), QStringLiteral("same"));
        QCOMPARE(decrypt(b, kPasscode, kSalt), QStringLiteral("same"));
    }

    void otherKeyOpensNothing_data() {
        QTest::addColumn<QString>("passcode");
        QTest::addColumn<Salt>("salt");
        QTest::newRow("other passcode") << QStringLiteral("2469") << Salt(kSalt);
        QTest::newRow("other salt") << kPasscode << Salt(QStringLiteral("acct-salt2"));
        QTest::newRow("no salt") << kPasscode << Salt();
    }
    void otherKeyOpensNothing() {
        QFETCH(QString, passcode);
        QFETCH(Salt, salt);
        const QString sealed = encrypt("secret text", kPasscode, kSalt);
        QCOMPARE(decrypt(sealed, passcode, salt), QString());
        QVERIFY(!CryptoUtils::decryptUtf8Sync(sealed.toLatin1(), CryptoUtils::deriveKey(passcode, salt)));
        const QByteArray sealedBytes = encryptBytes("secret bytes", kPasscode, kSalt);
        QVERIFY(!decryptBytes(sealedBytes, passcode, salt));
    }

    // The key is the SHA-256 of "salt:passcode", or of the passcode alone. An empty salt must take
    // the second way: hashing ":2468" instead of "2468" would give another key, and data sealed
    // with an absent salt would no longer open with an empty one.
    void emptySaltIsNoSalt() {
        QCOMPARE(CryptoUtils::deriveKey(kPasscode, QString()),
                 CryptoUtils::deriveKey(kPasscode, std::nullopt));
        QCOMPARE(CryptoUtils::deriveKey(kPasscode, QString()), AesGcm::sha256("2468"));
        QCOMPARE(CryptoUtils::deriveKey(kPasscode, kSalt), AesGcm::sha256("acct-salt:2468"));
        QCOMPARE(decrypt(encrypt("x", kPasscode, QString()), kPasscode, std::nullopt), QStringLiteral("x"));
        QCOMPARE(decrypt(encrypt("y", kPasscode, std::nullopt), kPasscode, QString()), QStringLiteral("y"));
    }

    void opensReferenceTexts_data() {
        QTest::addColumn<QString>("sealed");
        QTest::addColumn<Salt>("salt");
        QTest::addColumn<QString>("expected");
        QTest::newRow("gcm: form") << kGcmText << Salt(kSalt) << QStringLiteral("你好, world");
        QTest::newRow("older GCM form") << kOlderGcmText << Salt() << QStringLiteral("older gcm 旧");
        QTest::newRow("older CTR form") << kOlderCtrText << Salt(kSalt) << QStringLiteral("older ctr 计数器");
        QTest::newRow("older CTR form, whole padding block")
            << kOlderCtrBlockText << Salt() << QStringLiteral("sixteen bytes!!!");
    }
    void opensReferenceTexts() {
        QFETCH(QString, sealed);
        QFETCH(Salt, salt);
        QFETCH(QString, expected);
        QCOMPARE(decrypt(sealed, kPasscode, salt), expected);
        QCOMPARE(CryptoUtils::decryptUtf8Sync(sealed.toLatin1(), CryptoUtils::deriveKey(kPasscode, salt)),
                 std::optional(expected.toUtf8()));
    }

    void badTextsOpenNothing_data() {
        QTest::addColumn<QString>("sealed");
        QTest::newRow("gcm: with one part") << QStringLiteral("gcm:AAECAwQFBgcICQoLDA0ODw==");
        QTest::newRow("gcm: with three parts") << kGcmText + QStringLiteral(":AA==");
        QTest::newRow("no separator") << QStringLiteral("abc");
        QTest::newRow("empty") << QString();
        // A * stands in the IV part. Qt's default base64 decoding skips such characters, so the
        // refusal has to come from a stricter reading or from the wrong IV that results.
        QTest::newRow("bad base64") << QStringLiteral(
            "gcm:AAEC*wQFBgcICQoLDA0ODw==:gpZavQ5XeShCB7Hjb0JvUrUwJtbA7VO/XV4EbkM=");
        QTest::newRow("gcm: with damaged tag") << flipLastByteOfSecondPart(kGcmText);
        // The counter-mode fallback is for prefix-less texts only.
        QTest::newRow("gcm: prefix on a counter-mode text") << QStringLiteral("gcm:") + kOlderCtrText;
        // The last byte announces three bytes of padding, but the middle one of the three is 2.
        QTest::newRow("pad bytes not all equal")
            << ctrTextOfPadded(QByteArray("thirteen char") + QByteArray("\x03\x02\x03", 3), kPasscode);
        // Padding is 1 to 16 bytes long, so 0 and 17 lie just outside the range on either side.
        QTest::newRow("pad value 0") << ctrTextOfPadded(QByteArray("fifteen chars!!") + '\0', kPasscode);
        QTest::newRow("pad value 17") << ctrTextOfPadded(QByteArray("fifteen chars!!") + '\x11', kPasscode);
        // The final 1 is valid padding by itself; the fault is the length of 17 bytes, which is no
        // multiple of 16.
        QTest::newRow("not whole blocks")
            << ctrTextOfPadded(QByteArray("seventeen chars!") + '\x01', kPasscode);
        // Taking off the four padding bytes leaves 12 bytes that start with FF FE, which can't
        // occur in UTF-8.
        QTest::newRow("padding fine, text not UTF-8")
            << ctrTextOfPadded(QByteArray("\xff\xfe bad utf8 ") + QByteArray(4, '\x04'), kPasscode);
    }
    void badTextsOpenNothing() {
        QFETCH(QString, sealed);
        // Both keys are tried because the rows were made under different ones: the padding rows
        // without a salt, the reference texts with kSalt. A refusal says something about the
        // damage only under the key that would open the undamaged text.
        QCOMPARE(decrypt(sealed, kPasscode, Salt()), QString());
        QCOMPARE(decrypt(sealed, kPasscode, kSalt), QString());
        QVERIFY(!CryptoUtils::decryptUtf8Sync(sealed.toLatin1(), CryptoUtils::deriveKey(kPasscode, Salt())));
    }

    void bytesRoundTrip_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("image-like") << AesGcm::randomBytes(100000);
    }
    void bytesRoundTrip() {
        QFETCH(QByteArray, data);
        const QByteArray sealed = encryptBytes(data, kPasscode, kSalt);
        // The 36 bytes are 4 of magic, 16 of IV and 16 of tag.
        QCOMPARE(sealed.size(), data.size() + 36);
        QCOMPARE(sealed.left(4), QByteArray::fromHex("515a3100"));
        const auto opened = decryptBytes(sealed, kPasscode, kSalt);
        QVERIFY(opened);
        QCOMPARE(*opened, data);
        QVERIFY(encryptBytes(data, kPasscode, kSalt) != sealed);

        if (!GcmReference::available()) return;
        QCOMPARE(GcmReference::run({"open-bytes", kPasscode, kSalt}, sealed).value_or("<did not open>"),
                 data);
    }

    void opensReferenceBytes() {
        QByteArray expected;
        for (int i = 0; i < 50; ++i)
            expected.append(char(i));
        QCOMPARE(decryptBytes(kBytesForm, kPasscode, kSalt).value_or("<nothing>"), expected);
    }

    void badBytesOpenNothing_data() {
        QTest::addColumn<QByteArray>("data");
        // The shortest valid form, 36 bytes with no content, serves as the base for the cuts and
        // changes below.
        const QByteArray sealedEmpty = encryptBytes({}, kPasscode, kSalt);
        QByteArray wrongMagic = sealedEmpty;
        wrongMagic[3] = '\x01';
        QByteArray damagedTag = kBytesForm;
        damagedTag[damagedTag.size() - 1] = char(damagedTag.back() ^ 0x80);
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("20 bytes: magic and IV only") << sealedEmpty.left(20);
        QTest::newRow("fourth magic byte not zero") << wrongMagic;
        // The zero is appended separately because a string literal taken as a QByteArray ends at
        // its first zero byte.
        QTest::newRow("other magic") << QByteArray("QZ2").append('\0') + kBytesForm.mid(4);
        QTest::newRow("damaged tag") << damagedTag;
        // After magic and IV only 10 bytes remain, fewer than the 16 of a tag.
        QTest::newRow("short of a tag") << kBytesForm.left(30);
    }
    void badBytesOpenNothing() {
        QFETCH(QByteArray, data);
        QVERIFY(!decryptBytes(data, kPasscode, kSalt));
    }
};

QTEST_GUILESS_MAIN(TestCryptoUtils)
#include "tst_crypto_utils.moc"
