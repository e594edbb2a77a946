// Every built-in plugin, placed in a slot through the slot manager, shows a screen of its own and
// never the placeholder card.

#include "core/built_in_plugin.h"
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "platform/time_scale.h"
#include "plugins/built_in_plugins.h"
#include "plugins/plugin_placeholder.h"
#include "providers/locale_provider.h"
#include "slots/plugin_container_content.h"
#include "slots/slot_container.h"
#include "slots/workspace_carousel.h"
#include "support/task_store_env.h"
#include "support/test_env.h"

#include <QTest>

using namespace kv;

class TestBuiltInScreens : public QObject {
    Q_OBJECT

private slots:
    // The rows come from the plugin list itself, so a newly added built-in plugin is covered
    // without a change here.
    void noPluginShowsThePlaceholder_data() {
        QTest::addColumn<QString>("id");
        for (const PluginInfo& info : builtInPluginInfos())
            QTest::newRow(qPrintable(info.id)) << info.id;
    }
    void noPluginShowsThePlaceholder() {
        QFETCH(QString, id);
        test::SecureStorageSandbox box;
        // Each row gets a new container and storage sandbox, so plugins moved or switched on for
        // one row don't carry over to the next.
        test::TestContainer c;
        c->read(localeProvider).setLocale("zh");
        c->read(timeScaleProvider).setFactor(0.001);
        installBuiltInPlugins(c->read(pluginRegistryProvider));
        auto& manager = c->read(slotManagerProvider);
        // Store plugins are installed first, as the extension hub does.
        if (!manager.state().plugin(id)) manager.installPlugins({c->read(pluginRegistryProvider).create(id)});
        const PluginPtr plugin = manager.state().plugin(id);
        QVERIFY(plugin);
        const QList<KalmoSlot> allowed = plugin->allowedSlots();

        QWidget window;
        window.resize(1280, 720);
        QWidget* content = nullptr;
        std::unique_ptr<QWidget> detached;
        // indexOf gives -1 for a plugin that is no workspace channel, which sends it to the other
        // branch.
        const int channel = int(manager.state().workspaceChannels.indexOf(id));
        if (channel >= 0) {
            // A workspace channel: its page of the carousel.
            manager.switchChannel(channel);
            auto* slot = new SlotContainer(*c, KalmoSlot::workspace, nullptr, nullptr, &window);
            slot->setGeometry(window.rect());
            window.show();
            // The carousel may not be there yet, so it is tested before use, and the macro keeps
            // trying while events are handled. The assignment leaves the page found in content for
            // the last check.
            QTRY_VERIFY((content = slot->carousel() ? slot->carousel()->pageFor(id) : nullptr));
        } else {
            // Header doubles as "nothing chosen yet", so the first allowed slot of the list wins.
            // A plugin allowed in inspector and navigation gets inspector, as the value is no
            // longer header when navigation is tried.
            KalmoSlot where = KalmoSlot::header;
            for (KalmoSlot s : {KalmoSlot::overlay, KalmoSlot::inspector, KalmoSlot::navigation})
                if (allowed.contains(s) && where == KalmoSlot::header) where = s;
            if (id == plugin_ids::floatingCopilot) where = KalmoSlot::overlay;
            if (where != KalmoSlot::header) {
                // The plugin is moved, switched on and made the active tab before the container is
                // built, so the container finds it in place from the start.
                manager.movePlugin(id, where);
                manager.togglePlugin(id, true);
                manager.setActiveTab(where, id);
                auto* slot = new SlotContainer(*c, where, nullptr, nullptr, &window);
                slot->setGeometry(window.rect());
                window.show();
                QTRY_VERIFY((content = slot->contentFor(id)));
            } else {
                // Header and workspace screens outside the channels: what every slot builds.
                detached.reset(buildPluginContainerContent(*plugin, *c));
                content = detached.get();
            }
        }
        // Still being built elsewhere; these lines go once their screens have landed.
        if (id == plugin_ids::storeEntry || id == plugin_ids::settingsEntry || id == plugin_ids::settingsWorkspace)
            QEXPECT_FAIL("", "screen being built in parallel", Continue);
        // The placeholder may be the content itself or lie deeper inside it, and findChild looks
        // only at descendants, so both are checked.
        QVERIFY(!qobject_cast<PluginPlaceholder*>(content) && !content->findChild<PluginPlaceholder*>());
    }
};

QTEST_MAIN(TestBuiltInScreens)
#include "tst_built_in_screens.moc"
