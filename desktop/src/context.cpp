/*
 * Assembles the context in one pass: configuration, package data, icon, permissions, then assets.
 * A failed check throws, so the caller never receives a partly filled context.
 */
#include "src/context.hpp"

#include "src/capability.hpp"
#include "src/config.hpp"

#include <stdexcept>

namespace quillora {

qf::GeneratedContext generate_context() {
    qf::GeneratedContext ctx;
    ctx.config = make_config();
    // Reads ctx.config.version, so the configuration must be set first.
    ctx.package = {kProductName, ctx.config.version};

    std::span<const std::uint8_t> icon(quillora_icon_rgba,
                                       std::size_t(quillora_icon_rgba_end - quillora_icon_rgba));
    // 32 x 32 pixels at four bytes each make 4096 bytes.
    if (icon.size() != 32 * 32 * 4) throw std::runtime_error("the default icon is not 32 x 32 RGBA");
    ctx.default_icon = {32, 32, icon};

    auto entries = qf::generated::asset_entries();
    auto blob = qf::generated::asset_blob();
    // Subtracting avoids the overflow that offset + size could have: in a 100-byte blob, offset 90
    // leaves 10 bytes, so size 11 throws.
    for (const auto& e : entries)
        if (e.offset > blob.size() || e.size > blob.size() - e.offset)
            throw std::runtime_error("the asset index points outside the asset blob");
    ctx.permissions = resolve_capability();
    ctx.assets = qf::AssetTable(entries, blob, qf::generated::script_digests());
    if (!ctx.assets.find(qf::AssetTable::kEntryPage))
        throw std::runtime_error("the asset table has no entry page");
    return ctx;
}

}  // namespace quillora
