// Labels of the voice control sheet: capture states, execution results and the sheet's controls.
#include "core/app_strings.h"

namespace kv {

// The stated limit concerns recognising Chinese speech, not the language of the interface, so the
// text exists in both interface languages.
QString AppStrings::voiceSystemListeningZh() const {
    return pick("系统语音聆听中（Windows 系统语音对中文受限，推荐设置云端 ASR）",
                "System speech active (Windows SAPI has limited Chinese; Cloud ASR recommended)");
}
QString AppStrings::voiceListeningForCommands() const {
    return pick("正在聆听语音指令...", "Listening for commands...");
}
QString AppStrings::voiceNoSpeechDetected() const {
    return pick("未检测到人声，点击麦克风重试", "No speech detected. Tap mic to retry.");
}
QString AppStrings::voiceMicPermissionDenied() const {
    return pick("麦克风暂不可用：请在系统设置中授予「麦克风/录音」权限",
                "Microphone permission denied: Please allow microphone access in Settings");
}
QString AppStrings::voiceNoMicrophone() const {
    return pick("未找到麦克风：请连接麦克风或其他录音设备后再试，或直接输入文字",
                "No microphone found: connect a microphone or another recording device and try again, or "
                "type instead");
}
QString AppStrings::voiceStreamConnecting() const {
    return pick("⚡ 正在连接实时流式语音服务...", "⚡ Connecting to streaming ASR...");
}
// The message is appended as it comes, untranslated. Each label already ends in its separator, so
// "timeout" gives "Streaming ASR connection failed: timeout" in English. An empty message leaves
// the label with its colon at the end.
QString AppStrings::voiceStreamConnectFailed(const QString& message) const {
    return pick("实时流式语音连接失败：", "Streaming ASR connection failed: ") + message;
}
// The sample rate is written into both literals, so a change of the capture rate has to be
// repeated here by hand.
QString AppStrings::voicePcmStreamFailed() const {
    return pick("无法开启 16kHz 实时麦克风流，请检查录音权限后重试",
                "Failed to start 16kHz microphone stream");
}
// Belongs to hold-to-talk: it promises that letting go runs the command. The hands-free
// counterpart is voiceStreamListening, which promises execution without any gesture, so the two
// are not interchangeable.
QString AppStrings::voiceStreamListeningHold() const {
    return pick("🎙️ 正在聆听... 松开手指立即执行",
                "🎙️ Listening... Release to execute");
}
QString AppStrings::voiceStreamListening() const {
    return pick("⚡ 正在听... 说完自动执行，想说啥直接说",
                "⚡ Listening... Speak naturally, executes automatically");
}
// Unlike the streaming texts, this one asks for a tap on Done before transcription, because
// nothing here promises that a pause ends the recording.
QString AppStrings::voiceCloudRecording() const {
    return pick("☁️ 云端 ASR 录音中... 轻触完成即可转写",
                "☁️ Cloud ASR recording... Tap Done to transcribe");
}
QString AppStrings::voiceRecordingFailed() const {
    return pick("无法开启硬件麦克风录音，请重试", "Failed to start microphone recording");
}
// The suffix follows the label with no separator in either language, so the caller has to bring
// its own. For example ": open notes" gives "🎙️ Release to execute: open notes".
QString AppStrings::voicePartialHold(const QString& suffix) const {
    return pick("🎙️ 松开手指即刻执行", "🎙️ Release to execute") + suffix;
}
// The suffix sits in the middle of the sentence, which is why two picks are joined: ": open notes"
// gives "⚡ Listening: open notes (auto-executes on pause)". The English tail carries its own
// leading space, while the Chinese one opens with a full-width bracket and needs none. An empty
// suffix still leaves a well-formed line.
QString AppStrings::voicePartialListening(const QString& suffix) const {
    return pick("⚡ 正在听", "⚡ Listening") + suffix + pick("（说完自动执行）", " (auto-executes on pause)");
}
// Announces a command that is recognised but not yet run; the wording tells the user that a short
// pause still comes first.
QString AppStrings::voiceFinalRecognized() const {
    return pick("⚡ 已识别，停顿片刻自动执行...", "⚡ Recognized, executing after brief pause...");
}
QString AppStrings::voiceStreamError() const {
    return pick("实时流式语音连接中断", "Streaming ASR error");
}
// Makes two promises: the heard text was not run, and it is still in the input field. Show it only
// where both hold; voiceStreamError and voiceStreamDisconnected say nothing about the text.
QString AppStrings::voiceStreamDroppedKeptText() const {
    return pick(
        "流式语音连接中断，已听到的内容未执行，保留在输入框中",
        "The streaming speech connection dropped; what was heard was not run and is kept in the text field");
}
// Also tells the user how to go on, so it fits a state in which tapping the microphone starts a
// new attempt.
QString AppStrings::voiceStreamDisconnected() const {
    return pick("流式语音连接已断开，点击麦克风重试", "Streaming ASR disconnected. Tap mic to retry.");
}
QString AppStrings::voiceFinalizing() const {
    return pick("正在汇总语音指令...", "Finalizing voice command...");
}
// Shares its Chinese form with voiceNoClearSpeechTapMic and its English form with
// voiceNoClearSpeechRetry. Replacing it by either one would change what users of one language
// read.
QString AppStrings::voiceNoClearSpeechStream() const {
    return pick("未检测到清晰人声，点击麦克风重试", "No clear speech detected, please retry");
}
QString AppStrings::voiceStoppingRecording() const {
    return pick("正在停止录音并解析音频...", "Stopping recording and processing audio...");
}
// Concerns the recording itself, whereas the "no clear speech" texts concern audio in which no
// usable voice was found.
QString AppStrings::voiceNoValidAudio() const {
    return pick("未录制到有效音频", "No valid audio recorded");
}
QString AppStrings::voiceTranscribing() const {
    return pick("正在将语音转换为文字...", "Transcribing voice to text...");
}
QString AppStrings::voiceNoClearSpeechRetry() const {
    return pick("未检测到清晰人声，请重试", "No clear speech detected, please retry");
}
QString AppStrings::voiceNoClearSpeechTapMic() const {
    return pick("未检测到清晰人声，点击麦克风重试", "No clear speech detected. Tap mic to retry.");
}

QString AppStrings::voiceUnderstanding() const {
    return pick("⚡ 正在理解并执行...", "⚡ Understanding & executing...");
}
QString AppStrings::voiceCommandExecuted() const {
    return pick("语音指令已执行完成", "Voice command executed");
}
QString AppStrings::voiceDone() const {
    return pick("已处理完成", "Done");
}
QString AppStrings::voiceDoneTapToContinue() const {
    return pick("已完成（轻触麦克风可继续说）", "Done (tap mic to continue)");
}
QString AppStrings::voiceExecuting() const {
    return pick("正在执行...", "Executing...");
}
QString AppStrings::voiceThemeUpdated() const {
    return pick("已切换外观主题", "Theme updated");
}
QString AppStrings::voiceSwitchedDashboard() const {
    return pick("已切换至数据仪表盘", "Switched to Dashboard");
}
QString AppStrings::voiceSwitchedTodo() const {
    return pick("已切换至待办清单", "Switched to Todo List");
}
QString AppStrings::voiceSwitchedNotes() const {
    return pick("已切换至笔记工作区", "Switched to Notes");
}
// Ends in a hyphen that serves as the separator, so whatever is appended should not begin with
// one.
QString AppStrings::voiceQuickNotePrefix() const {
    return pick("语音速记笔记-", "Voice Note-");
}
// The literal opens the quotation mark and the appended character closes it, so the two must be
// changed together. The title "Plan" gives: Created note: "Plan". The title is inserted without
// escaping or shortening.
QString AppStrings::voiceNoteCreated(const QString& title) const {
    return pick("已创建并打开笔记: \"", "Created note: \"") + title + u'"';
}
// The trailing space in both forms separates the prefix from the text that follows; trimming it
// would join the two.
QString AppStrings::voiceQuickTodoPrefix() const {
    return pick("语音速记待办 ", "Voice task ");
}
// Quoted in two halves like voiceNoteCreated: the opening mark is in the literal, the closing one
// is appended.
QString AppStrings::voiceTodoCreated(const QString& title) const {
    return pick("已成功创建待办: \"", "Created task: \"") + title + u'"';
}
QString AppStrings::voiceCalendarOpened() const {
    return pick("已打开超级日历", "Opened Calendar");
}
// Asks for a decision before anything is deleted. The two outcomes have their own texts,
// voiceConfirmed and voiceDeletionCancelled.
QString AppStrings::voiceConfirmDestructive() const {
    return pick("⚠️ 涉及删除操作，请确认是否执行",
                "⚠️ Destructive action requires confirmation");
}
QString AppStrings::voiceConfirmed() const {
    return pick("⚡ 已确认，正在执行...", "⚡ Confirmed, executing...");
}
QString AppStrings::voiceDeletionCancelled() const {
    return pick("已取消删除操作", "Deletion cancelled");
}
QString AppStrings::voiceUndo() const {
    return pick("撤销", "Undo");
}
QString AppStrings::voiceActionUndone() const {
    return pick("已撤销语音操作", "Voice action undone");
}
QString AppStrings::voiceRefining() const {
    return pick("正在整理文字...", "Refining transcript...");
}
QString AppStrings::voiceRefineComplete() const {
    return pick("整理完成", "Refinement complete");
}
QString AppStrings::voiceNoValidSpeech() const {
    return pick("未检测到有效语音内容，请重试", "No valid speech detected, please retry");
}
// The English form equals that of voiceQuickNotePrefix and only the Chinese forms differ, so
// English titles do not show which of the two prefixes was used.
QString AppStrings::voiceSavedNotePrefix() const {
    return pick("语音速记-", "Voice Note-");
}
QString AppStrings::voiceSavedToNote(const QString& title) const {
    return pick("已保存至新笔记: \"", "Saved to new note: \"") + title + u'"';
}
QString AppStrings::voiceCopied() const {
    return pick("已将整理好的文字复制到剪贴板", "Copied refined text to clipboard");
}

QString AppStrings::voiceAssistantTitle() const {
    return pick("语音助手", "Voice Assistant");
}
QString AppStrings::voiceLangAuto() const {
    return pick("自动", "Auto");
}
// Written directly instead of through pick, so this label and voiceLangEn read the same in both
// interface languages. Only the automatic choice is translated.
QString AppStrings::voiceLangZh() const {
    return QStringLiteral("中");
}
QString AppStrings::voiceLangEn() const {
    return QStringLiteral("EN");
}
QString AppStrings::voiceSetupDefaultTitle() const {
    return pick("请选择可用语音识别方案", "Choose a Voice Engine");
}
QString AppStrings::voiceSetupDefaultDetail() const {
    return pick("配置自定义语音 API（支持实时流式 WebSocket 或 OpenAI 兼容 HTTP）即可跨平台使用：",
                "Configure a custom Voice ASR API (real-time WebSocket or OpenAI HTTP):");
}
// The option number is part of the literal here and in voiceSetupOptionSystem, so reordering the
// options means editing both texts.
QString AppStrings::voiceSetupOptionApi() const {
    return pick("方案一：配置语音识别 API（推荐）", "Option 1: Configure Voice ASR API (Recommended)");
}
QString AppStrings::voiceSetupOptionApiDetail() const {
    return pick("支持实时流式 WebSocket 或 HTTP 转写接口，不影响主对话模型",
                "Supports real-time WebSocket or HTTP ASR without changing chat model");
}
QString AppStrings::voiceSetupOptionSystem() const {
    return pick("方案二：切换使用系统原生听写", "Option 2: Use System Speech Recognition");
}
QString AppStrings::voiceSetupOptionSystemDetail() const {
    return pick("适用于 iOS / macOS / Chrome 浏览器及带语音服务的安卓设备",
                "Works on iOS, macOS, Chrome/Edge, and Android devices with speech service");
}
QString AppStrings::voiceConfigureEngine() const {
    return pick("去配置语音引擎与云端 ASR 密钥", "Configure Voice Engine & Cloud ASR Key");
}
// The Chinese form is identical to voiceListeningForCommands; only the English wording differs.
QString AppStrings::voiceListeningDefault() const {
    return pick("正在聆听语音指令...", "Listening for voice commands...");
}
// A label to be followed by the action in question. Its separator is included: a full-width colon
// in Chinese, a colon and a space in English.
QString AppStrings::voiceConfirmPrefix() const {
    return pick("确认执行删除操作：", "Confirm destructive action: ");
}
QString AppStrings::voiceCancel() const {
    return pick("取消", "Cancel");
}
// The Chinese label names the deletion, the English one says only "Confirm", so in English the
// surrounding text has to tell what is being confirmed.
QString AppStrings::voiceConfirmDelete() const {
    return pick("确认删除", "Confirm");
}
QString AppStrings::voiceReplyTitle() const {
    return pick("岚栖助手回复", "Kalmo Assistant");
}
// The number comes first in both languages, so only the unit is picked, and its literal starts
// with the space between them: 3 gives "3 tools" in English.
QString AppStrings::voiceToolsBadge(int count) const {
    return QString::number(count) + pick(" 个工具", " tools");
}
QString AppStrings::voiceCopyReply() const {
    return pick("复制回复", "Copy reply");
}
QString AppStrings::voiceSaveAsNote() const {
    return pick("存为笔记", "Save as note");
}
QString AppStrings::voiceRefinedLabel() const {
    return pick("整理结果：", "Refined:");
}
QString AppStrings::voiceCopy() const {
    return pick("复制", "Copy");
}
QString AppStrings::voiceSaveNote() const {
    return pick("记笔记", "Save Note");
}
QString AppStrings::voiceRun() const {
    return pick("执行", "Run");
}
// Shown in place of voiceHintIdle while capture runs; the idle hint also tells the user that a
// command can be typed.
QString AppStrings::voiceHintListening() const {
    return pick("正在聆听，说完自动执行...", "Listening, auto-executes on pause...");
}
QString AppStrings::voiceHintIdle() const {
    return pick("说句话，或直接输入指令...", "Speak or type a command...");
}
QString AppStrings::voiceRefineText() const {
    return pick("整理文本", "Refine text");
}
QString AppStrings::voiceExecute() const {
    return pick("执行指令", "Execute");
}
QString AppStrings::voiceEngineSettings() const {
    return pick("语音引擎设置", "Voice engine settings");
}

} // namespace kv
