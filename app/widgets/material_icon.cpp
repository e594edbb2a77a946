/*
 * Turns icon names into glyphs of an icon font and hands them out as pixmaps and icons, keeping
 * the drawn images in memory and in a cache file. A request goes from name to code point, then to
 * a key of glyph, colour, size and pixel ratio; only when the cache lacks that key is the glyph
 * drawn and inserted. The first lookup loads the file, and a delayed save writes back what this
 * run used. One cache object without a lock serves the whole process; the storage thread gets only
 * copies of its data.
 */
#include "material_icon.h"

#include "platform/atomic_write.h"
#include "platform/worker.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <cstring>
#include <optional>

namespace kv {

namespace {

// Maps icon names without their style suffix to code points in the icon font. Each value must fit
// one UTF-16 unit, because glyph() builds a single QChar from it. Names listed twice, such as
// inbox, carry the same value both times; if they differed, the later entry would win.
const QHash<QString, char16_t>& codepoints() {
    static const QHash<QString, char16_t> table{
        {"account_circle", 0xe853},
        {"flag", 0xe153},
        {"calendar_today", 0xe935},
        {"schedule", 0xe8b5},
        {"content_copy", 0xe14d},
        {"info_outline", 0xe88f},
        {"restore", 0xe8b3},
        {"add", 0xe145},
        {"undo", 0xe166},
        {"redo", 0xe15a},
        {"format_indent_increase", 0xe23e},
        {"format_indent_decrease", 0xe23d},
        {"format_bold", 0xe238},
        {"format_italic", 0xe23f},
        {"format_strikethrough", 0xe246},
        {"keyboard_hide", 0xe31a},
        {"check_box_outline_blank", 0xe835},
        {"arrow_upward", 0xe5d8},
        {"arrow_downward", 0xe5db},
        {"arrow_back", 0xe5c4},
        {"arrow_forward", 0xe5c8},
        {"article", 0xef42},
        {"auto_awesome", 0xe65f},
        {"auto_awesome_motion", 0xe661},
        {"calendar_month", 0xebcc},
        {"celebration", 0xea65},
        {"check", 0xe5ca},
        {"check_box", 0xe834},
        {"check_circle", 0xe86c},
        {"dashboard_customize", 0xe99b},
        {"flight_takeoff", 0xe905},
        {"lock", 0xe897},
        {"star", 0xe838},
        {"check_circle_outline", 0xe92d},
        {"chevron_left", 0xe5cb},
        {"chevron_right", 0xe5cc},
        {"close", 0xe5cd},
        {"cloud_done", 0xe2bf},
        {"cloud_off", 0xe2c1},
        {"cloud_sync", 0xeb5a},
        {"dashboard", 0xe871},
        {"light_mode", 0xe518},
        {"nights_stay", 0xea46},
        {"rocket_launch", 0xeb9b},
        {"add_task", 0xf23a},
        {"bar_chart", 0xe26b},
        {"show_chart", 0xe6e1},
        {"description", 0xe873},
        {"dock", 0xe30e},
        {"edit", 0xe3c9},
        {"edit_document", 0xe873},
        {"edit_note", 0xe745},
        {"explore", 0xe87a},
        {"extension", 0xe87b},
        {"graphic_eq", 0xe1b8},
        {"keyboard_arrow_down", 0xe313},
        {"keyboard_voice", 0xe31d},
        {"language", 0xe894},
        {"library_books", 0xe02f},
        {"login", 0xea77},
        {"logout", 0xe9ba},
        {"menu", 0xe5d2},
        {"menu_open", 0xe9bd},
        {"mic", 0xe029},
        {"more_horiz", 0xe5d3},
        {"note_alt", 0xf040},
        {"notes", 0xe26c},
        {"person", 0xe7fd},
        {"push_pin", 0xf10d},
        {"search", 0xe8b6},
        {"manage_search", 0xf02f},
        {"settings", 0xe8b8},
        {"settings_brightness", 0xe8bd},
        {"space_dashboard", 0xe66b},
        {"storefront", 0xea12},
        {"shopping_bag", 0xf1cc},
        {"drag_indicator", 0xe945},
        {"swap_horiz", 0xe8d4},
        {"sync", 0xe627},
        {"task_alt", 0xe2e6},
        {"timer", 0xe425},
        {"translate", 0xe8e2},
        {"tune", 0xe429},
        {"vertical_split", 0xe949},
        {"view_agenda", 0xe8e9},
        {"view_sidebar", 0xf114},
        // AI sheet: mode and organize pills, stop, attachment chips
        {"forum", 0xe0bf},
        {"auto_fix_high", 0xe663},
        {"stop", 0xe047},
        {"picture_as_pdf", 0xe415},
        {"attach_file", 0xe226},
        // Task row actions and the task details dialog
        {"delete", 0xe872},
        {"delete_forever", 0xe92b},
        {"inbox", 0xe156},
        {"folder", 0xe2c7},
        {"edit_calendar", 0xe742},
        {"arrow_drop_down", 0xe5c5},
        {"outlined_flag", 0xe16e},
        {"add_circle_outline", 0xe148},
        {"alarm_add", 0xe856},
        {"alarm_off", 0xe857},
        {"alarm_on", 0xe858},
        {"bolt", 0xea0b},
        {"error", 0xe000},
        {"flash_on", 0xe3e7},
        {"notifications_active", 0xe7f7},
        {"pause_circle_filled", 0xe035},
        {"play_circle_fill", 0xe038},
        {"refresh", 0xe5d5},
        {"remove_circle_outline", 0xe15d},
        {"send", 0xe163},
        {"volume_up", 0xe050},
        {"widgets", 0xe1bd},
        // Block editor commands and line kinds
        {"title", 0xe264},
        {"format_list_bulleted", 0xe241},
        {"format_list_numbered", 0xe242},
        {"format_quote", 0xe244},
        {"horizontal_rule", 0xf108},
        {"code", 0xe86f},
        {"table_chart", 0xe265},
        {"link", 0xe157},
        {"photo_library", 0xe413},
        {"wb_sunny", 0xe430},
        {"track_changes", 0xe8e1},
        {"psychology", 0xea4a},
        {"add_box", 0xe146},
        {"looks_one", 0xe400},
        {"looks_two", 0xe401},
        {"looks_3", 0xe3fb},
        {"subject", 0xe8d2},
        // Navigation sidebar and smart-view editor
        {"inbox", 0xe156},
        {"archive", 0xe149},
        {"share", 0xe80d},
        {"verified_user", 0xe8e8},
        {"unarchive", 0xe169},
        {"delete", 0xe872},
        {"delete_outline", 0xe92e},
        {"all_inbox", 0xe97f},
        {"inventory_2", 0xe1a1},
        {"expand_more", 0xe5cf},
        {"radio_button_unchecked", 0xe836},
        {"event", 0xe878},
        {"list", 0xe896},
        {"filter_list", 0xe152},
        {"menu_book", 0xea19},
        {"local_fire_department", 0xef55},
        {"history_edu", 0xea3e},
        {"local_cafe", 0xe541},
        {"spa", 0xeb4c},
        {"public", 0xe80b},
        {"landscape", 0xe3f7},
        {"dark_mode", 0xe51c},
        {"diamond", 0xead5},
        {"waves", 0xe176},
        {"work_outline", 0xe943},
        {"school", 0xe80c},
        {"favorite", 0xe87d},
        {"home", 0xe88a},
        {"shopping_cart", 0xe8cc},
        {"fitness_center", 0xeb43},
        {"lightbulb", 0xe0f0},
        {"music_note", 0xe405},
        {"flight", 0xe539},
        {"checklist", 0xe6b1},
        // Markdown view: header kinds, pictures
        {"broken_image", 0xe3ad},
        {"open_in_full", 0xf1ce},
        {"zoom_in", 0xe8ff},
        // Task list: density segments, sort modes
        {"density_large", 0xeba9},
        {"density_medium", 0xeb9e},
        {"density_small", 0xeba8},
        {"history", 0xe889},
        {"access_time", 0xe192},
        // Notes navigator and recycle bin
        {"note_add", 0xe89c},
        {"create_new_folder", 0xe2cc},
        {"upload_file", 0xe9fc},
        {"folder_zip", 0xeb2c},
        {"folder_open", 0xe2c8},
        {"search_off", 0xea76},
        {"auto_delete", 0xea4c},
        {"delete_forever", 0xe92b},
        {"restore_from_trash", 0xe938},
        {"visibility", 0xe8f4},
        {"visibility_off", 0xe8f5},
        {"network_check", 0xe640},
        {"hourglass_top", 0xea5b},
        {"drive_file_rename_outline", 0xe9a2},
        {"drive_file_move", 0xe675},
        {"keyboard_arrow_right", 0xe315},
        {"ios_share", 0xe6b8},
        // Notes pane: status bar, image strip
        {"text_fields", 0xe262},
        {"image", 0xe3f4},
        // Notes home: decorate pill, decoration sheet
        {"palette", 0xe40a},
        {"restart_alt", 0xf053},
        {"panorama", 0xe40b},
        // Account dialog: fields, pages
        {"email", 0xe0be},
        {"vpn_key", 0xe0da},
        {"compare_arrows", 0xe915},
        {"warning", 0xe002},
        {"warning_amber", 0xf083},
        {"circle", 0xef4a},
        {"lock_outline", 0xe899},
        {"cloud_download", 0xe2c0},
        {"merge_type", 0xe252},
        {"devices", 0xe1b1},
        // Plugin store
        {"speed", 0xe9e4},
        {"calculate", 0xea5f},
        {"sync_alt", 0xea18},
        {"view_kanban", 0xeb7f},
        {"verified", 0xef76},
        {"play_arrow", 0xe037},
        {"pause", 0xe034},
        {"pause_circle_outline", 0xe036},
        {"download", 0xf090},
        // Extension hub
        {"grid_view", 0xe9b0},
        {"shield", 0xe9e0},
        // AI conversations: history list, suggestions
        {"add_comment", 0xe266},
        {"arrow_forward_ios", 0xe5e1},
        // Voice sheet
        {"settings_voice", 0xe8c8},
        {"record_voice_over", 0xe91f},
        // Chat history panel
        {"chat_bubble_outline", 0xe0cb},
        {"more_vert", 0xe5d4},
        // Settings page and menu
        {"smart_toy", 0xf06c},
        {"person_outline", 0xe7ff},
        {"view_carousel", 0xe8eb},
        {"smartphone", 0xe32c},
        {"playlist_add_check", 0xe065},
        {"post_add", 0xea20},
    };
    return table;
}

} // namespace

// Returns a one-character string, or an empty one for a name the table lacks. Style suffixes are
// cut first, so check_rounded and check_sharp both give 0xe5ca and the styles share one glyph.
QString MaterialIcon::glyph(const QString& name) {
    QString key = name;
    // Names ending in _outline are not touched: lock_outline keeps its own entry, 0xe899, apart
    // from lock, 0xe897.
    for (const char* suffix : {"_rounded", "_outlined", "_sharp"})
        if (key.endsWith(QLatin1String(suffix))) key.chop(int(qstrlen(suffix)));
    auto it = codepoints().constFind(key);
    if (it == codepoints().constEnd()) return {};
    return QString(QChar(*it));
}

// Sized in pixels, not points, so the screen's DPI setting does not change how large an icon comes
// out.
QFont MaterialIcon::font(int pixelSize) {
    QFont f(QStringLiteral("Material Icons"));
    f.setPixelSize(pixelSize);
    // Keeps Qt from taking a glyph this font lacks out of some other installed font.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

namespace {

/// The icon drawn into a transparent image, `size` logical pixels square at `dpr`.
QImage drawGlyph(const QString& glyph, const QColor& color, int size, qreal dpr) {
    // The buffer is counted in device pixels: size 18 at 2.0 gives 36 by 36, and at 1.25 it gives
    // 22.5, rounded to 23. RasterCache::read() rebuilds images in this same pixel format, so the
    // two must change together.
    QImage image(QSize(size, size) * dpr, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so that it works in logical coordinates and the font size and
    // rectangle below need no scaling.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(color);
    p.setFont(MaterialIcon::font(size));
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    return image;
}

// Holds what a request can vary, so that different looks never share an image. The search icon,
// 0xe8b6, in opaque black at size 18 and ratio 2.0 gives "e8b6|ff000000|18|2". Alpha is part of
// the colour, so a faded icon is an entry of its own.
QString rasterKey(const QString& glyph, const QColor& color, int size, qreal dpr) {
    return QStringLiteral("%1|%2|%3|%4")
        .arg(QString::number(glyph.isEmpty() ? 0 : glyph.at(0).unicode(), 16),
             QString::number(color.rgba(), 16), QString::number(size), QString::number(dpr));
}

/// Icons drawn at earlier starts, kept in the cache folder: each icon size is a font size of its
/// own, and preparing the font at a size costs more than the whole rest of drawing the icon, so a
/// start that finds its icons drawn before needs the font at one size only. That one is the
/// probe, drawn at every start: the stored icons are used only while it comes out exactly as
/// stored (same font file, same rendering settings, same toolkit).
class RasterCache {
public:
    static RasterCache& instance() {
        static RasterCache cache;
        return cache;
    }

    // Loads the file on the first call. A hit also marks the key as used, which carries the icon
    // into the next file written; icons that were loaded but not asked for drop out then.
    std::optional<QImage> find(const QString& key) {
        load();
        auto it = m_images.constFind(key);
        if (it == m_images.constEnd()) return std::nullopt;
        m_used.insert(key);
        return *it;
    }

    // Expects find() to have run first, as in pixmap(), since load() sets the path and probe that
    // save() needs. At 512 images, loaded ones included, a new one is turned away: the caller
    // still has its drawing, but the next request draws it again.
    void insert(const QString& key, const QImage& image) {
        if (m_images.size() >= kMaxImages) return;
        m_images.insert(key, image);
        m_used.insert(key);
        m_dirty = true;
        // Written a while after the start, once its icons have been drawn.
        if (!m_saveScheduled && QCoreApplication::instance()) {
            m_saveScheduled = true;
            QTimer::singleShot(kSaveDelayMs, QCoreApplication::instance(), [this] { save(); });
        }
    }

    /// Writes the icons this run has used (the file does not grow with every look ever chosen):
    /// gathered here, written on the storage thread.
    void save() {
        // Cleared ahead of the early return, so that a later insert can schedule a write even when
        // this call has nothing to do.
        m_saveScheduled = false;
        // Only insert() sets the dirty flag, so a run that met nothing but stored icons leaves the
        // file as it is. The path is empty before the first load or when there is no cache folder.
        if (!m_dirty || m_path.isEmpty()) return;
        m_dirty = false;
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kMagic << kFormat << QString::fromLatin1(qVersion());
        // The probe comes before the icons because load() compares it before accepting any of
        // them. Its key is read back but ignored.
        write(out, QString(), m_probe);
        out << qint32(m_used.size());
        for (const QString& key : std::as_const(m_used)) write(out, key, m_images.value(key));
        // Path and bytes are captured by value, so the storage thread does not touch the cache
        // object while icons go on being added.
        const auto writeFile = [path = m_path, bytes] {
            QDir().mkpath(QFileInfo(path).absolutePath());
            writeFileAtomically(path, bytes);
        };
        // Without an application (a tool, a test) it is written at once.
        if (QCoreApplication::instance() && !m_writeAtOnce)
            startOnWorker(writeFile, storageThread());
        else
            writeFile();
    }

    /// `save` writes before it returns (the explicit call does).
    void setWriteAtOnce(bool atOnce) { m_writeAtOnce = atOnce; }

    // Drops the images in memory, unsaved ones too, and makes the next find() read the file again.
    // That load also replaces the path and the probe.
    void forget() {
        m_images.clear();
        m_used.clear();
        m_loaded = m_dirty = false;
    }

private:
    static constexpr quint32 kMagic = 0x4b564952;
    // load() ignores a file with a different number, so a change to the layout in save() or
    // write() needs a new value here.
    static constexpr quint32 kFormat = 1;
    // Limits the images in memory as well as the count load() accepts, so save() cannot write more
    // icons than load() takes.
    static constexpr int kMaxImages = 512;
    static constexpr int kSaveDelayMs = 5000;

    // Stores the pixels as they lie in memory. Rows of this 32-bit format have no padding, so a 36
    // by 36 image takes 36 * 36 * 4 = 5184 bytes.
    static void write(QDataStream& out, const QString& key, const QImage& image) {
        out << key << qint32(image.width()) << qint32(image.height()) << image.devicePixelRatio()
            << QByteArray(reinterpret_cast<const char*>(image.constBits()), qsizetype(image.sizeInBytes()));
    }

    // Takes the fields in the order write() put them. On failure the image is left untouched,
    // though the key may already have changed.
    static bool read(QDataStream& in, QString& key, QImage& image) {
        qint32 width = 0, height = 0;
        qreal dpr = 1;
        QByteArray bits;
        in >> key >> width >> height >> dpr >> bits;
        // Checked before the image is allocated, which keeps its buffer to at most 1024 * 1024 * 4
        // bytes, or 4 MiB.
        if (in.status() != QDataStream::Ok || width <= 0 || height <= 0 || width > 1024 || height > 1024 ||
            dpr <= 0)
            return false;
        QImage decoded(width, height, QImage::Format_ARGB32_Premultiplied);
        // The copy below takes its length from the stored bytes, so they must fill the new buffer
        // exactly.
        if (bits.size() != decoded.sizeInBytes()) return false;
        std::memcpy(decoded.bits(), bits.constData(), size_t(bits.size()));
        decoded.setDevicePixelRatio(dpr);
        image = decoded;
        return true;
    }

    // Does its work once, until forget() is called. A missing, outdated or damaged file makes it
    // return without adding images; icons are then drawn afresh and the next save replaces the
    // file.
    void load() {
        if (m_loaded) return;
        // Set before the checks, so that an unusable file is not tried again at every lookup.
        m_loaded = true;
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        m_path = folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("icon_rasters.bin"));
        // The probe: the most common icon size of the screens.
        const QString probeGlyph = MaterialIcon::glyph(QStringLiteral("search"));
        // Drawn before the file is opened, because save() needs it even when there is no file yet.
        m_probe = drawGlyph(probeGlyph, Qt::black, 18, 2.0);
        QFile file(m_path);
        if (m_path.isEmpty() || !file.open(QIODevice::ReadOnly)) return;
        QDataStream in(&file);
        in.setVersion(QDataStream::Qt_6_0);
        quint32 magic = 0, format = 0;
        QString toolkit;
        QString probeKey;
        QImage storedProbe;
        qint32 count = 0;
        in >> magic >> format >> toolkit;
        if (magic != kMagic || format != kFormat || toolkit != QString::fromLatin1(qVersion())) return;
        // Images go raw, not through an image format: reading one would load every format plug-in.
        if (!read(in, probeKey, storedProbe) || storedProbe != m_probe) return;
        in >> count;
        if (in.status() != QDataStream::Ok || count < 0 || count > kMaxImages) return;
        // Filled aside and moved in only after the last entry has been read, so one bad entry
        // discards the whole set instead of leaving part of it.
        QHash<QString, QImage> images;
        for (qint32 i = 0; i < count; ++i) {
            QString key;
            QImage image;
            if (!read(in, key, image)) return;
            images.insert(key, image);
        }
        m_images = std::move(images);
    }

    QHash<QString, QImage> m_images;
    QSet<QString> m_used;
    QImage m_probe;
    QString m_path;
    bool m_loaded = false;
    bool m_dirty = false;
    bool m_saveScheduled = false;
    bool m_writeAtOnce = false;
};

} // namespace

// An unknown name gives a transparent pixmap of the full size, so the icon's place in a layout
// stays the same. It bypasses the cache and takes up no entry.
QPixmap MaterialIcon::pixmap(const QString& name, const QColor& color, int size, qreal dpr) {
    const QString g = glyph(name);
    if (g.isEmpty()) {
        QPixmap pm(QSize(size, size) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        return pm;
    }
    RasterCache& cache = RasterCache::instance();
    const QString key = rasterKey(g, color, size, dpr);
    if (std::optional<QImage> stored = cache.find(key)) return QPixmap::fromImage(*stored);
    const QImage image = drawGlyph(g, color, size, dpr);
    cache.insert(key, image);
    return QPixmap::fromImage(image);
}

// Does nothing when no icon was drawn since the last save. The flag is reset afterwards, so that
// timed saves go to the storage thread again.
void MaterialIcon::saveDrawnIcons() {
    RasterCache& cache = RasterCache::instance();
    cache.setWriteAtOnce(true);
    cache.save();
    cache.setWriteAtOnce(false);
}

void MaterialIcon::forgetDrawnIcons() {
    RasterCache::instance().forget();
}

// The icon holds a single pixmap at the default pixel ratio. QIcon scales it down for smaller
// requests but does not enlarge it.
QIcon MaterialIcon::icon(const QString& name, const QColor& color, int size) {
    QIcon icon;
    icon.addPixmap(pixmap(name, color, size));
    return icon;
}

} // namespace kv
