// The generator: every file of a tree comes back byte for byte under its key.

#include "framework/assets.hpp"
#include "tools/asset_pack.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Packs small folders with qf::tools::pack_directory and checks the result against the files on
// disk. TempDir supplies the folder: it creates a directory, write() fills it and the destructor
// removes it. The round trip copies the packed entries into a qf::AssetTable and decodes each file
// through it, so the packer and the reader are tested together. The other tests pin the digest
// format and the refusal of unusable folders.
class TempDir {
public:
    TempDir() {
        // The process id separates test binaries running side by side, the counter separates
        // several folders within one process.
        path_ = fs::temp_directory_path() / ("qf-pack-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    void write(const std::string& rel, const std::string& content) const {
        // An ofstream does not create missing folders. The unnamed stream below closes at the end
        // of its statement, so the file is complete when write() returns.
        fs::create_directories((path_ / rel).parent_path());
        std::ofstream(path_ / rel, std::ios::binary) << content;
    }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

TEST(AssetPack, RoundTripOverATree) {
    TempDir dir;
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "第" + std::to_string(i) + "章 ";
    std::string binary;
    // 7919 is odd, so the low byte takes all 256 values before it repeats (0, 239, 222, ...), zero
    // bytes and line breaks included.
    for (int i = 0; i < 5000; ++i) binary.push_back(char((i * 7919) & 0xff));
    dir.write("index.html", "<!doctype html><title>t</title><div id=app></div>");
    dir.write("assets/index-abcdefgh.js", "export const a = 1;\n" + big);
    dir.write("assets/vendor-12345678.js", "export default 2;");
    dir.write("assets/index-abcdefgh.css", "body{color:red}");
    dir.write("img/bg login.jpg", binary);
    // An empty file still gets an entry, which makes six in all, and has to decode to an empty
    // string.
    dir.write("empty.txt", "");

    auto table = qf::tools::pack_directory(dir.path());
    ASSERT_EQ(table.entries.size(), 6u);
    EXPECT_TRUE(std::is_sorted(table.entries.begin(), table.entries.end(),
                               [](const auto& a, const auto& b) { return a.key < b.key; }));
    EXPECT_LT(table.blob.size(), table.raw_total / 4);  // Chinese text compresses well at quality 11

    std::vector<qf::AssetEntry> entries;
    for (const auto& e : table.entries) entries.push_back({e.key, e.offset, e.size, e.raw_size});
    qf::AssetTable view(entries, table.blob, table.script_digests);
    for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        // A key is a slash plus the path below the packed root, with forward slashes on every
        // platform.
        const auto key = "/" + fs::relative(it->path(), dir.path()).generic_string();
        SCOPED_TRACE(key);
        const auto* entry = view.find(key);
        ASSERT_NE(entry, nullptr);
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream raw;
        raw << in.rdbuf();
        std::string decoded;
        ASSERT_TRUE(view.decode(*entry, decoded));
        EXPECT_EQ(decoded, raw.str());
    }

    ASSERT_EQ(table.script_digests.size(), 2u);  // one per .js file, none for CSS or HTML
    // The digests follow the sorted keys, so index-abcdefgh.js comes first and vendor-12345678.js
    // second. The hash is taken over the file's own text, not its compressed form.
    EXPECT_EQ(table.script_digests[1], qf::tools::sha256_source("export default 2;"));

    const auto index = qf::tools::index_source(table);
    // The space stays as it is in the generated key; nothing is percent-encoded.
    EXPECT_NE(index.find("\"/img/bg login.jpg\"sv"), std::string::npos);
    EXPECT_NE(index.find(table.script_digests[0]), std::string::npos);
}

TEST(AssetPack, DigestIsBase64Sha256) {
    // This is the published SHA-256 test value for "abc", in base64 and with the quotes that a
    // Content-Security-Policy hash source needs.
    EXPECT_EQ(qf::tools::sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(AssetPack, RefusesAFolderWithoutEntryPage) {
    TempDir dir;
    dir.write("assets/a.js", "1");
    EXPECT_THROW(qf::tools::pack_directory(dir.path()), std::runtime_error);
    EXPECT_THROW(qf::tools::pack_directory(dir.path() / "missing"), std::runtime_error);
}

}  // namespace
