/*
 * Runs the context factory on a separate pthread and returns its result or an error message to the
 * caller, which blocks meanwhile. A Job on the caller's stack carries data both ways, and the join
 * makes the thread's writes visible before they are read.
 */
#include "src/context_thread.hpp"

#include <cstring>
#include <exception>

namespace quillora {

namespace {

struct Job {
    const ContextFactory* factory;
    std::optional<qf::GeneratedContext> context;
    std::string error;
};

void* context_thread(void* data) {
    auto* job = static_cast<Job*>(data);
    pthread_setname_np(pthread_self(), kContextThreadName);
    // An exception that left a thread's start routine would end the process, so it is turned into
    // text for the caller.
    try {
        job->context = (*job->factory)();
    } catch (const std::exception& e) {
        job->error = e.what();
    } catch (...) {
        job->error = "unknown error";
    }
    return nullptr;
}

}  // namespace

ContextOutcome build_context_on_thread(const ContextFactory& factory, ThreadSpawner spawn) {
    ContextOutcome outcome;
    Job job{&factory, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // pthread calls return the error number instead of setting errno. A refused stack size skips
    // the spawn and is reported as a thread creation failure.
    int rc = pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread{};
    if (rc == 0) rc = spawn(&thread, &attr, &context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        outcome.failure = ContextFailure::ThreadCreation;
        outcome.message = std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc);
        return outcome;
    }
    // The thread holds pointers to job and factory, so this frame must outlive it.
    pthread_join(thread, nullptr);
    if (!job.context) {
        outcome.failure = ContextFailure::Construction;
        outcome.message = "the generated context failed during its creation: " + job.error;
        return outcome;
    }
    outcome.context = std::move(job.context);
    return outcome;
}

}  // namespace quillora
