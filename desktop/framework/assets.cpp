/*
 * Answers page requests from Brotli-compressed files held in memory. serve cleans the target,
 * resolve picks an index entry with fallbacks, decode unpacks it from the blob, and the entry's
 * key decides the content type. The table only borrows the index and blob through spans, so both
 * must outlive it, as must the entry pointers it returns.
 */
#include "framework/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace qf {

namespace {

struct TypeByExtension {
    std::string_view ext;
    std::string_view type;
};

// Text types carry the charset: without it WebKit reads Chinese text as Latin-1.
constexpr std::array kTypes{
    TypeByExtension{".html", "text/html; charset=utf-8"},
    TypeByExtension{".htm", "text/html; charset=utf-8"},
    TypeByExtension{".js", "text/javascript; charset=utf-8"},
    TypeByExtension{".mjs", "text/javascript; charset=utf-8"},
    TypeByExtension{".css", "text/css; charset=utf-8"},
    TypeByExtension{".json", "application/json"},
    TypeByExtension{".map", "application/json"},
    TypeByExtension{".webmanifest", "application/manifest+json"},
    TypeByExtension{".txt", "text/plain; charset=utf-8"},
    TypeByExtension{".xml", "application/xml"},
    TypeByExtension{".svg", "image/svg+xml"},
    TypeByExtension{".png", "image/png"},
    TypeByExtension{".jpg", "image/jpeg"},
    TypeByExtension{".jpeg", "image/jpeg"},
    TypeByExtension{".gif", "image/gif"},
    TypeByExtension{".webp", "image/webp"},
    TypeByExtension{".avif", "image/avif"},
    TypeByExtension{".ico", "image/x-icon"},
    TypeByExtension{".woff", "font/woff"},
    TypeByExtension{".woff2", "font/woff2"},
    TypeByExtension{".ttf", "font/ttf"},
    TypeByExtension{".otf", "font/otf"},
    TypeByExtension{".wasm", "application/wasm"},
    TypeByExtension{".mp3", "audio/mpeg"},
    TypeByExtension{".wav", "audio/wav"},
    TypeByExtension{".ogg", "audio/ogg"},
    TypeByExtension{".mp4", "video/mp4"},
    TypeByExtension{".webm", "video/webm"},
};

// Ignores case for ASCII letters only and does not depend on the locale.
bool iends_with(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    auto tail = s.substr(s.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

// Returns -1 for a non-digit, which tells the caller to keep the percent sign as it is.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

AssetResponse server_error(std::string_view what) {
    return {500, "text/plain; charset=utf-8", std::string(what), {}};
}

}  // namespace

// Looks only at the last path segment, so a dot in a folder name has no effect. Each extension
// includes its dot, so at most one table row matches and row order does not matter.
std::string_view content_type_for(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const auto& t : kTypes)
        if (iends_with(name, t.ext)) return t.type;
    return "application/octet-stream";
}

std::string normalize_request_path(std::string_view target) {
    // Cut before decoding, so an escaped question mark stays in the name: "/a%3Fb?x" becomes
    // "/a?b".
    auto cut = target.find_first_of("?#");
    if (cut != std::string_view::npos) target = target.substr(0, cut);
    std::string out;
    out.reserve(target.size() + 1);
    for (std::size_t i = 0; i < target.size(); ++i) {
        char c = target[i];
        // Needs two characters after the sign; a short or invalid escape is copied literally.
        // "%2F" gives 2 * 16 + 15 = 47, a slash. Decoding happens once, so "%2541" becomes "%41".
        if (c == '%' && i + 2 < target.size()) {
            int hi = hex_value(target[i + 1]);
            int lo = hex_value(target[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(c);
    }
    if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
    return out;
}

AssetTable::AssetTable(std::span<const AssetEntry> entries, std::span<const std::uint8_t> blob,
                       std::vector<std::string> script_digests)
    : entries_(entries), blob_(blob), script_digests_(std::move(script_digests)) {}

const AssetEntry* AssetTable::find(std::string_view key) const {
    // Binary search, which misses existing keys if the entries are not sorted. It stops at the
    // first key not below the wanted one, so equality still has to be tested.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    if (it == entries_.end() || it->key != key) return nullptr;
    return &*it;
}

const AssetEntry* AssetTable::resolve(std::string_view path) const {
    if (auto* e = find(path)) return e;
    std::string probe(path);
    // "/docs" tries "/docs.html" and then "/docs/index.html"; "/docs/" goes straight to the
    // latter.
    if (!probe.empty() && probe.back() != '/') {
        if (auto* e = find(probe + ".html")) return e;
        probe.push_back('/');
    }
    if (auto* e = find(probe + "index.html")) return e;
    // An unknown path gets the entry page, so serve answers 404 only when that page is missing
    // too.
    return find(kEntryPage);
}

bool AssetTable::decode(const AssetEntry& entry, std::string& out) const {
    // Subtracts instead of adding offset and size, which could overflow; the first test keeps the
    // subtraction from wrapping. In a blob of 100 bytes, offset 90 with size 20 fails because 20 >
    // 10.
    if (entry.offset > blob_.size() || entry.size > blob_.size() - entry.offset) return false;
    out.resize(entry.raw_size);
    // Holds the output capacity going in and the number of bytes written coming out.
    std::size_t decoded = entry.raw_size;
    auto rc = BrotliDecoderDecompress(entry.size, blob_.data() + entry.offset, &decoded,
                                      reinterpret_cast<std::uint8_t*>(out.data()));
    // Output shorter than raw_size counts as damage too, and out is emptied so no partial file is
    // left in it.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.raw_size) {
        out.clear();
        return false;
    }
    return true;
}

AssetResponse AssetTable::serve(std::string_view target) const {
    auto path = normalize_request_path(target);
    const AssetEntry* entry = resolve(path);
    if (!entry) return {404, "text/plain; charset=utf-8", "not found", {}};
    AssetResponse r;
    if (!decode(*entry, r.body)) return server_error("damaged asset " + std::string(entry->key));
    // Taken from the entry, not the request: "/docs" answered by "/docs.html" is sent as HTML.
    r.content_type = std::string(content_type_for(entry->key));
    r.served_key = std::string(entry->key);
    return r;
}

}  // namespace qf
