#include "core/theme_data.h"
#include "platform/async.h"
#include "providers/font_settings_provider.h"
#include "platform/dialogs.h"
#include "platform/scaffold_messenger.h"
#include "screens/ai_custom_prompts_dialog.h"
#include "screens/changelog_dialog.h"
#include "screens/font_settings_dialog.h"
#include "screens/general_settings_dialog.h"
#include "screens/language_settings_dialog.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <optional>

using namespace kv;

namespace {

/// Opens the dialog named `which` over `window` as the application does, and sets `*done` once
/// its opener has been answered.
QCoro::Task<> openDialog(QString which, ProviderContainer& c, QWidget* window, bool* done) {
    if (which == "general_settings_dialog") co_await GeneralSettingsDialog::present(c, window);
    else if (which == "font_settings_dialog") co_await FontSettingsDialog::present(c, window);
    else if (which == "changelog_dialog") co_await ChangelogDialog::present(c, window);
    else if (which == "language_settings_dialog") co_await LanguageSettingsDialog::present(c, window);
    else if (which == "ai_custom_prompts_dialog") co_await showModalDialog(new AICustomPromptsDialog(c, window));
    else if (which == "plain_dialog") {
        // Named only by its window title.
        auto* dialog = new QDialog(window);
        dialog->setObjectName(which);
        dialog->setWindowTitle(QStringLiteral("Rename"));
        auto* column = new QVBoxLayout(dialog);
        column->addWidget(new QLineEdit(dialog));
        column->addWidget(new QPushButton(QStringLiteral("OK"), dialog));
        co_await showModalDialog(dialog);
    }
    else {
        ConfirmOptions options;
        options.title = QStringLiteral("Uninstall");
        options.message = QStringLiteral("Uninstall this extension?");
        options.confirmText = QStringLiteral("Uninstall");
        options.cancelText = QStringLiteral("Cancel");
        co_await showConfirmDialog(window, std::move(options));
    }
    *done = true;
}

} // namespace

// The confirmation dialog answered by the keyboard, as a person closing it in a hurry would.
class TstConfirmDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Every modal dialog opens as a card inside its window: no title bar of the window manager,
    // over a barrier that dims the window, closed by Escape, the focus back where it was.
    void dialogsOpenInsideTheirWindow_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"general_settings_dialog", "font_settings_dialog", "changelog_dialog",
                                 "language_settings_dialog", "ai_custom_prompts_dialog", "confirm_dialog",
                                 "plain_dialog"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void dialogsOpenInsideTheirWindow() {
        QFETCH(QString, name);
        test::TestContainer c;
        QWidget window;
        auto* field = new QLineEdit(&window);
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);

        bool done = false;
        fireAndForget(openDialog(name, *c, &window, &done));
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<QDialog*>(name)) && dialog->isVisible());
        QPointer<QDialog> alive = dialog;
        QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dialog->isWindow());
        auto* barrier = window.findChild<QWidget*>(QStringLiteral("dialog_barrier"));
        QVERIFY(barrier);
        QVERIFY(barrier->isVisible());
        QCOMPARE(barrier->geometry(), window.rect());
        const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
        QVERIFY2(inside.contains(dialog->geometry()),
                 qPrintable(QStringLiteral("%1 not inside %2").arg(QDebug::toString(dialog->geometry()),
                                                                  QDebug::toString(inside))));
        QVERIFY(!dialog->mask().isEmpty()); // the corners are cut away
        // Without a title bar, the card names itself, once.
        const auto labels = dialog->findChildren<QLabel*>();
        QCOMPARE(std::count_if(labels.begin(), labels.end(),
                               [&](const QLabel* l) {
                                   return l->isVisibleTo(dialog) && l->text().trimmed() == dialog->windowTitle();
                               }),
                 1);

        QWidget* target = QApplication::focusWidget() && QApplication::focusWidget()->window() == dialog
                              ? QApplication::focusWidget()
                              : dialog;
        QTest::keyClick(target, Qt::Key_Escape);
        QTRY_VERIFY(done);
        QTRY_VERIFY(!alive);
        QVERIFY(!window.findChild<QWidget*>(QStringLiteral("dialog_barrier")));
        // The window keeps the focus where it was, and has the keyboard back there: active
        // again without a window manager handing it back.
        QCOMPARE(window.focusWidget(), field);
        QTRY_COMPARE(QApplication::focusWidget(), field);
    }

    // A click on the dimmed window beside a dialog activates that window (the window manager does),
    // but the keys typed next still reach the dialog's field, not the field under the barrier.
    void clickBesideKeepsTheKeyboardInTheDialog_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"plain_dialog", "ai_custom_prompts_dialog", "confirm_dialog"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void clickBesideKeepsTheKeyboardInTheDialog() {
        QFETCH(QString, name);
        test::TestContainer c;
        QWidget window;
        auto* field = new QLineEdit(&window);
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);

        bool done = false;
        fireAndForget(openDialog(name, *c, &window, &done));
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<QDialog*>(name)) && dialog->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), dialog);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused && focused->window() == dialog);

        auto* barrier = window.findChild<QWidget*>(QStringLiteral("dialog_barrier"));
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(4, 4));
        window.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), dialog);
        QCOMPARE(QApplication::focusWidget(), focused);
        if (auto* typed = qobject_cast<QLineEdit*>(focused)) {
            QTest::keyClicks(nullptr, QStringLiteral("ab"));
            QCOMPARE(typed->text().right(2), QStringLiteral("ab"));
        }
        QVERIFY(field->text().isEmpty());
        QVERIFY(dialog->isVisible());
        QTest::keyClick(focused, Qt::Key_Escape);
        QTRY_VERIFY(done);
    }

    // The settings dialogs close on a click on the dimmed window beside them, as a tap beside
    // does; nothing under the barrier takes the click or the keyboard. A question a dialog asks
    // over itself answers first: while it is open, the click beside closes nothing.
    void settingsDialogsCloseOnAClickBeside_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"general_settings_dialog", "font_settings_dialog", "changelog_dialog"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void settingsDialogsCloseOnAClickBeside() {
        QFETCH(QString, name);
        test::TestContainer c;
        QWidget window;
        auto* field = new QLineEdit(&window);
        field->setGeometry(8, 650, 200, 30);
        // Counts the presses that reach the field under the barrier.
        struct Presses : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::MouseButtonPress) ++count;
                return false;
            }
        } presses;
        field->installEventFilter(&presses);
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        const QPoint beside(12, 664); // on the field under the barrier, beside every card

        bool done = false;
        fireAndForget(openDialog(name, *c, &window, &done));
        QPointer<QDialog> dialog;
        QTRY_VERIFY((dialog = window.findChild<QDialog*>(name)) && dialog->isVisible());
        QVERIFY(!QRect(dialog->mapFromGlobal(window.mapToGlobal(beside)), QSize(1, 1)).intersects(dialog->rect()));
        QTRY_COMPARE(QApplication::activeWindow(), dialog.data());

        bool answered = false;
        fireAndForget([](QDialog* parent, bool* answered) -> QCoro::Task<> {
            ConfirmOptions options;
            options.title = QStringLiteral("Reset");
            options.confirmText = QStringLiteral("Reset");
            options.cancelText = QStringLiteral("Cancel");
            co_await showConfirmDialog(parent, std::move(options));
            *answered = true;
        }(dialog, &answered));
        QPointer<QDialog> question;
        QTRY_VERIFY((question = dialog->findChild<QDialog*>(QStringLiteral("confirm_dialog"))) &&
                    question->isVisible());
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, beside);
        QCoreApplication::processEvents();
        QVERIFY(dialog->isVisible() && question && question->isVisible());
        QTest::keyClick(question->focusWidget() ? question->focusWidget() : question.data(), Qt::Key_Escape);
        QTRY_VERIFY(answered);
        QVERIFY(!done && dialog->isVisible());

        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, beside);
        QTRY_VERIFY(done);
        QTRY_VERIFY(!dialog);
        QVERIFY(!window.findChild<QWidget*>(QStringLiteral("dialog_barrier")));
        // The clicks went to the barrier, not to the field under it.
        QCOMPARE(presses.count, 0);
    }

    // A snack bar shown while a dialog dims the window (an install reported from the hub) floats
    // over the barrier, not under it; without a barrier it stays with the view it was made for.
    void snackBarsFloatOverTheBarrier() {
        QWidget window; // the host window, the view inside it, as the program has them
        window.resize(900, 600);
        auto* view = new QWidget(&window);
        view->setGeometry(window.rect());
        auto* messenger = new ScaffoldMessenger(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto topmostAtBar = [&] {
            QWidget* bar = messenger->findChildren<QWidget*>().value(0);
            for (QWidget* w : messenger->findChildren<QWidget*>())
                if (w->objectName() == QStringLiteral("install_snack")) bar = w;
            const QPoint centre = bar->mapTo(&window, bar->rect().center());
            return window.childAt(centre);
        };
        QPointer<QWidget> barrier = showDialogBarrier(&window, QStringLiteral("dialog_barrier"));
        SnackBar bar;
        bar.text = QStringLiteral("Installed");
        bar.key = QStringLiteral("install_snack");
        messenger->showSnackBar(bar);
        QWidget* top = topmostAtBar();
        QVERIFY(top && top != barrier && (top == messenger || messenger->isAncestorOf(top)));
        delete barrier.data();
        messenger->showSnackBar(bar);
        top = topmostAtBar();
        QVERIFY(top && (top == messenger || messenger->isAncestorOf(top)));
        QCOMPARE(messenger->parentWidget(), view);
    }

    void keyboardAnswers_data() {
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("expected");
        // A stray Enter never answers yes to a destructive question.
        QTest::newRow("destructive, Enter") << true << int(Qt::Key_Return) << false;
        QTest::newRow("destructive, Escape") << true << int(Qt::Key_Escape) << false;
        QTest::newRow("plain, Enter") << false << int(Qt::Key_Return) << true;
        QTest::newRow("plain, Escape") << false << int(Qt::Key_Escape) << false;
    }
    void keyboardAnswers() {
        QFETCH(bool, destructive);
        QFETCH(int, key);
        QFETCH(bool, expected);
        QWidget parent;
        parent.resize(400, 300);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        bool pressed = false;
        QTimer::singleShot(0, &parent, [&] {
            auto* dialog = parent.findChild<QDialog*>("confirm_dialog");
            if (!dialog) return;
            QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
            QTest::keyClick(target, Qt::Key(key));
            pressed = true;
            // Whatever the key did, never leave the question open behind a failing check.
            if (dialog->isVisible()) dialog->done(-1);
        });
        ConfirmOptions options;
        options.title = QStringLiteral("删除任务");
        options.message = QStringLiteral("确定要删除任务\"a\"吗？");
        options.confirmText = QStringLiteral("删除");
        options.cancelText = QStringLiteral("取消");
        options.destructive = destructive;
        const bool answer = waitForTask(showConfirmDialog(&parent, std::move(options)));
        QVERIFY(pressed);
        QCOMPARE(answer, expected);
    }

    // "取消" first, then the red "删除", on one row, whatever the desktop's button order.
    // At a large text size in a small window every line of the question shows: the card is as
    // high as its wrapped lines need at the width it gets.
    void aLongQuestionShowsWholeAtALargeTextSize() {
        const QFont font = QApplication::font();
        const QString sheet = qApp->styleSheet();
        const ThemeData look = getThemeData(QStringLiteral("light"), FontSettingsState{});
        QApplication::setFont(look.font(font, 1.3));
        qApp->setStyleSheet(look.styleSheet(1.3));
        const auto restore = qScopeGuard([&] {
            qApp->setStyleSheet(sheet);
            QApplication::setFont(font);
        });
        QWidget parent;
        parent.resize(480, 520);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        int labels = 0;
        QStringList cut;
        QTimer::singleShot(0, &parent, [&] {
            auto* dialog = parent.findChild<QDialog*>("confirm_dialog");
            if (!dialog) return;
            for (QLabel* l : dialog->findChildren<QLabel*>()) {
                ++labels;
                if (l->height() < l->heightForWidth(l->width()))
                    cut << QStringLiteral("%1: %2 < %3").arg(l->text().left(20)).arg(l->height()).arg(l->heightForWidth(l->width()));
            }
            dialog->done(0);
        });
        ConfirmOptions options;
        options.title = QStringLiteral("Uninstall Super Calendar?");
        options.message = QStringLiteral("This will remove the plugin views from your layout. Your local files and "
                                         "data will not be deleted.");
        options.confirmText = QStringLiteral("Uninstall");
        options.cancelText = QStringLiteral("Cancel");
        options.destructive = true;
        QVERIFY(!waitForTask(showConfirmDialog(&parent, std::move(options))));
        QCOMPARE(labels, 2);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

    void cancelComesFirst() {
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        std::optional<int> cancelX, confirmX, cancelY, confirmY;
        QTimer::singleShot(0, &parent, [&] {
            auto* dialog = parent.findChild<QDialog*>("confirm_dialog");
            if (!dialog) return;
            auto* cancel = dialog->findChild<QPushButton*>("confirm_dialog_cancel");
            auto* confirm = dialog->findChild<QPushButton*>("confirm_dialog_confirm");
            cancelX = cancel->mapTo(dialog, QPoint(0, 0)).x();
            confirmX = confirm->mapTo(dialog, QPoint(0, 0)).x();
            cancelY = cancel->mapTo(dialog, cancel->rect().center()).y();
            confirmY = confirm->mapTo(dialog, confirm->rect().center()).y();
            QTest::mouseClick(cancel, Qt::LeftButton);
            if (dialog->isVisible()) dialog->done(-1);
        });
        ConfirmOptions options;
        options.title = QStringLiteral("删除任务");
        options.message = QStringLiteral("确定要删除任务\"a\"吗？");
        options.confirmText = QStringLiteral("删除");
        options.cancelText = QStringLiteral("取消");
        QVERIFY(!waitForTask(showConfirmDialog(&parent, std::move(options))));
        QVERIFY(cancelX && confirmX);
        QVERIFY2(*cancelX < *confirmX, "取消 is not first");
        QCOMPARE(*cancelY, *confirmY);
    }

    // A dialog that ends twice (two handlers of one dismissal) or is torn down with its window
    // answers its opener once, and the opener going on never meets what the second end queued.
    void modalDialogAnswersOnce_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("expected");
        QTest::newRow("accepted, then rejected") << "accept reject" << int(QDialog::Accepted);
        QTest::newRow("closed, then rejected") << "close reject" << int(QDialog::Rejected);
        QTest::newRow("window torn down") << "destroy" << int(QDialog::Rejected);
    }
    void modalDialogAnswersOnce() {
        QFETCH(QString, how);
        QFETCH(int, expected);
        auto parent = std::make_unique<QWidget>();
        parent->resize(400, 300);
        parent->show();
        QVERIFY(QTest::qWaitForWindowExposed(parent.get()));
        QPointer<QDialog> dialog = new QDialog(parent.get());
        struct Answers {
            int count = 0;
            std::optional<int> first;
        };
        auto answers = std::make_shared<Answers>();
        fireAndForget([](QDialog* d, std::shared_ptr<Answers> answers) -> QCoro::Task<> {
            const int result = co_await showModalDialog(d);
            if (!answers->count++) answers->first = result;
        }(dialog, answers));
        QVERIFY(dialog->isVisible());
        if (how == "accept reject") {
            dialog->accept();
            dialog->reject();
        } else if (how == "close reject") {
            dialog->close();
            dialog->reject();
        } else {
            parent.reset();
        }
        QTRY_VERIFY(answers->first);
        QCOMPARE(*answers->first, expected);
        QTRY_VERIFY(!dialog); // deleted after it answered
        QCoreApplication::processEvents();
        QCOMPARE(answers->count, 1);
    }
};

QTEST_MAIN(TstConfirmDialog)
#include "tst_confirm_dialog.moc"
