#pragma once
// The logging facade. Records go to the one installed sink; with none installed (the default)
// they are dropped, and the message is not even formatted by the callers that check enabled().

#include <functional>
#include <string>
#include <string_view>

namespace qf::log {

enum class Level { Error, Warn, Info, Debug, Trace };

struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
};

using Sink = std::function<void(const Record&)>;

// Any thread. An empty sink removes the current one.
void set_sink(Sink sink);
bool enabled();
void write(Level level, std::string_view target, std::string_view message);

inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }

}  // namespace qf::log
