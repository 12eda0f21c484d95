// Times answers from the linked asset table and reports its size against the raw web build.

#include "framework/assets.hpp"
#include "src/context.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main() {
    qf::AssetTable table(qf::generated::asset_entries(), qf::generated::asset_blob());
    const qf::AssetEntry* largest = nullptr;
    // The largest script by unpacked size is the one timed; on a tie the first stays.
    for (const auto& e : table.entries())
        if (e.key.ends_with(".js") && (!largest || e.raw_size > largest->raw_size)) largest = &e;
    if (!largest) {
        std::fprintf(stderr, "no script in the table\n");
        return 1;
    }
    const std::string path(largest->key);
    std::vector<double> us;
    // An odd number of runs leaves one middle sample, so no averaging is needed.
    for (int i = 0; i < 201; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = table.serve(path);
        auto t1 = std::chrono::steady_clock::now();
        // Any other status would time a different path, so the run fails without printing a
        // figure.
        if (r.status != 200) return 1;
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    // Puts just the median in place: 201 / 2 is index 100, with 100 samples on either side. A slow
    // first run therefore hardly moves the result.
    std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
    std::printf("asset_serve_us %.1f %s %llu\n", us[us.size() / 2], path.c_str(),
                static_cast<unsigned long long>(largest->raw_size));
    std::printf("asset_table_bytes %zu\n", table.blob_size());
    std::printf("asset_raw_bytes %llu\n", static_cast<unsigned long long>(qf::generated::asset_raw_total()));
    return 0;
}
