#include "core/app_strings.h"
#include "platform/async.h"
#include "platform/bar_clearance.h"
#include "platform/bottom_sheet.h"
#include "platform/dialogs.h"
#include "platform/floating_controls.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "support/accessibility_events.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>

using namespace kv;

namespace {

SnackBar bar(const QString& text, int ms = 4000, bool failure = false) {
    SnackBar b;
    b.text = text;
    b.durationMs = ms;
    b.failure = failure;
    return b;
}

/// A window with its messenger; bars run 100 times faster than real time.
struct Host {
    TimeScale scale{0.01};
    QWidget window;
    ScaffoldMessenger* messenger = nullptr;
    Host() {
        window.resize(600, 400);
        messenger = new ScaffoldMessenger(&window, &scale);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
};

QColor barColour(ScaffoldMessenger* m) {
    auto* barWidget = m->findChild<QWidget*>(QStringLiteral("snack_bar"));
    if (!barWidget) return {};
    const QImage image = barWidget->grab().toImage();
    return image.pixelColor(image.width() / 2, 3);
}

/// The bar's place on the screen.
QRect barOnScreen(ScaffoldMessenger* m) {
    return QRect(m->mapToGlobal(QPoint(0, 0)), m->size());
}
QRect onScreen(QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

/// Whether the bar is what shows at its own centre in its window (nothing lies over it there).
bool barOnTop(ScaffoldMessenger* m) {
    QWidget* window = m->window();
    QWidget* at = window->childAt(window->mapFromGlobal(barOnScreen(m).center()));
    return at && (at == m || m->isAncestorOf(at));
}

} // namespace

class TstScaffoldMessenger : public QObject {
    Q_OBJECT
private slots:
    void queuedBarWaitsForTheShownOne() {
        Host h;
        h.messenger->showSnackBar(bar(QStringLiteral("first"), 4000));
        h.messenger->queueSnackBar(bar(QStringLiteral("second"), 30000));
        h.messenger->queueSnackBar(bar(QStringLiteral("third"), 30000));
        QCOMPARE(h.messenger->currentText(), QStringLiteral("first"));
        QCOMPARE(h.messenger->queuedCount(), 2);
        // 40 ms, then 300 ms each at this scale (long enough to be seen): they follow in order.
        QTRY_COMPARE(h.messenger->currentText(), QStringLiteral("second"));
        QTRY_COMPARE(h.messenger->currentText(), QStringLiteral("third"));
        QTRY_VERIFY(!h.messenger->isShowing());
        QCOMPARE(h.messenger->queuedCount(), 0);
    }

    void aReaderHearsEachBarOnce() {
        Host h;
        test::AccessibilityEvents heard;
        // Shown, replaced, then one that waits for the shown one: each is an alert a reader
        // hears once, with its text.
        h.messenger->showSnackBar(bar(QStringLiteral("first"), 100000));
        h.messenger->showSnackBar(bar(QStringLiteral("second"), 4000));
        h.messenger->queueSnackBar(bar(QStringLiteral("third"), 100000));
        QTRY_COMPARE(h.messenger->currentText(), QStringLiteral("third"));
        QTest::qWait(20);
        QStringList alerts;
        for (const auto& e : heard.of(QAccessible::ObjectShow)) {
            QAccessibleInterface* a = e.object ? QAccessible::queryAccessibleInterface(e.object) : nullptr;
            if (a && a->role() == QAccessible::AlertMessage) alerts << e.name;
        }
        QCOMPARE(alerts, (QStringList{"first", "second", "third"}));
    }

    void queuedBarShowsAtOnceWhenNothingShows() {
        Host h;
        h.messenger->queueSnackBar(bar(QStringLiteral("alone")));
        QCOMPARE(h.messenger->currentText(), QStringLiteral("alone"));
    }

    void replacingBarShowsAtOnceAndKeepsTheQueue() {
        Host h;
        h.messenger->showSnackBar(bar(QStringLiteral("first"), 100000));
        h.messenger->queueSnackBar(bar(QStringLiteral("queued"), 100000));
        // The usual "hide the current one, show mine": mine shows now, the queued one still waits.
        h.messenger->hideCurrentSnackBar();
        h.messenger->showSnackBar(bar(QStringLiteral("now"), 100000));
        QCOMPARE(h.messenger->currentText(), QStringLiteral("now"));
        QTest::qWait(20);
        QCOMPARE(h.messenger->currentText(), QStringLiteral("now"));
        QCOMPARE(h.messenger->queuedCount(), 1);
        h.messenger->hideCurrentSnackBar();
        QTRY_COMPARE(h.messenger->currentText(), QStringLiteral("queued"));
    }

    void roundedCornersFollowTheRadius_data() {
        QTest::addColumn<int>("radius");
        QTest::addColumn<bool>("roundedCorner");
        QTest::newRow("default radius") << 8 << true;
        QTest::newRow("pill wider than the bar is tall") << 24 << true;
        QTest::newRow("square") << 0 << false;
    }
    void roundedCornersFollowTheRadius() {
        QFETCH(int, radius);
        QFETCH(bool, roundedCorner);
        Host h;
        SnackBar b = bar(QStringLiteral("已切换为「速清排序」"), 100000);
        b.background = QColor(0x1C, 0x1C, 0x1E);
        b.cornerRadius = radius;
        h.messenger->showSnackBar(b);
        auto* barWidget = h.messenger->findChild<QWidget*>(QStringLiteral("snack_bar"));
        QVERIFY(barWidget);
        QVERIFY(barWidget->height() < 2 * 24); // the pill case is taller than it is allowed to round
        // The window as drawn: a rounded corner shows the window behind the bar.
        const QImage window = h.window.grab().toImage();
        const auto at = [&](QPoint p) { return window.pixelColor(barWidget->mapTo(&h.window, p)).rgb(); };
        QCOMPARE(at(QPoint(barWidget->width() / 2, 3)), b.background.rgb());
        QCOMPARE(at(QPoint(0, 0)) != b.background.rgb(), roundedCorner);
    }

    // The failure of "Sync Now" with the server away: six lines at the bar's widest.
    void longTextShowsWholeOrScrolls_data() {
        const QString kind = QStringLiteral("网络异常或连接失败: 同步服务器拒绝连接（服务器可能未运行）");
        const QString sixLines = QStringLiteral("部分插件同步受阻: ") + QStringList(5, kind).join(QStringLiteral("; "));
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("fontPx");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<QString>("action");
        QTest::newRow("1280x720") << QSize(1280, 720) << 14 << sixLines << false << QStringLiteral("OK");
        QTest::newRow("900x600") << QSize(900, 600) << 14 << sixLines << false << QStringLiteral("OK");
        QTest::newRow("900x600, largest text")
            << QSize(900, 600) << 18 << sixLines << false << QStringLiteral("OK");
        QTest::newRow("1280x720, largest text")
            << QSize(1280, 720) << 18 << sixLines << false << QStringLiteral("OK");
        // The same failure in English, whose lines are longer.
        const AppStrings en = AppStrings::english();
        QStringList kinds;
        for (const char* kind : {"plugins_config", "todos", "todolists", "markdown", "markdown_home_decor"})
            kinds << en.syncPullStopped(QString::fromLatin1(kind), en.syncServerRefused());
        const QString english = en.syncPartlyBlocked(kinds.join(QStringLiteral("; ")));
        QTest::newRow("900x600, English")
            << QSize(900, 600) << 14 << english << false << QStringLiteral("OK");
        QTest::newRow("1280x720, English, largest text")
            << QSize(1280, 720) << 18 << english << false << QStringLiteral("OK");
        QTest::newRow("line breaks") << QSize(900, 600) << 14 << QStringList(6, kind).join(u'\n') << false
                                     << QStringLiteral("OK");
        QTest::newRow("taller than half the window")
            << QSize(900, 600) << 18 << QStringList(6, sixLines).join(u'\n') << true << QStringLiteral("OK");
        // A file name longer than a line has no place to break on its own.
        const QString aside = QStringLiteral("kalmo_vessa_ai_sessions_v1.json.unreadable-20261218-084124");
        QTest::newRow("set-aside file, English")
            << QSize(900, 520) << 14 << en.dataFileSetAside(aside) << false << en.openFolder();
        QTest::newRow("set-aside file, English, largest text")
            << QSize(900, 520) << 18 << en.dataFileSetAside(aside) << false << en.openFolder();
        QTest::newRow("set-aside file, Chinese, largest text")
            << QSize(900, 520) << 18 << AppStrings::chinese().dataFileSetAside(aside) << false
            << AppStrings::chinese().openFolder();
        QTest::newRow("set-aside file with a copy number, narrow")
            << QSize(420, 520) << 14 << en.dataFileSetAside(aside + QStringLiteral(" (12)")) << false
            << QStringLiteral("OK");
    }

    void longTextShowsWholeOrScrolls() {
        QFETCH(QSize, window);
        QFETCH(int, fontPx);
        QFETCH(QString, text);
        QFETCH(bool, scrolls);
        QFETCH(QString, action);
        Host h;
        QFont font = h.window.font();
        font.setPixelSize(fontPx);
        h.window.setFont(font);
        h.window.resize(window);
        SnackBar b = bar(text, 4000, true);
        b.persistent = true;
        b.actionLabel = action;
        h.messenger->showSnackBar(b);
        auto* barWidget = h.messenger->findChild<QWidget*>(QStringLiteral("snack_bar"));
        auto* label = h.messenger->findChild<QLabel*>(QStringLiteral("snack_bar_text"));
        QVERIFY(barWidget && label);
        QTRY_COMPARE(h.window.size(), window);
        QTRY_COMPARE(h.messenger->geometry().bottom(), window.height() - 24 - 1);
        // Every letter shows: the text is the bar's own (break hints aside), and no line runs
        // past the label's right edge.
        QCOMPARE(QString(label->text()).remove(QChar(0x200B)), text);
        QTextLayout layout(label->text(), label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label->contentsRect().width());
            QVERIFY2(line.naturalTextWidth() <= label->contentsRect().width(),
                     qPrintable(label->text().mid(line.textStart(), line.textLength())));
        }
        layout.endLayout();
        // The whole text has room in its label: no line is cut at its top or bottom.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
        QVERIFY(barWidget->height() <= window.height() / 2);
        // What the bar shows of the label: all of it, or a part that scrolls to the rest.
        QWidget* clip = label->parentWidget();
        const QRect shown = QRect(label->mapTo(barWidget, QPoint(0, 0)), label->size()) &
                            QRect(clip->mapTo(barWidget, QPoint(0, 0)), clip->size()) & barWidget->rect();
        if (!scrolls) {
            QCOMPARE(shown.size(), label->size());
        } else {
            auto* area = qobject_cast<QAbstractScrollArea*>(clip->parentWidget());
            QVERIFY(area);
            QVERIFY(area->verticalScrollBar()->isVisible());
            QCOMPARE(area->verticalScrollBar()->maximum(), label->height() - clip->height());
            QCOMPARE(barWidget->height(), window.height() / 2);
        }
    }

    void failureBarIsRedInBothThemes_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void failureBarIsRedInBothThemes() {
        QFETCH(bool, dark);
        Host h;
        QPalette pal = h.window.palette();
        pal.setColor(QPalette::Window, dark ? QColor(0x12, 0x12, 0x12) : QColor(0xFA, 0xFA, 0xFA));
        pal.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        h.window.setPalette(pal);
        SnackBar failure = bar(QStringLiteral("删除文件失败: a.md"), 100000, true);
        failure.background = QColor(0x20, 0x20, 0x20); // the failure look wins over a given background
        h.messenger->showSnackBar(failure);
        QVERIFY(h.messenger->current().failure);
        const QColor c = barColour(h.messenger);
        QCOMPARE(c.rgb(), SnackBar::red().rgb());
        auto* label = h.messenger->findChild<QLabel*>(QStringLiteral("snack_bar_text"));
        QVERIFY(label);
        const QImage text = label->grab().toImage();
        bool white = false;
        for (int x = 0; x < text.width() && !white; ++x)
            for (int y = 0; y < text.height() && !white; ++y)
                white = text.pixelColor(x, y).lightness() > 240;
        QVERIFY(white);

        // An ordinary bar keeps its own look.
        h.messenger->showSnackBar(bar(QStringLiteral("ok"), 100000));
        QCOMPARE(barColour(h.messenger).rgb(), QColor(0x32, 0x32, 0x32).rgb());
    }
    // A bar raised in a dialog never covers the dialog's buttons: it stands above them, or, when
    // the dialog has no room for it beside them (and its text, when kept clear), on the window
    // under the dialog, clear of it.
    void barStandsClearOfADialogsButtons_data() {
        QTest::addColumn<QSize>("dialogSize");
        QTest::addColumn<bool>("textKeptClear");
        QTest::addColumn<bool>("inDialog");
        QTest::newRow("tall dialog, its buttons at its foot") << QSize(520, 360) << false << true;
        QTest::newRow("small dialog, its text kept clear") << QSize(300, 150) << true << false;
        QTest::newRow("dialog lower than the bar and its buttons") << QSize(420, 70) << false << false;
    }
    void barStandsClearOfADialogsButtons() {
        QFETCH(QSize, dialogSize);
        QFETCH(bool, textKeptClear);
        QFETCH(bool, inDialog);
        Host h;
        h.window.resize(800, 600);
        h.window.move(0, 0);
        auto* dialog = new QDialog(&h.window);
        dialog->setWindowFlag(Qt::FramelessWindowHint);
        auto* lay = new QVBoxLayout(dialog);
        auto* text = new QLabel(QStringLiteral("时间到！专注完成，休息一下吧。"), dialog);
        lay->addWidget(text, 1);
        auto* row = new QHBoxLayout;
        auto* save = new QPushButton(QStringLiteral("保存文件"), dialog);
        auto* share = new QPushButton(QStringLiteral("分享"), dialog);
        row->addWidget(save);
        row->addWidget(share);
        lay->addLayout(row);
        if (textKeptClear) keepClearOfBars(text);
        dialog->setGeometry(QRect(h.window.mapToGlobal(QPoint((800 - dialogSize.width()) / 2, 150)), dialogSize));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        h.messenger->showSnackBar(bar(QStringLiteral("导出成功: mynote.pdf"), 100000));
        QTRY_VERIFY(h.messenger->isVisible());
        QCOMPARE(h.messenger->cover() == dialog, inDialog);
        QVERIFY(barOnTop(h.messenger));
        const QRect barRect = barOnScreen(h.messenger);
        for (QPushButton* b : {save, share}) {
            QVERIFY2(!barRect.intersects(onScreen(b)), qPrintable(b->text()));
            // Pressed where it shows, the button takes the press.
            QCOMPARE(dialog->childAt(b->geometry().center()), b);
        }
        if (textKeptClear) QVERIFY(!barRect.intersects(onScreen(text)));
        if (!inDialog) {
            QCOMPARE(h.messenger->cover(), &h.window);
            QVERIFY(!barRect.intersects(dialog->frameGeometry()));
            QVERIFY(h.window.rect().contains(QRect(h.messenger->pos(), h.messenger->size())));
        }
        // The dialog closing leaves the bar on the window, in its usual place.
        delete dialog;
        QTRY_COMPARE(h.messenger->cover(), &h.window);
        QVERIFY(h.messenger->isVisible());
        QCOMPARE(h.messenger->currentText(), QStringLiteral("导出成功: mynote.pdf"));
    }

    // A bottom sheet covers the window without being a window: a bar shows over it, whether it
    // was raised before the sheet opened or while it is open, clear of the sheet's buttons.
    void barShowsOverABottomSheet_data() {
        QTest::addColumn<bool>("barFirst");
        QTest::newRow("raised while the sheet is open") << false;
        QTest::newRow("raised before the sheet opened") << true;
    }
    void barShowsOverABottomSheet() {
        QFETCH(bool, barFirst);
        TimeScale scale{0.01};
        QWidget window;
        window.resize(800, 600);
        // The program's page fills the window; the messenger belongs to it, the sheet to the window.
        auto* page = new QWidget(&window);
        page->setGeometry(window.rect());
        auto* messenger = new ScaffoldMessenger(page, &scale);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (barFirst) messenger->showSnackBar(bar(QStringLiteral("无法保存「AI 对话记录」：磁盘空间不足"), 100000000));

        auto* content = new QWidget;
        auto* lay = new QVBoxLayout(content);
        lay->addWidget(new QPlainTextEdit(content));
        auto* send = new QPushButton(QStringLiteral("发送"), content);
        lay->addWidget(send);
        content->setMinimumHeight(300);
        QPointer<BottomSheet> sheet = BottomSheet::show(page, content);
        if (!barFirst) messenger->showSnackBar(bar(QStringLiteral("无法保存「AI 对话记录」：磁盘空间不足"), 100000000));
        QTRY_VERIFY(messenger->isVisible() && barOnTop(messenger));
        QTRY_VERIFY(!barOnScreen(messenger).intersects(onScreen(send)));
        QTRY_VERIFY(barOnTop(messenger));
        // Nor over the field being typed in: a click there reaches the field.
        auto* field = content->findChild<QPlainTextEdit*>();
        const auto reachesField = [&] {
            QWidget* at = window.childAt(window.mapFromGlobal(onScreen(field).center()));
            return at && (at == field || field->isAncestorOf(at));
        };
        QTRY_VERIFY(reachesField()); // the sheet has slid in
        QTRY_VERIFY(!barOnScreen(messenger).intersects(onScreen(field)));
        QVERIFY(reachesField());

        // The sheet closing leaves the bar on the page.
        sheet->close();
        QTRY_VERIFY(!sheet);
        QTRY_COMPARE(messenger->cover(), page);
        QVERIFY(messenger->isVisible());
    }

    // A dialog whose page scrolls (a sign-up form): a bar never lies over a field or button shown
    // in it, the one being typed in included, whichever field holds the keyboard; a click on each
    // reaches it. With no room beside them, the bar stands on the window, clear of the dialog.
    void barStandsClearOfTheFieldsOfAScrollingPage_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("focused");
        // The form stands at the foot of its page, where a bar goes first.
        QTest::newRow("room above the form, typing the confirmation") << 560 << "confirm";
        QTest::newRow("room above the form, typing the code") << 560 << "code";
        QTest::newRow("a form that fills its dialog") << 260 << "confirm";
    }
    void barStandsClearOfTheFieldsOfAScrollingPage() {
        QFETCH(int, height);
        QFETCH(QString, focused);
        Host h;
        h.window.resize(800, 700);
        h.window.move(0, 0);
        auto* dialog = new QDialog(&h.window);
        dialog->setWindowFlag(Qt::FramelessWindowHint);
        auto* lay = new QVBoxLayout(dialog);
        auto* scroll = new QScrollArea(dialog);
        scroll->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* form = new QVBoxLayout(page);
        form->addStretch(1);
        QList<QWidget*> controls;
        for (const char* name : {"email", "code", "password", "confirm"}) {
            auto* edit = new QLineEdit(page);
            edit->setObjectName(QLatin1String(name));
            form->addWidget(edit);
            controls << edit;
        }
        auto* sendCode = new QPushButton(QStringLiteral("获取验证码"), page);
        auto* submit = new QPushButton(QStringLiteral("注册"), page);
        form->addWidget(sendCode);
        form->addWidget(submit);
        controls << sendCode << submit;
        scroll->setWidget(page);
        lay->addWidget(scroll);
        dialog->setGeometry(QRect(h.window.mapToGlobal(QPoint(200, 100)), QSize(400, height)));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QLineEdit* field = dialog->findChild<QLineEdit*>(focused);
        dialog->activateWindow();
        field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(field->hasFocus());

        h.messenger->showSnackBar(bar(QStringLiteral("验证码已发送至 someone@example.com，请查收"), 100000));
        QTRY_VERIFY(h.messenger->isVisible());
        QVERIFY(barOnTop(h.messenger));
        const QRect barRect = barOnScreen(h.messenger);
        for (QWidget* c : std::as_const(controls)) {
            if (c->visibleRegion().isEmpty()) continue;
            QVERIFY2(!barRect.intersects(onScreen(c)), qPrintable(c->objectName() + c->property("text").toString()));
            QWidget* at = dialog->childAt(dialog->mapFromGlobal(onScreen(c).center()));
            QVERIFY(at && (at == c || c->isAncestorOf(at)));
        }
        if (h.messenger->cover() != dialog) QVERIFY(!barRect.intersects(dialog->frameGeometry()));
        delete dialog;
    }

    // A lasting notice along the window's top stays in sight: a full-height bottom sheet and a
    // dialog taller than the room below it both stand under it, and a bar raised over the sheet
    // covers neither the notice nor the sheet's field.
    void aLastingNoticeStaysInSight() {
        TimeScale scale{0.01};
        QWidget window;
        window.resize(800, 600);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* notice = new QLabel(QStringLiteral("本机存储密钥 storage.key 无法使用：数据文件保持原样，所做的更改都不会保存"),
                                  &window);
        notice->setMinimumHeight(36);
        auto* page = new QWidget(&window);
        column->addWidget(notice);
        column->addWidget(page, 1);
        setLastingNotice(notice);
        keepClearOfBars(notice);
        auto* messenger = new ScaffoldMessenger(page, &scale);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto inSight = [&] {
            QWidget* at = window.childAt(notice->geometry().center());
            return at == notice;
        };
        QVERIFY(inSight());

        auto* content = new QWidget;
        auto* lay = new QVBoxLayout(content);
        lay->addStretch(1);
        auto* field = new QPlainTextEdit(content);
        field->setFixedHeight(60);
        lay->addWidget(field);
        QPointer<BottomSheet> sheet = BottomSheet::show(page, content);
        sheet->setFullHeight(true);
        QTRY_VERIFY(sheet->isVisible());
        QTRY_VERIFY(content->mapTo(&window, QPoint(0, content->height())).y() >= window.height() - 2);
        QVERIFY(inSight());
        QVERIFY(sheet->geometry().top() >= notice->geometry().bottom());
        // Shown later, the notice pushes the open sheet down; gone, it gives the room back.
        notice->hide();
        QTRY_COMPARE(sheet->geometry().top(), 0);
        notice->show();
        QTRY_VERIFY(sheet->geometry().top() >= notice->geometry().bottom());
        QVERIFY(inSight());

        field->setFocus();
        messenger->showSnackBar(bar(QStringLiteral("无法保存「AI 对话记录」：磁盘空间不足"), 100000000, true));
        QTRY_VERIFY(messenger->isVisible() && barOnTop(messenger));
        QVERIFY(!barOnScreen(messenger).intersects(onScreen(field)));
        QVERIFY(!barOnScreen(messenger).intersects(onScreen(notice)));
        QVERIFY(inSight());
        sheet->close();
        QTRY_VERIFY(!sheet);

        // A dialog as tall as the window stands below the notice.
        QPointer<QDialog> dialog = new QDialog(&window);
        dialog->resize(400, 700);
        fireAndForget([](QDialog* d) -> QCoro::Task<> { co_await showModalDialog(d); }(dialog));
        QTRY_VERIFY(dialog && dialog->isVisible());
        QTRY_VERIFY(dialog->frameGeometry().top() >= onScreen(notice).bottom());
        QVERIFY(dialog->frameGeometry().bottom() <= window.mapToGlobal(QPoint(0, window.height())).y());
        dialog->reject();
        QTRY_VERIFY(!dialog);
    }

    void barShowsOverTheDialogsOpenOverItsWindow() {
        Host h;
        h.window.move(0, 0);
        // A dialog over the window, as the hub opens (not modal, over its own barrier), with the
        // person typing in it.
        QPointer<QDialog> hub = new QDialog(&h.window);
        hub->setWindowFlag(Qt::FramelessWindowHint);
        hub->setGeometry(QRect(h.window.mapToGlobal(QPoint(30, 20)), QSize(540, 360)));
        auto* field = new QLineEdit(hub);
        hub->show();
        QVERIFY(QTest::qWaitForWindowExposed(hub));
        hub->activateWindow();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());

        h.messenger->showSnackBar(bar(QStringLiteral("已成功启用「计算器」"), 100000));
        QCOMPARE(h.messenger->cover(), hub.data());
        QVERIFY(h.messenger->isVisible());
        QVERIFY(hub->rect().contains(QRect(h.messenger->mapTo(hub, QPoint(0, 0)), h.messenger->size())));
        QVERIFY(field->hasFocus());

        // A dialog opened from the hub while the bar shows takes it along, and gives it back.
        QPointer<QDialog> details = new QDialog(hub);
        details->setWindowFlag(Qt::FramelessWindowHint);
        details->setGeometry(QRect(h.window.mapToGlobal(QPoint(60, 40)), QSize(400, 240)));
        details->show();
        QTRY_COMPARE(h.messenger->cover(), details.data());
        details->close();
        details->deleteLater();
        QTRY_VERIFY(!details);
        QTRY_COMPARE(h.messenger->cover(), hub.data());
        QCOMPARE(h.messenger->currentText(), QStringLiteral("已成功启用「计算器」"));

        // The hub closing and going does not take the bar with it: it stays on the window.
        delete hub.data();
        QCOMPARE(h.messenger->cover(), &h.window);
        QVERIFY(h.messenger->isVisible());
        QCOMPARE(h.messenger->currentText(), QStringLiteral("已成功启用「计算器」"));

        // A bar that ended inside a dialog is not left there for the dialog to delete.
        auto* again = new QDialog(&h.window);
        again->resize(400, 300); // room for the bar
        again->show();
        QVERIFY(QTest::qWaitForWindowExposed(again));
        h.messenger->showSnackBar(bar(QStringLiteral("short"), 100));
        QCOMPARE(h.messenger->cover(), again);
        QTRY_VERIFY(!h.messenger->isShowing());
        delete again;
        QCOMPARE(h.messenger->cover(), &h.window);
        h.messenger->showSnackBar(bar(QStringLiteral("later"), 100000));
        QVERIFY(h.messenger->isShowing());
    }
};

QTEST_MAIN(TstScaffoldMessenger)
#include "tst_scaffold_messenger.moc"
