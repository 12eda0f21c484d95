#pragma once
// The update feed: the endpoint's query, the envelope the service answers, and the trusted
// comment a package's signature must carry for the version it is offered as.

#include "framework/status.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qf::update {

inline constexpr const char* kTarget = "linux";
#if defined(__x86_64__)
inline constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr const char* kArch = "aarch64";
#elif defined(__i386__)
inline constexpr const char* kArch = "i686";
#elif defined(__arm__)
inline constexpr const char* kArch = "armv7";
#else
inline constexpr const char* kArch = "unknown";
#endif

// Largest package accepted from a feed.
inline constexpr std::uint64_t kMaxPackageSize = 512ull * 1024 * 1024;

struct Offer {
    std::string version;  // without "v"
    std::string body;
    std::string published_at;
    std::string url;
    std::uint64_t size = 0;
    std::string signature;  // Base64 of the signature file
};

// The endpoint with {{target}}, {{arch}} and {{current_version}} filled in, percent-encoded.
std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version);

// True for an absolute https address with a host.
bool is_https_url(std::string_view url);

// The feed's envelope: nothing when `data` is null, else the offer after its fields are checked.
Result<std::optional<Offer>> parse_feed(std::string_view body);

// "quillora-<version>-<target>-<arch>"
std::string package_file_name(std::string_view version, std::string_view target, std::string_view arch);

// The trusted comment must read "timestamp:<n>\tfile:<package file name>\tversion:<version>".
Status check_trusted_comment(std::string_view comment, std::string_view version, std::string_view target,
                             std::string_view arch);

}  // namespace qf::update
