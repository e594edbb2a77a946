/*
 * Drives the settings page through its widgets and checks what it shows, stores and opens. A test
 * fills a fresh container with state first, then builds the page in one of two ways: pushed over a
 * home screen by a navigator, or built by the workspace plugin in a bare window. It then finds
 * controls by object name, sends clicks or keys, and compares labels, stored preferences, opened
 * dialogs and accessibility events. State belongs to each test's container, while style, palette,
 * event filters and style sheet belong to the application and have to be put back.
 */
#include "core/app_strings.h"
#include "core/built_in_plugin.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/haptics.h"
#include "platform/navigator.h"
#include "plugins/settings_workspace_plugin.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_mode_provider.h"
#include "providers/general_settings_provider.h"
#include "providers/theme_provider.h"
#include "screens/ai_settings_dialog.h"
#include "screens/settings_page.h"
#include "screens/storefront_dialog.h"
#include "support/accessibility_events.h"
#include "support/open_dialog.h"
#include "support/screenshot_theme.h"
#include "support/sync_dialog_env.h"
#include "support/test_env.h"
#include "widgets/enter_presses_buttons.h"
#include "widgets/toggle_switch.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace kv;
using namespace kv::test;

namespace {

// Looks the label up by object name at any depth. A missing label ends the whole run through
// qFatal with its key, since a null result would otherwise be dereferenced on the return line.
QString text(QWidget& w, const QString& key) {
    auto* l = w.findChild<QLabel*>(key);
    if (!l) qFatal("no label %s", qPrintable(key));
    return l->text();
}

// A row's switch carries the row's own name plus a suffix: "settings_row_theme" gives
// "settings_row_theme_switch". Tests can therefore keep only the row key in their data.
ToggleSwitch* toggle(QWidget& w, const QString& rowKey) {
    return child<ToggleSwitch>(w, rowKey + QStringLiteral("_switch"));
}

/// A navigator holding one screen, with the settings page pushed over it by `openSettingsPage`.
struct PushedPage {
    // Declared first because the navigator is constructed with this window as its parent. The
    // window is also destroyed last of the members and takes the navigator with it.
    QWidget window;
    Navigator* navigator = new Navigator(&window);
    QWidget* home = new QWidget;
    // Written by the coroutine started in the constructor, through a pointer into this object, so
    // a PushedPage has to stay at one address while its page is open.
    bool closed = false;

    // Shows the home screen first, then pushes the settings page over it without blocking. On
    // return the page is already on the navigator, and `closed` turns true once the awaited call
    // has finished.
    explicit PushedPage(ProviderContainer& c) {
        home->setObjectName("home");
        navigator->addWidget(home);
        window.resize(900, 700);
        // The navigator is in no layout, so it has to be given the window's size by hand here and
        // again after any later resize of the window.
        navigator->resize(window.size());
        window.show();
        // Everything the coroutine needs is passed as an argument, not captured. Arguments are
        // kept in the coroutine's frame, while captures would live in the temporary lambda object,
        // which is gone after this statement although the coroutine is still suspended.
        [](ProviderContainer& c, QWidget* context, bool* done) -> QCoro::Task<> {
            co_await openSettingsPage(c, context);
            *done = true;
        }(c, home, &closed);
    }
    // Looks at the top screen on each call, so it gives null once the page has been popped and the
    // plain home widget is current again.
    SettingsWorkspaceView* page() { return qobject_cast<SettingsWorkspaceView*>(navigator->currentWidget()); }
};

/// The page as the workspace plugin builds it, in a window of its own.
struct SlotPage {
    QWidget window;
    QWidget* view = nullptr;
    // The view is built with the window as parent but without a layout, so both are sized
    // separately. The container must already hold the state a test wants to see at opening,
    // because the page is built here.
    explicit SlotPage(ProviderContainer& c, QSize size = {900, 700}) {
        window.resize(size);
        // The window is given the container's own haptics object, the same one on which tests set
        // a recorder to observe feedback.
        Haptics::attach(&window, &c.read(hapticsProvider));
        view = SettingsWorkspacePlugin().build(c, &window);
        view->resize(size);
        window.show();
    }
};

/// While alive, the application's style asks for pictures on standard dialog buttons, as the
/// desktops' themes do (the offscreen platform's does not).
class DesktopButtonIcons {
public:
    // Keeps the name of the current style, not a pointer to it, because QApplication::setStyle
    // deletes the style it replaces. The proxy gets a fresh instance of that style as its base and
    // owns it.
    DesktopButtonIcons() : m_previous(QApplication::style()->name()) {
        QApplication::setStyle(new Style(QStyleFactory::create(m_previous)));
    }
    // Creates the earlier style anew from its name. Setting it deletes the proxy and its base, so
    // later tests no longer see the changed hint.
    ~DesktopButtonIcons() { QApplication::setStyle(QStyleFactory::create(m_previous)); }

private:
    class Style : public QProxyStyle {
    public:
        using QProxyStyle::QProxyStyle;
        // Answers a single hint itself and passes the rest to the base style, so sizes, colours
        // and behaviour stay those of the style the tests otherwise run under.
        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* returned) const override {
            if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
            return QProxyStyle::styleHint(hint, option, widget, returned);
        }
    };
    QString m_previous;
};

} // namespace

// Qt Test runs each private slot as a test. A slot named with the suffix _data fills the table for
// the slot of the same name, which then runs once per row, and QFETCH reads the row's columns by
// name.
class TstSettingsPage : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and before each data row. The palette belongs to the application and
    // outlives a test's container, so without this reset a dark row could colour the one after it.
    void init() { QApplication::setPalette(QPalette()); }

    void onlyThePushedPageHasBack() {
        TestContainer c;
        setLanguage(*c, "zh");
        SlotPage slot(*c);
        QVERIFY(qobject_cast<SettingsWorkspaceView*>(slot.view));

        // Uses findChild directly because null is the expected answer here.
        QVERIFY(!slot.view->findChild<QWidget*>("settings_page_back_btn"));
        QCOMPARE(text(*slot.view, "settings_page_title"), QStringLiteral("设置"));
        QCOMPARE(text(*slot.view, "settings_page_subtitle"),
                 QStringLiteral("系统配置 · 个性化定制 · 扩展能力"));
        // Escape in the workspace slot leaves the page where it is.
        QTest::keyClick(slot.view, Qt::Key_Escape);
        // The view has no navigator to be popped from, so the key must simply have no visible
        // effect.
        QVERIFY(slot.view->isVisible());
    }

    void backAndEscapeCloseThePushedPage_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("back button") << false;
        QTest::newRow("escape") << true;
    }
    // Both ways out have to end in the same state: the coroutine has finished, one screen is left
    // on the navigator, and it is the home screen.
    void backAndEscapeCloseThePushedPage() {
        QFETCH(bool, escape);
        TestContainer c;
        setLanguage(*c, "zh");
        PushedPage p(*c);
        // Compared without waiting, so the page has to be on the navigator before the opening
        // coroutine first suspends.
        QCOMPARE(p.navigator->count(), 2);
        QVERIFY(p.page());
        QCOMPARE(p.page()->objectName(), QStringLiteral("settings_page"));
        auto* back = child<QToolButton>(*p.page(), "settings_page_back_btn");
        QCOMPARE(back->toolTip(), QStringLiteral("返回"));
        QVERIFY(!p.closed);
        if (escape) {
            // The key goes where the keyboard is (the page took it when pushed) and reaches the page.
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus && p.page()->isAncestorOf(focus) ? focus : p.page(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(back, Qt::LeftButton);
        }
        // Polled, since the coroutine may need turns of the event loop before it resumes and sets
        // the flag. The two comparisons after it rely on the pop being complete by then.
        QTRY_VERIFY(p.closed);
        QCOMPARE(p.navigator->count(), 1);
        QCOMPARE(p.navigator->currentWidget(), p.home);
    }

    // The first five columns are the state put in, the other six what the card must show for it.
    // The card has three main cases: signed out, signed in with a passcode, and signed in without
    // one.
    void accountCard_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("passcode");
        // A QVariant, so that a row can tell "no address stored" (an invalid variant) from "an
        // empty address stored" (a valid variant holding an empty string). Both must give the
        // avatar "U" and an empty name.
        QTest::addColumn<QVariant>("email");
        QTest::addColumn<QDateTime>("lastSynced");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("e2ee");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("action");
        const QString pitchZh = QStringLiteral(
            "登录 KalmoVessa ID 即可开启零知识端到端加密云备份，随时随地在手机与电脑间无缝同步任务与笔记。");
        const QString hintZh = QStringLiteral("端到端加密保护生效中，点击可管理口令或立即同步。");
        QTest::newRow("signed out zh") << false << false << QVariant() << QDateTime() << "zh"
                                       << ""
                                       << "未登录 · 本地存储模式"
                                       << "未开启多端同步" << false << pitchZh << "立即登录 / 注册";
        QTest::newRow("signed out en")
            << false << false << QVariant() << QDateTime() << "en"
            << ""
            << "Guest · Local Only"
            << "Sync Inactive" << false
            << "Sign in to KalmoVessa ID to enable zero-knowledge cloud sync across devices."
            << "Sign In / Register";
        QTest::newRow("empty address") << true << true << QVariant(QString()) << QDateTime() << "zh"
                                       << "U"
                                       << ""
                                       << "云同步已连接" << true << hintZh << "同步设置 & 管理";
        QTest::newRow("no address stored")
            << true << true << QVariant() << QDateTime() << "en"
            << "U"
            << ""
            << "Connected" << true << "E2EE active. Tap to sync now or manage security."
            << "Sync & Settings";
        QTest::newRow("never synced") << true << true << QVariant(QString("bob@x.org")) << QDateTime() << "zh"
                                      << "B"
                                      << "bob@x.org"
                                      << "云同步已连接" << true << hintZh << "同步设置 & 管理";
        // The time is cut to the minute, not rounded: 09:05:33.870 must read 09:05, where rounding
        // would give 09:06. The avatar is the address's first letter in upper case, "z" to "Z".
        QTest::newRow("synced, seconds cut") << true << true << QVariant(QString("zoë@x.org"))
                                             << QDateTime(QDate(2026, 11, 12), QTime(9, 5, 33, 870)) << "en"
                                             << "Z"
                                             << "zoë@x.org"
                                             << "Connected" << true << "Last Synced: 2026-11-12 09:05"
                                             << "Sync & Settings";
        // The last second of a day must stay on that day. 23:59:59 reads 23:59, where rounding up
        // would show midnight of the 13th.
        QTest::newRow("synced zh") << true << true << QVariant(QString("ann@x.org"))
                                   << QDateTime(QDate(2026, 11, 12), QTime(23, 59, 59)) << "zh"
                                   << "A"
                                   << "ann@x.org"
                                   << "云同步已连接" << true << "上次同步: 2026-11-12 23:59"
                                   << "同步设置 & 管理";
        // Signed in without a passcode nothing syncs: the card says that, whenever it last synced.
        QTest::newRow("no passcode zh") << true << false << QVariant(QString("ann@x.org"))
                                        << QDateTime(QDate(2026, 11, 12), QTime(23, 59, 59)) << "zh"
                                        << "A"
                                        << "ann@x.org"
                                        << "未开启多端同步" << false << "需要设置加密口令"
                                        << "同步设置 & 管理";
        // With no sync time at all the message is still the passcode one. Together with the row
        // above, which has a time, this shows that the missing passcode takes precedence over the
        // time.
        QTest::newRow("no passcode en")
            << true << false << QVariant(QString("bob@x.org")) << QDateTime() << "en"
            << "B"
            << "bob@x.org"
            << "Sync Inactive" << false << "Passcode needed"
            << "Sync & Settings";
    }
    void accountCard() {
        QFETCH(bool, signedIn);
        QFETCH(bool, passcode);
        QFETCH(QVariant, email);
        QFETCH(QDateTime, lastSynced);
        QFETCH(QString, language);
        QFETCH(QString, avatar);
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(bool, e2ee);
        QFETCH(QString, message);
        QFETCH(QString, action);
        TestContainer c;
        SyncState s;
        s.isLoggedIn = signedIn;
        s.hasPasscode = passcode;
        // The optional fields are assigned only for valid input, so the rows without an address or
        // a time leave them unset instead of storing an empty value.
        if (email.isValid()) s.email = email.toString();
        if (lastSynced.isValid()) s.lastSynced = lastSynced;
        useStandIn(*c, s);
        setLanguage(*c, qPrintable(language));
        SlotPage slot(*c);
        QWidget& v = *slot.view;
        QCOMPARE(text(v, "settings_account_avatar"), avatar);
        // The avatar label holds either a picture or a letter. Signed out it has a pixmap and no
        // text; signed in the pixmap is null and the initial is shown.
        QCOMPARE(child<QLabel>(v, "settings_account_avatar")->pixmap().isNull(), signedIn);
        auto* dot = child<QWidget>(v, "settings_account_status_dot");
        // isVisibleTo asks whether the dot would show if the view were shown, so the answer
        // depends on the page's own hiding and not on the state of the window.
        QCOMPARE(dot->isVisibleTo(&v), signedIn);
        // Green while data sync can run, grey while the passcode is missing.
        if (signedIn)
            QCOMPARE(dot->grab().toImage().pixelColor(dot->width() / 2, dot->height() / 2),
                     passcode ? QColor(0x22, 0xC5, 0x5E) : QColor(0x8E, 0x8E, 0x93));
        QCOMPARE(text(v, "settings_account_name"), name);
        QCOMPARE(text(v, "settings_account_badge_status"), status);
        QCOMPARE(child<QWidget>(v, "settings_account_badge_e2ee_box")->isVisibleTo(&v), e2ee);
        if (e2ee) QCOMPARE(text(v, "settings_account_badge_e2ee"), QStringLiteral("AES-256 E2EE"));
        QCOMPARE(text(v, "settings_account_message"), message);
        QCOMPARE(text(v, "settings_account_action"), action);
    }

    // Moves one open page through three states: signed out, signed in without a passcode, and
    // signed in with one. The labels are compared straight after each change, so the page must
    // have updated by the time `set` returns.
    void accountCardFollowsTheSyncState() {
        TestContainer c;
        StandInSync* sync = useStandIn(*c, SyncState{});
        setLanguage(*c, "zh");
        SlotPage slot(*c);
        QCOMPARE(text(*slot.view, "settings_account_name"), QStringLiteral("未登录 · 本地存储模式"));
        SyncState in;
        in.isLoggedIn = true;
        in.email = QStringLiteral("eve@x.org");
        // The passcode flag is still false in this state, which is why the card asks for a
        // passcode although an address is known.
        sync->set(in);
        QCOMPARE(text(*slot.view, "settings_account_avatar"), QStringLiteral("E"));
        QCOMPARE(text(*slot.view, "settings_account_name"), QStringLiteral("eve@x.org"));
        QCOMPARE(text(*slot.view, "settings_account_message"), QStringLiteral("需要设置加密口令"));
        // A tap asks for the passcode: the account dialog opens on its passcode page.
        QTest::mouseClick(child<QAbstractButton>(*slot.view, "settings_account_card"), Qt::LeftButton);
        // A dialog that did not open and one of another type both end as null here, so a single
        // check covers them.
        auto* dialog = qobject_cast<SyncSettingsDialog*>(waitForDialog(&slot.window, "sync_settings_dialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->currentPage(), SyncSettingsDialog::Page::passcode);
        closeDialogs(&slot.window);
        // Only the passcode changes. No sync time is set, so the message falls back to the general
        // encryption hint instead of a "last synced" line.
        in.hasPasscode = true;
        sync->set(in);
        QCOMPARE(text(*slot.view, "settings_account_badge_status"), QStringLiteral("云同步已连接"));
        QCOMPARE(text(*slot.view, "settings_account_message"),
                 QStringLiteral("端到端加密保护生效中，点击可管理口令或立即同步。"));
    }

    // The chip says "connected" only while every sync went through, like the sidebar tile: a
    // failed kind or a send that waits too long turns it to the orange not-synced line.
    void accountChipSaysWhenSyncHasNotGoneThrough_data() {
        // Chooses between two causes of the same warning: true marks one kind of data as failed,
        // false marks a send as overdue. Either alone has to be enough.
        QTest::addColumn<bool>("kindFailed");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("notSynced");
        QTest::addColumn<QString>("connected");
        QTest::newRow("kind failed, zh") << true << "zh"
                                         << "同步未完成，稍后自动重试"
                                         << "云同步已连接";
        QTest::newRow("kind failed, en") << true << "en"
                                         << "Not synced yet, retrying"
                                         << "Connected";
        QTest::newRow("send overdue, zh") << false << "zh"
                                          << "同步未完成，稍后自动重试"
                                          << "云同步已连接";
    }
    // Goes from connected to not synced and back on one open page. The local state is changed and
    // handed over whole each time, so fields that are not touched, such as the address, stay as
    // they were.
    void accountChipSaysWhenSyncHasNotGoneThrough() {
        QFETCH(bool, kindFailed);
        QFETCH(QString, language);
        QFETCH(QString, notSynced);
        QFETCH(QString, connected);
        TestContainer c;
        SyncState s;
        s.isLoggedIn = s.hasPasscode = true;
        s.email = QStringLiteral("eve@x.org");
        StandInSync* sync = useStandIn(*c, s);
        setLanguage(*c, qPrintable(language));
        SlotPage slot(*c);
        QCOMPARE(text(*slot.view, "settings_account_badge_status"), connected);
        if (kindFailed) {
            // The failure has its own text, but the chip must equal the general line from the
            // table exactly, so that text must not appear in it.
            s.failedKinds.insert(QStringLiteral("todos"), QStringLiteral("待办上传失败 (500)"));
            s.lastFailure = QStringLiteral("部分插件同步受阻: 待办上传失败 (500)");
        } else {
            s.sendOverdue = true;
        }
        sync->set(s);
        QCOMPARE(text(*slot.view, "settings_account_badge_status"), notSynced);
        // In the orange of the dot beside the avatar.
        auto* chip = child<QLabel>(*slot.view, "settings_account_badge_status");
        // Matches the colour up to its last comma and leaves the alpha open. 245, 138, 7 is the
        // same orange as 0xF5, 0x8A, 0x07, which the dot is compared with below.
        QVERIFY2(chip->styleSheet().contains(QStringLiteral("rgba(245, 138, 7,")),
                 qPrintable(chip->styleSheet()));
        auto* dot = child<QWidget>(*slot.view, "settings_account_status_dot");
        QCOMPARE(dot->grab().toImage().pixelColor(dot->width() / 2, dot->height() / 2),
                 QColor(0xF5, 0x8A, 0x07));
        // A sync that has not gone through does not take the encryption badge away; that badge
        // depends on being signed in with a passcode.
        QVERIFY(child<QWidget>(*slot.view, "settings_account_badge_e2ee_box")->isVisibleTo(slot.view));
        // Once a sync goes through again it says connected again.
        s.failedKinds.clear();
        // Both causes and the failure text are cleared, since the warning would stay if either
        // cause were left set.
        s.lastFailure.reset();
        s.sendOverdue = false;
        sync->set(s);
        QCOMPARE(text(*slot.view, "settings_account_badge_status"), connected);
    }

    // "on" and "title" describe the page at opening, "stores" the theme name a single click must
    // write.
    void themeSwitch_data() {
        QTest::addColumn<QString>("stored"); // "" = the automatic theme
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("stores");
        QTest::newRow("light") << "light" << 12 << "zh" << false << "浅色模式"
                               << "dark";
        QTest::newRow("dark") << "dark" << 12 << "en" << true << "Dark mode"
                              << "light";
        // Matrix counts as a dark look: the switch is on, the title says dark mode, and a click
        // stores "light". The next click would store "dark", so the switch does not lead back to
        // matrix.
        QTest::newRow("matrix zh") << "matrix" << 12 << "zh" << true << "深色模式"
                                   << "light";
        QTest::newRow("matrix en") << "matrix" << 12 << "en" << true << "Dark mode"
                                   << "light";
        // Without a stored theme the clock decides: noon gives light and 22:00 gives dark. A click
        // then stores the opposite of what is showing, which also ends the automatic mode.
        QTest::newRow("auto by day") << "" << 12 << "en" << false << "Light mode"
                                     << "dark";
        QTest::newRow("auto by night") << "" << 22 << "zh" << true << "深色模式"
                                       << "light";
    }
    // Checks the switch before and after one click in the places that must agree: the widget, its
    // title, its accessible state, the stored preference and the theme provider.
    void themeSwitch() {
        QFETCH(QString, stored);
        QFETCH(int, hour);
        QFETCH(QString, language);
        QFETCH(bool, on);
        QFETCH(QString, title);
        QFETCH(QString, stores);
        TestContainer c;
        // The clock is fixed before the page reads the theme; otherwise the automatic rows would
        // depend on the hour at which the tests run.
        c->read(clockProvider).setFixed(QDateTime(QDate(2026, 11, 12), QTime(hour, 0)));
        // Writing nothing leaves the key absent, and that absence is what selects the automatic
        // theme.
        if (!stored.isEmpty()) c.prefs->setString(ThemeNotifier::kPrefKey, stored);
        setLanguage(*c, qPrintable(language));
        SlotPage slot(*c);
        ToggleSwitch* sw = toggle(*slot.view, "settings_row_theme");
        QCOMPARE(sw->isChecked(), on);
        QCOMPARE(text(*slot.view, "settings_row_theme_title"), title);
        // The switch is named by what it turns on, dark mode, whatever look is in use; its state
        // says whether it is on.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(sw);
        QCOMPARE(a->text(QAccessible::Name), AppStrings(language == "zh").generalThemeDark());
        QCOMPARE(bool(a->state().checked), on);
        int clicks = 0;
        // Counts only feedback of the selection kind. The recorder refers to a local variable that
        // is destroyed before the container, so it is taken off again right after the click.
        c->read(hapticsProvider).setRecorder([&](Haptics::Kind k) { clicks += k == Haptics::Kind::selection; });
        QTest::mouseClick(sw, Qt::LeftButton);
        c->read(hapticsProvider).setRecorder({});
        QCOMPARE(clicks, 1);
        // Comparing with an optional also tells an absent key from a stored value, so a click that
        // stored nothing would not match.
        QCOMPARE(c.prefs->getString(ThemeNotifier::kPrefKey), std::optional<QString>(stores));
        QVERIFY(!c->read(themeProvider).isAuto());
        QCOMPARE(c->read(themeProvider).state(), stores);
        // The page follows at once: the switch and its title show the new theme.
        QCOMPARE(sw->isChecked(), !on);
        QCOMPARE(bool(a->state().checked), !on);
        QCOMPARE(a->text(QAccessible::Name), AppStrings(language == "zh").generalThemeDark());
        QCOMPARE(text(*slot.view, "settings_row_theme_title"),
                 stores == "dark" ? AppStrings(language == "zh").generalThemeDark()
                                  : AppStrings(language == "zh").generalThemeLight());
    }

    // "initially" is the value in force while nothing is stored. The workspace switcher starts on
    // and the other three start off, so both directions of a flip are covered.
    void switchesStoreAndReadBackAfterARestart_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("initially");
        QTest::newRow("AI todo management")
            << "settings_row_perm_todo" << AIPermissionsNotifier::kTodoKey << false;
        QTest::newRow("AI markdown drafts")
            << "settings_row_perm_markdown" << AIPermissionsNotifier::kMarkdownKey << false;
        QTest::newRow("workspace switcher")
            << "settings_row_capsule" << GeneralSettingsNotifier::kShowWorkspaceCapsuleKey << true;
        QTest::newRow("mobile immersive")
            << "settings_row_immersive" << GeneralSettingsNotifier::kMobileImmersiveKey << false;
    }
    // Flips a switch in one container and reads it back in a second one that shares only the
    // preferences file. For the workspace switcher: shown on, feedback while still on, then false
    // stored, and off after the restart.
    void switchesStoreAndReadBackAfterARestart() {
        QFETCH(QString, row);
        QFETCH(QString, key);
        QFETCH(bool, initially);
        // Declared outside the inner block so that the directory, which is deleted with this
        // object, outlives both containers.
        QTemporaryDir dir;
        const QString prefsFile = dir.filePath("prefs.json");
        {
            // The inner block ends this container and its page before the second is made, so the
            // second has nothing but the file to learn the value from.
            TestContainer c(prefsFile);
            SlotPage slot(*c);
            ToggleSwitch* sw = toggle(*slot.view, row);
            QCOMPARE(sw->isChecked(), initially);
            // The feedback comes first, then the holder publishes and stores.
            std::optional<bool> storedAtFeedback;
            // Captures what is stored at the moment of the feedback. Nothing has been written
            // under the key yet, so the default stands in for it. The outer optional stays empty
            // if no selection feedback comes, which fails the comparison below.
            c->read(hapticsProvider).setRecorder([&](Haptics::Kind k) {
                if (k == Haptics::Kind::selection)
                    storedAtFeedback = c.prefs->getBool(key).value_or(initially);
            });
            // By the keyboard, as a person moving with Tab does: Space toggles the focused switch.
            slot.window.activateWindow();
            sw->setFocus();
            QTest::keyClick(sw, Qt::Key_Space);
            c->read(hapticsProvider).setRecorder({});
            QCOMPARE(storedAtFeedback, std::optional<bool>(initially));
            QCOMPARE(c.prefs->getBool(key), std::optional<bool>(!initially));
            QCOMPARE(sw->isChecked(), !initially);
            // The page followed the change without losing the keyboard's place.
            QVERIFY(sw->hasFocus() || !slot.window.isActiveWindow());
            // Writes the preferences out to the file now, before the second container opens it.
            c.prefs->flush();
        }
        TestContainer again(prefsFile);
        SlotPage slot(*again);
        QCOMPARE(toggle(*slot.view, row)->isChecked(), !initially);
    }

    // Opening the page tells a reader of no switch being checked: the switches take their stored
    // states while the page is built. A switch the person flips is heard once.
    void openingThePageTellsNoSwitchChecked_data() {
        // The two rows cover both ways the page is built. Each flipped switch is one that starts
        // on, so its flip ends in the unchecked state.
        QTest::addColumn<bool>("pushed");
        QTest::addColumn<QString>("flipped");
        QTest::newRow("pushed over a screen, by keys")
            << true << "settings_row_capsule";
        QTest::newRow("the workspace channel's page")
            << false << "settings_row_perm_todo";
    }
    // Listens from before the page exists, requires silence about checked states during the build,
    // then flips one switch and requires exactly one report from it.
    void openingThePageTellsNoSwitchChecked() {
        QFETCH(bool, pushed);
        QFETCH(QString, flipped);
        TestContainer c;
        setLanguage(*c, "zh");
        c.prefs->setString(ThemeNotifier::kPrefKey, QStringLiteral("dark"));
        waitForTask(c->read(aiPermissionsProvider).setTodoManagementPermission(true));
        QVERIFY(c->read(generalSettingsProvider).state().showWorkspaceCapsule);
        test::AccessibilityEvents heard;
        // Reduces the recorded events to the names of objects whose checked or selected bit
        // changed. Events without an object are left out, since there is no name to report.
        const auto checkedChanges = [&] {
            QStringList out;
            for (const auto& e : heard.of(QAccessible::StateChanged))
                if ((e.changed.checked || e.changed.selected) && e.object) out << e.object->objectName();
            return out;
        };
        // Just one of the two is built, but whichever it is has to live beyond the branch that
        // makes it, so both are held here by pointers.
        std::unique_ptr<PushedPage> page;
        std::unique_ptr<SlotPage> slot;
        QWidget* view = nullptr;
        if (pushed) {
            page = std::make_unique<PushedPage>(*c);
            QTRY_VERIFY(page->page() && page->page()->isVisible());
            view = page->page();
        } else {
            slot = std::make_unique<SlotPage>(*c);
            view = slot->view;
        }
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        // Delivers events still queued from showing the window, so that a late report would be in
        // the list before it is checked for being empty.
        QCoreApplication::processEvents();
        QVERIFY2(checkedChanges().isEmpty(), qPrintable(checkedChanges().join(", ")));
        // Shows that the switches did take their stored states; otherwise a page that ignored them
        // would pass the silence check too.
        for (const char* on : {"settings_row_theme", "settings_row_perm_todo", "settings_row_capsule"})
            QVERIFY(QAccessible::queryAccessibleInterface(toggle(*view, on))->state().checked);

        ToggleSwitch* sw = toggle(*view, flipped);
        view->window()->activateWindow();
        sw->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(sw->hasFocus());
        QTest::keyClick(sw, Qt::Key_Space);
        QCoreApplication::processEvents();
        // Compares the whole list, so a second report from the same switch or one from any other
        // switch fails as well.
        QCOMPARE(checkedChanges(), QStringList{sw->objectName()});
        QVERIFY(!QAccessible::queryAccessibleInterface(sw)->state().checked);
    }

    // A model saved from the row's dialog by keys: back on the row, a reader hears it with the
    // model just saved, and nothing told of the row from then on still names the one before.
    void theSavedModelIsHeardOnItsRow_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("row");
        QTest::newRow("zh") << "zh" << QStringLiteral("模型助手");
        QTest::newRow("en") << "en" << QStringLiteral("Model Assistant");
    }
    // Changes the provider in the dialog by keys alone, then checks every event recorded for the
    // row that opened it. Each must carry the row's title together with the new provider and
    // model.
    void theSavedModelIsHeardOnItsRow() {
        QFETCH(QString, language);
        QFETCH(QString, row);
        TestContainer c;
        setLanguage(*c, qPrintable(language));
        useStandIn(*c, SyncState{});
        PushedPage p(*c);
        EnterPressesButtons enter;
        qApp->installEventFilter(&enter);
        // Taken off by a guard because a failed check returns from the function early. The guard
        // is declared after the filter object and so runs before that object is destroyed.
        const auto removeFilter = qScopeGuard([&] { qApp->removeEventFilter(&enter); });
        QVERIFY(QTest::qWaitForWindowActive(&p.window));
        auto* opener = child<QWidget>(*p.page(), "settings_row_ai_model");
        // A copy of the name, since the provider's state is replaced when the dialog saves and the
        // old name is needed for comparison afterwards.
        const QString before = c->read(aiConfigProvider).state().providerName;
        QVERIFY2(opener->accessibleDescription().startsWith(before), qPrintable(opener->accessibleDescription()));
        opener->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(opener->hasFocus());
        QTest::keyClick(opener, Qt::Key_Return);
        QDialog* d = waitForDialog(&p.window, "ai_settings_dialog");
        QVERIFY(d);
        auto* preset = child<QAbstractButton>(*d, "settings_preset_ollama");
        preset->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(preset->hasFocus());
        QTest::keyClick(preset, Qt::Key_Space);
        // Recording starts only after the preset is chosen. Earlier events about the row, such as
        // its focus before the dialog opened, rightly carried the old model and must not be in the
        // list.
        AccessibilityEvents heard;
        auto* save = child<QAbstractButton>(*d, "settings_save_btn");
        save->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(save->hasFocus());
        QTest::keyClick(save, Qt::Key_Space);
        // The dialog has closed and returned the keyboard to the row it was opened from; the row
        // is not focused by the test itself.
        QTRY_VERIFY(opener->hasFocus());
        QCoreApplication::processEvents();
        const AIConfig& saved = c->read(aiConfigProvider).state();
        QVERIFY(saved.providerName != before);
        // Builds the row's description in the form the page uses, provider and model joined by a
        // dot, as in "DeepSeek · deepseek-chat".
        const QString now = saved.providerName + QStringLiteral(" · ") + saved.modelName;
        QStringList told;
        for (const auto& e : heard.events())
            if (e.object == opener) told << e.name + QStringLiteral(" | ") + e.description;
        // Needed because the loop below would pass without checking anything if no event had been
        // recorded.
        QVERIFY(!told.isEmpty());
        for (const QString& t : told) QCOMPARE(t, row + QStringLiteral(" | ") + now);
        // The return to the row must be announced once; a second focus event would make a reader
        // say it twice.
        QCOMPARE(heard.of(QAccessible::Focus, opener).size(), 1);
    }

    void switchesFollowChangesMadeElsewhere() {
        TestContainer c;
        SlotPage slot(*c);
        waitForTask(c->read(aiPermissionsProvider).setMarkdownCreationPermission(true));
        QVERIFY(toggle(*slot.view, "settings_row_perm_markdown")->isChecked());
        QVERIFY(!toggle(*slot.view, "settings_row_perm_todo")->isChecked());
        // The continuation discards the call's bool result, leaving a task without a value to wait
        // for.
        waitForTask(c->read(generalSettingsProvider).setShowWorkspaceCapsule(false).then([](bool) {}));
        QVERIFY(!toggle(*slot.view, "settings_row_capsule")->isChecked());
        // A click on the row beside the switch toggles it as well.
        auto* row = child<QAbstractButton>(*slot.view, "settings_row_capsule");
        // The point is in the row's own coordinates, its middle. The switch was just turned off
        // from outside, so this click has to store true.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        QCOMPARE(c.prefs->getBool(GeneralSettingsNotifier::kShowWorkspaceCapsuleKey),
                 std::optional<bool>(true));
    }

    // The second channel in the list decides the text. With fewer than two entries it is the notes
    // text, for the markdown workspace it is the vault text, and for anything else the raw id is
    // shown.
    void channelSubtitle_data() {
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("none zh") << QStringList{} << true << "当前挂载: Markdown 笔记";
        QTest::newRow("one en") << QStringList{"core.system_list"} << false << "Mounted: Markdown Notes";
        QTest::newRow("markdown zh") << QStringList{"core.system_list", "core.markdown_workspace",
                                                    "core.dashboard"}
                                     << true << "当前挂载: Markdown 知识库 (可热替换为阅读器)";
        QTest::newRow("markdown en") << QStringList{"core.system_list", "core.markdown_workspace",
                                                    "core.dashboard"}
                                     << false << "Mounted: Markdown Vault";
        // An id the page has no name for is printed as it stands, and the two rows for it expect
        // the same line in Chinese and in English.
        QTest::newRow("another id zh")
            << QStringList{"core.system_list", "community.reader", "core.dashboard"} << true
            << "当前挂载: community.reader";
        QTest::newRow("another id en")
            << QStringList{"core.system_list", "community.reader"} << false << "当前挂载: community.reader";
        // The markdown workspace is present but in third place, so it does not count; the chat
        // workspace in second place is named instead.
        QTest::newRow("markdown only as third")
            << QStringList{"core.dashboard", "core.ai_chat_workspace", "core.markdown_workspace"} << false
            << "当前挂载: core.ai_chat_workspace";
    }
    void channelSubtitle() {
        QFETCH(QStringList, channels);
        QFETCH(bool, zh);
        QFETCH(QString, subtitle);
        // The function is static and takes everything as arguments, so neither a page nor a
        // container is needed.
        QCOMPARE(SettingsWorkspaceView::channelSubtitle(channels, AppStrings(zh)), subtitle);
    }

    void staticTexts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("about");
        QTest::addColumn<QString>("plugins");
        QTest::newRow("zh") << "zh"
                            << "当前挂载: Markdown 知识库 (可热替换为阅读器)"
                            << "Version 1.0.141 (Beta) · 本地优先的高效生产力套件"
                            << "插件管理";
        QTest::newRow("en") << "en"
                            << "Mounted: Markdown Vault"
                            << "Version 1.0.141 (Beta) · Local-first Productivity"
                            << "Manage Plugins";
    }
    // Covers the texts that come from defaults, the column's width limit, and a change of language
    // on an open page.
    void staticTexts() {
        QFETCH(QString, language);
        QFETCH(QString, channel);
        QFETCH(QString, about);
        QFETCH(QString, plugins);
        TestContainer c;
        setLanguage(*c, qPrintable(language));
        SlotPage slot(*c);
        QWidget& v = *slot.view;
        QCOMPARE(text(v, "settings_row_channel_subtitle"), channel);
        QCOMPARE(text(v, "settings_row_about_title"), QStringLiteral("KalmoVessa"));
        QCOMPARE(text(v, "settings_row_about_subtitle"), about);
        QCOMPARE(text(v, "settings_row_plugins_title"), plugins);
        // The same in both languages, because it is made of the default provider's and model's own
        // names.
        QCOMPARE(text(v, "settings_row_ai_model_subtitle"), QStringLiteral("DeepSeek · deepseek-chat"));
        // The column is centred and never wider than 800.
        slot.window.resize(1400, 800);
        // The view does not follow the window by itself and is resized too. At 1400 wide the
        // column must stop at 800; the width is polled because the layout may settle later.
        slot.view->resize(1400, 800);
        QTRY_COMPARE(child<QWidget>(v, "settings_page_column")->width(), 800);
        // The texts follow the language at once.
        setLanguage(*c, language == "zh" ? "en" : "zh");
        // The comparison uses the strings of the language just switched to: a row that began in
        // "zh" now expects English, and the other way round.
        QCOMPARE(text(v, "settings_row_plugins_title"), AppStrings(language != "zh").storeManagePlugins());
    }

    void rowsOpenTheirDialogs_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("dialog");
        // The number also tells apart two controls that open the same dialog: managing plugins
        // lands on the storefront's tab 4, managing the channel on its tab 0.
        QTest::addColumn<int>("tab"); // -1: the dialog has no tabs to check
        QTest::newRow("account card") << "settings_account_card"
                                      << "sync_settings_dialog" << -1;
        QTest::newRow("model assistant") << "settings_row_ai_model"
                                         << "ai_settings_dialog" << 0;
        QTest::newRow("custom shortcuts") << "settings_row_ai_prompts"
                                          << "ai_custom_prompts_dialog" << -1;
        QTest::newRow("manage plugins") << "settings_row_plugins"
                                        << "storefront_dialog" << 4;
        QTest::newRow("channel manage") << "settings_channel_manage_btn"
                                        << "storefront_dialog" << 0;
        QTest::newRow("general") << "settings_row_general"
                                 << "general_settings_dialog" << -1;
        QTest::newRow("font") << "settings_row_font"
                              << "font_settings_dialog" << -1;
        QTest::newRow("language") << "settings_row_language"
                                  << "language_settings_dialog" << -1;
        QTest::newRow("release notes") << "settings_row_changelog"
                                       << "changelog_dialog" << -1;
    }
    // Clicks one control on a pushed page and waits for the dialog with the expected name. The
    // click must return while the dialog is open, or the lines after it would not be reached.
    void rowsOpenTheirDialogs() {
        QFETCH(QString, control);
        QFETCH(QString, dialog);
        QFETCH(int, tab);
        TestContainer c;
        useStandIn(*c, SyncState{});
        PushedPage p(*c);
        QTest::mouseClick(child<QAbstractButton>(*p.page(), control), Qt::LeftButton);
        QDialog* d = waitForDialog(&p.window, dialog);
        QVERIFY(d);
        // The casts pick the check by dialog type. Dialogs of other types match neither and skip
        // it, so their -1 is not compared with anything.
        if (auto* ai = qobject_cast<AISettingsDialog*>(d)) QCOMPARE(ai->activeTab(), tab);
        if (auto* store = qobject_cast<StorefrontDialog*>(d)) QCOMPARE(store->currentTab(), tab);
        // The page does not wait for the dialog: it stays open and usable beneath it.
        QCOMPARE(p.navigator->count(), 2);
        QVERIFY(!p.closed);
        closeDialogs(&p.window);
    }

    void dialogsOpenOnTheirFirstField_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("close"); // the title row's ×, which must not have the keyboard
        QTest::newRow("general") << "settings_row_general"
                                 << "general_settings_dialog"
                                 << "general_settings_close_icon";
        QTest::newRow("model assistant") << "settings_row_ai_model"
                                         << "ai_settings_dialog"
                                         << "ai_settings_close";
        QTest::newRow("custom shortcuts") << "settings_row_ai_prompts"
                                          << "ai_custom_prompts_dialog"
                                          << "ai_custom_prompts_close";
    }
    // Opens each dialog by keyboard and checks where the focus lands, in three ways: the focused
    // widget, the accessibility event sent for it, and the window's keyboard focus mark.
    void dialogsOpenOnTheirFirstField() {
        QFETCH(QString, row);
        QFETCH(QString, dialog);
        QFETCH(QString, close);
        TestContainer c;
        setLanguage(*c, "zh");
        useStandIn(*c, SyncState{});
        PushedPage p(*c);
        EnterPressesButtons enter;
        qApp->installEventFilter(&enter);
        QVERIFY(QTest::qWaitForWindowActive(&p.window));
        // Created before the dialog is opened, so that even a brief stop of the focus on the close
        // button would be on record for the check further down.
        AccessibilityEvents heard;
        auto* opener = child<QWidget>(*p.page(), row);
        opener->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(opener->hasFocus());
        QTest::keyClick(opener, Qt::Key_Return);
        QDialog* d = waitForDialog(&p.window, dialog);
        QVERIFY(d);
        // There may be no focused widget for a moment while the dialog is being shown, so null is
        // tested first and the condition is polled.
        QTRY_VERIFY(QApplication::focusWidget() && d->isAncestorOf(QApplication::focusWidget()));
        QWidget* field = QApplication::focusWidget();
        // A reader hears the focus arrive on a named field of the dialog, not on its ×, and the
        // field is drawn as focused.
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == field);
        QVERIFY2(field->objectName() != close, qPrintable(field->objectName()));
        QAccessibleInterface* a = heard.lastFocusInterface();
        QVERIFY(a && a->state().focused);
        QVERIFY(!a->text(QAccessible::Name).isEmpty());
        // Qt sets this attribute on a window whose focus was changed by the keyboard, and styles
        // use it to decide whether to draw the focus mark.
        QVERIFY(d->testAttribute(Qt::WA_KeyboardFocusChange));
        // Stronger than the earlier comparison, which looks at the final place only: the close
        // button must not have had the focus at any time since recording began.
        QVERIFY(heard.of(QAccessible::Focus, child<QWidget>(*d, close)).isEmpty());
        qApp->removeEventFilter(&enter);
        closeDialogs(&p.window);
    }

    // Opens the about box from its row and checks its title, text, frame and lack of pictures,
    // then that it is deleted after being accepted.
    void aboutRowShowsTheStandardAboutBox() {
        TestContainer c;
        // The desktops' style puts a stock picture on every standard button; the box has none.
        DesktopButtonIcons desktop;
        PushedPage p(*c);
        p.window.setWindowTitle(QStringLiteral("岚栖 (KalmoVessa)"));
        // A box that runs its own event loop (a window of its own) is closed, so the click returns.
        QTimer::singleShot(0, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && !(box->windowFlags() & Qt::FramelessWindowHint)) box->reject();
        });
        QTest::mouseClick(child<QAbstractButton>(*p.page(), "settings_row_about"), Qt::LeftButton);
        QMessageBox* box = nullptr;
        // The assignment sits inside the polled condition, so the pointer is taken on the try that
        // succeeds and is valid for the checks below.
        QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())));
        QCOMPARE(box->windowTitle(), QStringLiteral("岚栖 (KalmoVessa)"));
        QVERIFY(box->text().startsWith(QStringLiteral("岚栖 (KalmoVessa)")));
        QVERIFY(box->text().contains(QStringLiteral("Version 1.0.141 (Beta)")));
        // Shown like the other dialogs, inside the window.
        QVERIFY(box->windowFlags() & Qt::FramelessWindowHint);
        // Text alone: no picture beside it, none on its button.
        QVERIFY(box->iconPixmap().isNull());
        QCOMPARE(box->buttons().size(), 1);
        QVERIFY(box->buttons().first()->icon().isNull());
        // A QPointer turns null when its object is deleted. This lets the test see that an
        // accepted box is destroyed and not merely hidden.
        QPointer<QMessageBox> alive = box;
        box->accept();
        QTRY_VERIFY(!alive);
    }

    // Walks the focus round the page with Tab until it is back at the start, collecting names,
    // then opens a dialog from a focused row with Enter.
    void everyControlIsReachableByTabAndEnterPresses() {
        TestContainer c;
        useStandIn(*c, SyncState{});
        PushedPage p(*c);
        EnterPressesButtons enter;
        qApp->installEventFilter(&enter);
        QVERIFY(QTest::qWaitForWindowActive(&p.window));
        auto* back = child<QWidget>(*p.page(), "settings_page_back_btn");
        // The walk starts here and also ends here, so the back button must hold the focus as soon
        // as the page is open.
        QTRY_VERIFY(back->hasFocus());
        auto* scroll = child<QScrollArea>(*p.page(), "settings_page_scroll");
        QSet<QString> reached;
        // The bound leaves ample room for the 16 expected controls and ends the loop even if Tab
        // does not lead back to the start.
        for (int i = 0; i < 40; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            reached.insert(focus->objectName());
            // The column scrolls to show the control the keyboard reached.
            if (focus->objectName() == "settings_row_about")
                QVERIFY(scroll->verticalScrollBar()->value() > 0);
            // Sent to the widget that has the focus at this step, as a real key press would be.
            // When the next one is the back button again, the circle is complete.
            QTest::keyClick(focus, Qt::Key_Tab);
            if (QApplication::focusWidget() == back) break;
        }
        // Rows with a switch are listed by the switch, which is what takes the keyboard there. The
        // names are looked up in a set, so their order is not checked and additional stops are
        // allowed.
        const QStringList expected{"settings_page_back_btn",
                                   "settings_account_card",
                                   "settings_row_ai_model",
                                   "settings_row_ai_prompts",
                                   "settings_row_perm_todo_switch",
                                   "settings_row_perm_markdown_switch",
                                   "settings_row_plugins",
                                   "settings_channel_manage_btn",
                                   "settings_row_theme_switch",
                                   "settings_row_general",
                                   "settings_row_font",
                                   "settings_row_language",
                                   "settings_row_capsule_switch",
                                   "settings_row_immersive_switch",
                                   "settings_row_changelog",
                                   "settings_row_about"};
        for (const QString& key : expected)
            QVERIFY2(reached.contains(key), qPrintable(key));
        // Enter presses the focused row; the dialog it opens takes the keyboard.
        auto* language = child<QWidget>(*p.page(), "settings_row_language");
        language->setFocus();
        QTest::keyClick(language, Qt::Key_Return);
        QVERIFY(waitForDialog(&p.window, "language_settings_dialog"));
        closeDialogs(&p.window);
        qApp->removeEventFilter(&enter);
    }

    /// With KV_SCREENSHOT_DIR set: the page signed in and signed out, Chinese and English, light,
    /// dark and matrix, saved there as PNG files.
    void screenshots() {
        // Skipped in ordinary runs. When it runs it writes 2 languages × 3 themes × 2 sign-in
        // states, 12 pictures in all.
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("screenshots are taken on request");
        for (const char* language : {"zh", "en"})
            for (const char* theme : {"light", "dark", "matrix"})
                for (bool in : {true, false}) {
                    // Works on the application and so comes before the page is built. The same
                    // theme is also stored as the preference below, so that the page's own theme
                    // switch agrees with the picture.
                    applyScreenshotTheme(theme);
                    TestContainer c;
                    c.prefs->setString(ThemeNotifier::kPrefKey, QString::fromLatin1(theme));
                    SyncState s;
                    // The passcode flag is left unset, so the signed-in pictures show the card
                    // asking for a passcode although a sync time is present.
                    s.isLoggedIn = in;
                    s.email = QStringLiteral("bob.lindqvist@example.org");
                    s.lastSynced = QDateTime(QDate(2026, 11, 12), QTime(9, 5, 33));
                    useStandIn(*c, s);
                    setLanguage(*c, language);
                    waitForTask(c->read(aiPermissionsProvider).setTodoManagementPermission(true));
                    PushedPage p(*c);
                    // Signed-in pictures are wide and signed-out ones narrow, so both widths of
                    // the page are seen without doubling the number of files. The navigator is
                    // then resized by hand to match.
                    p.window.resize(in ? 1000 : 420, 1700);
                    p.navigator->resize(p.window.size());
                    // Gives the event loop time for layout and painting to settle before the
                    // window is grabbed.
                    QTest::qWait(200);
                    // The name is put together from sign-in state, language and theme, for example
                    // settings_page_in_zh_light.png. A picture that cannot be written fails the
                    // test.
                    QVERIFY(p.window.grab().save(QStringLiteral("%1/settings_page_%2_%3_%4.png")
                                                     .arg(dir, in ? "in" : "out", language, theme)));
                }
        // Clears the application's style sheet so that the look used for the pictures does not
        // stay on after this test.
        qApp->setStyleSheet(QString());
    }
};

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstSettingsPage)
#include "tst_settings_page.moc"
