#pragma once

#include <QDialog>
#include <QList>
#include <qcoro/qcorotask.h>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;

namespace kv {

class ProviderContainer;
class SegmentedControl;
struct FontOption;

/// The font settings dialog: text size, accent colour and font family, with a live preview. Every
/// choice applies and stores at once through the font settings holder. The size row keeps its
/// pixel size at every text scale; the rest of the dialog grows with the scale.
class FontSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit FontSettingsDialog(ProviderContainer& container, QWidget* parent = nullptr);

    /// Opens the dialog modally over `parent` and completes when it closes.
    static QCoro::Task<> present(ProviderContainer& container, QWidget* parent);

    /// The text scales offered, smallest first.
    static const QList<double>& textScales();
    /// The index in `textScales` of the size `scale` selects (closer than 0.05), or -1 for none.
    static int selectedScaleIndex(double scale);
    /// `option`'s family with its fallbacks (the platform's default font for "system") at `px`
    /// pixels.
    static QFont optionFont(const FontOption& option, int px);

protected:
    void changeEvent(QEvent* event) override;

private:
    class AccentSwatch;
    class FontCard;

    void refresh();
    void applyColors();

    ProviderContainer& m_container;
    QLabel* m_titleIcon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_sizeLabel = nullptr;
    SegmentedControl* m_sizes = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_accentLabel = nullptr;
    QList<AccentSwatch*> m_swatches;
    QLabel* m_fontLabel = nullptr;
    QList<FontCard*> m_cards;
    QList<QFrame*> m_dividers;
    QScrollArea* m_scroll = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace kv
