#include "settings_page.h"

#include "platform/navigator.h"
#include "platform/provider_container.h"
#include "providers/strings_provider.h"
#include "widgets/material_icon.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

QCoro::Task<> openSettingsPage(ProviderContainer& container, QWidget* context) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator) co_return;
    const AppStrings texts = container.read(stringsProvider).value();
    auto page = new QWidget;
    page->setObjectName("settings_page");
    auto lay = new QVBoxLayout(page);
    auto row = new QHBoxLayout;
    auto back = new QToolButton(page);
    back->setObjectName("settings_back_button");
    back->setIcon(MaterialIcon::icon("arrow_back", page->palette().color(QPalette::WindowText), 20));
    back->setText(texts.back());
    back->setToolTip(texts.back());
    back->setAccessibleName(texts.back());
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setAutoRaise(true);
    row->addWidget(back);
    row->addStretch(1);
    lay->addLayout(row);
    lay->addStretch(1);
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        if (auto n = Navigator::of(page)) n->popPage(page);
    });
    co_await navigator->push(page);
}

} // namespace kv
