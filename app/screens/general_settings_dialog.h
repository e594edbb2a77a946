#pragma once

#include <QDialog>
#include <QList>
#include <functional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace kv {

class AppStrings;
class ProviderContainer;
class SegmentedControl;
class ToggleSwitch;

/// The general settings dialog: theme mode, task density, layout switches, task list order, swipe sensitivity
/// and the version. Every control applies and stores at once through the holder of its value;
/// there is no Save step. The dialog has no state of its own: it shows the holders' values and
/// follows them, the language and the palette while open.
class GeneralSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit GeneralSettingsDialog(ProviderContainer& container, QWidget* parent = nullptr);

    /// Opens the dialog modally over `parent` and completes when it closes.
    static QCoro::Task<> present(ProviderContainer& container, QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Section {
        QLabel* icon = nullptr;
        QLabel* label = nullptr;
        QString iconName;
        QFrame* card = nullptr;
        QVBoxLayout* rows = nullptr;
    };
    Section addSection(QVBoxLayout* content, const QString& key, const QString& iconName,
                       QString (AppStrings::*label)() const);
    /// A row with a title, an optional hint and `trailing` at its right.
    void addRow(Section& section, const QString& key, QWidget* trailing, bool hasHint);
    /// A row with a title over `below` across the full width.
    void addStackedRow(Section& section, const QString& key, QWidget* below, bool hasHint);
    ToggleSwitch* addSwitchRow(Section& section, const QString& key);
    QComboBox* selector(const QString& key);

    void refresh();
    void retranslate(const AppStrings& s);
    void applyColors();
    void chooseTheme(int index);

    ProviderContainer& m_container;
    QLabel* m_titleIcon = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_closeIcon = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPushButton* m_close = nullptr;
    QList<Section> m_sections;
    QList<QFrame*> m_dividers;
    QList<QLabel*> m_hints;
    /// Sets every text of the rows for one language.
    QList<std::function<void(const AppStrings&)>> m_texts;

    QComboBox* m_theme = nullptr;
    SegmentedControl* m_density = nullptr;
    ToggleSwitch* m_capsule = nullptr;
    ToggleSwitch* m_immersive = nullptr;
    ToggleSwitch* m_keepCompleted = nullptr;
    QComboBox* m_sortOrder = nullptr;
    QComboBox* m_newTaskPosition = nullptr;
    QLabel* m_sensitivityBadge = nullptr;
    QSlider* m_sensitivity = nullptr;
    QLabel* m_versionBadge = nullptr;
    bool m_refreshing = false;
};

} // namespace kv
