/*
 * Runs one blocking curl transfer per call and hands the body to a string or to the caller's sink.
 * http_get and http_download fill a Transfer for their mode and pass it to perform, which sets up
 * the handle and waits for curl. Meanwhile on_write and on_progress run on the calling thread,
 * reach that Transfer through curl's user pointer, and record in its failure why they stopped the
 * transfer.
 */
#include "framework/updater/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace qf::update {

namespace {

// State of one call, kept on its stack. Either body or sink is set: on_write appends to body when
// it is not null and otherwise needs sink. max_bytes counts only with body.
struct Transfer {
    const HttpOptions* options = nullptr;
    const DownloadSink* sink = nullptr;
    std::string* body = nullptr;
    std::size_t max_bytes = 0;
    bool started = false;
    Status failure;
    CURL* curl = nullptr;
};

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    long code = 0;
    // The status is checked before a piece is used, so the page sent with a 404 ends the transfer
    // as "HTTP 404" and never reaches the body or the sink.
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code >= 300) {
        t->failure = Status::error("HTTP " + std::to_string(code));
        return CURL_WRITEFUNC_ERROR;
    }
    if (t->body) {
        // The limit itself is allowed: with max_bytes 10 and 8 bytes held, a piece of 2 fits and a
        // piece of 3 fails.
        if (t->body->size() + n > t->max_bytes) {
            t->failure = Status::error("the answer is too large");
            return CURL_WRITEFUNC_ERROR;
        }
        t->body->append(data, n);
        return n;
    }
    if (!t->started) {
        t->started = true;
        // curl leaves the length at -1 when the server announced none; the sink then gets nullopt,
        // not 0.
        curl_off_t length = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (t->sink->started)
            t->sink->started(length >= 0 ? std::optional<std::uint64_t>(std::uint64_t(length)) : std::nullopt);
    }
    if (auto st = t->sink->piece(std::string_view(data, n)); !st.ok()) {
        t->failure = st;
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // A result other than 0 makes curl abort. curl also calls this while no data arrives, so a
    // stalled transfer can be cancelled.
    if (t->options->cancel && t->options->cancel->load()) {
        t->failure = Status::error("cancelled");
        return 1;
    }
    return 0;
}

Status perform(const std::string& url, const HttpOptions& options, Transfer& t) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return Status::error("cannot start a request");
    CURL* c = curl.get();
    t.curl = c;
    t.options = &options;
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
    if (options.total_timeout_seconds > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, options.total_timeout_seconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
    if (!options.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
    // The package is checked byte for byte; no transfer encoding is asked for.
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // curl calls on_progress only with NOPROGRESS off; without this line cancel would have no
    // effect.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    CURLcode rc = curl_easy_perform(c);
    // This comes before rc, because for a stop made by a callback curl knows only that it was
    // aborted, not the reason.
    if (!t.failure.ok()) return t.failure;
    if (rc != CURLE_OK) return Status::error(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code >= 300) return Status::error("HTTP " + std::to_string(code));
    // An empty 2xx answer never calls on_write, so started is called here with length 0.
    if (t.sink && !t.started && t.sink->started) t.sink->started(std::uint64_t(0));
    return {};
}

}  // namespace

void http_global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<std::string> http_get(const std::string& url, std::size_t max_bytes, const HttpOptions& options) {
    http_global_init();
    std::string body;
    Transfer t;
    t.body = &body;
    t.max_bytes = max_bytes;
    if (auto st = perform(url, options, t); !st.ok()) return st;
    return body;
}

// A failure can come after some pieces have reached the sink, so the caller must drop what it
// stored unless the result is ok.
Status http_download(const std::string& url, const HttpOptions& options, const DownloadSink& sink) {
    http_global_init();
    Transfer t;
    t.sink = &sink;
    return perform(url, options, t);
}

}  // namespace qf::update
