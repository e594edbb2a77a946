/*
 * Builds and copies the immutable blocks of a note. The factories give a new block its id through
 * `nextId`, while `copyWith` keeps the old id unless a new one is passed. Indent rules are plain
 * lookups by kind; construction does not apply them, so an indent beyond the limit stays as given.
 */
#include "pellum_block.h"

#include <atomic>
#include <utility>

namespace kv {

PellumBlock::PellumBlock(QString id, PellumBlockType type, QString text, bool checked, int indent,
                         QString language, QString imageUrl, QString imageAlt)
    : m_id(std::move(id)), m_type(type), m_text(std::move(text)), m_checked(checked), m_indent(indent),
      m_language(std::move(language)), m_imageUrl(std::move(imageUrl)), m_imageAlt(std::move(imageAlt)) {}

PellumBlock PellumBlock::paragraph(const QString& text) {
    return PellumBlock(nextId(), PellumBlockType::paragraph, text);
}

PellumBlock PellumBlock::image(const QString& imageAlt, const QString& imageUrl) {
    // The constructor takes the address before the alternative text, the reverse of this method's
    // parameters.
    return PellumBlock(nextId(), PellumBlockType::image, {}, false, 0, {}, imageUrl, imageAlt);
}

PellumBlock PellumBlock::divider() {
    return PellumBlock(nextId(), PellumBlockType::divider);
}

QString PellumBlock::nextId() {
    static std::atomic<quint64> counter{0};
    return QStringLiteral("blk_") + QString::number(++counter);
}

// Setting `text` to an empty string clears it, as `value_or` asks whether a value is present, not
// whether it is empty.
PellumBlock PellumBlock::copyWith(const Changes& c) const {
    return PellumBlock(c.id.value_or(m_id), c.type.value_or(m_type), c.text.value_or(m_text),
                       c.checked.value_or(m_checked), c.indent.value_or(m_indent), m_language, m_imageUrl,
                       c.imageAlt.value_or(m_imageAlt));
}

int PellumBlock::maxIndentFor(PellumBlockType type) {
    switch (type) {
    case PellumBlockType::todo:
    case PellumBlockType::bulletList:
    case PellumBlockType::numberedList:
        return 4;
    case PellumBlockType::quote:
        return 3;
    default:
        return 0;
    }
}

// The kinds listed here must be those with a non-zero `maxIndentFor`.
bool PellumBlock::supportsIndent() const {
    switch (m_type) {
    case PellumBlockType::todo:
    case PellumBlockType::bulletList:
    case PellumBlockType::numberedList:
    case PellumBlockType::quote:
        return true;
    default:
        return false;
    }
}

bool PellumBlock::isTextEditable() const {
    return m_type != PellumBlockType::image && m_type != PellumBlockType::divider;
}

// Hashes the same fields the defaulted `operator==` compares, so equal blocks hash alike for the
// same seed.
size_t qHash(const PellumBlock& b, size_t seed) noexcept {
    return qHashMulti(seed, b.id(), static_cast<int>(b.type()), b.text(), b.checked(), b.indent(),
                      b.language(), b.imageUrl(), b.imageAlt());
}

} // namespace kv
