#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kv {

enum class KalmoSlot : int;
enum class StoreCategory;

/// Every text the application shows, in Chinese and in English. One immutable flag selects the
/// language; each label is an operation returning `isZh ? chinese : english`.
///
/// This is the one place for user-visible texts. Add a label to the section of its area (the
/// declaration here, the definition in the matching app_strings_<area>.cpp) and keep every text
/// exactly as the screen defines it, punctuation included. Numbers inserted into labels are
/// written in decimal without grouping.
class AppStrings {
public:
    constexpr AppStrings() = default;
    constexpr explicit AppStrings(bool isZh) : m_isZh(isZh) {}

    /// The two constants; screens that cannot read the state container use `chinese()`.
    static constexpr AppStrings chinese() { return AppStrings(true); }
    static constexpr AppStrings english() { return AppStrings(false); }

    constexpr bool isZh() const { return m_isZh; }
    constexpr bool operator==(const AppStrings&) const = default;

    // ---------------------------------------------------------------------------------------
    // Shell: header, slot layout, overlays, onboarding, common buttons
    // (app_strings_shell.cpp)
    // ---------------------------------------------------------------------------------------
    QString close() const;
    QString sortModeSwitched(const QString& mode) const;
    // A start on a workspace that a copy the start cannot reach holds (another session or login)
    QString workspaceOpenElsewhereTitle() const;
    QString workspaceOpenElsewhere() const;
    QString ok() const;
    // Stored files: a failed save, a file set aside at start, an error of a background step
    QString saveFailed(const QString& reason) const;
    /// Why a write failed when the system says the disk is full.
    QString diskFull() const;
    /// The storage key is missing, damaged or another one: nothing was read, set aside or written.
    QString storageKeyUnusable() const;
    /// The same as the reason a store could not be saved ("无法保存「待办」：…").
    QString storageKeyUnusableReason() const;
    /// The lasting notice while the storage key cannot be used: nothing is read or saved.
    QString storageKeyUnusableNothingSaved() const;
    /// Why reading or writing a file failed, in the person's words (see utils/file_failure_text.h).
    QString fileCannotRead() const;
    QString fileNotUtf8() const;
    QString fileNotSetAside() const;
    QString fileCannotWrite() const;
    QString fileReadOnly() const;
    QString fileNoPermission() const;
    QString fileFolderInTheWay() const;
    QString fileNameTooLong() const;
    /// "无法保存「name」：reason" / "无法打开「name」：reason".
    QString fileSaveFailed(const QString& name, const QString& reason) const;
    QString fileOpenFailed(const QString& name, const QString& reason) const;
    /// "「name」：reason", for a reason that holds for reading and writing alike.
    QString fileProblem(const QString& name, const QString& reason) const;
    /// What the person calls one of the program's own data files ("待办", "回收站", …); empty for
    /// any other file.
    QString dataFileLabel(const QString& fileName) const;
    /// What the person calls a synced data kind ("todos" is "待办", …); the kind itself when unknown.
    QString syncKindLabel(const QString& kind) const;
    QString dataFileSetAside(const QString& fileName) const;
    /// The preferences file could not be written; `reason` from `settingsNotSavedReason` or the
    /// file failure's own words.
    QString settingsNotSaved(const QString& reason) const;
    /// The reason of `settingsNotSaved` when the disk is full (lower case in English, mid-sentence).
    QString settingsDiskFullReason() const;
    /// The AI configuration file could not be read and was kept aside as `fileName`.
    QString aiConfigSetAside(const QString& fileName) const;
    /// Said in the chat instead of asking for a key: the configuration was reset at this start
    /// because its file could not be read.
    QString aiConfigWasReset(const QString& fileName) const;
    QString imageLinksNotRewritten(const QString& notes) const;
    QString openFolder() const;
    QString operationFailed(const QString& reason) const;
    // Slot layout: panel cards, pin button, header bar, account tile
    QString settings() const;
    /// The names of the three buttons that open the settings page, each telling where it sits.
    QString settingsInSidebar() const;
    QString settingsInDashboard() const;
    QString settingsInDockBar() const;
    QString unpinPanel() const;
    QString pinPanel() const;
    QString hideSidebar() const;
    QString showSidebar() const;
    QString hideInspector() const;
    QString showInspector() const;
    QString signInRegister() const;
    QString syncing() const;
    QString e2eeCloudSynced() const;
    /// A kind's last sync failed, or a send has waited longer than one poll.
    QString notSyncedRetrying() const;
    QString passcodeNeeded() const;
    QString enableCloudSync() const;
    // AI dock bar
    QString askAi() const;
    QString showNavigation() const;
    QString hideNavigation() const;
    QString voiceInput() const;
    QString back() const;
    // Dock bar controls and channel strip, quick-add sheets (app_strings_dock.cpp)
    QString dockVoiceTip() const;
    QString dockNewTask() const;
    QString dockNewNote() const;
    QString dockChannelTodos() const;
    QString dockChannelNotes() const;
    QString dockChannelDashboard() const;
    /// The scratchpad turned a line into a task.
    QString scratchpadTaskCreated(const QString& title) const;
    QString quickAddTaskHint() const;
    QString quickAddPriorityLow() const;
    QString quickAddPriorityMedium() const;
    QString quickAddPriorityHigh() const;
    QString quickAddAdd() const;
    /// "已添加待办: " + the title as typed.
    QString quickAddTaskAdded(const QString& title) const;
    QString quickAddNoteHint() const;
    QString quickAddSaveLocation() const;
    QString quickAddCustomPath() const;
    QString quickAddSelectFolder() const;
    QString quickAddRootEntry() const;
    QString quickAddPathHint() const;
    QString quickAddCancel() const;
    QString quickAddCreateNote() const;
    QString quickAddRoot() const;
    /// "已创建笔记: " + name + " (保存至: " + folder + ")", both as given.
    QString quickAddNoteCreated(const QString& name, const QString& folder) const;
    QString quickAddInvalidLocation() const;
    // Onboarding
    QString onboardingWelcomeTitle() const;
    QString onboardingWelcomeBody() const;
    QString onboardingPluginsTitle() const;
    QString onboardingPluginsBody() const;
    QString onboardingSyncTitle() const;
    QString onboardingSyncBody() const;
    QString onboardingCoreTitle() const;
    QString onboardingCoreDescription() const;
    QString onboardingTodoName() const;
    QString onboardingTodoLine() const;
    QString onboardingNotesName() const;
    QString onboardingNotesLine() const;
    QString onboardingStoreName() const;
    QString onboardingStoreLine() const;
    QString onboardingNext() const;
    QString onboardingSkip() const;
    QString onboardingGetStarted() const;

    // ---------------------------------------------------------------------------------------
    // Settings: language, theme, fonts and accent, general settings
    // (app_strings_settings.cpp)
    // ---------------------------------------------------------------------------------------
    QString language() const;
    QString languageSystemDefault() const;
    QString languageChinese() const;
    QString languageEnglish() const;
    QString languageSelected() const; ///< accessible name of the current choice's mark

    // ---------------------------------------------------------------------------------------
    // Settings dialogs: general settings, font settings, release notes
    // (app_strings_settings_dialogs.cpp)
    // ---------------------------------------------------------------------------------------
    /// The running version: "1.0.141 (Beta)" in both languages; the release notes' badge "v1.0.141".
    QString appVersionLabel() const;
    QString appVersionBadge() const;
    // General settings
    QString generalSettingsTitle() const;
    QString generalSectionAppearance() const;
    QString generalThemeAndAppearance() const;
    QString generalThemeSystem() const;
    QString generalThemeLight() const;
    QString generalThemeDark() const;
    QString generalTaskDensity() const;
    QString generalTaskDensityHint() const;
    QString generalDensityLoose() const;
    QString generalDensityStandard() const;
    QString generalDensityCompact() const;
    QString generalWorkspaceSwitcher() const;
    QString generalWorkspaceSwitcherHint() const;
    QString generalImmersiveMode() const;
    QString generalImmersiveModeHint() const;
    QString generalSectionTasks() const;
    QString generalKeepCompleted() const;
    QString generalKeepCompletedHint() const;
    QString generalSortOrder() const;
    QString generalSortOldestFirst() const;
    QString generalSortNewestFirst() const;
    QString generalSortManual() const;
    QString generalNewTaskPosition() const;
    QString generalPositionTop() const;
    QString generalPositionBottom() const;
    QString generalSectionGestures() const;
    QString generalSwipeSensitivity() const;
    QString generalSwipeSensitivityHint() const;
    QString generalSwipeLight() const;
    QString generalSwipeHeavy() const;
    /// `sensitivity` (0..1) as a whole per cent: "50%".
    QString generalSwipePercent(double sensitivity) const;
    QString generalSectionAbout() const;
    QString generalVersion() const;
    // Font settings
    QString fontSettingsTitle() const;
    QString fontSize() const;
    QString fontSizeSmall() const;
    QString fontSizeStandard() const;
    QString fontSizeLarge() const;
    QString fontSizeExtraLarge() const;
    /// The preview text with `textScale` as a whole per cent at its end.
    QString fontPreview(double textScale) const;
    QString fontAccentColor() const;
    QString fontFamilySection() const;
    // Release notes
    QString changelogTitle() const;
    QString changelogAcknowledge() const;

    // ---------------------------------------------------------------------------------------
    // Slots and plugins: slot manager, slot container, plugin contract
    // (app_strings_slots.cpp)
    // ---------------------------------------------------------------------------------------
    /// Display names of the built-in plugins (tab strip, overlay title bars, storefront).
    QString pluginNamePomodoro() const;
    QString pluginNameCalendar() const;
    QString pluginNameSystemList() const;
    QString pluginNameSystemNav() const;
    QString pluginNameModeSwitcher() const;
    QString pluginNameStoreEntry() const;
    QString pluginNameSettingsEntry() const;
    QString pluginNameOmniNote() const;
    QString pluginNameMarkdownWorkspace() const;
    QString pluginNameMarkdownNav() const;
    QString pluginNameDashboard() const;
    QString pluginNameFloatingCopilot() const;
    QString pluginNameAiHistory() const;
    QString pluginNameAiChatWorkspace() const;
    QString pluginNameSettingsWorkspace() const;
    // Workspace carousel and mode switcher
    QString channelTasks() const;
    QString channelNotes() const;
    QString channelDashboard() const;
    QString availableInExtensionHub() const;
    QString goEnable() const;
    /// The confirmation of a file received from the system (the same in both languages).
    QString savedToWorkspaceAndOpened(const QString& fileName) const;
    QString incomingFileNotImported(const QString& fileName, const QString& reason) const;

    // ---------------------------------------------------------------------------------------
    // Tasks: task list, task rows, task details, time dialog, completed section, recycle bin
    // (app_strings_tasks.cpp)
    // ---------------------------------------------------------------------------------------
    QString dueDate() const;
    QString daysRemaining(int count) const;
    /// Task list screen: empty states, add tile, header buttons.
    QString taskListEmpty() const;
    QString taskListNoMatch(const QString& query) const;
    QString taskListNoDeleted() const;
    QString taskListAllCompleted() const;
    QString taskListMotto() const;
    QString addTaskHint() const;
    /// The name a screen reader gives the inline editor of a task's title.
    QString editTaskTitle() const;
    QString addTask() const;
    QString editCurrentView() const;
    /// Task row: badges, hover actions, priority menu, copy.
    QString taskCopied() const;
    QString copyContent() const;
    QString priority() const;
    QString dueTime() const;
    QString taskDetails() const;
    QString priorityHighTapToSwitch() const;
    QString priorityMediumTapToSwitch() const;
    QString priorityHighRed() const;
    QString priorityMediumGreen() const;
    QString priorityLowGrey() const;
    /// Swipe panel and delete question; the selection menu's delete entry.
    QString deleteAction() const;
    QString deletePermanently() const;
    QString deleteTaskTitle() const;
    QString deleteTaskQuestion(const QString& title) const;
    QString deleteTaskPermanentlyQuestion(const QString& title) const;
    QString taskDialogCancel() const;
    QString copyLink() const;
    /// Task details dialog.
    QString taskNotes() const;
    QString taskNoteHint() const;
    QString noteCopied() const;
    QString noteEmpty() const;
    QString listLabel() const;
    QString switchList() const;
    QString priorityNumbered(int level) const;
    QString priorityChipLow() const;
    QString priorityChipMedium() const;
    QString priorityChipHigh() const;
    /// A task row's priority as a screen reader hears it after the title.
    QString priorityHeardMedium() const;
    QString priorityHeardHigh() const;
    QString flagLabel() const;
    QString flagged() const;
    QString unflagged() const;
    QString notSet() const;
    QString taskTimeLabel() const;
    QString addTaskTime() const;
    QString editTaskTime() const;
    QString clearDueDate() const;
    QString createdTime() const;
    QString updatedTime() const;
    /// Task time dialog.
    QString setTaskTime() const;
    QString taskTimeHint() const;
    QString selectTime() const;
    QString clearTime() const;
    QString taskDialogSave() const;
    QString timePickerOk() const;

    // ---------------------------------------------------------------------------------------
    // Lists: list store, sidebar list tiles, list dialogs, archive
    // (app_strings_lists.cpp)
    // ---------------------------------------------------------------------------------------
    /// The stock name of the default list while the user has not named it.
    QString defaultListStockName() const;
    // Sidebar list tiles, list dialogs, archive section
    QString myLists() const;
    QString newList() const;
    QString editList() const;
    QString listNameHint() const;
    QString listDialogCancel() const;
    QString listDialogCreate() const;
    QString listDialogSave() const;
    QString listNameExists() const;
    QString archiveList() const;
    QString unarchiveList() const;
    QString deleteList() const;
    QString deleteListConfirmButton() const;
    QString listUndo() const;
    QString editListName() const;
    QString archiveSection() const;
    QString completedTile() const;
    QString recentlyDeletedTile() const;
    /// The confirmations of deleting a list; the name between straight double quotes.
    QString deleteListMessage(const QString& name) const;
    QString deleteArchivedListMessage(const QString& name) const;
    QString listArchived(const QString& name) const;

    // ---------------------------------------------------------------------------------------
    // Task list views: completed section, recycle bin, archive
    // (app_strings_special_views.cpp)
    // ---------------------------------------------------------------------------------------
    QString completedHeader(int count) const;
    QString completedModeSummary() const;
    QString completedModeList() const;
    QString completedSwitchToList() const;
    QString completedSwitchToSummary() const;
    QString completedSummaryGenerating() const;
    /// The empty row at the end of the task list, for a screen reader.
    QString taskListEnd() const;
    QString trashTasksTab(int count) const;
    QString trashListsTab(int count) const;
    QString noDeletedLists() const;
    /// The task count under a deleted list: English in both languages.
    QString deletedListTaskCount(int count) const;
    QString restoreList() const;
    QString listRestored(const QString& name) const;
    QString deleteListForeverMessage(const QString& name, int count) const;
    QString emptyTrash() const;
    QString emptyDeletedTasksTitle() const;
    QString emptyDeletedTasksMessage() const;
    QString emptyDeletedListsTitle() const;
    QString emptyDeletedListsMessage() const;
    QString noArchivedLists() const;
    QString archivedListCounts(int open, int done) const;
    QString listUnarchived(const QString& name) const;
    QString archivedListBanner() const;
    QString archivedBannerBack() const;

    // ---------------------------------------------------------------------------------------
    // Smart views: smart-view records, editor dialog, cards, sidebar search
    // (app_strings_smart_views.cpp)
    // ---------------------------------------------------------------------------------------
    /// The shown names of the four system views while the user has not renamed them.
    QString smartViewToday() const;
    QString smartViewScheduled() const;
    QString smartViewAll() const;
    /// The "all" view's name in the task list's title and title menu (the sidebar card keeps
    /// `smartViewAll`).
    QString allTasksTitle() const;
    QString smartViewFlagged() const;
    // Sidebar views header, search, cards, editor dialog
    QString viewsCaption() const;
    QString restoreDefaultViews() const;
    QString navSearch() const;
    QString newView() const;
    QString searchClear() const;
    QString searchNoMatch() const;
    QString editView() const;
    QString hideView() const;
    QString deleteView() const;
    QString newSmartView() const;
    QString viewNameSection() const;
    QString viewNameHint() const;
    QString iconAndColorSection() const;
    /// A colour swatch's name by its "#RRGGBB" code (any case); the code itself for a colour
    /// without a name.
    QString colorName(const QString& hex) const;
    QString viewListsSection() const;
    QString allLists() const;
    QString viewPrioritySection() const;
    QString priorityAny() const;
    QString priorityLowChip() const;
    QString priorityMediumChip() const;
    QString priorityHighFlaggedChip() const;
    QString scheduleSection() const;
    QString scheduledAny() const;
    QString scheduledOnly() const;
    QString unscheduledOnly() const;
    QString timeRangeSection() const;
    QString byDueDate() const;
    QString byCreatedDate() const;
    QString rangeAnyTime() const;
    QString rangeToday() const;
    QString rangeOverdue() const;
    QString rangeNext7Days() const;
    QString rangeThisWeek() const;
    QString rangeThisMonth() const;
    QString rangeCustom() const;
    QString startDate() const;
    QString endDate() const;
    QString showCompletedSwitch() const;
    QString showCompletedLine() const;
    QString hideViewButton() const;
    QString deleteViewButton() const;
    QString viewEditorCancel() const;
    QString viewEditorSave() const;
    QString viewEditorCreate() const;
    QString enterViewName() const;
    /// Heard once a new view is saved: "Created view: " and its name.
    QString viewCreated(const QString& name) const;
    QString searchResults(int count) const;
    QString searchMoreInMainList(int count) const;
    /// The editor's live count: open tasks, then (when shown) completed ones.
    QString viewMatchCount(int open, int done, bool withDone) const;

    // ---------------------------------------------------------------------------------------
    // Notes and files: markdown editor, incoming files, import
    // (app_strings_notes.cpp)
    // ---------------------------------------------------------------------------------------
    QString insertBlock() const;
    /// A to-do block's tick box, named after its text ("" gives the bare name).
    QString todoBoxName(const QString& text) const;
    /// A block's text field, where Tab indents: how the keyboard leaves it.
    QString blockFieldKeys() const;
    QString importSkippedSuffix(int count) const;
    QString importBatchSuccess(int count) const;
    QString importSingleSuccess(const QString& name) const;
    /// A note or folder name refused because it holds a control character (NUL, line break, tab).
    QString nameHasControlCharacters(const QString& name) const;
    /// The navigator's row inside a folder that could not be listed (in place of "(空目录)").
    QString folderCannotBeRead() const;
    /// Heard once a folder of the notes is made or renamed: its name as it now is.
    QString folderCreated(const QString& name) const;
    QString folderRenamed(const QString& name) const;
    /// A folder of the notes that was a link to another folder: the link went, the files stayed.
    QString folderLinkRemoved(const QString& name) const;
    // The open note's file: conflicts with outside changes, failed saves, the leave question
    QString conflictedCopyLabel() const;
    QString noteConflictCopySaved(const QString& copyName) const;
    QString noteKeptUnsaved(const QString& fileName) const;
    QString noteDeletedOutside(const QString& fileName) const;
    QString saveNoteAgain() const;
    /// Shown in the editor while a long note is being prepared for editing.
    QString noteOpening() const;
    QString unsavedNoteTitle() const;
    QString unsavedNoteMessage(const QString& fileName) const;
    QString discardUnsavedText() const;
    QString stayOnNote() const;

    // ---------------------------------------------------------------------------------------
    // Markdown view and header card
    // (app_strings_markdown_view.cpp)
    // ---------------------------------------------------------------------------------------
    /// The label of a note header kind, by `NoteHeaderKind` (diary, habit, skill, knowledge).
    QString noteHeaderKindLabel(int kind) const;
    QString changeDocumentType() const;
    QString addTagButton() const;
    QString newTagHint() const;
    QString removeTag(const QString& tag) const;
    QString editRawYaml() const;
    QString frontmatterDone() const;

    // ---------------------------------------------------------------------------------------
    // Account and sync: sign-in, verification codes, cloud sync
    // (app_strings_account.cpp)
    // ---------------------------------------------------------------------------------------
    QString resendCodeAfter(int seconds) const;
    QString codeSentSuccess(const QString& email) const;
    // Account dialog: frame
    QString syncDialogTitle() const;
    // Sign-in page
    QString authTitle(bool registerMode) const;
    QString authBadge() const;
    QString authModeLogin() const;
    QString authModeRegister() const;
    QString emailLabel() const;
    QString emailHint() const;
    QString codeLabel() const;
    QString codeHint() const;
    QString sendCode() const;
    QString codeSentHint() const;
    QString codeRequiredHint() const;
    QString passwordLabel() const;
    QString passwordHint() const;
    QString confirmPasswordLabel() const;
    QString confirmPasswordHint() const;
    QString showPassword() const;
    QString hidePassword() const;
    QString passwordTooShort() const;
    QString authSubmit(bool registerMode) const;
    QString orContinueWith() const;
    QString quickLoginTile(bool apple) const;
    QString fillEmailAndPassword() const;
    QString loginFailed() const;
    QString invalidEmail() const;
    QString enterSixDigitCode() const;
    QString passwordsDoNotMatch() const;
    QString registrationFailedWith(const QString& reason) const;
    QString registrationFailed() const;
    QString sendCodeFailed() const;
    /// The text of a server error code of registration and the code request; empty when the code
    /// is not one of the known ones. `retryAfter` fills the rate limit's seconds (60 when absent).
    QString authErrorText(const QString& code, std::optional<int> retryAfter) const;
    QString quickLoginTitle(bool apple) const;
    QString comingSoon() const;
    QString quickLoginBody(bool apple) const;
    QString gotIt() const;
    // Passcode page
    QString e2eeTitle() const;
    QString passcodeInfo() const;
    QString passcodeLabel() const;
    QString confirmPasscode() const;
    QString passcodeSameAsPassword() const;
    QString passcodeWrong() const;
    QString passcodeCheckFailed() const;
    // Why a sync request reached no answer
    QString syncServerRefused() const;
    QString syncServerNotFound(const QString& host) const;
    QString syncServerTimedOut() const;
    QString syncServerClosed() const;
    QString syncSecureConnectionFailed() const;
    QString syncNetworkUnavailable() const;
    QString syncNetworkFailed(int errorCode) const;
    // Why a sync did not go through. `kind` is a data kind's id: "todos", "todolists", "markdown",
    // "markdown_home_decor" or "plugins_config".
    QString syncSignInFirst() const;
    /// The server refused the account's credential: sync waits for the person to sign in again.
    QString syncSignedOutByServer() const;
    QString syncPreviousAccountFirst() const;
    QString syncServerAddressUnusable() const;
    QString syncJobFailed(const QString& error) const;
    QString syncUnknownKind() const;
    /// An error that escaped one kind's sync.
    QString syncKindFailed(const QString& kind, const QString& error) const;
    /// An error that escaped a kind in a full sync.
    QString syncConnectionFailed(const QString& error) const;
    /// A full sync some kinds of which failed, with their messages joined.
    QString syncPartlyBlocked(const QString& failures) const;
    QString syncRecordUnreadable(const QString& kind) const;
    QString syncDecryptionFailed(const QString& kind) const;
    /// A pull that failed, so that nothing of the kind was sent: `reason` says why.
    QString syncPullStopped(const QString& kind, const QString& reason) const;
    /// The server answered the tasks' or the lists' pull with `status` (its body, the server's
    /// own words, stays in the log).
    QString syncFetchRefused(const QString& kind, int status) const;
    /// The server answered the pull of notes, decoration or configuration with `status`.
    QString syncPullRefused(const QString& kind, int status) const;
    QString syncUploadFailed(const QString& kind, int status) const;
    /// Notes pulled from the server could not all be written on this device.
    /// The pulled notes could not all be written; `reason` says why (`fileFailureReason`).
    QString syncNotesNotWritten(const QString& reason) const;
    // Conflict and account-switch pages
    QString conflictTitle() const;
    QString conflictIntro() const;
    QString listConflictsLine(int count) const;
    QString todoConflictsLine(int count) const;
    QString conflictStrategyHeading() const;
    QString conflictChoiceTitle(int choice) const;
    QString conflictChoiceDescription(int choice) const;
    QString switchTitle() const;
    QString switchBody(const std::optional<QString>& previousOwner) const;
    QString switchWipeHeading() const;
    QString switchWipeLine(const QString& currentEmail) const;
    QString switchWipeButton() const;
    QString switchMergeHeading() const;
    QString switchMergeLine(const QString& currentEmail) const;
    QString switchMergeButton() const;
    // Dashboard and its confirmations
    QString e2eeEnabled() const;
    QString neverSynced() const;
    QString lastSyncedAt(const QString& time) const;
    /// The dashboard's line while sync has not gone through, with the last failure when known.
    QString syncNotCompleteLine(const std::optional<QString>& lastFailure) const;
    /// A sync kept this device's text of notes as the copies named: changed on another device too
    /// (`changedElsewhere`), or only found to differ from the cloud's.
    QString syncNoteCopiesKept(const QStringList& copyNames, bool changedElsewhere = true) const;
    QString syncNow() const;
    QString changePasscode() const;
    QString logOut() const;
    QString deleteAccount() const;
    QString changePasscodeTitle() const;
    QString changePasscodePrompt() const;
    QString updateAndSync() const;
    QString passcodeUpdated() const;
    QString logoutTitle() const;
    QString logoutChoose() const;
    QString logoutBody() const;
    QString logoutOnly() const;
    QString logoutClear() const;
    QString deleteAccountTitle() const;
    QString deleteAccountBody() const;
    QString deletePasswordLabel() const;
    QString deleteButton() const;
    QString accountDeleted() const;
    QString deleteFailed() const;

    // ---------------------------------------------------------------------------------------
    // Task list menus: list settings panel, title menu
    // (app_strings_task_menus.cpp)
    // ---------------------------------------------------------------------------------------
    QString taskDensityHeading() const;
    QString taskDensityHint() const;
    QString densityLoose() const;
    QString densityStandard() const;
    QString densityCompact() const;
    QString keepCompletedTasks() const;
    QString keepCompletedTasksHint() const;
    QString sortOrderHeading() const;
    QString sortOrderHint() const;
    QString sortOldestFirst() const;
    QString sortNewestFirst() const;
    QString sortManual() const;
    QString newTaskPositionHeading() const;
    QString newTaskPositionHint() const;
    QString positionTop() const;
    QString positionBottom() const;
    QString switchListTooltip() const;
    QString editCurrentViewEntry() const;
    QString viewsAndFilters() const;
    QString sortModes() const;
    QString customListFallback() const;
    /// The four sort modes by `SmartSortMode` (smart, quick, oldest, timeline).
    QString sortModeTitle(int mode) const;
    QString sortModeSubtitle(int mode) const;

    // ---------------------------------------------------------------------------------------
    // Exports: the share and export dialog, the folder export
    // (app_strings_export.cpp)
    // ---------------------------------------------------------------------------------------
    QString exportDialogTitle() const;
    QString exportFormatImage() const;
    QString exportFormatPdf() const;
    QString exportFormatMarkdown() const;
    QString exportFormatHtml() const;
    QString exportFormatPlainText() const;
    QString exportThemeLight() const;
    QString exportThemeDark() const;
    QString exportShowTitle() const;
    QString exportShowWatermark() const;
    QString exportPdfHint() const;
    QString exportCopy() const;
    QString exportSave() const;
    QString exportShare() const;
    /// The name a reader hears for the dialog's preview box.
    QString exportPreview() const;
    QString exportCancel() const;
    QString exportShareBuildFailed() const;
    QString exportRenderFailed() const;
    QString exportShareFailed(const QString& error) const;
    QString exportSucceeded(const QString& fileName) const;
    QString exportFailed(const QString& error) const;
    QString exportCopied() const;
    QString folderExportTitle() const;
    QString folderExportNothing() const;

    // ---------------------------------------------------------------------------------------
    // Task list header buttons, pull-down search and smart sort
    // (app_strings_task_search.cpp)
    // ---------------------------------------------------------------------------------------
    QString quickSortTooltip(const QString& mode) const;
    QString editViewButton() const;
    QString taskSearchHint() const;
    QString taskSearchCancel() const;
    QString taskSearchClear() const;
    /// The status line of a search: `query` trimmed, `count` the tasks found.
    QString taskSearchStatus(const QString& query, int count) const;
    QString trashSearchStatus(const QString& query, int count) const;

    // ---------------------------------------------------------------------------------------
    // Settings page and settings menu
    // (app_strings_settings_page.cpp)
    // ---------------------------------------------------------------------------------------
    // Title row and section headers
    QString settingsPageSubtitle() const;
    QString settingsSectionSync() const;
    QString settingsSectionAi() const;
    QString settingsSectionPermissions() const;
    QString settingsSectionPlugins() const;
    QString settingsSectionAppearance() const;
    QString settingsSectionAbout() const;
    // Account card
    QString settingsGuestLocalOnly() const;
    QString settingsSyncConnected() const;
    QString settingsE2eeBadge() const;
    QString settingsSyncInactive() const;
    QString settingsE2eeActiveHint() const;
    QString settingsSignInPitch() const;
    QString settingsSyncAndManage() const;
    QString settingsSignInNow() const;
    // Rows
    QString settingsModelAssistant() const;
    QString settingsCustomShortcuts() const;
    QString settingsCustomShortcutsSubtitle() const;
    QString settingsAllowTodoManagement() const;
    QString settingsAllowTodoManagementSubtitle() const;
    QString settingsAllowMarkdownDrafts() const;
    QString settingsAllowMarkdownDraftsSubtitle() const;
    QString settingsManagePluginsSubtitle() const;
    QString settingsChannelRow() const;
    QString settingsManage() const;
    /// The channel row's subtitle: what the second workspace channel holds.
    QString settingsMountedMarkdownNotes() const;
    QString settingsMountedMarkdownVault() const;
    /// The same Chinese prefix in both languages, then the plugin id.
    QString settingsMountedPlugin(const QString& pluginId) const;
    QString settingsThemeSubtitle() const;
    QString settingsGeneral() const;
    QString settingsFont() const;
    QString settingsWorkspaceSwitcher() const;
    QString settingsWorkspaceSwitcherSubtitle() const;
    QString settingsMobileImmersive() const;
    QString settingsMobileImmersiveSubtitle() const;
    QString settingsReleaseNotes() const;
    QString settingsReleaseNotesSubtitle() const;
    /// The about row's title, the same in both languages.
    QString settingsAboutTitle() const;
    /// "Version 1.0.141 (Beta) · " and the tagline.
    QString settingsAboutSubtitle() const;
    // Settings menu
    QString settingsLoginAndSync() const;

    // ---------------------------------------------------------------------------------------
    // AI conversations: message actions, reasoning, custom prompts, agent workspace
    // (app_strings_ai_chat.cpp)
    // ---------------------------------------------------------------------------------------
    QString aiCopy() const;
    QString aiCopied() const;
    QString aiCopyTooltip() const;
    QString aiRegenerate() const;
    QString aiRegenerateTooltip() const;
    QString aiShowThinking() const;
    QString aiHideThinking() const;
    // Custom prompts dialog
    QString customPromptsTitle() const;
    QString customPromptsSubtitle() const;
    QString customPromptHint() const;
    QString customPromptDelete() const;
    /// A reader's names of row `n` (from 1): its field and its delete button.
    QString customPromptFieldName(int n) const;
    QString customPromptDeleteName(int n) const;
    QString customPromptAdd() const;
    QString customPromptsReset() const;
    QString cancel() const;
    QString save() const;
    // Agent workspace
    QString agentWorkspaceTitle() const;
    QString agentWorkspaceSubtitle() const;
    QString agentNewChat() const;
    QString agentClearChat() const;
    QString agentEmptyTitle() const;
    QString agentEmptyDescription() const;
    QStringList agentBuiltInPrompts() const;
    QString agentCustomize() const;
    QString agentModeLabel() const;
    QString agentModeTooltip() const;
    QString chatModeLabel() const;
    QString chatModeTooltip() const;
    QString agentInputHint() const;
    QString chatInputHint() const;
    QString agentSend() const;
    QString agentUndoChip() const;
    QString agentUndone(int count) const;
    /// The agent's undo left the note `title` as the person changed it (the same lines the agent
    /// changed) and kept its text from before the agent as the note `copyTitle` beside it.
    QString agentNoteKeptBeside(const QString& title, const QString& copyTitle) const;
    /// The label of that note's name: "<title> (<label> <date and time>)".
    QString agentUndoCopyLabel() const;
    QString agentStepsHeader(int count) const;
    QString agentViewTasks() const;
    QString agentOpenNotes() const;
    QString agentPomodoro() const;
    QString agentThinking() const;
    // An agent run's status lines and replies
    QString agentDecidingStep(int step) const;
    QString agentAnsweringStep(int step) const;
    QString agentAwaitingApproval(const QString& toolTitle) const;
    /// The start of the notice that a tool runs; the session recognises the notice by it.
    QString agentExecutingPrefix() const;
    QString agentExecuting(const QString& description) const;
    QString agentModelRequestFailed(const QString& error) const;
    QString agentTaskDone() const;
    QString agentStepLimitReached(int steps) const;
    // An agent step's outcome when the run, not the tool, decided it
    QString agentUnknownTool() const;
    QString agentNoSuchTool(const QString& name) const;
    QString agentBlockedInChatMode() const;
    QString agentBlockedForbidden() const;
    QString agentBlockedRepeated() const;
    QString agentBlockedTooMany() const;
    QString agentRejectedByYou() const;
    QString agentStepFailed() const;
    /// A call the stopped run did not run, and the reply of a stopped run.
    QString agentStepStopped() const;
    QString agentRunStopped() const;
    /// A second press of an undo whose changes were already taken back.
    QString agentAlreadyUndone() const;
    QString agentStepDone() const;
    QString agentInvalidArguments(const QString& reason) const;
    QString agentToolError(const QString& error) const;
    // The agent session's own notices
    QString agentSessionThinking() const;
    QString agentSessionAnswering() const;
    QString agentWaitingForYou(const QString& description) const;
    QString agentApprovedRunning() const;
    QString agentRejected() const;
    /// `count` actions undone, followed by one line per `notices` entry.
    QString agentUndoneMessage(int count, const QStringList& notices = {}) const;
    /// The undo actions that failed, one reason a line.
    QString agentNotUndone(const QStringList& reasons) const;
    QString approvalTitle() const;
    QString approvalTool() const;
    QString approvalArguments() const;
    QString approvalReject() const;
    QString approvalApprove() const;

    // ---------------------------------------------------------------------------------------
    // Voice control sheet: capture, execution, screen
    // (app_strings_voice_sheet.cpp)
    // ---------------------------------------------------------------------------------------
    // Capture
    QString voiceSystemListeningZh() const;
    QString voiceListeningForCommands() const;
    QString voiceNoSpeechDetected() const;
    QString voiceMicPermissionDenied() const;
    /// The system has no audio input device at all.
    QString voiceNoMicrophone() const;
    QString voiceStreamConnecting() const;
    QString voiceStreamConnectFailed(const QString& message) const;
    QString voicePcmStreamFailed() const;
    QString voiceStreamListeningHold() const;
    QString voiceStreamListening() const;
    QString voiceCloudRecording() const;
    QString voiceRecordingFailed() const;
    QString voicePartialHold(const QString& suffix) const;
    QString voicePartialListening(const QString& suffix) const;
    QString voiceFinalRecognized() const;
    QString voiceStreamError() const;
    QString voiceStreamDisconnected() const;
    /// The recognition connection dropped mid-utterance; what was heard is in the text field, not run.
    QString voiceStreamDroppedKeptText() const;
    QString voiceFinalizing() const;
    QString voiceNoClearSpeechStream() const;
    QString voiceStoppingRecording() const;
    QString voiceNoValidAudio() const;
    QString voiceTranscribing() const;
    QString voiceNoClearSpeechRetry() const;
    QString voiceNoClearSpeechTapMic() const;
    // Execution
    QString voiceUnderstanding() const;
    QString voiceCommandExecuted() const;
    QString voiceDone() const;
    QString voiceDoneTapToContinue() const;
    QString voiceExecuting() const;
    QString voiceThemeUpdated() const;
    QString voiceSwitchedDashboard() const;
    QString voiceSwitchedTodo() const;
    QString voiceSwitchedNotes() const;
    QString voiceQuickNotePrefix() const;
    QString voiceNoteCreated(const QString& title) const;
    QString voiceQuickTodoPrefix() const;
    QString voiceTodoCreated(const QString& title) const;
    QString voiceCalendarOpened() const;
    QString voiceConfirmDestructive() const;
    QString voiceConfirmed() const;
    QString voiceDeletionCancelled() const;
    QString voiceUndo() const;
    QString voiceActionUndone() const;
    QString voiceRefining() const;
    QString voiceRefineComplete() const;
    QString voiceNoValidSpeech() const;
    QString voiceSavedNotePrefix() const;
    QString voiceSavedToNote(const QString& title) const;
    QString voiceCopied() const;
    // Screen
    QString voiceAssistantTitle() const;
    QString voiceLangAuto() const;
    QString voiceLangZh() const;
    QString voiceLangEn() const;
    QString voiceSetupDefaultTitle() const;
    QString voiceSetupDefaultDetail() const;
    QString voiceSetupOptionApi() const;
    QString voiceSetupOptionApiDetail() const;
    QString voiceSetupOptionSystem() const;
    QString voiceSetupOptionSystemDetail() const;
    QString voiceConfigureEngine() const;
    QString voiceListeningDefault() const;
    QString voiceConfirmPrefix() const;
    QString voiceCancel() const;
    QString voiceConfirmDelete() const;
    QString voiceReplyTitle() const;
    QString voiceToolsBadge(int count) const;
    QString voiceCopyReply() const;
    QString voiceSaveAsNote() const;
    QString voiceRefinedLabel() const;
    QString voiceCopy() const;
    QString voiceSaveNote() const;
    QString voiceRun() const;
    QString voiceHintListening() const;
    QString voiceHintIdle() const;
    QString voiceRefineText() const;
    QString voiceExecute() const;
    QString voiceEngineSettings() const;

    // ---------------------------------------------------------------------------------------
    // AI bottom sheet: frame, composing, turns, model choice
    // (app_strings_ai_sheet.cpp)
    // ---------------------------------------------------------------------------------------
    QString aiSheetTitle() const;
    QString aiChatHistory() const;
    /// The name a screen reader gives the list of a conversation's messages.
    QString aiConversationMessages() const;
    QString aiNewChat() const;
    QString aiImagePrompt() const;
    QString aiDocumentPrompt() const;
    QString aiContextPrompt() const;
    QString aiReasoningStatus() const;
    QString aiAnalyzingStatus() const;
    QString aiAddAttachments() const;
    QString aiChooseImage() const;
    QString aiChooseDocument() const;
    QString aiAttachNoteContext() const;
    QString aiAttachTodayTodos() const;
    QString aiModeAgent() const;
    QString aiModeAgentTooltip() const;
    QString aiModeChat() const;
    QString aiModeChatTooltip() const;
    QString aiOrganize() const;
    QString aiOrganizeTooltip() const;
    QString aiHintOrganize() const;
    QString aiHintAgent() const;
    QString aiHintChat() const;
    QString aiModelAuto() const;
    QString aiActiveNote() const;
    QString aiTodayTodos() const;
    QString aiSend() const;
    QString aiStop() const;
    QString aiRemove() const;
    QString aiSelectModel() const;
    QString aiSettingsShort() const;
    QString aiAutoRecommended() const;
    QString aiReasonerTitle() const;
    QString aiReasonerSubtitle() const;
    QString aiModelSaveFailed(const QString& error) const;
    QString aiThinking() const;
    // A turn that failed; each notice is followed by the error's own text
    /// The failed request alone; the caller adds the line saying what to check.
    QString aiRequestFailed(const QString& error) const;
    /// The failed request and the advice to check the API key or the network.
    QString aiRequestFailedCheckKey(const QString& error) const;
    QString aiCannotSendRequest(const QString& error) const;
    QString aiAgentStartFailed(const QString& error) const;
    QString aiAgentRunFailed(const QString& error) const;
    // Conversation view and history list
    QString aiEmptyConversation() const;
    /// The three suggestions of an empty conversation, in order.
    QStringList aiSuggestions() const;
    QString aiStopGenerating() const;
    QString aiViewPicture() const;
    QString aiPictureMissing() const;
    QString aiClosePicture() const;
    QString aiNoChatHistory() const;
    /// "3 条消息" / "3 messages".
    QString aiMessageCount(int count) const;
    QString aiDeleteChat() const;

    // ---------------------------------------------------------------------------------------
    // Chat history panel and floating copilot
    // (app_strings_ai_panels.cpp)
    // ---------------------------------------------------------------------------------------
    QString historyJustNow() const;
    /// "5分钟前" / "5m ago"; hours and days alike.
    QString historyMinutesAgo(int minutes) const;
    QString historyHoursAgo(int hours) const;
    QString historyDaysAgo(int days) const;
    /// "3 条消息" / "3 msgs".
    QString historyMessageCount(int count) const;
    /// "2 个会话" / "2 sessions".
    QString historySessionCount(int count) const;
    QString historyMore() const;
    QString historyRename() const;
    QString historyDelete() const;
    QString historyRenameTitle() const;
    QString historyRenameHint() const;
    QString historyDeleteTitle() const;
    QString historyDeleteMessage() const;
    QString copilotInputHint() const;

    // ---------------------------------------------------------------------------------------
    // Plugin store: install and uninstall, the Installed tab, the plugin window
    // (app_strings_store.cpp)
    // ---------------------------------------------------------------------------------------
    QString storeDownloading(const QString& name) const;
    QString storeEnabledInWorkspace(const QString& name) const;
    /// A package whose archive was damaged or held entries leading outside its folder.
    QString storePackageRefused() const;
    QString storeUninstallTitle(const QString& name) const;
    QString storeUninstallEntryMessage() const;
    QString storeUninstall() const;
    QString storeEntryUninstalled(const QString& name) const;
    QString storeManagePlugins() const;
    QString storeManageSubtitle() const;
    QString storeInstalledCount(int n) const;
    QString storeFilterAll(int n) const;
    QString storeFilterCore(int n) const;
    QString storeFilterExtensions(int n) const;
    QString storeNoMatchingPlugins() const;
    QString storeCoreBadge() const;
    QString storeExtensionBadge() const;
    QString storeActive() const;
    QString storeDisabled() const;
    /// The name of a slot ("主工作区" / "Workspace").
    QString storeSlotLabel(KalmoSlot slot) const;
    QString storeManageAndSettings() const;
    QString storeCoreComponent() const;
    QString storeExtensionPlugin() const;
    QString storeRunStatus() const;
    QString storeCoreCannotBeDisabled() const;
    QString storeActiveInWorkspace() const;
    QString storeDisabledAndHidden() const;
    QString storeSlotAssignment() const;
    QString storeSlotAssignmentHint() const;
    QString storeSettings() const;
    QString storeInfoAndSecurity() const;
    QString storeNativeComponentInfo() const;
    QString storeMemory() const;
    QString storeLocalFirstVerified() const;
    QString storeUninstallExtension() const;
    QString storeUninstallPluginMessage() const;
    QString storeConfirmUninstall() const;
    QString storePluginUninstalled(const QString& name) const;

    // ---------------------------------------------------------------------------------------
    // Extension hub: frame, browsing, entry details, themes (app_strings_storefront.cpp)
    // ---------------------------------------------------------------------------------------
    /// "功能扩展中心 (Extension Hub)" in both languages.
    QString storeEntryTooltip() const;
    QString storeHubTitle() const;
    /// The label of hub tab `index` (0 Discover … 4 Installed).
    QString storeTabLabel(int index) const;
    QString storeCategoryLabel(StoreCategory category) const;
    QString storeSandboxTitle() const;
    QString storeSandboxText() const;
    QString storeSyncStore() const;
    QString storeSearchHint() const;
    QString storeNoPluginsFound() const;
    QString storeAdded() const;
    QString storeAdd() const;
    /// "by " + author + " · v" + version.
    QString storeByLine(const QString& author, const QString& version) const;
    /// rating + " (" + reviews + ") · " + downloads + " 次安装" / " installs".
    QString storeRatingLine(double rating, int reviews, const QString& downloads) const;
    QString storeRemove() const;
    QString storeAddToWorkspace() const;
    QString storeAboutPlugin() const;
    QString storeKeyHighlights() const;
    QString storePrivacyAudit() const;
    QString storeLicense() const;
    QString storeFeaturedBadge() const;
    QString storeBannerTitle() const;
    QString storeBannerText() const;
    QString storeEnableFree() const;
    QString storeDetails() const;
    QString storeThemeGallery() const;
    QString storeThemeGalleryHint() const;
    /// Title and text of the theme card for "light", "dark" or "matrix".
    QString storeThemeTitle(const QString& theme) const;
    QString storeThemeText(const QString& theme) const;
    QString storeThemeActive() const;
    QString storeThemeApply() const;

private:
    /// Picks one of two UTF-8 literals.
    QString pick(const char* zh, const char* en) const { return QString::fromUtf8(m_isZh ? zh : en); }

    bool m_isZh = false;
};

} // namespace kv
