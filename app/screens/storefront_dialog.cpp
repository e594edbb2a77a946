#include "storefront_dialog.h"

#include "platform/provider_container.h"
#include "providers/strings_provider.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

namespace {

/// The dimming barrier under a modal dialog.
class Barrier : public QWidget {
public:
    explicit Barrier(QWidget* window) : QWidget(window) {
        setObjectName("storefront_barrier");
        setGeometry(window->rect());
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, int(255 * 0.6)));
    }
};

} // namespace

StorefrontDialog::StorefrontDialog(ProviderContainer& container, int initialTab, QWidget* parent)
    : QDialog(parent), m_tab(initialTab) {
    setObjectName("storefront_dialog");
    const AppStrings texts = container.read(stringsProvider).value();
    setWindowTitle(texts.pluginNameStoreEntry());
    setModal(true);
    resize(520, 420);
    auto lay = new QVBoxLayout(this);
    auto title = new QLabel(texts.pluginNameStoreEntry(), this);
    title->setTextFormat(Qt::PlainText);
    title->setProperty("kvTextStyle", "titleLarge");
    lay->addWidget(title);
    lay->addStretch(1);
    auto close = new QPushButton(texts.close(), this);
    close->setObjectName("storefront_close");
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    lay->addWidget(close, 0, Qt::AlignRight);
}

StorefrontDialog* showStorefrontDialog(ProviderContainer& container, QWidget* context, int initialTab) {
    QWidget* window = context ? context->window() : nullptr;
    auto dialog = new StorefrontDialog(container, initialTab, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (window) {
        auto barrier = new Barrier(window);
        QObject::connect(dialog, &QDialog::finished, barrier, &QObject::deleteLater);
    }
    dialog->open();
    return dialog;
}

} // namespace kv
