// Labels of the export dialog and the folder export.
#include "core/app_strings.h"

namespace kv {

QString AppStrings::exportDialogTitle() const {
    return pick("分享与导出", "Share & Export");
}
QString AppStrings::exportFormatImage() const {
    return pick("精美长图", "Long Image");
}
QString AppStrings::exportFormatPdf() const {
    return pick("PDF 文档", "PDF");
}
// Skips pick because the format name is the same in both languages.
QString AppStrings::exportFormatMarkdown() const {
    return QStringLiteral("Markdown");
}
QString AppStrings::exportFormatHtml() const {
    return pick("独立 HTML", "HTML");
}
QString AppStrings::exportFormatPlainText() const {
    return pick("纯文本", "Plain Text");
}
QString AppStrings::exportThemeLight() const {
    return pick("浅色卡片", "Light");
}
QString AppStrings::exportThemeDark() const {
    return pick("深色卡片", "Dark");
}
QString AppStrings::exportShowTitle() const {
    return pick("显示文档标题", "Show Title Header");
}
QString AppStrings::exportShowWatermark() const {
    return pick("显示底部水印", "Show Watermark");
}
// Describes the output to the user as A4 with selectable text, so it must be updated if the page
// size or the way text is drawn changes.
QString AppStrings::exportPdfHint() const {
    return pick("A4 矢量排版 PDF，支持中文与文字划词选中",
                "A4 selectable-text vector PDF with CJK typography");
}
QString AppStrings::exportCopy() const {
    return pick("复制内容", "Copy");
}
QString AppStrings::exportSave() const {
    return pick("保存到本地", "Save File");
}
QString AppStrings::exportShare() const {
    return pick("系统分享", "Share");
}
QString AppStrings::exportPreview() const {
    return pick("预览", "Preview");
}
QString AppStrings::exportCancel() const {
    return pick("取消", "Cancel");
}
// Covers the step before sharing, when the file to hand over could not be made; exportShareFailed
// covers the sharing itself and adds the error.
QString AppStrings::exportShareBuildFailed() const {
    return pick("生成分享文件失败", "Failed to build share file");
}
QString AppStrings::exportRenderFailed() const {
    return pick("生成导出内容失败", "Failed to render export content");
}
QString AppStrings::exportShareFailed(const QString& error) const {
    return pick("分享失败: ", "Share failed: ") + error;
}
// The colon and space are added outside pick, so both languages share them: "Exported
// successfully: plan.pdf". The other messages here keep the colon inside their literals, so adding
// one to this pair would double it.
QString AppStrings::exportSucceeded(const QString& fileName) const {
    return pick("导出成功", "Exported successfully") + QStringLiteral(": ") + fileName;
}
// The error is joined on unchanged; an empty one leaves the message ending in a colon and a space.
QString AppStrings::exportFailed(const QString& error) const {
    return pick("导出失败: ", "Export failed: ") + error;
}
QString AppStrings::exportCopied() const {
    return pick("已复制到剪贴板", "Copied to clipboard");
}
QString AppStrings::folderExportTitle() const {
    return pick("打包导出 ZIP", "Export as ZIP");
}
// Tells the user that the folder holds nothing to export, so it fits an empty selection and not a
// failed export.
QString AppStrings::folderExportNothing() const {
    return pick("该目录下暂无可导出的笔记", "No notes to export in this folder");
}

} // namespace kv
