/*
 * Shows the screen of an installed package: its description, an update notice when the store has a
 * newer version, and a workbench with versions, files and the public address. The widgets hold no
 * state of their own. Members such as m_localVersion, m_latestVersion and the busy flags do, and
 * rebuild() makes the whole content again from them after a change. Three coroutines feed those
 * members: a folder scan on a worker, a store query, and the hot update, which downloads, extracts
 * and then runs the scan again. Each can outlive the view, so it checks a QPointer after waiting
 * and before touching a member.
 */
#include "dynamic_plugin_sandbox_view.h"

#include "core/store_catalog.h"
#include "models/json_fields.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/provider_container.h"
#include "platform/scaffold_messenger.h"
#include "platform/worker.h"
#include "providers/sync_provider.h"
#include "services/zip_plugin_service.h"
#include "widgets/application_style_sheet.h"
#include "widgets/busy_spinner.h"
#include "widgets/elided_label.h"
#include "widgets/elided_push_button.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// Built from a QRgb, which drops the alpha byte, so these three are opaque. Tints with real
// transparency go through QColor::fromRgba or an explicit alpha instead.
const QColor kGreen(0xFF10B981);
const QColor kAmber(0xFFF59E0B);
const QColor kBlue(0xFF3B82F6);

// The literals hold Chinese text as UTF-8 bytes, which have to be decoded as such to become a
// QString.
QString t(const char* text) {
    return QString::fromUtf8(text);
}

// Names and descriptions come from the package's info, so the format is fixed to plain text:
// QLabel's default would render anything that looks like markup.
QLabel* plainLabel(const QString& text, QWidget* parent, int px = 13, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setScaledFont(label, px, bold ? std::optional(QFont::Bold) : std::nullopt);
    return label;
}

/// A one-line label cut with an ellipsis when narrower than its text (the whole text as its tip).
QLabel* elidedLabel(const QString& text, QWidget* parent, int px, bool bold = false) {
    auto* label = new ElidedLabel(text, parent);
    // As in plainLabel, markup in a name or file name is shown literally instead of being
    // rendered.
    label->setTextFormat(Qt::PlainText);
    label->setToolTip(text);
    setScaledFont(label, px, bold ? std::optional(QFont::Bold) : std::nullopt);
    return label;
}

QLabel* iconLabel(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Drawn for the parent's pixel ratio, so the icon stays sharp on scaled screens, while the
    // fixed size below remains in logical pixels.
    label->setPixmap(MaterialIcon::pixmap(name, color, size, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// The style selects by object name because QLabel is itself a QFrame: a bare QFrame rule would
// also draw the border around labels inside the card. The palette colours are written into the
// style text, so they do not follow a later theme change without a rebuild.
QFrame* card(QWidget* parent, const QString& name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    const QColor base = parent->palette().color(QPalette::Base);
    const QColor line = parent->palette().color(QPalette::Mid);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                             .arg(name, base.name(), line.name()));
    return frame;
}

QLabel* badge(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = plainLabel(text, parent, 11, true);
    // Undoes the wrapping set by plainLabel, since a badge is a single short line.
    label->setWordWrap(false);
    // The background is the text colour at alpha 36 of 255, about 14%. Blue 3b82f6 gives
    // #243b82f6; HexArgb is needed because the default name would lose the alpha.
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 2px 6px;")
                             .arg(color.name(), QColor(color.red(), color.green(), color.blue(), 36).name(QColor::HexArgb)));
    return label;
}

/// The package folder's direct entries, relative to it, and the manifest's version when one is
/// readable. A damaged manifest counts as one without a version.
struct FolderScan {
    // Empty for a folder without entries, whereas a missing folder gives no scan at all.
    QStringList names;
    // Without a value the caller keeps the version it already has.
    std::optional<QString> manifestVersion;
};

// Runs on a worker thread, so it takes only the id and returns plain values, without touching a
// widget. No folder for the id, or one that does not exist, gives nullopt.
std::optional<FolderScan> scanFolder(const QString& pluginId) {
    const auto folder = ZipPluginService::pluginFolder(pluginId);
    if (!folder || !QDir(*folder).exists()) return std::nullopt;
    FolderScan scan;
    const QDir dir(*folder);
    // Hidden and system entries are listed too. Subfolders appear by name but are not entered, and
    // sorting by name keeps the chips in a stable order between scans.
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::Name))
        scan.names.append(name);
    QFile manifest(*folder + QStringLiteral("/manifest.json"));
    if (manifest.exists() && manifest.open(QIODevice::ReadOnly)) {
        try {
            // Reads at most 1 MiB (1,048,576 bytes), which bounds the memory a manifest can take.
            // A longer one is cut there and normally fails to parse, so it ends up without a
            // version.
            const QByteArray bytes = manifest.read(1024 * 1024);
            const Json root = json::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
            // A version that is not a string is taken as its JSON text: "version": 2 becomes "2".
            // A root that is not an object leaves the version unset.
            if (root.is_object())
                if (const Json* v = json::find(root, "version"))
                    scan.manifestVersion = v->is_string() ? json::toQString(*v) : json::fromUtf8(json::dump(*v));
        } catch (const std::exception&) {
            // Damaged: the announced version stands.
        }
    }
    return scan;
}

} // namespace

// The announced version and download address are copied first because the first rebuild already
// shows the version. The cards therefore appear at once with the announced data, and the two
// checks started at the end correct them when their answers arrive.
DynamicPluginSandboxView::DynamicPluginSandboxView(ProviderContainer& container, MarketplacePluginInfo info,
                                                   QWidget* parent)
    : QWidget(parent), m_container(container), m_info(std::move(info)) {
    setObjectName(QStringLiteral("dynamic_plugin_sandbox_view"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_localVersion = m_info.version;
    m_downloadUrl = m_info.downloadUrl;
    rebuild();
    // Neither check waits for the other; each rebuilds the content itself when it has a result.
    fireAndForget(checkSandboxFiles());
    fireAndForget(checkForUpdates());
}

// Reads the base address at each call, so a changed one shows up at the next rebuild. It is joined
// as it stands: for the id abc the base is followed by /plugins_store/abc/index.html, and a slash
// at its end would be doubled.
QString DynamicPluginSandboxView::publicAddress() const {
    return m_container.read(syncBaseUrlProvider).state() + QStringLiteral("/plugins_store/") + m_info.id +
           QStringLiteral("/index.html");
}

// Takes the file list and the local version from the package folder. It runs once at construction
// and again inside performHotUpdate, which waits for it before setting the version itself.
QCoro::Task<> DynamicPluginSandboxView::checkSandboxFiles() {
    // The view may be deleted while the scan is running; the pointer then turns null, and the
    // members must not be used any more.
    QPointer<DynamicPluginSandboxView> self = this;
    try {
        // The worker gets its own copy of the id, so it never reads the view from another thread.
        const QString id = m_info.id;
        auto work = runOnWorker([id] { return scanFolder(id); });
        const std::optional<FolderScan> scan = co_await std::move(work);
        // With no folder there is nothing to adopt: the earlier list and version stay, and no
        // rebuild is needed.
        if (!self || !scan) co_return;
        m_sandboxFiles = scan->names;
        // What is actually unpacked outranks the version announced in the plugin's info.
        if (scan->manifestVersion) m_localVersion = *scan->manifestVersion;
        rebuild();
    } catch (const std::exception&) {
        // The card keeps what it showed.
    }
}

// Asks the store for its approved plugins and looks for this one by id. The outcome is kept in
// m_hasUpdate, m_latestVersion and m_downloadUrl, which the notice, the status line and
// performHotUpdate read.
QCoro::Task<> DynamicPluginSandboxView::checkForUpdates() {
    QPointer<DynamicPluginSandboxView> self = this;
    // A second call during a running check returns at once, so two answers cannot compete for the
    // same members.
    if (m_isCheckingUpdate) co_return;
    m_isCheckingUpdate = true;
    // Shows the spinner and disables the check button before the request goes out.
    rebuild();
    try {
        ProviderContainer& container = m_container;
        // The current time in milliseconds makes each address different, so a cache keyed by
        // address cannot answer with an old list.
        const QString address = container.read(syncBaseUrlProvider).state() +
                                QStringLiteral("/api/marketplace/plugins?status=approved&_t=") +
                                QString::number(container.read(clockProvider).nowMs());
        auto request = storeGet(container, address, 16LL * 1024 * 1024);
        const StoreResponse response = co_await std::move(request);
        // Another status skips the parsing and leaves the version members alone, but still reaches
        // the flag reset at the end.
        if (self && response.status == 200) {
            const Json root = json::parse(json::toStd(decodeResponseText(response.body, response.contentType)));
            if (!root.is_object()) throw JsonFormatError("marketplace: expected an object");
            const Json* plugins = json::find(root, "plugins");
            // A missing list is accepted and simply finds nothing; a value of another type is an
            // error, caught below like a failed request.
            if (plugins && !plugins->is_array()) throw JsonFormatError("marketplace.plugins: expected a list");
            if (plugins) {
                for (const Json& element : *plugins) {
                    if (!element.is_object()) continue;
                    // An entry without an id compares unequal to any id, so it is passed over as
                    // well.
                    if (json::optionalString(element, "marketplace plugin", "id") != m_info.id) continue;
                    const QString remote =
                        json::optionalString(element, "marketplace plugin", "version").value_or(m_info.version);
                    std::optional<QString> address = json::optionalString(element, "marketplace plugin", "download_url");
                    // A listing without an address falls back to the one the plugin was announced
                    // with, so an address from an earlier check does not linger.
                    if (!address) address = m_info.downloadUrl;
                    // Compared with the local version, which may come from the manifest, and not
                    // with the announced one. The result is stored either way, so a check that
                    // finds nothing newer also takes an earlier notice away.
                    m_hasUpdate = isVersionNewer(remote, m_localVersion);
                    m_latestVersion = remote;
                    m_downloadUrl = address;
                    // The first entry with this id decides; later duplicates are not looked at.
                    break;
                }
            }
        }
    } catch (const std::exception&) {
        // A failed check changes nothing.
    }
    // Success, another status and a caught exception all arrive here. Leaving the flag set would
    // keep the button disabled and make each later check return at its guard.
    if (!self) co_return;
    m_isCheckingUpdate = false;
    rebuild();
}

// Runs in strict order: download, extract, scan, then adopt the new version. The view is checked
// after each wait, and the version and notice change only once a folder has come back from the
// extraction.
QCoro::Task<> DynamicPluginSandboxView::performHotUpdate() {
    QPointer<DynamicPluginSandboxView> self = this;
    // The address found by the last check goes before the announced one.
    const std::optional<QString> chosen = m_downloadUrl ? m_downloadUrl : m_info.downloadUrl;
    // Returns before any state changes when there is no address or an update is already running,
    // so the later steps can rely on a non-empty address.
    if (!chosen || chosen->isEmpty() || m_isUpdating) co_return;
    m_isUpdating = true;
    rebuild();
    try {
        ProviderContainer& container = m_container;
        const QString address = packageAddress(*chosen, container.read(syncBaseUrlProvider).state());
        auto request = storeGet(container, address, ZipPluginService::kMaxPackageBytes);
        const StoreResponse response = co_await std::move(request);
        if (self && response.status == 200) {
            auto extraction = container.read(zipPluginServiceProvider).extractZipToLocalSandbox(m_info.id, response.body);
            const std::optional<QString> folder = co_await std::move(extraction);
            // Without a folder the shown version and the update notice stay as they were.
            if (self && folder) {
                auto scan = checkSandboxFiles();
                co_await std::move(scan);
                if (self) {
                    // Has to come after the scan, which may have just set m_localVersion from the
                    // manifest. The version found in the store wins here: with 1.3 in the store
                    // the card shows 1.3, whatever the manifest says.
                    m_localVersion = m_latestVersion.value_or(m_info.version);
                    // The rebuild at the end then leaves the notice out.
                    m_hasUpdate = false;
                    showMessage(t("插件「") + m_info.name + t("」已成功热更新至 v") + m_localVersion + t("！"), false);
                }
            }
        }
    } catch (const std::exception& e) {
        // The exception may arrive after the view is gone, so the message is shown only while it
        // exists.
        if (self) showMessage(t("热更新失败: ") + QString::fromUtf8(e.what()), true);
    }
    if (!self) co_return;
    // Reset on success and failure alike, so that the button can be pressed again if the notice is
    // still there.
    m_isUpdating = false;
    rebuild();
}

void DynamicPluginSandboxView::showMessage(const QString& text, bool failure) {
    ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState();
    // Without a messenger the message is dropped; the callers do not depend on it being shown.
    if (!messenger) return;
    SnackBar bar;
    bar.text = text;
    bar.durationMs = 4000;
    bar.failure = failure;
    // Only success sets an icon and a background here; a failure is marked by the flag alone.
    if (!failure) {
        bar.icon = MaterialIcon::icon(QStringLiteral("check_circle"), Qt::white, 20);
        bar.background = SnackBar::green();
    }
    messenger->showSnackBar(bar);
}

void DynamicPluginSandboxView::showWebEntryDialog() {
    // The parent is the view and not the content widget, so a rebuild while the dialog is open
    // does not take it down.
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("sandbox_web_entry_dialog"));
    // Each click makes a new dialog, so a closed one has to delete itself or they would pile up
    // until the view goes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(m_info.name);
    auto* lay = new QVBoxLayout(dialog);
    auto* head = new QHBoxLayout;
    head->addWidget(iconLabel(m_info.icon, kBlue, 22, dialog));
    head->addWidget(plainLabel(m_info.name, dialog, 16, true), 1);
    lay->addLayout(head);
    auto* text = plainLabel(t("此插件为第三方开发者经官网审核发布的纯动态沙盒扩展（版本: v") + m_localVersion + t("）。") +
                                QStringLiteral("\n\n") + t("您可通过公网沙盒地址实时体验最新的插件交互：") +
                                u'\n' + publicAddress(),
                            dialog, 13);
    text->setObjectName(QStringLiteral("sandbox_web_entry_text"));
    // Lets the user select the address and copy it.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lay->addWidget(text);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* close = buttons->addButton(t("关闭"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("sandbox_web_entry_close"));
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    lay->addWidget(buttons);
    dialog->resize(440, dialog->sizeHint().height());
    // open() returns at once and blocks only the window, so running checks continue. The text
    // keeps the version and address it had at opening.
    dialog->open();
}

// Lists each palette role the build methods use, in a fixed order, so two snapshots can be
// compared directly. A role newly used in a card must be added here, or a theme change touching
// only that colour would go unnoticed.
QList<QRgb> DynamicPluginSandboxView::themeColors() const {
    const QPalette& p = palette();
    return {p.color(QPalette::Base).rgba(), p.color(QPalette::Mid).rgba(),
            p.color(QPalette::WindowText).rgba(), p.color(QPalette::PlaceholderText).rgba(),
            p.color(QPalette::AlternateBase).rgba()};
}

void DynamicPluginSandboxView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The cards and icons take their colours from the palette when they are made: once a theme
    // change is through, the content is made again if the colours it uses changed.
    followThemeChangeOnce(this, event, m_themeCheckQueued, [this] {
        // Compares with the snapshot of the last rebuild, so a change that leaves these colours
        // alone does not throw the widgets away.
        if (themeColors() != m_builtColors) rebuild();
    });
}

void DynamicPluginSandboxView::rebuild() {
    // Taken at the start of each rebuild, so it always describes the colours of the content on
    // screen.
    m_builtColors = themeColors();
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("sandbox_content"));
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(16, 16, 16, 16);
    auto* column = new QWidget(content);
    // The column takes the window's width only up to 720 pixels, which keeps text lines readable
    // on a wide window.
    column->setMaximumWidth(720);
    auto* lay = new QVBoxLayout(column);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(14);
    lay->addWidget(buildDescriptionCard(column));
    if (m_hasUpdate) lay->addWidget(buildUpdateNotice(column));
    lay->addWidget(buildWorkbench(column));
    lay->addStretch(1);
    outer->addStretch(0);
    outer->addWidget(column, 1);
    outer->addStretch(0);
    // The old content may hold the button whose click led here: it goes once that click is done.
    if (m_content) {
        // Taken out of the layout and hidden at once, so the old content takes no room beside the
        // new one while it waits for deletion.
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_layout->addWidget(content);
    m_content = content;
    // Emitted last, so a listener already finds the new content in place.
    emit stateChanged();
}

QWidget* DynamicPluginSandboxView::buildDescriptionCard(QWidget* parent) {
    QFrame* frame = card(parent, QStringLiteral("sandbox_description_card"));
    auto* lay = new QVBoxLayout(frame);
    lay->setContentsMargins(16, 16, 16, 16);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(iconLabel(m_info.icon, kBlue, 32, frame), 0, Qt::AlignTop);
    // The name and its badges share a line while they fit; on a narrow card the badges go below,
    // and a name wider than the card ends with an ellipsis.
    auto* titles = new QWidget(frame);
    auto* flow = new FlowLayout(titles, 10, 6);
    flow->setRowsLeftAligned(true);
    head->addWidget(titles, 1);
    auto* name = elidedLabel(m_info.name, titles, 18, true);
    name->setObjectName(QStringLiteral("sandbox_name"));
    flow->addWidget(name);
    // Shows the local version, so it changes after a scan or a hot update.
    auto* version = badge(QStringLiteral("v") + m_localVersion, kBlue, titles);
    version->setObjectName(QStringLiteral("sandbox_version_badge"));
    flow->addWidget(version);
    // Icon and badge share one widget, so the flow layout moves them to the next line together.
    auto* loading = new QWidget(titles);
    auto* loadingLay = new QHBoxLayout(loading);
    loadingLay->setContentsMargins(0, 0, 0, 0);
    loadingLay->setSpacing(4);
    loadingLay->addWidget(iconLabel(QStringLiteral("cloud_done"), kGreen, 14, loading));
    loadingLay->addWidget(badge(t("动态沙盒加载中"), kGreen, loading));
    flow->addWidget(loading);
    lay->addLayout(head);
    auto* by = elidedLabel(QStringLiteral("by ") + m_info.author + t(" · 命名空间: ") + m_info.id, frame, 12);
    by->setObjectName(QStringLiteral("sandbox_author_line"));
    QPalette pal = by->palette();
    // Changes only the text colour in this label's own copy of the palette; the font and the other
    // roles stay as they were.
    pal.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    by->setPalette(pal);
    lay->addWidget(by);
    // An empty description gets no label, which would otherwise add an extra gap to the card.
    if (!m_info.description.isEmpty()) lay->addWidget(plainLabel(m_info.description, frame, 13));
    return frame;
}

QWidget* DynamicPluginSandboxView::buildUpdateNotice(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("sandbox_update_notice"));
    // The leading 0x26 is the alpha: 38 of 255, about 15% amber over the card's background.
    frame->setStyleSheet(QStringLiteral("QFrame#sandbox_update_notice { background: %1; border: 1px solid %2; "
                                        "border-radius: 12px; }")
                             .arg(QColor::fromRgba(0x26F59E0B).name(QColor::HexArgb), kAmber.name()));
    auto* lay = new QHBoxLayout(frame);
    lay->setContentsMargins(14, 12, 14, 12);
    auto* texts = new QVBoxLayout;
    // checkForUpdates sets the latest version together with the update flag, so the notice
    // normally has one to show; the empty string only covers an unset value.
    auto* first = plainLabel(t("云端发现新版本 v") + m_latestVersion.value_or(QString()) + t(" (当前: v") +
                                 m_localVersion + QStringLiteral(")"),
                             frame, 14, true);
    first->setObjectName(QStringLiteral("sandbox_update_title"));
    texts->addWidget(first);
    texts->addWidget(plainLabel(t("第三方开发者已在官网更新此插件，点击即可在线热替换沙盒包。"), frame, 12));
    lay->addLayout(texts, 1);
    auto* button = new QPushButton(frame);
    button->setObjectName(QStringLiteral("sandbox_hot_update"));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; "
                                         "padding: 6px 12px; } QPushButton:disabled { background: %2; }")
                              .arg(kAmber.name(), QColor(0xFFD1A054).name()));
    // The button has no layout for children, so the spinner is placed by hand. Disabling it
    // matches the guard in performHotUpdate, which would ignore a second click anyway.
    if (m_isUpdating) {
        button->setText(t("更新中..."));
        button->setEnabled(false);
        auto* spinner = new BusySpinner(14, button, Qt::white);
        spinner->move(6, 8);
    } else {
        button->setText(t("立即热更新"));
        button->setIcon(MaterialIcon::icon(QStringLiteral("download"), Qt::white, 18));
    }
    connect(button, &QPushButton::clicked, this, [this] { fireAndForget(performHotUpdate()); });
    lay->addWidget(button);
    return frame;
}

QWidget* DynamicPluginSandboxView::buildWorkbench(QWidget* parent) {
    QFrame* frame = card(parent, QStringLiteral("sandbox_workbench"));
    auto* lay = new QVBoxLayout(frame);
    lay->setContentsMargins(16, 16, 16, 16);
    lay->setSpacing(12);
    // The title and its two buttons share a line while they fit; on a narrow card the buttons go
    // below, and a title wider than the card ends with an ellipsis.
    auto* head = new QWidget(frame);
    head->setObjectName(QStringLiteral("sandbox_workbench_head"));
    auto* headFlow = new FlowLayout(head, 10, 8);
    headFlow->setRowsLeftAligned(true);
    // Bolt and title are one item for the flow layout, so they never end up on different lines.
    auto* titled = new QWidget(head);
    auto* titledLay = new QHBoxLayout(titled);
    titledLay->setContentsMargins(0, 0, 0, 0);
    titledLay->addWidget(iconLabel(QStringLiteral("bolt"), kAmber, 20, titled));
    auto* title = elidedLabel(t("动态沙盒运行工作台"), titled, 15, true);
    title->setObjectName(QStringLiteral("sandbox_workbench_title"));
    titledLay->addWidget(title, 1);
    headFlow->addWidget(titled);
    auto* controls = new QWidget(head);
    auto* controlsLay = new QHBoxLayout(controls);
    controlsLay->setContentsMargins(0, 0, 0, 0);
    auto* check = new QToolButton(controls);
    check->setObjectName(QStringLiteral("sandbox_check_update"));
    check->setToolTip(t("联网检查插件最新版本"));
    check->setAutoRaise(true);
    if (m_isCheckingUpdate) {
        check->setEnabled(false);
        auto* spinner = new BusySpinner(16, check);
        spinner->move(4, 4);
        // Without an icon the button would have no size suited to the spinner. 24 pixels leave an
        // even margin of 4 around it: 4 + 16 + 4.
        check->setFixedSize(24, 24);
    } else {
        check->setIcon(MaterialIcon::icon(QStringLiteral("refresh"), palette().color(QPalette::WindowText), 20));
    }
    connect(check, &QToolButton::clicked, this, [this] { fireAndForget(checkForUpdates()); });
    controlsLay->addWidget(check);
    auto* run = new ElidedPushButton(m_isRunning ? t("已在运行") : t("启动沙盒服务"), controls);
    run->setObjectName(QStringLiteral("sandbox_run"));
    run->setToolTip(run->text());
    run->setIcon(MaterialIcon::icon(m_isRunning ? QStringLiteral("pause") : QStringLiteral("play_arrow"), kBlue, 18));
    run->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; padding: 6px 12px; }")
                           .arg(QColor::fromRgba(0x263B82F6).name(QColor::HexArgb), kBlue.name()));
    connect(run, &QPushButton::clicked, this, [this] {
        m_isRunning = !m_isRunning;
        rebuild();
    });
    controlsLay->addWidget(run);
    headFlow->addWidget(controls);
    lay->addWidget(head);

    auto* status = new QFrame(frame);
    status->setObjectName(QStringLiteral("sandbox_status_box"));
    status->setStyleSheet(QStringLiteral("QFrame#sandbox_status_box { background: %1; border-radius: 10px; }")
                              .arg(QColor::fromRgba(0x1A10B981).name(QColor::HexArgb)));
    auto* statusLay = new QVBoxLayout(status);
    auto* okRow = new QHBoxLayout;
    okRow->addWidget(iconLabel(QStringLiteral("check_circle"), kGreen, 16, status));
    okRow->addWidget(
        plainLabel(t("零信任沙盒状态: 正常隔离 (Scoped Storage: OK, Web Sandbox: Active)"), status, 12, true), 1);
    statusLay->addLayout(okRow);
    // The latest version is unset until a check finds this plugin in the store's list, and a later
    // failed check does not clear it.
    const QString cloud = m_latestVersion ? t("已同步 (最新 v") + *m_latestVersion + QStringLiteral(")") : t("查询中");
    auto* versions = plainLabel(t("本地沙盒版本: v") + m_localVersion + t(" · 云端状态: ") + cloud, status, 12);
    versions->setObjectName(QStringLiteral("sandbox_version_line"));
    statusLay->addWidget(versions);
    lay->addWidget(status);

    // Empty until a scan has found entries, and the whole section is left out until then.
    if (!m_sandboxFiles.isEmpty()) {
        lay->addWidget(plainLabel(t("本地沙盒动态资源清单 (由官网 Zip 包解压提供):"), frame, 12, true));
        auto* chips = new QWidget(frame);
        chips->setObjectName(QStringLiteral("sandbox_file_chips"));
        auto* flow = new FlowLayout(chips, 6, 6);
        for (const QString& name : m_sandboxFiles) {
            // The entry page stands out from the other files: index.html gets a blue tint, the
            // code icon, bold text and a suffix, while style.css gets the neutral look.
            const bool entry = name == QLatin1String("index.html") || name.endsWith(QLatin1String("/index.html"));
            auto* chip = new QFrame(chips);
            chip->setObjectName(QStringLiteral("sandbox_file_chip"));
            const QColor bg = entry ? QColor::fromRgba(0x333B82F6) : palette().color(QPalette::AlternateBase);
            // The chips share one object name, but each carries its own style sheet, so their
            // backgrounds do not mix. HexArgb keeps the entry tint's alpha, 0x33 or 51 of 255,
            // which is 20%.
            chip->setStyleSheet(QStringLiteral("QFrame#sandbox_file_chip { background: %1; border-radius: 8px; }")
                                    .arg(bg.name(QColor::HexArgb)));
            auto* chipLay = new QHBoxLayout(chip);
            chipLay->setContentsMargins(8, 4, 8, 4);
            chipLay->setSpacing(4);
            chipLay->addWidget(iconLabel(entry ? QStringLiteral("code") : QStringLiteral("description"),
                                         entry ? kBlue : palette().color(QPalette::PlaceholderText), 14, chip));
            auto* label = elidedLabel(entry ? name + t(" (入口)") : name, chip, 12, entry);
            label->setObjectName(QStringLiteral("sandbox_file_label"));
            chipLay->addWidget(label);
            flow->addWidget(chip);
        }
        lay->addWidget(chips);
    }

    auto* web = new QFrame(frame);
    web->setObjectName(QStringLiteral("sandbox_web_box"));
    web->setStyleSheet(QStringLiteral("QFrame#sandbox_web_box { border: 1px solid %1; border-radius: 10px; }")
                           .arg(palette().color(QPalette::Mid).name()));
    auto* webLay = new QVBoxLayout(web);
    auto* webHead = new QHBoxLayout;
    webHead->addWidget(iconLabel(QStringLiteral("public"), kBlue, 16, web));
    webHead->addWidget(plainLabel(t("动态 Web 沙盒直连入口 (") + m_info.name + QStringLiteral(")"), web, 13, true), 1);
    webLay->addLayout(webHead);
    // The tag under the title: beside it, the two would not fit a narrow card.
    webLay->addWidget(badge(QStringLiteral("type: web_sandbox"), kBlue, web), 0, Qt::AlignLeft);
    // An address has no place to break: one line, cut with an ellipsis when the card is narrower
    // (the web entry dialog shows it whole).
    auto* address = elidedLabel(t("动态插件公网访问地址: ") + publicAddress(), web, 12);
    address->setObjectName(QStringLiteral("sandbox_public_address"));
    // Starts from the label's font, already scaled by elidedLabel, and changes only the family.
    // The style hint lets Qt choose another fixed-width font where none is called monospace.
    QFont mono = address->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    // font() returned a copy, so the change has to be set back on the label.
    address->setFont(mono);
    webLay->addWidget(address);
    auto* open = new ElidedPushButton(t("在独立沙盒窗口中实时交互运算"), web);
    open->setToolTip(open->text());
    open->setObjectName(QStringLiteral("sandbox_open_web_entry"));
    connect(open, &QPushButton::clicked, this, &DynamicPluginSandboxView::showWebEntryDialog);
    webLay->addWidget(open);
    lay->addWidget(web);
    return frame;
}

} // namespace kv
