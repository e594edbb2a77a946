/*
 * Checks the Chinese and English label texts and how the app picks between them. The label test
 * calls AppStrings directly. The setting tests go through a test container: a stored preference or
 * a setLocale call feeds localeProvider, the system locale source supplies the platform's answer,
 * and stringsProvider turns both into a text set whose isZh() is checked. The system source has to
 * be replaced before stringsProvider is first read, because a later change of that source alone
 * does not recompute the texts.
 */
#include "core/app_strings.h"
#include "providers/locale_provider.h"
#include "providers/strings_provider.h"
#include "tests/support/test_env.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kv;

class TstLocaleStringsProvider : public QObject {
    Q_OBJECT
private slots:
    void labelsWithArguments_data() {
        QTest::addColumn<bool>("isZh");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        // One double quote, joined in below so that the English row expects Switched to "Smart"
        // with straight quotes, while the Chinese row has corner brackets inside its literal.
        const QString q = QStringLiteral("\"");
        QTest::newRow("zh daysRemaining") << true << "daysRemaining" << QStringLiteral("还剩 3 天");
        QTest::newRow("en daysRemaining") << false << "daysRemaining" << QStringLiteral("3 days left");
        QTest::newRow("zh resendCodeAfter") << true << "resendCodeAfter" << QStringLiteral("60s 后重发");
        QTest::newRow("en resendCodeAfter") << false << "resendCodeAfter" << QStringLiteral("Resend (60s)");
        QTest::newRow("zh sortModeSwitched")
            << true << "sortModeSwitched" << QStringLiteral("已切换为「智能」");
        QTest::newRow("en sortModeSwitched") << false << "sortModeSwitched"
                                             << "Switched to " + q + "Smart" + q;
        QTest::newRow("zh importSkippedSuffix")
            << true << "importSkippedSuffix" << QStringLiteral("（已跳过 12345 个不支持的文件）");
        QTest::newRow("en importSkippedSuffix")
            << false << "importSkippedSuffix" << QStringLiteral(" (12345 unsupported skipped)");
        QTest::newRow("zh importBatchSuccess")
            << true << "importBatchSuccess" << QStringLiteral("已导入 2 个文件");
        QTest::newRow("en importBatchSuccess")
            << false << "importBatchSuccess" << QStringLiteral("Imported 2 files");
        QTest::newRow("zh importSingleSuccess")
            << true << "importSingleSuccess" << QStringLiteral("已导入：a.md");
        QTest::newRow("en importSingleSuccess")
            << false << "importSingleSuccess" << QStringLiteral("Imported: a.md");
        QTest::newRow("zh codeSentSuccess")
            << true << "codeSentSuccess"
            << QStringLiteral("验证码已发送至 a@b.c，请查收邮件（10分钟内有效）");
        QTest::newRow("en codeSentSuccess")
            << false << "codeSentSuccess"
            << QStringLiteral("Verification code sent to a@b.c (valid for 10 min)");
        // The last two rows are labels without arguments, one per language; the other language of
        // each is not checked.
        QTest::newRow("zh dueDate") << true << "dueDate" << QStringLiteral("截止日期");
        QTest::newRow("en insertBlock") << false << "insertBlock" << QStringLiteral("Insert Block");
    }
    void labelsWithArguments() {
        QFETCH(bool, isZh);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        const AppStrings s(isZh);
        // The whole table is built for every row, and the row then picks one entry by name. A new
        // row therefore needs an entry here, with arguments that match the numbers or names in its
        // expected text.
        const QHash<QString, QString> got = {
            {"daysRemaining", s.daysRemaining(3)},
            {"resendCodeAfter", s.resendCodeAfter(60)},
            {"sortModeSwitched", s.sortModeSwitched(isZh ? QStringLiteral("智能") : QStringLiteral("Smart"))},
            {"importSkippedSuffix", s.importSkippedSuffix(12345)}, // no digit grouping
            {"importBatchSuccess", s.importBatchSuccess(2)},
            {"importSingleSuccess", s.importSingleSuccess("a.md")},
            {"codeSentSuccess", s.codeSentSuccess("a@b.c")},
            {"dueDate", s.dueDate()},
            {"insertBlock", s.insertBlock()},
        };
        // value() returns an empty string for a missing key, so a mistyped label would otherwise
        // show up as a wrong translation instead of a missing entry.
        QVERIFY(got.contains(label));
        QCOMPARE(got.value(label), expected);
    }

    void languageSettingAndSystemLocale_data() {
        QTest::addColumn<QString>("setting"); // empty: no stored preference
        QTest::addColumn<QString>("system");
        QTest::addColumn<bool>("isZh");
        QTest::newRow("absent, Chinese system") << ""
                                                << "zh_CN" << true;
        QTest::newRow("system, Chinese system") << "system"
                                                << "zh_CN" << true;
        // Only the language part decides: script and region may follow, and both "-" and "_" are
        // accepted as separators.
        QTest::newRow("system, Chinese Taiwan script") << "system"
                                                       << "zh-Hant-TW" << true;
        QTest::newRow("system, bare zh") << "system"
                                         << "zh" << true;
        QTest::newRow("system, French system") << "system"
                                               << "fr_FR" << false;
        QTest::newRow("system, C locale") << "system"
                                          << "C" << false;
        QTest::newRow("en on a Chinese system") << "en"
                                                << "zh_CN" << false;
        QTest::newRow("zh on a French system") << "zh"
                                               << "fr_FR" << true;
        // A code other than "zh", "en" or "system" does not force a language. The system locale
        // decides, so the same "fr" gives Chinese on zh_CN and English on en_US.
        QTest::newRow("unknown fr, Chinese system") << "fr"
                                                    << "zh_CN" << true;
        QTest::newRow("unknown fr, English system") << "fr"
                                                    << "en_US" << false;
    }
    void languageSettingAndSystemLocale() {
        QFETCH(QString, setting);
        QFETCH(QString, system);
        QFETCH(bool, isZh);
        test::TestContainer c;
        // The lambda captures its own copy of the name, so it stays valid however often the source
        // is called.
        c->read(systemLocaleSourceProvider).set([system] { return system; });
        // An empty row value leaves the key unwritten, so that row tests a missing preference and
        // not a stored empty text.
        if (!setting.isEmpty()) c.prefs->setString("kalmo_vessa_language", setting);
        // The state keeps the stored code as it is, even an unknown one: with "fr" stored the
        // state is "fr", although the texts come out Chinese or English.
        QCOMPARE(c->read(localeProvider).state(), setting.isEmpty() ? QStringLiteral("system") : setting);
        QCOMPARE(c->read(stringsProvider).value().isZh(), isZh);
    }

    void languageCodeMapping_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::newRow("region") << "zh_CN"
                                << "zh";
        // The result is lower-cased as well as cut at the first separator: "ZH-Hans-CN" gives
        // "zh".
        QTest::newRow("bcp47") << "ZH-Hans-CN"
                               << "zh";
        // Here the code is translated after the cut: "iw_IL" becomes "iw", then "he". Comparing
        // raw prefixes would miss these older codes.
        QTest::newRow("deprecated hebrew") << "iw_IL"
                                           << "he";
        QTest::newRow("deprecated indonesian") << "in"
                                               << "id";
        QTest::newRow("posix suffix") << "fr_FR.UTF-8"
                                      << "fr";
    }
    void languageCodeMapping() {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QCOMPARE(LocaleNotifier::languageCodeOf(name), code);
    }

    void setLocalePublishesStoresAndRecomputesTexts() {
        test::TestContainer c;
        c->read(systemLocaleSourceProvider).set([] { return QStringLiteral("fr_FR"); });
        auto& locale = c->read(localeProvider);
        auto& strings = c->read(stringsProvider);
        QCOMPARE(strings.value().isZh(), false);
        QVERIFY(!locale.getLocale().has_value()); // "system": the platform decides

        // The spy starts after the first read, so building the texts is not counted and one
        // setLocale call must give exactly one signal.
        QSignalSpy spy(&strings, &Listenable::changed);
        locale.setLocale("zh");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(strings.value().isZh(), true);
        // No event loop runs between setLocale and these checks, so the new texts and the stored
        // value must both be visible as soon as the call returns.
        QCOMPARE(c.prefs->getString("kalmo_vessa_language"), std::optional<QString>("zh"));
        QCOMPARE(locale.getLocale()->language(), QLocale::Chinese);

        locale.setLocale("en");
        QCOMPARE(strings.value().isZh(), false);
        QCOMPARE(locale.getLocale()->language(), QLocale::English);

        // A change of the system locale alone does not recompute; the next setting change does.
        c->read(systemLocaleSourceProvider).set([] { return QStringLiteral("zh_CN"); });
        QCOMPARE(strings.value().isZh(), false);
        // Going back to "system" asks the source again: the replaced zh_CN gives Chinese, where
        // the fr_FR from the start would have given English.
        locale.setLocale("system");
        QCOMPARE(strings.value().isZh(), true);
        QCOMPARE(c.prefs->getString("kalmo_vessa_language"), std::optional<QString>("system"));
    }
};

QTEST_GUILESS_MAIN(TstLocaleStringsProvider)
#include "tst_locale_strings_provider.moc"
