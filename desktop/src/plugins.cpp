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

class UpdaterPlugin final : public NamedPlugin {
public:
    explicit UpdaterPlugin(qf::UpdaterSettings settings) : NamedPlugin("updater"), settings_(std::move(settings)) {}
    const qf::UpdaterSettings& settings() const { return settings_; }

private:
    qf::UpdaterSettings settings_;
};

}  // namespace

std::unique_ptr<qf::Plugin> make_updater_plugin(const qf::UpdaterSettings& settings) {
    return std::make_unique<UpdaterPlugin>(settings);
}
std::unique_ptr<qf::Plugin> make_process_plugin() { return std::make_unique<NamedPlugin>("process"); }
// dialog, fs, opener and shell: src/plugins/.
std::unique_ptr<qf::Plugin> make_global_shortcut_plugin() {
    return std::make_unique<NamedPlugin>("global-shortcut");
}

}  // namespace quillora
