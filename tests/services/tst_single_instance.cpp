#include "services/single_instance.h"

#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

class TestSingleInstance : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

    QString folder() const { return m_dir->filePath("run"); }

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void laterStartHandsItsArgumentsToTheFirst() {
        SingleInstance first(folder());
        QCOMPARE(first.claim(m_dir->filePath("ws"), {}), SingleInstance::Role::primary);
        QVERIFY(first.holdsLock());
        QSignalSpy activated(&first, &SingleInstance::activationRequested);

        // The same folder written another way is the same workspace.
        SingleInstance second(folder());
        const QStringList args{"--open", "笔记.md"};
        QCOMPARE(second.claim(m_dir->filePath("other/../ws"), args), SingleInstance::Role::handedOver);
        QVERIFY(!second.holdsLock());
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toStringList(), args);

        // Another workspace is claimed on its own.
        SingleInstance third(folder());
        QCOMPARE(third.claim(m_dir->filePath("ws2"), {}), SingleInstance::Role::primary);
        QCOMPARE(activated.size(), 1);
    }

    void releasedOrStaleLockIsTakenOver() {
        const QString ws = m_dir->filePath("ws");
        QString lockPath, socketPath;
        {
            SingleInstance first(folder());
            QCOMPARE(first.claim(ws, {}), SingleInstance::Role::primary);
            lockPath = first.lockFilePath();
            socketPath = first.serverName();
        }
        {
            SingleInstance next(folder());
            QCOMPARE(next.claim(ws, {}), SingleInstance::Role::primary);
        }

        // A lock file naming a process that no longer runs, and its socket file, left behind.
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("2147480000\nkalmo_vessa\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        QFile socket(socketPath);
        QVERIFY(socket.open(QIODevice::WriteOnly));
        socket.close();
        SingleInstance next(folder());
        QCOMPARE(next.claim(ws, {}), SingleInstance::Role::primary);
        QVERIFY(next.holdsLock());

        // It listens again: a later start reaches it.
        QSignalSpy activated(&next, &SingleInstance::activationRequested);
        SingleInstance later(folder());
        QCOMPARE(later.claim(ws, {"x"}), SingleInstance::Role::handedOver);
        QTRY_COMPARE(activated.size(), 1);
    }

    // Another session or login has another runtime folder: the workspace's data folder is where
    // two starts meet, so there is never a second writer.
    void startsFromAnotherRuntimeFolderMeetAtTheWorkspace() {
        const QString ws = m_dir->filePath("ws");
        SingleInstance first(m_dir->filePath("run-a"));
        QCOMPARE(first.claim(ws, {}), SingleInstance::Role::primary);
        QSignalSpy activated(&first, &SingleInstance::activationRequested);

        SingleInstance second(m_dir->filePath("run-b"));
        QCOMPARE(second.claim(ws, {"b"}), SingleInstance::Role::handedOver);
        QVERIFY(!second.holdsLock());
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toStringList(), QStringList{"b"});
    }

    void aCopyThatCannotBeReachedKeepsTheWorkspace() {
        const QString ws = m_dir->filePath("ws");
        // The running copy cannot listen (a plain file where its runtime folder should be).
        QFile blocker(m_dir->filePath("run-a"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SingleInstance first(m_dir->filePath("run-a"));
        QCOMPARE(first.claim(ws, {}), SingleInstance::Role::primary);
        QVERIFY(first.holdsLock());

        SingleInstance second(m_dir->filePath("run-b"));
        QCOMPARE(second.claim(ws, {}, 300), SingleInstance::Role::openElsewhere);
        QVERIFY(!second.holdsLock());
        QVERIFY(first.holdsLock());
    }

    void unusableDataFolderStillStarts() {
        const QString ws = m_dir->filePath("ws");
        QFile blocker(ws);
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a plain file where the folder should be
        blocker.close();
        SingleInstance only(folder());
        QCOMPARE(only.claim(ws, {}), SingleInstance::Role::primary);
        QVERIFY(!only.holdsLock());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
