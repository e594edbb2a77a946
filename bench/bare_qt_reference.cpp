// The reference the start-up benchmark compares the program with: a bare Qt Widgets program that
// does the same visible work with nothing but Qt. One window (1280×720 at 10,10) with a list of the
// tasks parsed from a JSON file and, when a notes folder is given, a tree of that folder from a
// `QDirIterator` scan beside it; a note named on the command line opens in a markdown browser once
// the tree has been drawn.
//
//   bare_qt_reference [--tasks <file.json>] [--notes <folder>] [--open <note path in the folder>]
//
// It writes to the standard error, each once and right after the frame that shows it:
//   "bare: tasks drawn"          the list with the stored tasks (or the empty list)
//   "bare: notes tree drawn"     the tree of the notes folder
//   "bare: note text drawn <ms>" the opened note's text, <ms> from the click to that frame
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <functional>

namespace {

void report(const QByteArray& line) {
    // After the frame being painted has been drawn.
    QTimer::singleShot(0, [line] {
        std::fputs(line.constData(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    });
}

/// Calls `onPaint` at the first paint of the watched widget for which `ready` holds.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* widget, std::function<bool()> ready, std::function<void()> onPaint)
        : QObject(widget), m_ready(std::move(ready)), m_onPaint(std::move(onPaint)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_done && m_ready()) {
            m_done = true;
            m_onPaint();
        }
        return false;
    }

private:
    std::function<bool()> m_ready;
    std::function<void()> m_onPaint;
    bool m_done = false;
};

QStringList readTaskTitles(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonArray tasks = QJsonDocument::fromJson(file.readAll()).array();
    QStringList titles;
    titles.reserve(tasks.size());
    for (const QJsonValue& t : tasks)
        titles.append(t.toObject().value(QLatin1String("title")).toString());
    return titles;
}

/// The notes folder as a tree: folders and ".md" files, each item keeping its path relative to
/// the folder.
void scanNotes(const QString& root, QStandardItemModel* model) {
    QHash<QString, QStandardItem*> folders;
    folders.insert(QString(), model->invisibleRootItem());
    const auto folderItem = [&](const QString& rel, auto&& self) -> QStandardItem* {
        if (auto it = folders.constFind(rel); it != folders.constEnd()) return *it;
        const int slash = rel.lastIndexOf(QLatin1Char('/'));
        QStandardItem* parent = self(slash < 0 ? QString() : rel.left(slash), self);
        auto* item = new QStandardItem(rel.mid(slash + 1));
        item->setEditable(false);
        parent->appendRow(item);
        folders.insert(rel, item);
        return item;
    };
    const QDir dir(root);
    QDirIterator it(root, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = dir.relativeFilePath(it.next());
        const int slash = rel.lastIndexOf(QLatin1Char('/'));
        QStandardItem* parent = folderItem(slash < 0 ? QString() : rel.left(slash), folderItem);
        auto* item = new QStandardItem(rel.mid(slash + 1));
        item->setEditable(false);
        item->setData(rel, Qt::UserRole);
        parent->appendRow(item);
    }
    model->sort(0);
}

QModelIndex findNote(const QStandardItemModel* model, const QString& rel, const QModelIndex& parent = {}) {
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        if (i.data(Qt::UserRole).toString() == rel) return i;
        if (const QModelIndex found = findNote(model, rel, i); found.isValid()) return found;
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString tasksPath, notesPath, openPath;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--tasks")) tasksPath = args[i + 1];
        else if (args[i] == QLatin1String("--notes")) notesPath = args[i + 1];
        else if (args[i] == QLatin1String("--open")) openPath = args[i + 1];
    }

    QSplitter window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setGeometry(10, 10, 1280, 720);

    QTreeView* tree = nullptr;
    QStandardItemModel* notes = nullptr;
    QTextBrowser* browser = nullptr;
    if (!notesPath.isEmpty()) {
        tree = new QTreeView(&window);
        tree->setHeaderHidden(true);
        tree->setUniformRowHeights(true);
        notes = new QStandardItemModel(tree);
        scanNotes(notesPath, notes);
        tree->setModel(notes);
    }

    auto* list = new QListView(&window);
    list->setUniformItemSizes(true);
    list->setModel(new QStringListModel(readTaskTitles(tasksPath), list));
    new FirstPaint(list->viewport(), [] { return true; }, [] { report("bare: tasks drawn"); });

    if (tree) {
        browser = new QTextBrowser(&window);
        window.setSizes({320, 480, 480});
        QElapsedTimer* clock = new QElapsedTimer;
        new FirstPaint(tree->viewport(), [] { return true; }, [&] {
            report("bare: notes tree drawn");
            if (openPath.isEmpty()) return;
            // The click on the note's row, once the tree is on screen.
            QTimer::singleShot(0, [&, clock] {
                const QModelIndex index = findNote(notes, openPath);
                if (!index.isValid()) return;
                clock->start();
                tree->setCurrentIndex(index);
                QFile file(notesPath + QLatin1Char('/') + openPath);
                if (!file.open(QIODevice::ReadOnly)) return;
                browser->setMarkdown(QString::fromUtf8(file.readAll()));
                new FirstPaint(browser->viewport(), [] { return true; }, [clock] {
                    report("bare: note text drawn " + QByteArray::number(double(clock->nsecsElapsed()) / 1e6, 'f', 1));
                });
                browser->viewport()->update();
            });
        });
    }

    window.show();
    return app.exec();
}
