#pragma once
// The file-system plugin: writes below the user's Documents, Downloads and Desktop folders and
// to files picked in the save dialog, never anywhere else.

#include "framework/plugin.hpp"
#include "framework/scope/fs_scope.hpp"

#include <memory>
#include <sys/types.h>
#include <string_view>

namespace quillora {

class FsPlugin final : public qf::Plugin {
public:
    std::string_view name() const override { return "fs"; }
    qf::Status initialize(qf::App& app) override;
    bool handle(qf::App& app, qf::Invocation& call) override;

    qf::FsScope& scope() { return *scope_; }

private:
    std::unique_ptr<qf::FsScope> scope_ = std::make_unique<qf::FsScope>();
};

// The user's folders as the desktop names them (XDG user directories).
qf::UserFolders user_folders();

// Writes bytes through a temporary file in the target's folder, fsync and rename, so a failed
// write leaves an existing file as it was. A symlink at the name is replaced, not followed.
qf::Status write_file_atomically(const qf::WriteTarget& target, std::string_view bytes);
// The same in the folder of path as it is now, symlinks followed (no scope involved).
qf::Status write_file_atomically(const std::string& path, std::string_view bytes);

// The process's file-creation mask, read once and never set.
mode_t process_umask();

}  // namespace quillora
