#pragma once

#include <functional>

class QWidget;

namespace kv {

class BottomSheet;
class ProviderContainer;

/// The chat history of the AI sheet, stacked over it: the sessions as they are when it opens (it
/// does not follow later changes), newest first, the active one marked. A row makes its session
/// active, its delete button deletes it at once, the header's button runs `startNewChat`; every
/// action closes the list.
BottomSheet* showAiHistoryList(ProviderContainer& container, QWidget* anchor, std::function<void()> startNewChat);

} // namespace kv
