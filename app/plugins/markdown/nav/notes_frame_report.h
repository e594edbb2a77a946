#pragma once

namespace kv {

class MarkdownNavTreeView;
class ProviderContainer;

/// Frame reports of the notes channel for the start-up benchmarks, each written once to the
/// standard error right after the frame it names:
/// - KALMO_VESSA_REPORT_NOTES_TREE set: "kalmo_vessa: notes tree drawn", the first frame of `tree`
///   that shows the stored notes;
/// - KALMO_VESSA_OPEN_NOTE=<path inside the notes folder>: once the tree is drawn, the note's row is
///   tapped as a click taps it, and "kalmo_vessa: note text drawn <ms>" follows the first frame that
///   shows the note's text, <ms> being the time from the tap to that frame ("kalmo_vessa: note not
///   found" when the tree has no such row).
void reportNotesFrames(MarkdownNavTreeView* tree, ProviderContainer& container);

} // namespace kv
