#include "src/commands.hpp"

namespace quillora {

bool invoke_handler(qf::App&, qf::Invocation&) {
    // No shell command exists yet; the framework rejects the call as not found.
    return false;
}

}  // namespace quillora
