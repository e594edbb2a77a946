#pragma once

#include "platform/provider_container.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <utility>

class QTimer;

namespace kv {

/// Which emblem the notes home header shows.
enum class MdHomeEmblemKind { icon, emoji, image };
/// The notes home header's background.
enum class MdHomeBackdrop { zen, aura, dots, stardust, banner };

QString mdHomeEmblemKindName(MdHomeEmblemKind kind);
QString mdHomeBackdropName(MdHomeBackdrop backdrop);

/// One tile of the emblem icon table: the stored key and the Material icon name drawn for it.
struct MdHomeIconEntry {
    const char* key;
    const char* materialName;
};
/// The twelve emblem icons, in the order the decoration sheet shows them.
const MdHomeIconEntry* mdHomeIconTable();
constexpr int kMdHomeIconCount = 12;

/// A stored decoration whose JSON holds a value of the wrong type under a known key.
class MarkdownHomeDecorFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The notes home header's personalisation: title, motto, emblem, backdrop, accent colour and the
/// daily-note pill's label. An immutable value (fields are set by construction or `copyWith`);
/// its JSON form is both the stored preference and the cloud payload.
struct MarkdownHomeDecor {
    static constexpr quint32 kDefaultAccent = 0xFFFF9800u;
    static inline const QString kDefaultIconKey = QStringLiteral("vessa");
    static inline const QString kDefaultEmoji = QStringLiteral("🪐");

    std::optional<QString> title{};
    std::optional<QString> motto{};
    MdHomeEmblemKind emblemKind = MdHomeEmblemKind::icon;
    QString iconKey = kDefaultIconKey;
    QString emoji = kDefaultEmoji;
    /// The emblem picture: the image file's bytes in standard padded base64.
    std::optional<QString> emblemImage{};
    MdHomeBackdrop backdrop = MdHomeBackdrop::aura;
    /// The banner picture of the banner backdrop, base64 as above.
    std::optional<QString> bannerImage{};
    /// 32-bit ARGB.
    quint32 accentValue = kDefaultAccent;
    std::optional<QString> dailyNoteButtonTitle{};
    /// Epoch milliseconds of the last local change; 0: never changed on this device.
    qint64 updatedAt = 0;

    /// The shared default decoration.
    static const MarkdownHomeDecor& defaults();

    /// What `copyWith` changes: a given value replaces its field; a clear flag makes its optional
    /// field absent and wins over a value given for the same field.
    struct Changes {
        std::optional<QString> title{};
        std::optional<QString> motto{};
        std::optional<MdHomeEmblemKind> emblemKind{};
        std::optional<QString> iconKey{};
        std::optional<QString> emoji{};
        std::optional<QString> emblemImage{};
        std::optional<MdHomeBackdrop> backdrop{};
        std::optional<QString> bannerImage{};
        std::optional<quint32> accentValue{};
        std::optional<QString> dailyNoteButtonTitle{};
        std::optional<qint64> updatedAt{};
        bool clearTitle = false;
        bool clearMotto = false;
        bool clearEmblemImage = false;
        bool clearBannerImage = false;
        bool clearDailyNoteButtonTitle = false;
    };
    MarkdownHomeDecor copyWith(const Changes& changes) const;

    /// The JSON object, keys in a fixed order; optional keys only when present, "updatedAt" only
    /// when above 0, "accent" as an integer.
    nlohmann::ordered_json toJson() const;
    /// `toJson` as compact JSON text.
    QString toJsonText() const;
    /// Reads each key on its own: unknown enum names fall back, missing or null values take their
    /// defaults, other keys are ignored. A value of the wrong type under a known key (or a value
    /// that is not an object) throws `MarkdownHomeDecorFormatError`.
    static MarkdownHomeDecor fromJson(const nlohmann::ordered_json& json);

    /// Whether anything a person sees differs from the default (`updatedAt` does not count).
    bool hasCustomizations() const;
    /// The accent colour of `accentValue`.
    QColor accent() const;
    /// The Material icon name of `iconKey`; the flame for a key that is not in the table.
    QString icon() const;
};

/// The notes home decoration: loaded once from the preferences, saved on every change, and pushed
/// to the cloud 600 ms after the last local change while sync can run.
class MarkdownHomeDecorNotifier : public StateNotifier<MarkdownHomeDecor> {
    Q_OBJECT
public:
    static inline const QString kPreferenceKey = QStringLiteral("markdown_home_decor_v1");
    /// Where a stored decoration that could not be read is kept before a change overwrites it.
    static inline const QString kUnreadableKey = QStringLiteral("markdown_home_decor_v1_unreadable");
    static inline const QString kSyncKind = QStringLiteral("markdown_home_decor");
    static constexpr int kSyncDelayMs = 600;

    explicit MarkdownHomeDecorNotifier(Ref ref);
    ~MarkdownHomeDecorNotifier() override;

    /// Makes `next` (stamped with now) the state, saves it and schedules the cloud push.
    QCoro::Task<> update(MarkdownHomeDecor next);
    /// Makes the default decoration (stamped with now) the state, saves it and schedules the push.
    QCoro::Task<> reset();
    /// Makes the cloud's decoration the state unchanged and saves it; schedules no push.
    QCoro::Task<> importFromCloud(MarkdownHomeDecor decor);

    /// The bytes of a stored base64 picture, or none for a missing, empty or undecodable text. The
    /// last four distinct texts decoded are remembered (first in, first out), and a remembered
    /// text gives back the same shared bytes each time.
    std::optional<QByteArray> decodeMdHomeImage(const std::optional<QString>& base64);

private:
    static MarkdownHomeDecor build(Ref& ref, std::optional<QString>* unreadable);
    QCoro::Task<> save();
    void triggerSync();
    void pushNow();

    Ref m_ref;
    /// The text found under the key when it could not be read; kept aside before the next write.
    std::optional<QString> m_unreadable;
    QTimer* m_pendingTimer = nullptr;
    /// The pictures decoded last: base64 text and bytes, oldest first, at most four.
    QList<std::pair<QString, QByteArray>> m_decodedImages;
};

inline const Provider<MarkdownHomeDecorNotifier> markdownHomeDecorProvider{
    "markdownHomeDecorProvider", [](Ref& ref) { return std::make_unique<MarkdownHomeDecorNotifier>(ref); }};

} // namespace kv
