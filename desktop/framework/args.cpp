/*
 * Reads a signed 64-bit integer from a command's JSON arguments, or returns an error naming the
 * command, the key and what was found instead. The value is never converted from another JSON
 * type.
 */
#include "framework/args.hpp"

#include <limits>
#include <string>

namespace qf {

namespace {

// Only scalars are written out: a nested value could be arbitrarily large or deep.
std::string describe(const nlohmann::json& v) {
    // Escapes non-ASCII characters and replaces invalid UTF-8, so describing a bad value cannot
    // itself throw over its encoding.
    const auto text = [&v] { return v.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace); };
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return "boolean `" + text() + "`";
        case nlohmann::json::value_t::string: return "string " + text();
        case nlohmann::json::value_t::number_float: return "floating point `" + text() + "`";
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        case nlohmann::json::value_t::binary: return "bytes";
        default: return text();
    }
}

Status argument_error(const Invocation& call, std::string_view key, const std::string& reason) {
    return Status::error("invalid args `" + std::string(key) + "` for command `" + call.command +
                         "`: " + reason);
}

}  // namespace

Result<std::int64_t> arg_i64(const Invocation& call, std::string_view key) {
    if (!call.args.is_object()) return argument_error(call, key, "command arguments must be an object");
    auto it = call.args.find(key);
    if (it == call.args.end()) return argument_error(call, key, "missing required key " + std::string(key));
    const auto& v = *it;
    // Must come before is_number_integer, which is also true for unsigned values.
    // 9223372036854775807 passes; 9223372036854775808 is refused here instead of turning negative.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return argument_error(call, key, "invalid value: integer `" + std::to_string(u) + "`, expected i64");
        return std::int64_t(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    // 42.0 ends here as "invalid type: floating point `42.0`, expected i64".
    return argument_error(call, key, "invalid type: " + describe(v) + ", expected i64");
}

}  // namespace qf
