#pragma once
// Release versions: "1.2.3", an optional leading "v", an optional "-pre.release" that sorts
// before the release itself. Numeric parts compare as numbers, so 0.42.10 comes after 0.42.4.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

struct Version {
    std::vector<unsigned long long> numbers;  // 1 to 4 parts
    std::vector<std::string> prerelease;      // the identifiers after "-"

    static std::optional<Version> parse(std::string_view text);
    std::string text() const;  // without the "v"
};

// <0, 0 or >0 like strcmp; missing numeric parts count as 0.
int compare(const Version& a, const Version& b);

// True only when candidate parses and is strictly newer than current.
bool is_newer(std::string_view candidate, std::string_view current);

}  // namespace qf
