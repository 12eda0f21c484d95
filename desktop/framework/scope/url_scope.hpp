#pragma once
// Which addresses the opener and the shell plugin may hand to the system's default handler.

#include "framework/status.hpp"

#include <regex>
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

// Fails on control or white-space characters, a missing or malformed scheme, and on http(s)
// addresses without a host.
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

// One regular expression that the whole normalised address must match.
class UrlRegexCheck {
public:
    explicit UrlRegexCheck(const std::string& pattern);
    Result<std::string> check(std::string_view address) const;

private:
    std::regex re_;
};

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace qf
