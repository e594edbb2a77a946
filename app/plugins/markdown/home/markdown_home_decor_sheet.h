#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace kv {

class ProviderContainer;
struct MarkdownHomeDecor;

/// Opens the home decoration sheet over the window of `context` (a bottom sheet at most 82 % of the
/// window high) and completes when the user dismisses it. Every choice applies at once.
QCoro::Task<> showMarkdownHomeDecorSheet(QWidget* context, ProviderContainer& container);

namespace notes_home {

/// The decoration sheet's content: the emblem (kind, icon, emoji or picture), the accent colour,
/// the backdrop, the banner picture and the daily-note pill's label, plus Reset. It holds no state
/// of its own and rebuilds from the decoration and the texts whenever either changes.
class DecorSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMaxPictureBytes = 3145728;

    DecorSheet(ProviderContainer& container, QWidget* parent = nullptr);
    /// Rebuilds now (changes are otherwise applied once per event-loop turn).
    void rebuildNow();
    /// Picks an image file and answers its bytes as padded base64; none when cancelled, too large
    /// or unreadable (the last two say so in a snack bar while the sheet is shown).
    std::optional<QString> _pickImageBase64(bool zh);

private:
    void scheduleRebuild();
    ProviderContainer& m_container;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    bool m_queued = false;
    /// The emoji field's text survives rebuilds.
    QString m_emojiText;
    /// What decides the sheet's make-up; while it stays the same, a change only restyles the
    /// choices in place (so their selection blends over 150 ms).
    QString m_shapeKey;
    /// Restyles the shown choices, the preview and the accent-coloured icons for a decoration.
    std::vector<std::function<void(const MarkdownHomeDecor&, bool animate)>> m_restyle;
};

} // namespace notes_home
} // namespace kv
