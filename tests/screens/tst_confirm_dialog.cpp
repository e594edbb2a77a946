#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "platform/async.h"
#include "platform/dialogs.h"

using namespace kv;

// The confirmation dialog answered by the keyboard, as a person closing it in a hurry would.
class TstConfirmDialog : public QObject {
    Q_OBJECT
private slots:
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
