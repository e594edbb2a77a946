#pragma once

#include "utils/file_failure.h"

#include <exception>

namespace kv {

class AppStrings;

/// Why a file operation of `kind` failed, in the person's words.
QString fileFailureReason(const AppStrings& strings, FileFailure::Kind kind);

/// The person's sentence for a failure of the file `fileName` ("无法保存「x.md」：磁盘空间不足"): the
/// program's own data files are named as the person knows them ("待办", "回收站"), never by a path.
QString fileFailureText(const AppStrings& strings, FileFailure::Kind kind, const QString& fileName);

/// The person's sentence for a write of the file `fileName` that failed: it always says that
/// nothing was saved ("无法保存「待办」：没有访问这个位置的权限"). The storage key's own file is told
/// as the key that cannot be used.
QString saveFailureText(const AppStrings& strings, FileFailure::Kind kind, const QString& fileName);

/// The text of `error` to show the person: a file failure's sentence, else the error's message.
QString personalErrorText(const AppStrings& strings, const std::exception& error);
QString personalErrorText(const AppStrings& strings, std::exception_ptr error);

} // namespace kv
