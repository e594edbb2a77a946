#pragma once

#include "core/built_in_plugin.h"

namespace kv {

/// The scratchpad: quick notes whose lines become tasks with one click.
class OmniNotePlugin : public BuiltInPlugin {
public:
    OmniNotePlugin();
    QWidget* build(ProviderContainer& container, QWidget* parent) const override;
};

} // namespace kv
