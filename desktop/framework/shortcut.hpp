#pragma once
// A system-wide keyboard shortcut: modifiers and one key, with a stable identifier derived from
// both, so a handler can tell the shortcut it registered from any other.

#include <cstdint>
#include <functional>
#include <string>

namespace qf {

enum Modifier : std::uint32_t {
    kNoModifiers = 0,
    kShift = 1u << 0,
    kControl = 1u << 1,
    kAlt = 1u << 2,
    kSuper = 1u << 3,
};

class Shortcut {
public:
    Shortcut(std::uint32_t modifiers, std::string key);

    std::uint32_t modifiers() const { return modifiers_; }
    const std::string& key() const { return key_; }  // a key name such as "F9"
    std::uint32_t id() const { return id_; }
    std::string to_string() const;  // "Ctrl+Shift+F9"

    friend bool operator==(const Shortcut& a, const Shortcut& b) {
        return a.modifiers_ == b.modifiers_ && a.id_ == b.id_ && a.key_ == b.key_;
    }

private:
    std::uint32_t modifiers_;
    std::string key_;
    std::uint32_t id_;
};

enum class ShortcutState { Pressed, Released };

using ShortcutHandler = std::function<void(const Shortcut&, ShortcutState)>;

// Tells a new press of a held key from its auto-repeat, by the key events' server times (ms).
// A server with detectable auto-repeat sends press, press, ..., release; one without sends a
// release and a press of one time for each repeat. A press that comes longer than
// repeat_window_ms after the last one is new even without a release in between, so a release
// that never arrived cannot swallow presses for ever.
class KeyRepeatFilter {
public:
    explicit KeyRepeatFilter(std::uint32_t repeat_window_ms = 1000) : window_(repeat_window_ms) {}
    void set_repeat_window(std::uint32_t ms) { window_ = ms; }
    // true when the press is a new one, false for an auto-repeat.
    bool press(std::uint32_t time);
    void release(std::uint32_t time);

private:
    std::uint32_t window_;
    bool down_ = false;
    bool released_ = false;
    std::uint32_t last_press_ = 0;
    std::uint32_t last_release_ = 0;
};

}  // namespace qf
