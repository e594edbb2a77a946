// Labels of the AI bottom sheet: header, input card, context chips, live turn and model choice.
#include "core/app_strings.h"

namespace kv {

QString AppStrings::aiSheetTitle() const {
    return pick("岚栖 AI", "Kalmo AI");
}
QString AppStrings::aiChatHistory() const {
    return pick("会话历史", "Chat History");
}
QString AppStrings::aiConversationMessages() const {
    return pick("对话消息", "Conversation messages");
}

// Same words as agentNewChat. The mode labels, mode tooltips and input hints below also repeat
// texts of the agent workspace, so a wording change has to be made in both places to stay
// consistent.
QString AppStrings::aiNewChat() const {
    return pick("新建对话", "New Chat");
}
// A complete request in the user's language rather than a label. Together with the document and
// context variants it gives each kind of attachment its own wording, so editing it changes what is
// asked, not just how the screen looks.
QString AppStrings::aiImagePrompt() const {
    return pick("请识别并详细分析这张图片中的内容。", "Please analyze and describe the contents of this image in detail.");
}
QString AppStrings::aiDocumentPrompt() const {
    return pick("请阅读并总结这份文档的核心内容与关键要点。", "Please read and summarize the key points of this document.");
}
QString AppStrings::aiContextPrompt() const {
    return pick("请根据附带的上下文进行分析。", "Please analyze the attached context.");
}
QString AppStrings::aiReasoningStatus() const {
    return pick("深度思考中...", "Reasoning...");
}
QString AppStrings::aiAnalyzingStatus() const {
    return pick("正在解析指令并准备执行...", "Analyzing request...");
}
QString AppStrings::aiAddAttachments() const {
    return pick("添加附件与上下文", "Add Attachments & Context");
}
QString AppStrings::aiChooseImage() const {
    return pick("选择图片", "Choose Image");
}
QString AppStrings::aiChooseDocument() const {
    return pick("选择文档", "Choose Document");
}
QString AppStrings::aiAttachNoteContext() const {
    return pick("引入当前笔记", "Attach Note Context");
}
QString AppStrings::aiAttachTodayTodos() const {
    return pick("引入今日待办", "Attach Today's Todos");
}
// Matches agentModeLabel in both languages, and the tooltip below matches agentModeTooltip.
QString AppStrings::aiModeAgent() const {
    return pick("干活", "Agent");
}
QString AppStrings::aiModeAgentTooltip() const {
    return pick("执行模式：可自动操作待办、笔记等", "Agent: Executes actions on tasks and notes");
}
QString AppStrings::aiModeChat() const {
    return pick("问答", "Chat");
}
// Tells the user that this mode leaves data unchanged, so the wording holds only as long as chat
// mode runs no tools that write.
QString AppStrings::aiModeChatTooltip() const {
    return pick("问答模式：仅回答问题，不修改数据", "Chat: Answers questions without modifying data");
}
QString AppStrings::aiOrganize() const {
    return pick("整理", "Organize");
}
// Says that filing happens after sending, not when the option is switched on; aiHintOrganize
// repeats this in Chinese, so change the two together.
QString AppStrings::aiOrganizeTooltip() const {
    return pick("智能整理：发送后自动将资料整理归档到文档或待办清单",
                "Smart Organize: Automatically file content into documents or TodoList");
}
QString AppStrings::aiHintOrganize() const {
    return pick("输入资料或想法，发送后将智能整理到文档或待办...",
                "Paste notes or tasks to auto-organize into docs or todos...");
}
// Identical to agentInputHint, as aiHintChat is to chatInputHint.
QString AppStrings::aiHintAgent() const {
    return pick("输入指令，让 Agent 帮您操作待办、笔记等...", "Instruct Agent to manage tasks, notes, etc...");
}
QString AppStrings::aiHintChat() const {
    return pick("向 AI 提问或探讨想法 (纯问答)...", "Ask questions or discuss ideas (Chat only)...");
}
QString AppStrings::aiModelAuto() const {
    return pick("自动", "Auto");
}
QString AppStrings::aiActiveNote() const {
    return pick("当前笔记", "Active Note");
}
QString AppStrings::aiTodayTodos() const {
    return pick("今日待办", "Today's Todos");
}
QString AppStrings::aiSend() const {
    return pick("发送", "Send");
}
QString AppStrings::aiStop() const {
    return pick("停止", "Stop");
}
QString AppStrings::aiRemove() const {
    return pick("移除", "Remove");
}
QString AppStrings::aiSelectModel() const {
    return pick("选择模型", "Select Model");
}
QString AppStrings::aiSettingsShort() const {
    return pick("AI 参谋设置", "AI Settings");
}
// A longer wording of the choice that aiModelAuto shows as plain "Auto"; keep the two recognisable
// as the same option.
QString AppStrings::aiAutoRecommended() const {
    return pick("自动优选", "Auto (Recommended)");
}
QString AppStrings::aiReasonerTitle() const {
    return pick("DeepSeek 深度思考", "DeepSeek Reasoner");
}
QString AppStrings::aiReasonerSubtitle() const {
    return pick("支持复杂逻辑与任务拆解", "Advanced reasoning and task breakdown");
}
// The error is appended untouched, as in the failure texts further down, so percent signs in it
// need no escaping. The separating space is part of both literals.
QString AppStrings::aiModelSaveFailed(const QString& error) const {
    return pick("保存设置失败: ", "Failed to save settings: ") + error;
}
QString AppStrings::aiThinking() const {
    return pick("思考中...", "Thinking...");
}

// Also forms the first line of aiRequestFailedCheckKey, so a change to the prefix shows up in both
// messages.
QString AppStrings::aiRequestFailed(const QString& error) const {
    return pick("⚠️ 请求失败: ", "⚠️ Request failed: ") + error;
}
// Extends aiRequestFailed with a second line of advice. An error of "timeout" gives "⚠️ Request
// failed: timeout" and, below it, the hint about the key and the network. Meant for failures where
// those are plausible causes; otherwise the plain variant fits better.
QString AppStrings::aiRequestFailedCheckKey(const QString& error) const {
    // The line break sits at the start of both literals, so a new translation has to begin with it
    // too, or the advice would run on from the error.
    return aiRequestFailed(error) +
           pick("\n请检查设置中的 API Key 或网络连通性。", "\nCheck the API key in Settings or the network connection.");
}
// For a request that never went out, whereas aiRequestFailed covers one that did not succeed.
QString AppStrings::aiCannotSendRequest(const QString& error) const {
    return pick("⚠️ 无法发送请求: ", "⚠️ Could not send the request: ") + error;
}
// Separates a run that could not begin from one that broke off while running, which
// aiAgentRunFailed reports.
QString AppStrings::aiAgentStartFailed(const QString& error) const {
    return pick("⚠️ 启动失败: ", "⚠️ Could not start: ") + error;
}
QString AppStrings::aiAgentRunFailed(const QString& error) const {
    return pick("⚠️ 执行失败: ", "⚠️ The run failed: ") + error;
}
QString AppStrings::aiEmptyConversation() const {
    return pick("有任何问题，随时向 Kalmo AI 提问", "Ask Kalmo AI anything to get started");
}
// Chooses the language per entry, so each translation stands next to its counterpart and the order
// cannot drift apart, as it could with the two separate lists in agentBuiltInPrompts.
QStringList AppStrings::aiSuggestions() const {
    return {pick("帮我整理今日任务规划", "Organize today's tasks"), pick("草拟一份项目行动计划", "Draft an action plan"),
            pick("分析我当前待办的轻重缓急", "Analyze task priorities")};
}
// The English equals aiStop, but the Chinese is longer and names what is being stopped, so the two
// cannot be merged without changing the Chinese text.
QString AppStrings::aiStopGenerating() const {
    return pick("停止生成", "Stop");
}
QString AppStrings::aiViewPicture() const {
    return pick("查看图片", "View picture");
}
QString AppStrings::aiPictureMissing() const {
    return pick("图片不可用", "Picture unavailable");
}
QString AppStrings::aiClosePicture() const {
    return pick("关闭", "Close");
}
QString AppStrings::aiNoChatHistory() const {
    return pick("暂无历史对话", "No chat history");
}
// Spells out "messages" where historyMessageCount uses "msgs"; 4 gives "4 messages". The leading
// space in both literals separates the number from the word.
QString AppStrings::aiMessageCount(int count) const {
    return QString::number(count) + pick(" 条消息", " messages");
}
QString AppStrings::aiDeleteChat() const {
    return pick("删除对话", "Delete chat");
}

} // namespace kv
