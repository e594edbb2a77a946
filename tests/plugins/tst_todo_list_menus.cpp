#include "platform/async.h"
#include "plugins/system_list_plugin.h"
#include "plugins/todo_list/todo_list_settings_widget.h"
#include "providers/general_settings_provider.h"
#include "providers/locale_provider.h"
#include "support/test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace kv;

namespace {

/// The list settings panel as the store's details sheet shows it: built by the plugin.
struct SettingsPanel {
    test::TestContainer tc;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* panel = nullptr;

    explicit SettingsPanel(const QString& prefsPath = {}, const QString& language = QStringLiteral("en"))
        : tc(prefsPath) {
        tc->read(localeProvider).setLocale(language);
        SystemListPlugin plugin;
        panel = plugin.buildSettings(*tc, window.get());
        panel->resize(420, 360);
        window->resize(420, 360);
        window->show();
    }
    template <class W> W* find(const QString& key) { return panel->findChild<W*>(key); }
    GeneralSettings settings() { return tc->read(generalSettingsProvider).state(); }
    QStringList texts() {
        QStringList out;
        for (QLabel* l : panel->findChildren<QLabel*>())
            out << l->text();
        for (QToolButton* b : panel->findChildren<QToolButton*>())
            out << b->text();
        for (QComboBox* c : panel->findChildren<QComboBox*>())
            for (int i = 0; i < c->count(); ++i)
                out << c->itemText(i);
        return out;
    }
};

} // namespace

class TestTodoListMenus : public QObject {
    Q_OBJECT
private slots:
    void settingsPanelIsTheListSettings();
    void densitySegmentStoresAndSurvivesRestart_data();
    void densitySegmentStoresAndSurvivesRestart();
    void dropDownsAndSwitchWriteTheirSettings();
    void panelFollowsOutsideChanges();
    void panelFollowsLanguage();
};

void TestTodoListMenus::settingsPanelIsTheListSettings() {
    SettingsPanel p;
    QVERIFY(qobject_cast<TodoListSettingsWidget*>(p.panel));
    QCOMPARE(p.panel->parentWidget(), p.window.get());
    // The defaults: standard density, keep completed on, manual order, new tasks at the bottom.
    QVERIFY(p.find<QToolButton>("todo_settings_density_standard")->isChecked());
    QVERIFY(!p.find<QToolButton>("todo_settings_density_loose")->isChecked());
    QVERIFY(p.find<QCheckBox>("todo_settings_keep_completed")->isChecked());
    auto* sort = p.find<QComboBox>("todo_settings_sort_order");
    QCOMPARE(sort->currentText(), QStringLiteral("Manual (Drag to reorder)"));
    QCOMPARE(sort->count(), 3);
    QCOMPARE(sort->itemText(0), QStringLiteral("Oldest first"));
    QCOMPARE(sort->itemText(1), QStringLiteral("Newest first"));
    auto* pos = p.find<QComboBox>("todo_settings_new_task_position");
    QCOMPARE(pos->count(), 2);
    QCOMPARE(pos->itemText(0), QStringLiteral("Top of list"));
    QCOMPARE(pos->currentText(), QStringLiteral("Bottom of list"));
}

void TestTodoListMenus::densitySegmentStoresAndSurvivesRestart_data() {
    QTest::addColumn<QString>("segment");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("density");
    QTest::newRow("compact") << "compact"
                             << "Compact" << int(TaskDensity::compact);
    QTest::newRow("spacious") << "loose"
                              << "Spacious" << int(TaskDensity::loose);
}

void TestTodoListMenus::densitySegmentStoresAndSurvivesRestart() {
    QFETCH(QString, segment);
    QFETCH(QString, text);
    QFETCH(int, density);
    QTemporaryDir dir;
    const QString prefs = dir.filePath(QStringLiteral("prefs.json"));
    {
        SettingsPanel p(prefs);
        auto* b = p.find<QToolButton>(QStringLiteral("todo_settings_density_") + segment);
        QCOMPARE(b->text(), text);
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(b->isChecked());
        QCOMPARE(int(p.settings().taskDensity), density);
        QVERIFY(!p.find<QToolButton>("todo_settings_density_standard")->isChecked());
        // Clicking the chosen segment again keeps exactly one segment chosen.
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(b->isChecked());
        QTRY_COMPARE(p.tc.prefs->getString(GeneralSettingsNotifier::kTaskDensityKey).value_or(QString()),
                     segment);
    }
    SettingsPanel again(prefs);
    QVERIFY(again.find<QToolButton>(QStringLiteral("todo_settings_density_") + segment)->isChecked());
}

void TestTodoListMenus::dropDownsAndSwitchWriteTheirSettings() {
    SettingsPanel p;
    auto* sort = p.find<QComboBox>("todo_settings_sort_order");
    sort->setCurrentIndex(1);
    QCOMPARE(p.settings().sortOrder, TodoSortOrder::newestFirst);
    sort->setCurrentIndex(0);
    QCOMPARE(p.settings().sortOrder, TodoSortOrder::oldestFirst);
    // No choice at all is ignored.
    sort->setCurrentIndex(-1);
    QCOMPARE(p.settings().sortOrder, TodoSortOrder::oldestFirst);

    auto* pos = p.find<QComboBox>("todo_settings_new_task_position");
    pos->setFocus();
    QTest::keyClick(pos, Qt::Key_Up);
    QCOMPARE(p.settings().newTaskPosition, NewTaskPosition::top);
    QCOMPARE(pos->currentText(), QStringLiteral("Top of list"));

    auto* keep = p.find<QCheckBox>("todo_settings_keep_completed");
    QTest::mouseClick(keep, Qt::LeftButton);
    QCOMPARE(p.settings().keepCompletedTasks, false);
    QTRY_COMPARE(p.tc.prefs->getString(GeneralSettingsNotifier::kSortOrderKey).value_or(QString()),
                 QStringLiteral("oldestFirst"));
}

void TestTodoListMenus::panelFollowsOutsideChanges() {
    SettingsPanel p;
    auto& settings = p.tc->read(generalSettingsProvider);
    QVERIFY(waitForTask(settings.setSortOrder(TodoSortOrder::newestFirst)));
    QCOMPARE(p.find<QComboBox>("todo_settings_sort_order")->currentText(), QStringLiteral("Newest first"));
    // A smart sort stores the manual order; the panel shows it at once.
    QVERIFY(waitForTask(settings.setSortOrder(TodoSortOrder::manual)));
    QCOMPARE(p.find<QComboBox>("todo_settings_sort_order")->currentText(),
             QStringLiteral("Manual (Drag to reorder)"));
    QVERIFY(waitForTask(settings.setTaskDensity(TaskDensity::compact)));
    QVERIFY(p.find<QToolButton>("todo_settings_density_compact")->isChecked());
    QVERIFY(waitForTask(settings.setKeepCompletedTasks(false)));
    QVERIFY(!p.find<QCheckBox>("todo_settings_keep_completed")->isChecked());
    // Following an outside change writes nothing back.
    QCOMPARE(p.settings().sortOrder, TodoSortOrder::manual);
}

void TestTodoListMenus::panelFollowsLanguage() {
    SettingsPanel p({}, QStringLiteral("zh"));
    const QStringList zh = p.texts();
    for (const char* t :
         {"任务空间密度", "调整任务行内元素间距", "宽松", "标准", "密集", "保留已完成任务",
          "已完成任务保留在列表底部", "任务排序规则", "默认排序方式", "最早创建优先", "最新创建优先",
          "手动拖动排序", "新任务添加位置", "新任务默认添加位置", "列表顶部", "列表底部"})
        QVERIFY2(zh.contains(QString::fromUtf8(t)), t);
    p.tc->read(localeProvider).setLocale(QStringLiteral("en"));
    const QStringList en = p.texts();
    for (const char* t :
         {"Task Space Density", "Adjust task item spacing", "Spacious", "Standard", "Compact",
          "Keep completed tasks", "Keep completed tasks at bottom", "Sort order for tasks",
          "Default sorting order", "Oldest first", "Newest first", "Manual (Drag to reorder)",
          "New task position", "Default position for new tasks", "Top of list", "Bottom of list"})
        QVERIFY2(en.contains(QString::fromUtf8(t)), t);
    // The choices stay selected through the switch, and nothing was written by it.
    QVERIFY(p.find<QToolButton>("todo_settings_density_standard")->isChecked());
    QCOMPARE(p.find<QComboBox>("todo_settings_sort_order")->currentText(),
             QStringLiteral("Manual (Drag to reorder)"));
}

QTEST_MAIN(TestTodoListMenus)
#include "tst_todo_list_menus.moc"
