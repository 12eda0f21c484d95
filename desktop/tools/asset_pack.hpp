#pragma once
// Turns a web build folder into the asset table: one blob of Brotli streams plus a sorted index.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qf::tools {

struct PackedEntry {
    std::string key;  // "/" + relative path with "/" separators
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t raw_size = 0;
};

struct PackedTable {
    std::vector<PackedEntry> entries;  // sorted by key
    std::vector<std::uint8_t> blob;
    std::vector<std::string> script_digests;  // "'sha256-<base64>'" for every .js file, by key
    std::uint64_t raw_total = 0;
};

// Throws std::runtime_error when the folder is missing, empty of an index.html or unreadable.
PackedTable pack_directory(const std::filesystem::path& root, int quality = 11);

std::string sha256_source(const std::string& bytes);

// The C++ index and the assembler file that links the blob in with .incbin.
std::string index_source(const PackedTable& table);
std::string blob_assembly(const std::filesystem::path& blob_path);

}  // namespace qf::tools
