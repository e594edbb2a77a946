#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "platform/provider_container.h"

namespace kv {

/// The workspace folder chosen outside the application: root of the notes tree and base folder
/// of the encrypted files. Fixed for the life of the process.
class WorkspaceNotifier : public StateNotifier<std::optional<QString>> {
    Q_OBJECT
public:
    explicit WorkspaceNotifier(std::optional<QString> initialPath = std::nullopt)
        : StateNotifier(std::move(initialPath)) {}
};

inline const Provider<WorkspaceNotifier> workspaceProvider{
    "workspaceProvider", [](Ref&) { return std::make_unique<WorkspaceNotifier>(); }};

/// Where the program's file dialogs open: the notes folder (the workspace folder, else
/// "KalmoNotes" in the documents folder), read each time a dialog opens.
std::function<QString()> fileDialogFolder(Ref& ref);

inline const QString kWorkspacePathKey = QStringLiteral("kalmo_vessa_workspace_path");

} // namespace kv
