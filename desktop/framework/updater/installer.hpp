#pragma once
// Puts a downloaded program in place of the running one: the download goes to a temporary file
// beside the program file (same file system, so the final rename is atomic), and only a file
// that was verified is synced, made executable and renamed over the program's real path.

#include "framework/status.hpp"

#include <string>
#include <string_view>

namespace qf::update {

inline constexpr const char* kTempPrefix = ".quillora-update-";

// The real path of the running program, as it was when first asked (later it may be replaced).
Result<std::string> program_path();

// A temporary file in the folder of target; removed on destruction unless installed.
class PendingFile {
public:
    static Result<PendingFile> create_beside(const std::string& target);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    ~PendingFile();

    Status write(std::string_view bytes);
    Result<std::string> read_all() const;  // for signatures over the whole file
    // fsync, mode 0755, rename over target, fsync of the folder.
    Status install(const std::string& target);
    const std::string& path() const { return path_; }

private:
    PendingFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
};

// Removes temporary files that an earlier run left in the program's folder.
void remove_stale_downloads(const std::string& target);

}  // namespace qf::update
