#pragma once
// A plugin brings commands under "plugin:<name>|..." and, optionally, a page start script.

#include "framework/ipc.hpp"
#include "framework/status.hpp"

#include <string>
#include <string_view>

namespace qf {

class App;

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Called once while the application is built, in registration order.
    virtual Status initialize(App&) { return {}; }
    // Injected into every application page after the bridge, in registration order.
    virtual std::string init_script() const { return {}; }
    // A command that passed the permission check; true when taken (and answered, now or later).
    virtual bool handle(App&, Invocation&) { return false; }
    // The application is ending (main thread, windows still there): stop long work now, since
    // the workers are joined before the process ends.
    virtual void on_exit(App&) {}
};

}  // namespace qf
