#include "search_text.h"

namespace kv::search {

QString key(const QString& text) {
    // Lower case first: case mapping may leave a composed letter decomposed.
    return text.toLower().normalized(QString::NormalizationForm_C);
}

bool contains(const QString& text, const QString& queryKey) {
    return !text.isEmpty() && key(text).contains(queryKey);
}

} // namespace kv::search
