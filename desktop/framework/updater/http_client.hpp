#pragma once
// HTTPS requests for the updater (libcurl): certificates always verified, https only for the
// first address and every redirect, time-outs on connecting and on a stalled transfer.

#include "framework/status.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qf::update {

struct HttpOptions {
    std::string ca_file;              // extra trust anchors instead of the system's (test builds)
    long connect_timeout_seconds = 15;
    long total_timeout_seconds = 0;   // 0: none (downloads rely on the stall limit)
    long stall_seconds = 30;          // a transfer below 1 byte/s for this long fails
    std::string user_agent;
    const std::atomic<bool>* cancel = nullptr;  // set: the transfer stops at its next progress call
};

// Once per process, on the main thread, before any request.
void http_global_init();

// GET url and answer its body when the status is 2xx; a body over max_bytes fails.
Result<std::string> http_get(const std::string& url, std::size_t max_bytes, const HttpOptions& options);

struct DownloadSink {
    // Once, before the first piece: the announced length, when the answer has one.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    // Each piece as it arrives; an error stops the transfer and becomes its result.
    std::function<Status(std::string_view piece)> piece;
};

Status http_download(const std::string& url, const HttpOptions& options, const DownloadSink& sink);

}  // namespace qf::update
