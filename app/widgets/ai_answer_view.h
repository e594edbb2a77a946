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
    // Answers arrive in pieces and run long: shown in pieces, a new piece costs only itself.
    params.inPieces = true;
    return params;
}

/// Keeps the live answer's view when its turn ends (hidden, held by `holder`), so that the row of
/// the stored answer shows it instead of rendering the whole text again. A view kept before and
/// not taken is dropped.
inline void keepLiveAnswer(QPointer<KalmoMarkdownView>& kept, KalmoMarkdownView* live, QWidget* holder) {
    if (kept && kept != live) kept->deleteLater();
    kept = live;
    if (!live) return;
    live->hide();
    live->setParent(holder);
}

/// The kept live answer's view for an answer that reads `content` (the live text, or it with more
/// after it: what arrived since the last frame, a note that it was stopped), moved into `parent`;
/// null when there is none for this text.
inline KalmoMarkdownView* takeKeptAnswer(QPointer<KalmoMarkdownView>& kept, const QString& content,
                                         QWidget* parent) {
    if (!kept || kept->params().content.isEmpty() || !content.startsWith(kept->params().content))
        return nullptr;
    KalmoMarkdownView* view = kept;
    kept = nullptr;
    view->setParent(parent);
    if (view->params().content != content) {
        KalmoMarkdownView::Params params = view->params();
        params.content = content;
        view->setParams(std::move(params));
    }
    view->show();
    return view;
}

} // namespace kv
