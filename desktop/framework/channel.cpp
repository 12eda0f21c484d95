#include "framework/channel.hpp"

#include "framework/app.hpp"
#include "framework/modules/core_modules.hpp"

namespace qf {

Result<Channel> Channel::from_args(App& app, const Invocation& call, const char* key) {
    auto it = call.args.find(key);
    // Ids are the page's own counter; anything else is not a channel it made.
    if (it == call.args.end() || !it->is_number_integer() || it->get<std::int64_t>() < 1 ||
        it->get<std::int64_t>() > (std::int64_t(1) << 53))
        return Status::error(argument_error(call, key, "expected a channel id"));
    return Channel(app, call.window, it->get<std::int64_t>());
}

std::string channel_script(std::int64_t id, const nlohmann::json& value) {
    // ASCII-only JSON is a valid JavaScript literal, U+2028 and friends included.
    const auto text = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    return "(function(){var b=window." + std::string(kBridgeName) + ";if(b&&b.deliver)b.deliver(" +
           std::to_string(id) + "," + text + ");})();";
}

void Channel::send(const nlohmann::json& value) const {
    if (auto window = app_->get_window(window_)) (void)window->eval(channel_script(id_, value));
}

}  // namespace qf
