/*
 * Checks an application-wide event filter that lets Enter press the button holding the focus. Each
 * test builds a shown window with one widget of several kinds, installs the filter on the
 * application, moves the focus and sends real key clicks. The first test counts clicks on buttons
 * that should be pressed. The second covers the exceptions: Enter with a modifier, a line edit, a
 * button class with its own Return handling, and a check box.
 */
#include "widgets/enter_presses_buttons.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace kv;

namespace {

/// A painted button of our own that leaves Enter to others.
class PaintedButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};

/// A button of our own that gives Enter its own meaning.
class OwnKeysButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    int enters = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Return is counted and stops here, so the base class does not see it and no click comes
        // from this handler. Other keys, keypad Enter among them, go on to QPushButton.
        if (e->key() == Qt::Key_Return) {
            ++enters;
            return;
        }
        QPushButton::keyPressEvent(e);
    }
};

// The children belong to `window` and go with it, so the raw pointers are valid as long as this
// struct is. The filter sits on the application, not on the window, and the destructor takes it
// off again so that one test's filter does not act in the next.
struct Window {
    QWidget window;
    QPushButton* push = new QPushButton(QStringLiteral("push"), &window);
    QToolButton* tool = new QToolButton(&window);
    QLineEdit* field = new QLineEdit(&window);
    OwnKeysButton* own = new OwnKeysButton(QStringLiteral("own"), &window);
    PaintedButton* painted = new PaintedButton(&window);
    QCheckBox* box = new QCheckBox(QStringLiteral("box"), &window);
    EnterPressesButtons filter;
    Window() {
        auto* lay = new QVBoxLayout(&window);
        for (QWidget* w : std::initializer_list<QWidget*>{push, tool, field, own, painted, box})
            lay->addWidget(w);
        tool->setText(QStringLiteral("tool"));
        // A bare QAbstractButton has no size hint, so the layout needs a fixed size to give it
        // room.
        painted->setFixedSize(40, 20);
        painted->setFocusPolicy(Qt::StrongFocus);
        qApp->installEventFilter(&filter);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        window.activateWindow();
    }
    ~Window() { qApp->removeEventFilter(&filter); }
};

} // namespace

class TestEnterPressesButtons : public QObject {
    Q_OBJECT
private slots:
    void enterPressesTheFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("push button, Return") << "push" << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("tool button, Return") << "tool" << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("push button, keypad Enter") << "push" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("painted button of ours") << "painted" << int(Qt::Key_Return) << int(Qt::NoModifier);
    }
    void enterPressesTheFocusedButton() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Window w;
        // Names other than "push" and "tool" fall through to the painted button, so a new row for
        // another widget needs its own branch here.
        QAbstractButton* b = button == "push"   ? static_cast<QAbstractButton*>(w.push)
                             : button == "tool" ? static_cast<QAbstractButton*>(w.tool)
                                                : static_cast<QAbstractButton*>(w.painted);
        QSignalSpy clicked(b, &QAbstractButton::clicked);
        b->setFocus();
        // Focus arrives only once the window is active, which can take some turns of the event
        // loop.
        QTRY_VERIFY(b->hasFocus());
        QTest::keyClick(b, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(clicked.count(), 1);
    }

    void enterLeavesOtherKeysAndWidgetsAlone() {
        Window w;
        QSignalSpy pushClicked(w.push, &QAbstractButton::clicked);
        w.push->setFocus();
        QTRY_VERIFY(w.push->hasFocus());
        // With a modifier, Enter presses nothing.
        QTest::keyClick(w.push, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(pushClicked.count(), 0);
        // A field still hears its Enter.
        QSignalSpy returned(w.field, &QLineEdit::returnPressed);
        w.field->setFocus();
        QTRY_VERIFY(w.field->hasFocus());
        QTest::keyClick(w.field, Qt::Key_Return);
        QCOMPARE(returned.count(), 1);
        // A button class of our own keeps its own handling, and is not also pressed.
        QSignalSpy ownClicked(w.own, &QAbstractButton::clicked);
        w.own->setFocus();
        QTRY_VERIFY(w.own->hasFocus());
        QTest::keyClick(w.own, Qt::Key_Return);
        QCOMPARE(w.own->enters, 1);
        QCOMPARE(ownClicked.count(), 0);
        // A check box is not toggled by Enter (a dialog's default button takes it).
        w.box->setFocus();
        QTRY_VERIFY(w.box->hasFocus());
        QTest::keyClick(w.box, Qt::Key_Return);
        QVERIFY(!w.box->isChecked());
    }
};

QTEST_MAIN(TestEnterPressesButtons)
#include "tst_enter_presses_buttons.moc"
