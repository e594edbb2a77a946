// The root application follows the theme, the fonts with the text scale and the language live.
#include "core/slot_manager.h"
#include "core/text_scale.h"
#include "core/theme_data.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/navigator.h"
#include "platform/scaffold_messenger.h"
#include "plugins/omni_note_widgets.h"
#include "plugins/todo_list/system_list_screen.h"
#include "plugins/todo_list/task_list_view.h"
#include "providers/font_settings_provider.h"
#include "providers/locale_provider.h"
#include "providers/storage_alerts_provider.h"
#include "providers/theme_provider.h"
#include "providers/todo_provider.h"
#include "root/kalmo_vessa_app.h"
#include "screens/font_settings_dialog.h"
#include "screens/onboarding_screen.h"
#include "slots/header_bar.h"
#include "slots/sidebar_account_header.h"
#include "tests/support/event_watch.h"
#include "tests/support/menu_ink.h"
#include "tests/support/test_env.h"
#include "widgets/action_menu.h"
#include "widgets/scaled_font.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>

using namespace kv;

namespace {
void setLocalTime(ProviderContainer& c, int h, int m) {
    c.read(clockProvider).setFixed(QDateTime(QDate(2026, 6, 1), QTime(h, m)));
}

/// The families the glyphs of `text` are drawn with in `font`.
QStringList renderedFamilies(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns())
        families << run.rawFont().familyName();
    return families;
}
} // namespace

class TstKalmoVessaAppAppearance : public QObject {
    Q_OBJECT
private slots:
    void fileFailuresSpeakThePersonsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("alert"); // a store's alert, else an error thrown by a task
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        using K = FileFailure::Kind;
        QTest::newRow("zh save") << "zh" << true << int(K::write)
                                 << "无法保存「x.md」：无法写入文件，请检查文件权限和磁盘空间";
        QTest::newRow("en save")
            << "en" << true << int(K::write)
            << "Could not save \u201Cx.md\u201D: the file could not be written; check its "
               "permissions and the free disk space";
        QTest::newRow("zh disk full") << "zh" << true << int(K::diskFull) << "无法保存「x.md」：磁盘空间不足";
        QTest::newRow("en disk full from a task")
            << "en" << false << int(K::diskFull) << "Could not save \u201Cx.md\u201D: The disk is full";
        // A save stopped by an unusable key says that nothing was saved, and why.
        QTest::newRow("zh storage key") << "zh" << true << int(K::keyUnusable)
                                        << "无法保存「x.md」：本机存储密钥 storage.key 无法使用";
        QTest::newRow("en storage key")
            << "en" << true << int(K::keyUnusable)
            << "Could not save \u201Cx.md\u201D: the storage key storage.key cannot be used";
        QTest::newRow("zh blocked") << "zh" << true << int(K::notSetAside)
                                    << "无法保存「x.md」：文件无法读取，也无法移到一旁，为保护它不再写入";
        QTest::newRow("zh not text") << "zh" << false << int(K::notText)
                                     << "无法打开「x.md」：文件不是 UTF-8 文本";
        QTest::newRow("en unreadable")
            << "en" << false << int(K::read)
            << "Could not open \u201Cx.md\u201D: the file could not be read; check its "
               "permissions";
        QTest::newRow("en write from a task")
            << "en" << false << int(K::write)
            << "Could not save \u201Cx.md\u201D: the file could not be written; "
               "check its permissions and the free disk space";
    }
    void fileFailuresSpeakThePersonsLanguage() {
        QFETCH(QString, language);
        QFETCH(bool, alert);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        c->read(localeProvider).setLocale(language);
        KalmoVessaApp app(*c, true);
        app.resize(800, 600);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        const QString path = QStringLiteral("/home/someone/notes/x.md");
        const QString systemWords = QStringLiteral("Cannot write %1: 权限被拒绝").arg(path);
        if (alert)
            c->read(storageAlertsProvider).reportSaveFailed("x.md", systemWords, FileFailure::Kind(kind));
        else
            app.showError(std::make_exception_ptr(FileFailure(FileFailure::Kind(kind), path, systemWords)));
        auto* messenger = rootScaffoldMessengerKey.currentState();
        QVERIFY(messenger);
        QTRY_VERIFY(messenger->isShowing());
        QCOMPARE(messenger->currentText(), expected);
        QVERIFY(messenger->current().failure);
    }

    void textScaleAppliesToEveryTextAtOnce() {
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        KalmoVessaApp app(*c, true);
        auto body = new QLabel("正文 body", &app);
        auto title = new QLabel("标题 Title", &app);
        title->setProperty("kvTextStyle", "titleLarge");
        auto own = new QLabel("自定 own", &app);
        setScaledFont(own, 15, QFont::Bold);
        app.resize(800, 600);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto pixelSize = [](QWidget* w) {
            w->ensurePolished();
            return w->font().pixelSize();
        };
        // Design sizes at scale 1, whatever the system font size is.
        QCOMPARE(pixelSize(body), 14);
        QCOMPARE(pixelSize(title), 22);
        QCOMPARE(pixelSize(own), 15);
        QVERIFY(own->font().bold());

        c->read(fontSettingsProvider).setTextScale(1.3);
        QCOMPARE(TextScale::of(&app), 1.3);
        QCOMPARE(pixelSize(body), 18);  // 14 × 1.3 = 18.2
        QCOMPARE(pixelSize(title), 29); // 22 × 1.3 = 28.6
        QCOMPARE(pixelSize(own), 20);   // 15 × 1.3 = 19.5
        QVERIFY(own->font().bold());
        // A widget created later gets the scaled size too.
        QCOMPARE(pixelSize(new QLineEdit(&app)), 18);

        c->read(fontSettingsProvider).setTextScale(1.0);
        QCOMPARE(pixelSize(body), 14);
        QCOMPARE(pixelSize(title), 22);
        QCOMPARE(pixelSize(own), 15);
    }

    void textScaleReachesHeaderAccountOnboardingDialogsAndRows() {
        test::TestContainer c;
        KalmoVessaApp app(*c, true);
        app.resize(1280, 720);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* onboarding = new OnboardingScreen(*c, &app);
        onboarding->setGeometry(0, 0, 400, 600);
        fireAndForget([](QWidget* parent) -> QCoro::Task<> {
            // A named local: GCC 12 destroys a class temporary built inside a co_await twice.
            ConfirmOptions options{"标题 Title", "正文 message", "确定", "取消"};
            co_await showConfirmDialog(parent, std::move(options));
        }(&app));
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = app.findChild<QDialog*>("confirm_dialog")));
        QTRY_VERIFY(app.findChild<SystemListScreen*>());
        auto* list = app.findChild<SystemListScreen*>();

        QList<QWidget*> roots{app.findChild<HeaderBar*>(), app.findChild<SidebarAccountHeader*>(), onboarding,
                              dialog, list};
        for (QWidget* root : roots)
            QVERIFY(root);
        // Every widget that shows text, and the fonts the task rows are painted with.
        const auto sizes = [&] {
            QMap<QString, int> out;
            int i = 0;
            for (QWidget* root : roots) {
                QList<QWidget*> all = root->findChildren<QWidget*>();
                all.prepend(root);
                for (QWidget* w : all) {
                    const bool text = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                                      qobject_cast<QLineEdit*>(w);
                    if (!text) continue;
                    w->ensurePolished();
                    out.insert(QStringLiteral("%1 %2 %3")
                                   .arg(++i)
                                   .arg(w->metaObject()->className(), w->objectName()),
                               w->font().pixelSize());
                }
            }
            const TaskRowStyle& rows = list->view()->rowDelegate()->style();
            out.insert("row title", rows.titleFont.pixelSize());
            out.insert("row badge", rows.badgeFont.pixelSize());
            out.insert("row list badge", rows.listBadgeFont.pixelSize());
            return out;
        };
        const QMap<QString, int> atOne = sizes();
        QVERIFY(atOne.size() > 10);
        c->read(fontSettingsProvider).setTextScale(1.3);
        QCoreApplication::processEvents();
        const QMap<QString, int> scaled = sizes();
        QCOMPARE(scaled.keys(), atOne.keys());
        for (auto it = atOne.cbegin(); it != atOne.cend(); ++it) {
            QVERIFY2(it.value() > 0, qPrintable(it.key() + " has no pixel size"));
            // Sizes are whole pixels: 1.3 times the size at 1.0, give or take the rounding.
            const double expected = it.value() * 1.3;
            QVERIFY2(std::abs(scaled.value(it.key()) - expected) <= 1.0,
                     qPrintable(QStringLiteral("%1: %2 at 1.0, %3 at 1.3")
                                    .arg(it.key())
                                    .arg(it.value())
                                    .arg(scaled.value(it.key()))));
        }
        c->read(fontSettingsProvider).setTextScale(1.0);
        dialog->reject();
    }

    // In the smallest window at the largest text size every line of each introduction page can be
    // read: a text squeezed below the height its lines need is cut off at its last line.
    void onboardingTextsStayWholeInTheSmallestWindow_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("zh") << QStringLiteral("zh");
    }
    void onboardingTextsStayWholeInTheSmallestWindow() {
        QFETCH(QString, language);
        test::TestContainer c;
        c->read(localeProvider).setLocale(language);
        c->read(fontSettingsProvider).setTextScale(1.3);
        KalmoVessaApp app(*c, true);
        app.resize(480, 520);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* onboarding = new OnboardingScreen(*c, &app);
        onboarding->setGeometry(app.rect());
        onboarding->show();
        QCoreApplication::processEvents();
        auto* pages = onboarding->findChild<QWidget*>("onboarding_pages");
        QVERIFY(pages);
        int checked = 0;
        for (QLabel* label : pages->findChildren<QLabel*>()) {
            if (label->text().isEmpty() || !label->wordWrap()) continue;
            ++checked;
            const QString name = label->text().left(24);
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(QStringLiteral("%1: %2 px high, its lines need %3")
                                    .arg(name)
                                    .arg(label->height())
                                    .arg(label->heightForWidth(label->width()))));
            // Its parent holds all of it, so scrolling brings every line into view.
            QVERIFY2(label->parentWidget()->rect().contains(label->geometry()), qPrintable(name));
        }
        QVERIFY(checked >= 6); // the titles and texts of the three introduction pages at least
    }

    // Hidden text shows as "•" in every field, also in fields of dialogs with style sheets of their own.
    void hiddenTextShowsAsBullets() {
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        KalmoVessaApp app(*c, true);
        for (const QString& own : {QString(), QStringLiteral("QLineEdit { border-radius: 12px; }")}) {
            QDialog dialog(&app);
            dialog.setStyleSheet(own);
            auto* field = new QLineEdit(&dialog);
            field->setEchoMode(QLineEdit::Password);
            field->ensurePolished();
            QCOMPARE(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field),
                     0x2022);
        }
    }

    // A drop-down field is framed like a text field: its right edge shows the same one line as its
    // left edge, with no second, darker line of the desktop style's button beside it.
    void dropDownFrameIsTheSameOnBothSides() {
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        KalmoVessaApp app(*c, true);
        for (const char* theme : {"light", "dark"}) {
            c->read(themeProvider).setTheme(theme);
            QDialog dialog(&app);
            auto* box = new QComboBox(&dialog);
            box->addItems({QStringLiteral("根目录"), QStringLiteral("日记")});
            box->resize(300, 36);
            box->ensurePolished();
            const QImage image = box->grab().toImage();
            const int y = image.height() / 2;
            const auto edge = [&](int from, int step) {
                int darkest = 255, lightest = 0;
                for (int i = 0; i < 4; ++i) {
                    const int l = image.pixelColor(from + i * step, y).lightness();
                    darkest = std::min(darkest, l);
                    lightest = std::max(lightest, l);
                }
                return std::pair{darkest, lightest};
            };
            const auto left = edge(0, 1);
            const auto right = edge(image.width() - 1, -1);
            // The arrow still shows: ink that stands out from the field in the button's place.
            const int field = image.pixelColor(image.width() / 2, y).lightness();
            int contrast = 0;
            for (int ay = 4; ay < image.height() - 4; ++ay)
                for (int ax = image.width() - 24; ax < image.width() - 4; ++ax)
                    contrast = std::max(contrast, std::abs(image.pixelColor(ax, ay).lightness() - field));
            QVERIFY2(contrast > 80, qPrintable(QStringLiteral("%1: arrow contrast %2").arg(theme).arg(contrast)));
            QVERIFY2(std::abs(left.first - right.first) <= 12 && std::abs(left.second - right.second) <= 12,
                     qPrintable(QStringLiteral("%1: left %2..%3, right %4..%5")
                                    .arg(theme)
                                    .arg(left.first)
                                    .arg(left.second)
                                    .arg(right.first)
                                    .arg(right.second)));
        }
    }

    // Menus write their entries in the body text colour, hovered too, and a destructive entry in
    // its own red: the style sheet leaves the menus' text colour to the menu palette, in both
    // themes and after a switch.
    void menuEntriesKeepTheirOwnColour() {
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        KalmoVessaApp app(*c, true);
        for (const char* theme : {"light", "dark", "light"}) {
            c->read(themeProvider).setTheme(theme);
            ActionMenu menu(&app);
            QAction* edit = menu.addAction(QStringLiteral("编辑清单"));
            QAction* del = menu.addAction(QStringLiteral("删除清单"));
            ActionMenu::setTextColor(del, QColor(0xF4, 0x43, 0x36));
            const QColor text = QApplication::palette().color(QPalette::WindowText);
            for (bool hovered : {false, true}) {
                QVERIFY2(test::menuEntryInk(&menu, del, hovered).allRed(), theme);
                QVERIFY2(test::menuEntryInk(&menu, edit, hovered).noneRed(), theme);
                // The entry's text is the body text colour, not the accent of the palette's
                // button text.
                const QImage image = menu.grab().toImage();
                const QRect r = menu.actionGeometry(edit);
                QColor darkest = image.pixelColor(r.topLeft());
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x) {
                        const QColor px = image.pixelColor(x, y);
                        if (std::abs(px.lightness() - text.lightness()) <
                            std::abs(darkest.lightness() - text.lightness()))
                            darkest = px;
                    }
                QVERIFY2(std::abs(darkest.red() - text.red()) + std::abs(darkest.green() - text.green()) +
                                 std::abs(darkest.blue() - text.blue()) <
                             40,
                         qPrintable(QStringLiteral("%1: %2 for %3").arg(theme, darkest.name(), text.name())));
            }
        }
    }

    // The font dialog names each font in bold, in that font, at every text size and in both
    // languages, with the application's look applied: the drawn strokes are a bold weight's.
    void fontDialogNamesStayBold_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << QStringLiteral("zh");
        QTest::newRow("en") << QStringLiteral("en");
    }
    void fontDialogNamesStayBold() {
        QFETCH(QString, language);
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        c->read(localeProvider).setLocale(language);
        // The host window with the application's view inside it, as the program has them.
        QWidget host;
        host.resize(1280, 720);
        KalmoVessaApp app(*c, true, &host);
        app.setGeometry(host.rect());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Opened as the settings page opens it, over the window.
        fireAndForget(FontSettingsDialog::present(*c, &host));
        QPointer<QDialog> opened;
        QTRY_VERIFY((opened = host.findChild<QDialog*>(QStringLiteral("font_settings_dialog"))) &&
                    opened->isVisible());
        QDialog& dialog = *opened;
        // The share of a text's box its strokes cover, drawn with `font`.
        const auto ink = [](const QString& text, const QFont& font) {
            const QFontMetrics m(font);
            QImage image(m.horizontalAdvance(text) + 4, m.height() + 4, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(image.rect(), Qt::AlignCenter, text);
            p.end();
            double sum = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    sum += 255 - qGray(image.pixel(x, y));
            return sum;
        };
        for (const char* size :
             {"font_size_small", "font_size_standard", "font_size_large", "font_size_extra_large"}) {
            QTest::mouseClick(dialog.findChild<QWidget*>(QString::fromLatin1(size)), Qt::LeftButton);
            // The theme changes while the dialog is open (the window's style sheet with it).
            c->read(themeProvider).setTheme(c->read(themeProvider).state() == QLatin1String("dark") ? "light"
                                                                                             : "dark");
            for (const FontOption& option : FontOption::all()) {
                auto* name = dialog.findChild<QLabel*>("font_option_name_" + option.id);
                QVERIFY(name);
                const QFont shown = name->font();
                QFont regular = shown;
                regular.setWeight(QFont::Normal);
                QVERIFY2(shown.weight() >= QFont::Bold, qPrintable(QStringLiteral("%1 %2").arg(size, name->text())));
                QCOMPARE(shown.families(), FontSettingsDialog::optionFont(option, 13).families());
                // Bold strokes cover clearly more than regular ones.
                const double bold = ink(name->text(), shown), plain = ink(name->text(), regular);
                QVERIFY2(bold > plain * 1.15, qPrintable(QStringLiteral("%1 %2: %3 against %4")
                                                             .arg(size, name->text())
                                                             .arg(bold)
                                                             .arg(plain)));
            }
        }
    }

    void storedScaleAppliesAtStart() {
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        c.prefs->setDouble("kalmo_vessa_text_scale", 1.5);
        KalmoVessaApp app(*c, true);
        QCOMPARE(QApplication::font().pixelSize(), 21);
        QCOMPARE(TextScale::px(&app, 16), 24);
    }

    void fontFamilyWithFallbacksAndCjk() {
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        KalmoVessaApp app(*c, true);
        auto label = new QLabel(&app);
        // "system": the default family, with the Simplified Chinese CJK font for Chinese text.
        QCOMPARE(label->font().families().last(), kEmojiFallbackFamily);
        QVERIFY(label->font().families().contains(kCjkFallbackFamily));
        QCOMPARE(renderedFamilies(QStringLiteral("🙂"), label->font()), QStringList{kEmojiFallbackFamily});
        QVERIFY(renderedFamilies(QStringLiteral("中文"), label->font()).contains(kCjkFallbackFamily));

        c->read(fontSettingsProvider).setFontId("jetbrains_mono");
        // "monospace" stands for the installed fixed-pitch family.
        const QString mono = QFontInfo(QFont("monospace")).family();
        QCOMPARE(label->font().families(), QStringList({"JetBrains Mono", "Menlo", "Courier New", "Consolas",
                                                        mono, kCjkFallbackFamily, kEmojiFallbackFamily}));
        // None of the named families is installed here: Latin text falls back along the list to
        // the monospace one, Chinese text reaches the CJK font.
        QCOMPARE(renderedFamilies(QStringLiteral("abc"), label->font()), QStringList{mono});
        QCOMPARE(renderedFamilies(QStringLiteral("岚栖"), label->font()), QStringList{kCjkFallbackFamily});

        // The fixed matrix look ignores the font choice: Courier, then its fallbacks.
        c->read(themeProvider).setTheme("matrix");
        QCOMPARE(label->font().families().first(), QStringLiteral("Courier"));
        QCOMPARE(renderedFamilies(QStringLiteral("abc"), label->font()), QStringList{mono});
    }

    // A program that starts in a theme shows the scratchpad's floating window in that theme's
    // colours from the first frame, before any change.
    void scratchpadStartsInTheThemeOfTheStart_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }
    void scratchpadStartsInTheThemeOfTheStart() {
        QFETCH(QString, theme);
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        c.prefs->setString("kalmo_vessa_theme", theme);
        c.prefs->setString(SlotManagerNotifier::kPreferenceKey, R"({"installedPluginIds":["core.omni_note"]})");
        KalmoVessaApp app(*c, true);
        app.resize(1280, 720);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        OmniNoteView* pad = nullptr;
        QTRY_VERIFY((pad = app.findChild<OmniNoteView*>()) && pad->isVisible());
        QCoreApplication::processEvents();
        const bool dark = theme == QLatin1String("dark");
        const QImage text = pad->editor()->grab().toImage();
        QCOMPARE(text.pixelColor(text.width() - 4, text.height() - 4).rgb(),
                 (dark ? QColor(0x1E1E1E) : QColor(0xFFF9E6)).rgb());
        const QImage head = pad->findChild<QWidget*>("omni_note_header")->grab().toImage();
        QCOMPARE(head.pixelColor(head.width() / 2, 2).rgb(), (dark ? QColor(0x2C2C2E) : QColor(0xFFF0B3)).rgb());
    }

    // A live switch reaches the floating scratchpad: its text area, header and hint take the new
    // theme's colours, and its own style sheets are set once for the change, not again for every
    // palette or style change that reaches it on the way.
    void scratchpadFollowsALiveSwitchRestyledOnce() {
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        c.prefs->setString("kalmo_vessa_theme", "light");
        c.prefs->setString(SlotManagerNotifier::kPreferenceKey,
                           R"({"installedPluginIds":["core.omni_note"]})");
        KalmoVessaApp app(*c, true);
        app.resize(1280, 720);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        OmniNoteView* pad = nullptr;
        QTRY_VERIFY((pad = app.findChild<OmniNoteView*>()) && pad->isVisible());
        QWidget* header = pad->findChild<QWidget*>("omni_note_header");
        const auto textColour = [pad] {
            const QImage image = pad->editor()->grab().toImage();
            return image.pixelColor(image.width() - 4, image.height() - 4).rgb();
        };
        const auto headColour = [header] {
            return header->grab().toImage().pixelColor(header->width() / 2, 2).rgb();
        };
        QCOMPARE(textColour(), QColor(0xFFF9E6).rgb());

        for (const char* theme : {"dark", "light"}) {
            const bool dark = theme == QByteArray("dark");
            int restyles = 0;
            test::EventWatch watch(pad->editor(), QEvent::StyleChange, [&restyles] { ++restyles; });
            c->read(themeProvider).setTheme(QString::fromLatin1(theme));
            QTRY_COMPARE(textColour(), (dark ? QColor(0x1E1E1E) : QColor(0xFFF9E6)).rgb());
            QTRY_COMPARE(headColour(), (dark ? QColor(0x2C2C2E) : QColor(0xFFF0B3)).rgb());
            QTRY_COMPARE(pad->editor()->palette().color(QPalette::PlaceholderText),
                         dark ? QColor(255, 255, 255, 77) : QColor(0, 0, 0, 97));
            // Once by the application's new style sheet, once by its own new sheet.
            QVERIFY2(restyles <= 2, qPrintable(QString::number(restyles)));
        }
    }

    // The side panel's plugins (the pomodoro, the calendar and a store plugin, each shown once)
    // follow a live light/dark switch, the hidden tabs too.
    void sidePanelPluginsFollowALiveSwitch() {
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        c.prefs->setString("kalmo_vessa_theme", "light");
        c.prefs->setString(SlotManagerNotifier::kPreferenceKey,
                           R"({"installedPluginIds":["official.calendar","community.calculator"]})");
        KalmoVessaApp app(*c, true);
        app.resize(1280, 720);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QAbstractButton* inspector = nullptr;
        QTRY_VERIFY((inspector = app.findChild<QAbstractButton*>("header_inspector_button")));
        QTest::mouseClick(inspector, Qt::LeftButton);
        auto& slotManager = c->read(slotManagerProvider);
        const QList<QPair<QString, QString>> views{{"community.pomodoro", "pomodoro_view"},
                                                   {"official.calendar", "calendar_month_view"},
                                                   {"community.calculator", "sandbox_description_card"}};
        for (const auto& [id, name] : views) {
            slotManager.setActiveTab(KalmoSlot::inspector, id);
            QWidget* w = nullptr;
            QTRY_VERIFY((w = app.findChild<QWidget*>(name)) && w->isVisible());
        }
        const auto lightness = [&app](const QString& name) {
            QWidget* w = app.findChild<QWidget*>(name);
            const QImage image = w->grab().toImage();
            return image.pixelColor(image.width() / 2, image.height() - 3).lightness();
        };
        for (const auto& view : views)
            QVERIFY2(lightness(view.second) > 200, qPrintable(view.second));
        c->read(themeProvider).setTheme("dark");
        for (const auto& view : views)
            QTRY_VERIFY2(lightness(view.second) < 80,
                         qPrintable(view.second + ": " + QString::number(lightness(view.second))));
        c->read(themeProvider).setTheme("light");
        for (const auto& view : views)
            QTRY_VERIFY2(lightness(view.second) > 200, qPrintable(view.second));
    }

    void themeAndAccentApplyLive() {
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        KalmoVessaApp app(*c, true);
        auto label = new QLabel("x", &app);
        const FontSettingsState fonts;
        QCOMPARE(c->read(themeProvider).state(), QStringLiteral("light")); // 10:00, automatic
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 getThemeData("light", fonts).scaffoldBackground);

        c->read(themeProvider).setTheme("dark");
        QCOMPARE(label->palette().color(QPalette::Window), getThemeData("dark", fonts).scaffoldBackground);
        QVERIFY(label->palette().color(QPalette::Window).lightness() < 40);

        const QColor bluePrimary = QApplication::palette().color(QPalette::Highlight);
        c->read(fontSettingsProvider).setAccentColorId("green");
        const QColor greenPrimary = QApplication::palette().color(QPalette::Highlight);
        QVERIFY(greenPrimary != bluePrimary);
        QVERIFY(greenPrimary.hueF() > 0.2 && greenPrimary.hueF() < 0.5); // green

        c->read(themeProvider).setTheme("matrix");
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(Qt::black));
        QCOMPARE(QApplication::palette().color(QPalette::WindowText), QColor("#00FF41"));
        QCOMPARE(QApplication::font().families().first(), QStringLiteral("Courier"));
        c->read(fontSettingsProvider).setAccentColorId("rose");
        QCOMPARE(QApplication::palette().color(QPalette::Highlight), QColor("#00FF41"));
    }

    // A theme and a text size changed while the notes home is shown, or hidden under another page
    // (the settings), reach it: its heading and counts are drawn in the theme's text colour, and
    // the decorate button has room for its whole label.
    void notesHomeFollowsLiveSizeAndThemeChanges_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("en, shown") << "en" << false;
        QTest::newRow("en, under the settings") << "en" << true;
        QTest::newRow("zh, under the settings") << "zh" << true;
    }
    void notesHomeFollowsLiveSizeAndThemeChanges() {
        QFETCH(QString, language);
        QFETCH(bool, hidden);
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        c->read(localeProvider).setLocale(language);
        c->read(themeProvider).setTheme("light");
        KalmoVessaApp app(*c, true);
        app.resize(1280, 720);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QTRY_VERIFY(app.findChild<SystemListScreen*>());
        c->read(slotManagerProvider).switchChannel(1);
        QWidget* home = nullptr;
        QTRY_VERIFY((home = app.findChild<QWidget*>("markdown_home")) && home->isVisible());
        auto* navigator = app.findChild<Navigator*>();
        QVERIFY(navigator);
        auto* page = new QWidget;
        if (hidden) {
            fireAndForget(
                [](Navigator* n, QWidget* p) -> QCoro::Task<> { co_await n->push(p); }(navigator, page));
            QTRY_VERIFY(!home->isVisible());
        }
        c->read(themeProvider).setTheme("dark");
        QCoreApplication::processEvents();
        c->read(fontSettingsProvider).setTextScale(1.3);
        QCoreApplication::processEvents();
        if (hidden) navigator->pop();
        QTRY_VERIFY(home->isVisible());
        QTest::qWait(50);
        for (const char* name : {"markdown_home_heading", "markdown_home_stats"}) {
            auto* label = home->findChild<QLabel*>(name);
            QVERIFY(label);
            // The lightest pixel of the text over the dark page.
            const QImage image = label->grab().toImage();
            int ink = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    ink = std::max(ink, image.pixelColor(x, y).lightness());
            QVERIFY2(ink > 150, qPrintable(QStringLiteral("%1: %2").arg(name).arg(ink)));
        }
        auto* decorate = home->findChild<QAbstractButton*>("markdown_home_decor_btn");
        QVERIFY(decorate);
        QFont font = decorate->font();
        font.setPixelSize(TextScale::px(decorate, 11.5));
        // Icon 12 + 14 + 4 in front of the label, 10 after it.
        const int needed = 30 + QFontMetrics(font).horizontalAdvance(decorate->text()) + 10;
        QTRY_VERIFY2(decorate->width() >= needed,
                     qPrintable(QStringLiteral("%1 < %2").arg(decorate->width()).arg(needed)));
        c->read(fontSettingsProvider).setTextScale(1.0);
    }

    void themeAndTextScaleReachTheShellsControlsAtOnce() {
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        c->read(localeProvider).setLocale("en");
        KalmoVessaApp app(*c, true);
        app.resize(1280, 720);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QTRY_VERIFY(app.findChild<SystemListScreen*>());
        auto& todos = c->read(todoProvider);
        QTRY_VERIFY(todos.isLoaded());
        const Todo done = waitForTask(todos.addTodo(QStringLiteral("done"), {}));
        waitForTask(todos.updateTodo(done.copyWith({.isCompleted = true})));
        QToolButton* listChip = nullptr;
        QTRY_VERIFY((listChip = app.findChild<QToolButton*>("completed_mode_toggle_btn")) &&
                    listChip->isVisible());
        auto* title = app.findChild<QLabel*>("sidebar_account_title");
        QVERIFY(title && title->isVisible());
        const QStringList iconButtons{"sidebar_settings_btn", "header_inspector_button",
                                      "bottom_bar_sidebar_toggle", "bottom_bar_voice_btn",
                                      "bottom_bar_quick_action"};
        const auto icons = [&] {
            QMap<QString, QImage> out;
            for (const QString& key : iconButtons) {
                auto* b = app.findChild<QAbstractButton*>(key);
                out.insert(key, b ? b->icon().pixmap(18).toImage() : QImage());
            }
            return out;
        };
        const QMap<QString, QImage> light = icons();

        c->read(themeProvider).setTheme("dark");
        QCoreApplication::processEvents();
        // The title is drawn in the dark theme's text colour, the icons again in its colours.
        const QColor text = QApplication::palette().color(QPalette::WindowText);
        QVERIFY2(title->styleSheet().contains(text.name()), qPrintable(title->styleSheet()));
        const QMap<QString, QImage> dark = icons();
        for (const QString& key : iconButtons)
            QVERIFY2(!dark.value(key).isNull() && dark.value(key) != light.value(key), qPrintable(key));

        // The largest text: the completed section's "List" chip still shows its whole word.
        c->read(fontSettingsProvider).setTextScale(1.3);
        QCoreApplication::processEvents();
        QLabel* chipText = nullptr;
        for (QLabel* l : listChip->findChildren<QLabel*>())
            if (!l->text().isEmpty()) chipText = l;
        QVERIFY(chipText);
        QVERIFY2(QStringList({"List", "Summary"}).contains(chipText->text()), qPrintable(chipText->text()));
        QTRY_VERIFY2(
            chipText->width() >= chipText->sizeHint().width(),
            qPrintable(QStringLiteral("%1 < %2").arg(chipText->width()).arg(chipText->sizeHint().width())));
    }

    // A theme change on screen cross-fades from a snapshot of the old look, which goes away
    // after the animation; an unchanged look adds nothing.
    void visibleThemeChangeCrossFades() {
        test::TestContainer c;
        setLocalTime(*c, 10, 0);
        KalmoVessaApp app(*c, true);
        app.resize(400, 300);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto snapshots = [&app] {
            int n = 0;
            for (auto* l : app.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
                if (l->graphicsEffect()) ++n;
            return n;
        };
        c->read(themeProvider).setTheme("light"); // same look as the automatic one at 10:00
        QCOMPARE(snapshots(), 0);
        c->read(themeProvider).setTheme("dark");
        QCOMPARE(snapshots(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(snapshots(), 0, KalmoVessaApp::kThemeAnimationMs * 10);
    }

    void periodicAndResumeChecksSwitchTheAutomaticTheme() {
        test::TestContainer c;
        setLocalTime(*c, 17, 59);
        KalmoVessaApp app(*c, true);
        auto& theme = c->read(themeProvider);
        QCOMPARE(theme.state(), QStringLiteral("light"));
        QCOMPARE(app.themeTimer()->interval(), 600 * 1000);
        QVERIFY(app.themeTimer()->isActive());

        // Resume: the check runs at once.
        setLocalTime(*c, 18, 0);
        app.onApplicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(theme.state(), QStringLiteral("dark"));
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 40);

        // The periodic tick runs the same check.
        setLocalTime(*c, 7, 0);
        app.themeTimer()->setInterval(1);
        QTRY_COMPARE(theme.state(), QStringLiteral("light"));

        // A chosen theme is left alone.
        theme.setTheme("matrix");
        setLocalTime(*c, 23, 0);
        app.onApplicationStateChanged(Qt::ApplicationActive);
        QTest::qWait(20);
        QCOMPARE(theme.state(), QStringLiteral("matrix"));
    }

    void languageAppliesLiveWithQtTranslations() {
        test::TestContainer c;
        c->read(systemLocaleSourceProvider).set([] { return QStringLiteral("en_US"); });
        setLocalTime(*c, 10, 0);
        KalmoVessaApp app(*c, true);
        auto& locale = c->read(localeProvider);
        QVERIFY(!app.hasQtChineseTranslations());
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo"));

        locale.setLocale("zh");
        QCOMPARE(QLocale().language(), QLocale::Chinese);
        QCOMPARE(app.locale().language(), QLocale::Chinese);
        QVERIFY(app.hasQtChineseTranslations());
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("撤消(&U)"));

        locale.setLocale("en");
        QCOMPARE(QLocale().language(), QLocale::English);
        QVERIFY(!app.hasQtChineseTranslations());
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo"));

        // "system" on a Chinese system: Chinese texts, Chinese Qt controls.
        c->read(systemLocaleSourceProvider).set([] { return QStringLiteral("zh_CN"); });
        locale.setLocale("system");
        QVERIFY(app.hasQtChineseTranslations());
    }
};

QTEST_MAIN(TstKalmoVessaAppAppearance)
#include "tst_kalmo_vessa_app_appearance.moc"
