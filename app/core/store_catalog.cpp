/*
 * Builds the list of store items from a fixed set made at construction and a second set filled
 * from the sync server's marketplace answer. The sync coroutine fetches the answer through
 * storeGet, decodes it by its content type, and turns each usable entry into an item that replaces
 * an older dynamic one with the same id. Lookups search the fixed set first. Items carry a factory
 * closure that asks the plugin registry for plugin objects when it is called, so building or
 * listing the catalogue creates no plugins. Failures during a sync are logged, and items already
 * merged stay.
 */
#include "store_catalog.h"

#include "core/built_in_plugin.h"
#include "core/marketplace_plugin.h"
#include "core/plugin_registry.h"
#include "models/json_fields.h"
#include "providers/sync_provider.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <memory>
#include <qcoro/qcoronetworkreply.h>
#include <stdexcept>

namespace kv {

namespace ids = plugin_ids;

namespace {

/// The marketplace list is small; a larger answer is refused.
constexpr qint64 kMaxListBytes = 16LL * 1024 * 1024;

// Used for literals holding Chinese text or coming in as const char*; the source must therefore be
// compiled with UTF-8 literals. The parentheses matter: u8 written directly before a quote would
// be the C++ string prefix and not a call to this function.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}
// Keeps the order of the given lines, which lets an English list and its Chinese counterpart be
// matched by position.
QStringList u8List(std::initializer_list<const char*> lines) {
    QStringList out;
    for (const char* line : lines) out.append(QString::fromUtf8(line));
    return out;
}

/// A JSON value's text form: a text as it is, anything else as compact JSON.
QString textForm(const Json& v) {
    // A string is returned without JSON quotes, while a number such as 120 becomes the text 120.
    // This lets the server send downloads or permission lines as either type.
    if (v.is_string()) return json::toQString(v);
    return json::fromUtf8(json::dump(v));
}

// Frees a reply when the owning coroutine ends, whether by return, by exception or because its
// frame is destroyed while still waiting. An unfinished transfer is aborted first so that it does
// not keep running.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (!reply) return;
        if (!reply->isFinished()) reply->abort();
        // Deletion waits for the event loop because the coroutine may have been resumed from one
        // of the reply's own signals; deleting the object at that moment would pull it away from
        // under the emitting code.
        reply->deleteLater();
    }
};

} // namespace

// The registry reference must be set before buildStaticItems runs, as the factory closures made
// there take its address. Those closures are copied along with the items, so the registry has to
// outlive every copy handed out, not just this catalogue.
StoreCatalog::StoreCatalog(Ref ref) : m_ref(ref), m_registry(ref.read(pluginRegistryProvider)) {
    m_staticItems = buildStaticItems();
}

StoreCatalog::~StoreCatalog() = default;

// Returns a copy, so a caller can keep or change it without touching the catalogue. Fixed items
// come first in their built order, then dynamic ones in the order they were last added.
QList<StorePluginItem> StoreCatalog::items() const {
    QList<StorePluginItem> all = m_staticItems;
    all.append(m_dynamicItems);
    return all;
}

// Accepts either a store id or the id of a plugin that an item contains, because the two can
// differ. The fixed set wins when both sets match, and an unknown id gives nullopt.
std::optional<StorePluginItem> StoreCatalog::findById(const QString& id) const {
    if (auto item = findStaticById(id)) return item;
    for (const auto& item : m_dynamicItems)
        if (item.id == id || item.pluginIds.contains(id)) return item;
    return std::nullopt;
}

// Also used while merging the server's list, to keep a remote entry from taking an id that a fixed
// item already uses for itself or for one of its plugins.
std::optional<StorePluginItem> StoreCatalog::findStaticById(const QString& id) const {
    for (const auto& item : m_staticItems)
        if (item.id == id || item.pluginIds.contains(id)) return item;
    return std::nullopt;
}

// Replaces by store id and appends, so an updated item moves to the end of the dynamic list. It
// does not emit changed; the caller does that once after its whole batch.
void StoreCatalog::addDynamicItem(StorePluginItem item) {
    // The removal has to come before the move below, since the predicate reads item.id.
    m_dynamicItems.removeIf([&](const StorePluginItem& old) { return old.id == item.id; });
    m_dynamicItems.append(std::move(item));
}

// Ignores case but does not trim, so "AI" maps to ai. Anything unrecognised becomes productivity,
// including the text "all", so a server entry cannot be given the category all.
StoreCategory StoreCatalog::mapCategory(const QString& text) {
    const QString t = text.toLower();
    if (t == QLatin1String("official")) return StoreCategory::official;
    if (t == QLatin1String("writing")) return StoreCategory::writing;
    if (t == QLatin1String("ai")) return StoreCategory::ai;
    if (t == QLatin1String("reading")) return StoreCategory::reading;
    if (t == QLatin1String("sync")) return StoreCategory::sync;
    return StoreCategory::productivity;
}

// A missing text and an unknown one both end at inspector, so the result is a valid slot for
// whatever the server sends. "Header" gives header, whereas "sidebar" gives inspector.
KalmoSlot StoreCatalog::mapSlot(const std::optional<QString>& text) {
    if (!text) return KalmoSlot::inspector;
    const QString t = text->toLower();
    if (t == QLatin1String("workspace")) return KalmoSlot::workspace;
    if (t == QLatin1String("navigation")) return KalmoSlot::navigation;
    if (t == QLatin1String("header")) return KalmoSlot::header;
    if (t == QLatin1String("overlay")) return KalmoSlot::overlay;
    return KalmoSlot::inspector;
}

QString StoreCatalog::categoryIcon(StoreCategory category) {
    // There is no default label, which lets a compiler warn when a new category is not handled
    // here. The two listed without an icon of their own leave the switch and take the fallback
    // below it.
    switch (category) {
    case StoreCategory::official: return QStringLiteral("verified");
    case StoreCategory::writing: return QStringLiteral("edit_document");
    case StoreCategory::ai: return QStringLiteral("psychology");
    case StoreCategory::reading: return QStringLiteral("menu_book");
    case StoreCategory::sync: return QStringLiteral("sync");
    case StoreCategory::all:
    case StoreCategory::productivity: break;
    }
    return QStringLiteral("speed");
}

// Mirrors categoryIcon: the same categories have their own value and the same two share the
// fallback. A new category needs an entry in both functions, or its items look like productivity
// ones.
quint32 StoreCatalog::categoryColor(StoreCategory category) {
    switch (category) {
    case StoreCategory::official: return 0xFF10B981;
    case StoreCategory::writing: return 0xFFFF9500;
    case StoreCategory::ai: return 0xFF8B5CF6;
    case StoreCategory::reading: return 0xFFEC4899;
    case StoreCategory::sync: return 0xFF06B6D4;
    case StoreCategory::all:
    case StoreCategory::productivity: break;
    }
    return 0xFF3B82F6;
}

// Merges one server answer into the dynamic items. Entries are added or replaced by id, and
// dynamic items not named in this answer are left as they are. Malformed structure raises an
// exception, which the sync coroutine catches and logs.
void StoreCatalog::applyMarketplaceList(const QByteArray& body, const QByteArray& contentType) {
    // The content type decides the decoding, so this has to happen before parsing; the parser is
    // then given the text converted back to a standard string.
    const QString text = decodeResponseText(body, contentType);
    const Json root = json::parse(json::toStd(text));
    if (!root.is_object()) throw JsonFormatError("marketplace: expected an object");
    const Json* plugins = json::find(root, "plugins");
    // An object without a plugins member counts as an answer with nothing to merge, unlike a
    // member of the wrong type, which raises an error.
    if (!plugins) return;
    if (!plugins->is_array()) throw JsonFormatError("marketplace.plugins: expected a list");

    // The closures below capture this pointer and not the catalogue, so an item copied out earlier
    // can still create its plugins after the catalogue itself is gone.
    const PluginRegistry* registry = &m_registry;
    bool added = false;
    // Emits changed from a destructor so that listeners are told once, after the loop, even when a
    // bad entry ends it by exception. If the third entry raises after two were added, those two
    // stay and are announced. Slots connected directly run inside this destructor, so an exception
    // from one would terminate the program.
    struct Notify {
        StoreCatalog* self;
        bool& added;
        ~Notify() {
            if (added) emit self->changed();
        }
    } notify{this, added};

    for (const Json& element : *plugins) {
        if (!element.is_object()) throw JsonFormatError("marketplace plugin: expected an object");
        constexpr const char* rec = "marketplace plugin";
        const std::optional<QString> id = json::optionalString(element, rec, "id");
        // An entry without a usable id is passed over and the loop goes on, whereas an element
        // that is not an object stops the whole merge.
        if (!id || id->isEmpty()) continue;
        // Fixed items cannot be overridden from the server. An entry named community.calculator,
        // for example, is dropped here because the built-in calculator already has that id.
        if (findStaticById(*id)) continue;
        const QString name = json::optionalString(element, rec, "name").value_or(*id);
        const QString tagline0 = json::optionalString(element, rec, "tagline").value_or(QString());
        // Falls back to the tagline only when the description is absent. With the tagline "Fast"
        // and no description, both are "Fast"; a description that is present but empty stays empty
        // here and is dealt with when the item is filled.
        const QString description0 = json::optionalString(element, rec, "description").value_or(tagline0);
        const QString author = json::optionalString(element, rec, "author").value_or(QStringLiteral("Community"));
        const QString version = json::optionalString(element, rec, "version").value_or(QStringLiteral("1.0.0"));
        (void)json::optionalString(element, rec, "price");
        const StoreCategory category =
            mapCategory(json::optionalString(element, rec, "category").value_or(QStringLiteral("productivity")));
        const std::optional<QString> downloadUrl = json::optionalString(element, rec, "download_url");
        const KalmoSlot slot = mapSlot(json::optionalString(element, rec, "default_slot"));

        QString downloads = QStringLiteral("10");
        // Absent downloads keep the starting text 10, shown as 10+ once the suffix is added; a
        // number 120 is shown as 120+.
        if (const Json* d = json::find(element, "downloads")) downloads = textForm(*d);
        QStringList permissions{QStringLiteral("Storage: Scoped")};
        if (const Json* p = json::find(element, "permissions")) {
            if (!p->is_array()) json::fail(rec, "permissions", "a list", p);
            // A given list replaces the default line and is not added to it, so an empty list
            // leaves the item with no permission lines.
            permissions.clear();
            for (const Json& line : *p) permissions.append(textForm(line));
        }

        StorePluginItem item;
        item.id = *id;
        item.name = name;
        // Tagline and description stand in for each other when one is empty, so both are blank
        // only if the server sent neither.
        item.tagline = tagline0.isEmpty() ? description0 : tagline0;
        item.description = description0.isEmpty() ? tagline0 : description0;
        item.author = author;
        item.version = version;
        // Icon and colour follow from the mapped category and are not read from the entry, so an
        // unknown category also gets the productivity look.
        item.icon = categoryIcon(category);
        item.color = categoryColor(category);
        item.categories = {category};
        item.downloads = downloads + u'+';
        // Rating, review count and the size label are fixed starting values for remote items; no
        // such members are read from the answer.
        item.rating = 5.0;
        item.reviewCount = 1;
        item.permissions = permissions;
        // The first two lines are constant text for remote items. The third shows the entry's own
        // tagline, or a stock phrase when that is empty.
        item.features = {u8("第三方开发者经官方审核认证发布"), u8("独立运行于零信任安全沙盒"),
                         tagline0.isEmpty() ? u8("即开即用扩展") : tagline0};
        item.sizeLabel = QStringLiteral("~1.5 MB");
        item.pluginIds = {*id};
        item.downloadUrl = downloadUrl;
        // The fields are given by position, so their order must match the struct. This copies
        // item.icon and therefore has to stand before the item is moved into the list. It takes
        // description0 unfilled, so an empty description stays empty here even where the item
        // shows the tagline.
        MarketplacePluginInfo info{*id, name, item.icon, slot, version, author, description0, downloadUrl};
        // The info is captured by value because the closure outlives this loop pass. One remote
        // entry yields exactly one plugin.
        item.createPlugins = [registry, info] { return QList<PluginPtr>{registry->createMarketplace(info)}; };
        addDynamicItem(std::move(item));
        added = true;
    }
}

QCoro::Task<> StoreCatalog::syncRemoteMarketplacePlugins() {
    // The catalogue can be destroyed while the request is under way. The QPointer lives in the
    // coroutine frame and turns null in that case, so it can be tested after resuming without
    // touching the dead object.
    QPointer<StoreCatalog> self = this;
    try {
        // m_ref is read before the first suspension, while the catalogue certainly still exists.
        ProviderContainer& container = m_ref.container();
        const QString address = container.read(syncBaseUrlProvider).state() +
                                QStringLiteral("/api/marketplace/plugins?status=approved");
        auto request = storeGet(container, address, kMaxListBytes);
        const StoreResponse response = co_await std::move(request);
        // The self test must come first after the wait, before any member is used. A status other
        // than 200 ends the sync quietly and leaves the present items in place.
        if (!self || response.status != 200) co_return;
        applyMarketplaceList(response.body, response.contentType);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[StoreCatalog] syncRemoteMarketplacePlugins error:" << QString::fromUtf8(e.what());
    }
}

// Picks the charset from the header if one is named. Otherwise JSON types are read as UTF-8 and
// everything else, an empty content type included, as Latin-1.
QString decodeResponseText(const QByteArray& body, const QByteArray& contentType) {
    QByteArray charset;
    for (const QByteArray& param : contentType.split(';')) {
        const QByteArray p = param.trimmed();
        // Only the test is lowercased; the value is cut from the original text after the eight
        // characters of "charset=". For charset="utf-8" that leaves the quoted name, and the
        // quotes are then removed. If the parameter appears twice, the last one wins.
        if (p.toLower().startsWith("charset=")) {
            charset = p.mid(8).trimmed();
            // The size check keeps a single quote character from counting as both the opening and
            // the closing one.
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    if (charset.isEmpty()) {
        const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
        // The suffix test covers structured types such as application/problem+json.
        const bool isJson = type == "application/json" || type.endsWith("+json") || type == "text/json";
        return isJson ? QString::fromUtf8(body) : QString::fromLatin1(body);
    }
    QStringDecoder decoder(charset.constData());
    // A charset Qt cannot decode raises an error instead of falling back to a guess, which would
    // give garbled names. Which names are known depends on how Qt was built.
    if (!decoder.isValid()) throw std::runtime_error("Unknown charset: " + charset.toStdString());
    return decoder.decode(body);
}

// Address is taken by value because a reference could dangle once the coroutine suspends. The
// container is used only before the first wait. An HTTP error status is returned to the caller,
// while a missing answer, an oversized one or a broken 200 raises an exception.
QCoro::Task<StoreResponse> storeGet(ProviderContainer& container, QString address, qint64 maxBytes) {
    const QString base = container.read(syncBaseUrlProvider).state();
    // An address on the sync server is requested only if syncOriginProblem has nothing to report
    // about the base address; other addresses skip this test.
    if (isSyncOrigin(address, base)) {
        if (auto problem = syncOriginProblem(base)) throw std::runtime_error(problem->toStdString());
    }
    const QUrl url(address);
    // Qt's network manager can also open schemes such as file:, so the scheme is limited here
    // before any request is made.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        throw std::runtime_error("Not an http(s) address: " + address.toStdString());
    QNetworkAccessManager& client = container.read(syncHttpClientProvider);
    QNetworkRequest request(url);
    // Ownership starts at once, so every later throw also aborts and releases the reply.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(client.get(request));
    // The flag is shared because the connection lives as long as the reply, which is deleted later
    // than this coroutine's frame; a captured reference to a local could dangle.
    auto tooLarge = std::make_shared<bool>(false);
    QNetworkReply* raw = reply.get();
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, maxBytes, tooLarge](qint64 received, qint64) {
        // Stops an oversized download while it is still arriving. Exactly maxBytes is accepted, so
        // for the marketplace list 16777216 bytes pass and one more aborts. The flag is set before
        // the abort because aborting emits finished, which can resume the waiting coroutine, and
        // that reads the flag.
        if (received > maxBytes && !*tooLarge) {
            *tooLarge = true;
            raw->abort();
        }
    });
    auto finished = qCoro(raw).waitForFinished();
    co_await finished;
    // Tested before the status, since an aborted reply may already carry status 200 from its
    // headers.
    if (*tooLarge) throw std::runtime_error("Answer larger than " + std::to_string(maxBytes) + " bytes");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status attribute means no HTTP answer arrived, for instance after a failed name lookup or
    // a refused connection, so Qt's error text is the only explanation there is.
    if (!status.isValid()) throw std::runtime_error(reply->errorString().toStdString());
    StoreResponse out;
    out.status = status.toInt();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    out.body = reply->readAll();
    // Measures the body actually read, which catches an excess that the progress signal did not
    // report.
    if (out.body.size() > maxBytes) throw std::runtime_error("Answer too large");
    // Qt also sets an error for statuses such as 404, and those are left to the caller. With
    // status 200 an error means the transfer itself broke, so the body may be cut short and must
    // not be used.
    if (out.status == 200 && reply->error() != QNetworkReply::NoError)
        throw std::runtime_error(reply->errorString().toStdString());
    co_return out;
}

// Builds the fixed items in the order the store lists them: four that can create plugins, then
// four previews. It is const and touches no member but the registry.
QList<StorePluginItem> StoreCatalog::buildStaticItems() const {
    const PluginRegistry* registry = &m_registry;
    // Makes a factory for plugins the registry knows by id. Ids and pointer are captured by value
    // since the closure outlives this function. An id for which the registry returns null is left
    // out, so the result can be shorter than the id list.
    const auto make = [registry](QStringList pluginIds) {
        return [registry, pluginIds] {
            QList<PluginPtr> out;
            for (const QString& id : pluginIds)
                if (auto p = registry->create(id)) out.append(p);
            return out;
        };
    };
    using C = StoreCategory;
    QList<StorePluginItem> list;

    StorePluginItem calendar;
    calendar.id = QStringLiteral("store.calendar");
    calendar.name = u8("超级日历 (Super Calendar)");
    calendar.nameZh = u8("超级日历");
    // Set where name is not plain English, as here and for the calculator; the other fixed items
    // already have an English name.
    calendar.nameEn = QStringLiteral("Super Calendar");
    calendar.tagline = u8("Smart calendar with national holidays, workdays, solar terms, and task schedule integration");
    calendar.taglineZh = u8("中国法定节假日调休高精度智能看板，支持休/班/节智能角标与阴历支持，双向联动待办日程");
    calendar.description = u8("Covers official public holidays and adjusted workdays with color-coded badges to prevent missed clock-ins. View tasks by month or mount to sidebar, workspace, or overlay.");
    calendar.descriptionZh = u8("覆盖国务院公布法定节假日与调休上班日，智能红橙色【休 / 班 / 节】角标提醒，防止调休漏打卡。支持按月切换查看待办任务并可自由挂载到侧边栏、工作区或悬浮窗。");
    calendar.author = QStringLiteral("KalmoVessa Official");
    calendar.version = QStringLiteral("1.0.0");
    calendar.icon = QStringLiteral("calendar_month");
    calendar.color = 0xFF10B981;
    calendar.categories = {C::official, C::productivity};
    calendar.downloads = QStringLiteral("1.8k+");
    calendar.rating = 4.9;
    calendar.reviewCount = 168;
    calendar.permissions = u8List({"Local App Storage: Holiday preferences", "Tasks: Read task schedules"});
    calendar.permissionsZh = u8List({"本地存储：节假日偏好设置", "待办：读取待办日程"});
    // The English and Chinese lists of an item have the same length and order. Keep them in step
    // when adding a line.
    calendar.features = u8List({"Covers all official Chinese holidays and workdays",
                                "Smart badges for Off, Work, and Festival with Solar Terms",
                                "Click date to aggregate daily tasks and priorities",
                                "Decoupled zip plugin support with cloud sync"});
    calendar.featuresZh = u8List({"覆盖全部法定节假日与调休上班", "智能【休 / 班 / 节】醒目标签与二十四节气标识",
                                  "点击日期即刻聚合展示当日待办与重要事项", "支持独立插件解耦热加载与云端同步"});
    calendar.sizeLabel = QStringLiteral("~2.1 MB");
    // The store id and the plugin id are separate: the first names the entry, the second is what
    // the registry creates and what lookups also accept.
    calendar.pluginIds = {ids::calendar};
    calendar.createPlugins = make({ids::calendar});
    list.append(calendar);

    StorePluginItem calc;
    calc.id = QStringLiteral("community.calculator");
    calc.name = u8("极客科学计算器");
    calc.nameZh = u8("极客科学计算器");
    calc.nameEn = QStringLiteral("Geek Calculator");
    calc.tagline = u8("Lightweight scientific calculator with parentheses, history, and one-click copy");
    calc.taglineZh = u8("轻量级极客科学计算器，支持四则括号运算、历史记录与一键复制结果");
    calc.description = u8("Zero-trust sandbox scientific calculator designed for KalmoVessa workspace with acrylic dark theme, persistent history, and instant clipboard copy.");
    calc.descriptionZh = u8("专为岚栖工作区打造的零信任沙盒科学计算器插件。内置毛玻璃暗黑界面、算式历史持久化与结果一键复制。");
    calc.author = QStringLiteral("Morvik");
    calc.version = QStringLiteral("1.0.0");
    calc.icon = QStringLiteral("calculate");
    calc.color = 0xFF3B82F6;
    calc.categories = {C::productivity};
    calc.downloads = QStringLiteral("28+");
    calc.rating = 5.0;
    calc.reviewCount = 12;
    calc.permissions = {QStringLiteral("Storage: Scoped")};
    calc.permissionsZh = u8List({"存储：独立应用沙盒"});
    calc.features = u8List({"Arithmetic operations with nested parentheses priority",
                            "Local persistent history for recent calculations",
                            "One-click copy calculation result to clipboard",
                            "Zero-trust sandbox isolation with zero external network access"});
    calc.featuresZh = u8List({"支持加减乘除四则运算与多重括号优先级运算", "自动本地持久化最近计算历史记录",
                              "点击顶部一键快速将计算结果复制到剪贴板", "全平台零信任沙盒隔离，零外部网络权限依赖"});
    calc.sizeLabel = QStringLiteral("~1.2 MB");
    calc.pluginIds = {calc.id};
    calc.downloadUrl = QStringLiteral("plugins_store/community.calculator.zip");
    // Repeats the name, icon, version, author and package path set on the item above, so a change
    // to one has to be made in both. Only the id is shared through the variable.
    const MarketplacePluginInfo calcInfo{calc.id,
                                         u8("极客科学计算器"),
                                         QStringLiteral("calculate"),
                                         KalmoSlot::inspector,
                                         QStringLiteral("1.0.0"),
                                         QStringLiteral("Morvik"),
                                         u8("专为岚栖工作区打造的零信任沙盒科学计算器插件。"),
                                         QStringLiteral("plugins_store/community.calculator.zip")};
    // The calculator goes through createMarketplace, as remote entries do, and not through the
    // registry's create by id used for the other built-in items.
    calc.createPlugins = [registry, calcInfo] { return QList<PluginPtr>{registry->createMarketplace(calcInfo)}; };
    list.append(calc);

    StorePluginItem md;
    md.id = QStringLiteral("store.markdown");
    md.name = QStringLiteral("Markdown Notes Studio");
    md.nameZh = u8("Markdown 笔记工作台");
    md.tagline = u8("Selvane-style dual-pane markdown notes with local-first file storage");
    md.taglineZh = u8("双栏实时预览与本地文件夹笔记系统，本地优先文件存储，离线绝对私密");
    md.description = u8("Empower your workspace with distraction-free Markdown writing. Features a dedicated file-tree navigation drawer, live preview editor, quick document creation, and zero-cloud lock-in — all notes are written as plain .md files directly to your local workspace filesystem.");
    md.descriptionZh = u8("本地优先 Markdown 专注写作环境。内置文件夹树状导航、实时分栏预览编辑、快速文档创建，所有笔记均为本地工作区文件系统的纯文本 .md 文档。");
    md.author = QStringLiteral("KalmoVessa Core");
    md.version = QStringLiteral("1.0.0");
    md.icon = QStringLiteral("article_outlined");
    md.color = 0xFFFF9500;
    md.categories = {C::official, C::writing, C::productivity};
    md.downloads = QStringLiteral("24.8k");
    md.rating = 4.9;
    md.reviewCount = 382;
    md.permissions = u8List({"Local File System: Read & Write workspace notes (.md)",
                             "No Network Access: 100% Offline & Private"});
    md.permissionsZh = u8List({"本地文件系统：读写工作区笔记文档", "无网络访问：100% 离线私密"});
    md.features = u8List({"Dual-pane split: file tree navigation + instant workspace editor",
                          "Direct local disk persistence in your chosen workspace directory",
                          "Hot mode toggle: seamlessly switch between Todo List and Markdown Notes",
                          "No telemetry or external network calls — zero trust compliant"});
    md.featuresZh = u8List({"双栏分屏：文件树导航 + 实时工作台编辑器", "本地目录直接持久化存储，数据完全归自己所有",
                            "热切换模式：在待办清单与笔记工作台间平滑翻转", "零数据收集与外部网络调用，离线完全可用"});
    md.sizeLabel = QStringLiteral("~4.2 MB");
    // One store item stands for two plugins, navigation first and workspace second, and the
    // factory returns them in that order. Looking up either plugin id finds this item.
    md.pluginIds = {ids::markdownNav, ids::markdownWorkspace};
    // Reads pluginIds from the item, so it must come after the line that sets them; the same holds
    // for the scratchpad below.
    md.createPlugins = make(md.pluginIds);
    list.append(md);

    StorePluginItem omni;
    omni.id = QStringLiteral("store.omninote");
    omni.name = QStringLiteral("OmniNote Scratchpad");
    omni.nameZh = u8("Omni 灵感便签");
    omni.tagline = QStringLiteral("Floating quick thoughts and scratchpad overlay");
    omni.taglineZh = u8("悬浮快速便签，随手捕捉瞬时灵感与会议要点");
    omni.description = u8("A lightweight, instant-access scratchpad for jotting down fleeting thoughts, phone numbers, or meeting takeaways. Can live in your overlay window, workspace, or inspector panel.");
    omni.descriptionZh = u8("轻量级瞬时便签，专为随时随地捕捉闪现灵感、电话记录或会议速记设计。可自由停靠于悬浮窗、工作区或侧边检查器中。");
    omni.author = QStringLiteral("KalmoVessa Core");
    omni.version = QStringLiteral("1.0.0");
    omni.icon = QStringLiteral("edit_note");
    omni.color = 0xFF00A896;
    omni.categories = {C::official, C::productivity};
    omni.downloads = QStringLiteral("12.4k");
    omni.rating = 4.8;
    omni.reviewCount = 194;
    omni.permissions = u8List({"Local App Storage: Scratchpad state persistence", "No Network Access: Fully Offline"});
    omni.permissionsZh = u8List({"本地应用存储：便签内容持久化", "无网络访问：完全离线运行"});
    omni.features = u8List({"Instant capture overlay without switching your active task",
                            "Persistent storage across application restarts",
                            "Dockable to any UI slot (Workspace, Inspector, Overlay)"});
    omni.featuresZh = u8List({"无需切换当前正在处理的任务即可快速唤出便签", "应用重启后内容持久化保存不丢失",
                              "可停靠至任意界面槽位（工作区、检查器、悬浮窗）"});
    omni.sizeLabel = QStringLiteral("~1.1 MB");
    omni.pluginIds = {ids::omniNote};
    omni.createPlugins = make(omni.pluginIds);
    list.append(omni);

    // Fills the fields the preview items have in common. The caller adds taglines, descriptions,
    // permissions and features afterwards.
    const auto preview = [](QString id, const char* name, const char* nameZh, const char* author, QString version,
                            QString icon, quint32 color, QList<StoreCategory> categories, QString downloads,
                            double rating, int reviews, QString size) {
        StorePluginItem p;
        p.id = std::move(id);
        p.name = u8(name);
        p.nameZh = u8(nameZh);
        p.author = u8(author);
        p.version = std::move(version);
        p.icon = std::move(icon);
        p.color = color;
        p.categories = std::move(categories);
        p.downloads = std::move(downloads);
        p.rating = rating;
        p.reviewCount = reviews;
        p.sizeLabel = std::move(size);
        // The flag marks an entry for display. Neither pluginIds nor createPlugins is set for it,
        // so code that installs an item should check this flag before using the factory.
        p.isPreview = true;
        return p;
    };

    StorePluginItem epub = preview(QStringLiteral("store.epub_reader"), "EPUB & Book Reader", "EPUB 电子书阅读器",
                                   "Community Labs", QStringLiteral("0.9.0-preview"), QStringLiteral("menu_book"),
                                   0xFF8E37D7, {C::reading, C::writing}, QStringLiteral("8.5k"), 4.7, 92,
                                   QStringLiteral("~5.8 MB"));
    epub.tagline = QStringLiteral("Read e-books and export reading notes directly to Markdown");
    epub.taglineZh = u8("沉浸式图书阅读，支持段落高亮标注并一键导出至 Markdown 笔记");
    epub.description = QStringLiteral("Immersive e-reader supporting EPUB 2 and 3 standards. Highlight paragraphs, track reading milestones, and export annotations into your local KalmoVessa markdown notebook.");
    epub.descriptionZh = u8("沉浸式电子书阅读器，支持 EPUB 2 与 3 标准。随时高亮段落、追踪阅读进度，并将读书笔记一键导出沉淀至工作区本地 Markdown 笔记库。");
    epub.permissions = u8List({"Local File System: Read .epub files in workspace books/ directory",
                               "No Network Access: Completely Local"});
    epub.permissionsZh = u8List({"本地文件系统：读取工作区电子书目录", "无网络访问：完全本地解析"});
    epub.features = u8List({"Chapter navigation with Table of Contents parser",
                            "Custom typography: font size, line spacing, and dark/sepia themes",
                            "One-click highlight exporter to Markdown notes"});
    epub.featuresZh = u8List({"目录章节快速导航与解析", "自适应排版：字号大小、行间距与护眼深色主题",
                              "一键导出高亮摘录至 Markdown 笔记"});
    list.append(epub);

    StorePluginItem vault = preview(QStringLiteral("store.selvane_sync"), "Selvane Vault Bridge", "Selvane 知识库桥接",
                                    "Trennix Team", QStringLiteral("0.8.2-beta"), QStringLiteral("sync_alt"),
                                    0xFF6B8DD6, {C::sync, C::productivity}, QStringLiteral("16.3k"), 4.8, 210,
                                    QStringLiteral("~3.1 MB"));
    vault.tagline = QStringLiteral("Bi-directional sync and compatibility with Selvane vaults");
    vault.taglineZh = u8("双向同步并兼容已有 Selvane 知识库，实时监听文件变动，无缝协同");
    vault.description = QStringLiteral("Seamlessly point KalmoVessa directly at your existing Selvane Vault. Watch file modifications in real-time and maintain Selvane-compatible YAML frontmatter without conflict.");
    vault.descriptionZh = u8("将岚栖无缝对齐至您已有的 Selvane Vault 知识库目录。实时感知文件系统变动，完美保留 YAML 元数据与双向链接格式。");
    vault.permissions = u8List({"File System Watcher: Detect external file edits in vault",
                                "No Remote Server: Direct disk-to-disk operation"});
    vault.permissionsZh = u8List({"文件监听：检测本地知识库文件修改", "无外部服务器：纯本地磁盘级协同"});
    vault.features = u8List({"Real-time bi-directional file synchronization", "Preserves YAML frontmatter and [[wikilinks]]",
                             "Zero data conflict resolver"});
    vault.featuresZh = u8List({"毫秒级实时双向文件变动监听与同步", "完整保留 YAML Frontmatter 元数据与双链标记",
                               "零数据冲突安全合并机制"});
    list.append(vault);

    StorePluginItem copilot = preview(QStringLiteral("store.ai_copilot"), "Autonomous AI Copilot", "自适应 AI 参谋助手",
                                      "Kalmo AI Labs", QStringLiteral("1.0.0-preview"), QStringLiteral("psychology"),
                                      0xFF3B82F6, {C::ai, C::productivity}, QStringLiteral("31.2k"), 4.9, 512,
                                      QStringLiteral("~8.4 MB"));
    copilot.tagline = QStringLiteral("MCP-powered autonomous agent for project breakdown and summarization");
    copilot.taglineZh = u8("基于标准协议的智能体助手，自动化拆解大目标，人机协同确认");
    copilot.description = QStringLiteral("Connect local models (Ollama, Llama 3) or cloud APIs (Claude, GPT) using the standardized Model Context Protocol (MCP). Break down large goals into step-by-step tasks with strict Human-in-the-Loop confirmation.");
    copilot.descriptionZh = u8("连接本地大模型或云端 API，将复杂的大型目标自动化拆解为可执行的待办步骤，并具备严格的人工二次授权确认机制。");
    copilot.permissions = u8List({"Localhost Socket: MCP Agent communication",
                                  "Human-in-the-Loop: Requires explicit UI prompt approval for mutations"});
    copilot.permissionsZh = u8List({"本地套接字：智能体安全通讯", "人机协同：任何数据变更均需用户明确确认"});
    copilot.features = u8List({"Model Context Protocol (MCP) standardized tool calling",
                               "Local RAG semantic search over your Markdown notes",
                               "Interactive task generation with human approval guardrails"});
    copilot.featuresZh = u8List({"标准化工具调用与执行体系", "本地知识库语义级增强检索", "交互式任务拆解与人工确认保护机制"});
    list.append(copilot);

    StorePluginItem kanban = preview(QStringLiteral("store.kanban"), "Kanban Flow Board", "看板工作流", "Tarnwell",
                                     QStringLiteral("1.1.0"), QStringLiteral("view_kanban_outlined"), 0xFF06B6D4,
                                     {C::productivity}, QStringLiteral("19.4k"), 4.7, 145, QStringLiteral("~2.9 MB"));
    kanban.tagline = QStringLiteral("Visual drag-and-drop boards for agile task organization");
    kanban.taglineZh = u8("可视化拖拽任务看板，敏捷看板视图与进度流转");
    kanban.description = QStringLiteral("Transform your linear task lists into dynamic Kanban columns (Backlog, To Do, In Progress, Done). Drag cards between lanes and customize WIP (Work In Progress) limits.");
    kanban.descriptionZh = u8("将线性待办列表一键转化为动态看板泳道（待整理、准备做、进行中、已完成）。支持在不同列之间自由拖拽卡片，支持进度控制。");
    kanban.permissions = u8List({"Local Task Storage Access", "No Network Access"});
    kanban.permissionsZh = u8List({"本地存储：读取与更新待办列表", "无网络访问：完全离线运行"});
    kanban.features = u8List({"Fluid drag-and-drop cards across columns", "Custom status tag mappings and color coding",
                              "Compact board view fits any workspace slot"});
    kanban.featuresZh = u8List({"列间丝滑拖拽流转卡片", "自定义状态标签映射与色彩标识", "紧凑型看板视图，适配任意工作台槽位"});
    list.append(kanban);

    return list;
}

} // namespace kv
