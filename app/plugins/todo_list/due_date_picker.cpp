#include "due_date_picker.h"

#include "core/app_strings.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"
#include "widgets/popup_placement.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCalendarWidget>
#include <QEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

DueDatePicker::DueDatePicker(const QDate& initial, const QLocale& locale, QWidget* parent)
    : QFrame(beginQuietBuild(parent), Qt::Popup | Qt::FramelessWindowHint), m_calendar(new QCalendarWidget(this)) {
    // The calendar goes through today to the initial day as it is set up: a reader hears the day
    // only once the picker opens with the keyboard on it.
    const auto quietEnd = qScopeGuard(endQuietBuild);
    setObjectName(QStringLiteral("todo_due_date_picker"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A dialog named for what it sets, on the accessibility bus while it is open.
    ensureAccessibleRoles();
    setProperty("kvAccessibleRole", int(QAccessible::Dialog));
    setAccessibleName(
        (locale.language() == QLocale::Chinese ? AppStrings::chinese() : AppStrings::english()).dueDate());
    // A popup is a window of its own: it takes the colours of the screen that opens it.
    if (parent) setPalette(parent->palette());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_calendar);
    m_calendar->setObjectName(QStringLiteral("todo_due_date_calendar"));
    m_calendar->setLocale(locale);
    m_calendar->setFirstDayOfWeek(locale.firstDayOfWeek());
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    m_calendar->setGridVisible(false);
    m_calendar->setDateRange(kFirstDate, kLastDate);
    m_calendar->setSelectedDate(initial);
    setFocusProxy(m_calendar);
    // The grid of days is where the keyboard stops: a reader names it by what it sets and the
    // month it shows (its days are named by their dates).
    const QString purpose = accessibleName();
    const auto nameGrid = [this, purpose, locale] {
        auto* grid = m_calendar->findChild<QAbstractItemView*>(QString(), Qt::FindDirectChildrenOnly);
        if (!grid) return;
        const QDate shown(m_calendar->yearShown(), m_calendar->monthShown(), 1);
        const bool zh = locale.language() == QLocale::Chinese;
        grid->setAccessibleName(purpose + (zh ? QStringLiteral("，") : QStringLiteral(", ")) +
                                locale.toString(shown, zh ? QStringLiteral("yyyy年M月") : QStringLiteral("MMMM yyyy")));
    };
    nameGrid();
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, nameGrid);
    tellCalendarPageTurnsOnce(m_calendar);
    // Enter on a day (activated) and a click both choose. The choice is made before the picker
    // closes: what the keyboard goes back to then (the button that opened it) already shows the
    // new day, and a reader hears it once, as it is.
    const auto choose = [this](const QDate& date) {
        emit chosen(date);
        close();
    };
    connect(m_calendar, &QCalendarWidget::activated, this, choose);
    connect(m_calendar, &QCalendarWidget::clicked, this, choose);
    applyPalette();
}

void DueDatePicker::setDayNames(std::function<QString(const QDate&)> name) {
    m_dayName = std::move(name);
    if (auto* grid = m_calendar->findChild<QAbstractItemView*>(QString(), Qt::FindDirectChildrenOnly))
        grid->setProperty("kvCellNamer", QVariant::fromValue<QObject*>(this));
}

QString DueDatePicker::accessibleCellName(int row, int column) const {
    const QDate date = calendarCellDate(*m_calendar, row, column);
    if (!date.isValid()) return {};
    return m_dayName ? m_dayName(date) : m_calendar->locale().toString(date, QLocale::LongFormat);
}

void DueDatePicker::applyPalette() {
    const QPalette pal = palette();
    const QColor text = pal.color(QPalette::Text);
    const QColor base = pal.color(QPalette::Base);
    const QColor accent = pal.color(QPalette::Highlight);
    const QColor onAccent = pal.color(QPalette::HighlightedText);
    QColor muted = pal.color(QPalette::PlaceholderText);
    m_calendar->setStyleSheet(
        QStringLiteral("QWidget#qt_calendar_navigationbar{background:%1;}"
                       "QToolButton{color:%2;background:transparent;border:none;padding:4px 8px;"
                       "border-radius:6px;}"
                       "QToolButton:hover,QToolButton:focus{background:%5;}"
                       "QToolButton::menu-indicator{image:none;}"
                       "QMenu{background:%1;color:%2;}"
                       "QSpinBox{background:%1;color:%2;selection-background-color:%3;"
                       "selection-color:%4;}"
                       "QAbstractItemView{background:%1;color:%2;selection-background-color:%3;"
                       "selection-color:%4;outline:0;}"
                       "QAbstractItemView:disabled{color:%6;}")
            .arg(base.name(), text.name(), accent.name(), onAccent.name(),
                 QColor(accent.red(), accent.green(), accent.blue(), 40).name(QColor::HexArgb),
                 muted.name()));
    // The month arrows in the text colour (the style's own are fixed-colour images).
    if (auto* prev = m_calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth")))
        prev->setIcon(MaterialIcon::icon(QStringLiteral("chevron_left"), text, 20));
    if (auto* next = m_calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(MaterialIcon::icon(QStringLiteral("chevron_right"), text, 20));
    // Weekends in the text colour too: colour alone does not mark days here.
    QTextCharFormat day;
    day.setForeground(text);
    m_calendar->setWeekdayTextFormat(Qt::Saturday, day);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, day);
    QTextCharFormat header;
    header.setForeground(muted);
    header.setBackground(base);
    m_calendar->setHeaderTextFormat(header);
}

void DueDatePicker::popupAt(const QPoint& globalPos) {
    adjustSize();
    QWidget* win = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect bounds = win ? QRect(win->mapToGlobal(QPoint(0, 0)), win->size()) : QRect(globalPos, size());
    if (win && (width() > bounds.width() || height() > bounds.height()))
        resize(std::min(width(), bounds.width()), std::min(height(), bounds.height()));
    setGeometry(placePopupInside(bounds, size(), globalPos));
    show();
    // The grid takes the keyboard and is heard as its current day.
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void DueDatePicker::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    announcePopup(this, true);
}

void DueDatePicker::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    announcePopup(this, false);
}

void DueDatePicker::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyPalette();
}

void DueDatePicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace kv
