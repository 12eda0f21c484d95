#pragma once
// Typed reading of a command's JSON arguments. A failure is the framework's argument error,
// which rejects the call before the command body runs.

#include "framework/ipc.hpp"
#include "framework/status.hpp"

#include <cstdint>
#include <string_view>

namespace qf {

// The key must hold a JSON integer within the signed 64-bit range; strings, floats (also 42.0),
// booleans and null are refused, as is a missing key.
Result<std::int64_t> arg_i64(const Invocation& call, std::string_view key);

}  // namespace qf
