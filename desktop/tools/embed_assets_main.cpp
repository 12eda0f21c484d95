// qf-embed-assets <web build folder> <output folder>: writes assets.bin, assets_index.cpp and
// assets_blob.S; files whose content did not change are left alone so nothing rebuilds needlessly.

#include "tools/asset_pack.hpp"

#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Compares whole contents in binary, so a single differing byte or a length change triggers a
// rewrite, while a match returns before the file and its timestamp are touched.
void write_if_changed(const fs::path& path, const std::string& content) {
    {
        std::ifstream in(path, std::ios::binary);
        // A missing file fails to open and falls through to the write, which covers the first run.
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == content) return;
        }
    }
    auto tmp = path;
    tmp += ".tmp";
    {
        // This scope closes the stream before the rename, since Windows refuses to rename a file
        // that is still open.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), std::streamsize(content.size()));
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qf-embed-assets <web build folder> <output folder>\n";
        return 2;
    }
    try {
        fs::path out_dir = argv[2];
        fs::create_directories(out_dir);
        // Packing throws before any output is written, so a bad build folder leaves earlier
        // results as they were.
        auto table = qf::tools::pack_directory(argv[1]);
        // Absolute because the path ends up in .incbin, which the assembler would otherwise
        // resolve from its own working directory.
        auto blob_path = fs::absolute(out_dir / "assets.bin");
        write_if_changed(blob_path, std::string(table.blob.begin(), table.blob.end()));
        write_if_changed(out_dir / "assets_index.cpp", qf::tools::index_source(table));
        write_if_changed(out_dir / "assets_blob.S", qf::tools::blob_assembly(blob_path));
        std::cout << "qf-embed-assets: " << table.entries.size() << " files, " << table.raw_total
                  << " bytes -> " << table.blob.size() << " bytes\n";
    } catch (const std::exception& e) {
        std::cerr << "qf-embed-assets: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
