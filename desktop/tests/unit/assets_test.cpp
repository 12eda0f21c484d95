// Serving the embedded table: the unit-test binary links the fixture build's table.

#include "framework/app.hpp"
#include "src/context.hpp"
#include "tests/fake_backend.hpp"
#include "tools/asset_pack.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Asks a qf::AssetTable for request paths and compares status, chosen key, content type and body
// with the fixture files on disk. fixture_file() reads the expected bytes; a file it cannot open
// reads as an empty string, so the body comparison reports it. linked_table() wraps the table
// built into the test binary, while the damage test packs the same folder again to have a copy it
// can spoil. The last test goes through the backend's host callback, which takes whole URLs
// instead of paths.
std::string fixture_file(const std::string& rel) {
    std::ifstream in(std::string(QUILLORA_FIXTURE_DIST) + rel, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

qf::AssetTable linked_table() {
    return qf::AssetTable(qf::generated::asset_entries(), qf::generated::asset_blob());
}

// served is the key of the file expected in answer to request, and type belongs to that file, not
// to the name that was asked for.
struct ServeCase {
    const char* request;
    const char* served;
    const char* type;
};

// Query and fragment are cut off and percent escapes decoded before the lookup. A path that is no
// key may still match with an ending added: /about finds /about.html and /guide finds
// /guide/index.html. Whatever is left, the bad escape %zz included, gets the entry page with
// status 200.
TEST(AssetServing, LookupFallbacksAndContentTypes) {
    const ServeCase cases[] = {
        {"/index.html", "/index.html", "text/html; charset=utf-8"},
        {"/", "/index.html", "text/html; charset=utf-8"},
        {"", "/index.html", "text/html; charset=utf-8"},
        {"/about", "/about.html", "text/html; charset=utf-8"},
        {"/guide", "/guide/index.html", "text/html; charset=utf-8"},
        {"/guide/", "/guide/index.html", "text/html; charset=utf-8"},
        {"/assets/index-B4tLw1cZ.css", "/assets/index-B4tLw1cZ.css", "text/css; charset=utf-8"},
        {"/assets/index-Fx7q2m9a.js", "/assets/index-Fx7q2m9a.js", "text/javascript; charset=utf-8"},
        {"/assets/index-Fx7q2m9a.js?v=3#top", "/assets/index-Fx7q2m9a.js", "text/javascript; charset=utf-8"},
        {"/index.html#/overlay/0", "/index.html", "text/html; charset=utf-8"},
        {"/index.html?from=tray", "/index.html", "text/html; charset=utf-8"},
        {"/notes/chapter%201.txt", "/notes/chapter 1.txt", "text/plain; charset=utf-8"},
        {"/favicon.svg", "/favicon.svg", "image/svg+xml"},
        {"/logo.png", "/logo.png", "image/png"},
        // A mistyped script gets the entry page, typed as what it is, so it fails as a script.
        {"/assets/index-XXXXXXXX.js", "/index.html", "text/html; charset=utf-8"},
        {"/no/such/page", "/index.html", "text/html; charset=utf-8"},
        {"/%zz", "/index.html", "text/html; charset=utf-8"},
    };
    auto table = linked_table();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto r = table.serve(c.request);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.served_key, c.served);
        EXPECT_EQ(r.content_type, c.type);
        // The expected bytes come from disk, so this also covers the decompression.
        EXPECT_EQ(r.body, fixture_file(c.served));
    }
}

TEST(AssetServing, DamagedEntriesAnswer500) {
    auto packed = qf::tools::pack_directory(QUILLORA_FIXTURE_DIST, 5);
    std::vector<qf::AssetEntry> entries;
    for (const auto& e : packed.entries) entries.push_back({e.key, e.offset, e.size, e.raw_size});
    auto idx = [&](std::string_view key) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].key == key) return i;
        // The largest size_t cannot be a valid index. The cast gives both returns the same type,
        // which the deduced return type requires.
        return std::size_t(-1);
    };
    const auto css = idx("/assets/index-B4tLw1cZ.css");
    const auto js = idx("/assets/index-Fx7q2m9a.js");
    const auto page = idx("/about.html");
    ASSERT_NE(css, std::size_t(-1));

    std::vector<std::uint8_t> blob = packed.blob;
    // XOR with a nonzero value changes every byte but not the length, so the range still lies
    // inside the blob and the decoder has to notice.
    for (std::size_t i = 0; i < entries[css].size; ++i) blob[entries[css].offset + i] ^= 0x5a;  // garbage
    entries[js].size /= 2;                        // truncated stream
    // The stream itself is whole here; the mismatch shows when the decoded length is compared with
    // raw_size.
    entries[page].raw_size += 1;                  // index disagrees with the data
    // The entry starts 2 bytes before the end and claims 64, so 62 lie outside. The key sorts
    // after the fixture's own, which keeps the entries in order.
    entries.push_back({"/zz-outside.js", blob.size() - 2, 64, 10});  // points past the blob

    qf::AssetTable table(entries, blob);
    // /about reaches its damaged entry through the added ending. A damaged file answers 500 and
    // does not fall back to the entry page as an unknown one does.
    for (const char* path : {"/assets/index-B4tLw1cZ.css", "/assets/index-Fx7q2m9a.js", "/about", "/zz-outside.js"}) {
        SCOPED_TRACE(path);
        auto r = table.serve(path);
        EXPECT_EQ(r.status, 500);
        EXPECT_TRUE(r.served_key.empty());
    }
    EXPECT_EQ(table.serve("/index.html").status, 200);  // the rest of the table still works
}

TEST(AssetServing, SchemeRequestsOnlyForTheApplicationHost) {
    auto state = std::make_shared<qf::test::FakeState>();
    qf::GeneratedContext ctx;
    ctx.assets = linked_table();
    auto built = qf::Builder().build(std::move(ctx), std::make_unique<qf::test::FakeBackend>(state));
    ASSERT_TRUE(built.ok()) << built.message();
    // The host is set once build() has returned, so requests can be made without running the app.
    auto* host = state->host;
    auto ok = host->on_scheme_request("quillora://localhost/assets/index-B4tLw1cZ.css?x=1");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.content_type, "text/css; charset=utf-8");
    EXPECT_EQ(host->on_scheme_request("quillora://localhost").status, 200);
    // The host has to match as a whole: this one merely begins with localhost and gets 404.
    EXPECT_EQ(host->on_scheme_request("quillora://localhost.evil.example/index.html").status, 404);
    EXPECT_EQ(host->on_scheme_request("quillora://other/index.html").status, 404);
}

}  // namespace
