#pragma once

#include "plugins/markdown/widgets/kalmo_markdown_view.h"

namespace kv {

/// The markdown view's inputs for text a model wrote: selectable, and no remote picture is
/// fetched (a reply could otherwise make the view send the person's data to a server). Note
/// pictures come from `container`'s media service.
inline KalmoMarkdownView::Params aiAnswerParams(const QString& content, const AppStrings& strings,
                                                ProviderContainer* container) {
    KalmoMarkdownView::Params params;
    params.content = content;
    params.selectable = true;
    params.strings = strings;
    params.remotePictures = false;
    params.container = container;
    return params;
}

} // namespace kv
