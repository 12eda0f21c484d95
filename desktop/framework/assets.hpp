#pragma once
// The embedded web build: Brotli-compressed files in one read-only blob plus a sorted index.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

struct AssetEntry {
    std::string_view key;  // "/" + path inside the web build
    std::uint64_t offset;  // into the blob
    std::uint64_t size;    // compressed size
    std::uint64_t raw_size;
};

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::string served_key;  // which entry answered (empty on errors)
};

std::string_view content_type_for(std::string_view path);

// Percent-decodes a request path and strips query and fragment. "" becomes "/".
std::string normalize_request_path(std::string_view target);

class AssetTable {
public:
    AssetTable() = default;
    // entries must be sorted by key (the generator writes them that way).
    AssetTable(std::span<const AssetEntry> entries, std::span<const std::uint8_t> blob,
               std::vector<std::string> script_digests = {});

    const AssetEntry* find(std::string_view key) const;
    // Exact key, then key + ".html", then the folder's index.html, then the entry page.
    const AssetEntry* resolve(std::string_view path) const;
    // The whole request handling: path cleanup, fallbacks, decoding, content type.
    AssetResponse serve(std::string_view target) const;

    // Decompressed bytes of one entry; false when the entry is damaged.
    bool decode(const AssetEntry& entry, std::string& out) const;

    std::span<const AssetEntry> entries() const { return entries_; }
    std::size_t blob_size() const { return blob_.size(); }
    const std::vector<std::string>& script_digests() const { return script_digests_; }

    static constexpr std::string_view kEntryPage = "/index.html";

private:
    std::span<const AssetEntry> entries_;
    std::span<const std::uint8_t> blob_;
    std::vector<std::string> script_digests_;
};

}  // namespace qf
