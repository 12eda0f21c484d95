/*
 * Parses version texts strictly and orders them. Version::parse splits a text into numbers and
 * pre-release identifiers and refuses it whole if any part is malformed. compare relies on those
 * checks, and is_newer joins the two for callers that hold plain text.
 */
#include "framework/updater/version.hpp"

#include <charconv>

namespace qf {

namespace {

bool all_digits(std::string_view s) {
    // Empty text is not a number, which is how parse refuses "1..2" and "1.".
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Gives at least one part, and keeps empty ones: "1." gives "1" and "".
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

int compare_identifier(std::string_view a, std::string_view b) {
    const bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
        // The longer number is the larger, so "9" sorts before "10", and identifiers too long for
        // an integer still compare correctly.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (na != nb) return na ? -1 : 1;  // numeric identifiers sort first
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    if (text.empty() || text.size() > 64) return std::nullopt;
    Version v;
    // Only the first dash separates: "1.0-rc-1.2" has the identifiers "rc-1" and "2".
    auto dash = text.find('-');
    std::string_view core = text.substr(0, dash);
    if (dash != std::string_view::npos) {
        for (auto id : split(text.substr(dash + 1), '.')) {
            if (id.empty()) return std::nullopt;
            for (char c : id)
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
                    return std::nullopt;
            // "0" and "0a" pass, "01" does not; compare_identifier needs this to compare by
            // length.
            if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
            v.prerelease.emplace_back(id);
        }
    }
    auto parts = split(core, '.');
    if (parts.size() > 4) return std::nullopt;
    for (auto part : parts) {
        if (!all_digits(part) || (part.size() > 1 && part[0] == '0')) return std::nullopt;
        unsigned long long n = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
        // A number above 64 bits is refused here, not wrapped round.
        if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
        v.numbers.push_back(n);
    }
    return v;
}

std::string Version::text() const {
    std::string out;
    for (std::size_t i = 0; i < numbers.size(); ++i) out += (i ? "." : "") + std::to_string(numbers[i]);
    for (std::size_t i = 0; i < prerelease.size(); ++i) out += (i ? "." : "-") + prerelease[i];
    return out;
}

int compare(const Version& a, const Version& b) {
    const std::size_t n = std::max(a.numbers.size(), b.numbers.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = i < a.numbers.size() ? a.numbers[i] : 0ULL;
        auto y = i < b.numbers.size() ? b.numbers[i] : 0ULL;
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal numbers, the side without a pre-release is newer: 1.2.0 comes after 1.2.0-rc.1.
    if (a.prerelease.empty() != b.prerelease.empty()) return a.prerelease.empty() ? 1 : -1;
    const std::size_t m = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < m; ++i)
        if (int c = compare_identifier(a.prerelease[i], b.prerelease[i])) return c;
    // When all shared identifiers are equal, the longer list is newer: "rc.1" comes before
    // "rc.1.1".
    if (a.prerelease.size() != b.prerelease.size()) return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
    return 0;
}

bool is_newer(std::string_view candidate, std::string_view current) {
    auto a = Version::parse(candidate);
    auto b = Version::parse(current);
    // Text that does not parse, on either side, gives false, and so do equal versions such as
    // "1.2" and "1.2.0".
    return a && b && compare(*a, *b) > 0;
}

}  // namespace qf
