#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QListView;
class QPushButton;

namespace kv {

class AiHistoryModel;
class ProviderContainer;

/// The chat history panel: a new-chat button, the count of sessions and one row per session
/// (the active one highlighted). A row's tap makes its session active; its "more" button (or the
/// menu key) offers rename and delete.
class AiHistoryView : public QWidget {
    Q_OBJECT
public:
    explicit AiHistoryView(ProviderContainer& container, QWidget* parent = nullptr);
    ~AiHistoryView() override;

    QListView* list() const { return m_list; }
    AiHistoryModel* model() const { return m_model; }
    /// Opens the menu of the session in `row` at its "more" button.
    void openMenu(int row);
    /// The dialogs the menu opens.
    QCoro::Task<> rename(QString id);
    QCoro::Task<> remove(QString id);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void updateCount();

    ProviderContainer& m_container;
    AiHistoryModel* m_model;
    QPushButton* m_newChat;
    QLabel* m_caption;
    QLabel* m_count;
    QListView* m_list;
};

} // namespace kv
