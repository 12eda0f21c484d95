/*
 * Names and numbers keyboard shortcuts and tells new key presses from auto-repeat. A shortcut's
 * identifier is a hash of its to_string() text, so changing that text changes the identifiers. The
 * repeat filter keeps the last press and release, and needs events in the order they arrive.
 */
#include "framework/shortcut.hpp"

namespace qf {

namespace {

std::uint32_t fnv1a(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

}  // namespace

// to_string() reads modifiers_ and key_, so both must stay declared before id_.
Shortcut::Shortcut(std::uint32_t modifiers, std::string key)
    : modifiers_(modifiers), key_(std::move(key)), id_(fnv1a(to_string())) {}

std::string Shortcut::to_string() const {
    std::string out;
    if (modifiers_ & kControl) out += "Ctrl+";
    if (modifiers_ & kShift) out += "Shift+";
    if (modifiers_ & kAlt) out += "Alt+";
    if (modifiers_ & kSuper) out += "Super+";
    return out + key_;
}

// After a press at 100, a release and a press both at 600 count as a repeat, while a release at
// 600 and a press at 601 count as new.
bool KeyRepeatFilter::press(std::uint32_t time) {
    // Unsigned differences keep working across the server clock's wrap-around.
    const bool repeat = (down_ && std::uint32_t(time - last_press_) <= window_) ||
                        (!down_ && released_ && time == last_release_);
    down_ = true;
    last_press_ = time;
    return !repeat;
}

void KeyRepeatFilter::release(std::uint32_t time) {
    down_ = false;
    released_ = true;
    last_release_ = time;
}

}  // namespace qf
