/*
 * Checks the release notes dialog against the release list, in English and Chinese. Each test
 * builds its own container, so a stored language or a locale switch does not carry over from one
 * test to the next. Widgets are reached by object name through two small helpers, which makes
 * those names part of what the tests pin down. The expected versions, line counts and texts are
 * written out here, so a change to the release list has to be matched in this code.
 */
#include "core/release_log.h"
#include "platform/preference_store.h"
#include "providers/locale_provider.h"
#include "screens/changelog_dialog.h"
#include "support/settings_dialog_test.h"
#include "support/test_env.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace kv;
using test::presentAndMark;
using test::TestContainer;

namespace {

// Null when no card carries that version, and texts() needs a real widget, so the loop below
// verifies the card before reading from it.
QFrame* entry(QDialog& d, const QString& version) {
    return d.findChild<QFrame*>("changelog_entry_" + version);
}

// Collects the matching labels at any depth under the widget. Comparing the whole list with a
// one-element list therefore also proves that there is exactly one such label.
QStringList texts(QWidget* w, const QString& name) {
    QStringList out;
    for (auto* label : w->findChildren<QLabel*>(name))
        out << label->text();
    return out;
}

} // namespace

class TstChangelogDialog : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before the test of the same name and runs that test once per row. The
    // column names and types must match the QFETCH lines there.
    void listsEveryReleaseInTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("firstTag");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("oldestLine");
        QTest::addColumn<QString>("close");
        QTest::newRow("en")
            << "en"
            << "Release Notes"
            << "Current"
            << "Fixed left-swipe gesture conflict on web todolist for smooth workspace switching."
            << "Initial release of local-first productivity engine with offline storage and "
               "modular slots."
            << "Close";
        QTest::newRow("zh") << "zh"
                            << "更新说明"
                            << "当前版本"
                            << "修复网页端待办列表向左滑动无法切换工作区的手势冲突。"
                            << "本地优先个人生产力引擎基础版本发布，支持零延迟本地存储与模块化槽位。"
                            << "我知道了";
    }
    void listsEveryReleaseInTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, firstTag);
        QFETCH(QString, firstLine);
        QFETCH(QString, oldestLine);
        QFETCH(QString, close);
        TestContainer c;
        // Stored before the dialog is built, because the title and button texts are compared
        // straight after construction.
        c.prefs->setString("kalmo_vessa_language", language);
        ChangelogDialog d(*c);
        QCOMPARE(d.findChild<QLabel*>("changelog_title")->text(), title);
        QCOMPARE(d.findChild<QLabel*>("changelog_version_badge")->text(), QStringLiteral("v1.0.141"));
        QCOMPARE(d.findChild<QPushButton*>("changelog_close")->text(), close);

        // Nine cards, newest first, each with its own header and lines.
        const QStringList versions = {"v1.0.106", "v1.0.104", "v1.0.102", "v1.0.98", "v1.0.95",
                                      "v1.0.89",  "v1.0.88",  "v1.0.87",  "v1.0.80"};
        // Runs parallel to the versions: at i = 2 the card v1.0.102 must hold 6 lines. A new
        // release needs an entry at the front of both lists.
        const QList<int> lineCounts = {5, 4, 6, 2, 2, 4, 3, 2, 1};
        // Starts below zero so that a first card at y = 0 still passes; after that, two cards at
        // the same height fail.
        int previousTop = -1;
        d.show();
        for (int i = 0; i < versions.size(); ++i) {
            QFrame* card = entry(d, versions[i]);
            QVERIFY2(card, qPrintable(versions[i]));
            QCOMPARE(texts(card, "changelog_version"), QStringList{versions[i]});
            QCOMPARE(texts(card, "changelog_item").size(), lineCounts[i]);
            QVERIFY(card->y() > previousTop);
            previousTop = card->y();
            // Only the release being run is highlighted.
            QCOMPARE(card->property("current").toBool(), i == 0);
        }
        QFrame* first = entry(d, "v1.0.106");
        QCOMPARE(texts(first, "changelog_tag"), QStringList{firstTag});
        QCOMPARE(texts(first, "changelog_date"), QStringList{"2026-11-12"});
        // value(0) gives an empty string when the card has no lines, so the comparison fails
        // instead of reading out of range.
        QCOMPARE(texts(first, "changelog_item").value(0), firstLine);
        QCOMPARE(texts(entry(d, "v1.0.80"), "changelog_item"), QStringList{oldestLine});
        QCOMPARE(texts(entry(d, "v1.0.80"), "changelog_date"), QStringList{"2026-10-28"});
    }

    void everyReleaseHasOneEnglishLinePerChineseLine() {
        int current = 0;
        for (const ReleaseLog& r : ReleaseLog::all()) {
            QCOMPARE(r.itemsEn.size(), r.itemsZh.size());
            current += r.current ? 1 : 0;
        }
        // Fails both when no release is marked current and when two are.
        QCOMPARE(current, 1);
    }

    void followsTheLanguageWhileOpen() {
        TestContainer c;
        c.prefs->setString("kalmo_vessa_language", "zh");
        ChangelogDialog d(*c);
        d.show();
        // The switch goes through the live provider, not the stored preference. The labels are
        // looked up afterwards and compared without waiting, so the dialog has to update within
        // this call.
        c->read(localeProvider).setLocale("en");
        QCOMPARE(texts(entry(d, "v1.0.104"), "changelog_tag"), QStringList{"UI & i18n"});
        QCOMPARE(d.findChild<QLabel*>("changelog_title")->text(), QStringLiteral("Release Notes"));
    }

    void buttonAndEscapeCloseAndPresentCompletes() {
        TestContainer c;
        QWidget parent;
        parent.show();
        bool done = false;
        presentAndMark<ChangelogDialog>(*c, &parent, &done);
        auto* d = parent.findChild<ChangelogDialog*>();
        QVERIFY(d);
        QCOMPARE(d->objectName(), QStringLiteral("changelog_dialog"));
        QTest::mouseClick(d->findChild<QPushButton*>("changelog_close"), Qt::LeftButton);
        QTRY_VERIFY(done);

        // Without this reset the second wait would pass at once on the result of the first round.
        done = false;
        presentAndMark<ChangelogDialog>(*c, &parent, &done);
        d = parent.findChild<ChangelogDialog*>();
        QVERIFY(QTest::qWaitForWindowActive(d));
        QTest::keyClick(d, Qt::Key_Escape);
        QTRY_VERIFY(done);
    }

    /// With KV_SCREENSHOT_DIR set: the dialog in Chinese and English, light, dark and matrix.
    void screenshots() {
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("screenshots are taken on request");
        test::forEachLook("changelog", [&](TestContainer& c, const QString& name) {
            ChangelogDialog d(*c);
            d.show();
            QTest::qWait(200);
            // Inside the lambda a failed check leaves only the lambda, though the test is still
            // recorded as failed. Saving does not create the folder, so it must already exist.
            QVERIFY(d.grab().save(QStringLiteral("%1/%2.png").arg(dir, name)));
        });
    }
};

QTEST_MAIN(TstChangelogDialog)
#include "tst_changelog_dialog.moc"
