#pragma once

#include "plugins/markdown/widgets/kalmo_markdown_view.h"

namespace kv {

/// The markdown view's inputs for text a model wrote: selectable, and no remote picture is
/// fetched (a reply could otherwise make the view send the person's data to a server).
inline KalmoMarkdownView::Params aiAnswerParams(const QString& content, const AppStrings& strings) {
    KalmoMarkdownView::Params params;
    params.content = content;
    params.selectable = true;
    params.strings = strings;
    params.remotePictures = false;
    return params;
}

} // namespace kv
