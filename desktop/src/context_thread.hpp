#pragma once
// The generated context is one large construction; it is built on a thread of its own with an
// 8 MiB stack while the main thread waits.

#include "framework/context.hpp"
#include "framework/status.hpp"
#include "src/context.hpp"

#include <pthread.h>

namespace quillora {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;  // 8,388,608
inline constexpr const char* kContextThreadName = "quillora-ctx";

using ThreadSpawner = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

enum class ContextFailure { None, ThreadCreation, Construction };

struct ContextOutcome {
    ContextFailure failure = ContextFailure::None;
    std::string message;  // the line for the error stream
    std::optional<qf::GeneratedContext> context;
};

ContextOutcome build_context_on_thread(const ContextFactory& factory, ThreadSpawner spawn = &pthread_create);

}  // namespace quillora
