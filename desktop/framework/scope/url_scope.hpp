#pragma once
// Which addresses the opener and the shell plugin may hand to the system's default handler.

#include "framework/status.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qf {

// An address taken apart: the scheme lower-cased, the rest as given.
struct ParsedAddress {
    std::string scheme;
    std::string rest;   // everything after "<scheme>:"
    std::string host;   // for "//authority" forms, without user info and port
    std::string text() const { return scheme + ":" + rest; }
};

// Longer addresses are refused: no handler needs them, and every check stays cheap.
inline constexpr std::size_t kMaxAddressBytes = 32 * 1024;

// Fails on control or white-space characters, a missing or malformed scheme, on http(s)
// addresses without a host and on addresses longer than kMaxAddressBytes.
Result<ParsedAddress> parse_address(std::string_view address);

// Glob patterns such as "https://*" ("*" matches any run of characters, "?" one).
class UrlScope {
public:
    UrlScope() = default;
    explicit UrlScope(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {}
    // The normalised address when it is allowed.
    Result<std::string> check(std::string_view address) const;

private:
    std::vector<std::string> patterns_;
};

// The shell plugin's default address check: the whole normalised address must match
// kShellAddressPattern. Matched by hand, in one pass: a backtracking engine recurses per
// character and runs out of stack on a long link.
inline constexpr std::string_view kShellAddressPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

class ShellAddressCheck {
public:
    Result<std::string> check(std::string_view address) const;
};

// Whether text as a whole matches kShellAddressPattern.
bool matches_shell_address_pattern(std::string_view text);

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace qf
