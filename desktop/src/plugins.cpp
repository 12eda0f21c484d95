#include "src/plugins.hpp"

#include <string>

namespace quillora {

namespace {

class NamedPlugin : public qf::Plugin {
public:
    explicit NamedPlugin(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }

private:
    std::string name_;
};

}  // namespace

// updater, process, dialog, fs, opener and shell: src/plugins/.
std::unique_ptr<qf::Plugin> make_global_shortcut_plugin() {
    return std::make_unique<NamedPlugin>("global-shortcut");
}

}  // namespace quillora
