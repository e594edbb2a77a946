#include "calendar_widgets.h"

#include "plugins/calendar_day_name.h"

#include "core/bilingual_text.h"
#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "providers/calendar_provider.h"
#include "providers/strings_provider.h"
#include "providers/todo_provider.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/wheel_scrolls_page.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

const QColor kCalendarOrange(0xFFFF9800);
const QColor kPurple(0xFF8B5CF6);

// Reads the provider on each call and keeps nothing, so text built after a language change comes
// out in the new language.
bool isZh(ProviderContainer& c) {
    return c.read(stringsProvider).value().isZh();
}
// Only a day off follows the theme; the other two kinds have fixed colours. The return after the
// switch is reached only by a value outside the three enumerators.
QColor kindColor(CalendarNotifier::Kind kind, const QPalette& palette) {
    switch (kind) {
    case CalendarNotifier::Kind::dayOff:
        return palette.color(QPalette::Highlight);
    case CalendarNotifier::Kind::workDay:
        return kCalendarOrange;
    case CalendarNotifier::Kind::festival:
        return kPurple;
    }
    return kPurple;
}

// Keep these short: markRect() takes the full width of the text out of the cell's corner, and
// dayNumberRect() has to fit the day's number around it.
QString kindMark(CalendarNotifier::Kind kind, bool zh) {
    switch (kind) {
    case CalendarNotifier::Kind::dayOff:
        return pickText(zh, "休", "Off");
    case CalendarNotifier::Kind::workDay:
        return pickText(zh, "班", "Work");
    case CalendarNotifier::Kind::festival:
        return pickText(zh, "节", "Fest");
    }
    return {};
}

// The banner puts this in front of the holiday's name. kindWords() has the same kinds without the
// emoji, for speech.
QString kindLabel(CalendarNotifier::Kind kind, bool zh) {
    switch (kind) {
    case CalendarNotifier::Kind::dayOff:
        return pickText(zh, "🎉 放假", "🎉 Holiday");
    case CalendarNotifier::Kind::workDay:
        return pickText(zh, "💼 调休上班", "💼 Work Day");
    case CalendarNotifier::Kind::festival:
        return pickText(zh, "🏮 节日", "🏮 Festival");
    }
    return {};
}

/// The kind of a day in words, for a screen reader.
QString kindWords(CalendarNotifier::Kind kind, bool zh) {
    switch (kind) {
    case CalendarNotifier::Kind::dayOff:
        return pickText(zh, "放假", "Holiday");
    case CalendarNotifier::Kind::workDay:
        return pickText(zh, "调休上班", "Work Day");
    case CalendarNotifier::Kind::festival:
        return pickText(zh, "节日", "Festival");
    }
    return {};
}

/// A holiday's name as a reader hears it: the table's and the download's names are Chinese; in
/// English the known ones are said in English (both of a day shared by two, "、" between them in
/// the name). A name not known is said as it is.
QString spokenHolidayName(const QString& name, bool zh) {
    if (zh) return name;
    // Built once, at the first call that is not in Chinese. A key has to equal the trimmed name
    // exactly, or the name counts as unknown.
    static const QHash<QString, QString> english{
        {QStringLiteral("元旦"), QStringLiteral("New Year's Day")},
        {QStringLiteral("除夕"), QStringLiteral("Chinese New Year's Eve")},
        {QStringLiteral("春节"), QStringLiteral("Spring Festival")},
        {QStringLiteral("元宵节"), QStringLiteral("Lantern Festival")},
        {QStringLiteral("情人节"), QStringLiteral("Valentine's Day")},
        {QStringLiteral("妇女节"), QStringLiteral("Women's Day")},
        {QStringLiteral("植树节"), QStringLiteral("Arbor Day")},
        {QStringLiteral("清明节"), QStringLiteral("Qingming Festival")},
        {QStringLiteral("劳动节"), QStringLiteral("Labour Day")},
        {QStringLiteral("青年节"), QStringLiteral("Youth Day")},
        {QStringLiteral("儿童节"), QStringLiteral("Children's Day")},
        {QStringLiteral("端午节"), QStringLiteral("Dragon Boat Festival")},
        {QStringLiteral("建军节"), QStringLiteral("Army Day")},
        {QStringLiteral("七夕节"), QStringLiteral("Qixi Festival")},
        {QStringLiteral("教师节"), QStringLiteral("Teachers' Day")},
        {QStringLiteral("中秋节"), QStringLiteral("Mid-Autumn Festival")},
        {QStringLiteral("国庆节"), QStringLiteral("National Day")},
        {QStringLiteral("重阳节"), QStringLiteral("Double Ninth Festival")},
        {QStringLiteral("平安夜"), QStringLiteral("Christmas Eve")},
        {QStringLiteral("圣诞节"), QStringLiteral("Christmas Day")},
    };
    // For example "国庆节、中秋节" becomes "National Day and Mid-Autumn Festival". A single unknown part
    // returns the whole name untouched, so a name is never half translated. An empty name gives
    // one empty part, is not found and comes back empty, which spokenCalendarDay() checks for.
    const QStringList parts = name.split(QChar(0x3001)); // "、"
    QStringList said;
    for (const QString& part : parts) {
        const auto it = english.constFind(part.trimmed());
        if (it == english.constEnd()) return name;
        said << *it;
    }
    return said.join(QStringLiteral(" and "));
}

// Lightness runs from 0 to 255, so the window colour counts as dark in the lower half.
bool isDarkPalette(const QWidget* w) {
    return w->palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Month grid

HolidayCalendarWidget::HolidayCalendarWidget(ProviderContainer& container, QWidget* parent)
    : QCalendarWidget(beginQuietBuild(parent)), m_container(container),
      m_calendar(container.read(calendarProvider)) {
    // Pairs with beginQuietBuild() in the base initialiser, however this constructor body is left.
    const auto quietEnd = qScopeGuard(endQuietBuild);
    setObjectName(QStringLiteral("calendar_month_grid"));
    setMinimumDate(QDate(2000, 1, 1));
    setMaximumDate(QDate(2100, 12, 31));
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setGridVisible(false);
    // Let narrow slots shrink the day columns instead of scrolling the grid sideways.
    if (auto* grid = findChild<QTableView*>()) {
        grid->horizontalHeader()->setMinimumSectionSize(24);
        grid->verticalHeader()->setMinimumSectionSize(24);
        // A reader hears each day by its full date, not by its number alone.
        ensureAccessibleRoles();
        // The widget is stored as a QObject pointer; its accessibleCellName() turns a row and
        // column into the spoken day.
        grid->setProperty("kvCellNamer", QVariant::fromValue<QObject*>(this));
        grid->installEventFilter(this);
        // The columns' width and the grid's font decide how the weekdays are written.
        grid->viewport()->installEventFilter(this);
    }
    tellCalendarPageTurnsOnce(this);
    // Selected before currentPageChanged is connected, so a page turn caused here neither
    // refreshes nor fetches; the refresh() at the end does the first styling.
    setSelectedDate(container.read(clockProvider).now().date());
    // The grid is restyled at once with the holidays already known, without waiting for the fetch.
    // Holidays that arrive later show up when the owner calls refresh() on the provider's change.
    connect(this, &QCalendarWidget::currentPageChanged, this, [this](int year, int) {
        refresh();
        fireAndForget(m_calendar.fetchYear(year));
    });
    refresh();
}

// An empty result means "no mark" to markRect(), dayNumberRect() and paintCell(): either holidays
// are switched off or the day has no entry.
QString HolidayCalendarWidget::markFor(const QDate& date) const {
    const auto& s = m_calendar.state();
    if (!s.enableHolidays) return {};
    const auto it = s.holidays.constFind(CalendarMonthView::formatDate(date));
    if (it == s.holidays.constEnd()) return {};
    return kindMark(CalendarNotifier::kindOf(*it), isZh(m_container));
}

// Builds the sentence from left to right and stops early when there is no more to say. In English,
// a day-off entry named 国庆节 on 1 October 2025, heard on that day, reads "Wednesday, October 1,
// 2025, Today, Holiday: National Day".
QString spokenCalendarDay(ProviderContainer& container, const QDate& date) {
    const bool zh = isZh(container);
    QString name = QLocale(zh ? QStringLiteral("zh_CN") : QStringLiteral("en_US")).toString(date, QLocale::LongFormat);
    if (date == container.read(clockProvider).now().date()) name += pickText(zh, "，今天", ", Today");
    const auto& s = container.read(calendarProvider).state();
    if (!s.enableHolidays) return name;
    const auto it = s.holidays.constFind(CalendarMonthView::formatDate(date));
    if (it == s.holidays.constEnd()) return name;
    const QString what = kindWords(CalendarNotifier::kindOf(*it), zh);
    const QString holiday = spokenHolidayName(CalendarNotifier::nameOf(*it), zh);
    name += pickText(zh, "，", ", ") + what;
    if (!holiday.isEmpty()) name += pickText(zh, "：", ": ") + holiday;
    return name;
}

// Cells without a valid date give an empty name.
QString HolidayCalendarWidget::accessibleCellName(int row, int column) const {
    const QDate date = calendarCellDate(*this, row, column);
    return date.isValid() ? spokenCalendarDay(m_container, date) : QString();
}

bool HolidayCalendarWidget::eventFilter(QObject* watched, QEvent* event) {
    // The columns' width and the grid's font decide how the weekdays are written.
    if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) {
        const auto* cells = findChild<QTableView*>();
        if (cells && (watched == cells->viewport() || watched == cells)) fitWeekdayNames();
    }
    // The event is passed on in each case, because QCalendarWidget filters events of its own inner
    // widgets and would lose them otherwise.
    return QCalendarWidget::eventFilter(watched, event);
}

// Does not look at enableHolidays; paintCell() asks for the colour only after markFor() has
// returned a mark. A day without an entry gives an invalid colour.
QColor HolidayCalendarWidget::markColor(const QDate& date) const {
    const auto& s = m_calendar.state();
    const auto it = s.holidays.constFind(CalendarMonthView::formatDate(date));
    if (it == s.holidays.constEnd()) return {};
    return kindColor(CalendarNotifier::kindOf(*it), palette());
}

// Picks short weekday names when the widest of the seven fits a column, else single letters. With
// 7 columns, a widest name of 30 px and a margin of 6, a 280 px viewport gives 40 px columns and
// short names (36 <= 40); a 220 px one gives 31 px and single letters.
void HolidayCalendarWidget::fitWeekdayNames() {
    const auto* grid = findChild<QTableView*>();
    if (!grid) return;
    const int columns = grid->model() ? grid->model()->columnCount() : 7;
    const int column = grid->viewport()->width() / std::max(1, columns);
    QFont font = grid->font();
    const QTextCharFormat heading = headerTextFormat();
    // Measures with the weight the header is drawn in, since a bolder name is wider than the
    // grid's font suggests.
    if (heading.hasProperty(QTextFormat::FontWeight)) font.setWeight(QFont::Weight(heading.fontWeight()));
    const QFontMetrics fm(font);
    // The item views' text margin, on each side of the name.
    const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    int widest = 0;
    for (int day = 1; day <= 7; ++day)
        widest = std::max(widest, fm.horizontalAdvance(locale().dayName(day, QLocale::ShortFormat)));
    const auto format = widest + margin <= column ? QCalendarWidget::ShortDayNames
                                                  : QCalendarWidget::SingleLetterDayNames;
    // Set only on a real change, as this runs on each resize and font change of the grid.
    if (horizontalHeaderFormat() != format) setHorizontalHeaderFormat(format);
}

void HolidayCalendarWidget::refresh() {
    const bool zh = isZh(m_container);
    const QLocale locale(zh ? QStringLiteral("zh_CN") : QStringLiteral("en_US"));
    // Weekday names differ in width between languages, so their format is chosen again, but only
    // when the locale really changed.
    if (this->locale() != locale) {
        setLocale(locale);
        fitWeekdayNames();
    }
    // The grid of days is where the keyboard stops: a reader names it by the calendar and the
    // month it shows.
    if (auto* grid = findChild<QTableView*>()) {
        const QDate shown(yearShown(), monthShown(), 1);
        grid->setAccessibleName(m_container.read(stringsProvider).value().pluginNameCalendar() +
                                QStringLiteral(", ") +
                                locale.toString(shown, zh ? QStringLiteral("yyyy年M月") : QStringLiteral("MMMM yyyy")));
    }
    // Holiday days of the shown page (and the days of the neighbouring months it shows) take the
    // day-off style.
    setDateTextFormat(QDate(), QTextCharFormat());
    const auto& s = m_calendar.state();
    // The null date above cleared the formats of all days, so leaving here is enough to remove the
    // day-off style when holidays are switched off.
    if (!s.enableHolidays) return;
    const QDate first(yearShown(), monthShown(), 1);
    QTextCharFormat off;
    off.setForeground(palette().color(QPalette::Highlight));
    off.setFontWeight(QFont::DemiBold);
    // A page has 42 cells and starts at most a week before the 1st, so its last day is no later
    // than the 1st plus 40 days; the range covers that with a few days to spare. Only days off are
    // styled; the other kinds show by their mark alone.
    for (QDate d = first.addDays(-7); d <= first.addDays(45); d = d.addDays(1)) {
        const auto it = s.holidays.constFind(CalendarMonthView::formatDate(d));
        if (it != s.holidays.constEnd() && CalendarNotifier::kindOf(*it) == CalendarNotifier::Kind::dayOff)
            setDateTextFormat(d, off);
    }
}

namespace {

// markRect() measures with this font and paintCell() draws with it; the two have to agree or the
// mark is cut off.
QFont markFont(const QWidget* w) {
    QFont f = w->font();
    f.setPixelSize(TextScale::px(w, 9));
    f.setBold(true);
    return f;
}

} // namespace

// The mark's box in the cell's top right corner, or an empty rectangle when the day has none.
QRect HolidayCalendarWidget::markRect(const QRect& cell, const QDate& date) const {
    const QString mark = markFor(date);
    if (mark.isEmpty()) return {};
    const QFontMetrics fm(markFont(this));
    const int w = fm.horizontalAdvance(mark);
    // QRect::right() is the last pixel inside, hence the + 1. With right() at 39 and a 9 px mark,
    // the box runs from 27 to 35 and leaves 4 px free.
    return QRect(cell.right() - 4 - w + 1, cell.top() + 2, w, fm.height());
}

// Where the day's number goes so that the mark does not cover it. It tries the cell's centre, then
// the space left of the mark, then lower down. paintCell() compares the result with the centred
// box to see whether the number moved.
QRect HolidayCalendarWidget::dayNumberRect(const QRect& cell, const QDate& date) const {
    const QRect mark = markRect(cell, date);
    QRect r = centredNumberRect(cell, date);
    const QSize size = r.size();
    if (mark.isEmpty() || !r.intersects(mark)) return r;
    // Left of the mark, when the cell is wide enough there; else under it.
    const int room = mark.left() - 2 - cell.left();
    // Centres the number in the free space. With the cell at 0 and the mark at 27, room is 25, and
    // a 16 px number starts at 4 and ends at 19.
    if (room >= size.width()) {
        r.moveLeft(cell.left() + (room - size.width()) / 2);
        if (!r.intersects(mark)) return r;
    }
    r.moveCenter(cell.center());
    if (r.top() > mark.bottom()) return r;
    // Under it: what has to stay apart is the ink, not the line boxes, whose ascent and descent
    // leave room above the digits and under the mark's letters that a short cell cannot spare.
    const QFontMetrics markMetrics(markFont(this));
    // The mark is drawn from the top of its box, so its baseline lies one ascent below that. The
    // tight rectangle is relative to the baseline: a top of 2, an ascent of 10 and an ink bottom
    // of 1 give 13.
    const int markInkBottom = mark.top() + markMetrics.ascent() +
                              markMetrics.tightBoundingRect(markFor(date)).bottom();
    const QFontMetrics numberMetrics(numberFont(date));
    const QRect numberInk = numberMetrics.tightBoundingRect(QString::number(date.day()));
    // The number's box is as high as its line, so its baseline lies `ascent` under its top.
    const int ascent = numberMetrics.ascent();
    // The box top that puts the number's ink 2 px below the mark's. With the mark's ink ending at
    // 13, an ascent of 14 and an ink top of -11, it is 13 + 2 - 14 + 11 = 12, and the ink starts
    // at 12 + 14 - 11 = 15.
    const int clear = markInkBottom + 2 - ascent - numberInk.top();
    // Never below the cell: the number stays whole, up against its bottom edge at worst.
    const int lowest = cell.bottom() - 1 - ascent - numberInk.bottom();
    // The number only ever moves down from the centre. When the cell is too short for the full
    // gap, the bottom limit wins over the distance to the mark.
    r.moveTop(std::max(r.top(), std::min(clear, lowest)));
    return r;
}

// Follows the weight refresh() gave the date, so a redrawn day off stays as bold as the grid would
// draw it.
QFont HolidayCalendarWidget::numberFont(const QDate& date) const {
    QFont f = font();
    const QTextCharFormat own = dateTextFormat(date);
    if (own.hasProperty(QTextFormat::FontWeight)) f.setWeight(QFont::Weight(own.fontWeight()));
    return f;
}

// Measured in DemiBold for each day, whatever its own weight, so the box also has room for a day
// off's heavier digits. paintCell() wipes this same area.
QRect HolidayCalendarWidget::centredNumberRect(const QRect& cell, const QDate& date) const {
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    const QFontMetrics fm(f);
    QRect r(QPoint(0, 0), QSize(fm.horizontalAdvance(QString::number(date.day())), fm.height()));
    r.moveCenter(cell.center());
    return r;
}

// Lets the grid draw the cell, moves the number if the mark needs its place, and draws the mark
// last so that it lies on top.
void HolidayCalendarWidget::paintCell(QPainter* painter, const QRect& rect, QDate date) const {
    const QRect mark = markRect(rect, date);
    const QRect centred = centredNumberRect(rect, date);
    const QRect number = dayNumberRect(rect, date);
    if (mark.isEmpty() || number == centred) {
        QCalendarWidget::paintCell(painter, rect, date);
    } else {
        // The grid centres the day's number, where the mark would cover it: the cell is drawn
        // aside, its number wiped with the cell's own background and drawn again clear of the mark.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Sized in device pixels and given the same ratio, so the copied cell is as sharp as its
        // neighbours on a scaled display: a 40 x 32 cell at ratio 2 needs an 80 x 64 image.
        QImage cell((QSizeF(rect.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        cell.setDevicePixelRatio(dpr);
        cell.fill(Qt::transparent);
        QPainter aside(&cell);
        // The base class paints at the cell's place in the grid; the shift brings that place to
        // the image's origin.
        aside.translate(-rect.topLeft());
        QCalendarWidget::paintCell(&aside, rect, date);
        // pixelColor() counts device pixels, so int(dpr) is about one logical pixel in from the
        // left edge, at mid height. Sampling the drawn cell picks up the selected day's background
        // as well.
        const QColor background = cell.pixelColor(int(dpr), cell.height() / 2);
        aside.fillRect(centred.adjusted(-1, -1, 1, 1), background);
        // The ink the grid gives the day, from the grid's own palette (the style sheet colours the
        // grid's texts, the neighbouring months' days among them).
        const QWidget* cells = findChild<QTableView*>();
        const QPalette& pal = cells ? cells->palette() : palette();
        // The order of the following rules matters, as a later one overrides an earlier one:
        // weekday format, the date's own format, neighbouring month, selection. A day off in a
        // neighbouring month is therefore drawn in the disabled ink, not in the highlight colour.
        QColor ink = pal.color(QPalette::Text);
        const QTextCharFormat weekday = weekdayTextFormat(Qt::DayOfWeek(date.dayOfWeek()));
        if (weekday.hasProperty(QTextFormat::ForegroundBrush)) ink = weekday.foreground().color();
        const QTextCharFormat own = dateTextFormat(date);
        if (own.hasProperty(QTextFormat::ForegroundBrush)) ink = own.foreground().color();
        if (date.month() != monthShown()) ink = pal.color(QPalette::Disabled, QPalette::Text);
        if (date == selectedDate()) ink = pal.color(QPalette::HighlightedText);
        aside.setFont(numberFont(date));
        aside.setPen(ink);
        aside.drawText(number, Qt::AlignCenter, QString::number(date.day()));
        // Ends painting on the image before the image itself is drawn.
        aside.end();
        painter->drawImage(rect.topLeft(), cell);
    }
    if (mark.isEmpty()) return;
    // The painter belongs to the grid and goes on to other cells, so its font and pen are put
    // back.
    painter->save();
    painter->setFont(markFont(this));
    painter->setPen(markColor(date));
    painter->drawText(mark, Qt::AlignRight | Qt::AlignTop, markFor(date));
    painter->restore();
}

// ---------------------------------------------------------------------------------------------
// Month view

CalendarMonthView::CalendarMonthView(ProviderContainer& container, QWidget* parent, int topInset)
    : QWidget(parent), m_container(container), m_calendar(container.read(calendarProvider)),
      m_todos(container.read(todoProvider)) {
    setObjectName(QStringLiteral("calendar_month_view"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, topInset, 0, 0);
    lay->setSpacing(0);
    m_calendarWidget = new HolidayCalendarWidget(container, this);
    m_calendarWidget->setMinimumHeight(280);
    // Narrow slots squeeze the grid rather than scroll it sideways.
    m_calendarWidget->setMinimumWidth(220);
    lay->addWidget(m_calendarWidget);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    lay->addWidget(divider);

    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("calendar_banner"));
    m_banner->setTextFormat(Qt::PlainText);
    m_banner->setWordWrap(true);
    // Needed for the tinted background that refreshBanner() sets in the palette; a label does not
    // fill its background by itself.
    m_banner->setAutoFillBackground(true);
    m_banner->setContentsMargins(16, 8, 16, 8);
    setScaledFont(m_banner, 14, QFont::Bold);
    lay->addWidget(m_banner);

    m_tasks = new QWidget(this);
    m_tasks->setObjectName(QStringLiteral("calendar_tasks"));
    m_tasksLayout = new QVBoxLayout(m_tasks);
    m_tasksLayout->setContentsMargins(0, 4, 0, 4);
    m_tasksLayout->setSpacing(0);
    lay->addWidget(m_tasks);

    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("calendar_empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 24, 0, 24);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    lay->addWidget(m_empty);
    lay->addSpacing(90);
    lay->addStretch(1);

    // A new selection leaves holidays and styles as they are, so only the parts that depend on the
    // day are updated, without the queue.
    connect(m_calendarWidget, &QCalendarWidget::selectionChanged, this, [this] {
        refreshBanner();
        refreshTasks();
    });
    // Provider changes go through the queue, since several can arrive together.
    connect(&m_todos, &Listenable::changed, this, &CalendarMonthView::scheduleRefresh);
    connect(&m_calendar, &Listenable::changed, this, &CalendarMonthView::scheduleRefresh);
    connect(&container.read(stringsProvider), &Listenable::changed, this,
            &CalendarMonthView::scheduleRefresh);
    // Fills the view before it is first shown; the signals above report later changes only.
    refresh();
}

// The key format of the provider's holidays map, zero-padded: 7 March 2025 is "2025-03-07". Each
// lookup here has to use it. An invalid date gives an empty string.
QString CalendarMonthView::formatDate(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Folds changes that arrive before the microtask runs into one refresh. Ticking a task also ends
// up here, so its row is deleted later and not from inside its own button's click.
void CalendarMonthView::scheduleRefresh() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    scheduleMicrotask(this, [this] {
        // Cleared before refresh(), so that a change raised during the refresh queues another one
        // and is not lost.
        m_refreshQueued = false;
        refresh();
    });
}

// The marks are looked up while the cells are painted and are not stored in the grid's formats,
// hence the repaint next to the grid's own refresh().
void CalendarMonthView::refresh() {
    m_calendarWidget->refresh();
    m_calendarWidget->update();
    refreshBanner();
    refreshTasks();
}

// Hidden when holidays are off or the selected day has no entry. The name is shown as stored,
// without the translation spokenHolidayName() makes for speech.
void CalendarMonthView::refreshBanner() {
    const auto& s = m_calendar.state();
    const QDate day = m_calendarWidget->selectedDate();
    const auto it = s.holidays.constFind(formatDate(day));
    if (!s.enableHolidays || it == s.holidays.constEnd()) {
        m_banner->hide();
        return;
    }
    const auto kind = CalendarNotifier::kindOf(*it);
    const QColor color = kindColor(kind, palette());
    m_banner->setText(kindLabel(kind, isZh(m_container)) + QStringLiteral(": ") +
                      CalendarNotifier::nameOf(*it));
    QPalette p = m_banner->palette();
    // One colour serves twice: at a tenth of its opacity behind the text, and in full for the
    // text.
    QColor bg = color;
    bg.setAlphaF(0.1);
    p.setColor(QPalette::Window, bg);
    p.setColor(QPalette::WindowText, color);
    m_banner->setPalette(p);
    m_banner->show();
}

// Lists the open tasks due on the selected day, builds their rows again if needed and carries the
// keyboard focus over to the new rows.
void CalendarMonthView::refreshTasks() {
    const bool zh = isZh(m_container);
    const QDate day = m_calendarWidget->selectedDate();
    QList<Todo> listed;
    // dueDate is tested before dueLocalDay() is dereferenced, so tasks without a due date drop out
    // first; keep that order.
    for (const Todo& todo : m_todos.state())
        if (!todo.isDeleted && !todo.isCompleted && todo.dueDate && *todo.dueLocalDay() == day) listed << todo;
    m_empty->setText(pickText(zh, "当日暂无任务", "No tasks for this day."));
    // The rows are built again only when what they show changed, so a control of theirs that
    // holds the keyboard stays as it is through a change elsewhere (holidays arriving).
    QStringList shown{zh ? QStringLiteral("zh") : QStringLiteral("en")};
    for (const Todo& todo : listed)
        shown << todo.id << todo.title << (todo.listId ? QStringLiteral("1") : QStringLiteral("0"));
    // Whatever else a row comes to show has to go into this list too, or a change of it leaves the
    // old rows standing. The language in front keeps the list from being empty even on a day
    // without tasks, so it differs from an empty m_shown and the visibility below gets set.
    if (shown == m_shown) return;
    m_shown = shown;

    // Where the keyboard was among the old rows: the row that takes that place gets it.
    int focusedRow = -1;
    QList<QWidget*> oldRows;
    // The rows leave the layout but stay alive as children of m_tasks, so the one with the focus
    // keeps it until the new rows exist. The count before appending is the row's index.
    while (QLayoutItem* item = m_tasksLayout->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            if (QWidget* f = QApplication::focusWidget(); f && row->isAncestorOf(f)) focusedRow = int(oldRows.size());
            oldRows << row;
        }
        // takeAt() hands over the layout item; deleting it does not delete the row widget.
        delete item;
    }
    QList<QToolButton*> checks;
    const QColor iconColor = palette().color(QPalette::PlaceholderText);
    for (const Todo& todo : listed) {
        auto* row = new QWidget(m_tasks);
        row->setObjectName(QStringLiteral("calendar_task_row"));
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(16, 6, 16, 6);
        r->setSpacing(16);
        auto* check = new QToolButton(row);
        check->setObjectName(QStringLiteral("calendar_task_check"));
        check->setAutoRaise(true);
        check->setIcon(MaterialIcon::icon(QStringLiteral("check_circle_outline"), iconColor, 20));
        check->setIconSize(QSize(20, 20));
        check->setCursor(Qt::PointingHandCursor);
        check->setToolTip(todo.title);
        check->setAccessibleName(todo.title);
        // The button keeps its own copy of the task, as the listed tasks are gone when it is
        // clicked.
        connect(check, &QToolButton::clicked, this,
                [this, todo] { fireAndForget(m_todos.toggleComplete(todo)); });
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* title = new QLabel(todo.title, row);
        title->setObjectName(QStringLiteral("calendar_task_title"));
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        texts->addWidget(title);
        if (todo.listId) {
            auto* sub = new QLabel(pickText(zh, "自定义清单", "Custom List"), row);
            sub->setObjectName(QStringLiteral("calendar_task_subtitle"));
            sub->setForegroundRole(QPalette::PlaceholderText);
            setScaledFont(sub, 12);
            texts->addWidget(sub);
        }
        r->addWidget(check, 0, Qt::AlignVCenter);
        r->addLayout(texts, 1);
        m_tasksLayout->addWidget(row);
        // Shown now, not when the layout gets to it: the keyboard may be handed to it below.
        row->show();
        checks << check;
    }
    // Set before the focus moves, since a button inside a hidden parent cannot take the keyboard
    // at once.
    m_tasks->setVisible(!checks.isEmpty());
    m_empty->setVisible(checks.isEmpty());
    // The keyboard goes straight to the task that took the place of the one it was on (or the
    // last one), else back to the day in the grid, before the old rows go: it never stops
    // anywhere on the way, and a reader hears only where it lands.
    if (focusedRow >= 0) {
        // With three rows and the focus on the last (index 2), completing that task leaves two,
        // and min(2, 1) picks the new last one. Completing the first keeps index 0, now the next
        // task.
        if (!checks.isEmpty())
            checks[std::min(focusedRow, int(checks.size()) - 1)]->setFocus(Qt::OtherFocusReason);
        else
            m_calendarWidget->setFocus(Qt::OtherFocusReason);
    }
    qDeleteAll(oldRows);
}

// Reads the labels, not the provider, so until a queued refresh has run it still gives the titles
// of the rows on show.
QStringList CalendarMonthView::listedTitles() const {
    QStringList out;
    for (auto* l : m_tasks->findChildren<QLabel*>(QStringLiteral("calendar_task_title")))
        out << l->text();
    return out;
}

// Fills the whole view, so the banner's translucent tint lies over this colour.
void CalendarMonthView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), isDarkPalette(this) ? QColor(0xFF1E1E1E) : QColor(Qt::white));
}

// ---------------------------------------------------------------------------------------------
// Settings

CalendarSettingsView::CalendarSettingsView(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("calendar_settings"));
    auto& calendar = container.read(calendarProvider);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* toggle = new QCheckBox(this);
    toggle->setObjectName(QStringLiteral("calendar_enable_holidays"));
    // Right to left puts the box on the right of its text.
    toggle->setLayoutDirection(Qt::RightToLeft);
    lay->addWidget(toggle);
    auto* regionBox = new QWidget(this);
    auto* regionLay = new QVBoxLayout(regionBox);
    regionLay->setContentsMargins(0, 16, 0, 0);
    regionLay->setSpacing(8);
    auto* regionLabel = new QLabel(regionBox);
    auto* region = new QComboBox(regionBox);
    region->setObjectName(QStringLiteral("calendar_region"));
    wheelScrollsPage(region);
    regionLabel->setBuddy(region);
    regionLay->addWidget(regionLabel);
    regionLay->addWidget(region);
    lay->addWidget(regionBox);

    // Used for the first fill and for each later change of settings or language. It captures local
    // pointers by value, but the container and the provider by reference, so both have to outlive
    // this view.
    auto refresh = [&container, &calendar, toggle, regionBox, regionLabel, region] {
        const bool zh = isZh(container);
        const auto& s = calendar.state();
        toggle->setText(pickText(zh, "显示节假日与调休", "Show Public Holidays"));
        {
            // setChecked() emits toggled(), which is connected to setEnableHolidays(); without the
            // blocker, showing the state would write it back to the provider.
            const QSignalBlocker block(toggle);
            toggle->setChecked(s.enableHolidays);
        }
        regionBox->setVisible(s.enableHolidays);
        regionLabel->setText(pickText(zh, "节假日地区：", "Holiday Region:"));
        const QSignalBlocker block(region);
        // The items are made again so that their texts follow the language; the code stored with
        // each one stays the same in both.
        region->clear();
        region->addItem(pickText(zh, "中国 (CN)", "China (CN)"), QStringLiteral("CN"));
        region->addItem(pickText(zh, "美国 (US)", "United States (US)"), QStringLiteral("US"));
        // findData() gives -1 for a code that is not in the list, which leaves the box without a
        // selection.
        region->setCurrentIndex(region->findData(s.countryCode));
    };
    // activated() comes only from a choice by the user, while toggled() also follows setChecked().
    connect(toggle, &QCheckBox::toggled, this, [&calendar](bool on) { calendar.setEnableHolidays(on); });
    connect(region, &QComboBox::activated, this,
            [&calendar, region](int index) { calendar.setCountryCode(region->itemData(index).toString()); });
    // With this view as context, both connections end when it is destroyed, before the captured
    // child pointers could be used again.
    connect(&calendar, &Listenable::changed, this, refresh);
    connect(&container.read(stringsProvider), &Listenable::changed, this, refresh);
    refresh();
}

} // namespace kv
