#pragma once

#include "todo.h"

#include <QList>
#include <optional>
#include <string_view>

namespace kv {

/// A fast reader of the stored task list: one pass over the bytes of a JSON array of task maps,
/// building the records directly, without a document tree.
///
/// It is strict and conservative: it takes only text that is well-formed JSON (the same grammar,
/// UTF-8 and escape rules as the project's JSON library) whose every element is a map that
/// `Todo::fromMap` accepts, and then gives exactly the records `Todo::decodeListGeneric` gives.
/// For anything else — bad JSON, a wrong field type, a rejected value, or a form it leaves to the
/// general reader (a byte order mark, numbers with an exponent or of 19 digits and more, very deep
/// nesting) — it gives none, and the caller decodes with the general reader, which accepts or
/// reports the error as it always has.
class TodoJsonDecoder {
public:
    /// The records of `text`, or none (see above). Sets `idsAssigned` only when it gives records.
    static std::optional<QList<Todo>> tryDecodeList(std::string_view text, bool* idsAssigned = nullptr);
};

} // namespace kv
