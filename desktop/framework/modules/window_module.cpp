/*
 * Turns window commands from a page into backend calls on the main thread. handle() works in two
 * steps: on the calling thread it picks the command, checks its arguments and builds an Op holding
 * all it needs by value; then it posts a task that looks up the window, runs the Op and answers.
 * Bad arguments are therefore rejected before anything is queued, while backend errors come back
 * later through the copied responder.
 */
#include "framework/app.hpp"
#include "framework/modules/core_modules.hpp"

#include <cmath>
#include <functional>
#include <map>

namespace qf {

namespace {

using nlohmann::json;

json size_json(const Size& s) { return json{{"width", s.width}, {"height", s.height}}; }

// Reads {type: "Logical" | "Physical", width, height}; the framework's argument error otherwise.
Result<std::pair<bool, std::pair<double, double>>> read_size(const Invocation& call) {
    // Each check guards the next: the value must be an object before its members are looked up,
    // and a member must exist before its type is read.
    auto it = call.args.find("value");
    if (it == call.args.end() || !it->is_object()) return Status::error(argument_error(call, "value", "missing size"));
    const auto& v = *it;
    auto type = v.find("type");
    auto w = v.find("width");
    auto h = v.find("height");
    if (type == v.end() || !type->is_string() || (*type != "Logical" && *type != "Physical"))
        return Status::error(argument_error(call, "value", "type must be \"Logical\" or \"Physical\""));
    if (w == v.end() || h == v.end() || !w->is_number() || !h->is_number())
        return Status::error(argument_error(call, "value", "width and height must be numbers"));
    double width = w->get<double>(), height = h->get<double>();
    // isfinite is needed for NaN, which would pass all the range comparisons because each of them
    // is false for it.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > 100000 || height > 100000)
        return Status::error(argument_error(call, "value", "width and height must be between 1 and 100000"));
    // The first member is true for physical pixels, the second holds width and height as sent.
    return std::make_pair(*type == "Physical", std::make_pair(width, height));
}

Result<bool> read_flag(const Invocation& call) {
    auto it = call.args.find("value");
    // Only a JSON boolean counts; 0, 1 or "true" are refused.
    if (it == call.args.end() || !it->is_boolean()) return Status::error(argument_error(call, "value", "expected a boolean"));
    return it->get<bool>();
}

class WindowModule final : public Plugin {
public:
    std::string_view name() const override { return "window"; }

    bool handle(App& app, Invocation& call) override {
        using Op = std::function<Result<json>(Backend&, const std::string&)>;
        Op op;
        const auto& c = call.plugin_command;
        // These three builders wrap a Backend member function in the common Op shape, so the
        // command table below only names the function. An operation without a result answers null
        // on success.
        auto status_op = [](Status (Backend::*fn)(std::string_view)) {
            return Op([fn](Backend& b, const std::string& label) -> Result<json> {
                auto st = (b.*fn)(label);
                if (!st.ok()) return st;
                return json(nullptr);
            });
        };
        // Captures call by reference, which is fine because it runs inside handle(); the Op it
        // returns keeps just the function pointer and the flag, so it can outlive the call.
        auto flag_op = [&call](Status (Backend::*fn)(std::string_view, bool)) -> Result<Op> {
            auto flag = read_flag(call);
            if (!flag.ok()) return Status::error(flag.message());
            bool value = flag.value();
            return Op([fn, value](Backend& b, const std::string& label) -> Result<json> {
                auto st = (b.*fn)(label, value);
                if (!st.ok()) return st;
                return json(nullptr);
            });
        };
        auto size_op = [](Result<Size> (Backend::*fn)(std::string_view)) {
            return Op([fn](Backend& b, const std::string& label) -> Result<json> {
                auto r = (b.*fn)(label);
                if (!r.ok()) return Status::error(r.message());
                return size_json(r.value());
            });
        };

        if (c == "show") op = status_op(&Backend::show);
        else if (c == "hide") op = status_op(&Backend::hide);
        else if (c == "set_focus") op = status_op(&Backend::set_focus);
        else if (c == "unminimize") op = status_op(&Backend::unminimize);
        else if (c == "start_dragging") op = status_op(&Backend::start_dragging);
        else if (c == "inner_size") op = size_op(&Backend::inner_size);
        else if (c == "outer_size") op = size_op(&Backend::outer_size);
        else if (c == "is_visible") {
            op = [](Backend& b, const std::string& label) -> Result<json> {
                auto r = b.is_visible(label);
                if (!r.ok()) return Status::error(r.message());
                return json(r.value());
            };
        } else if (c == "scale_factor") {
            op = [](Backend& b, const std::string& label) -> Result<json> {
                auto r = b.scale_factor(label);
                if (!r.ok()) return Status::error(r.message());
                return json(r.value());
            };
        } else if (c == "set_always_on_top" || c == "set_decorations" || c == "set_resizable") {
            auto made = flag_op(c == "set_always_on_top" ? &Backend::set_always_on_top
                                : c == "set_decorations" ? &Backend::set_decorations
                                                         : &Backend::set_resizable);
            // A rejected call still returns true: it has been answered, and false would mean the
            // command wasn't taken.
            if (!made.ok()) return call.responder.reject(made.message()), true;
            op = made.value();
        } else if (c == "set_size") {
            auto size = read_size(call);
            if (!size.ok()) return call.responder.reject(size.message()), true;
            auto [physical, wh] = size.value();
            op = [physical, wh](Backend& b, const std::string& label) -> Result<json> {
                double w = wh.first, h = wh.second;
                // Backend::set_size is given logical pixels, so physical ones are divided by the
                // window's scale: 1500 by 900 at scale 1.5 becomes 1000 by 600. The scale is read
                // inside the Op, on the main thread, for the window that is being resized.
                if (physical) {
                    auto scale = b.scale_factor(label);
                    if (!scale.ok()) return Status::error(scale.message());
                    w /= scale.value();
                    h /= scale.value();
                }
                // Rounds to the nearest whole pixel, so 1001 physical at scale 1.5, or 667.33, is
                // set as 667.
                auto st = b.set_size(label, Size{int(std::lround(w)), int(std::lround(h))});
                if (!st.ok()) return st;
                return json(nullptr);
            };
        } else {
            return false;  // granted, but without a body here
        }

        // The target window; a page that names none means its own.
        std::string label = call.window;
        if (auto it = call.args.find("label"); it != call.args.end()) {
            // A label of the wrong type is an error and doesn't fall back to the calling window.
            if (!it->is_string()) return call.responder.reject(argument_error(call, "label", "expected a string")), true;
            label = it->get<std::string>();
        }
        // The task owns its label, op and responder, since call may be gone when it runs. If the
        // loop has stopped, the task is dropped, and the page still gets a rejection once the last
        // responder copy is destroyed.
        app.loop().post([&app, label, op = std::move(op), responder = call.responder] {
            // Looked up here and not before posting, so a window that went away while the task was
            // queued is reported as not found.
            if (!app.get_window(label)) return responder.reject("window not found: " + label);
            auto r = op(app.backend(), label);
            if (r.ok()) responder.resolve(r.value());
            else responder.reject(r.message());
        });
        return true;
    }
};

}  // namespace

std::unique_ptr<Plugin> make_window_module() { return std::make_unique<WindowModule>(); }

}  // namespace qf
