/*
 * Shows one catalogue entry in a framed dialog whose body is built from scratch whenever the slot
 * manager or the strings report a change. The constructor makes the outer layout, places the
 * window, subscribes and builds the first body. From then on rebuild() reads the language and the
 * installed state, fills a fresh scroll area and hands it to swapBody(), which records it in
 * m_body. The add and remove buttons start coroutines that can outlast a body or the dialog
 * itself, so these work on copies and guarded pointers and do not touch the body.
 */
#include "store_item_details_dialog.h"

#include "core/slot_manager.h"
#include "platform/async.h"
#include "platform/provider_container.h"
#include "providers/strings_provider.h"
#include "screens/store_install_actions.h"
#include "screens/store_widgets.h"
#include "widgets/material_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

using namespace store_ui;

StoreItemDetailsDialog::StoreItemDetailsDialog(ProviderContainer& container, StorePluginItem item, QWidget* hub,
                                               QWidget* parent)
    : QDialog(parent), m_container(container), m_item(std::move(item)), m_hub(hub) {
    setObjectName(QStringLiteral("store_item_details_dialog"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Sets the window flag and the geometry, so it has to come before open(). In a parent window
    // 610 wide the dialog becomes min(580, 610 - 40) = 570 wide; in one 500 wide it takes all 500.
    frameStoreDialog(this, 580, 640);
    Ref ref(container);
    ref.listen(slotManagerProvider, this, [this] { rebuild(); });
    ref.listen(stringsProvider, this, [this] { rebuild(); });
    rebuild();
}

// The object names do more than identify: swapBody() gives the keyboard back to the widget that
// bears the name of the one that had it. The close button keeps its focus that way; the action
// buttons change names with the installed state, so after such a change none is matched.
void StoreItemDetailsDialog::rebuild() {
    const AppStrings texts = m_container.read(stringsProvider).value();
    const bool isZh = texts.isZh();
    const bool installed = m_container.read(slotManagerProvider).isStoreItemInstalled(m_item.pluginIds);
    const QColor accent = QColor::fromRgba(m_item.color);
    const QString name = m_item.displayName(isZh);
    setWindowTitle(name);
    // The click handlers run long after this call. They hold the container by address, so it must
    // outlive the dialog, and the dialog by a guarded pointer that turns null with it.
    ProviderContainer* container = &m_container;
    QPointer<StoreItemDetailsDialog> self = this;

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Its buttons are the stops and scroll themselves into view; the area itself has no name to hear.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* lay = new QVBoxLayout(content);
    lay->setContentsMargins(22, 20, 22, 20);
    lay->setSpacing(12);

    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    // iconTile() derives the rest from the 60: a glyph of 60 * 3 / 5 = 36 pixels and corners of 60
    // / 4 = 15.
    head->addWidget(iconTile(m_item.icon, accent, 60, content), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel* nameLabel = text(name, content, 19, true);
    nameLabel->setObjectName(QStringLiteral("store_details_name"));
    titles->addWidget(nameLabel);
    QLabel* by = muted(texts.storeByLine(m_item.author, m_item.version), content, 12);
    by->setObjectName(QStringLiteral("store_details_by"));
    titles->addWidget(by);
    auto* stars = new QHBoxLayout;
    stars->setSpacing(4);
    auto* star = new QLabel(content);
    star->setPixmap(MaterialIcon::pixmap(QStringLiteral("star"), QColor(0xFFF59E0B), 14, devicePixelRatioF()));
    stars->addWidget(star);
    QLabel* rating = muted(texts.storeRatingLine(m_item.rating, m_item.reviewCount, m_item.downloads), content, 12);
    rating->setObjectName(QStringLiteral("store_details_rating"));
    stars->addWidget(rating, 1);
    titles->addLayout(stars);
    head->addLayout(titles, 1);
    auto* close = new QToolButton(content);
    close->setObjectName(QStringLiteral("store_details_close"));
    styleIconButton(close);
    close->setToolTip(texts.close());
    close->setAccessibleName(texts.close());
    close->setIcon(MaterialIcon::icon(QStringLiteral("close"), palette().color(QPalette::WindowText), 20));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    head->addWidget(close, 0, Qt::AlignTop);
    lay->addLayout(head);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    const QString filled = QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; "
                                          "padding: 9px 18px; border: none; font-weight: bold; }");
    if (installed) {
        // Shows a state and has no click handler; without focus it also stays out of the Tab
        // order, which goes on to the remove button.
        auto* added = new QPushButton(MaterialIcon::icon(QStringLiteral("check"), Qt::white, 18), texts.storeAdded(),
                                      content);
        added->setObjectName(QStringLiteral("store_details_added"));
        added->setFocusPolicy(Qt::NoFocus);
        added->setStyleSheet(filled.arg(kGreen.name()));
        actions->addWidget(added, 1);
        auto* remove = new QPushButton(texts.storeRemove(), content);
        remove->setObjectName(QStringLiteral("store_details_remove"));
        remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 10px; "
                                             "padding: 8px 18px; background: transparent; font-weight: bold; }")
                                  .arg(kRed.name()));
        connect(remove, &QPushButton::clicked, this, [container, self] {
            if (!self) return;
            // The coroutine gets all it needs as parameters, which live in its own frame. Captures
            // would sit in the temporary lambda object, gone after this statement while the
            // coroutine may still be waiting for the confirmation. The wrapper also turns the
            // Task<bool> into a Task<>.
            fireAndForget([](ProviderContainer* c, QPointer<QWidget> ctx, StorePluginItem item) -> QCoro::Task<> {
                co_await uninstallPluginItem(*c, ctx, std::move(item));
            }(container, self.data(), self->m_item));
        });
        actions->addWidget(remove);
    } else {
        auto* add = new QPushButton(texts.storeAddToWorkspace(), content);
        add->setObjectName(QStringLiteral("store_details_add"));
        add->setStyleSheet(filled.arg(kBlue.name()));
        connect(add, &QPushButton::clicked, this, [container, self] {
            if (!self) return;
            // Copied out before accept(), which closes a dialog that deletes itself on close,
            // while the installation goes on without it. The hub is passed as the context because
            // it is still on screen when the success message is due.
            StorePluginItem item = self->m_item;
            QPointer<QWidget> hub = self->m_hub;
            self->accept();
            fireAndForget(installPluginItem(*container, hub, std::move(item)));
        });
        actions->addWidget(add, 1);
    }
    lay->addLayout(actions);

    const auto section = [&](const QString& title) { lay->addSpacing(4), lay->addWidget(text(title, content, 15, true)); };
    section(texts.storeAboutPlugin());
    QLabel* description = text(m_item.displayDescription(isZh), content, 13);
    description->setObjectName(QStringLiteral("store_details_description"));
    description->setWordWrap(true);
    lay->addWidget(description);

    // `into` and `parent` belong together: the rows go into the layout of the very widget that
    // owns their labels. An empty list adds no rows, though its heading stays.
    const auto lines = [&](const QStringList& list, const QString& icon, const QColor& color, QVBoxLayout* into,
                           QWidget* parent, const QString& key) {
        for (const QString& line : list) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* mark = new QLabel(parent);
            mark->setPixmap(MaterialIcon::pixmap(icon, color, 16, devicePixelRatioF()));
            row->addWidget(mark, 0, Qt::AlignTop);
            QLabel* label = text(line, parent, 13);
            label->setObjectName(key);
            label->setWordWrap(true);
            row->addWidget(label, 1);
            into->addLayout(row);
        }
    };
    section(texts.storeKeyHighlights());
    lines(m_item.displayFeatures(isZh), QStringLiteral("check_circle"), kGreen, lay, content,
          QStringLiteral("store_details_feature"));

    section(texts.storePrivacyAudit());
    auto* audit = new QFrame(content);
    audit->setObjectName(QStringLiteral("store_details_permissions"));
    // The selector names the frame because a QLabel is a QFrame too: a plain QFrame rule would
    // give every line inside its own background and corners.
    audit->setStyleSheet(QStringLiteral("QFrame#store_details_permissions { background: %1; border-radius: 12px; }")
                             .arg(translucent(palette().color(QPalette::WindowText), 12)));
    auto* auditLay = new QVBoxLayout(audit);
    auditLay->setContentsMargins(14, 12, 14, 12);
    auditLay->setSpacing(6);
    lines(m_item.displayPermissions(isZh), QStringLiteral("shield"), kBlue, auditLay, audit,
          QStringLiteral("store_details_permission"));
    lay->addWidget(audit);

    auto* foot = new QHBoxLayout;
    QLabel* memory = muted(texts.storeMemory() + m_item.sizeLabel, content, 12);
    memory->setObjectName(QStringLiteral("store_details_memory"));
    foot->addWidget(memory);
    foot->addStretch(1);
    foot->addWidget(muted(texts.storeLicense(), content, 12));
    lay->addLayout(foot);
    lay->addStretch(1);
    scroll->setWidget(content);
    // Last, once the new body is complete. The old one is hidden and deleted later, not at once,
    // as this call may come from a signal of one of its own buttons.
    swapBody(m_layout, m_body, scroll);
}

// Without a hub the dialog has no parent and takes its full 580 by 640. open() returns at once, so
// the returned pointer is good only until the dialog closes; keep it in a QPointer if it is needed
// longer.
StoreItemDetailsDialog* showStoreItemDetails(ProviderContainer& container, QWidget* hub, const StorePluginItem& item) {
    QWidget* window = hub ? hub->window() : nullptr;
    auto* dialog = new StoreItemDetailsDialog(container, item, hub, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

} // namespace kv
