/*
 * Finds an update and installs it in two separate commands, both working off the main loop. check
 * fetches the feed and keeps a newer offer under a number, the rid; download_and_install sends
 * that number back, so the page never supplies the address, size or signature itself. The package
 * then goes through a pending file, a running hash, the signature check and the trusted comment
 * check before it replaces the program. The commands share the offers under mutex_, the
 * one-install flag busy_ and the cancel_ flag.
 */
#include "src/plugins/updater_plugin.hpp"

#include "framework/app.hpp"
#include "framework/channel.hpp"
#include "framework/log.hpp"
#include "framework/modules/core_modules.hpp"
#include "framework/updater/feed.hpp"
#include "framework/updater/http_client.hpp"
#include "framework/updater/installer.hpp"
#include "framework/updater/minisign.hpp"
#include "framework/updater/version.hpp"
#include "src/plugins.hpp"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <map>
#include <mutex>

namespace quillora {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// 1 << 20 is 1,048,576 bytes, the limit given to http_get for the feed; the package is bounded by
// the offer's own size instead.
constexpr std::size_t kMaxFeedBytes = 1 << 20;
// Progress is reported in pieces of at least this much, or this often, not per network read.
constexpr std::uint64_t kProgressBytes = 256 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

// What the page reads: the Chinese sentence alone; the technical cause goes to the log.
std::string failure(const std::string& what, const std::string& detail) {
    // Without a detail the colon is left out, so the log line does not end in an empty cause.
    qf::log::warn("updater", detail.empty() ? what : what + ": " + detail);
    return what;
}

// Builds the message shape sent on the channel, such as event "Progress" with data chunkLength
// 262144; without data the page gets an empty object, not null.
json event(const char* name, json data = json::object()) { return json{{"event", name}, {"data", std::move(data)}}; }

// Worker tasks capture this, so the plugin must outlive them. settings_, hooks_ and version_ are
// read there without a lock and must not change once commands are accepted.
class UpdaterPlugin final : public qf::Plugin {
public:
    UpdaterPlugin(qf::UpdaterSettings settings, UpdaterTestHooks hooks)
        : settings_(std::move(settings)), hooks_(std::move(hooks)) {}

    std::string_view name() const override { return "updater"; }

    qf::Status initialize(qf::App& app) override {
        version_ = app.context().package.version;
        qf::update::http_global_init();
        (void)qf::update::program_path();  // taken now: once replaced, /proc/self/exe reads "(deleted)"
        return {};
    }

    // http_options gives this flag to each request, so setting it reaches transfers already
    // running. It is not cleared again.
    void on_exit(qf::App&) override { cancel_->store(true); }

    bool handle(qf::App& app, qf::Invocation& call) override {
        const auto& c = call.plugin_command;
        if (c == "check") {
            // The responder is copied because the task can run after handle has returned and call
            // is gone.
            app.workers().spawn([this, &app, responder = call.responder] { check(app, responder); });
            return true;
        }
        if (c == "download_and_install") return start_install(app, call), true;
        return false;
    }

private:
    qf::update::HttpOptions http_options() const {
        qf::update::HttpOptions o;
        o.ca_file = hooks_.ca_file;
        o.user_agent = "Quillora/" + version_;
        o.cancel = cancel_.get();
        return o;
    }

    // A key from the hooks takes precedence over the configured one. Both check and install come
    // through here, so an unreadable key is reported before an update is offered.
    qf::Result<qf::minisign::PublicKey> key() const {
        auto key = qf::minisign::decode_public_key(hooks_.pubkey.empty() ? settings_.pubkey : hooks_.pubkey);
        if (!key) return qf::Status::error(failure("更新公钥无效，无法校验更新", key.message()));
        return key;
    }

    void check(qf::App& app, const qf::Responder& responder) {
        (void)app;
        if (!settings_.active) return responder.reject("更新功能未启用");
        if (auto k = key(); !k) return responder.reject(k.message());
        const std::string endpoint = !hooks_.endpoint.empty() ? hooks_.endpoint
                                     : settings_.endpoints.empty() ? std::string() : settings_.endpoints.front();
        const auto url = qf::update::fill_endpoint(endpoint, qf::update::kTarget, qf::update::kArch, version_);
        // The filled-in address is tested, not the template, since that is what gets requested.
        if (!qf::update::is_https_url(url)) return responder.reject(failure("更新地址不是 HTTPS", url));
        // A running install has its own unfinished file beside the program, so the cleanup is
        // skipped while busy_ is set.
        if (!busy_.load())
            if (auto program = qf::update::program_path()) qf::update::remove_stale_downloads(program.value());

        auto options = http_options();
        // The 30-second limit is set for the feed alone; install uses the options without it, as a
        // large package may take longer.
        options.total_timeout_seconds = 30;
        auto body = qf::update::http_get(url, kMaxFeedBytes, options);
        if (!body) return responder.reject(failure("无法获取更新信息", body.message()));
        auto feed = qf::update::parse_feed(body.value());
        if (!feed) return responder.reject(failure("更新信息无效", feed.message()));
        // No offer in the feed and an offer that is not newer give the page the same answer, null.
        if (!feed.value() || !qf::is_newer(feed.value()->version, version_)) return responder.resolve(nullptr);

        const auto& offer = *feed.value();
        std::int64_t rid;
        {
            std::lock_guard lock(mutex_);
            // Entries are not erased after use, so the page can retry a failed install with the
            // same rid. A later check adds a new number and leaves earlier ones valid.
            rid = next_rid_++;
            offers_[rid] = offer;
        }
        responder.resolve(json{{"rid", rid},
                               {"version", offer.version},
                               {"currentVersion", version_},
                               {"date", offer.published_at.empty() ? json() : json(offer.published_at)},
                               {"body", offer.body}});
    }

    // Arguments, channel and rid are checked before busy_ is claimed, so a rejected call cannot
    // leave the flag set and block later installs.
    void start_install(qf::App& app, qf::Invocation& call) {
        auto rid = call.args.find("rid");
        if (rid == call.args.end() || !rid->is_number_integer())
            return call.responder.reject(qf::argument_error(call, "rid", "expected an integer"));
        auto channel = qf::Channel::from_args(app, call, "onEvent");
        if (!channel) return call.responder.reject(channel.message());
        qf::update::Offer offer;
        {
            std::lock_guard lock(mutex_);
            auto it = offers_.find(rid->get<std::int64_t>());
            if (it == offers_.end()) return call.responder.reject("没有可安装的更新，请重新检查更新");
            offer = it->second;
        }
        // exchange tests and sets in one step: of two calls arriving together, one sees false and
        // goes on, the other sees true and is rejected.
        if (busy_.exchange(true)) return call.responder.reject("已有更新正在下载安装，请稍候");
        app.workers().spawn([this, offer = std::move(offer), channel = channel.value(), responder = call.responder] {
            auto st = install(offer, channel);
            // Cleared before the answer, so a page that retries as soon as it hears of a failure
            // is not told an install is still running.
            busy_.store(false);
            if (st.ok()) responder.resolve(nullptr);
            else responder.reject(st.message());
        });
    }

    // Key, signature, program path and pending file come first, so a problem with one of them
    // shows before anything is downloaded.
    qf::Status install(const qf::update::Offer& offer, const qf::Channel& channel) {
        auto k = key();
        if (!k) return qf::Status::error(k.message());
        auto sig = qf::minisign::decode_signature(offer.signature);
        if (!sig) return qf::Status::error(failure("更新包的签名无法读取", sig.message()));
        auto program = qf::update::program_path();
        if (!program) return qf::Status::error(failure("找不到程序文件", program.message()));
        auto pending = qf::update::PendingFile::create_beside(program.value());
        if (!pending) return qf::Status::error(failure("无法在程序所在的文件夹写入更新", pending.message()));
        auto& file = pending.value();

        qf::minisign::Prehash hash;
        // received is the running total checked against the offer; unreported is the part not yet
        // sent as progress.
        std::uint64_t received = 0, unreported = 0;
        auto last_report = Clock::now();
        auto report = [&] {
            if (unreported == 0) return;
            channel.send(event("Progress", {{"chunkLength", unreported}}));
            unreported = 0;
            last_report = Clock::now();
        };
        qf::update::DownloadSink sink;
        sink.started = [&](std::optional<std::uint64_t> length) {
            channel.send(event("Started", {{"contentLength", length ? json(*length) : json()}}));
        };
        bool oversize = false;
        sink.piece = [&](std::string_view piece) -> qf::Status {
            // Tested before the write: with 900 of 1000 bytes received, a piece of 200 would make
            // 1100, so none of it reaches the file.
            if (received + piece.size() > offer.size) {
                oversize = true;
                return qf::Status::error("the body outgrew the announced size");
            }
            if (auto st = file.write(piece); !st.ok()) return st;
            // Hashed only after a successful write, so the hash covers the same bytes in the same
            // order as the file.
            hash.update(piece);
            received += piece.size();
            unreported += piece.size();
            // With pieces of 16 KiB the sixteenth reaches 262,144 bytes and triggers a report,
            // unless 50 ms have passed sooner.
            if (unreported >= kProgressBytes || Clock::now() - last_report >= kProgressInterval) report();
            return {};
        };
        // The callbacks refer to locals of this function, so they may run only while this call
        // lasts.
        auto st = qf::update::http_download(offer.url, http_options(), sink);
        // Sends what is left below both thresholds, so the reported chunks add up to received.
        report();
        // A package larger than announced is its own sentence, not a failed download.
        if (oversize) return qf::Status::error(failure("更新包比预告的大", st.message()));
        if (!st.ok()) return qf::Status::error(failure("下载更新失败", st.message()));
        // Catches a transfer that ended without an error but brought too few bytes.
        if (received != offer.size)
            return qf::Status::error(failure("更新包不完整",
                                             std::to_string(received) + "/" + std::to_string(offer.size) + " 字节"));

        std::string whole;
        // This algorithm signs the file's bytes rather than their hash, so verify needs the whole
        // package in memory; otherwise whole stays empty.
        if (sig.value().algorithm == qf::minisign::Algorithm::Ed25519) {
            auto bytes = file.read_all();
            if (!bytes) return qf::Status::error(failure("无法读取下载的更新包", bytes.message()));
            whole = std::move(bytes.value());
        }
        if (auto v = qf::minisign::verify(k.value(), sig.value(), hash.finish(), whole); !v.ok())
            return qf::Status::error(failure("更新包签名校验失败", v.message()));
        // A valid signature proves who signed, not what: a correctly signed package of another
        // version or architecture would pass verify, so the comment must also match this offer.
        if (auto v = qf::update::check_trusted_comment(sig.value().trusted_comment, offer.version, qf::update::kTarget,
                                                       qf::update::kArch);
            !v.ok())
            return qf::Status::error(failure("更新包与所提供的版本不符", v.message()));
        if (auto v = file.install(program.value()); !v.ok())
            return qf::Status::error(failure("安装更新失败", v.message()));
        qf::log::info("updater", "installed " + offer.version);
        channel.send(event("Finished"));
        return {};
    }

    qf::UpdaterSettings settings_;
    UpdaterTestHooks hooks_;
    std::string version_;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> busy_{false};
    // Guards offers_ and next_rid_, since checks on several workers can add offers while
    // start_install looks one up.
    std::mutex mutex_;
    std::map<std::int64_t, qf::update::Offer> offers_;
    std::int64_t next_rid_ = 1;
};

}  // namespace

std::unique_ptr<qf::Plugin> make_updater_plugin(const qf::UpdaterSettings& settings, const UpdaterTestHooks& hooks) {
    return std::make_unique<UpdaterPlugin>(settings, hooks);
}

}  // namespace quillora
