// Labels of the lists: list store, sidebar list tiles, list dialogs, archive.
#include "core/app_strings.h"

namespace kv {

// Supplies the user-visible texts of the list features in Chinese or English. Fixed labels hand
// both wordings to pick, the Chinese one first; messages that contain a list name test m_isZh
// themselves and put the name in place of %1. No method here changes any state, so the order of
// calls is free, and a text already returned does not follow a later change of language.
QString AppStrings::defaultListStockName() const {
    return pick("岚栖·待做", "KalmoVessa Tasks");
}

QString AppStrings::myLists() const {
    return pick("我的清单", "My Lists");
}
QString AppStrings::newList() const {
    return pick("新建清单", "New List");
}
QString AppStrings::editList() const {
    return pick("编辑清单", "Edit List");
}
QString AppStrings::listNameHint() const {
    return pick("清单名称", "List Name");
}
QString AppStrings::listDialogCancel() const {
    return pick("取消", "Cancel");
}
QString AppStrings::listDialogCreate() const {
    return pick("创建", "Create");
}
QString AppStrings::listDialogSave() const {
    return pick("保存", "Save");
}
QString AppStrings::listNameExists() const {
    return pick("已存在同名清单。", "A list with this name already exists.");
}
QString AppStrings::archiveList() const {
    return pick("归档清单", "Archive List");
}
QString AppStrings::unarchiveList() const {
    return pick("取消归档", "Unarchive List");
}
QString AppStrings::deleteList() const {
    return pick("删除清单", "Delete List");
}
QString AppStrings::deleteListConfirmButton() const {
    return pick("删除", "Delete");
}
QString AppStrings::listUndo() const {
    return pick("撤销", "Undo");
}
QString AppStrings::editListName() const {
    return pick("修改清单名称", "Edit List Name");
}
QString AppStrings::archiveSection() const {
    return pick("归档", "Archive");
}
QString AppStrings::completedTile() const {
    return pick("已完成", "Completed");
}
QString AppStrings::recentlyDeletedTile() const {
    return pick("最近删除", "Recently Deleted");
}
// The name is filled in by a single arg call, whose result is not scanned again, so a list called
// "50%1" is shown exactly that way. The text promises that the tasks go to Recently Deleted, the
// wording of recentlyDeletedTile, so a change to that label or to the deletion itself belongs here
// as well.
QString AppStrings::deleteListMessage(const QString& name) const {
    return m_isZh ? QStringLiteral("确定要删除\"%1\"吗？该清单中的所有任务也将移至最近删除。").arg(name)
                  : QStringLiteral("Are you sure you want to delete \"%1\"? All tasks in this list will also "
                                   "be moved to Recently Deleted.")
                        .arg(name);
}
QString AppStrings::deleteArchivedListMessage(const QString& name) const {
    return m_isZh ? QStringLiteral("确定要删除已归档清单\"%1\"吗？该清单中的所有任务也将移至最近删除。")
                        .arg(name)
                  : QStringLiteral("Are you sure you want to delete archived list \"%1\"? All tasks in this "
                                   "list will also be moved to Recently Deleted.")
                        .arg(name);
}
// The name goes in as it is: Work gives Archived "Work". An empty name still leaves the pair of
// quotation marks.
QString AppStrings::listArchived(const QString& name) const {
    return m_isZh ? QStringLiteral("已归档清单「%1」").arg(name)
                  : QStringLiteral("Archived \"%1\"").arg(name);
}

} // namespace kv
