#pragma once

#include <QDialog>
#include <QList>
#include <qcoro/qcorotask.h>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kv {

class ProviderContainer;

/// The release notes: one card per built-in release, newest first, in the user's language; the
/// release being run is tinted. Reads nothing but the language.
class ChangelogDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChangelogDialog(ProviderContainer& container, QWidget* parent = nullptr);

    /// Opens the dialog modally over `parent` and completes when it closes.
    static QCoro::Task<> present(ProviderContainer& container, QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Card {
        QFrame* frame = nullptr;
        QLabel* tag = nullptr;
        QLabel* date = nullptr;
        QList<QLabel*> items;
        bool current = false;
    };

    void retranslate();
    void applyColors();

    ProviderContainer& m_container;
    QLabel* m_titleIcon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_versionBadge = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<Card> m_cards;
    QPushButton* m_close = nullptr;
};

} // namespace kv
