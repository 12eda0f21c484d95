/*
 * Passes each call straight to the shell command handler and returns its answer.
 */
#include "src/commands.hpp"

#include "src/shell_commands/shell_commands.hpp"

namespace quillora {

bool invoke_handler(qf::App& app, qf::Invocation& call) { return handle_shell_command(app, call); }

}  // namespace quillora
