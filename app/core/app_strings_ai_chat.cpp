// Labels of the AI conversations: message actions, reasoning, custom prompts, agent workspace.
#include "core/app_strings.h"

namespace kv {

// Arguments to pick go Chinese first, English second. Both are plain literals, so a swapped pair
// still compiles and shows each user the other language.
QString AppStrings::aiCopy() const { return pick("复制", "Copy"); }
QString AppStrings::aiCopied() const { return pick("已复制", "Copied"); }
QString AppStrings::aiCopyTooltip() const { return pick("复制内容", "Copy text"); }
QString AppStrings::aiRegenerate() const { return pick("重新生成", "Regenerate"); }
QString AppStrings::aiRegenerateTooltip() const { return pick("重新生成回答", "Regenerate response"); }
QString AppStrings::aiShowThinking() const { return pick("查看思考过程", "View thinking"); }
QString AppStrings::aiHideThinking() const { return pick("隐藏思考过程", "Hide thinking"); }

QString AppStrings::customPromptsTitle() const { return pick("自定义快捷指令", "Custom AI Shortcuts"); }
QString AppStrings::customPromptsSubtitle() const {
    return pick("可自由替换首页智能梳理等快捷指令", "Replace or edit default prompt buttons");
}
QString AppStrings::customPromptHint() const { return pick("输入快捷指令文本...", "Enter prompt text..."); }
QString AppStrings::customPromptDelete() const { return pick("删除", "Delete"); }
// Puts n into the label unchanged, so 1 gives "Prompt 1"; a caller that counts from zero has to
// add one first. The space before the number belongs to both literals.
QString AppStrings::customPromptFieldName(int n) const {
    return pick("快捷指令 ", "Prompt ") + QString::number(n);
}
// Takes the same n as customPromptFieldName, so "Delete prompt 2" names the field labelled "Prompt
// 2". Numbering the two differently would point the user at the wrong entry.
QString AppStrings::customPromptDeleteName(int n) const {
    return pick("删除快捷指令 ", "Delete prompt ") + QString::number(n);
}
QString AppStrings::customPromptAdd() const { return pick("添加指令", "Add Prompt"); }
QString AppStrings::customPromptsReset() const { return pick("恢复默认", "Reset Defaults"); }
QString AppStrings::cancel() const { return pick("取消", "Cancel"); }
QString AppStrings::save() const { return pick("保存", "Save"); }

QString AppStrings::agentWorkspaceTitle() const { return pick("模型助手", "Model Assistant"); }
QString AppStrings::agentWorkspaceSubtitle() const {
    return QStringLiteral("Agent 2.0 智能协同 · 零切换全能大脑");
}
QString AppStrings::agentNewChat() const { return pick("新建对话", "New Chat"); }
QString AppStrings::agentClearChat() const { return pick("清空会话", "Clear Chat"); }
QString AppStrings::agentEmptyTitle() const { return pick("AI 智能助手", "AI Copilot"); }
QString AppStrings::agentEmptyDescription() const {
    return pick("大模型充当全系统大脑：支持自然对话、待办智能梳理与修改、控制番茄钟倒计时、编写并保存知识库笔记，且具备高危拦截与一键撤销。",
                "Full-system AI assistant: chat naturally, organize tasks, control Pomodoro focus timers, write "
                "notes, and review sensitive mutations with guardrails.");
}
// Returns five complete requests, in the same order in both languages. Keep the two lists aligned
// when adding or moving one, or position 2, the 25-minute timer, would mean something else after a
// language change.
QStringList AppStrings::agentBuiltInPrompts() const {
    // Tests m_isZh once for the whole list instead of calling pick per entry, so each language
    // stays together as one block.
    if (m_isZh)
        return {QStringLiteral("📋 整理我当前所有未完成的待办事项"), QStringLiteral("⏱️ 开启一个 25 分钟专注番茄钟"),
                QStringLiteral("📊 总结今天有哪些高优先级任务"), QStringLiteral("📝 新建一条高优先级任务：下午3点架构评审"),
                QStringLiteral("📁 起草一份本周工作汇报并保存为 Markdown")};
    return {QStringLiteral("📋 Organize all my pending tasks"), QStringLiteral("⏱️ Start a 25-minute Pomodoro timer"),
            QStringLiteral("📊 Summarize high-priority tasks for today"),
            QStringLiteral("📝 Create a high-priority task: Architecture Review at 3 PM"),
            QStringLiteral("📁 Draft a weekly summary and save as Markdown")};
}
QString AppStrings::agentCustomize() const { return pick("自定义指令", "Customize"); }
QString AppStrings::agentModeLabel() const { return pick("干活", "Agent"); }
QString AppStrings::agentModeTooltip() const {
    return pick("执行模式：可自动操作待办、笔记等", "Agent: Executes actions on tasks and notes");
}
QString AppStrings::chatModeLabel() const { return pick("问答", "Chat"); }
QString AppStrings::chatModeTooltip() const {
    return pick("问答模式：仅回答问题，不修改数据", "Chat: Answers questions without modifying data");
}
QString AppStrings::agentInputHint() const {
    return pick("输入指令，让 Agent 帮您操作待办、笔记等...", "Instruct Agent to manage tasks, notes, etc...");
}
QString AppStrings::chatInputHint() const {
    return pick("向 AI 提问或探讨想法 (纯问答)...", "Ask questions or discuss ideas (Chat only)...");
}
QString AppStrings::agentSend() const { return pick("发送", "Send"); }
QString AppStrings::agentUndoChip() const { return pick("一键撤销本次操作", "Undo Action"); }
// The template is chosen by language and then filled, so 3 gives "Reverted 3 operations". The
// number lands inside the sentence, which is why a %1 marker is used here rather than joining text
// at the end.
QString AppStrings::agentUndone(int count) const {
    return m_isZh ? QStringLiteral("已成功撤销 %1 项操作").arg(count) : QStringLiteral("Reverted %1 operations").arg(count);
}
// Both titles go through one two-argument arg call, which fills %1 and %2 in a single pass. With
// chained calls, a note titled "Plan %2" would have its own "%2" replaced by copyTitle. The order
// matters too: title is the note that keeps the user's version, copyTitle the one holding the text
// from before the agent.
QString AppStrings::agentNoteKeptBeside(const QString& title, const QString& copyTitle) const {
    return m_isZh ? QStringLiteral(
                        "「%1」在代理修改后被改过同样的几行，保留了你的版本；代理修改前的内容另存为「%2」")
                        .arg(title, copyTitle)
                  : QStringLiteral(
                        "“%1” was changed in the same lines after the agent: your version stays, and its "
                        "text from before the agent is kept as “%2”")
                        .arg(title, copyTitle);
}
// The English is a lowercase fragment, not a sentence, so it reads correctly only when joined to
// other text.
QString AppStrings::agentUndoCopyLabel() const {
    return pick("代理修改前", "before the agent");
}
// Chinese has no plural form, so that branch needs only the number, while the English one also
// chooses a noun.
QString AppStrings::agentStepsHeader(int count) const {
    if (m_isZh) return QStringLiteral("已执行 %1 项工具操作").arg(count);
    // The singular covers every count below 2: 1 gives "Executed 1 tool action" and 2 gives
    // "Executed 2 tool actions". The number is turned into a string first because the
    // multi-argument form of arg takes strings only.
    return QStringLiteral("Executed %1 tool %2").arg(QString::number(count), count < 2 ? QStringLiteral("action") : QStringLiteral("actions"));
}
QString AppStrings::agentViewTasks() const { return pick("查看待办", "View Tasks"); }
QString AppStrings::agentOpenNotes() const { return pick("打开笔记", "Open Notes"); }
QString AppStrings::agentPomodoro() const { return pick("番茄专注", "Pomodoro"); }
QString AppStrings::agentThinking() const { return pick("AI 正在思考决策中...", "AI is processing and reasoning..."); }

// The parentheses make arg apply to whichever template was chosen; without them it would bind to
// the English literal alone and Chinese users would see a bare "%1". Step 3 gives "Deciding what
// to do (step 3)...". The step is shown as passed, so numbering has to start at 1 in the caller.
QString AppStrings::agentDecidingStep(int step) const {
    return (m_isZh ? QStringLiteral("思考决策中 (第 %1 步)...") : QStringLiteral("Deciding what to do (step %1)..."))
        .arg(step);
}
QString AppStrings::agentAnsweringStep(int step) const {
    return (m_isZh ? QStringLiteral("思考解答中 (第 %1 步)...") : QStringLiteral("Working out the answer (step %1)..."))
        .arg(step);
}
// The tool title is joined on rather than inserted with arg, so percent signs in it stay as they
// are. The dots are added outside pick because both languages share them.
QString AppStrings::agentAwaitingApproval(const QString& toolTitle) const {
    return pick("⚠️ 等待用户审批高危操作: ",
                "⚠️ Waiting for your approval of a high-risk action: ") +
           toolTitle + QStringLiteral("...");
}
// Every agentExecuting text starts with exactly this prefix, so an edit here changes both.
QString AppStrings::agentExecutingPrefix() const { return pick("正在执行: ", "Executing: "); }
// Builds on agentExecutingPrefix, so "Save note" becomes "Executing: Save note...". The
// description should not bring its own closing dots.
QString AppStrings::agentExecuting(const QString& description) const {
    return agentExecutingPrefix() + description + QStringLiteral("...");
}
// The error goes last, after the advice, so a long or multi-line one cannot push the advice out of
// sight. An empty error leaves the text ending at the colon.
QString AppStrings::agentModelRequestFailed(const QString& error) const {
    return pick("大模型请求失败，请检查网络与 API 配置：", "The model request failed. Check the network and the API settings: ") +
           error;
}
QString AppStrings::agentTaskDone() const { return pick("任务已顺利完成。", "Task completed."); }
// As in agentDecidingStep, the parentheses let arg fill either language. A limit of 20 reads
// "Reached the limit of 20 steps"; pass the limit itself, since the sentence calls it the maximum.
QString AppStrings::agentStepLimitReached(int steps) const {
    return (m_isZh ? QStringLiteral("⚠️ 已达到最大交互步数上限（%1 步），流程安全终止。如有需要，请尝试简化您的指令。")
                   : QStringLiteral("⚠️ Reached the limit of %1 steps; the run stopped safely. If needed, try a "
                                    "simpler instruction."))
        .arg(steps);
}

QString AppStrings::agentUnknownTool() const { return pick("未知工具", "Unknown tool"); }
// The name is inserted in one arg call, so a name that itself contains "%1" is shown as it is. The
// quotes around it make an empty or padded name visible.
QString AppStrings::agentNoSuchTool(const QString& name) const {
    return (m_isZh ? QStringLiteral("未找到名为 \"%1\" 的工具") : QStringLiteral("No tool is named \"%1\"")).arg(name);
}
QString AppStrings::agentBlockedInChatMode() const {
    return pick("纯问答模式下已拦截工具调用", "Blocked: Chat mode runs no tools");
}
QString AppStrings::agentBlockedForbidden() const {
    return pick("安全网关已拦截（系统禁区操作）", "Blocked by the safety gate (a restricted system action)");
}
QString AppStrings::agentBlockedRepeated() const {
    return pick("检测到重复死循环，已被安全网关拦截", "Blocked by the safety gate: the same call was repeated");
}
QString AppStrings::agentBlockedTooMany() const {
    return pick("超出安全爆炸半径限制", "Blocked: too many records in one action");
}
QString AppStrings::agentRejectedByYou() const { return pick("用户已驳回此高危操作", "You rejected this high-risk action"); }
QString AppStrings::agentStepFailed() const { return pick("执行失败", "Failed"); }
// For a step that never started, unlike agentStepFailed, which reports one that was tried.
QString AppStrings::agentStepStopped() const {
    return pick("已停止，未执行", "Stopped; not run");
}
// Promises only that no later steps were run; it says nothing about undoing the steps already
// carried out.
QString AppStrings::agentRunStopped() const {
    return pick("⏹️ 已停止：本轮未再执行后续步骤。",
                "⏹️ Stopped: no further steps were run.");
}
QString AppStrings::agentAlreadyUndone() const {
    return pick("这次操作已经撤销过了", "These changes were already undone");
}
QString AppStrings::agentStepDone() const { return pick("执行成功", "Done"); }
QString AppStrings::agentInvalidArguments(const QString& reason) const {
    return pick("参数错误: ", "Invalid arguments: ") + reason;
}
QString AppStrings::agentToolError(const QString& error) const {
    return pick("执行异常: ", "Error while running: ") + error;
}

QString AppStrings::agentSessionThinking() const { return pick("思考中...", "Thinking..."); }
QString AppStrings::agentSessionAnswering() const { return pick("思考解答中...", "Working out the answer..."); }
QString AppStrings::agentWaitingForYou(const QString& description) const {
    return pick("⚠️ 等待你确认：", "⚠️ Waiting for your confirmation: ") + description;
}
QString AppStrings::agentApprovedRunning() const { return pick("✅ 已确认，正在执行...", "✅ Confirmed, executing..."); }
QString AppStrings::agentRejected() const { return pick("🚫 操作已拒绝", "🚫 Action rejected"); }
// Puts a headline with the count first and then one line per notice. The count is independent of
// the notices: 2 undone actions with one notice give "✅ Undid 2 actions." and a single line below
// it.
QString AppStrings::agentUndoneMessage(int count, const QStringList& notices) const {
    // Only exactly 1 takes the singular here, so 0 reads "0 actions"; agentStepsHeader draws that
    // line differently.
    const QString head = m_isZh ? QStringLiteral("✅ 已成功撤销 %1 项操作。").arg(count)
                                : QStringLiteral("✅ Undid %1 %2.")
                                      .arg(QString::number(count),
                                           count == 1 ? QStringLiteral("action") : QStringLiteral("actions"));
    // Without notices the headline is returned alone, so no stray line break follows it. Notices
    // are joined on after arg has run, so a "%1" in a note title inside them is never treated as a
    // marker.
    return notices.isEmpty() ? head : head + u'\n' + notices.join(u'\n');
}
// Takes its count from the list itself, so the headline always matches the number of entries below
// it. Call it only with at least one reason: an empty list still yields a headline with 0 and a
// trailing line break.
QString AppStrings::agentNotUndone(const QStringList& reasons) const {
    const qsizetype count = reasons.size();
    const QString head =
        m_isZh ? QStringLiteral("⚠️ 有 %1 项操作未能撤销：\n").arg(count)
               : QStringLiteral("⚠️ %1 %2 could not be undone:\n")
                     .arg(QString::number(count), count == 1 ? QStringLiteral("action") : QStringLiteral("actions"));
    // The headline already ends in a line break, so the reasons follow directly. Two reasons give
    // three lines, provided neither contains a break of its own.
    return head + reasons.join(u'\n');
}
QString AppStrings::approvalTitle() const { return pick("高危操作安全拦截", "Security Guardrail Approval"); }
QString AppStrings::approvalTool() const { return pick("工具：", "Tool: "); }
QString AppStrings::approvalArguments() const { return pick("调用参数：", "Arguments: "); }
QString AppStrings::approvalReject() const { return pick("拒绝此操作", "Reject"); }
QString AppStrings::approvalApprove() const { return pick("确认授权并执行", "Approve & Execute"); }

} // namespace kv
