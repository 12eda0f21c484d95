/*
 * Fills in the update request address, turns the feed's answer into an offer and checks a
 * signature's comment against the expected package. parse_feed has three outcomes: an error, an
 * empty optional when there is no update, and an Offer whose required fields are all present.
 * package_file_name fixes the name that check_trusted_comment then looks for, so a change to it
 * also changes which signatures are accepted. No state is kept between calls.
 */
#include "framework/updater/feed.hpp"

#include "framework/updater/version.hpp"

#include <nlohmann/json.hpp>

namespace qf::update {

namespace {

// Leaves only the unreserved URL characters as they are and works on bytes, so "1.0+b 2" becomes
// "1.0%2Bb%202".
std::string percent_encode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

void replace_all(std::string& s, std::string_view what, const std::string& with) {
    // The search resumes behind the inserted text, so a replacement that contains the placeholder
    // is not expanded again and the loop ends.
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

bool all_digits(std::string_view s) {
    // Without this an empty string would pass, and a comment with no timestamp digits would be
    // accepted.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version) {
    std::string out(endpoint);
    // Encoded values contain no braces, slashes or question marks, so they can neither form a
    // later placeholder nor alter the structure of the address.
    replace_all(out, "{{target}}", percent_encode(target));
    replace_all(out, "{{arch}}", percent_encode(arch));
    replace_all(out, "{{current_version}}", percent_encode(current_version));
    return out;
}

bool is_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (char(std::tolower(static_cast<unsigned char>(url[i]))) != scheme[i]) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f || c == '\\') return false;
    auto host = url.substr(scheme.size());
    // Only the first character after the scheme is examined, which rejects forms with nothing
    // before the path, query, fragment or "@".
    return !host.empty() && host.front() != '/' && host.front() != '?' && host.front() != '#' && host.front() != '@';
}

Result<std::optional<Offer>> parse_feed(std::string_view body) {
    using nlohmann::json;
    // Exceptions are turned off for this call; malformed input yields a discarded value, tested
    // next.
    auto j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Status::error("the update feed is not JSON");
    auto code = j.find("code");
    // A feed without a code is accepted. If there is one it must be the integer 200; the string
    // "200" counts as an error.
    if (code != j.end() && !(code->is_number_integer() && code->get<long long>() == 200)) {
        auto message = j.find("message");
        return Status::error(message != j.end() && message->is_string() && !message->get<std::string>().empty()
                                 ? message->get<std::string>()
                                 : std::string("the update feed answered an error"));
    }
    auto data = j.find("data");
    // Missing or null data means that no update is offered, which is a success and not an error.
    if (data == j.end() || data->is_null()) return std::optional<Offer>();
    if (!data->is_object()) return Status::error("the update feed's data is not an object");
    // A value that is not a string fails in either mode. A missing or null one fails only when
    // required and otherwise leaves out untouched; an empty string also fails when required.
    auto text = [&](const json& o, const char* key, std::string& out, bool required) -> bool {
        auto v = o.find(key);
        if (v == o.end() || v->is_null()) return !required;
        if (!v->is_string()) return false;
        out = v->get<std::string>();
        return !required || !out.empty();
    };
    Offer offer;
    if (!text(*data, "version", offer.version, true)) return Status::error("the update feed has no version");
    auto parsed = Version::parse(offer.version);
    if (!parsed) return Status::error("the update feed's version is malformed: " + offer.version);
    offer.version = parsed->text();
    if (!text(*data, "body", offer.body, false) || !text(*data, "published_at", offer.published_at, false))
        return Status::error("the update feed's body or date is not text");
    auto package = data->find("package");
    if (package == data->end() || !package->is_object()) return Status::error("the update feed has no package");
    if (!text(*package, "url", offer.url, true)) return Status::error("the update feed's package has no address");
    if (!is_https_url(offer.url)) return Status::error("the package address is not https");
    auto size = package->find("size");
    // The unsigned test rejects negative and fractional sizes before the conversion, which would
    // otherwise change them silently.
    if (size == package->end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0)
        return Status::error("the update feed's package has no size");
    offer.size = size->get<std::uint64_t>();
    if (offer.size > kMaxPackageSize) return Status::error("the package is too large");
    if (!text(*package, "signature", offer.signature, true))
        return Status::error("the update feed's package has no signature");
    return std::optional<Offer>(std::move(offer));
}

std::string package_file_name(std::string_view version, std::string_view target, std::string_view arch) {
    return "quillora-" + std::string(version) + "-" + std::string(target) + "-" + std::string(arch);
}

Status check_trusted_comment(std::string_view comment, std::string_view version, std::string_view target,
                             std::string_view arch) {
    constexpr std::string_view stamp = "timestamp:";
    // For version 1.2.0, target linux and arch x86_64 the comment must read "timestamp:", digits,
    // a tab, "file:quillora-1.2.0-linux-x86_64", a tab and "version:1.2.0".
    const std::string rest = "\tfile:" + package_file_name(version, target, arch) + "\tversion:" + std::string(version);
    // The length test comes before the subtractions, which would wrap around on a comment shorter
    // than the two fixed parts. What remains between those parts must be digits, so no extra field
    // fits in.
    if (comment.substr(0, stamp.size()) != stamp || comment.size() < stamp.size() + rest.size() ||
        comment.substr(comment.size() - rest.size()) != rest ||
        !all_digits(comment.substr(stamp.size(), comment.size() - stamp.size() - rest.size())))
        return Status::error("the signature is for another file or version");
    return {};
}

}  // namespace qf::update
