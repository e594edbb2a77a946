// Changing the application's style sheet: every widget takes the new rules, however deep it sits,
// hidden or in another window, and each is restyled once, not once more for every widget above it.

#include "widgets/application_style_sheet.h"

#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace kv;

namespace {

const QString kLight = QStringLiteral("QWidget#card { background: #FFFFFF; } QLabel { color: #101010; }");
const QString kDark = QStringLiteral("QWidget#card { background: #202020; } QLabel { color: #F0F0F0; }");

/// Counts the StyleChange events each widget receives while alive.
class StyleChangeCount : public QObject {
public:
    StyleChangeCount() { qApp->installEventFilter(this); }
    ~StyleChangeCount() override { qApp->removeEventFilter(this); }
    QHash<QObject*, int> counts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::StyleChange && watched->isWidgetType()) ++counts[watched];
        return false;
    }
};

/// A chain of `depth` plain widgets under `parent`, each in the layout of the one above; the last.
QWidget* nest(QWidget* parent, int depth) {
    QWidget* w = parent;
    for (int i = 0; i < depth; ++i) {
        auto* inner = new QWidget(w);
        auto* lay = new QVBoxLayout(w);
        lay->setContentsMargins(2, 2, 2, 2);
        lay->addWidget(inner);
        w = inner;
    }
    return w;
}

/// The colour `w` paints near its top-left corner, away from any text.
QColor cornerColour(QWidget* w) {
    return w->grab().toImage().pixelColor(1, 1);
}

/// Deletes its target when the style changes: a handler that removes widgets during the restyle.
class DeletesOnStyleChange : public QWidget {
public:
    using QWidget::QWidget;
    QPointer<QWidget> target;

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::StyleChange) delete target.data();
    }
};

struct Restore {
    QString sheet = qApp->styleSheet();
    ~Restore() { qApp->setStyleSheet(sheet); }
};

} // namespace

class TstApplicationStyleSheet : public QObject {
    Q_OBJECT
private slots:
    // Deep, hidden and separate-window widgets all take the new rules; every widget is told once.
    void everyWidgetFollowsOnceWhereverItSits() {
        Restore restore;
        qApp->setStyleSheet(kLight);
        QWidget window;
        window.resize(300, 300);
        auto* outer = new QVBoxLayout(&window);
        auto* stack = new QStackedWidget(&window);
        outer->addWidget(stack);
        // The page in front: a card twelve widgets deep with a label in it.
        auto* front = new QWidget(stack);
        QWidget* deep = nest(front, 12);
        auto* card = new QWidget(deep);
        card->setObjectName("card");
        card->setAttribute(Qt::WA_StyledBackground);
        auto* cardLay = new QVBoxLayout(deep);
        cardLay->addWidget(card);
        auto* label = new QLabel("text", card);
        (new QVBoxLayout(card))->addWidget(label);
        // A page shown once and then hidden behind the first, with a label of its own style sheet
        // (its own rules must stay ahead of the application's).
        auto* back = new QWidget(stack);
        auto* backLabel = new QLabel("own", nest(back, 6));
        backLabel->setStyleSheet("background: #00AA00;");
        stack->addWidget(front);
        stack->addWidget(back);
        stack->setCurrentWidget(back);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        stack->setCurrentWidget(front);
        // A dialog of the window.
        QDialog dialog(&window);
        auto* dialogLabel = new QLabel("dialog", &dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor("#101010"));

        StyleChangeCount count;
        setApplicationStyleSheet(kDark);

        QCOMPARE(label->palette().color(QPalette::WindowText), QColor("#F0F0F0"));
        QCOMPARE(dialogLabel->palette().color(QPalette::WindowText), QColor("#F0F0F0"));
        QCOMPARE(backLabel->palette().color(QPalette::WindowText), QColor("#F0F0F0"));
        QCOMPARE(cornerColour(card).rgb(), QColor("#202020").rgb());
        stack->setCurrentWidget(back);
        QCOMPARE(cornerColour(backLabel).rgb(), QColor("#00AA00").rgb());
        for (QWidget* w : QApplication::allWidgets()) {
            QVERIFY2(count.counts.value(w) == 1,
                     qPrintable(QStringLiteral("%1 (%2) restyled %3 times")
                                    .arg(w->metaObject()->className(), qobject_cast<QLabel*>(w)
                                                                           ? qobject_cast<QLabel*>(w)->text()
                                                                           : w->objectName())
                                    .arg(count.counts.value(w))));
        }
    }

    // A widget that a handler deletes in the middle of the restyle is skipped, and the rest still
    // follow; the same sheet again restyles nothing.
    void widgetsDeletedOnTheWayAndUnchangedSheets() {
        Restore restore;
        qApp->setStyleSheet(kLight);
        QWidget window;
        auto* lay = new QVBoxLayout(&window);
        auto* deleter = new DeletesOnStyleChange(&window);
        auto* doomed = new QLabel("doomed", &window);
        auto* survivor = new QLabel("survivor", &window);
        deleter->target = doomed;
        lay->addWidget(deleter);
        lay->addWidget(doomed);
        lay->addWidget(survivor);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        setApplicationStyleSheet(kDark);
        QVERIFY(!deleter->target);
        QCOMPARE(survivor->palette().color(QPalette::WindowText), QColor("#F0F0F0"));

        StyleChangeCount count;
        setApplicationStyleSheet(kDark);
        QVERIFY(count.counts.isEmpty());
    }
};

QTEST_MAIN(TstApplicationStyleSheet)
#include "tst_application_style_sheet.moc"
