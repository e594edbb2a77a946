#pragma once

#include "core/app_strings.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace kv {

class ProviderContainer;

/// The amber banner over an open archived list ("archived_list_banner"): "Back" returns to the
/// archive ("archived_banner_back_btn"), "Unarchive List" makes the list active again and keeps it
/// open ("archived_banner_unarchive_btn").
class ArchivedListBanner : public QFrame {
    Q_OBJECT
public:
    explicit ArchivedListBanner(ProviderContainer& container, QWidget* parent = nullptr);
    void setList(const QString& listId, const AppStrings& strings);

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    ProviderContainer& m_container;
    QString m_listId;
    QLabel* m_icon;
    QLabel* m_text;
    QPushButton* m_back;
    QPushButton* m_unarchive;
};

} // namespace kv
