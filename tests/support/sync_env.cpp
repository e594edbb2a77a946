#include "sync_env.h"

#include "providers/markdown_home_decor_provider.h"
#include "providers/markdown_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "utils/save_chain.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWebSocket>

namespace kv::test {

void SyncEnv::flushSaves() {
    c().read(saveChainsProvider).flushAll(10000);
}

bool SyncEnv::waitUntilQuiet() {
    // What the program still has to do: a full sync running (the notes' trigger waits for it and
    // starts again), a store's sync trigger or a folder rescan pending.
    const auto pending = [this] {
        if (sync().state().isSyncing) return true;
        QList<QObject*> stores;
        if (c().exists(todoProvider)) stores << &c().read(todoProvider);
        if (c().exists(todoListProvider)) stores << &c().read(todoListProvider);
        if (c().exists(markdownProvider)) stores << &c().read(markdownProvider);
        if (c().exists(markdownHomeDecorProvider)) stores << &c().read(markdownHomeDecorProvider);
        for (QObject* store : stores)
            for (const QTimer* t : store->findChildren<QTimer*>())
                if (t->isActive() && (t->objectName() == u"store_sync_timer" || t->objectName() == u"notes_folder_timer"))
                    return true;
        return false;
    };
    // A sync may write what it pulled, and a write may start a store's trigger again; each pass
    // lasts as long as the machine takes. Devices that kept answering each other would never
    // settle within the bound.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kQuietBoundMs) {
        if (!waitUntil([&] { return !pending(); }, int(kQuietBoundMs - clock.elapsed()))) return false;
        flushSaves();
        waitForTask(sync().syncPlugin(QStringLiteral("drain")));
        if (!pending()) return true;
    }
    return false;
}

QWebSocket* SyncEnv::connectedSocket() {
    for (QWebSocket* s : sync().findChildren<QWebSocket*>())
        if (s->state() == QAbstractSocket::ConnectedState) return s;
    return nullptr;
}

} // namespace kv::test
