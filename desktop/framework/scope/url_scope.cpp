/*
 * Decides whether an address may be opened. Both check methods first run parse_address, which
 * validates the address and lower-cases its scheme, and then judge the rebuilt text: one against
 * glob patterns, the other against a fixed set of prefixes. On success they return that rebuilt
 * text, so callers should use the result and not their own input. Refusals quote the address,
 * shortened when it is long.
 */
#include "framework/scope/url_scope.hpp"

namespace qf {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return is_alpha(c) || is_digit(c) || c == '_'; }

// Error texts quote the address; a huge one is cut so the answer stays small.
std::string quoted(std::string_view address) {
    constexpr std::size_t kShown = 200;
    if (address.size() <= kShown) return std::string(address);
    return std::string(address.substr(0, kShown)) + "... (" + std::to_string(address.size()) + " bytes)";
}

std::string refusal(std::string_view address, const std::string& why) {
    return "not allowed to open " + quoted(address) + ": " + why;
}

// ASCII controls and white space, C1 controls and the Unicode spaces and line breaks that a
// handler might split on or a user would not see.
bool has_unsafe_character(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c <= 0x20 || c == 0x7f) return true;
        // UTF-8 is matched byte by byte: C2 80 to C2 9F are the C1 controls and C2 A0 is the
        // no-break space. The length tests here and below keep a sequence cut off at the end from
        // being read past.
        if (c == 0xc2 && i + 1 < s.size()) {
            auto d = static_cast<unsigned char>(s[i + 1]);
            if ((d >= 0x80 && d <= 0x9f) || d == 0xa0) return true;
        }
        if (c == 0xe2 && i + 2 < s.size()) {
            auto d = static_cast<unsigned char>(s[i + 1]), e = static_cast<unsigned char>(s[i + 2]);
            if (d == 0x80 && (e <= 0x8f || e == 0xa8 || e == 0xa9 || e == 0xaf)) return true;  // U+2000..200F, 2028, 2029, 202F
            if (d == 0x81 && (e == 0x9f || e == 0xa0)) return true;                            // U+205F, U+2060
        }
        if (c == 0xe3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            static_cast<unsigned char>(s[i + 2]) == 0x80)
            return true;  // U+3000
        if (c == 0xef && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xbb &&
            static_cast<unsigned char>(s[i + 2]) == 0xbf)
            return true;  // U+FEFF
    }
    return false;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest star takes one more character and matching resumes right
            // after it; earlier stars need no second try. With "a*c" and "abcc" the star first
            // takes "b", then "bc", and the final "c" matches.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The whole text has to be covered by the whole pattern, so "ab?" fails on "ab".
    return p == pattern.size();
}

Result<ParsedAddress> parse_address(std::string_view address) {
    if (address.empty()) return Status::error("the address is empty");
    if (address.size() > kMaxAddressBytes)
        return Status::error("the address is longer than " + std::to_string(kMaxAddressBytes) + " bytes");
    if (has_unsafe_character(address)) return Status::error("the address contains control or white-space characters");
    auto colon = address.find(':');
    // The scheme needs at least one character and has to begin with a letter, so ":x" and "1a:x"
    // both fail.
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(address[0]))
        return Status::error("the address has no scheme");
    ParsedAddress out;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = address[i];
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return Status::error("the address has no scheme");
        out.scheme.push_back((c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c);
    }
    out.rest = std::string(address.substr(colon + 1));
    if (out.rest.compare(0, 2, "//") == 0) {
        // The search starts behind the two slashes, and the authority ends at the first "/", "?"
        // or "#". From "//u:p@host:80/x" it takes "u:p@host:80", which the next steps reduce to
        // "host".
        auto end = out.rest.find_first_of("/?#", 2);
        std::string authority = out.rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        // User info may itself hold an "@", so the last one in the authority marks where the host
        // begins.
        if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
        // An IPv6 literal contains colons, so it is cut at its closing bracket and not at the
        // first colon. Without that bracket the host stays empty.
        if (!authority.empty() && authority.front() == '[') {
            auto close = authority.find(']');
            out.host = close == std::string::npos ? std::string() : authority.substr(0, close + 1);
        } else {
            out.host = authority.substr(0, authority.find(':'));
        }
    }
    if ((out.scheme == "http" || out.scheme == "https") && out.host.empty())
        return Status::error("the address has no host");
    return out;
}

Result<std::string> UrlScope::check(std::string_view address) const {
    auto parsed = parse_address(address);
    if (!parsed.ok()) return Status::error(refusal(address, parsed.message()));
    const auto text = parsed.value().text();
    // One matching pattern is enough, and a scope without patterns refuses every address.
    for (const auto& pattern : patterns_)
        if (glob_match(pattern, text)) return text;
    return Status::error(refusal(address, "the scheme is outside the scope"));
}

// Only the first character after the prefix must be a word character, since "\w+" can be satisfied
// by one. "tel:55" passes, "tel:5" is too short and "tel:+49" fails on the plus sign.
bool matches_shell_address_pattern(std::string_view text) {
    std::size_t start = 0;
    // No prefix is the start of another, so at most one matches, and a start of 0 means none did.
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
        if (text.substr(0, prefix.size()) == prefix) start = prefix.size();
    if (start == 0) return false;
    // "\w+" takes at least one word character and ".+" at least one more character of any
    // kind but a line break, up to the end.
    if (text.size() < start + 2 || !is_word(text[start])) return false;
    return text.find_first_of("\r\n", start + 1) == std::string_view::npos;
}

Result<std::string> ShellAddressCheck::check(std::string_view address) const {
    auto parsed = parse_address(address);
    if (!parsed.ok()) return Status::error(refusal(address, parsed.message()));
    // The pattern knows lower-case schemes only; testing the normalised text lets "MAILTO:ab" pass
    // as "mailto:ab".
    auto text = parsed.value().text();
    if (!matches_shell_address_pattern(text)) return Status::error(refusal(address, "it fails the address check"));
    return text;
}

}  // namespace qf
