#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "plugins/calendar_plugin.h"
#include "plugins/calendar_widgets.h"
#include "providers/calendar_provider.h"
#include "providers/locale_provider.h"
#include "providers/todo_provider.h"
#include "support/accessibility_events.h"
#include "support/local_http_server.h"
#include "support/screenshot_theme.h"
#include "support/tab_stops.h"
#include "support/task_store_env.h"
#include "support/test_env.h"

#include <QAccessible>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <QAccessible>
#include <QTest>
#include <QTextCharFormat>
#include <QToolButton>
#include <QScopeGuard>
#include <QWheelEvent>

using namespace kv;

class TestCalendarScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SecureStorageSandbox> m_box;
    std::unique_ptr<test::TestContainer> m_env;
    test::LocalHttpServer* m_server = nullptr;
    std::unique_ptr<QWidget> m_window;
    CalendarMonthView* m_view = nullptr;

    CalendarNotifier& calendar() { return (*m_env)->read(calendarProvider); }
    TodoNotifier& todos() { return (*m_env)->read(todoProvider); }
    QStringList yearsAsked(int from) const {
        QStringList out;
        const auto& r = m_server->requests();
        for (int i = from; i < r.size(); ++i)
            if (r[i].path.startsWith("/m1/")) out << QString::fromUtf8(r[i].path.mid(4, 4));
        return out;
    }

    /// Builds the month view with holidays on (or off) and waits for the start-up downloads.
    void open(const QString& language, bool holidays = true, const QString& cache = {}) {
        m_env->prefs->setString(LocaleNotifier::kPrefKey, language);
        m_env->prefs->setBool(CalendarNotifier::kEnableKey, holidays);
        if (!cache.isEmpty()) m_env->prefs->setString(CalendarNotifier::kCacheKey, cache);
        waitForTask(todos().ensureLoaded());
        m_view = qobject_cast<CalendarMonthView*>(CalendarPlugin().build(**m_env, m_window.get()));
        m_view->resize(380, 700);
        m_window->show();
        // No test here waits for a time limit: the requests get their real ones, so a busy
        // machine's slow answer is not taken for a dead mirror.
        if (holidays) QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 6, 30000);
    }
    void select(const QDate& d) {
        m_view->calendar()->setSelectedDate(d);
        QCoreApplication::processEvents();
    }
    QLabel* banner() { return m_view->findChild<QLabel*>("calendar_banner"); }

private slots:
    // Walked with Tab, the month view stops only where a person sees the focus and a reader
    // hears a name: the grid of days is named by the calendar and the month it shows.
    void everyStopIsNamed_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("gridName");
        QTest::newRow("zh") << "zh" << "超级日历, 2025年12月";
        QTest::newRow("en") << "en" << "Super Calendar, December 2025";
    }
    void everyStopIsNamed() {
        QFETCH(QString, language);
        QFETCH(QString, gridName);
        waitForTask(todos().addTodo(QStringLiteral("milk"), {.dueDay = QDate(2025, 12, 15)}));
        open(language, false);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_view->calendar()->setFocus(Qt::TabFocusReason);
        QWidget* grid = QApplication::focusWidget();
        QVERIFY(grid && m_view->isAncestorOf(grid));
        QCOMPARE(QAccessible::queryAccessibleInterface(grid)->text(QAccessible::Name), gridName);
        const QStringList bare = test::bareTabStops(m_view, 6);
        QVERIFY2(bare.isEmpty(), qPrintable(bare.join(", ")));
    }

    void init() {
        m_box = std::make_unique<test::SecureStorageSandbox>();
        m_server = new test::LocalHttpServer(this);
        QVERIFY(m_server->start());
        m_server->setResponse({404, "missing", "text/plain"});
        m_env = std::make_unique<test::TestContainer>();
        (*m_env)->overrideWithValue(clockProvider, Clock::fixedAt(QDateTime(QDate(2025, 12, 15), QTime(10, 0))));
        const QString base = m_server->baseUrl();
        (*m_env)->overrideWith(holidaySourcesProvider, [base](Ref&) {
            return std::make_unique<ValueNotifier<HolidaySources>>(
                HolidaySources{base + "/m1/", base + "/m2/", base + "/svc", 1.0});
        });
        m_window = std::make_unique<QWidget>();
    }
    void cleanup() {
        m_window.reset();
        m_env.reset();
        delete m_server;
        m_box.reset();
    }

    void marksAndBanner_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QColor>("color");
        const QColor orange(0xFFFF9800);
        const QColor purple(0xFF8B5CF6);
        QTest::newRow("make-up day, Chinese") << "zh" << QDate(2026, 1, 4) << "班"
                                              << "💼 调休上班: 元旦" << orange;
        QTest::newRow("make-up day, English") << "en" << QDate(2026, 1, 4) << "Work"
                                              << "💼 Work Day: 元旦" << orange;
        QTest::newRow("festival flag naming a make-up") << "en" << QDate(2026, 3, 20) << "Work"
                                                        << "💼 Work Day: 国庆调休" << orange;
        QTest::newRow("festival") << "zh" << QDate(2026, 3, 8) << "节"
                                  << "🏮 节日: 妇女节" << purple;
        QTest::newRow("festival, English") << "en" << QDate(2026, 3, 8) << "Fest"
                                           << "🏮 Festival: 妇女节" << purple;
        QTest::newRow("day off") << "en" << QDate(2026, 1, 1) << "Off"
                                 << "🎉 Holiday: 元旦" << QColor();
        QTest::newRow("plain day") << "en" << QDate(2026, 1, 5) << ""
                                   << "" << QColor();
    }
    void marksAndBanner() {
        QFETCH(QString, language);
        QFETCH(QDate, day);
        QFETCH(QString, mark);
        QFETCH(QString, banner);
        QFETCH(QColor, color);
        open(language, true, "{\"2026-03-20\":\"0|国庆调休\"}");
        select(day);
        QCOMPARE(m_view->calendar()->markFor(day), mark);
        if (color.isValid()) QCOMPARE(m_view->calendar()->markColor(day), color);
        QCOMPARE(this->banner()->isVisibleTo(m_view), !banner.isEmpty());
        if (!banner.isEmpty()) QCOMPARE(this->banner()->text(), banner);
        // Day-off days carry the holiday style in the grid.
        const bool styledOff = m_view->calendar()->dateTextFormat(day).fontWeight() == QFont::DemiBold;
        QCOMPARE(styledOff, mark == "Off");
    }

    // A mark stands at its cell's top right and the day's number beside or under it: no ink of the
    // number lies under the mark's, and the number is drawn whole, at the narrow widths of the side
    // panel and at the larger text sizes too.
    // The weekdays above the grid are shown whole in their columns at every text size: the short
    // names where they fit ("Mon", "周一"), else one letter, never a cut name. A size picked while
    // the grid is on screen gets the same.
    void weekdayNamesFitTheirColumns_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("changedOnScreen");
        QTest::addColumn<bool>("shortNames"); // the three-letter names are expected
        QTest::newRow("en, wide, Standard") << "en" << 380 << 1.0 << false << true;
        for (const int width : {300, 260})
            for (const double scale : {1.0, 1.15, 1.3}) {
                const QByteArray row = QByteArray::number(width) + ", x" + QByteArray::number(scale);
                QTest::newRow("en, " + row) << "en" << width << scale << false << false;
                QTest::newRow("zh, " + row) << "zh" << width << scale << false << false;
            }
        QTest::newRow("en, Extra Large picked on screen") << "en" << 300 << 1.3 << true << false;
        QTest::newRow("zh, 超大 picked on screen") << "zh" << 300 << 1.3 << true << false;
    }
    void weekdayNamesFitTheirColumns() {
        QFETCH(QString, language);
        QFETCH(int, width);
        QFETCH(double, scale);
        QFETCH(bool, changedOnScreen);
        QFETCH(bool, shortNames);
        // What the root window does at this text size: the scale, and the application font at it.
        const auto applySize = [&] {
            TextScale::setOf(m_window.get(), scale);
            QFont font = m_window->font();
            font.setPixelSize(TextScale::px(TextScale::kBodyPx, scale));
            m_window->setFont(font);
        };
        if (!changedOnScreen) applySize();
        open(language, false);
        m_view->resize(width, 700);
        if (changedOnScreen) applySize();
        auto* grid = m_view->calendar()->findChild<QTableView*>();
        QVERIFY(grid);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The item views' text margin on each side.
        const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
        const auto cut = [&]() -> QString {
            for (int c = 0; c < grid->model()->columnCount(); ++c) {
                const QModelIndex head = grid->model()->index(0, c);
                const QVariant own = head.data(Qt::FontRole);
                const QFont font = own.isValid() ? qvariant_cast<QFont>(own) : grid->font();
                const QString text = head.data().toString();
                const int needed = QFontMetrics(font).horizontalAdvance(text) + 2 * margin;
                if (text.isEmpty() || needed > grid->columnWidth(c))
                    return QStringLiteral("%1 needs %2 of %3").arg(text).arg(needed).arg(grid->columnWidth(c));
            }
            return {};
        };
        QTRY_COMPARE(cut(), QString());
        if (shortNames) QVERIFY(grid->model()->index(0, 1).data().toString().size() > 1);
    }

    void marksStayClearOfTheDayNumbers_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("scale");
        QTest::newRow("Fest, panel width") << "en" << QDate(2026, 3, 8) << 300 << 1.0;
        QTest::newRow("Work, panel width") << "en" << QDate(2026, 1, 4) << 300 << 1.0;
        QTest::newRow("Fest, wide") << "en" << QDate(2026, 3, 8) << 380 << 1.0;
        QTest::newRow("节, narrow") << "zh" << QDate(2026, 3, 8) << 260 << 1.0;
        for (const double scale : {1.15, 1.3}) {
            const QByteArray size = scale > 1.2 ? "Extra Large" : "Large";
            QTest::newRow("Fest 24, " + size) << "en" << QDate(2026, 3, 24) << 300 << scale;
            QTest::newRow("Off 25, " + size) << "en" << QDate(2026, 3, 25) << 300 << scale;
            QTest::newRow("Off 1, " + size) << "en" << QDate(2026, 1, 1) << 300 << scale;
            QTest::newRow("Work 4, " + size) << "en" << QDate(2026, 1, 4) << 300 << scale;
            QTest::newRow("节 24, " + size) << "zh" << QDate(2026, 3, 24) << 260 << scale;
        }
    }
    void marksStayClearOfTheDayNumbers() {
        QFETCH(QString, language);
        QFETCH(QDate, day);
        QFETCH(int, width);
        QFETCH(double, scale);
        // What the root window does at this text size: the scale, and the application font at it.
        TextScale::setOf(m_window.get(), scale);
        QFont font = m_window->font();
        font.setPixelSize(TextScale::px(TextScale::kBodyPx, scale));
        // A CJK family, as the system gives Chinese desktops: its lines are tall for their digits.
        font.setFamilies({QStringLiteral("Noto Sans CJK SC")});
        m_window->setFont(font);
        open(language, true, "{\"2026-03-24\":\"0|测试节\",\"2026-03-25\":\"1|测试假\"}");
        m_view->resize(width, 700);
        // The side panel gives the grid its least height: the shortest cells.
        m_view->calendar()->setFixedHeight(m_view->calendar()->minimumHeight());
        select(day.addDays(1)); // the page of the day, the day itself not selected
        HolidayCalendarWidget* cal = m_view->calendar();
        QVERIFY(!cal->markFor(day).isEmpty());
        auto* grid = cal->findChild<QTableView*>();
        QVERIFY(grid);
        QModelIndex cellIndex;
        for (int r = 1; r < grid->model()->rowCount() && !cellIndex.isValid(); ++r)
            for (int c = 0; c < grid->model()->columnCount(); ++c) {
                const QModelIndex i = grid->model()->index(r, c);
                // The first cell of that number after the previous month's last days.
                if (i.data().toInt() == day.day() && (r > 1 || day.day() < 15)) {
                    cellIndex = i;
                    break;
                }
            }
        QVERIFY(cellIndex.isValid());
        // A day off draws its number in the mark's colour: here it gets another one, so that the
        // two inks can be told apart.
        QTextCharFormat own = cal->dateTextFormat(day);
        if (own.hasProperty(QTextFormat::ForegroundBrush)) {
            own.setForeground(cal->palette().color(QPalette::Text));
            cal->setDateTextFormat(day, own);
        }
        const QRect cell = grid->visualRect(cellIndex);
        const QImage image = grid->viewport()->grab(cell).toImage();
        const QRect local(QPoint(0, 0), cell.size());
        const QRect mark = cal->markRect(local, day);
        QVERIFY(local.contains(mark));
        QCOMPARE(mark.top(), 2);
        QCOMPARE(local.right() - mark.right(), 4);
        // The number's ink: pixels far from the cell's white and from the mark's colour; the mark's
        // ink: pixels near its colour.
        const QColor markInk = cal->markColor(day);
        const qreal dpr = image.devicePixelRatio();
        const auto isNumberInk = [&](const QColor& px) {
            const int fromMark = std::abs(px.red() - markInk.red()) + std::abs(px.green() - markInk.green()) +
                                 std::abs(px.blue() - markInk.blue());
            // Antialiased edges of the mark blend it with the white: ink lies off that line.
            const double t = std::clamp(
                (255.0 * 3 - (px.red() + px.green() + px.blue())) /
                    std::max(1.0, 255.0 * 3 - (markInk.red() + markInk.green() + markInk.blue())),
                0.0, 1.0);
            const QColor blend(int(255 + (markInk.red() - 255) * t), int(255 + (markInk.green() - 255) * t),
                               int(255 + (markInk.blue() - 255) * t));
            const int fromBlend = std::abs(px.red() - blend.red()) + std::abs(px.green() - blend.green()) +
                                  std::abs(px.blue() - blend.blue());
            return px.lightness() < 200 && fromMark > 120 && fromBlend > 120;
        };
        const auto isMarkInk = [&](const QColor& px) {
            return std::abs(px.red() - markInk.red()) + std::abs(px.green() - markInk.green()) +
                       std::abs(px.blue() - markInk.blue()) <
                   90;
        };
        // The box (in logical pixels) of the pixels `test` takes within `area`, and their number.
        const auto inkBox = [&](const QRect& area, const auto& test, int* count = nullptr) {
            QRect box;
            int n = 0;
            for (int y = int(area.top() * dpr); y <= int(area.bottom() * dpr); ++y)
                for (int x = int(area.left() * dpr); x <= int(area.right() * dpr); ++x)
                    if (x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
                        test(image.pixelColor(x, y))) {
                        box |= QRect(int(x / dpr), int(y / dpr), 1, 1);
                        ++n;
                    }
            if (count) *count = n;
            return box;
        };
        int numberPixels = 0;
        const QRect number = inkBox(local, isNumberInk, &numberPixels);
        QVERIFY2(numberPixels > 4, "the day's number is drawn");
        const QRect markBox = inkBox(mark, isMarkInk);
        QVERIFY(!markBox.isEmpty());
        int underMark = 0;
        inkBox(markBox, isNumberInk, &underMark);
        QCOMPARE(underMark, 0);
        // Whole: as high as the digits' own ink in the font they are drawn with, inside the cell.
        QFont numberFont = cal->font();
        numberFont.setWeight(QFont::DemiBold);
        const QRect digits = QFontMetrics(numberFont).tightBoundingRect(QString::number(day.day()));
        QVERIFY2(number.height() >= digits.height() - 1,
                 qPrintable(QStringLiteral("%1 of %2 px").arg(number.height()).arg(digits.height())));
        QVERIFY(number.bottom() < local.bottom());
    }

    // A number moved aside for its mark is drawn in the ink the grid gives that day: a marked day
    // of the neighbouring month looks like the unmarked days beside it, in both themes.
    void aMovedNumberKeepsTheGridsInk_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void aMovedNumberKeepsTheGridsInk() {
        QFETCH(QString, theme);
        const QPalette palette = QApplication::palette();
        const QString sheet = qApp->styleSheet();
        const QFont font = QApplication::font();
        const auto restore = qScopeGuard([&] {
            QApplication::setPalette(palette);
            qApp->setStyleSheet(sheet);
            QApplication::setFont(font);
            TextScale::setOf(m_window.get(), 1.0);
        });
        test::applyScreenshotTheme(qPrintable(theme));
        TextScale::setOf(m_window.get(), 1.3);
        QFont scaled = QApplication::font();
        scaled.setPixelSize(TextScale::px(TextScale::kBodyPx, 1.3));
        m_window->setFont(scaled);
        // Tuesday 1 December and Wednesday 2 December close the November page, 1 December marked.
        open("en", true, "{\"2025-12-01\":\"1|Test Day\"}");
        m_view->resize(300, 700);
        select(QDate(2025, 11, 12));
        HolidayCalendarWidget* cal = m_view->calendar();
        auto* grid = cal->findChild<QTableView*>();
        QVERIFY(grid);
        const auto cellOf = [&](const QDate& day) {
            for (int r = grid->model()->rowCount() - 1; r > 0; --r)
                for (int c = 0; c < grid->model()->columnCount(); ++c) {
                    const QModelIndex i = grid->model()->index(r, c);
                    if (i.data().toInt() == day.day()) return grid->visualRect(i);
                }
            return QRect();
        };
        // The ink of a day's number: the pixel farthest from the cell's own background.
        const auto ink = [&](const QDate& day) {
            const QRect cell = cellOf(day);
            const QImage image = grid->viewport()->grab(cell).toImage();
            const QRect number = cal->dayNumberRect(QRect(QPoint(0, 0), cell.size()), day);
            const int background = image.pixelColor(1, image.height() / 2).lightness();
            QColor farthest = image.pixelColor(number.center());
            for (int y = number.top(); y <= number.bottom(); ++y)
                for (int x = number.left(); x <= number.right(); ++x) {
                    const QColor px = image.pixelColor(x, y);
                    if (std::abs(px.lightness() - background) > std::abs(farthest.lightness() - background))
                        farthest = px;
                }
            return farthest;
        };
        const QRect cell(QPoint(0, 0), cellOf(QDate(2025, 12, 1)).size());
        QVERIFY2(cal->dayNumberRect(cell, QDate(2025, 12, 1)) != cal->dayNumberRect(cell, QDate(2025, 12, 2)),
                 "the marked day's number is moved aside");
        const QColor marked = ink(QDate(2025, 12, 1)), plain = ink(QDate(2025, 12, 2));
        QVERIFY2(std::abs(marked.lightness() - plain.lightness()) < 30,
                 qPrintable(QStringLiteral("%1 against %2").arg(marked.name(), plain.name())));
    }

    void tasksOfTheSelectedDay() {
        open("en", false);
        const auto due = [](int h, int m) {
            return Timestamp::fromDateTime(QDateTime(QDate(2026, 1, 4), QTime(h, m)));
        };
        waitForTask(todos().addTodo("late", {.dueDate = due(23, 59)}));
        waitForTask(todos().addTodo("in a list", {.dueDate = due(9, 0), .listId = QString("L1")}));
        const Todo done = waitForTask(todos().addTodo("done", {.dueDate = due(8, 0)}));
        waitForTask(todos().toggleComplete(done));
        const Todo gone = waitForTask(todos().addTodo("gone", {.dueDate = due(8, 0)}));
        waitForTask(todos().deleteTodo(gone.id));
        waitForTask(todos().addTodo("undated"));
        waitForTask(todos().addTodo(
            "next day", {.dueDate = Timestamp::fromDateTime(QDateTime(QDate(2026, 1, 5), QTime(0, 0)))}));
        select(QDate(2026, 1, 4));
        QCOMPARE(m_view->listedTitles(), (QStringList{"late", "in a list"}));
        const auto subtitles = m_view->findChildren<QLabel*>("calendar_task_subtitle");
        QCOMPARE(subtitles.size(), 1);
        QCOMPARE(subtitles[0]->text(), QStringLiteral("Custom List"));
        QVERIFY(!m_view->findChild<QLabel*>("calendar_empty")->isVisibleTo(m_view));

        QTest::mouseClick(m_view->findChildren<QToolButton*>("calendar_task_check").first(), Qt::LeftButton);
        QTRY_COMPARE(m_view->listedTitles(), QStringList{"in a list"});
        QVERIFY(todos().state().first().isCompleted);

        select(QDate(2026, 1, 6));
        QVERIFY(m_view->listedTitles().isEmpty());
        auto* empty = m_view->findChild<QLabel*>("calendar_empty");
        QVERIFY(empty->isVisibleTo(m_view));
        QCOMPARE(empty->text(), QStringLiteral("No tasks for this day."));

        // The keyboard moves the selection in the grid.
        auto* grid = m_view->calendar()->findChild<QTableView*>();
        QVERIFY(grid);
        select(QDate(2026, 1, 3));
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(m_view->calendar()->selectedDate(), QDate(2026, 1, 4));
        QTRY_COMPARE(m_view->listedTitles(), QStringList{"in a list"});
    }

    void pagingDownloadsThePagesYear() {
        open("zh");
        QCOMPARE(m_view->calendar()->yearShown(), 2025);
        QCOMPARE(m_view->calendar()->monthShown(), 12);
        const int before = m_server->requests().size();
        m_view->calendar()->showNextMonth();
        QTRY_COMPARE(yearsAsked(before), QStringList{"2026"});
        m_view->calendar()->showPreviousMonth();
        QTRY_VERIFY(yearsAsked(before).contains("2025"));
    }

    void holidaysOff() {
        open("en", false);
        select(QDate(2026, 1, 4));
        QVERIFY(m_view->calendar()->markFor(QDate(2026, 1, 4)).isEmpty());
        QVERIFY(!banner()->isVisibleTo(m_view));
        QVERIFY(m_view->calendar()->dateTextFormat(QDate(2026, 1, 1)).fontWeight() != QFont::DemiBold);
        m_view->calendar()->showNextMonth();
        m_view->calendar()->showNextMonth();
        QTest::qWait(50);
        QVERIFY(m_server->requests().isEmpty());
    }

    // The keyboard reaching a day is heard once, on that day, by its full date, weekday and holiday
    // in the interface's language (not by its number alone), read with its state: selected, and
    // today when it is today. Tab into the grid lands on the selected day (after the grid itself,
    // which Qt announces first); a key that turns the page to another month is heard once too.
    void keysAreHeardOnceOnTheDayTheyReach_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("heard");
        QTest::newRow("Tab onto today, Chinese") << "zh" << QDate(2025, 12, 15) << int(Qt::Key_Tab)
                                                 << "2025年12月15日星期一，今天";
        QTest::newRow("Tab onto a make-up day, English") << "en" << QDate(2026, 1, 4) << int(Qt::Key_Tab)
                                                         << "Sunday, January 4, 2026, Work Day: New Year's Day";
        QTest::newRow("an arrow into the next month, Chinese") << "zh" << QDate(2026, 1, 31) << int(Qt::Key_Right)
                                                               << "2026年2月1日星期日";
        QTest::newRow("an arrow back a month, English") << "en" << QDate(2026, 1, 1) << int(Qt::Key_Up)
                                                        << "Thursday, December 25, 2025, Festival: Christmas Day";
        QTest::newRow("Page Down, English") << "en" << QDate(2025, 12, 15) << int(Qt::Key_PageDown)
                                            << "Thursday, January 15, 2026";
        QTest::newRow("Page Up back to today, Chinese") << "zh" << QDate(2026, 1, 15) << int(Qt::Key_PageUp)
                                                        << "2025年12月15日星期一，今天";
        QTest::newRow("an arrow onto today, English") << "en" << QDate(2025, 12, 16) << int(Qt::Key_Left)
                                                      << "Monday, December 15, 2025, Today";
        QTest::newRow("day off, Chinese") << "zh" << QDate(2026, 1, 1) << int(Qt::Key_Right)
                                          << "2026年1月2日星期五，放假：元旦";
        QTest::newRow("make-up day, English") << "en" << QDate(2026, 1, 5) << int(Qt::Key_Left)
                                              << "Sunday, January 4, 2026, Work Day: New Year's Day";
        QTest::newRow("festival, English") << "en" << QDate(2026, 3, 1) << int(Qt::Key_Down)
                                           << "Sunday, March 8, 2026, Festival: Women's Day";
        QTest::newRow("festival, Chinese") << "zh" << QDate(2025, 12, 18) << int(Qt::Key_Down)
                                           << "2025年12月25日星期四，节日：圣诞节";
        QTest::newRow("two holidays in one, English") << "en" << QDate(2025, 9, 24) << int(Qt::Key_Down)
                                                      << "Wednesday, October 1, 2025, Holiday: National Day and Mid-Autumn Festival";
        QTest::newRow("plain day, Chinese") << "zh" << QDate(2026, 1, 12) << int(Qt::Key_Up)
                                            << "2026年1月5日星期一";
        QTest::newRow("back a month, Page Up") << "en" << QDate(2026, 2, 4) << int(Qt::Key_PageUp)
                                               << "Sunday, January 4, 2026, Work Day: New Year's Day";
        QTest::newRow("on a month, Page Down") << "zh" << QDate(2025, 12, 1) << int(Qt::Key_PageDown)
                                               << "2026年1月1日星期四，放假：元旦";
    }
    void keysAreHeardOnceOnTheDayTheyReach() {
        QFETCH(QString, language);
        QFETCH(QDate, from);
        QFETCH(int, key);
        QFETCH(QString, heard);
        open(language);
        select(from);
        auto* grid = m_view->calendar()->findChild<QTableView*>();
        QVERIFY(grid);
        // A field before the calendar, where Tab starts from.
        auto* before = new QLineEdit(m_window.get());
        before->show();
        QWidget::setTabOrder(before, m_view->calendar());
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QWidget* start = key == Qt::Key_Tab ? static_cast<QWidget*>(before) : grid;
        start->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(start->hasFocus());
        QCoreApplication::processEvents();
        test::AccessibilityEvents events;
        QTest::keyClick(start, Qt::Key(key));
        QTRY_VERIFY(grid->hasFocus());
        const auto days = [&] { return events.itemsFocused(grid); };
        QTRY_COMPARE(days(), QStringList{heard});
        QCoreApplication::processEvents(); // nothing more is on its way
        QCOMPARE(days(), QStringList{heard});
        QCOMPARE(events.lastFocus()->name, heard);
        const QAccessible::State state = events.lastFocusInterface()->state();
        QVERIFY(state.focused);
        QVERIFY(state.selected);
    }

    // A task completed by keys from the day's list leaves the keyboard on the task that takes its
    // place, heard once by its title; the last one leaves it on the day in the grid. A change that
    // leaves the day's tasks as they were (holidays arriving) keeps the keyboard where it is,
    // unheard.
    void completingByKeysLeavesTheKeyboardBeside_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("day");
        QTest::newRow("zh") << "zh" << "2026年1月4日星期日，调休上班：元旦";
        QTest::newRow("en") << "en" << "Sunday, January 4, 2026, Work Day: New Year's Day";
    }
    void completingByKeysLeavesTheKeyboardBeside() {
        QFETCH(QString, language);
        QFETCH(QString, day);
        for (const char* title : {"first", "second"})
            waitForTask(todos().addTodo(QString::fromLatin1(title), {.dueDay = QDate(2026, 1, 4)}));
        open(language);
        select(QDate(2026, 1, 4));
        QCOMPARE(m_view->listedTitles(), (QStringList{"first", "second"}));
        auto* grid = m_view->calendar()->findChild<QTableView*>();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        grid->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(grid->hasFocus());
        QTest::keyClick(grid, Qt::Key_Tab);
        auto* check = qobject_cast<QToolButton*>(QApplication::focusWidget());
        QVERIFY(check && check->objectName() == QStringLiteral("calendar_task_check"));
        QCOMPARE(check->accessibleName(), QStringLiteral("first"));

        test::AccessibilityEvents events;
        const auto heard = [&] {
            QStringList out;
            for (const auto& e : events.of(QAccessible::Focus))
                out << e.name;
            return out;
        };
        QTest::keyClick(check, Qt::Key_Space);
        QTRY_COMPARE(m_view->listedTitles(), QStringList{"second"});
        QTRY_COMPARE(heard(), QStringList{"second"});
        QWidget* f = QApplication::focusWidget();
        QVERIFY(f && f->objectName() == QStringLiteral("calendar_task_check") && f->isVisible());

        // The holidays coming in again change nothing the keyboard is on.
        events.clear();
        waitForTask(calendar().fetchYear(2026));
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), f);
        QVERIFY(heard().isEmpty());

        QTest::keyClick(f, Qt::Key_Space);
        QTRY_VERIFY(m_view->listedTitles().isEmpty());
        QTRY_VERIFY(grid->hasFocus());
        QTRY_VERIFY(events.lastFocus() && events.lastFocus()->child >= 0);
        QCOMPARE(events.lastFocus()->name, day);
        QVERIFY(events.lastFocusInterface()->state().selected);
    }

    // A month view being built while the keyboard is elsewhere (a panel opening on it) tells a
    // reader nothing: its grid choosing today and the selected day is no focus moving.
    void buildingTheViewIsNotHeard_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void buildingTheViewIsNotHeard() {
        QFETCH(QString, language);
        auto* field = new QLineEdit(m_window.get());
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        field->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(field->hasFocus());
        test::AccessibilityEvents events;
        open(language, false);
        m_view->show();
        QCoreApplication::processEvents();
        QVERIFY(field->hasFocus());
        for (const auto& e : events.of(QAccessible::Focus))
            QVERIFY2(e.object == field, qPrintable(e.name));
    }

    // The grid's first week may begin in the month before and its last two weeks end in the month
    // after: those days are named with their own month.
    void neighbouringMonthsDaysAreNamedWithTheirMonth() {
        open("zh", false);
        m_view->calendar()->setFirstDayOfWeek(Qt::Sunday);
        select(QDate(2026, 1, 15)); // the page of January 2026: Sunday 28 December to Saturday 7 February
        test::AccessibilityEvents events;
        auto* grid = m_view->calendar()->findChild<QTableView*>();
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(table && table->tableInterface());
        QCOMPARE(table->tableInterface()->cellAt(1, 0)->text(QAccessible::Name),
                 QStringLiteral("2025年12月28日星期日"));
        QCOMPARE(table->tableInterface()->cellAt(1, 5)->text(QAccessible::Name),
                 QStringLiteral("2026年1月2日星期五"));
        QCOMPARE(table->tableInterface()->cellAt(6, 6)->text(QAccessible::Name),
                 QStringLiteral("2026年2月7日星期六"));
    }

    void settingsView() {
        open("en", false);
        std::unique_ptr<QWidget> settings(CalendarPlugin().buildSettings(**m_env, nullptr));
        settings->show();
        auto* toggle = settings->findChild<QCheckBox*>("calendar_enable_holidays");
        auto* region = settings->findChild<QComboBox*>("calendar_region");
        QCOMPARE(toggle->text(), QStringLiteral("Show Public Holidays"));
        QVERIFY(!toggle->isChecked());
        QVERIFY(!region->isVisible());
        toggle->click();
        QVERIFY(calendar().state().enableHolidays);
        QTRY_VERIFY(region->isVisible());
        QCOMPARE(region->currentText(), QStringLiteral("China (CN)"));
        QCOMPARE(region->itemText(1), QStringLiteral("United States (US)"));
        // Switching on downloads the current year.
        QTRY_COMPARE(yearsAsked(0), QStringList{"2025"});
        // A wheel turned over the selector, as when scrolling the settings past it, leaves the
        // region as it is while the keyboard is elsewhere.
        QVERIFY(!region->hasFocus());
        const QPoint at = region->rect().center();
        QWheelEvent wheel(at, region->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(region, &wheel);
        QCOMPARE(region->currentIndex(), 0);
        QCOMPARE(calendar().state().countryCode, QStringLiteral("CN"));

        region->setFocus();
        QTest::keyClick(region, Qt::Key_Down);
        QTRY_COMPARE(calendar().state().countryCode, QStringLiteral("US"));
        QTRY_VERIFY(std::any_of(m_server->requests().begin(), m_server->requests().end(), [](const auto& r) {
            return r.path == "/svc/api/v3/PublicHolidays/2025/US";
        }));
        // Chinese marks stay until a download overwrites them.
        select(QDate(2026, 1, 4));
        QCOMPARE(m_view->calendar()->markFor(QDate(2026, 1, 4)), QStringLiteral("Work"));
        QCOMPARE(m_env->prefs->getString(CalendarNotifier::kCountryKey), std::optional<QString>("US"));
    }
};

QTEST_MAIN(TestCalendarScreens)
#include "tst_calendar_screens.moc"
