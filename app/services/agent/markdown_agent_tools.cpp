#include "services/agent/markdown_agent_tools.h"

#include "providers/markdown_provider.h"
#include "providers/note_identities.h"
#include "providers/strings_provider.h"
#include "services/agent/agent_tool_titles.h"
#include "services/agent/todo_write_tools.h"
#include "utils/js_text.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <functional>

namespace kv {

namespace {

const QString kMd = QStringLiteral(".md");

/// The last component of a path, either separator counting.
QString fileNameOf(const QString& path) {
    const QString p = notesPathPosix(path);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

/// The directory part of a path ("" when it has none).
QString dirOf(const QString& path) {
    const QString p = notesPathPosix(path);
    const int slash = p.lastIndexOf(u'/');
    return slash < 0 ? QString() : p.left(slash);
}

/// A file name without its last extension.
QString baseNameOf(const QString& path) {
    return QFileInfo(fileNameOf(path)).completeBaseName();
}

Json toJsonList(const QStringList& items) {
    Json out = Json::array();
    for (const QString& s : items)
        out.push_back(json::toStd(s));
    return out;
}

/// A token of the form prefix + path + ":" + second field; the path runs to the last colon, so a
/// drive letter's colon stays part of it.
std::optional<std::pair<QString, QString>> splitToken(const QString& token, const QString& prefix) {
    if (!token.startsWith(prefix)) return std::nullopt;
    const QString rest = token.mid(prefix.size());
    const int colon = rest.lastIndexOf(u':');
    if (colon < 0) return std::nullopt;
    return std::pair{rest.left(colon), rest.mid(colon + 1)};
}

/// A token that names its note by the store's identity as well as by its path: prefix + "#" +
/// identity + ":" + the rest. A path never starts with "#", so tokens without one still read.
QString tokenWithIdentity(const QString& prefix, std::optional<quint64> identity, const QString& rest) {
    return identity ? prefix + u'#' + QString::number(*identity) + u':' + rest : prefix + rest;
}

struct OpenedToken {
    std::optional<quint64> identity;
    QString rest;
};

std::optional<OpenedToken> openToken(const QString& token, const QString& prefix) {
    if (!token.startsWith(prefix)) return std::nullopt;
    OpenedToken out{std::nullopt, token.mid(prefix.size())};
    if (out.rest.startsWith(u'#')) {
        const int colon = out.rest.indexOf(u':');
        bool ok = false;
        const quint64 identity = colon > 1 ? out.rest.mid(1, colon - 1).toULongLong(&ok) : 0;
        if (!ok) return std::nullopt;
        out.identity = identity;
        out.rest = out.rest.mid(colon + 1);
    }
    return out;
}

/// Everything a notes tool needs of the store at one moment.
struct Notes {
    MarkdownNotifier& store;
    MarkdownState state;
    std::optional<QString> root;
    std::optional<QString> confine(const QString& path) const { return confineNotesPath(root, path); }
};

QCoro::Task<Notes> openNotes(AgentRefReader reader) {
    const ToolText failure = toolText("无法读取笔记", "The notes could not be read");
    auto& store = toolStep(failure, [&]() -> MarkdownNotifier& { return reader.read(markdownProvider); });
    co_await toolStep(failure, store.ensureInitialized());
    MarkdownState state = store.state();
    std::optional<QString> root = state.vaultPath;
    co_return Notes{store, std::move(state), std::move(root)};
}

/// A token's identity when this run of the store gave it; a token written down by an earlier run
/// names its note by its path, from which the store's records lead to it (`traceNote`).
std::optional<quint64> givenIdentity(const Notes& notes, std::optional<quint64> identity) {
    if (identity && noteIdentityGiven(notes.store, *identity)) return identity;
    return std::nullopt;
}

FileSystemItem toItem(const NoteFile& f) {
    return FileSystemItem{.path = f.path,
                          .name = fileNameOf(f.path),
                          .type = FileSystemItemType::file,
                          .modified = f.modified,
                          .children = {},
                          .relativePath = f.relativePath.isEmpty() ? fileNameOf(f.path) : f.relativePath};
}

/// The four tests that name a note: base name, file name or relative path ignoring case, or the
/// exact path.
bool noteMatches(const QString& path, const QString& relativePath, const QString& wanted) {
    const QString lower = wanted.toLower();
    return baseNameOf(path).toLower() == baseNameOf(wanted).toLower() ||
           fileNameOf(path).toLower() == fileNameOf(wanted).toLower() || relativePath.toLower() == lower ||
           path == wanted;
}

/// A note named exactly: its relative path ignoring case, or its path.
bool noteNamedExactly(const QString& path, const QString& relativePath, const QString& wanted) {
    return notesPathPosix(relativePath).toLower() == notesPathPosix(wanted).toLower() || path == wanted;
}

std::optional<FileSystemItem> findNoteInTree(const QList<FileSystemItem>& items, const QString& wanted,
                                             bool exact) {
    for (const FileSystemItem& item : items) {
        if (item.type == FileSystemItemType::folder) {
            if (auto found = findNoteInTree(item.children, wanted, exact)) return found;
        } else if (exact ? noteNamedExactly(item.path, item.relativePath, wanted)
                         : noteMatches(item.path, item.relativePath, wanted)) {
            return item;
        }
    }
    return std::nullopt;
}

/// The note a move names: a path naming one note exactly wins over the looser name tests, so
/// "Sub/a.md" never moves another folder's "a.md"; then the tree, then the store's list.
std::optional<FileSystemItem> findNoteToMove(const MarkdownState& state, const QString& wanted) {
    for (const bool exact : {true, false}) {
        if (auto found = findNoteInTree(state.rootItems, wanted, exact)) return found;
        for (const NoteFile& f : state.files) {
            const bool hit = exact ? noteNamedExactly(f.path, f.relativePath, wanted)
                                   : noteMatches(f.path, f.relativePath, wanted);
            if (hit) return toItem(f);
        }
    }
    return std::nullopt;
}

std::optional<FileSystemItem> findFolderInTree(const QList<FileSystemItem>& items, const QString& wanted) {
    const QString lower = wanted.toLower();
    for (const FileSystemItem& item : items) {
        if (item.type != FileSystemItemType::folder) continue;
        if (item.name.toLower() == lower || item.relativePath.toLower() == lower || item.path == wanted)
            return item;
        if (auto found = findFolderInTree(item.children, wanted)) return found;
    }
    return std::nullopt;
}

std::optional<FileSystemItem> findNoteByExactPath(const Notes& notes, const QString& path) {
    std::function<std::optional<FileSystemItem>(const QList<FileSystemItem>&)> walk =
        [&](const QList<FileSystemItem>& items) -> std::optional<FileSystemItem> {
        for (const FileSystemItem& item : items) {
            if (item.type == FileSystemItemType::folder) {
                if (auto found = walk(item.children)) return found;
            } else if (QDir::cleanPath(item.path) == path) {
                return item;
            }
        }
        return std::nullopt;
    };
    if (auto found = walk(notes.state.rootItems)) return found;
    for (const NoteFile& f : notes.state.files)
        if (QDir::cleanPath(f.path) == path) return toItem(f);
    return std::nullopt;
}

/// The note the store's `readNoteContent` would read for `name`, found the same way but only
/// where it lies inside the notes folder: the path itself, the path with ".md", else the newest
/// note of that title or relative path.
std::optional<QString> readableNotePath(const Notes& notes, const QString& name) {
    const auto asPath = notes.confine(name);
    if (!asPath) return std::nullopt;
    if (QFileInfo(*asPath).isFile()) return asPath;
    if (!name.endsWith(kMd)) {
        const auto withMd = notes.confine(name + kMd);
        if (withMd && QFileInfo(*withMd).isFile()) return withMd;
    }
    const QString wanted = baseNameOf(name);
    for (const NoteFile& f : notes.state.files) {
        if (baseNameOf(f.path) != wanted && f.relativePath != name) continue;
        const auto path = notes.confine(f.path);
        if (path && QFileInfo(*path).isFile()) return path;
    }
    return std::nullopt;
}

/// The path relative to the root with "/" separators.
QString relativeToRoot(const QString& root, const QString& abs) {
    if (abs == root) return QString();
    return abs.mid(root == QLatin1String("/") ? 1 : root.size() + 1);
}

/// The relative path of a note as the tools show it: "/" separators.
QString shownPath(const Notes& notes, const NoteFile& f) {
    if (!f.relativePath.isEmpty()) return notesPathPosix(f.relativePath);
    return notes.root ? relativeToRoot(QDir::cleanPath(notesPathPosix(*notes.root)), QDir::cleanPath(f.path))
                      : fileNameOf(f.path);
}

/// The note a tool's name for one note answers. A path in the notes folder that is one note's
/// (".md" may be left off) names that note; otherwise every note whose file name or title is the
/// name, ignoring case, answers it: one such note is the note, several leave the name open.
struct NamedNote {
    std::optional<NoteFile> note;
    QStringList candidates; ///< the relative paths of the notes an open name answers
};

NamedNote nameNote(const Notes& notes, const QString& wanted) {
    NamedNote out;
    const QString posix = notesPathPosix(wanted);
    const auto exact = notes.confine(posix);
    const auto exactMd = posix.endsWith(kMd) ? std::nullopt : notes.confine(posix + kMd);
    for (const NoteFile& f : notes.state.files) {
        const QString path = QDir::cleanPath(f.path);
        if ((exact && path == *exact) || (exactMd && path == *exactMd)) {
            out.note = f;
            return out;
        }
    }
    const QString name = fileNameOf(posix).toLower();
    const QString title = baseNameOf(posix).toLower();
    // A name with a folder part is a path: it answers notes whose path ends with it.
    const QString folder = dirOf(posix).toLower();
    QList<NoteFile> matches;
    for (const NoteFile& f : notes.state.files) {
        if (fileNameOf(f.path).toLower() != name && baseNameOf(f.path).toLower() != title) continue;
        const QString in = dirOf(shownPath(notes, f)).toLower();
        if (!folder.isEmpty() && in != folder && !in.endsWith(u'/' + folder)) continue;
        matches << f;
    }
    if (matches.size() == 1) out.note = matches.first();
    if (matches.size() > 1)
        for (const NoteFile& f : matches)
            out.candidates << shownPath(notes, f);
    out.candidates.sort();
    return out;
}

/// The answer to a name several notes have: nothing was done; the model hears their paths.
ToolExecutionResult nameIsOpen(const QString& wanted, const QStringList& candidates) {
    return withEnglish(
        ToolExecutionResult::failure(
            toolText("有多篇笔记名为 \"%1\"，未执行任何操作。请用相对路径指明要操作的笔记：%2",
                     "Several notes are named \"%1\"; nothing was done. Name the note by its path: %2")
                .arg(wanted, candidates.join(QStringLiteral("、")))),
        QStringLiteral("Several notes are named \"%1\"; nothing was done. Name the note by its path: %2")
            .arg(wanted, candidates.join(QStringLiteral(", "))));
}

/// Puts the note `fileName` names into `arguments` by its relative path; a failed result when the
/// name is open. A name no note answers stays as it is.
QCoro::Task<ToolExecutionResult> settleNoteName(AgentRefReader reader, Json& arguments, bool withFolder) {
    const ToolArguments args(arguments);
    const std::optional<QString> given = args.text("fileName");
    if (!given || js::trim(*given).isEmpty()) co_return ToolExecutionResult::ok(Json::object());
    const QString folder = withFolder ? js::trim(args.text("folder").value_or(QString())) : QString();
    const QString wanted = folder.isEmpty() ? js::trim(*given) : folder + u'/' + js::trim(*given);
    const Notes notes = co_await openNotes(reader);
    if (!notes.confine(wanted)) co_return ToolExecutionResult::ok(Json::object());
    const NamedNote named = nameNote(notes, wanted);
    if (!named.candidates.isEmpty()) co_return nameIsOpen(wanted, named.candidates);
    if (named.note) {
        arguments["fileName"] = json::toStd(shownPath(notes, *named.note));
        arguments.erase("folder");
    }
    co_return ToolExecutionResult::ok(Json::object());
}

/// Whether the folder holds a file anywhere below it (hidden ones included).
bool holdsFiles(const QString& folder) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    return it.hasNext();
}

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

QList<AgentToolPtr> buildMarkdownAgentTools(ProviderContainer& container) {
    const auto reader = [&] { return AgentRefReader::from(container); };
    return {std::make_shared<MarkdownListNotesTool>(reader()),
            std::make_shared<MarkdownReadNoteTool>(reader()),
            std::make_shared<MarkdownWriteDocumentTool>(reader()),
            std::make_shared<MarkdownMoveNoteTool>(reader()),
            std::make_shared<MarkdownDeleteNoteTool>(reader()),
            std::make_shared<MarkdownCreateFolderTool>(reader()),
            std::make_shared<MarkdownDeleteFolderTool>(reader())};
}

// ---- markdown_list_notes ----

QString MarkdownListNotesTool::description() const {
    return text(
        "列出知识库中的所有 Markdown "
        "笔记文档与文件夹目录（含文件名、相对路径、已存在的所有文件夹）。支持按关键词模糊搜索标题或文件名，常"
        "用于确认文档与目录结构、查看知识库已有分类。");
}

Json MarkdownListNotesTool::parametersSchema() const {
    Json p = Json::object();
    p["keyword"] = schemaProperty("string", text("可选的过滤关键词，模糊匹配文档名称或路径"));
    p["limit"] = schemaProperty("integer", text("最大返回条数（默认 30，最大 100）"));
    return objectSchema(std::move(p), Json::array());
}

ToolPermissionLevel MarkdownListNotesTool::permissionLevelFor(const Json&) const {
    return permissionLevel();
}

QCoro::Task<bool> MarkdownListNotesTool::rollback(QString) {
    co_return false;
}

QCoro::Task<ToolExecutionResult> MarkdownListNotesTool::execute(Json arguments) {
    const ToolArguments args(arguments);
    const QString keyword = args.text("keyword").value_or(QString()).toLower();
    const std::optional<qint64> limitArg = args.integer("limit");
    const qint64 limit = limitArg ? std::clamp<qint64>(*limitArg, 1, 100) : 30;
    const Notes notes = co_await openNotes(m_reader);

    Json list = Json::array();
    qint64 count = 0;
    for (const NoteFile& f : notes.state.files) {
        if (count >= limit) break;
        const QString name = fileNameOf(f.path);
        if (!keyword.isEmpty() && !name.toLower().contains(keyword) &&
            !f.relativePath.toLower().contains(keyword))
            continue;
        Json e = Json::object();
        e["fileName"] = json::toStd(name);
        e["relativePath"] = json::toStd(f.relativePath.isEmpty() ? name : f.relativePath);
        e["lastModified"] = json::toStd(f.modified.toLocalTime().toString(Qt::ISODate).left(16));
        list.push_back(std::move(e));
        ++count;
    }

    QSet<QString> seen;
    QStringList folders;
    const auto add = [&](const QString& folder) {
        const QString f = notesPathPosix(folder);
        if (!seen.contains(f)) {
            seen.insert(f);
            folders << f;
        }
    };
    std::function<void(const QList<FileSystemItem>&)> walk = [&](const QList<FileSystemItem>& items) {
        for (const FileSystemItem& item : items) {
            if (item.type != FileSystemItemType::folder) continue;
            if (!item.relativePath.isEmpty() && item.relativePath != QLatin1String("."))
                add(item.relativePath);
            walk(item.children);
        }
    };
    walk(notes.state.rootItems);
    for (const NoteFile& f : notes.state.files) {
        const QString rel = notesPathPosix(f.relativePath);
        if (!rel.contains(u'/')) continue;
        const QString dir = dirOf(rel);
        if (dir != QLatin1String(".") && dir != QLatin1String("/")) add(dir);
    }
    for (const QString& expanded : notes.state.expandedFolders) {
        const QString e = notesPathPosix(expanded);
        if (notes.root && isSameOrInsidePath(QDir::cleanPath(e), QDir::cleanPath(notesPathPosix(*notes.root)))) {
            const QString rel = relativeToRoot(QDir::cleanPath(notesPathPosix(*notes.root)), QDir::cleanPath(e));
            if (!rel.isEmpty() && rel != QLatin1String(".")) add(rel);
        } else if (!QDir::isAbsolutePath(e) && !e.isEmpty() && e != QLatin1String(".")) {
            add(e);
        }
    }
    std::sort(folders.begin(), folders.end());

    Json data = Json::object();
    data["total"] = count;
    data["vaultPath"] = json::toStd(notes.root.value_or(QStringLiteral("KalmoNotes")));
    data["folders"] = toJsonList(folders);
    data["notes"] = std::move(list);
    co_return withEnglish(ToolExecutionResult::ok(std::move(data)), QStringLiteral("Found %1 notes").arg(count));
}

// ---- markdown_read_note ----

QString MarkdownReadNoteTool::description() const {
    return text("读取 Markdown 笔记的完整正文内容。支持单个笔记读取（传入 fileName）或多篇文档批量读取（传入 "
                "fileNames: "
                "[...]）。用于分析文档正文内容、分类归纳、提炼要点、查看日报等场景。");
}

Json MarkdownReadNoteTool::parametersSchema() const {
    Json p = Json::object();
    p["fileName"] = schemaProperty(
        "string", text("要读取的单个文件名或相对路径，如 \"2026-10-23_日报.md\" 或 \"Daily/Notes.md\""));
    p["fileNames"] = schemaProperty("array",
                                    text("可选：批量读取多个笔记正文的文件名列表，如 [\"a.md\", "
                                         "\"b.md\"]。批量读取有助于一次性理解多篇文档进行归类整理。"),
                                    "items", Json{{"type", "string"}});
    p["maxLength"] =
        schemaProperty("integer", text("每篇文档读取的最大字符数（默认 4000，防止超长文档占用过多上下文）"));
    return objectSchema(std::move(p), Json::array());
}

ToolPermissionLevel MarkdownReadNoteTool::permissionLevelFor(const Json&) const {
    return permissionLevel();
}

QCoro::Task<bool> MarkdownReadNoteTool::rollback(QString) {
    co_return false;
}

QCoro::Task<ToolExecutionResult> MarkdownReadNoteTool::execute(Json arguments) {
    const ToolArguments args(arguments);
    const std::optional<qint64> maxArg = args.integer("maxLength");
    const qint64 maxLength = maxArg ? std::clamp<qint64>(*maxArg, 10, 50000) : 4000;
    const std::optional<Json> namesArg = args.list("fileNames");
    const std::optional<QString> nameArg = args.text("fileName");
    QStringList names;
    if (namesArg)
        for (const auto& v : *namesArg) {
            const QString n = js::trim(v.is_string() ? QString::fromStdString(v.get<std::string>())
                                                     : QString::fromStdString(agentJsonText(v)));
            if (!n.isEmpty()) names << n;
        }
    if (names.isEmpty() && !nameArg)
        throw ToolArgumentError(toolText("必须提供 fileName 或 fileNames 参数以读取文档内容", "Give fileName or fileNames to read notes"));
    const Notes notes = co_await openNotes(m_reader);

    const auto entryFor = [maxLength](const QString& name, const QString& content) {
        Json e = Json::object();
        const bool truncated = content.size() > maxLength;
        e["fileName"] = json::toStd(name);
        e["length"] = content.size();
        e["truncated"] = truncated;
        e["content"] = json::toStd(truncated ? content.left(int(maxLength)) : content);
        return e;
    };
    if (!names.isEmpty()) {
        Json entries = Json::array();
        for (const QString& name : names) {
            const auto path = readableNotePath(notes, name);
            std::optional<QString> content;
            if (path) content = co_await notes.store.readNoteContent(*path);
            if (!content) {
                entries.push_back(Json{{"fileName", json::toStd(name)}, {"error", "未找到此文件"}});
                continue;
            }
            entries.push_back(entryFor(name, *content));
        }
        Json data = Json::object();
        data["count"] = entries.size();
        data["notes"] = std::move(entries);
        co_return withEnglish(ToolExecutionResult::ok(std::move(data)), QStringLiteral("Read %1 notes").arg(names.size()));
    }
    const QString name = js::trim(*nameArg);
    const auto path = readableNotePath(notes, name);
    std::optional<QString> content;
    if (path) content = co_await notes.store.readNoteContent(*path);
    if (!content)
        co_return ToolExecutionResult::failure(
            toolText("未找到名为 \"%1\" 的 Markdown 笔记，请先用 markdown_list_notes 查询可用笔记。", "No note named \"%1\" was found")
                .arg(name));
    co_return withEnglish(ToolExecutionResult::ok(entryFor(name, *content)), QStringLiteral("Read \"%1\"").arg(name));
}

// ---- markdown_write_document ----

QString MarkdownWriteDocumentTool::description() const {
    return text("创建新的 Markdown "
                "笔记、或向已有笔记追加内容、或覆盖写入文档。常用于将待办总结、工作日报、复盘心得、会议记录等"
                "自动沉淀为知"
                "识库文档。注意：如果 mode=overwrite 属于高危破坏性操作，系统会要求用户二次确认。");
}

Json MarkdownWriteDocumentTool::parametersSchema() const {
    Json p = Json::object();
    p["fileName"] = schemaProperty("string", text("文件名（例如: Daily_2026-10-23.md, 会议记录.md）"));
    p["content"] = schemaProperty("string", text("标准的 Markdown 格式正文内容"));
    p["mode"] =
        schemaProperty("string",
                       text("写入模式：create_new=新建文档（若同名自动加序号）, append=追加到现有文档末尾, "
                            "overwrite=完全覆盖现有文档（覆盖属于高危操作）"),
                       "enum", Json::array({"create_new", "append", "overwrite"}));
    p["folder"] = schemaProperty("string", text("可选的存放子文件夹名，如 \"DailyNotes\" 或 \"Work\""));
    return objectSchema(std::move(p), Json::array({"fileName", "content"}));
}

ToolPermissionLevel MarkdownWriteDocumentTool::permissionLevelFor(const Json& arguments) const {
    // Overwriting replaces the whole text, so it asks first, as the description promises.
    if (arguments.is_object()) {
        const auto mode = arguments.find("mode");
        if (mode != arguments.end() && mode->is_string() && mode->get<std::string>() == "overwrite")
            return ToolPermissionLevel::destructiveWrite;
    }
    return permissionLevel();
}

QCoro::Task<ToolExecutionResult> MarkdownWriteDocumentTool::execute(Json arguments) {
    const ToolArguments args(arguments);
    const QString fileName = js::trim(args.requireText("fileName"));
    const std::optional<QString> content = args.text("content");
    if (!content) throw ToolArgumentError(toolText("content 不能为空", "content must not be empty"));
    const QString mode = args.text("mode").value_or(QStringLiteral("create_new"));
    const std::optional<QString> folder = args.text("folder");
    const ToolText failure =
        toolText("无法写入 Markdown 文档，请检查知识库存储路径或权限。", "The note could not be written: check the notes folder and its permissions.");
    const Notes notes = co_await openNotes(m_reader);

    if (folder && !folder->isEmpty() && !notes.confine(*folder))
        co_return ToolExecutionResult::failure(failure);
    const bool replaces = mode == QLatin1String("append") || mode == QLatin1String("overwrite");
    // What the store's own write replaced and left: the undo takes back exactly that, and typing
    // saved around the write stays the person's.
    std::optional<NoteWriteTexts> replaced;
    WriteNoteRequest request{fileName, *content, folder, mode};
    request.written = &replaced;
    if (replaces) {
        // One note, named exactly: a name several notes have changes none of them.
        const QString inFolder = js::trim(folder.value_or(QString()));
        const QString wanted = inFolder.isEmpty() ? fileName : inFolder + u'/' + fileName;
        const NamedNote named = notes.confine(wanted) ? nameNote(notes, wanted) : NamedNote{};
        if (!named.candidates.isEmpty()) co_return nameIsOpen(wanted, named.candidates);
        // The note the store will write must itself lie inside the notes folder. The store saves
        // typing not saved yet before it writes, so the undo brings back what the person last saw.
        if (named.note) {
            const auto path = notes.confine(named.note->path);
            if (!path) co_return ToolExecutionResult::failure(failure);
            request.path = *path;
        }
    }
    // The note is written where the person keeps notes, not opened in front of them.
    request.open = false;
    const std::optional<NoteFile> written = co_await notes.store.writeOrAppendNote(std::move(request));
    if (!written) co_return ToolExecutionResult::failure(failure);

    // The token of a replacing write carries what the note held before and what the write left,
    // so that the undo can tell whether the person has changed the note since.
    // Both name the note by the store's identity too, so that the undo finds it after a rename or
    // a move.
    std::optional<QString> token;
    if (mode == QLatin1String("create_new")) {
        token = tokenWithIdentity(QStringLiteral("delete:"), noteIdentity(notes.store, written->path), written->path);
    } else if (replaced) {
        token = tokenWithIdentity(QStringLiteral("restore:"), noteIdentity(notes.store, written->path),
                                  written->path + u':' + encodeUriComponent(replaced->before) + u':' +
                                      encodeUriComponent(replaced->after));
    }
    const QString name = fileNameOf(written->path);
    Json data = Json::object();
    data["fileName"] = json::toStd(name);
    data["path"] = json::toStd(written->path);
    data["mode"] = json::toStd(mode);
    data["message"] = json::toStd(text("文档 \"%1\" 保存成功").arg(name));
    co_return withEnglish(ToolExecutionResult::ok(std::move(data), token), QStringLiteral("Note \"%1\" saved").arg(name));
}

QCoro::Task<ToolExecutionResult> MarkdownWriteDocumentTool::settleCall(Json& arguments) {
    const auto mode = arguments.is_object() ? arguments.find("mode") : arguments.end();
    const bool replaces = mode != arguments.end() && mode->is_string() &&
                          (mode->get<std::string>() == "append" || mode->get<std::string>() == "overwrite");
    if (!replaces) co_return ToolExecutionResult::ok(Json::object());
    co_return co_await settleNoteName(m_reader, arguments, true);
}

QCoro::Task<bool> MarkdownWriteDocumentTool::rollback(QString undoToken) {
    auto undoing = rollbackReporting(std::move(undoToken));
    co_return (co_await undoing).undone;
}

namespace {

/// Where a note an earlier run of the program named by `path` is now, told by the records the
/// store keeps on disk: a rename or a move leaves a record of the old place that names the new
/// one, and a deletion leaves the note's entry in the recycle bin.
struct TracedNote {
    std::optional<QString> path;        ///< the note's file now
    std::optional<MarkdownNote> binned; ///< else its entry in the recycle bin
};

TracedNote traceNote(const Notes& notes, const QString& path) {
    const auto start = notes.confine(path);
    if (!start || !notes.root) return {};
    const QString root = QDir::cleanPath(notesPathPosix(*notes.root));
    QHash<QString, MarkdownNote> records;
    for (const MarkdownNote& r : notes.store.deletionRecords())
        records.insert(r.id, r);
    QString id = MarkdownNotifier::noteIdFor(relativeToRoot(root, *start));
    QSet<QString> seen{id};
    bool moved = false;
    for (;;) {
        const auto r = records.constFind(id);
        if (r == records.cend() || !r->isDeleted || !r->movedTo || !r->removal ||
            (*r->removal != MarkdownNote::Removal::rename && *r->removal != MarkdownNote::Removal::move))
            break;
        // Records that lead in a circle name no place; the walk stops where the circle closes.
        if (seen.contains(*r->movedTo)) break;
        id = *r->movedTo;
        seen.insert(id);
        moved = true;
    }
    TracedNote out;
    if (!moved) {
        if (QFileInfo(*start).isFile()) out.path = start;
    } else {
        for (const NoteFile& f : notes.state.files) {
            const QString clean = QDir::cleanPath(f.path);
            const QString rel = f.relativePath.isEmpty() ? relativeToRoot(root, clean) : f.relativePath;
            if (MarkdownNotifier::noteIdFor(rel) == id && QFileInfo(clean).isFile()) {
                out.path = clean;
                break;
            }
        }
    }
    if (!out.path)
        for (const MarkdownNote& entry : notes.store.getDeletedNotes())
            if (entry.id == id) out.binned = entry;
    return out;
}

/// Brings the bin entry `entry` back in its folder, under its name where that is free; the path of
/// the note it became.
QCoro::Task<std::optional<QString>> restoreFromBin(const Notes& notes, MarkdownNote entry) {
    QSet<QString> before;
    for (const NoteFile& f : notes.store.state().files)
        before.insert(QDir::cleanPath(f.path));
    auto restoring = toolStep(toolText("无法从回收站恢复笔记", "The note could not be restored from the bin"),
                              notes.store.restoreNote(entry));
    if (!co_await std::move(restoring)) co_return std::nullopt;
    const QString folder = entry.folder.value_or(QString());
    for (const NoteFile& f : notes.store.state().files) {
        const QString clean = QDir::cleanPath(f.path);
        if (!before.contains(clean) && dirOf(notesPathPosix(f.relativePath)) == folder) co_return clean;
    }
    co_return std::nullopt;
}

/// Where the note named by `identity` is now. A note the store deleted into its recycle bin is
/// restored from there first: in its folder, under its name.
QCoro::Task<std::optional<QString>> followNote(const Notes& notes, quint64 identity) {
    if (const auto at = notePathOf(notes.store, identity)) co_return at;
    const std::optional<QString> binned = binnedNoteOf(notes.store, identity);
    if (!binned) co_return std::nullopt;
    for (const MarkdownNote& record : notes.store.getDeletedNotes())
        if (record.id == *binned) {
            auto restoring =
                toolStep(toolText("无法从回收站恢复笔记", "The note could not be restored from the bin"),
                         notes.store.restoreNote(record));
            if (!co_await std::move(restoring)) co_return std::nullopt;
            break;
        }
    co_return notePathOf(notes.store, identity);
}

} // namespace

QCoro::Task<RollbackReport> MarkdownWriteDocumentTool::rollbackReporting(QString undoToken) {
    const Notes notes = co_await openNotes(m_reader);
    if (const auto created = openToken(undoToken, QStringLiteral("delete:"))) {
        // The note the write made, wherever the store has moved or renamed it since; one that is
        // gone already leaves nothing to undo.
        std::optional<QString> at;
        if (const auto identity = givenIdentity(notes, created->identity))
            at = notePathOf(notes.store, *identity);
        else
            at = traceNote(notes, created->rest).path;
        const auto path = at ? notes.confine(*at) : std::nullopt;
        if (!path) co_return RollbackReport{};
        for (const NoteFile& f : notes.state.files)
            if (QDir::cleanPath(f.path) == *path) {
                co_await notes.store.deleteFile(f);
                co_return RollbackReport{true};
            }
        co_return RollbackReport{};
    }
    // "restore:" + path + ":" + the text before + ":" + the text the write left.
    const auto opened = openToken(undoToken, QStringLiteral("restore:"));
    if (!opened) co_return RollbackReport{};
    const auto outer = splitToken(QStringLiteral("restore:") + opened->rest, QStringLiteral("restore:"));
    if (!outer) co_return RollbackReport{};
    const int colon = outer->first.lastIndexOf(u':');
    if (colon < 0) co_return RollbackReport{};
    const QString tokenPath = outer->first.left(colon);
    const QString before = decodeUriComponent(outer->first.mid(colon + 1));
    const QString written = decodeUriComponent(outer->second);
    const AppStrings strings = m_reader.read(stringsProvider);
    const std::optional<quint64> identity = givenIdentity(notes, opened->identity);
    std::optional<QString> path;
    if (identity) {
        // The note the write changed, followed through the renames, moves and trips to the recycle
        // bin the store made since. One the store no longer knows, or whose file is gone, is named
        // with the reason.
        const std::optional<QString> now = co_await followNote(notes, *identity);
        const QString title = baseNameOf(now.value_or(tokenPath));
        path = now ? notes.confine(*now) : std::nullopt;
        if (!path || !QFileInfo(*path).isFile()) throw ToolFailure(agentNoteGoneNotUndone(title, strings.isZh()));
    } else {
        // A token of an earlier run: the note is followed by the store's records from the path
        // the token names, and comes back from the recycle bin first.
        if (!notes.root || !notes.confine(tokenPath)) co_return RollbackReport{};
        const TracedNote traced = traceNote(notes, tokenPath);
        std::optional<QString> now = traced.path;
        if (!now && traced.binned) now = co_await restoreFromBin(notes, *traced.binned);
        path = now ? notes.confine(*now) : std::nullopt;
        if (!path || !QFileInfo(*path).isFile())
            throw ToolFailure(agentNoteGoneNotUndone(baseNameOf(tokenPath), strings.isZh()));
    }
    auto takingBack =
        toolStep(toolText("无法撤销笔记的修改", "The note's change could not be undone"), notes.store.takeBackNoteWrite(*path, before, written));
    const NoteTakeBackResult taken = co_await std::move(takingBack);
    switch (taken.outcome) {
    case NoteTakeBack::restored:
    case NoteTakeBack::joined:
        co_return RollbackReport{true};
    case NoteTakeBack::keptBeside:
        // The person's text stays; the text the agent replaced is a note of its own beside it.
        co_return RollbackReport{true,
                                 strings.agentNoteKeptBeside(baseNameOf(*path), baseNameOf(taken.copyPath))};
    case NoteTakeBack::missing:
        if (identity) throw ToolFailure(agentNoteGoneNotUndone(baseNameOf(*path), strings.isZh()));
        break;
    }
    co_return RollbackReport{};
}

// ---- markdown_move_note ----

QString MarkdownMoveNoteTool::description() const {
    return text(
        "修改 Markdown 笔记文档所属的文件夹（移动文件）。可指定目标文件夹名称或路径（传入空字符串或 \"root\" "
        "移到知识库根目录）。支持通过撤销操作恢复文件至原文件夹。");
}

Json MarkdownMoveNoteTool::parametersSchema() const {
    Json p = Json::object();
    p["fileName"] = schemaProperty(
        "string", text("要移动的文档名称或相对路径（例如 \"Daily_2026-10-23.md\" 或 \"Work/Project.md\"）"));
    p["targetFolder"] = schemaProperty(
        "string",
        text("目标文件夹名称或路径（例如 \"Archive\", \"Work\"；若传入 \"\" 或 \"root\" 则移动至根目录）"));
    return objectSchema(std::move(p), Json::array({"fileName"}));
}

ToolPermissionLevel MarkdownMoveNoteTool::permissionLevelFor(const Json&) const {
    return permissionLevel();
}

QCoro::Task<ToolExecutionResult> MarkdownMoveNoteTool::execute(Json arguments) {
    const ToolArguments args(arguments);
    const QString fileName = js::trim(args.requireText("fileName"));
    QString target = js::trim(args.text("targetFolder").value_or(QString()));
    if (target.toLower() == QLatin1String("root")) target.clear();
    const Notes notes = co_await openNotes(m_reader);
    const ToolText failure = toolText("移动文档 \"%1\" 失败", "Moving the note \"%1\" failed").arg(fileName);
    if (!notes.confine(fileName)) co_return ToolExecutionResult::failure(failure);

    const std::optional<FileSystemItem> note = findNoteToMove(notes.state, fileName);
    if (!note)
        throw ToolArgumentError(
            toolText("未找到名为 \"%1\" 的笔记文件，请先调用 markdown_list_notes 查询", "No note named \"%1\" was found").arg(fileName));
    if (!notes.confine(note->path)) co_return ToolExecutionResult::failure(failure);

    QString destination;
    if (!target.isEmpty()) {
        if (notes.root && !QDir::isAbsolutePath(notesPathPosix(target))) {
            const auto folder = findFolderInTree(notes.state.rootItems, target);
            destination = folder ? folder->path : QDir::cleanPath(notesPathPosix(*notes.root)) + u'/' + notesPathPosix(target);
        } else {
            destination = target;
        }
        const auto confined = notes.confine(destination);
        if (!confined) co_return ToolExecutionResult::failure(failure);
        destination = *confined;
    }
    QString oldFolder = dirOf(note->relativePath);
    if (oldFolder == QLatin1String(".") || oldFolder == QLatin1String("/")) oldFolder.clear();

    QSet<QString> before;
    for (const NoteFile& f : notes.state.files)
        before.insert(QDir::cleanPath(f.path));
    const bool moved = co_await notes.store.moveFile(*note, destination);
    if (!moved) co_return ToolExecutionResult::failure(failure);

    // The moved note is the one new path in the destination folder.
    const QString destinationDir = destination.isEmpty() ? QDir::cleanPath(notesPathPosix(*notes.root)) : destination;
    std::optional<NoteFile> movedNote;
    for (const NoteFile& f : notes.store.state().files) {
        const QString p = QDir::cleanPath(f.path);
        if (!before.contains(p) && dirOf(p) == destinationDir) {
            movedNote = f;
            break;
        }
    }
    const QString movedPath = movedNote ? movedNote->path : note->path;
    const QString currentRelative =
        movedNote && !movedNote->relativePath.isEmpty() ? movedNote->relativePath : note->name;
    Json data = Json::object();
    data["fileName"] = json::toStd(note->name);
    data["fromFolder"] = json::toStd(oldFolder);
    data["toFolder"] = json::toStd(target);
    data["currentRelativePath"] = json::toStd(currentRelative);
    data["message"] = json::toStd(
        text("文档 \"%1\" 已成功移动至 %2").arg(note->name, target.isEmpty() ? text("根目录") : target));
    co_return withEnglish(ToolExecutionResult::ok(std::move(data),
                                           tokenWithIdentity(QStringLiteral("move:"), noteIdentity(notes.store, movedPath),
                                                             movedPath + u':' + oldFolder)),
                   QStringLiteral("Note \"%1\" moved to %2")
                       .arg(note->name, target.isEmpty() ? QStringLiteral("the top folder") : target));
}

QCoro::Task<bool> MarkdownMoveNoteTool::rollback(QString undoToken) {
    const auto opened = openToken(undoToken, QStringLiteral("move:"));
    if (!opened) co_return false;
    const auto parts = splitToken(QStringLiteral("move:") + opened->rest, QStringLiteral("move:"));
    if (!parts) co_return false;
    const Notes notes = co_await openNotes(m_reader);
    // The moved note wherever the store has renamed or moved it since: by its identity in this
    // run, by the store's records after a restart.
    // A note neither finds is named with the reason.
    const auto identity = givenIdentity(notes, opened->identity);
    if (!identity && !notes.confine(parts->first)) co_return false;
    const std::optional<QString> at =
        identity ? notePathOf(notes.store, *identity) : traceNote(notes, parts->first).path;
    if (!at || !QFileInfo(*at).isFile())
        throw ToolFailure(agentNoteGoneNotUndone(baseNameOf(at.value_or(parts->first)),
                                                 m_reader.read(stringsProvider).isZh()));
    const auto path = notes.confine(*at);
    if (!path) co_return false;
    const auto note = findNoteByExactPath(notes, *path);
    if (!note) co_return false;
    QString folder;
    if (!parts->second.isEmpty()) {
        const auto confined = notes.confine(parts->second);
        if (!confined) co_return false;
        folder = *confined;
    }
    co_return co_await notes.store.moveFile(*note, folder);
}

// ---- markdown_delete_note ----

QString MarkdownDeleteNoteTool::description() const {
    return text("删除指定的 Markdown 笔记文档。支持通过撤销操作恢复删除的文件。");
}

Json MarkdownDeleteNoteTool::parametersSchema() const {
    Json p = Json::object();
    p["fileName"] = schemaProperty("string", text("要删除的文件名或相对路径，如 \"2026-10-23_日报.md\""));
    return objectSchema(std::move(p), Json::array({"fileName"}));
}

ToolPermissionLevel MarkdownDeleteNoteTool::permissionLevelFor(const Json&) const {
    return permissionLevel();
}

QCoro::Task<ToolExecutionResult> MarkdownDeleteNoteTool::settleCall(Json& arguments) {
    co_return co_await settleNoteName(m_reader, arguments, false);
}

QCoro::Task<ToolExecutionResult> MarkdownDeleteNoteTool::execute(Json arguments) {
    const ToolArguments args(arguments);
    const QString fileName = js::trim(args.requireText("fileName"));
    const Notes notes = co_await openNotes(m_reader);
    const ToolText failure = toolText("删除 Markdown 文档失败，请检查文件权限。", "The note could not be deleted: check the file's permissions.");
    if (!notes.confine(fileName)) co_return ToolExecutionResult::failure(failure);

    // One note, named exactly: a name several notes have deletes none of them.
    const NamedNote named = nameNote(notes, fileName);
    if (!named.candidates.isEmpty()) co_return nameIsOpen(fileName, named.candidates);
    const std::optional<NoteFile> note = named.note;
    if (!note) throw ToolArgumentError(toolText("未找到名为 \"%1\" 的笔记文件", "No note named \"%1\" was found").arg(fileName));
    const auto path = notes.confine(note->path);
    if (!path) co_return ToolExecutionResult::failure(failure);

    const QString content = (co_await notes.store.readNoteContent(*path)).value_or(QString());
    // The identity follows the note into the recycle bin, so that the undo restores that entry.
    const std::optional<quint64> identity = noteIdentity(notes.store, *path);
    const bool deleted = co_await notes.store.deleteFile(*note);
    if (!deleted) co_return ToolExecutionResult::failure(failure);
    const QString name = fileNameOf(note->path);
    Json data = Json::object();
    data["deletedFile"] = json::toStd(name);
    data["message"] = json::toStd(text("文档 \"%1\" 已删除").arg(name));
    co_return withEnglish(
        ToolExecutionResult::ok(std::move(data),
                                tokenWithIdentity(QStringLiteral("restore:"), identity,
                                                  note->path + u':' + encodeUriComponent(content))),
        QStringLiteral("Note \"%1\" deleted").arg(name));
}

QCoro::Task<bool> MarkdownDeleteNoteTool::rollback(QString undoToken) {
    const auto opened = openToken(undoToken, QStringLiteral("restore:"));
    if (!opened) co_return false;
    const auto parts = splitToken(QStringLiteral("restore:") + opened->rest, QStringLiteral("restore:"));
    if (!parts) co_return false;
    const Notes notes = co_await openNotes(m_reader);
    const auto path = notes.confine(parts->first);
    if (!path || !notes.root) co_return false;
    if (const auto identity = givenIdentity(notes, opened->identity)) {
        // Back already (restored from the bin): nothing left to undo.
        if (const auto at = notePathOf(notes.store, *identity); at && QFileInfo(*at).isFile()) co_return true;
        // Its entry in the recycle bin comes back where the note was, under its name.
        if (const auto binned = binnedNoteOf(notes.store, *identity))
            for (const MarkdownNote& record : notes.store.getDeletedNotes())
                if (record.id == *binned)
                    co_return co_await toolStep(
                        toolText("无法从回收站恢复笔记", "The note could not be restored from the bin"),
                        notes.store.restoreNote(record));
    } else {
        // A token of an earlier run. A note the store's records lead to that holds the text the
        // deletion took is the note, back already; its entry in the recycle bin comes back.
        const TracedNote traced = traceNote(notes, *path);
        if (traced.path &&
            (co_await notes.store.readNoteContent(*traced.path)) == decodeUriComponent(parts->second))
            co_return true;
        if (traced.binned)
            co_return co_await toolStep(
                toolText("无法从回收站恢复笔记", "The note could not be restored from the bin"),
                notes.store.restoreNote(*traced.binned));
    }
    // The bin no longer has it: the text of the token goes back to the note's folder and name.
    const QString root = QDir::cleanPath(notesPathPosix(*notes.root));
    const QString rel = relativeToRoot(root, *path);
    MarkdownNote record;
    record.id = MarkdownNotifier::noteIdFor(rel);
    record.title = baseNameOf(rel);
    record.content = decodeUriComponent(parts->second);
    record.folder = dirOf(rel);
    record.isDeleted = true;
    co_return co_await toolStep(toolText("无法恢复删除的笔记", "The deleted note could not be restored"),
                                notes.store.restoreNote(record));
}

// ---- markdown_create_folder ----

QString MarkdownCreateFolderTool::description() const {
    return text("在知识库中创建新的分类文件夹/目录。可指定 folderName（文件夹名称）以及可选的 "
                "parentFolderPath（父目录路径，不传或传空表示根目录）。常用于根据文档内容重新整理归档分类。支"
                "持一键撤销。");
}

Json MarkdownCreateFolderTool::parametersSchema() const {
    Json p = Json::object();
    p["folderName"] =
        schemaProperty("string", text("要创建的新文件夹名称（例如: \"技术总结\"、\"游泳\"、\"日记\"）"));
    p["parentFolderPath"] =
        schemaProperty("string", text("可选的父文件夹路径，不传或传空表示在知识库根目录创建"));
    return objectSchema(std::move(p), Json::array({"folderName"}));
}

ToolPermissionLevel MarkdownCreateFolderTool::permissionLevelFor(const Json&) const {
    return permissionLevel();
}

QCoro::Task<ToolExecutionResult> MarkdownCreateFolderTool::execute(Json arguments) {
    const ToolArguments args(arguments);
    const QString name = js::trim(args.requireText("folderName"));
    QString parent = js::trim(args.text("parentFolderPath").value_or(QString()));
    if (parent == QLatin1String(".") || parent == QLatin1String("/")) parent.clear();
    const Notes notes = co_await openNotes(m_reader);
    const ToolText refused = toolText("无法创建文件夹：父目录必须位于知识库目录内。", "The folder could not be created: its parent must lie inside the notes folder.");

    // Decide on the folder the store would create: sanitised name under the confined parent,
    // strictly below the notes folder.
    const auto parentPath = notes.confine(parent.isEmpty() ? QStringLiteral(".") : parent);
    if (!parentPath) co_return ToolExecutionResult::failure(refused);
    const QString clean = MarkdownNotifier::sanitizeName(name);
    const auto folderAbs = notes.confine(*parentPath + u'/' + clean);
    const QString root = QDir::cleanPath(notesPathPosix(*notes.root));
    if (clean.isEmpty() || !folderAbs || *folderAbs == root) co_return ToolExecutionResult::failure(refused);

    const bool existed = QFileInfo::exists(*folderAbs);
    std::optional<QString> parentArg;
    if (!parent.isEmpty()) parentArg = *parentPath;
    co_await notes.store.createFolder(name, parentArg);
    const bool created = !existed && QFileInfo(*folderAbs).isDir();

    // The answer names the folder that was made (its name cleaned, under the confined parent), not
    // the text the model asked with.
    const QString folderPath = relativeToRoot(root, *folderAbs);
    const QString madeIn = dirOf(folderPath);
    Json data = Json::object();
    data["folderName"] = json::toStd(QFileInfo(*folderAbs).fileName());
    data["parentFolderPath"] = json::toStd(madeIn == QLatin1String(".") ? QString() : madeIn);
    data["folderPath"] = json::toStd(folderPath);
    data["message"] = json::toStd(text("文件夹 \"%1\" 创建成功").arg(folderPath));
    // Only a folder this call made may be removed by its undo.
    std::optional<QString> token;
    if (created) token = QStringLiteral("delete_folder:") + relativeToRoot(root, *folderAbs);
    co_return withEnglish(ToolExecutionResult::ok(std::move(data), token), QStringLiteral("Folder \"%1\" created").arg(folderPath));
}

QCoro::Task<bool> MarkdownCreateFolderTool::rollback(QString undoToken) {
    static const QString prefix = QStringLiteral("delete_folder:");
    if (!undoToken.startsWith(prefix) || undoToken.size() == prefix.size()) co_return false;
    const Notes notes = co_await openNotes(m_reader);
    const auto folder = notes.confine(undoToken.mid(prefix.size()));
    if (!folder || !notes.root || *folder == QDir::cleanPath(notesPathPosix(*notes.root))) co_return false;
    // A folder that has received files since is the person's now.
    if (!QFileInfo(*folder).isDir() || holdsFiles(*folder)) co_return false;
    co_return co_await notes.store.deleteFolder(*folder);
}

// ---- markdown_delete_folder ----

QString MarkdownDeleteFolderTool::description() const {
    return text("删除知识库中的指定文件夹/目录（如清理移空后的旧分类目录、删除空文件夹或无用文件夹）。参数 "
                "folderPath "
                "为要删除的文件夹名称或相对路径，如 \"日记\" 或 "
                "\"Archive/Old\"。支持一键撤销（撤销时自动重新创建该目录）。");
}

Json MarkdownDeleteFolderTool::parametersSchema() const {
    Json p = Json::object();
    p["folderPath"] = schemaProperty(
        "string", text("要删除的文件夹名称或相对路径（例如: \"日记\"、\"游泳\"、\"Archive/Temp\"）"));
    return objectSchema(std::move(p), Json::array({"folderPath"}));
}

ToolPermissionLevel MarkdownDeleteFolderTool::permissionLevelFor(const Json&) const {
    return permissionLevel();
}

QCoro::Task<ToolExecutionResult> MarkdownDeleteFolderTool::execute(Json arguments) {
    const ToolArguments args(arguments);
    const QString path = js::trim(args.requireText("folderPath"));
    const ToolText rootRefused = toolText("不能删除知识库根目录", "The notes folder itself cannot be deleted");
    if (path == QLatin1String(".") || path == QLatin1String("/") || path == QLatin1String("\\"))
        co_return ToolExecutionResult::failure(rootRefused);
    const Notes notes = co_await openNotes(m_reader);
    const ToolText failure = toolText("删除文件夹 \"%1\" 失败，请检查文件夹是否存在。", "Deleting the folder \"%1\" failed: check that it exists.").arg(path);
    const auto folder = notes.confine(path);
    if (!folder) co_return ToolExecutionResult::failure(failure);
    if (*folder == QDir::cleanPath(notesPathPosix(*notes.root))) co_return ToolExecutionResult::failure(rootRefused);
    // A folder that is not there is not reported as deleted.
    if (!QFileInfo(*folder).isDir()) co_return ToolExecutionResult::failure(failure);
    const bool deleted = co_await notes.store.deleteFolder(*folder);
    if (!deleted) co_return ToolExecutionResult::failure(failure);
    Json data = Json::object();
    data["deletedFolder"] = json::toStd(path);
    data["message"] = json::toStd(text("文件夹 \"%1\" 已成功删除").arg(path));
    co_return withEnglish(ToolExecutionResult::ok(std::move(data), QStringLiteral("create_folder:") + path),
                   QStringLiteral("Folder \"%1\" deleted").arg(path));
}

QCoro::Task<bool> MarkdownDeleteFolderTool::rollback(QString undoToken) {
    static const QString prefix = QStringLiteral("create_folder:");
    if (!undoToken.startsWith(prefix) || undoToken.size() == prefix.size()) co_return false;
    const QString path = notesPathPosix(undoToken.mid(prefix.size()));
    const Notes notes = co_await openNotes(m_reader);
    const auto folder = notes.confine(path);
    if (!folder || !notes.root || *folder == QDir::cleanPath(notesPathPosix(*notes.root))) co_return false;
    QString dir = dirOf(path);
    const std::optional<QString> parent =
        dir.isEmpty() || dir == QLatin1String(".") || dir == QLatin1String("/") ? std::nullopt
                                                                                : std::optional(dir);
    co_await notes.store.createFolder(fileNameOf(path), parent);
    co_return true;
}

} // namespace kv
