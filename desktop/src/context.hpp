#pragma once
// Builds the generated context from the compiled configuration and the linked-in data.

#include "framework/context.hpp"

#include <functional>

namespace quillora {

// Throws when the linked-in data is unusable.
qf::GeneratedContext generate_context();

using ContextFactory = std::function<qf::GeneratedContext()>;

}  // namespace quillora

namespace qf::generated {
std::span<const AssetEntry> asset_entries();
std::span<const std::uint8_t> asset_blob();
std::vector<std::string> script_digests();
std::uint64_t asset_raw_total();
}  // namespace qf::generated

extern "C" const std::uint8_t quillora_icon_rgba[];
extern "C" const std::uint8_t quillora_icon_rgba_end[];
