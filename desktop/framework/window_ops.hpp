#pragma once
// Value types of the window, dialog, launch and bridge-reply operations of a backend.

#include "framework/status.hpp"

#include <functional>
#include <string>
#include <vector>

namespace qf {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The minimum a window keeps while it is asked for `requested`: a request below the configured
// minimum lowers it just enough; one at or above brings the configured minimum back.
inline Size min_size_for_request(Size configured, Size requested) {
    return {requested.width < configured.width ? requested.width : configured.width,
            requested.height < configured.height ? requested.height : configured.height};
}

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct FileDialogOptions {
    bool save = false;
    std::string title;
    std::string default_path;  // a file name, or a path whose folder the dialog opens in
    std::vector<FileFilter> filters;
    bool multiple = false;   // open only
    bool directory = false;  // open only
};

// Picked paths; empty when the author cancelled.
using FileDialogCallback = std::function<void(Result<std::vector<std::string>>)>;
using StatusCallback = std::function<void(Status)>;

// Answers one bridge call on the main thread: ok with the JSON text of the value, or not ok with
// the JSON text of the error.
using IpcReply = std::function<void(bool ok, const std::string& json)>;

}  // namespace qf
