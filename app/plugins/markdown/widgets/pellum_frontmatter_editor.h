#pragma once

#include "core/app_strings.h"
#include "utils/note_header_kind.h"

#include <QFrame>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QVBoxLayout;

namespace kv {

/// The block editor's card for a note's header: the document type as a chip with a type menu, the
/// tags as removable chips with an inline field to add one, the other properties as "key: value"
/// lines, and a switch to a raw text field. Every change becomes a new header text, handed to
/// `onChanged`; the card never edits the note itself.
class PellumFrontmatterBlockCard : public QFrame {
    Q_OBJECT
public:
    struct Params {
        QString rawText; ///< the header block's text, fence lines included
        AppStrings strings;
        bool isDark = false;
        std::function<void(const QString&)> onChanged;
    };

    /// What the card shows of a header.
    struct Summary {
        QString type; ///< "knowledge" when the header names none
        QStringList tags;
        QList<QPair<QString, QString>> properties;
    };
    static Summary summarize(const QString& rawText);

    /// How a document type is shown: icon, colour, and label in the card's language.
    struct TypeMeta {
        NoteHeaderKind kind;
        QString iconName;
        QColor color;
        QString label;
    };
    static TypeMeta metaForType(const QString& type, const AppStrings& strings);

    explicit PellumFrontmatterBlockCard(Params params, QWidget* parent = nullptr);
    ~PellumFrontmatterBlockCard() override;
    /// The host's new inputs. A new `rawText` that differs from the last one and from the raw
    /// field's text replaces the field's text (typing in the field, echoed back, leaves it alone).
    void setParams(Params params);
    const Params& params() const { return m_params; }

    bool isRawMode() const { return m_rawMode; }
    bool isAddingTag() const { return m_addingTag; }
    QMenu* typeMenu() const { return m_typeMenu; }
    QPlainTextEdit* rawField() const { return m_rawField; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void buildVisual(QVBoxLayout* into);
    void buildRaw(QVBoxLayout* into);
    void setRawMode(bool raw);
    void startAddingTag();
    void commitNewTag();
    void emitChanged(const QString& text);

    Params m_params;
    bool m_rawMode = false;
    bool m_addingTag = false;
    bool m_committing = false;
    bool m_settingRaw = false;
    QVBoxLayout* m_root;
    QFrame* m_visual = nullptr;
    QFrame* m_raw = nullptr;
    QMenu* m_typeMenu = nullptr;
    QPlainTextEdit* m_rawField = nullptr;
    QPointer<QLineEdit> m_tagInput;
};

} // namespace kv
